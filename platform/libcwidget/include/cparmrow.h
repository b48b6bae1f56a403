// What the chassis one-value parameter rows share: a name cell (palette
// colour 6, black frame, 28 high) before one value cell, and the width split
// between them.
#pragma once

#include "clabel.h"
#include "cwidgetstyle.h"

class QHBoxLayout;

class CParmRow : public CWidget {
    Q_OBJECT

public:
    // Fixes the row to `width` and splits it by `prop` (Proportion1v3: the
    // name takes width / 4, the value the rest).
    void setWidth(int width, Proportion prop);
    // Splits by the proportion given last (Proportion1v1 at first).
    void setWidth(int width) override;
    Proportion proportion() const { return m_proportion; }

    void setName(const QString& name);
    QString name() const;
    CLabel* nameCell() const { return m_pName; }

protected:
    CParmRow(const QString& name, QWidget* parent);
    // The subclass hands over its value cell once it has made it.
    void setValueCell(QWidget* cell);

private:
    CLabel* m_pName = nullptr;
    QWidget* m_pValueCell = nullptr;
    QHBoxLayout* m_layout = nullptr;
    Proportion m_proportion = Proportion1v1;
};
