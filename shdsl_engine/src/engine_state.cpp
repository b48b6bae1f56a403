// The engine's shared state, its per-test clearing and the deferred-step table.
#include "engine_state.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace eng {

std::atomic<UI_CALLBACK> f_pCallback{nullptr};
flag f_bFpgaType{-1};
flag f_bEFM{-1};
flag f_bHwReady{0};
flag g_iInitComplete{0};

pthread_t f_tid;
pthread_t e_tid;
pthread_t f_sid;
flag f_t1OK{0};
flag f_t2OK{0};
flag f_t3OK{0};
flag f_bQuit{0};
flag f_bQuitT3{0};

// Both descriptors start at -1, the value mq_open returns on failure, because 0 can be a valid
// descriptor and so could not mark a queue as not open.
std::atomic<mqd_t> q_ack{static_cast<mqd_t>(-1)};
std::atomic<mqd_t> q_send{static_cast<mqd_t>(-1)};
int q_maxsize = 0;
unsigned char* q_msgbuf = nullptr;
pthread_mutex_t mutex_send = PTHREAD_MUTEX_INITIALIZER;
std::atomic<uint32_t> f_ackQueueDrops{0};
std::atomic<uint32_t> f_sendQueueDrops{0};

// Taken by clear_global and the auto-enable functions below. It is statically initialised, so it
// can be locked before any start-up code runs. It is not recursive: a caller that already holds it
// must not call those functions.
pthread_mutex_t d_lock = PTHREAD_MUTEX_INITIALIZER;

stModemConfig f_AutoCfg;
flag g_curType{SHDSL_TYPE_STU_R};
flag g_curWire{0};
flag g_curMode{0};
flag g_curTestMode{0};
flag f_bATM_NonSTD{0};
flag f_bATM_NonSTD_RUN{0};
flag f_bOldstyle{0};
flag f_bLoopEn{0};
flag f_bScrambling{1};
flag f_bForceOK{0};
flag f_bMpair{0};

flag f_bStuR_Auto{0};
flag f_bAutoDone{0};
struct timespec f_autoStart;

flag g_retrain{0};
flag g_brcnt{0};
flag g_reportStatus{0};
long g_lStartTime = 0;
char g_startTime[16];
int f_bRetrain = 0;
flag f_bGetBusy{0};

// Pending one-shot requests, indexed by mode first and link second. BeginAutoEnable sets an entry
// and isAutoEnableNow consumes it.
int f_bAutoEnable[SHDSL_AE_MAX][ENG_LINKS];
int f_bNeedAutoEnable = 0;

const int f_lr_map[ENG_LINKS] = {0, 1, 2, 3};
const int f_rl_map[ENG_LINKS] = {0, 1, 2, 3};

// Starts at -1, which differs from a stored 0. clear_global does not touch it, so its values
// survive a clear.
flag f_linkstat[ENG_LINKS] = {{-1}, {-1}, {-1}, {-1}};
flag lastStatus[ENG_LINKS] = {{0}, {0}, {0}, {0}};
flag f_isTrainning[ENG_LINKS] = {{0}, {0}, {0}, {0}};
flag f_bShowTime{0};
flag f_bShowError{0};
flag f_bEOCReady[ENG_LINKS] = {{0}, {0}, {0}, {0}};
flag f_bMpairMapping[ENG_LINKS] = {{0}, {0}, {0}, {0}};
flag f_eocReservedMsg[ENG_LINKS] = {{0}, {0}, {0}, {0}};
flag f_bResCritical{0};

stErrorsStatus f_ErrorNear[ENG_LINKS];
stErrorsStatus f_ErrorFar[ENG_LINKS];
int f_ErrorValidNear[ENG_LINKS];
int f_ErrorValidFar[ENG_LINKS];
stAlarmsStatus f_alarmNear[ENG_LINKS];
stAlarmsStatus f_alarmFar[ENG_LINKS];
int f_AlarmValidFar[ENG_LINKS];
// The extremes start inverted, so that a first reading of, say, 12 is both above the maximum and
// below the minimum and can replace both.
int32_t g_maxSnrNear[ENG_LINKS] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
int32_t g_minSnrNear[ENG_LINKS] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
int32_t g_maxSnrFar[ENG_LINKS] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
int32_t g_minSnrFar[ENG_LINKS] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
int g_maxValidNear[ENG_LINKS];
int g_maxValidFar[ENG_LINKS];
stLineEndStatus f_stC[ENG_LINKS];
stErrorsStatus f_ErrorC[ENG_LINKS];
stErrorsStatus f_ErrorC_last[ENG_LINKS];
ACK_PMD_PM_ParamGet f_sParamGet_last[ENG_LINKS];
EOC_FULL_STAT f_stat_C[ENG_LINKS];
int g_retrainCnt[ENG_LINKS];
int bReadlast[ENG_LINKS];
int f_bFarTaken[ENG_LINKS];

int f_bEocOK = 0;
SHDSL_ATM_OAM_RESULT f_oamRst;
struct timespec f_oamStart[SHDSL_MAX_VP];
int f_oamTaken[SHDSL_MAX_VP];
OamTotals f_oamTotals;
pthread_mutex_t f_eocSendLock = PTHREAD_MUTEX_INITIALIZER;
uint32_t f_autoGen = 0;

struct timespec work_start;
struct timespec work_stop;
struct timespec wait_stop;
int g_timecnt = 0;
int g_maxwork = 0;
int g_maxwait = 0;
int g_maxtotal = 0;
ACK_DbgCounterRead f_efmCntLast;

} // namespace eng

using namespace eng;

// Taking the argument by reference keeps an array's type, so sizeof covers all its elements and
// not just a pointer. Use it only on plain data that may be overwritten bytewise.
template <typename T>
static void zero(T& v)
{
    memset(&v, 0, sizeof v);
}

// Overload resolution prefers this more specialised form for arrays of flag, such as
// f_isTrainning, so their elements are set through store() and not overwritten by memset.
template <size_t N>
static void zero(flag (&v)[N])
{
    for (auto& f : v)
        f.store(0);
}

// Holds d_lock from start to end, so code that takes the lock sees the state either before or
// after the clear, not halfway. The configuration in f_AutoCfg, the g_cur values, f_linkstat and
// lastStatus are left as they are.
void clear_global(void)
{
    pthread_mutex_lock(&d_lock);
    // The list holds pointers so that the stores reach the globals themselves.
    for (flag* f : {&g_retrain, &g_brcnt, &g_reportStatus, &f_bMpair, &f_bShowTime, &f_bShowError, &f_bResCritical})
        f->store(0);
    f_bNeedAutoEnable = 0;

    zero(f_bAutoEnable);
    zero(f_oamRst);
    zero(f_oamStart);
    zero(f_oamTaken);
    zero(f_oamTotals);
    zero(f_stC);
    zero(f_sParamGet_last);
    zero(f_isTrainning);
    zero(f_alarmNear);
    zero(f_alarmFar);
    zero(f_ErrorNear);
    zero(f_ErrorFar);
    zero(f_ErrorC);
    zero(f_ErrorC_last);
    zero(f_stat_C);
    zero(f_ErrorValidNear);
    zero(f_ErrorValidFar);
    zero(f_AlarmValidFar);
    zero(bReadlast);
    zero(f_bFarTaken);

    // Must follow the zeroing above, which also wipes f_stC. With its minSnr left at 0, readings
    // of 5 and 9 would never lower it.
    for (int i = 0; i < ENG_LINKS; ++i) {
        g_maxSnrNear[i] = INT32_MIN;
        g_maxSnrFar[i] = INT32_MIN;
        g_minSnrNear[i] = INT32_MAX;
        g_minSnrFar[i] = INT32_MAX;
        g_maxValidNear[i] = 0;
        g_maxValidFar[i] = 0;
        g_retrainCnt[i] = 0;
        f_bEOCReady[i].store(0);
        f_eocReservedMsg[i].store(0);
        f_bMpairMapping[i].store(0);
        f_stC[i].maxSnr = INT32_MIN;
        f_stC[i].minSnr = INT32_MAX;
    }
    pthread_mutex_unlock(&d_lock);
}

// Records a request for one link. An index outside the table is ignored without a report, and
// repeating a request before it is consumed still leaves just one pending.
void BeginAutoEnable(int iChannel, SHDSL_AUTO_ENABLE mode)
{
    if (iChannel < 0 || iChannel >= ENG_LINKS || mode < 0 || mode >= SHDSL_AE_MAX)
        return;
    pthread_mutex_lock(&d_lock);
    f_bAutoEnable[mode][iChannel] = 1;
    pthread_mutex_unlock(&d_lock);
}

// Tests and consumes a request: after one BeginAutoEnable the first call returns 1 and the next
// returns 0. An index outside the table also gives 0.
int isAutoEnableNow(int iChannel, SHDSL_AUTO_ENABLE mode)
{
    if (iChannel < 0 || iChannel >= ENG_LINKS || mode < 0 || mode >= SHDSL_AE_MAX)
        return 0;
    pthread_mutex_lock(&d_lock);
    // The read and the reset share one lock hold, so two threads cannot both take the same
    // request, and one made in between cannot be lost.
    int was = f_bAutoEnable[mode][iChannel];
    f_bAutoEnable[mode][iChannel] = 0;
    pthread_mutex_unlock(&d_lock);
    return was ? 1 : 0;
}

// Stores the value as given, without reducing it to 0 or 1. It stays until the next call or until
// clear_global resets it.
void NeedAutoEnable(int bEnable)
{
    pthread_mutex_lock(&d_lock);
    f_bNeedAutoEnable = bEnable;
    pthread_mutex_unlock(&d_lock);
}
