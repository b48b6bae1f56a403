/*
 * Shows the engine's event store as numbered rows, one page at a time, and writes the whole store
 * to the report. The store holds the data and the page bar holds the position; onEvent(),
 * onPageChanged() and slotClear() all end in showEvents(), which reads both afresh. No event is
 * kept in the page itself, so a redraw always shows what the store holds at that moment.
 */
#include "cshdsl_events.h"

#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <new>

#include "cpagebar.h"
#include "engine_cb.h"
#include "etheventtable.h"
#include "ethtablewidget.h"
#include "result_text.h"
#include "shdsl_cells.h"

CSHDSL_Events::CSHDSL_Events(QWidget* parent)
    : CSHDSL_ResultPage(parent)
{
    m_bAutoView = 1;
    initialize();
}

bool CSHDSL_Events::initialize()
{
    m_pEventTable = new CEthEventTable(this);
    m_pEventTable->setWidth(658);
    m_pEventTable->setperColWidth(0, 50);
    m_pEventTable->setperColWidth(1, 200);
    m_pEventTable->setperColWidth(2, 408);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pEventTable);
    layout->addStretch();
    // The signal and slot are matched by text at run time, so a renamed slot still compiles but is
    // no longer called.
    connect(m_pEventTable, SIGNAL(currentIndexChanged(int)), this, SLOT(onPageChanged(int)));
    // The bar starts with one page although the store may be empty, so the first ten events need
    // no new page in onEvent().
    m_pEventTable->m_pBar->addPage();
    showEvents();
    return true;
}

void CSHDSL_Events::initChild()
{
    // showEvents() draws from the bar's index and not from this field, so this alone does not turn
    // the page.
    m_nCurrentPage = 0;
    updateParm(nullptr, 1024);
}

void CSHDSL_Events::onEvent()
{
    CPageBar* bar = m_pEventTable->m_pBar;
    const int c = bar->count();
    const int n = ui_ev_getsize();
    // Rounds up to whole pages: 10 events give 9 / 10 + 1 = 1 page, 11 give 10 / 10 + 1 = 2. Zero
    // is handled apart because the formula would give 1.
    const int pages = n == 0 ? 0 : (n - 1) / PageRows + 1;
    if (pages > c) {
        // Must be read before pages are added, as the last page is no longer the last one
        // afterwards. A user on an earlier page is left there.
        const bool onLast = c != 0 && bar->currentIndex() == c - 1;
        for (int i = c; i < pages; ++i)
            bar->addPage();
        if (onLast)
            bar->setCurrentIndex(pages - 1);
    }
    // Needed even when no page was added, since the new event may belong on a free row of the page
    // in view.
    showEvents();
}

void CSHDSL_Events::onPageChanged(int page)
{
    printf("Pange changed to %d\n", page);
    m_nCurrentPage = page;
    showEvents();
}

void CSHDSL_Events::slotClear()
{
    // The store is emptied first, so that a redraw set off by clearing the bar already finds no
    // events.
    ui_ev_clear();
    m_pEventTable->m_pBar->clear();
    // The rows of the last test go with it.
    showEvents();
}

void CSHDSL_Events::showEvents()
{
    // While the bar holds no page (after a clear) the rows count from page 0.
    const int page = qMax(0, m_pEventTable->m_pBar->currentIndex());
    // Page 2 starts at event 20, so its rows are numbered 21 to 30.
    const int first = PageRows * page;
    SHDSL_EVENT_INFO events[PageRows];
    const int k = ui_ev_getdata(events, first, PageRows);
    QString text;
    int normal = 0;
    for (int r = 0; r < PageRows; ++r) {
        // The first three cells are passed over; row r then uses cells 3r + 4 to 3r + 6, so row 0
        // fills 4, 5 and 6 and row 9 fills 31, 32 and 33. The number is written even on a row
        // without an event.
        setItemText(3 * r + 4, QString::number(first + r + 1));
        if (r < k) {
            setItemText(3 * r + 5, resulttext::eventTime(events[r]));
            getEvtString(&events[r], text, normal);
            setItemTextColor(3 * r + 6, normal == 1 ? QColor(Qt::blue) : QColor(Qt::red));
            setItemText(3 * r + 6, text);
        } else {
            // Overwrites what an earlier page or test left in the row.
            setItemText(3 * r + 5, QStringLiteral(" "));
            setItemText(3 * r + 6, QStringLiteral(" "));
        }
    }
    update();
}

void CSHDSL_Events::getEvtString(const SHDSL_EVENT_INFO* pEvt, QString& text, int& normal)
{
    resulttext::eventText(*pEvt, text, normal);
}

void CSHDSL_Events::saveResult(FILE* pfOutput, int font_size)
{
    const int n = ui_ev_getsize();
    printf("Save Event: enter.\n");
    if (n <= 0)
        return;
    // The nothrow form returns null when memory runs out, which the next check turns into a logged
    // return; plain new would throw instead. n is above zero here, so the cast to size_t keeps its
    // value.
    std::unique_ptr<SHDSL_EVENT_INFO[]> events(new (std::nothrow) SHDSL_EVENT_INFO[size_t(n)]);
    if (!events) {
        my_printf("\n***** Error: Save Event: memory alloc failed.\n");
        return;
    }
    const int k = ui_ev_getdata(events.get(), 0, n);
    if (k != n)
        my_printf("\n***** Error: Save Event: get %d events, should %d\n", k, n);
    // Writes k events, the number really fetched, because the store may not return the n that was
    // asked for.
    resulttext::writeEventsSection(pfOutput, font_size, events.get(), k);
    printf("Save Event: OK.\n");
}

void CSHDSL_Events::setItemText(int index, const QString& text)
{
    shdslcells::setText(m_pEventTable->m_pTab, index, text);
}

void CSHDSL_Events::setItemTextColor(int index, const QColor& color)
{
    shdslcells::setTextColor(m_pEventTable->m_pTab, index, color);
}

void CSHDSL_Events::setItemTextSize(int index, int size) { m_pEventTable->setItemTextSize(index, size); }
