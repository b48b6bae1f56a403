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
#include "clock.h"
#include "fpga.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace eng;

namespace {

// Payload word i (32-bit little endian) of a message whose length the table
// has already checked.
uint32_t word(const unsigned char* buf, int i) { return trx4wire::getLe32(buf + TRX4_MSG_HEADER_SIZE + 4 * i); }

// Every event the table lets through has at least its record's bytes; the
// link numbers in it are outside input all the same.
bool link_ok(int link) { return link >= 0 && link < ENG_LINKS; }

// Declared ahead of its definition because drop_bad needs it, while the body searches the table
// that names the handlers. The result is either a literal from the table or name itself, so name
// must outlive its use and hold TRX4_MSG_NAME_SIZE bytes.
const char* event_name(unsigned short msgID, char* name);

// Returns void so that a handler can log and leave in one statement. The link is printed as
// received and may be out of range; it must not be used as an index here.
void drop_bad(unsigned short msgID, int length, int link)
{
    char name[TRX4_MSG_NAME_SIZE];
    my_printf("per_processOtherMessage: bad %s: length %d, link %d\n", event_name(msgID, name), length, link);
}

// The link number in payload word 0, or -1 when the message is too short to
// hold one.
int link_of(const unsigned char* buf, int length)
{
    return length >= TRX4_MSG_HEADER_SIZE + 4 ? static_cast<int>(word(buf, 0)) : -1;
}

// g_curWire holds the number of configured pairs less one, as all_pairs_in_data shows, so 3 means
// four pairs.
bool eci_on_four_pairs() { return f_bOldstyle.load() && g_curWire.load() == 3; }

// Show time reached or left: the flags, the GUI, the continuity checks (EFM
// only) and, when reached, the data-link step for link.
void show_time(int on, int link)
{
    // The flag is stored before the callback runs, so a callback that reads it finds the new
    // state. f_bShowError is only ever set here; leaving show time does not clear it.
    f_bShowTime.store(on);
    if (on)
        f_bShowError.store(1);
    eng_callback(CALLBACK_SHOW_TIME, &on, sizeof on);
    // The condition groups as (on && EFM) ? 1 : 0, so leaving show time passes 0 whatever the mode
    // is.
    ccm_run(on && g_curMode.load() == SHDSL_MODE_EFM ? 1 : 0);
    if (on)
        BeginAutoEnable(link, SHDSL_AE_SHOWTIME);
}

void on_init_complete(unsigned char* buf, int)
{
    eng_console("CHIP[%02d]: EVT_INITIALIZATIONCOMPLETE, reason=%d\n", 0, static_cast<int>(word(buf, 0)));
    g_iInitComplete.store(1);
}

void on_eoc_sent(unsigned char*, int) { eoc_ok(); }

void on_protocol_violation(unsigned char*, int) { eng_console("CHIP[%02d]: ALM_PROTOCOLVIOLATION\n", 0); }

void on_status_changed(unsigned char* buf, int)
{
    my_printf("Alarm: Pmd_Status_Changed: channel=%d, unit=%d, side=%d, bit=%02X\n", static_cast<int>(word(buf, 0)),
              static_cast<int>(word(buf, 1)), static_cast<int>(word(buf, 2)), word(buf, 3));
}

void on_tc_mismatch(unsigned char* buf, int length)
{
    const int link = static_cast<int>(word(buf, 0));
    // The check must come before f_rl_map is indexed, since the link number comes straight from
    // the message.
    if (!link_ok(link))
        return drop_bad(ALM_PMD_TC_LAYERMISMATCH, length, link);
    const int tc = static_cast<int>(word(buf, 1));
    eng_console("CHIP[%02d-%02d]: ALM_PMD_TC_LAYERMISMATCH DetectedTC=%d\n", 0, link, tc);
    SHDSL_TC_INFO info;
    memset(&info, 0, sizeof info);
    // Reports carry the pair number, not the chip's link number; f_rl_map translates between them.
    info.iChannel = f_rl_map[link];
    // Copied as bytes, so the chip's number passes through unchanged even if the field's type has
    // no name for it. tc_detected must be at least as wide as an int.
    memcpy(&info.tc_detected, &tc, sizeof tc);
    report_event(SHDSL_EVENT_TC_DISMATCH, &info, sizeof info);
}

void on_resources_critical(unsigned char*, int)
{
    f_bResCritical.store(1);
    my_printf("\n**** ALARM!! ResorceLevelCritical, Stop EOC.\n");
}

void on_resources_normal(unsigned char*, int)
{
    f_bResCritical.store(0);
    my_printf("\n**** ALARM!! ResorceLevelNormal, Re-enable EOC.\n");
}

void on_eoc_link_state(unsigned char* buf, int length)
{
    const int link = static_cast<int>(word(buf, 0));
    if (!link_ok(link))
        return drop_bad(EVT_EOC_LINKSTATE, length, link);
    // Only the value 1 means not ready; any other value takes the ready branch. That branch does
    // not set f_bEOCReady itself, it only starts the SHDSL_AE_ALARMCFG step, because a handler may
    // not send a chip command.
    if (word(buf, 1) == 1) {
        my_printf("\n**** EVT: EOC LinkStat Change: channel=%d, stat=%s\n", link, "EOC Not Ready");
        f_bEOCReady[link].store(0);
    } else {
        my_printf("\n**** EVT: EOC LinkStat Change: channel=%d, stat=%s\n", link, "EOC Ready");
        BeginAutoEnable(link, SHDSL_AE_ALARMCFG);
    }
}

// The EOC message record starts with LinkNo and the five header bytes rme,
// fail, Length, SrcDst and EOC_Id; the table has checked that they are there.
constexpr int kEocIdOffset = 4 + 4;

void on_eoc_message(unsigned char* buf, int length)
{
    const int link = static_cast<int>(word(buf, 0));
    if (!link_ok(link))
        return drop_bad(EVT_EOC_MESSAGE, length, link);
    unsigned char* payload = buf + TRX4_MSG_HEADER_SIZE;
    // Octet 8 of the payload is EOC_Id, after four bytes of LinkNo and rme, fail, Length and
    // SrcDst. The table row asks for kEocIdOffset + 1 = 9 payload bytes, which is what makes this
    // read valid. do_eoc_msg gets the length without the chip header.
    if (payload[kEocIdOffset] != 0) {
        do_eoc_msg(reinterpret_cast<EOC_ReceiveMsg*>(payload), length - TRX4_MSG_HEADER_SIZE);
        return;
    }
    // Id 0 is counted per link, and fetch_add gives the count before this message, so only the
    // first one on a link is dumped and later ones cannot flood the log.
    if (f_eocReservedMsg[link].fetch_add(1) != 0)
        return;
    my_printf("\n**** EVT: EOC_MESSAGE, length: %d, linkNo:%d\n", length, link);
    dump_bin(buf, length);
    dump_eoc_msg(reinterpret_cast<EOC_ReceiveMsg*>(payload));
}

void on_link_state(unsigned char* buf, int length)
{
    const int link = static_cast<int>(word(buf, 0));
    const int st = static_cast<int>(word(buf, 1));
    const int cond = static_cast<int>(word(buf, 2));
    const int reason = static_cast<int>(word(buf, 3));
    // The longest text Trance_getLinkStatus writes is of the form "UNKNOWN stat FFFF", 18 bytes
    // with its terminator.
    char name[32];
    Trance_getLinkStatus(st, name);
    my_printf("\n*** LinkStat Change: channel %d =%s, cond=%d, reason=%d\n", link, name, cond, reason);
    if (!link_ok(link))
        return drop_bad(EVT_PMD_LINKSTATE, length, link);
    status_change(link, st, cond, reason);
}

void on_multiwire_mapping(unsigned char* buf, int length)
{
    // The mapping starts at payload word 2: word 2 is the master and words 3 to 5 are the slaves.
    const uint32_t map[ENG_LINKS] = {word(buf, 2), word(buf, 3), word(buf, 4), word(buf, 5)};
    my_printf("\n**** EVT: Multiwire maping change: master=%d, slave: %d %d %d\n", static_cast<int>(map[0]),
              static_cast<int>(map[1]), static_cast<int>(map[2]), static_cast<int>(map[3]));
    // All four entries are checked before the first is stored, so a bad message leaves the old
    // mapping whole. The comparison is unsigned, so 0xFFFFFFFF is refused too and logged as link
    // -1.
    for (uint32_t m : map)
        if (m >= ENG_LINKS)
            return drop_bad(EVT_PMD_MULTIWIREMAPPING, length, static_cast<int>(m));
    for (int i = 0; i < ENG_LINKS; ++i)
        f_bMpairMapping[i].store(static_cast<int32_t>(map[i]));
}

void on_mpair_status(unsigned char* buf, int length)
{
    const int link = static_cast<int>(word(buf, 0));
    if (!link_ok(link))
        return drop_bad(EVT_PMD_MPAIRSTATUS, length, link);
    const int up = word(buf, 1) != 0 ? 1 : 0;
    my_printf("\n**** EVT: MPair Status: chann=%d, bUp=%d\n", link, up);
    // With both set, the full show-time sequence runs, and its data-link step goes to the master
    // from the last mapping event, not to the link named in this one. Otherwise only the flags
    // change: no callback, no continuity checks, no deferred step.
    if (g_retrain.load() && f_pCallback.load()) {
        show_time(up, f_bMpairMapping[0].load());
    } else {
        f_bShowTime.store(up);
        if (up)
            f_bShowError.store(1);
    }
    if (up && eci_on_four_pairs())
        fpga_ima_force_ok(1);
}

// The master is only printed, never used as an index, so it needs no range check.
void on_delay_comp(unsigned char* buf, int)
{
    my_printf("\n**** EVT: MPair Compensation: master=%d, comp: %d %d %d %d\n", static_cast<int>(word(buf, 0)),
              static_cast<int>(word(buf, 1)), static_cast<int>(word(buf, 2)), static_cast<int>(word(buf, 3)),
              static_cast<int>(word(buf, 4)));
}

// Does nothing, but its table row keeps the event from being logged as an unknown message.
void on_cell_inserted(unsigned char*, int) {}

constexpr int kAtmCell = 53;

void on_cell_extracted(unsigned char* buf, int length)
{
    const int link = static_cast<int>(word(buf, 0));
    if (!link_ok(link))
        return drop_bad(EVT_ATM_CELLEXTRACTED, length, link);
    // The cell follows the four-byte link number directly, hence the row's 4 + 53 = 57 payload
    // bytes. The link itself is not passed on.
    eng_onOamEvt(buf + TRX4_MSG_HEADER_SIZE + 4, kAtmCell);
}

struct EventHandler {
    unsigned short id;
    const char* name;
    unsigned short payload; // bytes the handler reads after the header
    bool exact;             // the record's length exactly, or at least payload bytes
    void (*handle)(unsigned char* buf, int length);
};

// Searched from the top and the first match wins, so an id belongs in one row only. The row is the
// handler's only length check: on_status_changed reads words 0 to 3 and so relies on a record of
// at least 16 bytes. A payload of 0 still requires a full header.
const EventHandler kEventHandlers[] = {
    {NFC_EOC_MESSAGE, "NFC_EOC_MESSAGE", 0, false, on_eoc_sent},
    {ALM_PROTOCOLVIOLATION, "ALM_PROTOCOLVIOLATION", 0, false, on_protocol_violation},
    {ALM_PMD_STATUSCHANGED, "ALM_PMD_STATUSCHANGED", sizeof(ALM_PMD_StatusChanged), true, on_status_changed},
    {ALM_PMD_TC_LAYERMISMATCH, "ALM_PMD_TC_LAYERMISMATCH", sizeof(ALM_PMD_TC_LayerMismatch), true, on_tc_mismatch},
    {ALM_RESORCELEVELCRITICAL, "ALM_RESORCELEVELCRITICAL", 0, false, on_resources_critical},
    {ALM_RESORCELEVELNORMAL, "ALM_RESORCELEVELNORMAL", 0, false, on_resources_normal},
    {EVT_INITIALIZATIONCOMPLETE, "EVT_INITIALIZATIONCOMPLETE", sizeof(EVT_InitializationComplete), true, on_init_complete},
    {EVT_EOC_LINKSTATE, "EVT_EOC_LINKSTATE", sizeof(EVT_EOC_LinkState), true, on_eoc_link_state},
    {EVT_EOC_MESSAGE, "EVT_EOC_MESSAGE", kEocIdOffset + 1, false, on_eoc_message},
    {EVT_PMD_LINKSTATE, "EVT_PMD_LINKSTATE", sizeof(EVT_PMD_LinkState), true, on_link_state},
    {EVT_PMD_MULTIWIREMAPPING, "EVT_PMD_MULTIWIREMAPPING", sizeof(EVT_PMD_MultiWireMapping), true, on_multiwire_mapping},
    {EVT_PMD_MPAIRSTATUS, "EVT_PMD_MPAIRSTATUS", sizeof(EVT_PMD_MPairStatus), true, on_mpair_status},
    {EVT_PMD_DELAYCOMPSTATE, "EVT_PMD_DELAYCOMPSTATE", sizeof(EVT_PMD_DelayCompState), true, on_delay_comp},
    {EVT_ATM_CELLINSERTED, "EVT_ATM_CELLINSERTED", 0, false, on_cell_inserted},
    {EVT_ATM_CELLEXTRACTED, "EVT_ATM_CELLEXTRACTED", 4 + kAtmCell, false, on_cell_extracted},
};

// The chip maker's name of an event this table knows, else the catalogue's.
const char* event_name(unsigned short msgID, char* name)
{
    for (const EventHandler& h : kEventHandlers)
        if (h.id == msgID)
            return h.name;
    Trx4_TraceMessageNameGet(msgID, name);
    return name;
}

// Takes d_lock itself, so the caller must not hold it; status_change has released it by then.
int count_retrain(int link)
{
    pthread_mutex_lock(&d_lock);
    const int n = ++g_retrainCnt[link];
    pthread_mutex_unlock(&d_lock);
    return n;
}

// Ids below 0x800 have a hook slot; higher ones go straight to the table. The slots are static and
// so start out null, meaning no hook.
constexpr unsigned kIds = 0x800;
std::atomic<EngEventHook> f_eventHooks[kIds];

} // namespace

// A hook replaces the table's handler for its id, and a null hook brings the handler back. Ids of
// 0x800 and above are ignored without a message.
void eng_set_event_hook(unsigned short msgID, EngEventHook hook)
{
    if (msgID < kIds)
        f_eventHooks[msgID].store(hook);
}

void eng_console(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    // Flushed each time so that the line appears at once even when stdout is a pipe or a file,
    // where it would otherwise be buffered.
    fflush(stdout);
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

// The caller provides the buffer, and nothing here checks its size: 18 bytes cover the longest
// text. An unknown id is cut to its low 16 bits, so -1 prints as FFFF.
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
        // The hook runs before any length check and gets the message as it came, so it has to
        // check buf and length itself.
        if (EngEventHook hook = f_eventHooks[msgID].load()) {
            hook(msgID, buf, length);
            return 0;
        }
    }
    for (const EventHandler& h : kEventHandlers) {
        if (h.id != msgID)
            continue;
        // For an exact row a longer message is refused as well as a shorter one. The null test
        // comes first, and link_of is called only with a buffer to read.
        const int need = TRX4_MSG_HEADER_SIZE + h.payload;
        if (!buf || length < need || (h.exact && length != need)) {
            drop_bad(msgID, length, buf ? link_of(buf, length) : -1);
            return 0;
        }
        h.handle(buf, length);
        return 0;
    }
    eng_console("\n**** CHIP[%02d]: UNKNOWN_MSG msgID=0x%0X\n", 0, msgID);
    return 0;
}

// chTime must have room for 32 bytes, the limit given to strftime; the usual text takes 20 with
// its terminator.
extern "C" int getEvtTime(char* chTime)
{
    const time_t t = b500::clock().realtime().tv_sec;
    struct tm tmv;
    localtime_r(&t, &tmv);
    strftime(chTime, 32, "%Y-%m-%d %H:%M:%S", &tmv);
    return 0;
}

extern "C" void report_event(SHDSL_EVENT_ID id, const void* buf, int buflen)
{
    if (!f_pCallback.load())
        return;
    SHDSL_EVENT_INFO ev;
    memset(&ev, 0, sizeof ev);
    ev.evId = id;
    getEvtTime(ev.time);
    // A null buffer or negative length copies nothing and leaves info zeroed; a longer record is
    // cut to the size of info. A pair number, for example, fills the first four bytes and the rest
    // stay zero.
    const int n = buflen < 0 || !buf ? 0 : (buflen > static_cast<int>(sizeof ev.info) ? static_cast<int>(sizeof ev.info) : buflen);
    if (n > 0)
        memcpy(ev.info, buf, static_cast<size_t>(n));
    eng_callback(CALLBACK_EVENT, &ev, sizeof ev);
}

namespace {

void report_pair(SHDSL_EVENT_ID id, int pair)
{
    int32_t p = pair;
    report_event(id, &p, sizeof p);
}

// Pairs from 0 up in data mode, stopping at the first that is not; show time
// when every configured pair is.
bool all_pairs_in_data()
{
    const int wire = g_curWire.load();
    int n = 0;
    for (int link = 0; link < ENG_LINKS && link <= wire; ++link) {
        if (lastStatus[link].load() != SHDSL_ST_DATA)
            break;
        ++n;
    }
    // With g_curWire at 1, links 0 and 1 both in data mode give n = 2 and the result is true; if
    // link 1 is still training, n stays 1 and it is false.
    return n == wire + 1;
}

} // namespace

extern "C" void status_change(int iChannel, int st, int cond, int reason)
{
    if (!link_ok(iChannel))
        return;
    const int link = iChannel;
    const int pair = f_rl_map[link];
    const SHDSL_LINK_STAT newst = status_conv(st);
    // Any state other than data mode ends EOC readiness; the next ready event has to start its
    // step again.
    if (newst != SHDSL_ST_DATA)
        f_bEOCReady[link].store(0);

    // The flag is copied out so that d_lock is not held while BeginAutoEnable runs. The exchange
    // returns the previous raw state, so a repeated DOWN_NOT_READY does not start the step twice.
    pthread_mutex_lock(&d_lock);
    const int restart = f_bNeedAutoEnable;
    pthread_mutex_unlock(&d_lock);
    const int before = f_linkstat[link].exchange(st);
    if (restart && st == DOWN_NOT_READY && before != DOWN_NOT_READY)
        BeginAutoEnable(link, SHDSL_AE_LINK);

    // lastStatus still holds the state before this event, because it is updated further down.
    // Moving that store above this test would stop drops out of data mode from being counted.
    if (lastStatus[link].load() == SHDSL_ST_DATA && newst != SHDSL_ST_DATA && g_brcnt.load())
        count_retrain(link);
    if (newst == SHDSL_ST_TRAINING)
        f_isTrainning[pair].store(1);

    // Only configured pairs are reported: with g_curWire at 1, pairs 0 and 1 pass and 2 and 3 do
    // not.
    if (g_reportStatus.load() && pair <= g_curWire.load()) {
        switch (newst) {
        case SHDSL_ST_IDLE: report_pair(SHDSL_EVENT_PROBE, pair); break;
        case SHDSL_ST_HANDSHAKE: report_pair(SHDSL_EVENT_HANDSHAKE, pair); break;
        case SHDSL_ST_TRAINING: report_pair(SHDSL_EVENT_TRAINING, pair); break;
        case SHDSL_ST_DATA: report_pair(SHDSL_EVENT_DATA, pair); break;
        default: break;
        }
        // DOWN_NOT_READY converts to idle, so these events come on top of the SHDSL_EVENT_PROBE
        // just sent. Any other combination of cond and reason adds nothing.
        if (st == DOWN_NOT_READY) {
            if (cond == 16 && reason == 144)
                report_pair(SHDSL_EVENT_NO_PROBE, pair);
            else if (cond == 4 && reason == 182)
                report_pair(SHDSL_EVENT_NO_TC, pair);
            else if (cond == 3 && reason == 6)
                report_pair(SHDSL_EVENT_DATA_RATE_MIS, pair);
        }
    }

    const bool configured = g_retrain.load() && f_pCallback.load();
    if (configured) {
        SHDSL_LINK_INFO li;
        memset(&li, 0, sizeof li);
        li.iChannel = pair;
        memcpy(&li.stat, &newst, sizeof li.stat);
        eng_callback(CALLBACK_LINK_STATS, &li, sizeof li);
    }
    // Stored before all_pairs_in_data, which reads lastStatus; the other way round, the last pair
    // to come up would not be counted until a later event.
    lastStatus[link].store(newst);

    const bool show = all_pairs_in_data();
    if (show && eci_on_four_pairs())
        fpga_ima_force_ok(1);
    // With f_bMpair set, show time is left to on_mpair_status. Without it, this runs at every link
    // event, not just when the result turns, so the callback and the steps behind show_time must
    // accept repeats.
    if (configured && !f_bMpair.load())
        show_time(show ? 1 : 0, 0);
}
