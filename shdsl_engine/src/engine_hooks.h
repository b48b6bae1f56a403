// Seams of the engine for tests and tools.
#ifndef ENGINE_HOOKS_H
#define ENGINE_HOOKS_H

#include "shdsl_ui_interface.h"

#include <string>

struct EngCommandHandlers {
    int (*init)(UI_CALLBACK, int, int);
    int (*retrain)(stModemConfig*);
    int (*atm_tx)(SHDSL_ATM_OAM_TX*);
    int (*reset)(void);
    int (*retry)(void);
    int (*ccm)(EFM_OAM_CCM*);
    int (*close)(void);
};

// Replaces the handlers the command thread dispatches to (null: the engine's).
void eng_set_command_handlers(const EngCommandHandlers* handlers);

// The name of the command queue, with the test-only prefix applied.
std::string eng_ui_queue_name();
// The engine's acknowledgement and send queues, with the test-only prefix.
std::string eng_ack_queue_name();
std::string eng_send_queue_name();

// The worker threads start-up runs, and the Ethernet OAM threads.
enum EngWorker {
    ENG_WORKER_POLL = 0,
    ENG_WORKER_REPORTER = 1,
    ENG_WORKER_SEND = 2,
    ENG_WORKER_CCM_TX = 3,
    ENG_WORKER_CCM_RX = 4
};
// Asked before each worker thread is created: 0 lets it start, any other
// value is taken as the creation's error number (null: every start proceeds).
void eng_set_thread_start_hook(int (*hook)(EngWorker which));
// The hook's answer for one thread (0 without a hook).
int eng_thread_start_hook(EngWorker which);
// Runs in place of the Ethernet OAM start at the end of start-up; its result
// is the start's (null: ccm_init).
void eng_set_ccm_init_hook(int (*hook)(void));
// Runs in place of mapping the register window at start-up; its result is the
// mapping's (null: initShdslMem).
void eng_set_map_window_hook(int (*hook)(void));
// Runs in place of the event dispatch's own handling of one message id, on
// the chip polling thread (null removes it).
typedef void (*EngEventHook)(unsigned short msgID, unsigned char* buf, unsigned short length);
void eng_set_event_hook(unsigned short msgID, EngEventHook hook);

// Points of the status reporter's cycle where a test may watch or hold it.
enum EngReporterPoint {
    ENG_REPORTER_CYCLE = 0, // a cycle starts its work (link -1)
    ENG_REPORTER_BUSY = 1,  // a test is configured and f_bGetBusy is set, before the snapshot (link -1)
    ENG_REPORTER_READ = 2,  // a pair's own counters were read, before they are added (pair index)
};
typedef void (*EngReporterHook)(EngReporterPoint point, int link);
// Called on the reporter thread at each point (null removes it).
void eng_set_reporter_hook(EngReporterHook hook);
// The reporter's call of the hook.
void eng_reporter_hook(EngReporterPoint point, int link);

// Called on the send thread with each request's type before it is served, so
// a test can hold the thread (null removes it).
void eng_set_send_hook(void (*hook)(int type));

// For tests that put a fresh simulated module behind the window: the engine
// forgets the image and firmware it loaded, the link states, the chip's
// initialisation flag and the dropped-ACK count. Only while it is closed.
void eng_reset_for_test();

#endif
