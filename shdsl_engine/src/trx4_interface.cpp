// The chip command layer: one command in flight at a time, each waiting for
// its acknowledgement, and the chip polling thread that reads every message
// the chip sends and hands ACKs to the waiting sender through "/trx4_ack_q".
#include "trx4_interface.h"

#include "clock.h"
#include "drv_trx4_interface.h"
#include "engine_hooks.h"
#include "lib_dsl_chip_msg.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace eng;

namespace {

// Set on the chip polling thread: a command sent from there would wait for
// an ACK that only this thread can deliver.
thread_local bool t_onPollThread = false;

unsigned msg_id(const unsigned char* p) { return GET_IDC_HEADER_MSGID(p); }

std::string msg_name(unsigned id)
{
    char name[TRX4_MSG_NAME_SIZE];
    Trx4_TraceMessageNameGet(static_cast<uint16_t>(id), name);
    return name;
}

// An absolute deadline already passed: a queue operation with it never waits.
const struct timespec kNoWait = {0, 0};

// Polls the polling thread has finished (eng_poll_mark).
std::atomic<unsigned long> g_polls{0};

// Whether the polling thread goes on reading the chip. Told to quit, it runs
// on until the reporter has ended: the reporter stops at its next command,
// and the command it has in flight still gets its acknowledgement.
bool poller_serves() { return !f_bQuit.load() || f_t2OK.load(); }

// Takes every message already waiting in the ACK queue without waiting.
// Nothing there can belong to a command not yet sent: each is a late ACK of
// a command that gave up, or a stray one.
void drop_waiting_acks()
{
    for (;;) {
        ssize_t n = mq_timedreceive(q_ack.load(), reinterpret_cast<char*>(q_msgbuf), static_cast<size_t>(q_maxsize),
                                    nullptr, &kNoWait);
        if (n < 0)
            return;
        if (n >= TRX4_MSG_HEADER_SIZE)
            my_printf("eng_sendMessage: Received unwanted ack %s\n", msg_name(msg_id(q_msgbuf)).c_str());
    }
}

} // namespace

extern "C" void CHIP_PRINT_ERR(const char* x, int y, const char* z, const char* ch)
{
    printf("CHIP_PRINT_ERR:%s:%d--%s(%s)\r\n", x, y, z, ch);
    fflush(stdout);
}

extern "C" void dump_bin(unsigned char* data, int length)
{
    for (int i = 0; i < length; ++i) {
        my_printf("%02X ", data[i]);
        if ((i + 1) % 16 == 0)
            my_printf("\n");
    }
    if (length > 0 && length % 16 != 0)
        my_printf("\n");
}

extern "C" void wait_to(struct timespec* base)
{
    // One sleep to the instant: an idle engine wakes once a second here, and
    // the cycle starts on the grid, not up to a polling step late.
    b500::clock().sleepUntilNs(b500::toNs(*base) + b500::kNsPerSec);
}

extern "C" int eng_sendMessage(int messageid, unsigned char* inbuf, int inbuf_len, unsigned char* outbuf,
                               int outbuf_len_max, unsigned int* retlen)
{
    if (t_onPollThread) {
        my_printf("eng_sendMessage: Error! msgId=0x%02X sent on the chip polling thread, refused\n", messageid);
        return -1;
    }
    if (inbuf_len < 0 || (inbuf_len > 0 && !inbuf)) {
        my_printf("eng_sendMessage: Error! msgId=0x%02X with a bad payload of %d bytes\n", messageid, inbuf_len);
        return -1;
    }
    pthread_mutex_lock(&mutex_send);
    const std::string name = msg_name(static_cast<unsigned>(messageid));
    int result = -1;
    bool answered = false;

    // The polling thread is being stopped (a close or a switch): no ACK
    // would be read, so the command is not sent and nobody waits for one.
    if (f_bQuit.load()) {
        my_printf("eng_sendMessage: polling thread stopping, msgId=0x%02X (%s) not sent\n", messageid, name.c_str());
        pthread_mutex_unlock(&mutex_send);
        return -1;
    }
    drop_waiting_acks();
    if (!chip_send_idc_msg(static_cast<uint16_t>(messageid), inbuf, static_cast<uint16_t>(inbuf_len))) {
        CHIP_PRINT_ERR("shdsl_engine/src/trx4_interface", __LINE__, "eng_sendMessage", "chip_send_idc_msg() failed");
        my_printf("msgId=0x%02X (%s)\n", messageid, name.c_str());
        pthread_mutex_unlock(&mutex_send);
        eng_chip_no_answer();
        return -1;
    }

    b500::Clock& clk = b500::clock();
    ChipWait wait(eng_chip_lost() ? ENG_LOST_ACK_TIMEOUT_MS : ENG_ACK_TIMEOUT_MS);
    for (;;) {
        const int64_t left = wait.nextNs(INT64_MAX);
        ssize_t n = clk.receive(q_ack.load(), reinterpret_cast<char*>(q_msgbuf), static_cast<size_t>(q_maxsize), nullptr,
                                left);
        if (n < 0 && left == 0) {
            my_printf("eng_sendMessage: wait ack timeout, msg: %s\n", name.c_str());
            break;
        }
        if (n < 0) {
            if (errno != ETIMEDOUT) {
                my_printf("Error! eng_sendMessage: mq_receive: %s\n", strerror(errno));
                clk.sleepMs(1);
            }
            continue;
        }
        if (n < TRX4_MSG_HEADER_SIZE)
            continue;
        const unsigned id = msg_id(q_msgbuf);
        if (id != static_cast<unsigned>(IDC_ACK_OF(messageid))) {
            my_printf("eng_sendMessage: Received unwanted ack %s\n", msg_name(id).c_str());
            continue;
        }
        result = static_cast<int>(GET_IDC_HEADER_RC(q_msgbuf));
        answered = true;
        const int payload = static_cast<int>(n) - TRX4_MSG_HEADER_SIZE;
        if (retlen)
            *retlen = static_cast<unsigned>(payload);
        if (outbuf && outbuf_len_max > 0)
            memcpy(outbuf, q_msgbuf + TRX4_MSG_HEADER_SIZE,
                   static_cast<size_t>(payload < outbuf_len_max ? payload : outbuf_len_max));
        break;
    }
    pthread_mutex_unlock(&mutex_send);
    if (!answered)
        eng_chip_no_answer();
    return result;
}

// Hands one ACK to the waiting sender without ever blocking: a full queue holds
// only ACKs nobody waits for, and a blocked poller would stop every event.
static void post_ack(const unsigned char* msg, int n, const std::string& name)
{
    eng_chip_answered();
    if (mq_timedsend(q_ack.load(), reinterpret_cast<const char*>(msg), static_cast<size_t>(n), 0, &kNoWait) == 0)
        return;
    if (errno == ETIMEDOUT || errno == EAGAIN) {
        unsigned dropped = f_ackQueueDrops.fetch_add(1) + 1;
        my_printf("perf_pool_thread: ack queue full, dropped %s (%u)\n", name.c_str(), dropped);
        return;
    }
    my_printf("perf_pool_thread: Error:mq_send failed, ret=%d, msg=%s\n", -1, name.c_str());
}

extern "C" unsigned long eng_poll_mark(void) { return g_polls.load(); }

extern "C" int eng_polled_since(unsigned long mark)
{
    // The poll under way at the mark may have read the chip before the
    // answer came: the one after it started later and has finished.
    return !f_t1OK.load() || !poller_serves() || g_polls.load() - mark >= 2;
}

ChipWait::ChipWait(int64_t waitMs)
    : waitNs_(waitMs * b500::kNsPerMs), deadline_(b500::clock().monotonicNs() + waitNs_)
{
}

int64_t ChipWait::nextNs(int64_t stepNs)
{
    if (over_)
        return 0;
    const int64_t now = b500::clock().monotonicNs();
    if (now < deadline_)
        return deadline_ - now < stepNs ? deadline_ - now : stepNs;
    // The hung poller's half wait counts from this first look past the
    // deadline, not from the deadline.
    if (!late_) {
        late_ = true;
        mark_ = eng_poll_mark();
        hangAt_ = now + waitNs_ / 2;
    }
    over_ = eng_polled_since(mark_) || now >= hangAt_;
    return over_ ? 0 : b500::kNsPerMs;
}

extern "C" void* eng_pool_thread(void* /*arg*/)
{
    t_onPollThread = true;
    unsigned char buf[TRX4_MSG_SIZE];
    while (poller_serves()) {
        // An idle poll is the one register check and the 1 ms pause: it runs
        // a thousand times a second for as long as the program runs.
        if (!Trx4_Poll_Check(&g_trxDev)) {
            g_polls.fetch_add(1);
            b500::clock().idleNs(b500::kNsPerMs);
            continue;
        }
        memset(buf, 0, sizeof buf);
        const int n = Trx4_Get_IDC_Msg(&g_trxDev, buf, static_cast<int>(sizeof buf));
        if (n < TRX4_MSG_HEADER_SIZE) {
            my_printf("eng_pool_thread: message of %d bytes dropped\n", n);
            continue;
        }
        const unsigned id = msg_id(buf);
        const std::string name = msg_name(id);
        switch (IDC_MSG_TYPE(id)) {
        case IDC_MSG_TYPE_CMD:
            my_printf("Message Type: Command (Ingress)\n");
            break;
        case IDC_MSG_TYPE_ACK:
            post_ack(buf, n, name);
            break;
        default:
            per_processOtherMessage(static_cast<unsigned short>(id), buf, static_cast<unsigned short>(n));
            break;
        }
        g_polls.fetch_add(1);
    }
    my_printf(">>>> eng_pool_thread: exited.\n");
    t_onPollThread = false;
    return nullptr;
}
