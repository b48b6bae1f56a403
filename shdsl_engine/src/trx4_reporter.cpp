// The two worker threads that do what the chip polling thread must not (it may
// never wait for a chip acknowledgement): the status reporter, paced at one
// cycle a second, and the send thread serving the send queue "/shdsl_s_q".
#include "trx4_interface.h"

#include "cellatm.h"
#include "clock.h"
#include "engine_hooks.h"
#include "fpga.h"
#include "trx4_auto.h"
#include "trx4_status.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

using namespace eng;

namespace {

int diff_ms(const struct timespec& a, const struct timespec& b)
{
    return static_cast<int>((a.tv_sec - b.tv_sec) * 1000 + (a.tv_nsec - b.tv_nsec) / 1000000);
}

struct timespec now() { return b500::fromNs(b500::clock().monotonicNs()); }

// The cycle's work and wait times; raised when one of them, or their sum, is
// the largest seen, so a healthy engine logs a few lines at start and then none.
struct TimeUsage {
    int work, wait;
    bool raised;
};

TimeUsage time_usage()
{
    TimeUsage u = {diff_ms(work_stop, work_start), diff_ms(wait_stop, work_stop), false};
    if (u.work > g_maxwork) {
        g_maxwork = u.work;
        u.raised = true;
    }
    if (u.wait > g_maxwait) {
        g_maxwait = u.wait;
        u.raised = true;
    }
    if (u.work + u.wait > g_maxtotal) {
        g_maxtotal = u.work + u.wait;
        u.raised = true;
    }
    return u;
}

// The reporter has been told to quit (a close or a switch).
bool quitting() { return f_bQuit.load() != 0; }

struct Locked {
    Locked() { pthread_mutex_lock(&d_lock); }
    ~Locked() { pthread_mutex_unlock(&d_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// The counters of the show-time traffic: EFM TC counters of link 0, or the
// ATM counters of the OAM link into the loopback result, which then goes to
// the GUI. The counter command runs without d_lock: held across a 15 s wait
// it would stop the polling thread and with it the acknowledgement itself.
// No result goes out once the reporter is told to quit (its read may have
// been refused for that).
void show_time_counters()
{
    if (g_curMode.load() == SHDSL_MODE_EFM) {
        ACK_DbgCounterRead cnt;
        memset(&cnt, 0, sizeof cnt);
        if (efm_mac_getcnt(0, EFM_TC_COUNTER_MEM, &cnt) == 0) {
            efm_tc_checkcnt(&f_efmCntLast, &cnt);
            f_efmCntLast = cnt;
        }
        return;
    }
    ACK_ATM_TC_LinkPmParamGet cnt;
    memset(&cnt, 0, sizeof cnt);
    const int code = atm_oam_getcnt(f_bMpairMapping[0].load(), &cnt);
    if (quitting())
        return;
    SHDSL_ATM_OAM_RESULT copy;
    {
        Locked l;
        if (code == 0)
            atm_oam_applycnt(&cnt);
        atm_tx_check();
        copy = f_oamRst;
    }
    eng_callback(CALLBACK_ATM_OAM, &copy, sizeof copy);
}

// Show time on a link: the data links go on, and ATM OAM with them in ATM
// mode only.
void step_show_time(int link)
{
    const int mode = g_curMode.load();
    if (f_bStuR_Auto.load())
        f_bAutoDone.store(1);
    if (mode == SHDSL_MODE_ATM) {
        enableLink(link, 1);
    } else {
        my_printf("Enable All links..\n");
        for (int n = 0; n <= g_curWire.load() && n < ENG_LINKS; ++n)
            enableLink(n, 1);
    }
    if (mode == SHDSL_MODE_IMA) {
        enable_atm_oam(link, 0);
        my_printf("IMA: Reset all registers..\n");
        fpga_ima_reset_txrx();
    }
    if (mode == SHDSL_MODE_ATM)
        enable_atm_oam(link, 1);
    else
        my_printf("ATM-OAM: disabled.\n");
}

// The link's EOC came up: set it up on a single link or the group's master;
// the other members of a group only take note.
void step_alarm_config(int link)
{
    const bool member = f_bMpair.load() && link != f_bMpairMapping[0].load();
    if (!member) {
        enableEOC(link);
        if (g_curType.load() == SHDSL_TYPE_STU_C)
            AlarmConfig(link);
        else
            eocInventoryReq(link, 0);
    }
    f_bEOCReady[link].store(1);
}

// The cycle's work once a test is configured. It ends at the first step
// that finds the reporter told to quit: from then on its chip commands are
// not sent, and nothing built from them may reach the GUI or the search.
void cycle()
{
    stModemStatus st;
    if (eng_getStatus(&st) != 0 || quitting())
        return;
    eng_callback(CALLBACK_RESULT, &st, sizeof st);

    if (f_bShowTime.load())
        show_time_counters();

    for (int link = 0; link < ENG_LINKS; ++link) {
        if (quitting())
            return;
        if (isAutoEnableNow(link, SHDSL_AE_LINK))
            startTraining_raw(link, 1);
        if (isAutoEnableNow(link, SHDSL_AE_SHOWTIME))
            step_show_time(link);
        if (isAutoEnableNow(link, SHDSL_AE_ALARMCFG))
            step_alarm_config(link);
    }

    if (!quitting())
        eng_checkAuto();
}

// One cycle with a test configured. Whether a test is configured and the
// busy flag are one step under d_lock: a retrain that has cleared g_retrain
// finds the flag clear only when no snapshot can start any more.
void collect()
{
    {
        Locked l;
        if (!g_retrain.load())
            return;
        f_bGetBusy.store(1);
    }
    eng_reporter_hook(ENG_REPORTER_BUSY, -1);
    cycle();
    Locked l;
    f_bGetBusy.store(0);
}

// Sends one EOC status response: on the group's master link when the pairs
// are bonded, else on the link the request named, when that is a link.
void respond(const SHDSL_AE_MSG& msg, const char* what, int (*response)(int, int))
{
    int32_t link;
    memcpy(&link, msg.data, 4);
    if (f_bMpair.load())
        link = f_bMpairMapping[0].load();
    if (link < 0 || link >= ENG_LINKS) {
        my_printf("\n*** Error: %s, chan=%d\n", what, link);
        return;
    }
    response(link, 1);
}

// Bytes of data a request type needs; shorter messages are dropped.
int data_needed(int type)
{
    switch (type) {
    case SHDSL_AE_LOOPBACK: return 64;
    case SHDSL_AE_RET139:
    case SHDSL_AE_RET141:
    case SHDSL_AE_AUTO_RETRY: return 4;
    default: return 0;
    }
}

// The last time a full send queue was logged (monotonic ns), so a flood logs
// once a second, not once a post.
std::atomic<int64_t> f_lastDropLogNs{INT64_MIN};

std::atomic<void (*)(int)> f_sendHook{nullptr};

} // namespace

extern "C" void* eng_sendMessageToEngine(void* /*arg*/)
{
    struct timespec base = now();
    bool first = true;
    while (!f_bQuit.load()) {
        work_stop = now();
        base = b500::fromNs(b500::toNs(base) + b500::kNsPerSec);
        wait_to(&base);
        if (f_bQuit.load())
            break;
        wait_stop = now();
        const TimeUsage usage = first ? TimeUsage{0, 0, false} : time_usage();
        first = false;
        const int cycle = g_timecnt;
        work_start = now();
        ++g_timecnt;
        eng_reporter_hook(ENG_REPORTER_CYCLE, -1);
        // Logged once the cycle has started: the write may wait on the disk.
        if (usage.raised)
            my_printf("\n** TimeUsage %d: work: %d ms, wait: %d ms, total: %d ms\n", cycle, usage.work, usage.wait,
                      usage.work + usage.wait);
        collect();
    }
    my_printf("**** Reporter thread quited.\n");
    return nullptr;
}

void eng_set_send_hook(void (*hook)(int type)) { f_sendHook.store(hook); }

extern "C" void eng_wake_sendloop(void)
{
    // A full queue needs no wake: the thread takes a message at once and
    // sees the flag before it waits again.
    static const struct timespec kNoWait = {0, 0};
    mq_timedsend(q_send.load(), "", 0, 0, &kNoWait);
}

extern "C" int eng_sendto_loop(SHDSL_AUTO_ENABLE type, unsigned char* data, int len)
{
    if (len < 0 || len > SHDSL_AE_DATA_MAX || (len > 0 && !data)) {
        my_printf("eng_sendto_loop: Error: bad data of %d bytes, msg=%d\n", len, type);
        return -1;
    }
    SHDSL_AE_MSG msg;
    msg.type = type;
    if (len > 0)
        memcpy(msg.data, data, static_cast<size_t>(len));
    // Never waits: the posters are the polling thread and the reporter, and
    // a far end flooding requests must not stall either of them. A full
    // queue drops the request and counts it.
    static const struct timespec kNoWait = {0, 0};
    int ret;
    do {
        ret = mq_timedsend(q_send.load(), reinterpret_cast<const char*>(&msg), static_cast<size_t>(len) + 4, 0, &kNoWait);
    } while (ret != 0 && errno == EINTR);
    if (ret == 0)
        return 0;
    if (errno == ETIMEDOUT || errno == EAGAIN) {
        const unsigned dropped = f_sendQueueDrops.fetch_add(1) + 1;
        const int64_t now = b500::clock().monotonicNs();
        int64_t last = f_lastDropLogNs.load();
        if ((last == INT64_MIN || now - last >= b500::kNsPerSec) && f_lastDropLogNs.compare_exchange_strong(last, now))
            my_printf("eng_sendto_loop: queue full, dropped type %d (%u dropped)\n", type, dropped);
        return -1;
    }
    my_printf("eng_sendto_loop: Error:mq_send failed, ret=%d, msg=%d\n", ret, type);
    return ret;
}

extern "C" void* eng_sendloop(void* /*arg*/)
{
    my_printf("Thread: Sendloop running.\n");
    // The queue may have the system's default message size (the fallback at
    // its creation): receive into a buffer of that size.
    struct mq_attr attr;
    memset(&attr, 0, sizeof attr);
    mq_getattr(q_send.load(), &attr);
    std::vector<char> buf(static_cast<size_t>(attr.mq_msgsize > Q_MSGSIZE ? attr.mq_msgsize : Q_MSGSIZE));
    SHDSL_AE_MSG msg;
    while (!f_bQuitT3.load()) {
        // Waits for a post without a time-out: an idle engine never wakes
        // this thread; the shutdown wakes it with an empty message.
        ssize_t n = mq_receive(q_send.load(), buf.data(), buf.size(), nullptr);
        if (n < 0) {
            if (errno != EINTR) {
                my_printf("Error! eng_sendloop: mq_receive: %s\n", strerror(errno));
                b500::clock().sleepMs(100);
            }
            continue;
        }
        if (n == 0)
            continue;
        if (n < 4) {
            my_printf("eng_sendloop: message of %d bytes dropped\n", static_cast<int>(n));
            continue;
        }
        const int len = static_cast<int>(n > static_cast<ssize_t>(sizeof msg) ? sizeof msg : n) - 4;
        memset(&msg, 0, sizeof msg);
        memcpy(&msg, buf.data(), static_cast<size_t>(len) + 4);
        if (len < data_needed(msg.type)) {
            my_printf("eng_sendloop: type %d with %d bytes of data, %d needed, dropped\n", msg.type, len,
                      data_needed(msg.type));
            continue;
        }
        if (auto h = f_sendHook.load())
            h(msg.type);
        // Taken as the engine closes: no chip work any more (a retrain now
        // would start the chip again under the close).
        if (f_bQuitT3.load()) {
            my_printf("eng_sendloop: closing, type %d dropped\n", msg.type);
            break;
        }
        switch (msg.type) {
        case SHDSL_AE_LOOPBACK:
            atm_oam_insert(f_bMpairMapping[0].load(), msg.data);
            break;
        case SHDSL_AE_RET139:
            respond(msg, "SHDSL_AE_RET139", eocRet139);
            // A status request is answered with 139 followed by 141.
            [[fallthrough]];
        case SHDSL_AE_RET141:
            respond(msg, "SHDSL_AE_RET141", eocRet141);
            break;
        case SHDSL_AE_AUTO_RETRY: {
            uint32_t gen;
            memcpy(&gen, msg.data, sizeof gen);
            eng_auto_retry(gen);
            break;
        }
        default:
            my_printf("eng_sendloop: unknown id %d\n", msg.type);
            break;
        }
    }
    my_printf("Thread: Sendloop quitted.\n");
    return nullptr;
}
