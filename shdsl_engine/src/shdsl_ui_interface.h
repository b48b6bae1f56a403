// The engine's boundary towards the GUI: the records and enums that cross it,
// the command queue and the callback.
#ifndef SHDSL_UI_INTERFACE_H
#define SHDSL_UI_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- configuration ------------------------------------------------------ */

typedef enum {
    SHDSL_TYPE_STU_R_AUTO = 0, /* STU-R with automatic mode search */
    SHDSL_TYPE_STU_R = 1,
    SHDSL_TYPE_STU_C = 2,
    SHDSL_TYPE_MAX = 3
} SHDSL_TYPE;

typedef enum { /* pairs in use; value = pairs - 1 */
    SHDSL_1PAIR = 0,
    SHDSL_2PAIR = 1,
    SHDSL_3PAIR = 2,
    SHDSL_4PAIR = 3,
    SHDSL_WIRE_MAX = 4
} SHDSL_WIRE_MODE;

typedef enum {
    SHDSL_MODE_ATM = 0,
    SHDSL_MODE_EFM = 1,
    SHDSL_MODE_IMA = 2,
    SHDSL_MODE_ATM_NOSTD = 3, /* ATM towards a non-standard STU-R */
    SHDSL_MODE_ATM_ECI = 4,
    SHDSL_MODE_IMA_ECI = 5,
    SHDSL_MODE_MAX = 6
} SHDSL_MODE;

typedef enum { SHDSL_RATE_ADAPTIVE = 0, SHDSL_RATE_FIXED = 1, SHDSL_RATE_MAX = 2 } SHDSL_RATE_MODE;

typedef enum { SHDSL_ANNEX_A_F = 0, SHDSL_ANNEX_B_G = 1, SHDSL_ANNEX_MAX = 2 } SHDSL_ANNEX;

typedef enum {
    SHDSL_TEST_TERMINAL = 0,
    SHDSL_TEST_PASSTHROUGH = 1,
    SHDSL_TEST_MODE_MAX = 2
} SHDSL_TEST_MODE;

/* The test configuration, payload of RETRAIN. */
typedef struct {
    SHDSL_TYPE type;
    SHDSL_WIRE_MODE wire;
    SHDSL_MODE mode;
    SHDSL_RATE_MODE rateMode;
    uint32_t bitRate;        /* bit/s, used with SHDSL_RATE_FIXED */
    SHDSL_ANNEX annex;
    SHDSL_TEST_MODE testMode;
    uint32_t loopEn;         /* carried for the GUI, not read by the engine */
    uint32_t ScramblingpEn;  /* carried for the GUI, not read by the engine */
} stModemConfig;

/* ---- status ------------------------------------------------------------- */

typedef enum {
    SHDSL_ST_PREPARING = 0,
    SHDSL_ST_IDLE = 1,
    SHDSL_ST_HANDSHAKE = 2,
    SHDSL_ST_TRAINING = 3,
    SHDSL_ST_DATA = 4,
    SHDSL_ST_UNKNOWN = 5,
    SHDSL_ST_MAX = 6
} SHDSL_LINK_STAT;

typedef enum { TCPAM_NA = 0, TCPAM_32 = 1, TCPAM_16 = 2 } SHDSL_TCPAM;

typedef enum { ALARM_ID_SNR = 0, ALARM_ID_LOSW = 1, ALARM_ID_ATTN = 2, ALARM_ID_MAX = 3 } SHDSL_ALARM_ID;

typedef enum {
    IMA_GRP_START_UP = 0,
    IMA_GRP_START_UP_ACK = 1,
    IMA_GRP_ABT_MODE = 2,
    IMA_GRP_ABT_IMCOMPATIBLE = 3,
    IMA_GRP_ABT_VERSION = 4,
    IMA_GRP_ABT_IMA = 5,
    IMA_GRP_ABT_IMA2 = 6,
    IMA_GRP_ABT_OTHER = 7,
    IMA_GRP_INSUFFI_LINKS = 8,
    IMA_GRP_BLOCKED = 9,
    IMA_GRP_OPERATIONAL = 10
} IMA_GRP_STAT;

typedef struct {
    SHDSL_TYPE modem_type;
    char startTime[16];       /* time of day the test started */
    char elapsedTime[16];     /* "hh:mm:ss" */
    SHDSL_WIRE_MODE wire;
    SHDSL_MODE bondingType;   /* the mode as the user chose it */
    SHDSL_TEST_MODE testmode;
    uint32_t totalLineRate;    /* kbit/s, sum over the pairs */
    uint32_t totalPayloadRate; /* kbit/s, sum over the pairs */
    SHDSL_LINK_STAT lineStatus[4];
    uint32_t numOfRetrain[4];
} stModemSummary;

typedef struct { /* one end of one pair */
    int32_t snr;      /* SNR margin, dB */
    int32_t maxSnr;   /* highest margin since the retrain */
    int32_t minSnr;   /* lowest margin since the retrain */
    int32_t attn;     /* loop attenuation, dB */
    int32_t rawSnr;   /* dB */
    int32_t txPower;  /* 0.1 dBm */
    int32_t bValid;   /* the values are current */
    int32_t bValidMax;/* maxSnr/minSnr hold values */
} stLineEndStatus;

typedef struct { /* one pair */
    stLineEndStatus near;
    stLineEndStatus far;
    uint32_t lineRate;    /* kbit/s */
    uint32_t payloadRate; /* kbit/s */
    SHDSL_TCPAM tcpam;
    int32_t bValid;
} stLineStatus;

typedef struct { /* error counters of one end of one pair */
    uint32_t crcErr;
    uint32_t errSec;
    uint32_t sevErrSec;
    uint32_t unavalilableSec;
    uint32_t loswSec;
    uint32_t bValid;
} stErrorsStatus;

typedef struct { /* alarms of one end of one pair */
    uint32_t cur[3]; /* current state per SHDSL_ALARM_ID */
    uint32_t his[3]; /* snapshots or EOC reports with the alarm on */
    uint32_t bValid;
} stAlarmsStatus;

typedef struct {
    int32_t ts;  /* transmit state */
    int32_t rs;  /* receive state */
    int32_t rdi;
} IMA_LINK_STAT;

typedef struct {
    IMA_GRP_STAT grp_ne;
    IMA_GRP_STAT grp_fe;
    IMA_LINK_STAT link_ne[4];
    IMA_LINK_STAT link_fe[4];
} stImaStatus;

typedef struct {
    stModemSummary summary;
    stLineStatus line[4];
    stErrorsStatus errNear[4];
    stErrorsStatus errFar[4];
    stAlarmsStatus alarmNear[4];
    stAlarmsStatus alarmFar[4];
    int32_t bNewErrors;
    int32_t bNewAlarms;
    int32_t bShowTime;
    stImaStatus ima;
} stModemStatus;

/* ---- events ------------------------------------------------------------- */

typedef enum {
    SHDSL_EVENT_TEST = 0,
    SHDSL_EVENT_CONFIG = 1,
    SHDSL_EVENT_PROBE = 2,
    SHDSL_EVENT_HANDSHAKE = 3,
    SHDSL_EVENT_TRAINING = 4,
    SHDSL_EVENT_DATA = 5,
    SHDSL_EVENT_TC_DISMATCH = 6,
    SHDSL_EVENT_NO_PROBE = 7,
    SHDSL_EVENT_NO_TC = 8,
    SHDSL_EVENT_DATA_RATE_MIS = 9,
    SHDSL_EVENT_MAX = 10
} SHDSL_EVENT_ID;

typedef enum { /* TC layer the far end offered */
    TC_LAYER_HDLC = 0,
    TC_LAYER_EFM = 1,
    TC_LAYER_ATM = 3,
    TC_LAYER_NONE = 8,
    TC_LAYER_PTM = 33,
    TC_LAYER_NO_DUAL_MODE = 128,
    TC_LAYER_NO_DUAL_MODE_2 = 136
} SHDSL_TC_LAYER;

typedef struct {
    SHDSL_EVENT_ID evId;
    char time[32];   /* local time "%Y-%m-%d %H:%M:%S" */
    char info[128];  /* the event's payload */
} SHDSL_EVENT_INFO;

typedef struct {
    int32_t iChannel;
    SHDSL_TC_LAYER tc_detected;
} SHDSL_TC_INFO;

typedef struct {
    int32_t iChannel; /* pair index 0-3 */
    SHDSL_LINK_STAT stat;
} SHDSL_LINK_INFO;

/* ---- ATM OAM ------------------------------------------------------------ */

typedef enum {
    ATMCELL_UNKNOWN = 0,
    ATMCELL_F4EE = 1,
    ATMCELL_F4SG = 2,
    ATMCELL_F5EE = 3,
    ATMCELL_F5SG = 4
} ATMCELL_TYPE;

#define SHDSL_MAX_VP 5

#define VPSTAT_NA 0
#define VPSTAT_SENT 1
#define VPSTAT_FAILED 2
#define VPSTAT_OK 3
#define VPSTAT_TIMEOUT 4

typedef struct {
    int32_t vpi;
    int32_t vci;
    int32_t bValid;
} SHDSL_ATM_TX_VP;

typedef struct { /* payload of ATM_TX */
    SHDSL_ATM_TX_VP tx[SHDSL_MAX_VP];
    ATMCELL_TYPE type;
} SHDSL_ATM_OAM_TX;

typedef struct {
    int32_t vpi;
    int32_t vci;
    int32_t stat; /* VPSTAT_* */
    ATMCELL_TYPE type;
} SHDSL_ATM_OAM_VP;

typedef struct {
    SHDSL_ATM_OAM_VP vp[SHDSL_MAX_VP];
    int32_t f4_cnt;
    int32_t f5_cnt;
    int32_t tx_rate;  /* bit/s */
    int32_t rx_rate;  /* bit/s */
    int32_t tx_cnt;
    int32_t rx_cnt;
    int32_t tx_dropped;
    int32_t rx_dropped;
    int32_t hec_error;
} SHDSL_ATM_OAM_RESULT;

/* ---- continuity check and start ---------------------------------------- */

typedef struct { /* payload of CCM */
    int32_t bCCM_Tx;   /* transmission on */
    int32_t iInverval; /* ms: 10000, 1000 or 100 */
    int32_t iMDLevel;  /* maintenance-domain level 0-7 */
    int32_t vlanID;
    int32_t vlanPrio;
} EFM_OAM_CCM;

typedef struct { /* payload of INIT */
    int32_t bEFM; /* start in EFM mode, else ATM */
    int32_t bPT;  /* pass-through test mode */
} SHDSL_INIT_PARAM;

/* ---- callback and commands --------------------------------------------- */

typedef enum {
    CALLBACK_RESULT = 0,
    CALLBACK_EVENT = 1,
    CALLBACK_SYS_ERROR = 2,
    CALLBACK_INIT = 3,
    CALLBACK_INIT_DONE = 4,
    CALLBACK_LINK_STATS = 5,
    CALLBACK_SHOW_TIME = 6,
    CALLBACK_ATM_OAM = 7,
    CALLBACK_RETRY_DONE = 8,
    CALLBACK_OTHERS = 9,
    CALLBACK_MAX = 10
} SHDSL_CALLBACK_ID;

typedef enum {
    SHDSL_COMMAND_INIT = 0,
    SHDSL_COMMAND_DSL_CONFIG = 1,
    SHDSL_COMMAND_RETRAIN = 2,
    SHDSL_COMMAND_ATM_TX = 3,
    SHDSL_COMMAND_RESET = 4,
    SHDSL_COMMAND_RETRY = 5,
    SHDSL_COMMAND_CCM = 6,
    SHDSL_COMMAND_MAX = 7
} SHDSL_COMMAND_ID;

/* Error codes carried by CALLBACK_SYS_ERROR and CALLBACK_RETRY_DONE. */
#define SHDSL_ERR_FPGA_DOWN 1
#define SHDSL_ERR_FPGA_CHECK 2
#define SHDSL_ERR_FIRM_DOWN 3
#define SHDSL_ERR_HARDWARE 4
#define SHDSL_ERR_INTERNAL 5
#define SHDSL_ERR_RETRY 6

typedef int (*UI_CALLBACK)(SHDSL_CALLBACK_ID id, void* data, int len);

/* Registers the callback and starts the command thread. 0, -1 when already
 * registered or the queue cannot be made, or the thread-creation error. */
int shdsl_queue_init(UI_CALLBACK pCallback);
/* Posts one command with a copy of its payload (at most 1020 bytes). */
int shdsl_queue_command(SHDSL_COMMAND_ID id, void* param, int bufLen);
/* Ends the command thread (which closes the engine) and removes the queue. */
int shdsl_queue_close(void);

/* Command thread body and its dispatch. */
void* eng_cmd_thread(void* arg);
int eng_cmd_process(SHDSL_COMMAND_ID id, const char* buf, int buflen);

/* The engine's print function (console and rotating log). */
int my_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* The MAC address the continuity checks are sent from (the unit's Ethernet
 * interface): 1 with its 6 bytes in mac once the engine has read it, else 0
 * with mac untouched. */
int shdsl_get_ccm_mac(unsigned char* mac);

#ifdef __cplusplus
}

static_assert(sizeof(SHDSL_TYPE) == 4 && sizeof(SHDSL_CALLBACK_ID) == 4 && sizeof(SHDSL_COMMAND_ID) == 4,
              "engine enums are 32-bit");
static_assert(sizeof(stModemConfig) == 36, "stModemConfig");
static_assert(sizeof(stModemSummary) == 88, "stModemSummary");
static_assert(sizeof(stLineEndStatus) == 32, "stLineEndStatus");
static_assert(sizeof(stLineStatus) == 80, "stLineStatus");
static_assert(sizeof(stErrorsStatus) == 24, "stErrorsStatus");
static_assert(sizeof(stAlarmsStatus) == 28, "stAlarmsStatus");
static_assert(sizeof(stImaStatus) == 104, "stImaStatus");
static_assert(sizeof(stModemStatus) == 940, "stModemStatus");
static_assert(offsetof(stModemStatus, line) == 88, "stModemStatus.line");
static_assert(offsetof(stModemStatus, errNear) == 408, "stModemStatus.errNear");
static_assert(offsetof(stModemStatus, errFar) == 504, "stModemStatus.errFar");
static_assert(offsetof(stModemStatus, alarmNear) == 600, "stModemStatus.alarmNear");
static_assert(offsetof(stModemStatus, alarmFar) == 712, "stModemStatus.alarmFar");
static_assert(offsetof(stModemStatus, bShowTime) == 832, "stModemStatus.bShowTime");
static_assert(offsetof(stModemStatus, ima) == 836, "stModemStatus.ima");
static_assert(sizeof(SHDSL_EVENT_INFO) == 164, "SHDSL_EVENT_INFO");
static_assert(sizeof(SHDSL_TC_INFO) == 8 && sizeof(SHDSL_LINK_INFO) == 8, "event infos");
static_assert(sizeof(SHDSL_ATM_OAM_TX) == 64, "SHDSL_ATM_OAM_TX");
static_assert(sizeof(SHDSL_ATM_OAM_RESULT) == 116, "SHDSL_ATM_OAM_RESULT");
static_assert(sizeof(EFM_OAM_CCM) == 20, "EFM_OAM_CCM");
static_assert(sizeof(SHDSL_INIT_PARAM) == 8, "SHDSL_INIT_PARAM");
#endif

#endif /* SHDSL_UI_INTERFACE_H */
