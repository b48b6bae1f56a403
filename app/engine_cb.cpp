// The engine callback and its dispatch into the main window's signals; the
// result slot that keeps the status bar's LEDs and the column's ATM/EFM
// buttons in step with each stored result.
#include "engine_cb.h"

#include <QMetaObject>

#include <cstdio>
#include <cstring>
#include <shared_mutex>

#include "qtmainframe.h"
#include "qtmainframeright.h"
#include "qtmainframetop.h"

// Null until setMainFrame() stores a window and null again once it is cleared; shdsl_cb drops
// calls meanwhile.
std::atomic<QtMainFrame*> G_pMainFrame{nullptr};

namespace {

// Held shared by every dispatch, exclusively while the window is set or
// cleared: once the destructor has cleared it, no engine thread is inside the
// window any more.
std::shared_mutex g_frameGate;

}  // namespace

// Waits until the running dispatches have left the window, so it must not be called from inside
// one: that thread would wait for itself.
void setMainFrame(QtMainFrame* frame)
{
    std::unique_lock<std::shared_mutex> g(g_frameGate);
    G_pMainFrame.store(frame);
}

int shdsl_cb(SHDSL_CALLBACK_ID id, void* data, int len)
{
    // Stays held through the whole dispatch, not just the load, so the window cannot be cleared
    // between the null test and the last use of frame.
    std::shared_lock<std::shared_mutex> g(g_frameGate);
    QtMainFrame* frame = G_pMainFrame.load();
    if (!frame)
        return 0;
    return frame->onEngineData(id, data, len);
}

int QtMainFrame::onEngineData(int id, void* data, int len)
{
    // Lengths are checked once here, so the cases below can cast or copy data without tests of
    // their own. An id with length 0 passes even with null data.
    const int need = callbackPayloadSize(SHDSL_CALLBACK_ID(id));
    if (need > 0 && (!data || len < need)) {
        printf("onEngineData: callback %d dropped: %d bytes, %d expected\n", id, data ? len : 0, need);
        return 0;
    }
    switch (id) {
    case CALLBACK_RESULT:
        // Store first, then signal: a listener that reads the store finds this result or a newer
        // one.
        set_last_result(static_cast<const stModemStatus*>(data));
        emit sigResult();
        break;
    case CALLBACK_EVENT:
        ui_ev_add(static_cast<const SHDSL_EVENT_INFO*>(data));
        emit sigEvent();
        break;
    case CALLBACK_SYS_ERROR: {
        int32_t code;
        std::memcpy(&code, data, sizeof code);
        emit sigSysErr(code);
        break;
    }
    case CALLBACK_INIT:
        printf("onEngineData: begin init.\n");
        emit engineBusy();
        break;
    case CALLBACK_INIT_DONE:
        printf("onEngineData: Init Done.\n");
        emit engineReady();
        break;
    case CALLBACK_LINK_STATS: {
        // {pair, state} as plain numbers: the state may be outside its list.
        int32_t info[2];
        std::memcpy(info, data, sizeof info);
        const int pair = info[0], state = info[1];
        if (pair < 0 || pair > 3) {
            printf("onEngineData: Link status Error: channel is %d\n", pair);
            break;
        }
        if (state > SHDSL_ST_UNKNOWN) {
            printf("onEngineData: Link status Error: stat is %d\n", state);
            break;
        }
        printf("onEngineData: Link status Change: channel %d  is %d\n", pair, state);
        // Queued, because this runs on an engine thread: the numbers are copied into an event and
        // the slot runs later on the window's own thread.
        QMetaObject::invokeMethod(this, "slotLinkStat", Qt::QueuedConnection, Q_ARG(int, pair), Q_ARG(int, state));
        break;
    }
    case CALLBACK_SHOW_TIME: {
        int32_t flag;
        std::memcpy(&flag, data, sizeof flag);
        QMetaObject::invokeMethod(this, "slotShowTime", Qt::QueuedConnection, Q_ARG(int, flag));
        break;
    }
    case CALLBACK_ATM_OAM:
        set_last_OamResult(static_cast<const SHDSL_ATM_OAM_RESULT*>(data));
        emit sigOamResult();
        break;
    case CALLBACK_RETRY_DONE:
        emit sigRetryDone();
        break;
    default: {
        unsigned char b[4] = {0, 0, 0, 0};
        if (data && len > 0)
            std::memcpy(b, data, size_t(len < 4 ? len : 4));
        printf("shdsl_cb: Unknown msg %d, len: %d, data: %02X %02X %02X %02X\n", id, len, b[0], b[1], b[2], b[3]);
        break;
    }
    }
    return 0;
}

// Reads the store, not the signal that triggered it, so when results arrive faster than they are
// handled, several calls may show the same newest snapshot.
void QtMainFrame::slotResult()
{
    stModemStatus status;
    get_last_result(&status);
    // The index of the last pair in use, not a count: with 1, pairs 0 and 1 show their line state
    // and pairs 2 and 3 go grey.
    const int wire = rawValue(status.summary.wire);
    for (int i = 0; i < 4; ++i) {
        LED_TOP_STATUS st;
        if (i > wire)
            st = LED_S_GREY;
        else if (rawValue(status.summary.lineStatus[i]) == SHDSL_ST_DATA)
            st = LED_S_GREEN;
        else
            st = LED_S_RED_GREY_BLINK;
        // Relies on the four pair LEDs having consecutive values from LED_T_PAIR1 on.
        m_pTopWindow->SetLedStatus(LED_TOP_INDEX(LED_T_PAIR1 + i), st);
    }
    if (check_alarm(&status))
        m_pTopWindow->SetLedStatus(LED_T_ALARM, LED_S_RED_GREY_BLINK);
    if (status.bNewErrors)
        m_pTopWindow->SetLedStatus(LED_T_ERROR, LED_S_RED_GREY_BLINK);
    setButtonsFor(rawValue(status.summary.bondingType), rawValue(status.summary.testmode));
}
