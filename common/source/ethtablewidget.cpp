#include "ethtablewidget.h"

#include <QDebug>
#include <QHeaderView>

#include "clabel.h"
#include "cwidgetstyle.h"

CEthTableWidget::CEthTableWidget(QWidget* parent)
    : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(28);
    // Rows and columns take exactly the sizes they are given, however small.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(1);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setStyleSheet("border:0px;");
    // The table is sized to its cells; scroll bars would only eat into them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CEthTableWidget::setColumnCount(int n)
{
    if (n < 1) {
        qDebug().noquote() << QString("%1: Column count should be greater than 0.")
                                  .arg(metaObject()->className());
        return;
    }
    QTableWidget::setColumnCount(n);
    adjustWidth();
}

void CEthTableWidget::setRowCount(int n)
{
    if (columnCount() == 0)
        return;
    QTableWidget::setRowCount(qMax(0, n) + firstDataRow());
    for (int r = firstDataRow(); r < QTableWidget::rowCount(); ++r)
        fillRow(r);
    adjustHeight();
    adjustWidth();
}

int CEthTableWidget::rowCount() const
{
    return qMax(0, QTableWidget::rowCount() - firstDataRow());
}

void CEthTableWidget::insertRow(int row)
{
    if (bIsHorHeaderShow && row < 1)
        row = 1;
    QTableWidget::insertRow(row);
    fillRow(row);
    adjustHeight();
    adjustWidth();
}

void CEthTableWidget::fillRow(int row)
{
    for (int c = 0; c < columnCount(); ++c) {
        auto* cell = new CLabel(this);
        cell->setBorderWidth(1);
        cell->setBorderColor(Qt::black);
        presetDataCell(cell, c);
        setCellWidget(row, c, cell);
    }
}

void CEthTableWidget::presetDataCell(CLabel* cell, int column) const
{
    if (column == 0)
        cell->setBackgroundColor(CWidgetStyle::getColor(NameCellColor));
    cell->setTextColor(column == 0 ? Qt::black : Qt::blue);
    cell->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CEthTableWidget::presetHeaderCell(CLabel* cell, int) const
{
    cell->setBackgroundColor(CWidgetStyle::getColor(NameCellColor));
    cell->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CEthTableWidget::setHorizontalHeaderLabels(const QStringList& labels)
{
    bIsHorHeaderShow = true;
    setColumnCount(int(labels.count()));
    setRowCount(1);
    const int n = columnCount();
    if (n == 0)
        return;
    for (int c = 0; c < n; ++c)
        setColumnWidth(c, width() / n);
    for (int c = 0; c < n; ++c) {
        auto* cell = new CLabel(labels.value(c), this);
        cell->setBorderWidth(1);
        cell->setBorderColor(Qt::black);
        presetHeaderCell(cell, c);
        setCellWidget(0, c, cell);
    }
    adjustHeight();
}

void CEthTableWidget::setHorizontalHeaderColor(QPalette::ColorRole role, const QColor& color)
{
    if (!bIsHorHeaderShow || (role != QPalette::WindowText && role != QPalette::Window))
        return;
    for (int c = 0; c < columnCount(); ++c) {
        auto* cell = qobject_cast<CLabel*>(cellWidget(0, c));
        if (!cell)
            continue;
        if (role == QPalette::WindowText)
            cell->setTextColor(color);
        else
            cell->setBackgroundColor(color);
    }
}

CLabel* CEthTableWidget::cellLabel(int row, int column) const
{
    if (bIsHorHeaderShow && row < 1)
        row = 1;
    return qobject_cast<CLabel*>(cellWidget(row, column));
}

CLabel* CEthTableWidget::itemLabel(int index) const
{
    const int n = columnCount();
    if (n == 0 || index < 1)
        return nullptr;
    return cellLabel((index - 1) / n, (index - 1) % n);
}

void CEthTableWidget::setCellValue(int row, int column, const QString& text)
{
    if (CLabel* cell = cellLabel(row, column))
        cell->setText(text);
}

void CEthTableWidget::setCellBkColor(int row, int column, const QColor& color)
{
    if (CLabel* cell = cellLabel(row, column))
        cell->setBackgroundColor(color);
}

void CEthTableWidget::setCellTextColor(int row, int column, const QColor& color)
{
    if (CLabel* cell = cellLabel(row, column))
        cell->setTextColor(color);
}

void CEthTableWidget::setCellTextSize(int row, int column, int size)
{
    if (CLabel* cell = cellLabel(row, column))
        cell->setTextSize(size);
}

void CEthTableWidget::setCellAlignment(int row, int column, Qt::Alignment alignment)
{
    if (CLabel* cell = cellLabel(row, column))
        cell->setAlignment(alignment);
}

void CEthTableWidget::setItemText(int index, const QString& text)
{
    if (CLabel* cell = itemLabel(index))
        cell->setText(text);
}

void CEthTableWidget::setAllRowHeight(int h)
{
    if (columnCount() == 0)
        return;
    for (int r = firstDataRow(); r < QTableWidget::rowCount(); ++r)
        setRowHeight(r, h);
}

void CEthTableWidget::setHeight(int h)
{
    QWidget::setFixedHeight(h);
}

void CEthTableWidget::setFixedWidth(int w)
{
    QWidget::setFixedWidth(w);
    adjustWidth();
}

void CEthTableWidget::adjustWidth()
{
    const int n = columnCount();
    if (n < 1)
        return;
    for (int c = 0; c < n; ++c)
        setColumnWidth(c, width() / n);
}

void CEthTableWidget::adjustHeight()
{
    const int rows = rowCount() + firstDataRow();
    QWidget::setFixedHeight(verticalHeader()->defaultSectionSize() * rows);
    adjustWidth();
}
