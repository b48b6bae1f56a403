// TRX4 host driver: the device record and the operations the engine uses to
// talk to the chip (SCI bridge while the firmware loads, MPI message FIFOs
// once the interface controller runs), and the firmware download and start.
//
// The driver polls on the caller's thread and has no locks of its own: the
// chip polling thread receives (Trx4_Poll_Check, Trx4_Get_IDC_Msg) while
// command senders send one at a time (chip_send_idc_msg). The fields both
// sides write are atomics so the two may overlap.
//
// Results: 1 or a byte count for success, 0 for failure, -1 where said.
// Diagnostics go to the console only (trx4_print), prefixed "TRX4_DRV: ".
#ifndef DRV_TRX4_INTERFACE_H
#define DRV_TRX4_INTERFACE_H

#include "drv_trx4_api.h"

#include <stdint.h>

#include <atomic>

typedef int32_t TRX_boolean_t;
#define TRX_FALSE 0
#define TRX_TRUE 1

/* A chip host register block: its address in the register window. */
typedef uintptr_t TRX4_REG_BLOCK_t;

typedef enum { TRX4_IF_SCI = 0, TRX4_IF_MPI = 1, TRX4_IF_LAST = 2 } TRX4_IF_t;

typedef enum { SCI_RX_IDLE = 0, SCI_RX_ACTIVE = 1, SCI_RX_ERROR = 2 } TRX4_SCI_RX_STATE_t;

/* One receive slot of the ring. */
typedef struct {
    unsigned char* pData; /* TRX4_MSG_SIZE bytes inside FifoBuffer */
    uint16_t nBytes;
    TRX_boolean_t bSendIdcViaSciBridge; /* holds a bridge frame: 4-byte transport header first */
    uint8_t nIndex;
} TRX4_RX_FIFO_t;

/* One transmit buffer. */
typedef struct {
    unsigned char* pData; /* TRX4_MSG_SIZE bytes */
    volatile uint16_t nBytes; /* still to send */
    volatile uint16_t nSent;
    uint8_t nIndex;
} TRX4_TX_FIFO_t;

typedef struct {
    int8_t TxOddEven;
    int8_t TxLastAckOddEven;
    int8_t RxOddEven;
} TRX4_TRANSP_DATA_t;

/* uStatistics bits */
#define TRX4_STAT_CMD_PENDING 0x00000001u
#define TRX4_STAT_ACK_UNSOLICITED 0x00000002u
#define TRX4_STAT_ACK_OTHER_TCID 0x00000004u
#define TRX4_STAT_TX_UNDERRUN 0x80000000u

typedef struct TRX4_DEV_s {
    TRX_boolean_t bNotFirst;
    uint8_t uc_index;
    uint32_t uMapStart;
    char cMapName[19];
    TRX4_IF_t ActiveIf;
    TRX_boolean_t bInit;
    TRX_boolean_t bOpen;
    TRX4_RX_FIFO_t* pRxFifoWrite;
    TRX4_RX_FIFO_t* pRxFifoRead;
    TRX_boolean_t bRxFifoFull;
    TRX4_RX_FIFO_t RxFifo[TRX4_REC_FIFO_BLK_NUM];
    unsigned char* FifoBuffer;
    TRX4_SCI_RX_STATE_t SciRxState;
    TRX4_TX_FIFO_t TxFifo;
    TRX4_TX_FIFO_t TxFifoTPAck;
    void* wqTxAck;
    std::atomic<TRX_boolean_t> txErr;
    std::atomic<TRX_boolean_t> bTxAckReceived;
    TRX_boolean_t bNeedWakeUp;
    TRX_boolean_t bNeedWakeUpEvent;
    TRX4_TRANSP_DATA_t TranspData;
    uint32_t last_rs_value;
    uint32_t last_aux_value;
    uint8_t nDevAddress;
    TRX_boolean_t bSendIdcViaSciBridge;
    int irq_vector;
    TRX4_REG_BLOCK_t uc_reg;
    TRX_boolean_t bSCIMonitor;
    uint32_t nIrqCount;
    uint32_t nOpenCount;
    uint32_t uCmdAckMtCntr;
    std::atomic<uint16_t> uLastCmdId;
    std::atomic<uint32_t> uLastAckId;
    std::atomic<uint16_t> uLastCmdTcId;
    std::atomic<uint32_t> uStatistics;
    TRX_boolean_t bFwDownloaded;
    TRX_boolean_t bSilentStartup;
} TRX4_DEV_t;

static_assert(sizeof(std::atomic<TRX_boolean_t>) == sizeof(TRX_boolean_t), "same-width atomics");
static_assert(sizeof(std::atomic<uint16_t>) == sizeof(uint16_t), "same-width atomics");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "same-width atomics");

typedef struct {
    TRX4_REG_BLOCK_t reg_offset;
    int irq_vector;
    int sci_clock;
    int sci_device_address;
} TRX4_DEV_INIT_t;

typedef struct {
    int dummy;
} TRX4_CONFIG_t;

/* The engine's one chip. */
extern TRX4_DEV_t g_trxDev;

/* The driver's console: every line the driver prints goes here (stdout). */
void trx4_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* Chip host register n of the device's register block. */
uint8_t trx4_reg_read(const TRX4_DEV_t* pDev, int reg);
void trx4_reg_write(const TRX4_DEV_t* pDev, int reg, uint8_t value);

/* Empties a device record: frees its buffers (if any) and zeroes every field. */
void Trx4_Dev_Clear(TRX4_DEV_t* pDev);

int Trx4_Init(TRX4_DEV_t* pDev, TRX4_DEV_INIT_t* pInit);
int Trx4_MPI_Init(TRX4_DEV_t* pDev, TRX4_DEV_INIT_t* pInit);
int Trx4_Shutdown(TRX4_DEV_t* pDev);
int Trx4_MPI_Shutdown(TRX4_DEV_t* pDev);
int Trx4_Poll_Check(TRX4_DEV_t* pDev);
int Trx4_Get_IDC_Msg(TRX4_DEV_t* pDev, unsigned char* pBuf, int nSize);
int Trx4_Send_IDC_Msg(TRX4_DEV_t* pDev, const unsigned char* pMsg, int nLen);
int Trx4_Send_Aux_Msg(TRX4_DEV_t* pDev, unsigned char reg, unsigned char value);
int Trx4_Send_RS_Msg(TRX4_DEV_t* pDev, unsigned char cmd, uint32_t param, const unsigned char* pData, uint16_t nLen);
int Trx4_Send_IDC_RS_Msg(TRX4_DEV_t* pDev, unsigned char cmd, uint32_t param, const unsigned char* pData,
                         uint16_t nLen);
unsigned char Trx4_Write_MPI_CON(TRX4_DEV_t* pDev, unsigned char value);

void Trx4_IntHandler(TRX4_DEV_t* pDev);
void Trx4_Sci_IntHandler(TRX4_DEV_t* pDev);
void Trx4_Mpi_RxInt(TRX4_DEV_t* pDev);
void Trx4_Sci_RpfInt(TRX4_DEV_t* pDev);
void Trx4_Sci_RmeInt(TRX4_DEV_t* pDev);
void Trx4_Sci_XprInt(TRX4_DEV_t* pDev);
int Trx4_Sci_Process_Frame(TRX4_DEV_t* pDev, TRX4_RX_FIFO_t* pSlot);
int Trx4_Send_TP_Ack(TRX4_DEV_t* pDev, int nOddEven, int bNak);
int Trx4_Sci_Tx_Polling(TRX4_DEV_t* pDev);
int Trx4_Mpi_Tx(TRX4_DEV_t* pDev);
int Trx4_Send_IDC_Msg_Hook(TRX4_DEV_t* pDev, const unsigned char* pMsg, int nLen);

/* Configuration operations (no caller in the engine). */
int Trx4_Get_Config(TRX4_DEV_t* pDev, TRX4_CONFIG_t* pConfig);
int Trx4_Set_Config(TRX4_DEV_t* pDev, TRX4_CONFIG_t* pConfig);
int Trx4_Get_If(TRX4_DEV_t* pDev, TRX4_IF_t* pIf);
int Trx4_Set_If(TRX4_DEV_t* pDev, int nIf);
int Trx4_Get_Register(TRX4_DEV_t* pDev, int nReg, unsigned char* pValue);
int Trx4_Set_Register(TRX4_DEV_t* pDev, int nReg, unsigned char value);
int Trx4_Get_Address_Filter(TRX4_DEV_t* pDev, uint16_t* pMask, uint16_t* pAddr);
int Trx4_Set_Address_Filter(TRX4_DEV_t* pDev, uint16_t mask, uint16_t addr);
void chip_sci_monitor_dump(const unsigned char* pData, int nCount);

/* Sends IDC message `id` with `len` payload bytes (a multiple of 4, at most
 * 120): 1 sent, 0 refused or failed. The engine's only entry for commands. */
int chip_send_idc_msg(uint16_t id, const unsigned char* payload, uint16_t len);

/* Firmware download and start. */
int initFirmware(int bEFM); /* 0, or 3 (SHDSL_ERR_FIRM_DOWN) */
int Trx4_DSL_Download(TRX4_DEV_t* pDev, const unsigned char* pImage, unsigned int nSize);
int Trx4_IDC_Download(TRX4_DEV_t* pDev, const unsigned char* pImage, unsigned int nSize);
int Trx4_IDC_Start(TRX4_DEV_t* pDev);

/* Stand-alone bring-up loop of the driver (no caller). */
int commandMain(int argc, char** argv);
int chip_lib_send_perf_status_get(TRX4_DEV_t* pDev, int link);
int chip_SpanProfileGroupConfig(TRX4_DEV_t* pDev, int link);

#endif
