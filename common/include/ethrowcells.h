// What the parameter rows share: the name cell's look and style, and the
// choice of a combo box's default item.
#pragma once

#include "clabel.h"
#include "ethcombobox.h"
#include "cwidgetstyle.h"

// Border 1 in black, palette colour 6 behind, `name` as the text.
inline void presetNameCell(CLabel* cell, const QString& name)
{
    cell->setBorderWidth(1);
    cell->setBorderColor(Qt::black);
    cell->setBackgroundColor(CWidgetStyle::getColor(NameCellColor));
    cell->setText(name);
}

// A FieldName style entry on a name cell: its font, fill and text colour.
inline void applyNameStyle(CLabel* cell, const Style& style)
{
    cell->QWidget::setFont(style.font);
    cell->setBackgroundColor(style.backgroundColor);
    cell->setTextColor(style.foregroundColor);
}

// Selects the first entry equal to `defValue` ignoring letter case (item 0
// when none is); an empty default leaves the box as it is.
inline void selectDefaultItem(CEthComboBox* box, const QString& defValue)
{
    if (defValue.isEmpty())
        return;
    box->setCurrentIndex(box->findText(defValue, Qt::MatchFixedString));
}
