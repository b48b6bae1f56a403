// The command queue "/shdsl_ui_q" and the command thread that runs every
// command the GUI posts, strictly one after the other.
#include "shdsl_ui_interface.h"

#include "clock.h"
#include "engine_hooks.h"
#include "trx4_interface.h"
#include "unitpath.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mqueue.h>
#include <pthread.h>
#include <string>
#include <time.h>

#define Q_TRXACK_NAME "/shdsl_ui_q"
#define Q_MSGCOUNT 10
#define Q_MSGSIZE 1024

static UI_CALLBACK g_uiCb = nullptr;
static std::atomic<mqd_t> q_ui{static_cast<mqd_t>(-1)};
static pthread_t f_tid;
static bool f_started = false;
static std::atomic<int> f_bQuit{0};

static const EngCommandHandlers kEngineHandlers = {
    eng_init, eng_retrain, eng_atm_tx, eng_reset, eng_retry, eng_ccm, eng_close,
};
static std::atomic<const EngCommandHandlers*> f_handlers{&kEngineHandlers};

void eng_set_command_handlers(const EngCommandHandlers* handlers)
{
    f_handlers.store(handlers ? handlers : &kEngineHandlers);
}

std::string eng_ui_queue_name()
{
    return b500::testName(Q_TRXACK_NAME);
}

static mqd_t create_exclusive(const char* name, struct mq_attr* attr)
{
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    mq_unlink(name);
    mqd_t q = mq_open(name, flags, 0600, attr);
    if (q == static_cast<mqd_t>(-1) && errno == EEXIST) {
        mq_unlink(name);
        q = mq_open(name, flags, 0600, attr);
    }
    return q;
}

// Test runs only (queue names carry a test prefix): the queues of every engine
// a user runs share one byte quota (RLIMIT_MSGQUEUE), and many test programs
// side by side can use it up for a moment.  Such a run waits, in real time, for
// another test to free its queues instead of failing for a reason that is not
// its own.  The unit never names its queues so and never waits here.
static mqd_t create_waiting_for_quota(const char* name, struct mq_attr* attr)
{
    mqd_t q = create_exclusive(name, attr);
    if (q != static_cast<mqd_t>(-1) || errno != EMFILE || b500::testName(name) == name)
        return q;
    for (int i = 0; i < 1200 && q == static_cast<mqd_t>(-1) && errno == EMFILE; ++i) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        q = create_exclusive(name, attr);
    }
    return q;
}

mqd_t eng_create_queue(const char* name)
{
    struct mq_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.mq_maxmsg = Q_MSGCOUNT;
    attr.mq_msgsize = Q_MSGSIZE;
    mqd_t q = create_waiting_for_quota(name, &attr);
    if (q == static_cast<mqd_t>(-1))
        q = create_waiting_for_quota(name, nullptr);
    return q;
}

int shdsl_queue_init(UI_CALLBACK pCallback)
{
    if (g_uiCb) {
        my_printf("Error: shdsl_queue_init: already inited.\n");
        return -1;
    }
    g_uiCb = pCallback;

    const std::string name = eng_ui_queue_name();
    mqd_t q = eng_create_queue(name.c_str());
    if (q == static_cast<mqd_t>(-1)) {
        my_printf("Error: shdsl_queue_init: cannot create %s: %s\n", name.c_str(), strerror(errno));
        g_uiCb = nullptr;
        return -1;
    }
    q_ui.store(q);

    f_bQuit.store(0);
    int rc = pthread_create(&f_tid, nullptr, eng_cmd_thread, nullptr);
    if (rc != 0) {
        my_printf("eng_init: create loop thread failed.\n");
        // Nobody would ever take a message: close the queue so posts fail
        // instead of blocking once it is full, and allow a new start.
        mq_close(q);
        mq_unlink(name.c_str());
        q_ui.store(static_cast<mqd_t>(-1));
        g_uiCb = nullptr;
        return rc;
    }
    f_started = true;
    return 0;
}

int shdsl_queue_command(SHDSL_COMMAND_ID id, void* param, int bufLen)
{
    if (bufLen < 0 || bufLen > Q_MSGSIZE - 4 || (bufLen > 0 && !param)) {
        my_printf("Error: shdsl_queue_command: bad payload of %d bytes for command %d\n", bufLen, id);
        return -1;
    }
    char msg[Q_MSGSIZE];
    int32_t cmd = id;
    memcpy(msg, &cmd, 4);
    if (bufLen > 0)
        memcpy(msg + 4, param, static_cast<size_t>(bufLen));
    int ret;
    do {
        ret = mq_send(q_ui.load(), msg, static_cast<size_t>(bufLen) + 4, 0);
    } while (ret != 0 && errno == EINTR);
    if (ret != 0) {
        my_printf("Error: shdsl_queue_command: mq_send failed, ret=%d\n", ret);
        return -1;
    }
    return 0;
}

int shdsl_queue_close(void)
{
    my_printf("shdsl_queue_close: quiting..\n");
    f_bQuit.store(1);
    if (f_started) {
        // A full queue needs no wake: the thread takes a command at once and
        // sees the flag before it waits again.
        static const struct timespec kNoWait = {0, 0};
        mq_timedsend(q_ui.load(), "", 0, 0, &kNoWait);
        pthread_join(f_tid, nullptr);
        f_started = false;
    }
    mqd_t q = q_ui.exchange(static_cast<mqd_t>(-1));
    if (q != static_cast<mqd_t>(-1)) {
        mq_unlink(eng_ui_queue_name().c_str());
        mq_close(q);
    }
    g_uiCb = nullptr;
    f_bQuit.store(0);
    my_printf("shdsl_queue_close: eng_interface closed.\n");
    return 0;
}

void* eng_cmd_thread(void* /*arg*/)
{
    my_printf("eng_cmd_thread: start running.\n");
    char buf[Q_MSGSIZE];
    while (!f_bQuit.load()) {
        // Waits for a command without a time-out, so an idle engine never
        // wakes this thread; the close wakes it with an empty message.
        ssize_t n = mq_receive(q_ui.load(), buf, sizeof buf, nullptr);
        if (n < 0) {
            if (errno != EINTR) {
                // A receive that fails at once must not turn into a busy loop.
                struct timespec pause = {0, 50 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            continue;
        }
        if (n == 0)
            continue;
        my_printf("eng_cmd_thread: received message, length %d\n", static_cast<int>(n));
        if (n < 4) {
            my_printf("eng_cmd_thread: message too short for a command id, dropped\n");
            continue;
        }
        int32_t id;
        memcpy(&id, buf, 4);
        eng_cmd_process(static_cast<SHDSL_COMMAND_ID>(id), buf + 4, static_cast<int>(n) - 4);
    }
    my_printf(">>>>!!!! f_bQuit=%d, begin call eng_close..\n", f_bQuit.load());
    f_handlers.load()->close();
    my_printf("eng_cmd_thread: quited.\n");
    return nullptr;
}

// Bytes each command's handler reads from the payload.
static int payload_size(SHDSL_COMMAND_ID id)
{
    switch (id) {
    case SHDSL_COMMAND_INIT: return sizeof(SHDSL_INIT_PARAM);
    case SHDSL_COMMAND_RETRAIN: return sizeof(stModemConfig);
    case SHDSL_COMMAND_ATM_TX: return sizeof(SHDSL_ATM_OAM_TX);
    case SHDSL_COMMAND_CCM: return sizeof(EFM_OAM_CCM);
    default: return 0;
    }
}

int eng_cmd_process(SHDSL_COMMAND_ID id, const char* buf, int buflen)
{
    const EngCommandHandlers* h = f_handlers.load();
    if (id < SHDSL_COMMAND_INIT || id >= SHDSL_COMMAND_MAX || id == SHDSL_COMMAND_DSL_CONFIG) {
        my_printf("eng_cmd_process: unknown command %d\n", id);
        return 0;
    }
    if (buflen < payload_size(id)) {
        my_printf("eng_cmd_process: short payload %d for command %d\n", buflen, id);
        return 0;
    }
    // The payload follows a 4-byte id inside a char buffer: copy it into a
    // properly aligned record before the handler reads it.
    union {
        SHDSL_INIT_PARAM init;
        stModemConfig config;
        SHDSL_ATM_OAM_TX atm;
        EFM_OAM_CCM ccm;
    } rec;
    memset(&rec, 0, sizeof rec);
    if (payload_size(id) > 0)
        memcpy(&rec, buf, static_cast<size_t>(payload_size(id)));

    switch (id) {
    case SHDSL_COMMAND_INIT:
        my_printf("eng_cmd_process: start engine, efm=%d, pt=%d\n", rec.init.bEFM, rec.init.bPT);
        h->init(g_uiCb, rec.init.bEFM, rec.init.bPT);
        break;
    case SHDSL_COMMAND_RETRAIN:
        h->retrain(&rec.config);
        break;
    case SHDSL_COMMAND_ATM_TX:
        h->atm_tx(&rec.atm);
        break;
    case SHDSL_COMMAND_RESET:
        h->reset();
        break;
    case SHDSL_COMMAND_RETRY:
        h->retry();
        break;
    case SHDSL_COMMAND_CCM:
        h->ccm(&rec.ccm);
        break;
    default:
        break;
    }
    return 0;
}
