// The event dispatch: every event and alarm the chip polling thread reads goes
// through the table below, by message id. It runs on the polling thread, so a
// handler never sends a chip command and never waits; work that needs the
// chip goes to the deferred-step table or the send queue.
//
// A new event is one row: its id, the payload bytes its record needs (a
// shorter message is logged and dropped before the handler reads it) and the
// handler.
#include "trx4_interface.h"

#include "drv_trx4_interface.h"
#include "engine_hooks.h"
#include "lib_dsl_chip_msg.h"
#include "trx4_wire.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace eng;

namespace {

// Payload word i (32-bit little endian) of a message whose length the table
// has already checked.
uint32_t word(const unsigned char* buf, int i) { return trx4wire::getLe32(buf + TRX4_MSG_HEADER_SIZE + 4 * i); }

void console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void console(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

void on_init_complete(unsigned char* buf)
{
    console("CHIP[%02d]: EVT_INITIALIZATIONCOMPLETE, reason=%d\n", 0, static_cast<int>(word(buf, 0)));
    g_iInitComplete.store(1);
}

// First version of the link-state event: what start-up's wait for the links
// needs. Events, callbacks, show time and the deferred steps come with
// training.
void on_link_state(unsigned char* buf)
{
    const int link = static_cast<int>(word(buf, 0));
    const int st = static_cast<int>(word(buf, 1));
    char name[32];
    Trance_getLinkStatus(st, name);
    my_printf("\n*** LinkStat Change: channel %d =%s, cond=%d, reason=%d\n", link, name, static_cast<int>(word(buf, 2)),
              static_cast<int>(word(buf, 3)));
    if (link < 0 || link >= ENG_LINKS)
        return;
    f_linkstat[link].store(st);
    lastStatus[link].store(status_conv(st));
}

struct EventHandler {
    unsigned short id;
    unsigned short payload; // bytes the handler reads after the header
    void (*handle)(unsigned char* buf);
};

const EventHandler kEventHandlers[] = {
    {EVT_INITIALIZATIONCOMPLETE, sizeof(EVT_InitializationComplete), on_init_complete},
    {EVT_PMD_LINKSTATE, sizeof(EVT_PMD_LinkState), on_link_state},
};

constexpr unsigned kIds = 0x800;
std::atomic<EngEventHook> f_eventHooks[kIds];

} // namespace

void eng_set_event_hook(unsigned short msgID, EngEventHook hook)
{
    if (msgID < kIds)
        f_eventHooks[msgID].store(hook);
}

extern "C" SHDSL_LINK_STAT status_conv(int st)
{
    switch (st) {
    case DOWN_NOT_READY:
    case STOP_DOWN_READY: return SHDSL_ST_IDLE;
    case INITIALIZING: return SHDSL_ST_TRAINING;
    case UP_DATA_MODE: return SHDSL_ST_DATA;
    case DOWN_READY: return SHDSL_ST_HANDSHAKE;
    default: return SHDSL_ST_UNKNOWN;
    }
}

extern "C" void Trance_getLinkStatus(int id, char* name)
{
    const char* known = nullptr;
    switch (id) {
    case DOWN_NOT_READY: known = "DOWN_NOT_READY"; break;
    case INITIALIZING: known = "INITIALIZING"; break;
    case UP_DATA_MODE: known = "UP_DATA_MODE"; break;
    case DOWN_READY: known = "DOWN_READY"; break;
    case STOP_DOWN_READY: known = "STOP_DOWN_READY"; break;
    default: break;
    }
    if (known)
        strcpy(name, known);
    else
        sprintf(name, "%s stat %04X", "UNKNOWN", static_cast<unsigned>(id) & 0xFFFFu);
}

extern "C" int per_processOtherMessage(unsigned short msgID, unsigned char* buf, unsigned short length)
{
    if (msgID < kIds) {
        if (EngEventHook hook = f_eventHooks[msgID].load()) {
            hook(msgID, buf, length);
            return 0;
        }
    }
    for (const EventHandler& h : kEventHandlers) {
        if (h.id != msgID)
            continue;
        if (length < TRX4_MSG_HEADER_SIZE + h.payload) {
            char name[TRX4_MSG_NAME_SIZE];
            Trx4_TraceMessageNameGet(msgID, name);
            my_printf("per_processOtherMessage: %s of %d bytes is too short, dropped\n", name, length);
            return 0;
        }
        h.handle(buf);
        return 0;
    }
    console("\n**** CHIP[%02d]: UNKNOWN_MSG msgID=0x%0X\n", 0, msgID);
    return 0;
}
