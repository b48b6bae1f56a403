// The engine's shared state: every field that start-up, the chip command
// layer, training, status, events, EOC and the reporter share, in one place.
// Later work adds behaviour on these fields, not new declarations elsewhere.
//
// Everything lives in namespace eng. Other modules have statics with the same
// names (the command thread's f_bQuit and f_tid, the continuity-check
// module's mutex_send); the namespace keeps them apart, and a file that pulls
// in both sets sees an ambiguity at compile time instead of a silent mix-up.
//
// Threads and locks:
//   - Flags one thread writes and others read as snapshots are atomics
//     (single words: link states, show time, test configured, ...).
//   - Records and counters that two threads update (error counters, alarms,
//     far-end records, the deferred-step table, the retrain lock, the ATM OAM
//     result, EOC state) are read and written under d_lock, which is never
//     held across a chip command.
//   - Only one chip command is in flight: mutex_send (chip command layer).
#ifndef ENGINE_STATE_H
#define ENGINE_STATE_H

#include "shdsl_ui_interface.h"
#include "trx4_records.h"

#include <mqueue.h>
#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include <atomic>

/* Deferred per-link set-up steps (link events schedule them, the reporter
 * runs them) and the request types of the send queue "/shdsl_s_q". */
typedef enum {
    SHDSL_AE_LINK = 0,       /* start training again */
    SHDSL_AE_ALARMCFG = 1,   /* EOC and alarm set-up */
    SHDSL_AE_SHOWTIME = 2,   /* enable data links */
    SHDSL_AE_LOOPBACK = 3,   /* send queue: insert an ATM OAM cell */
    SHDSL_AE_RET139 = 4,     /* send queue: EOC response 139 */
    SHDSL_AE_RET141 = 5,     /* send queue: EOC response 141 */
    SHDSL_AE_AUTO_RETRY = 6, /* send queue: retrain for the next automatic mode */
    SHDSL_AE_MAX = 7
} SHDSL_AUTO_ENABLE;

/* One message of the send queue: the request type and its data. */
#define SHDSL_AE_DATA_MAX 1020
typedef struct {
    int32_t type; /* SHDSL_AUTO_ENABLE */
    unsigned char data[SHDSL_AE_DATA_MAX];
} SHDSL_AE_MSG;
static_assert(sizeof(SHDSL_AE_MSG) == 1024, "SHDSL_AE_MSG fills one queue message");

/* FPGA images (f_bFpgaType). */
#define SHDSL_FPGA_TOP 0
#define SHDSL_FPGA_PT 1
#define SHDSL_FPGA_ATM 2

/* Both engine queues: 10 messages of 1024 bytes, mode 0600. */
#define Q_MSGCOUNT 10
#define Q_MSGSIZE 1024
#define Q_ACK_NAME "/trx4_ack_q"
#define Q_SEND_NAME "/shdsl_s_q"

#define ENG_LINKS 4

namespace eng {

using flag = std::atomic<int32_t>;

// ---- start-up, mode switch, shutdown ---------------------------------------
extern std::atomic<UI_CALLBACK> f_pCallback; // null until start-up; set = engine started
extern flag f_bFpgaType;                     // -1 none, else SHDSL_FPGA_*
extern flag f_bEFM;                          // chip firmware mode: -1 unknown, 0 ATM, 1 EFM
extern flag f_bHwReady;                      // register window mapped and queues made
extern flag g_iInitComplete;                 // the chip reported its initialisation complete

// Worker threads: chip polling thread and status reporter (quit flag f_bQuit),
// send thread (quit flag f_bQuitT3). The OK flags say the thread runs.
extern pthread_t f_tid;
extern pthread_t e_tid;
extern pthread_t f_sid;
extern flag f_t1OK;
extern flag f_t2OK;
extern flag f_t3OK;
extern flag f_bQuit;
extern flag f_bQuitT3;

// Queues and the chip-command mutex.
extern std::atomic<mqd_t> q_ack;  // "/trx4_ack_q": ACKs from the polling thread to the waiting sender
extern std::atomic<mqd_t> q_send; // "/shdsl_s_q": requests for the send thread
extern int q_maxsize;             // message size of q_ack as the system reports it
extern unsigned char* q_msgbuf;   // receive buffer of q_maxsize bytes, used under mutex_send
extern pthread_mutex_t mutex_send;
extern std::atomic<uint32_t> f_ackQueueDrops; // ACKs dropped because q_ack was full
extern std::atomic<uint32_t> f_sendQueueDrops; // send-queue posts dropped because q_send was full

// The engine data mutex.
extern pthread_mutex_t d_lock;

// ---- configuration of the running test --------------------------------------
extern stModemConfig f_AutoCfg; // the configuration retrains apply (d_lock)
extern flag g_curType;          // SHDSL_TYPE, initial SHDSL_TYPE_STU_R
extern flag g_curWire;
extern flag g_curMode;          // after mapping: ATM, EFM or IMA
extern flag g_curTestMode;
extern flag f_bATM_NonSTD;
extern flag f_bATM_NonSTD_RUN;
extern flag f_bOldstyle;
extern flag f_bLoopEn;
extern flag f_bScrambling;      // initial 1
extern flag f_bForceOK;
extern flag f_bMpair;

// Automatic mode search.
extern flag f_bStuR_Auto;
extern flag f_bAutoDone;
extern struct timespec f_autoStart; // monotonic (d_lock)

// Retrain bookkeeping.
extern flag g_retrain;       // a test is configured
extern flag g_brcnt;         // count retrains from link drops
extern flag g_reportStatus;  // report link events
extern long g_lStartTime;    // test start, seconds since the epoch (d_lock)
extern char g_startTime[16]; // test start, time of day (d_lock)
extern int f_bRetrain;       // the retrain lock (d_lock)
extern flag f_bGetBusy;      // the reporter is collecting status

// Deferred steps per (step, link) and restart of dropping links (d_lock).
extern int f_bAutoEnable[SHDSL_AE_MAX][ENG_LINKS];
extern int f_bNeedAutoEnable;

// Pair index <-> chip link (identity).
extern const int f_lr_map[ENG_LINKS];
extern const int f_rl_map[ENG_LINKS];

// ---- links and events ----------------------------------------------------------
extern flag f_linkstat[ENG_LINKS];    // last raw state per link, initial -1
extern flag lastStatus[ENG_LINKS];    // last SHDSL_LINK_STAT per link, initial 0
extern flag f_isTrainning[ENG_LINKS]; // pair entered training since the retrain
extern flag f_bShowTime;
extern flag f_bShowError;             // error counting on (from the first show time)
extern flag f_bEOCReady[ENG_LINKS];
extern flag f_bMpairMapping[ENG_LINKS]; // chip links of the m-pair group, master first
extern flag f_eocReservedMsg[ENG_LINKS];
extern flag f_bResCritical;

// ---- status snapshot (all d_lock) ------------------------------------------
extern stErrorsStatus f_ErrorNear[ENG_LINKS];
extern stErrorsStatus f_ErrorFar[ENG_LINKS];
extern int f_ErrorValidNear[ENG_LINKS];
extern int f_ErrorValidFar[ENG_LINKS];
extern stAlarmsStatus f_alarmNear[ENG_LINKS];
extern stAlarmsStatus f_alarmFar[ENG_LINKS];
extern int f_AlarmValidFar[ENG_LINKS];
extern int32_t g_maxSnrNear[ENG_LINKS];
extern int32_t g_minSnrNear[ENG_LINKS];
extern int32_t g_maxSnrFar[ENG_LINKS];
extern int32_t g_minSnrFar[ENG_LINKS];
extern int g_maxValidNear[ENG_LINKS];
extern int g_maxValidFar[ENG_LINKS];
extern stLineEndStatus f_stC[ENG_LINKS];
extern stErrorsStatus f_ErrorC[ENG_LINKS];
extern stErrorsStatus f_ErrorC_last[ENG_LINKS];
extern ACK_PMD_PM_ParamGet f_sParamGet_last[ENG_LINKS];
extern EOC_FULL_STAT f_stat_C[ENG_LINKS];
extern int g_retrainCnt[ENG_LINKS];
extern int bReadlast[ENG_LINKS];      // the pair was readable in the previous cycle
extern int f_bFarTaken[ENG_LINKS];     // a far EOC counter reading was taken since the retrain

// ---- EOC, ATM OAM (d_lock) -------------------------------------------------
extern int f_bEocOK;
extern SHDSL_ATM_OAM_RESULT f_oamRst;
extern struct timespec f_oamStart[SHDSL_MAX_VP]; // monotonic send time of each entry
extern int f_oamTaken[SHDSL_MAX_VP];             // the chip took the entry's cell at f_oamStart
// The ATM counters as accumulated, in 64 bits; f_oamRst shows them saturated.
struct OamTotals {
    uint64_t tx, rx, rxDropped, hec;
};
extern OamTotals f_oamTotals;
// One EOC send at a time, across clearing the confirmation count, the
// command and the wait for its confirmation. Never taken with d_lock held.
extern pthread_mutex_t f_eocSendLock;
// Generation of the automatic search: every move and every RETRAIN changes
// it, so a retry queued for an older one is known stale (d_lock).
extern uint32_t f_autoGen;

// ---- reporter -----------------------------------------------------------------
// Timing of the last cycle and the largest times seen (reporter thread only).
extern struct timespec work_start;
extern struct timespec work_stop;
extern struct timespec wait_stop;
extern int g_timecnt;
extern int g_maxwork;
extern int g_maxwait;
extern int g_maxtotal;
extern ACK_DbgCounterRead f_efmCntLast; // previous EFM counter reading of link 0

// d_lock for the lifetime of one object.
struct DataLock {
    DataLock() { pthread_mutex_lock(&d_lock); }
    ~DataLock() { pthread_mutex_unlock(&d_lock); }
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;
};

} // namespace eng

/* Per-test clearing, under d_lock (called at the start of every retrain). */
void clear_global(void);

/* The deferred-step table, under d_lock; links outside 0-3 are ignored. */
void BeginAutoEnable(int iChannel, SHDSL_AUTO_ENABLE mode);
int isAutoEnableNow(int iChannel, SHDSL_AUTO_ENABLE mode);
void NeedAutoEnable(int bEnable);

#endif
