// The alternative result table: the operations of CEthTableWidget with a
// plain white look, cells after column 0 centred both ways.
#pragma once

#include "ethtablewidget.h"

class CJuxTableWidget : public CEthTableWidget {
    Q_OBJECT

public:
    explicit CJuxTableWidget(QWidget* parent = nullptr);

protected:
    void presetDataCell(CLabel* cell, int column) const override;
    void presetHeaderCell(CLabel* cell, int column) const override;
};
