// The result table of the test pages: every cell is a chassis label, so each
// carries its own border, colours, text size and alignment. The height follows
// the rows and the columns share the width equally. Cells are addressed by
// (row, column) or by a running index counted from 1 row by row.
#pragma once

#include <QPalette>
#include <QTableWidget>

class CLabel;

class CEthTableWidget : public QTableWidget {
    Q_OBJECT

public:
    explicit CEthTableWidget(QWidget* parent = nullptr);

    // n < 1 is refused with a debug line and changes nothing.
    void setColumnCount(int n);
    // n data rows (plus the header row when shown), every one filled with
    // fresh cells; nothing while the table has no columns.
    void setRowCount(int n);
    // Data rows: the header row is not counted.
    int rowCount() const;
    // Turns the header row on: one column per caption, one data row below.
    void setHorizontalHeaderLabels(const QStringList& labels);
    // Header cells only: WindowText sets their text colour, Window their fill.
    void setHorizontalHeaderColor(QPalette::ColorRole role, const QColor& color);

    // With the header row shown, row 0 means row 1: data never lands in the
    // header. Cells without a label are skipped.
    void setCellValue(int row, int column, const QString& text);
    void setCellBkColor(int row, int column, const QColor& color);
    void setCellTextColor(int row, int column, const QColor& color);
    void setCellTextSize(int row, int column, int size);
    void setCellAlignment(int row, int column, Qt::Alignment alignment);
    // Cell (index - 1) / columns, (index - 1) mod columns; an index below 1
    // addresses no cell.
    void setItemText(int index, const QString& text);

    // The label of a cell, or null when there is none (same row rule as the
    // cell operations).
    CLabel* cellLabel(int row, int column) const;
    CLabel* itemLabel(int index) const;
    bool isHeaderShown() const { return bIsHorHeaderShow; }

    void setAllRowHeight(int h);
    void setHeight(int h);
    void setFixedWidth(int w);
    void adjustWidth();
    void adjustHeight();

public slots:
    // Inserts a data row of fresh cells at `row` (below the header row).
    void insertRow(int row);

protected:
    // The look of a new cell; the alternative table overrides it.
    virtual void presetDataCell(CLabel* cell, int column) const;
    virtual void presetHeaderCell(CLabel* cell, int column) const;

private:
    void fillRow(int row);
    int firstDataRow() const { return bIsHorHeaderShow ? 1 : 0; }

    bool bIsHorHeaderShow = false;
};
