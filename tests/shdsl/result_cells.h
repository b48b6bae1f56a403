// Reading the result tabs' cells back in tests.
#pragma once

#include <string>

#include "clabel.h"
#include "ethtablewidget.h"
#include "ethtitletable.h"

namespace b500test {

// A cell's text by its running index, "(no cell)" where there is none.
inline std::string cell(CEthTableWidget* t, int index)
{
    CLabel* l = t->itemLabel(index);
    return l ? l->text().toStdString() : "(no cell)";
}
inline std::string cell(CEthTitleTable* t, int index) { return cell(t->m_pTab, index); }

// The value column of a two-column table, joined with "|".
inline std::string values(CEthTitleTable* t)
{
    std::string out;
    for (int r = 0; r < t->m_nRow; ++r)
        out += (r ? "|" : "") + cell(t, 2 * r + 2);
    return out;
}

}  // namespace b500test
