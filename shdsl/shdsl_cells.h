// Cell helpers the result tabs share.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class CEthTableWidget;
class CEthTitleTable;

namespace shdslcells {

// A two-column table's names, one per row in the left column, and the
// right-hand cells set to initial and centred.
void labelColumn(CEthTitleTable* table, const QStringList& names, const QString& initial = QStringLiteral(" "));

// Sets a cell's text by its running index; a cell that already shows the
// text is left alone, so an unchanged value costs no repaint.
void setText(CEthTitleTable* table, int index, const QString& text);
void setText(CEthTableWidget* table, int index, const QString& text);
// The same for a cell's text colour.
void setTextColor(CEthTableWidget* table, int index, const QColor& color);

}  // namespace shdslcells
