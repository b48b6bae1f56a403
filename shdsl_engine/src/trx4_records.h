// Payload records of the chip's IDC messages as the engine sends and reads
// them (the chip maker's layouts: 32-bit fields, little endian on the wire as
// in host order here), and the chip's raw link states.
//
// The simulated chip checks every command's length against a table of its
// own, so a record that packs differently from what the chip expects shows up
// as RC_PAYLOAD_LEN instead of silently shifted fields.
#ifndef TRX4_RECORDS_H
#define TRX4_RECORDS_H

#include <stddef.h>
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

/* CMD_IOP_MODE (0x00C) */
typedef struct {
    uint32_t LinkNo;
    uint32_t pmms_iop_mode;
    uint32_t vendor_spec_octets;
    uint32_t PHY_IOP_Mode;
    uint32_t PHY_Res_1;
    uint32_t IDC_IOP_Mode; /* 1 towards a non-standard far end */
    uint32_t IDC_Res_1;
} CMD_IOP_Mode;

/* CMD_UTOPIA_L2_MODIFY (0x010) */
typedef struct {
    uint32_t UDF2_byte;
    uint32_t ParityMode;
    uint32_t CPDE;
    uint32_t PortNos;
} CMD_UTOPIA_L2_Modify;

/* CMD_ATM_TC_LINKMODIFY (0x030) */
typedef struct {
    uint32_t LinkNo;
    uint32_t IMA_Mode;
    uint32_t RX_HEC_Ow;
    uint32_t RX_HEC_Byte;
    uint32_t CellDelinMode;
    uint32_t CRD_AtmHdr;
    uint32_t CRD_AtmPL;
    uint32_t RX_Alpha;
    uint32_t RX_Delta;
    uint32_t RX_descrambling;
    uint32_t TX_scrambling;
    uint32_t LI_M_PairPorts; /* one byte per bonded pair, master in the low byte */
    uint32_t ClockingMode;
    uint32_t RX_Err_Fwd;
} CMD_ATM_TC_LinkModify;

/* CMD_PMD_CO_PORTSUBTYPESELECT (0x060) */
typedef struct {
    uint32_t LinkNo;
} CMD_PMD_CO_PortSubTypeSelect;

/* CMD_PMD_ENDPOINTALARMCONFIG (0x063) */
typedef struct {
    uint32_t LinkNo;
    uint32_t SRU_Cnt;
    uint32_t ThreshLoopAtt;
    uint32_t ThreshSNRMargin;
    uint32_t LocalOnly;
} CMD_PMD_EndpointAlarmConfig;

/* CMD_PMD_SPANPROFILEGROUPCONFIG (0x064) */
typedef struct {
    uint32_t LinkNo;
    uint32_t WireInterface;
    uint32_t MinLineRate; /* bit/s */
    uint32_t MaxLineRate;
    uint32_t MinLineSubRate;
    uint32_t MaxLineSubRate;
    uint32_t PSD;
    uint32_t TransMode; /* 1 annex B/G, 0 annex A/F */
    uint32_t RemoteEnabled;
    uint32_t PowerFeeding;
    uint32_t CC_TargetMarginDown;
    uint32_t WC_TargetMarginDown;
    uint32_t CC_TargetMarginUp;
    uint32_t WC_TargetMarginUp;
    uint32_t UsedTargetMargins;
    uint32_t RefClock;
    uint32_t LineProbe;
    uint32_t PAM_Constellation;
    uint32_t CapListStyle; /* 0 new style, 1 old style, 2 automatic */
    uint32_t PBO_Mode;
    uint32_t EPL_Mode;
    uint32_t PBO_Value;
    uint32_t PBO_Offset;
} CMD_PMD_SpanProfileGroupConfig;

/* CMD_PMD_REFERENCECLOCKCONFIG (0x066) */
typedef struct {
    uint32_t LinkNo;
    uint32_t RefClkInputFreq;
    uint32_t RefClkOutputFreq;
    uint32_t Clk_Dir;
} CMD_PMD_ReferenceClockConfig;

/* CMD_TC_LAYERLOOPCONTROL (0x091) */
typedef struct {
    uint32_t LinkNo;
    uint32_t LoopMode; /* 0 no loop, 2 egress loop */
} CMD_TC_LayerLoopControl;

/* ACK_INVENTORYREQUEST (0x310) */
typedef struct {
    uint32_t HW_VER;
    uint32_t ROM_VER;
    uint32_t FW_VER;
    uint32_t CCONF;
    uint32_t TCCONF;
    uint32_t CBOOT;
    uint32_t MAC_PHY;
    uint32_t PMD_VER[8];
} ACK_InventoryRequest;

/* ACK_IDC_FEATURESTRGET (0x31F) */
typedef struct {
    char WhatHdr[12];
    char FeatureStr[80];
} ACK_IDC_FeatureStrGet;

/* CMD_PMD_ALARMCONTROL (0x166) */
typedef struct {
    uint32_t LinkNo;
    uint32_t Mask;
} CMD_PMD_AlarmControl;

/* CMD_EOC_CONTROL (0x168) */
typedef struct {
    uint32_t LinkNo;
    uint32_t Control;
    uint32_t Mode;
    uint32_t PerfStatusMode;
    uint32_t ForcePerfStatusMarker;
} CMD_EOC_Control;

/* CMD_EOC_STATUSREQUESTCONTROL (0x16A) */
typedef struct {
    uint32_t LinkNo;
    uint32_t StatusPeriod;
    uint32_t ATM_StatusPeriod;
} CMD_EOC_StatusRequestControl;

/* Event payloads (after the 4-byte header). */
typedef struct {
    uint32_t LinkNo;
    uint32_t State;
} EVT_PMD_MPairStatus;

typedef struct {
    uint32_t LinkNo;
    uint32_t Master_Prev;
    uint32_t Master_Crnt;
    uint32_t Slave_1;
    uint32_t Slave_2;
    uint32_t Slave_3;
    uint32_t InterleaveMaster;
    uint32_t InterleaveSlave1;
    uint32_t InterleaveSlave2;
    uint32_t InterleaveSlave3;
} EVT_PMD_MultiWireMapping;

typedef struct {
    uint32_t MpairLinkNo;
    uint32_t Link_0_Delay;
    uint32_t Link_1_Delay;
    uint32_t Link_2_Delay;
    uint32_t Link_3_Delay;
} EVT_PMD_DelayCompState;

typedef struct {
    uint32_t LinkNo;
    uint32_t State; /* 1 not ready */
} EVT_EOC_LinkState;

typedef struct {
    uint32_t LinkNo;
    uint32_t DetectedTC;
    uint32_t Rsvd_0;
    uint32_t Rsvd_1;
    uint32_t Rsvd_2;
} ALM_PMD_TC_LayerMismatch;

typedef struct {
    uint32_t LinkNo;
    uint32_t Unit_ID;
    uint32_t Side;
    uint32_t Status;
} ALM_PMD_StatusChanged;

/* EVT_PMD_LINKSTATE */
typedef struct {
    uint32_t LinkNo;
    uint32_t State;
    uint32_t Condition;
    uint32_t Reason;
} EVT_PMD_LinkState;

typedef struct {
    uint32_t LastResetReason;
} EVT_InitializationComplete;

/* CMD_EOC_MESSAGE (0x190): one EOC message as handed to the chip, of which
 * the chip takes the first 16, 32 or 48 bytes. Byte-packed: the header bytes
 * follow LinkNo directly. */
#define EOC_PARAMS_MAX 110
typedef struct __attribute__((packed)) {
    uint32_t LinkNo;
    uint8_t xme;
    uint8_t Length;
    uint8_t SrcDst; /* source unit in the high nibble, destination in the low */
    uint8_t EOC_Id;
    uint8_t Params[EOC_PARAMS_MAX];
} EOC_TransmitMsg;

/* EVT_EOC_MESSAGE (0x689): a received EOC message. Message octet k (counted
 * after EOC_Id from 1) is byte 8 + k of the record; only the event's length
 * says how many of them arrived. */
#define EOC_RX_OCTETS_MAX 119
typedef struct __attribute__((packed)) EOC_ReceiveMsg {
    uint32_t LinkNo;
    uint8_t rme;
    uint8_t fail;
    uint8_t Length;
    uint8_t SrcDst;
    uint8_t EOC_Id;
    uint8_t Octet[EOC_RX_OCTETS_MAX]; /* Octet[k - 1] is octet k */
} EOC_ReceiveMsg;

/* CMD_ATM_CELLINSERT (0x146): one 53-byte cell and 3 zero bytes. */
typedef struct {
    uint32_t LinkNo;
    uint8_t AtmCell[56];
} CMD_ATM_CellInsert;

/* CMD_ATM_INSERTEXTRACTCONTROL (0x145) */
typedef struct {
    uint32_t LinkNo;
    uint32_t Control;    /* 1 enable, 0 disable */
    uint32_t Direction;  /* always 1 */
    uint32_t DisableCrc; /* always 0: the chip computes the CRC-10 */
    uint32_t Res_2;
    uint32_t Res_3;
    uint32_t Res_4;
} CMD_ATM_InsertExtractControl;

/* CMD_ATM_TC_LINKPMPARAMGET (0x14A) */
typedef struct {
    uint32_t LinkNo;
} CMD_ATM_TC_LinkPmParamGet;

/* CMD_DBGCOUNTERREAD (0x119) */
typedef struct {
    uint32_t LinkNo;
    uint32_t CounterMen; /* counter memory number */
} CMD_DbgCounterRead;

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
static_assert(sizeof(CMD_IOP_Mode) == 28, "CMD_IOP_Mode");
static_assert(sizeof(CMD_UTOPIA_L2_Modify) == 16, "CMD_UTOPIA_L2_Modify");
static_assert(sizeof(CMD_ATM_TC_LinkModify) == 56, "CMD_ATM_TC_LinkModify");
static_assert(sizeof(CMD_PMD_CO_PortSubTypeSelect) == 4, "CMD_PMD_CO_PortSubTypeSelect");
static_assert(sizeof(CMD_PMD_EndpointAlarmConfig) == 20, "CMD_PMD_EndpointAlarmConfig");
static_assert(sizeof(CMD_PMD_SpanProfileGroupConfig) == 92, "CMD_PMD_SpanProfileGroupConfig");
static_assert(sizeof(CMD_PMD_ReferenceClockConfig) == 16, "CMD_PMD_ReferenceClockConfig");
static_assert(sizeof(CMD_TC_LayerLoopControl) == 8, "CMD_TC_LayerLoopControl");
static_assert(sizeof(ACK_InventoryRequest) == 60, "ACK_InventoryRequest");
static_assert(sizeof(ACK_IDC_FeatureStrGet) == 92, "ACK_IDC_FeatureStrGet");
static_assert(sizeof(CMD_PMD_AlarmControl) == 8, "CMD_PMD_AlarmControl");
static_assert(sizeof(CMD_EOC_Control) == 20, "CMD_EOC_Control");
static_assert(sizeof(CMD_EOC_StatusRequestControl) == 12, "CMD_EOC_StatusRequestControl");
static_assert(sizeof(EVT_PMD_MPairStatus) == 8, "EVT_PMD_MPairStatus");
static_assert(sizeof(EVT_PMD_MultiWireMapping) == 40, "EVT_PMD_MultiWireMapping");
static_assert(sizeof(EVT_PMD_DelayCompState) == 20, "EVT_PMD_DelayCompState");
static_assert(sizeof(EVT_EOC_LinkState) == 8, "EVT_EOC_LinkState");
static_assert(sizeof(ALM_PMD_TC_LayerMismatch) == 20, "ALM_PMD_TC_LayerMismatch");
static_assert(sizeof(ALM_PMD_StatusChanged) == 16, "ALM_PMD_StatusChanged");
static_assert(sizeof(EOC_TransmitMsg) == 118, "EOC_TransmitMsg");
static_assert(offsetof(EOC_TransmitMsg, Length) == 5, "EOC_TransmitMsg.Length");
static_assert(offsetof(EOC_TransmitMsg, SrcDst) == 6, "EOC_TransmitMsg.SrcDst");
static_assert(offsetof(EOC_TransmitMsg, EOC_Id) == 7, "EOC_TransmitMsg.EOC_Id");
static_assert(offsetof(EOC_TransmitMsg, Params) == 8, "EOC_TransmitMsg.Params");
static_assert(sizeof(EOC_ReceiveMsg) == 128, "EOC_ReceiveMsg fills an event payload");
static_assert(offsetof(EOC_ReceiveMsg, EOC_Id) == 8, "EOC_ReceiveMsg.EOC_Id");
static_assert(offsetof(EOC_ReceiveMsg, Octet) == 9, "EOC_ReceiveMsg: octet k at 8 + k");
static_assert(sizeof(CMD_ATM_CellInsert) == 60, "CMD_ATM_CellInsert");
static_assert(offsetof(CMD_ATM_CellInsert, AtmCell) == 4, "CMD_ATM_CellInsert.AtmCell");
static_assert(sizeof(CMD_ATM_InsertExtractControl) == 28, "CMD_ATM_InsertExtractControl");
static_assert(sizeof(CMD_ATM_TC_LinkPmParamGet) == 4, "CMD_ATM_TC_LinkPmParamGet");
static_assert(sizeof(CMD_DbgCounterRead) == 8, "CMD_DbgCounterRead");
#endif

#endif
