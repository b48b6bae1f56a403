// The markup every SHDSL page writes its section of the HTML result report in:
// a title line, then tables of rows of two to four cells. Every text goes
// through escapeHtml() and encodeText() (UTF-8) on its way into the file, so a
// page writes only through these functions.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace resultsection {

// "&", "<", ">" and '"' as entities; everything else unchanged.
QString escapeHtml(const QString& text);
// The bytes a text is written as: escaped, then UTF-8.
QByteArray encodeText(const QString& text);

// "\n<br><font size=F> <a  style=\"color:blue;\">TITLE </a> </font> </br>\n"
void writeTitle(FILE* out, int fontSize, const QString& title);
// "<table border=\"1\">\n"
void writeTableStart(FILE* out);
// "\t<tr><font size=\"F\"> <td>A</td><td>B</td></font></tr>\n", and the
// forms with three and four cells.
void writeRow(FILE* out, int fontSize, const QString& c1, const QString& c2);
void writeRow(FILE* out, int fontSize, const QString& c1, const QString& c2, const QString& c3);
void writeRow(FILE* out, int fontSize, const QString& c1, const QString& c2, const QString& c3,
              const QString& c4);
// "</table>\n"
void writeTableEnd(FILE* out);

}  // namespace resultsection
