// The engine behind the command thread: the command handlers, start-up and
// mode switch, the chip command layer, the link commands, the event dispatch
// and the worker threads.
#ifndef TRX4_INTERFACE_H
#define TRX4_INTERFACE_H

#include "ccm.h" /* the Ethernet OAM part: ccm_init, ccm_run */
#include "engine_state.h"
#include "shdsl_ui_interface.h"

#include <mqueue.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- command handlers (command thread) ------------------------------------ */
int eng_init(UI_CALLBACK on_event, int bEFM, int bPT);
int eng_retrain(stModemConfig* pconf);
int eng_atm_tx(SHDSL_ATM_OAM_TX* ptx);
int eng_reset(void);
int eng_retry(void);
int eng_ccm(EFM_OAM_CCM* pccm);
int eng_close(void);

/* ---- start-up and mode switch --------------------------------------------- */

/* Bounds of a switch: FPGA loads per switch (1 s apart after a failed load),
 * self-test failures that end it, and the wait for the chip's
 * initialisation-complete event (checked every 100 ms). */
#define FPGA_LOAD_TRIES 10
#define FPGA_SELFTEST_TRIES 3
#define INIT_COMPLETE_TIMEOUT_MS 10000
#define INIT_COMPLETE_STEP_MS 100

/* Loads FPGA image and chip firmware when they differ from what is loaded,
 * restarts the worker threads and resets the links. 0, or the error code it
 * also sent as CALLBACK_SYS_ERROR (1, 2, 3, 5); 5 without a callback when the
 * engine has no hardware yet. */
int eng_switch(int bEFM, int bPassThrough);
/* Stops the chip polling thread and the status reporter if they run. */
int eng_quitThreads(void);

/* The engine's refusal of a command that needs the hardware before start-up
 * mapped it: logs and gives -1. 0 when the hardware is ready. */
int eng_need_hardware(int command);

/* Removes a queue left under name and creates ours exclusively (read-write,
 * close-on-exec, mode 0600), so no other process can slip in a queue of its
 * own: Q_MSGCOUNT messages of Q_MSGSIZE bytes, or the system's default
 * attributes when those are refused. -1 with errno on failure. */
mqd_t eng_create_queue(const char* name);

/* A chip command went unanswered (not taken, or no ACK in time). Once
 * after a switch brought the chip up: logs, marks the controller lost, makes
 * the next switch restart the chip and reports CALLBACK_SYS_ERROR 3. A
 * switch under way reports its own failures; while the polling thread is
 * being stopped nothing is reported. */
void eng_chip_no_answer(void);
/* The chip sent an ACK: a lost controller answers again. */
void eng_chip_answered(void);
/* Whether the controller is lost: commands still go out (one that comes
 * back answers them), but each waits ENG_LOST_ACK_TIMEOUT_MS for its ACK, so
 * a retrain under way does not wait out 15 s per command. */
int eng_chip_lost(void);

/* Calls the GUI callback, if one is stored. */
void eng_callback(SHDSL_CALLBACK_ID id, void* data, int len);

/* ---- chip command layer ------------------------------------------------------- */

/* Time a command waits for its acknowledgement, and the shorter wait while
 * the controller is lost (eng_chip_lost). */
#define ENG_ACK_TIMEOUT_MS 15000
#define ENG_LOST_ACK_TIMEOUT_MS 1000

/* Sends one chip command and waits for its ACK: the ACK's result code (0
 * success), or -1 when it could not be sent, no ACK came within 15 s, it was
 * called on the chip polling thread, or the polling thread is being stopped
 * (f_bQuit: nothing would read the ACK, so nothing is sent). retlen gets the
 * ACK's payload length (before clipping), outbuf up to outbuf_len_max bytes
 * of it. */
int eng_sendMessage(int messageid, unsigned char* inbuf, int inbuf_len, unsigned char* outbuf, int outbuf_len_max,
                    unsigned int* retlen);
/* The chip polling thread. Told to quit (f_bQuit), it runs on until the
 * reporter has ended, so the reporter's command in flight is answered. */
void* eng_pool_thread(void* arg);
/* A wait for the chip whose time ran out gives up only once the polling
 * thread has looked at the chip after the deadline: a busy host can hold the
 * poller back past any deadline, and an answer the chip gave in time must
 * not count as none. eng_poll_mark is taken when the time runs out;
 * eng_polled_since(mark) is 1 once a whole poll has run since (anything it
 * read is delivered by then) or no polling thread serves, else 0. */
unsigned long eng_poll_mark(void);
int eng_polled_since(unsigned long mark);
/* Returns once a second has passed since base (monotonic), checking every 5 ms. */
void wait_to(struct timespec* base);
/* Prints bytes as "%02X " with a line break after every 16. */
void dump_bin(unsigned char* data, int length);
/* "CHIP_PRINT_ERR:file:line--function(text)" on standard output. */
void CHIP_PRINT_ERR(const char* x, int y, const char* z, const char* ch);

/* ---- link commands ------------------------------------------------------------ */
int eng_setVendorInfo(void);
int enableLink(int iChannel, int bEnable);
/* Resets and parks links 0-3 (a busy reset tried three times): the last
 * park command's result, or -1 at once when a command goes unanswered. */
int resetPMD(void);
/* Waits up to 20 x 500 ms for the four raw link states: 1 reached, 0 not. */
int waitToState(int stat1, int stat2, int stat3, int stat4);

/* ---- line configuration and training -------------------------------------------- */
/* Checks RETRAIN's fields (type 0-2, wire 0-3, mode 0-5, rateMode, annex and
 * testMode 0-1): 0, or -1 after logging the first that is out of range. */
int eng_retrain_check(const stModemConfig* pconf);
/* Up to 30 tries of eng_retrain_raw, 100 ms apart, while the lock is held. */
int eng_do_retrain(stModemConfig* pconf);
/* The retrain lock (under d_lock): 0 acquired, 1 already held. */
int retrain_lock(void);
int retrain_unlock(void);
int setConfiguration(stModemConfig* pconf, int bMPair);
int setConfiguration_c(stModemConfig* pconf, int bMPair);
int enable_mpair(SHDSL_WIRE_MODE wire, int bImaEn);
int enable_iop_mode(int iChan, int bNonSTD);
int startTraining(stModemConfig* pconf, unsigned command);
int startTraining_raw(int i, unsigned command);
int AlarmConfig(int i);
int enableEOC(int iChannel);
int eng_getversion(char* csBuf, int ilen);

/* ---- chip events -------------------------------------------------------------- */
/* The event dispatch: buf is the whole message with its 4-byte header. */
int per_processOtherMessage(unsigned short msgID, unsigned char* buf, unsigned short length);
SHDSL_LINK_STAT status_conv(int st);
void Trance_getLinkStatus(int id, char* name);
void status_change(int iChannel, int st, int cond, int reason);
/* Sends SHDSL_EVENT_INFO {id, now, first min(buflen, 128) bytes of buf, the
 * rest zero} as CALLBACK_EVENT, when a callback is registered. */
void report_event(SHDSL_EVENT_ID id, const void* buf, int buflen);
/* The local time of the engine clock as "%Y-%m-%d %H:%M:%S" (32-byte field). */
int getEvtTime(char* chTime);
/* What the engine prints to standard output only (not to its log). */
void eng_console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---- worker threads ------------------------------------------------------------ */
void* eng_sendMessageToEngine(void* arg); /* status reporter */
void* eng_sendloop(void* arg);            /* send thread */
/* Wakes the send thread once it is told to quit (f_bQuitT3). */
void eng_wake_sendloop(void);
/* Posts {type, len bytes of data} to the send queue: 0, or the send error. */
int eng_sendto_loop(SHDSL_AUTO_ENABLE type, unsigned char* data, int len);

/* ---- what the worker threads and the event dispatch call ----------------------
 * The continuity checks' ccm_init and ccm_run are in ccm.h. */
int atm_oam_insert(int iChannel, unsigned char* cell); /* queued loopback answer (cellatm) */
int eocRet139(int i, int bStuc);                       /* EOC status response 139 (trx4_eoc) */
int eocRet141(int i, int bStuc);                       /* EOC status response 141 (trx4_eoc) */
int eng_retrain_raw(stModemConfig* pconf);             /* the retrain sequence */
/* The retrain sequence with the retrain lock already taken; releases it. */
int eng_retrain_locked(stModemConfig* pconf);
/* What the event dispatch hands on. */
int eoc_ok(void);                                      /* NFC_EOC_MESSAGE: an EOC message was sent */
int do_eoc_msg(struct EOC_ReceiveMsg* pmsg, int maxlen);
int dump_eoc_msg(struct EOC_ReceiveMsg* pmsg);
int eng_onOamEvt(unsigned char* cell, int length);     /* an ATM cell extracted */
int eng_checkAuto(void);                               /* automatic mode search, once a second */

#ifdef __cplusplus
}

/* One wait for something the polling thread delivers (an ACK, an event, a
 * confirmation), of waitMs from its construction. Its time runs out only
 * once the poller has looked at the chip after the deadline (eng_poll_mark,
 * eng_polled_since), or, should the poller hang, half the wait after this
 * wait first saw the deadline pass: a wait that a busy host held up past its
 * deadline, even past half the wait again, still gets its poll. */
class ChipWait {
public:
    explicit ChipWait(int64_t waitMs);
    /* How long to wait before the next look: the time left, at most stepNs;
     * 1 ms while the deadline has passed and the poller has not looked; 0
     * when the wait is over (one last look, then give up). */
    int64_t nextNs(int64_t stepNs);

private:
    int64_t waitNs_;
    int64_t deadline_;
    int64_t hangAt_ = 0;
    unsigned long mark_ = 0;
    bool late_ = false;
    bool over_ = false;
};
#endif

#endif
