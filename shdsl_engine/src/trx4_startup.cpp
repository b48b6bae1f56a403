// Engine start-up, mode switch and shutdown, and the two small commands RESET
// and RETRY.
//
// A switch between the EFM, ATM and pass-through families stops the chip
// polling thread and the reporter, loads the FPGA image (bounded: a module
// that cannot load must not hang the command thread), reloads and restarts
// the chip, starts the threads again and brings all links to a known idle
// state. The GUI sees CALLBACK_INIT, then CALLBACK_INIT_DONE only when every
// step succeeded, or CALLBACK_SYS_ERROR with the code the switch returns:
// the first step that fails ends the switch, so it is bounded by its waits
// and a single ACK time-out.
#include "trx4_interface.h"

#include "clock.h"
#include "drv_trx4_interface.h"
#include "engine_hooks.h"
#include "fpga.h"
#include "log.h"
#include "unitpath.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace eng;

namespace {

std::atomic<int (*)(EngWorker)> f_startHook{nullptr};
std::atomic<int (*)(void)> f_mapHook{nullptr};
std::atomic<int (*)(void)> f_ccmInitHook{nullptr};
bool f_sendMutexMade = false;
// The chip controller as the command layer sees it: a switch under way (or
// none yet), up since the last switch, or lost since.
enum ChipState { CHIP_STARTING, CHIP_UP, CHIP_LOST };
std::atomic<int> f_chipState{CHIP_STARTING};

const char* image_file(int type)
{
    switch (type) {
    case SHDSL_FPGA_TOP: return SHDSL_FPGA_FILE_TOP;
    case SHDSL_FPGA_PT: return SHDSL_FPGA_FILE_PT;
    default: return SHDSL_FPGA_FILE_ATM;
    }
}

int image_type(int bEFM, int bPassThrough)
{
    if (bPassThrough)
        return SHDSL_FPGA_PT;
    return bEFM ? SHDSL_FPGA_TOP : SHDSL_FPGA_ATM;
}

// Starts one worker thread and marks it running, or logs its failure;
// what names it in the log lines.
bool start_worker(EngWorker which, pthread_t* tid, void* (*body)(void*), flag& running, const char* what)
{
    int rc = eng_thread_start_hook(which);
    if (rc == 0)
        rc = pthread_create(tid, nullptr, body, nullptr);
    if (rc != 0) {
        my_printf("eng_init: create %s thread failed.\n", what);
        running.store(0);
        return false;
    }
    my_printf("eng_init: create %s thread OK.\n", what);
    running.store(1);
    return true;
}

// A switch that fails leaves the chip mode unknown, so the next switch
// reloads; the GUI hears the code.
int fail_switch(int code)
{
    f_bEFM.store(-1);
    eng_callback(CALLBACK_SYS_ERROR, &code, sizeof code);
    return code;
}

// A step of the chip start-up failed: the chip cannot serve a test, so the
// switch ends here, its threads stopped as after a failed firmware start.
int fail_start_step(const char* step, int rc)
{
    my_printf("Error! chip start-up: %s failed, code %d\n", step, rc);
    eng_quitThreads();
    return fail_switch(SHDSL_ERR_FIRM_DOWN);
}

// Brings the started chip to a known idle state: vendor information, links
// disabled, PMDs reset, all links parked. The first step that fails (a
// negative answer, or no answer within one ACK time-out) ends it.
int park_links()
{
    int rc = eng_setVendorInfo();
    if (rc != 0)
        return fail_start_step("vendor information", rc);
    for (int n = 0; n < ENG_LINKS; ++n) {
        rc = enableLink(n, 0);
        if (rc != 0)
            return fail_start_step("link disable", rc);
    }
    rc = resetPMD();
    if (rc != 0)
        return fail_start_step("PMD reset", rc);
    if (!waitToState(STOP_DOWN_READY, STOP_DOWN_READY, STOP_DOWN_READY, STOP_DOWN_READY))
        return fail_start_step("wait for the links to stop", -1);
    return 0;
}

// Loads the image until it loads and passes the self-test, within the bounds:
// FPGA_LOAD_TRIES loads in all, 1 s apart after a failed load, a failed
// self-test reloading at once. 0, or SHDSL_ERR_FPGA_DOWN / SHDSL_ERR_FPGA_CHECK.
int load_fpga(int type, int bPassThrough)
{
    const char* path = image_file(type);
    int selftestFails = 0;
    for (int tries = 1;; ++tries) {
        my_printf("\n>>>> Begin download FPGA: bPT=%d, name=%s\n", bPassThrough, path);
        int rc = fpga_dwn(1, path);
        if (rc != 0) {
            my_printf("Error! FPGA download failed, code %d\n", rc);
            if (tries >= FPGA_LOAD_TRIES) {
                my_printf("Error! FPGA download gave up after %d tries\n", tries);
                return SHDSL_ERR_FPGA_DOWN;
            }
            b500::clock().sleepMs(1000);
            continue;
        }
        if (fpga_selftest() == 0)
            return 0;
        if (++selftestFails >= FPGA_SELFTEST_TRIES) {
            my_printf("Error! FPGA download gave up, self-test failed %d times\n", selftestFails);
            return SHDSL_ERR_FPGA_CHECK;
        }
        if (tries >= FPGA_LOAD_TRIES) {
            my_printf("Error! FPGA download gave up after %d tries\n", tries);
            return SHDSL_ERR_FPGA_DOWN;
        }
    }
}

// Waits for the chip's initialisation-complete event of this start. The
// event may wait unread in the chip while the poller has not run: it has the
// last word.
bool wait_init_complete()
{
    ChipWait wait(INIT_COMPLETE_TIMEOUT_MS);
    while (!g_iInitComplete.load()) {
        const int64_t ns = wait.nextNs(INIT_COMPLETE_STEP_MS * b500::kNsPerMs);
        if (ns == 0)
            return g_iInitComplete.load() != 0;
        b500::clock().sleepNs(ns);
    }
    return true;
}

// Creates one of the engine's queues (eng_create_queue); -1 when that fails.
mqd_t make_queue(const std::string& name)
{
    mqd_t q = eng_create_queue(name.c_str());
    if (q == static_cast<mqd_t>(-1))
        my_printf("Error! perf_init: mq_open: %s\n", strerror(errno));
    return q;
}

void close_queue(std::atomic<mqd_t>& q, const std::string& name)
{
    mqd_t d = q.exchange(static_cast<mqd_t>(-1));
    if (d == static_cast<mqd_t>(-1))
        return;
    mq_unlink(name.c_str());
    mq_close(d);
}

// Start-up from step 3 on; the caller prints the result.
int init_hardware(int bEFM, int bPT)
{
    if (!f_sendMutexMade) {
        pthread_mutex_init(&mutex_send, nullptr);
        f_sendMutexMade = true;
    }

    mqd_t qa = make_queue(eng_ack_queue_name());
    if (qa == static_cast<mqd_t>(-1))
        return -1;
    q_ack.store(qa);
    struct mq_attr attr;
    memset(&attr, 0, sizeof attr);
    mq_getattr(qa, &attr);
    my_printf("Q: flags=%X, maxmsg=%d, msgsize=%d, curmsgs=%d\n", static_cast<unsigned>(attr.mq_flags),
              static_cast<int>(attr.mq_maxmsg), static_cast<int>(attr.mq_msgsize), static_cast<int>(attr.mq_curmsgs));
    if (attr.mq_msgsize < Q_MSGSIZE) {
        my_printf("Error! eng_init: q_ack message size is too small.\n");
        return -1;
    }
    q_maxsize = static_cast<int>(attr.mq_msgsize);
    free(q_msgbuf);
    q_msgbuf = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(q_maxsize)));
    if (!q_msgbuf) {
        my_printf("Error! eng_init: no memory for the ack buffer.\n");
        return -1;
    }
    g_iInitComplete.store(0);

    mqd_t qs = make_queue(eng_send_queue_name());
    if (qs == static_cast<mqd_t>(-1))
        return -1;
    q_send.store(qs);

    int (*map)(void) = f_mapHook.load();
    int rc = map ? map() : initShdslMem();
    if (rc != 0) {
        // No module to reach: the GUI's start-up dialog says so and stays,
        // since no retry can reach it either.
        int code = SHDSL_ERR_FPGA_CHECK;
        eng_callback(CALLBACK_INIT, nullptr, 0);
        eng_callback(CALLBACK_SYS_ERROR, &code, sizeof code);
        return rc;
    }
    f_bHwReady.store(1);

    rc = eng_switch(bEFM, bPT);
    if (rc != 0)
        return rc;
    int (*ccm)(void) = f_ccmInitHook.load();
    return ccm ? ccm() : ccm_init();
}

} // namespace

void eng_set_thread_start_hook(int (*hook)(EngWorker which)) { f_startHook.store(hook); }
int eng_thread_start_hook(EngWorker which)
{
    int (*hook)(EngWorker) = f_startHook.load();
    return hook ? hook(which) : 0;
}
void eng_set_ccm_init_hook(int (*hook)(void)) { f_ccmInitHook.store(hook); }
void eng_set_map_window_hook(int (*hook)(void)) { f_mapHook.store(hook); }
void eng_reset_for_test()
{
    f_bFpgaType.store(-1);
    f_bEFM.store(-1);
    f_chipState.store(CHIP_STARTING);
    g_iInitComplete.store(0);
    f_ackQueueDrops.store(0);
    f_sendQueueDrops.store(0);
    clear_global();
    for (flag* f : {&g_curWire, &g_curMode, &g_curTestMode, &f_bStuR_Auto, &f_bAutoDone, &f_bOldstyle, &f_bATM_NonSTD,
                    &f_bForceOK, &f_bGetBusy})
        f->store(0);
    g_curType.store(SHDSL_TYPE_STU_R);
    g_timecnt = g_maxwork = g_maxwait = g_maxtotal = 0;
    for (auto& st : f_linkstat)
        st.store(-1);
    for (auto& st : lastStatus)
        st.store(0);
}

std::string eng_ack_queue_name() { return b500::testName(Q_ACK_NAME); }
std::string eng_send_queue_name() { return b500::testName(Q_SEND_NAME); }

extern "C" void eng_callback(SHDSL_CALLBACK_ID id, void* data, int len)
{
    UI_CALLBACK cb = f_pCallback.load();
    if (cb)
        cb(id, data, len);
}

extern "C" int eng_chip_lost(void) { return f_chipState.load() == CHIP_LOST; }

extern "C" void eng_chip_answered(void)
{
    int lost = CHIP_LOST;
    if (f_chipState.compare_exchange_strong(lost, CHIP_UP))
        my_printf("the chip controller answers again\n");
}

extern "C" void eng_chip_no_answer(void)
{
    // The polling thread is being stopped (a close or a switch): the ACK
    // went unread here, the controller is not to blame.
    if (f_bQuit.load())
        return;
    int up = CHIP_UP;
    if (!f_chipState.compare_exchange_strong(up, CHIP_LOST))
        return;
    // The next switch restarts the chip, whatever mode it asks for.
    f_bEFM.store(-1);
    my_printf("Error! the chip controller does not answer any more\n");
    int code = SHDSL_ERR_FIRM_DOWN;
    eng_callback(CALLBACK_SYS_ERROR, &code, sizeof code);
}

extern "C" int eng_need_hardware(int command)
{
    if (f_bHwReady.load())
        return 0;
    my_printf("eng: engine not started, command %d dropped\n", command);
    return -1;
}

extern "C" int eng_init(UI_CALLBACK on_event, int bEFM, int bPT)
{
    // Checked before the log is opened: a refused INIT must not truncate the
    // field log of the running engine.
    if (f_pCallback.load()) {
        my_printf("eng_init: Error! already inited.\n");
        return -1;
    }
    log_init(log_default_base(), 1);
    my_printf("\n\n***** eng_init: begin, bEFM=%d\n", bEFM);
    f_pCallback.store(on_event);
    int rc;
    if (!on_event) {
        my_printf("eng_init: No Callback found.\n");
        rc = -2;
    } else {
        rc = init_hardware(bEFM, bPT);
    }
    my_printf("eng_init: return %d\n", rc);
    return rc;
}

extern "C" int eng_quitThreads(void)
{
    // The reporter first: a snapshot under way stops at its next command
    // (eng_sendMessage sends none once f_bQuit is set), and the polling
    // thread runs on until the reporter has ended, so the command in flight
    // gets its acknowledgement instead of waiting out its 15 s.
    f_bQuit.store(1);
    if (f_t2OK.load()) {
        pthread_join(e_tid, nullptr);
        f_t2OK.store(0);
    }
    if (f_t1OK.load()) {
        pthread_join(f_tid, nullptr);
        f_t1OK.store(0);
    }
    return 0;
}

extern "C" int eng_switch(int bEFM, int bPassThrough)
{
    if (!f_bHwReady.load()) {
        my_printf("eng_switch: engine not started, no hardware to switch.\n");
        return SHDSL_ERR_INTERNAL;
    }
    const int type = image_type(bEFM, bPassThrough);
    if (bEFM == f_bEFM.load() && type == f_bFpgaType.load() && f_t1OK.load() && f_t2OK.load()) {
        my_printf("EFM/ATM: Same, no need change.\n");
        return 0;
    }
    f_chipState.store(CHIP_STARTING);
    f_bEFM.store(bEFM);
    my_printf("EFM/ATM: bEFM=%d, fpgaType=%d\n", bEFM, f_bFpgaType.load());
    eng_callback(CALLBACK_INIT, nullptr, 0);
    eng_quitThreads();

    if (type != f_bFpgaType.load()) {
        int rc = load_fpga(type, bPassThrough);
        if (rc != 0) {
            f_bFpgaType.store(-1);
            return fail_switch(rc);
        }
        f_bFpgaType.store(type);
        my_printf("FPGA download OK, type %d\n", type);
    }

    my_printf("Begin download firmware..\n");
    // Cleared at every chip start, so the wait below sees this firmware's own
    // event and never one left from an earlier start.
    g_iInitComplete.store(0);
    int rc = initFirmware(bEFM);
    if (rc != 0) {
        my_printf("Error! Firmware download failed, code %d\n", rc);
        return fail_switch(rc);
    }
    my_printf("Firmware download OK\n");
    // The send thread's quit flag belongs to the close alone: a switch the
    // send thread runs (an automatic retry) must not undo a close under way.
    f_bQuit.store(0);

    // A thread that cannot start leaves those after it not started.
    if (!start_worker(ENG_WORKER_POLL, &f_tid, eng_pool_thread, f_t1OK, "chip pool") ||
        !start_worker(ENG_WORKER_REPORTER, &e_tid, eng_sendMessageToEngine, f_t2OK, "reporter") ||
        (!f_t3OK.load() && !start_worker(ENG_WORKER_SEND, &f_sid, eng_sendloop, f_t3OK, "send")))
        return fail_switch(SHDSL_ERR_INTERNAL);

    if (!wait_init_complete()) {
        my_printf("Error! chip initialization complete timeout\n");
        eng_quitThreads();
        return fail_switch(SHDSL_ERR_FIRM_DOWN);
    }
    my_printf("intialization complete!\r\n");

    rc = park_links();
    if (rc != 0)
        return rc;

    f_chipState.store(CHIP_UP);
    eng_callback(CALLBACK_INIT_DONE, nullptr, 0);
    return 0;
}

extern "C" int eng_close(void)
{
    my_printf("eng_close: try to close eng_interface.\n");
    // The send thread first: work it has taken (an automatic retry the
    // reporter queued) still needs the polling thread for its ACKs, and a
    // retrain may restart the polling thread and the reporter, which are
    // stopped after it.
    if (f_t3OK.load()) {
        f_bQuitT3.store(1);
        eng_wake_sendloop();
        pthread_join(f_sid, nullptr);
        f_t3OK.store(0);
    }
    eng_quitThreads();
    if (f_sendMutexMade) {
        pthread_mutex_destroy(&mutex_send);
        f_sendMutexMade = false;
    }
    f_bHwReady.store(0);
    close_queue(q_ack, eng_ack_queue_name());
    close_queue(q_send, eng_send_queue_name());
    free(q_msgbuf);
    q_msgbuf = nullptr;
    q_maxsize = 0;
    f_bQuit.store(0);
    f_bQuitT3.store(0);
    f_pCallback.store(nullptr);
    my_printf("eng_close: eng_interface closed.\n");
    log_close();
    return 0;
}

extern "C" int eng_retry(void)
{
    my_printf("\n\n**** eng_retry ****\n");
    f_bFpgaType.store(-1);
    f_bEFM.store(-1);
    int code = SHDSL_ERR_RETRY;
    eng_callback(CALLBACK_RETRY_DONE, &code, sizeof code);
    return 0;
}

extern "C" int eng_reset(void)
{
    my_printf("\n*** eng_reset: reset error counters.\n");
    pthread_mutex_lock(&d_lock);
    for (int i = 0; i < ENG_LINKS; ++i) {
        for (stErrorsStatus* e : {&f_ErrorNear[i], &f_ErrorFar[i]}) {
            e->crcErr = 0;
            e->errSec = 0;
            e->sevErrSec = 0;
            e->unavalilableSec = 0;
            e->loswSec = 0;
        }
        for (stAlarmsStatus* a : {&f_alarmNear[i], &f_alarmFar[i]})
            memset(a->his, 0, sizeof a->his);
    }
    pthread_mutex_unlock(&d_lock);
    return 0;
}
