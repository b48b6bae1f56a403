// The two worker threads that do what the chip polling thread must not (it may
// never wait for a chip acknowledgement): the status reporter, paced at one
// cycle a second, and the send thread serving the send queue "/shdsl_s_q".
#include "trx4_interface.h"

#include "clock.h"

#include <cerrno>
#include <cstring>
#include <vector>

using namespace eng;

namespace {

int diff_ms(const struct timespec& a, const struct timespec& b)
{
    return static_cast<int>((a.tv_sec - b.tv_sec) * 1000 + (a.tv_nsec - b.tv_nsec) / 1000000);
}

struct timespec now() { return b500::fromNs(b500::clock().monotonicNs()); }

// Logs the cycle's work and wait times whenever one of them, or their sum, is
// the largest seen, so a healthy engine logs a few lines at start and then none.
void note_time_usage()
{
    const int work = diff_ms(work_stop, work_start);
    const int wait = diff_ms(wait_stop, work_stop);
    bool raised = false;
    if (work > g_maxwork) {
        g_maxwork = work;
        raised = true;
    }
    if (wait > g_maxwait) {
        g_maxwait = wait;
        raised = true;
    }
    if (work + wait > g_maxtotal) {
        g_maxtotal = work + wait;
        raised = true;
    }
    if (raised)
        my_printf("\n** TimeUsage %d: work: %d ms, wait: %d ms, total: %d ms\n", g_timecnt, work, wait, work + wait);
}

// One cycle with a test configured. The status snapshot, the ATM OAM result,
// the deferred per-link steps and the automatic search check run here as the
// status and training work provides them; f_bGetBusy tells a retrain that a
// collection is under way.
void collect()
{
    f_bGetBusy.store(1);
    f_bGetBusy.store(0);
}

// Sends one EOC status response: on the group's master link when the pairs
// are bonded, else on the link the request named, when that is a link.
void respond(const SHDSL_AE_MSG& msg, int len, const char* what, int (*response)(int, int))
{
    int32_t link = -1;
    if (len >= 4)
        memcpy(&link, msg.data, 4);
    if (f_bMpair.load())
        link = f_bMpairMapping[0].load();
    if (link < 0 || link >= ENG_LINKS) {
        my_printf("\n*** Error: %s, chan=%d\n", what, link);
        return;
    }
    response(link, 1);
}

} // namespace

extern "C" void* eng_sendMessageToEngine(void* /*arg*/)
{
    struct timespec base = now();
    bool first = true;
    while (!f_bQuit.load()) {
        work_stop = now();
        base = b500::fromNs(b500::toNs(base) + b500::kNsPerSec);
        wait_to(&base);
        wait_stop = now();
        if (!first)
            note_time_usage();
        first = false;
        work_start = now();
        ++g_timecnt;
        if (!g_retrain.load())
            continue;
        collect();
    }
    my_printf("**** Reporter thread quited.\n");
    return nullptr;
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
    int ret;
    do {
        ret = mq_send(q_send.load(), reinterpret_cast<const char*>(&msg), static_cast<size_t>(len) + 4, 0);
    } while (ret != 0 && errno == EINTR);
    if (ret != 0) {
        my_printf("eng_sendto_loop: Error:mq_send failed, ret=%d, msg=%d\n", ret, type);
        return ret;
    }
    return 0;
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
        ssize_t n = b500::clock().receive(q_send.load(), buf.data(), buf.size(), nullptr, b500::kNsPerSec);
        if (n < 0) {
            if (errno != ETIMEDOUT) {
                my_printf("Error! eng_sendloop: mq_receive: %s\n", strerror(errno));
                b500::clock().sleepMs(100);
            }
            continue;
        }
        if (n < 4) {
            my_printf("eng_sendloop: message of %d bytes dropped\n", static_cast<int>(n));
            continue;
        }
        const int len = static_cast<int>(n > static_cast<ssize_t>(sizeof msg) ? sizeof msg : n) - 4;
        memset(&msg, 0, sizeof msg);
        memcpy(&msg, buf.data(), static_cast<size_t>(len) + 4);
        switch (msg.type) {
        case SHDSL_AE_LOOPBACK:
            atm_oam_insert(f_bMpairMapping[0].load(), msg.data);
            break;
        case SHDSL_AE_RET139:
            respond(msg, len, "SHDSL_AE_RET139", eocRet139);
            // A status request is answered with 139 followed by 141.
            [[fallthrough]];
        case SHDSL_AE_RET141:
            respond(msg, len, "SHDSL_AE_RET141", eocRet141);
            break;
        case SHDSL_AE_AUTO_RETRY: {
            stModemConfig cfg;
            pthread_mutex_lock(&d_lock);
            cfg = f_AutoCfg;
            pthread_mutex_unlock(&d_lock);
            eng_retrain_raw(&cfg);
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
