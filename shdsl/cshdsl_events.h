// The "Events" tab of the SHDSL page: the engine's event log, ten events to a
// page, following the newest page while the user looks at the last one, and
// the report's Events section. The events live in the result store; Retrain
// empties it (slotClear), so the log belongs to the current test.
#pragma once

#include "shdsl_resultpage.h"
#include "shdsl_ui_interface.h"

class CEthEventTable;

class CSHDSL_Events : public CSHDSL_ResultPage {
    Q_OBJECT

public:
    explicit CSHDSL_Events(QWidget* parent = nullptr);

    bool initialize() override;
    void saveResult(FILE* pfOutput, int font_size) override;

    // The text of one event; normal is 1 for an event of normal kind, 0 for
    // an error or an id without a text of its own.
    void getEvtString(const SHDSL_EVENT_INFO* pEvt, QString& text, int& normal);

    // Events to a page.
    static constexpr int PageRows = 10;

    CEthEventTable* m_pEventTable = nullptr;
    // The page last chosen by the user; the display takes the page from the
    // page bar.
    int m_nCurrentPage = 0;
    int m_bAutoView = 1;

public slots:
    void initChild() override;
    // A new event is in the store: recount the pages and redraw.
    void onEvent();
    // The user chose another page.
    void onPageChanged(int page);
    // Retrain: empty the store and the page bar, show ten empty rows.
    void slotClear();
    // Redraws the ten rows of the current page.
    void showEvents();

private:
    void setItemText(int index, const QString& text);
    void setItemTextColor(int index, const QColor& color);
    void setItemTextSize(int index, int size);
    void setValue() {}
};
