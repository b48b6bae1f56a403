// Payload records of the chip's IDC messages as the engine sends and reads
// them (the chip maker's layouts: 32-bit fields, little endian on the wire as
// in host order here), and the chip's raw link states.
//
// The simulated chip checks every command's length against a table of its
// own, so a record that packs differently from what the chip expects shows up
// as RC_PAYLOAD_LEN instead of silently shifted fields.
#ifndef TRX4_RECORDS_H
#define TRX4_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raw link states the chip reports (EVT_PMD_LINKSTATE, ACK_PMD_StatusGet). */
#define DOWN_NOT_READY 0
#define INITIALIZING 1
#define UP_DATA_MODE 3
#define DOWN_READY 4
#define STOP_DOWN_READY 20

/* CMD_VENDORINFORMATIONCONFIG (0x00B) */
typedef struct {
    uint32_t SHDSL_Version;
    uint32_t VendorList;
    uint32_t VendorIssue;
    uint32_t VendorSWVersion[2];
    uint32_t UIC[3];
    uint32_t VendorID[2];
    uint32_t VendorModel[3];
    uint32_t VendorSerial[3];
    uint32_t VendorSpecific[3];
    uint32_t PowerSource;
} CMD_VendorInformationConfig;

/* CMD_LINKCONTROL (0x080) */
typedef struct {
    uint32_t LinkNo;
    uint32_t TX_Mode;
    uint32_t RX_Mode;
} CMD_LinkControl;

/* CMD_PMD_RESET (0x160) */
typedef struct {
    uint32_t LinkNo;
} CMD_PMD_Reset;

/* CMD_PMD_CONTROL (0x161) */
typedef struct {
    uint32_t LinkNo;
    uint32_t LinkControl;
    uint32_t ActivationState;
} CMD_PMD_Control;

/* CMD_PMD_STATUSGET (0x162) and its acknowledgement */
typedef struct {
    uint32_t LinkNo;
} CMD_PMD_StatusGet;

typedef struct {
    uint32_t LinkNo;
    uint32_t Fault;
    uint32_t DataRate; /* payload rate, kbit/s */
    uint32_t CO_Support;
    uint32_t CPE_Support;
    uint32_t LinkStatus; /* raw link state */
    uint32_t NegotiatedConst;
    uint32_t UsedCaplist;
    uint32_t Region;
    uint32_t CaplistMode;
    uint32_t BitsPerSymbol;
    uint32_t PortSubType;
} ACK_PMD_StatusGet;

/* CMD_PMD_PM_PARAMGET (0x164) and its acknowledgement */
typedef struct {
    uint32_t LinkNo;
    uint32_t Unit_ID; /* 1 STU-C, 2 STU-R */
} CMD_PMD_PM_ParamGet;

typedef struct {
    uint32_t LinkNo;
    uint32_t Unit_ID;
    uint32_t Status_CS;
    int32_t Counter_0;
    int32_t Counter_1;
    int32_t Counter_2;
    int32_t Counter_3;
    int32_t Counter_4;
    int32_t Counter_5;
    int32_t Counter_6;
    int32_t Counter_7;
    int32_t Counter_8;
    int32_t Counter_9;
    int32_t Counter_10;
    int32_t Counter_11;
    int32_t Counter_12;
    int32_t Counter_13;
    int32_t Counter_14;
    int32_t Counter_15;
    int32_t Counter_16;
    int32_t Counter_17;
    uint32_t Status_NS;
} ACK_PMD_PM_ParamGet;

/* CMD_PMD_LINKSTATEGET (0x165) and its acknowledgement */
typedef struct {
    uint32_t LinkNo;
    uint32_t Unit_ID;
} CMD_PMD_LinkStateGet;

typedef struct {
    uint32_t LinkNo;
    uint32_t Unit_ID;
    uint32_t CS_Status;
    uint32_t NS_Status;
} ACK_PMD_LinkStateGet;

/* ACK_DBGCOUNTERREAD (0x319): 31 counters */
typedef struct {
    uint32_t Counter[31];
} ACK_DbgCounterRead;

/* ACK_ATM_TC_LINKPMPARAMGET (0x34A): the ATM TC counters of one link */
typedef struct {
    uint32_t LinkNo;
    uint32_t Status;
    uint32_t Counter[12];
} ACK_ATM_TC_LinkPmParamGet;

/* Event payloads (after the 4-byte header). */
typedef struct {
    uint32_t LinkNo;
    uint32_t State;
    uint32_t Condition;
    uint32_t Reason;
} EVT_PMD_LinkState;

typedef struct {
    uint32_t LastResetReason;
} EVT_InitializationComplete;

/* A link's own status as the STU-C answers EOC status requests with it. */
typedef struct {
    int32_t bAlarmSNR;
    int32_t bAlarmAttn;
    int32_t bAlarmLosw;
    int32_t snr;
    int32_t attn;
    int32_t es;
    int32_t ses;
    int32_t crc;
    int32_t losws;
    int32_t uas;
    int32_t pbo;
    int32_t loop_id;
    int32_t bValid;
} EOC_FULL_STAT;

#ifdef __cplusplus
}

static_assert(sizeof(CMD_VendorInformationConfig) == 80, "CMD_VendorInformationConfig");
static_assert(sizeof(CMD_LinkControl) == 12, "CMD_LinkControl");
static_assert(sizeof(CMD_PMD_Reset) == 4, "CMD_PMD_Reset");
static_assert(sizeof(CMD_PMD_Control) == 12, "CMD_PMD_Control");
static_assert(sizeof(CMD_PMD_StatusGet) == 4, "CMD_PMD_StatusGet");
static_assert(sizeof(ACK_PMD_StatusGet) == 48, "ACK_PMD_StatusGet");
static_assert(sizeof(CMD_PMD_PM_ParamGet) == 8, "CMD_PMD_PM_ParamGet");
static_assert(sizeof(ACK_PMD_PM_ParamGet) == 88, "ACK_PMD_PM_ParamGet");
static_assert(sizeof(CMD_PMD_LinkStateGet) == 8, "CMD_PMD_LinkStateGet");
static_assert(sizeof(ACK_PMD_LinkStateGet) == 16, "ACK_PMD_LinkStateGet");
static_assert(sizeof(ACK_DbgCounterRead) == 124, "ACK_DbgCounterRead");
static_assert(sizeof(ACK_ATM_TC_LinkPmParamGet) == 56, "ACK_ATM_TC_LinkPmParamGet");
static_assert(sizeof(EVT_PMD_LinkState) == 16, "EVT_PMD_LinkState");
static_assert(sizeof(EVT_InitializationComplete) == 4, "EVT_InitializationComplete");
static_assert(sizeof(EOC_FULL_STAT) == 52, "EOC_FULL_STAT");
#endif

#endif
