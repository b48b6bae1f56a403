/*
 * Writes the pieces of an HTML report to an open file: titles, table starts and ends, and rows.
 * The row functions collect the addresses of their texts and share writeCells(), where each text
 * is escaped and encoded as it is written. The caller keeps the order: table start, rows, table
 * end.
 */
#include "result_section.h"

#include <initializer_list>

namespace resultsection {

namespace {

void writeCells(FILE* out, int fontSize, std::initializer_list<const QString*> cells)
{
    fprintf(out, "\t<tr><font size=\"%d\"> ", fontSize);
    // The texts are passed as arguments and not as the format, so a percent sign in one is written
    // as it stands.
    for (const QString* c : cells)
        fprintf(out, "<td>%s</td>", encodeText(*c).constData());
    fputs("</font></tr>\n", out);
}

}  // namespace

QString escapeHtml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source, so the ampersand of an entity just added is not escaped again:
    // "a<b&c" becomes "a&lt;b&amp;c".
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

QByteArray encodeText(const QString& text) { return escapeHtml(text).toUtf8(); }

void writeTitle(FILE* out, int fontSize, const QString& title)
{
    fprintf(out, "\n<br><font size=%d> <a  style=\"color:blue;\">%s </a> </font> </br>\n", fontSize,
            encodeText(title).constData());
}

void writeTableStart(FILE* out) { fputs("<table border=\"1\">\n", out); }

void writeRow(FILE* out, int fontSize, const QString& c1, const QString& c2)
{
    writeCells(out, fontSize, {&c1, &c2});
}

void writeRow(FILE* out, int fontSize, const QString& c1, const QString& c2, const QString& c3)
{
    writeCells(out, fontSize, {&c1, &c2, &c3});
}

void writeRow(FILE* out, int fontSize, const QString& c1, const QString& c2, const QString& c3,
              const QString& c4)
{
    writeCells(out, fontSize, {&c1, &c2, &c3, &c4});
}

void writeTableEnd(FILE* out) { fputs("</table>\n", out); }

}  // namespace resultsection
