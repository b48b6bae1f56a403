// One page of the event log: a caption row and ten event rows of 3 cells
// (number, date and time, text) above the chassis page selector. The owning
// page drives the selector and writes the cells; the table keeps no events.
#pragma once

#include <QWidget>

class CEthTableWidget;
class CPageBar;

class CEthEventTable : public QWidget {
    Q_OBJECT

public:
    explicit CEthEventTable(QWidget* parent = nullptr);

    void initialize();
    // The captions "ID", "Date / Time" and "Events".
    void setDefault();
    // Cells by running index: 1 to 3 are the captions, event k of the page
    // (k = 0 to 9) is at 3k + 4 (number), 3k + 5 (time), 3k + 6 (text).
    void setItemText(int index, const QString& text);
    void setItemTextColor(int index, const QColor& color);
    void setItemTextSize(int index, int size);
    // The grid w wide (columns shared equally), the selector (w - 1) x 30.
    void setWidth(int w);
    void setperColWidth(int column, int width);

    CEthTableWidget* m_pTab = nullptr;
    CPageBar* m_pBar = nullptr;

public slots:
    void changePage(int page);

signals:
    // The page picked on the selector.
    void currentIndexChanged(int page);
};
