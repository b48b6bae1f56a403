// A captioned block of result cells: a title label above a table of a fixed
// number of columns and rows, addressed by a running index.
#pragma once

#include <QWidget>

class CEthLabel;
class CEthTableWidget;

class CEthTitleTable : public QWidget {
    Q_OBJECT

public:
    CEthTitleTable(QWidget* parent, const QString& title, int nCol, int nRow);

    // The cell at row (index - 1) / columns, column (index - 1) mod columns;
    // nothing while the table has no columns.
    void setItemText(int index, const QString& text);
    void setItemTextColor(int index, const QColor& color);
    void setItemTextSize(int index, int size);
    void setItemAlignment(int index, Qt::Alignment alignment);
    // The widget, the title and the table w wide (columns shared equally).
    void setWidth(int w);
    void setperColWidth(int column, int width);
    void initialize();
    void setDefault();

    CEthLabel* m_pTitle = nullptr;
    CEthTableWidget* m_pTab = nullptr;
    int m_nCol = 0;
    int m_nRow = 0;

private:
    class CLabel* item(int index) const;
};
