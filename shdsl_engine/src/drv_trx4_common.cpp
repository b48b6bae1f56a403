// The register window (mapping it, the plain accessors every driver access
// goes through) and the TRX4 host driver on it: transport, firmware download
// and chip start.

#include "board_module.h"
#include "clock.h"
#include "drv_trx4_interface.h"
#include "fpga.h"
#include "fw_images.h"
#include "regbus.h"
#include "shdsl_ui_interface.h"
#include "trx4_wire.h"
#include "unitpath.h"

#include <cstdlib>
#include <cstring>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

// Both variables hold physical addresses, not pointers; win_offset turns them into offsets for the
// register bus. Zero in map_base_reg means that no window is attached, which initShdslMem uses as
// its test for a first start.
uintptr_t map_base_reg = 0;
uintptr_t map_base = 0;

// A window address outside the window becomes an offset past its end, which
// every backend refuses (the simulator reports it), instead of wrapping into it.
static uint32_t win_offset(uintptr_t addr)
{
    // The lower bound is tested first, because the unsigned subtraction after it would wrap for a
    // smaller address.
    if (addr < LCD_TEST_ADDR || addr - LCD_TEST_ADDR >= MAP_SIZE)
        return static_cast<uint32_t>(MAP_SIZE);
    return static_cast<uint32_t>(addr - LCD_TEST_ADDR);
}

extern "C" uint8_t win_read8(uintptr_t addr) { return regbus().read8(win_offset(addr)); }
extern "C" void win_write8(uintptr_t addr, uint8_t value) { regbus().write8(win_offset(addr), value); }
extern "C" uint16_t win_read16(uintptr_t addr) { return regbus().read16(win_offset(addr)); }
extern "C" void win_write16(uintptr_t addr, uint16_t value) { regbus().write16(win_offset(addr), value); }

extern "C" uint8_t fpga_read8(uint32_t addr) { return win_read8(map_base_reg + addr); }
extern "C" uint16_t fpga_read16(uint32_t addr) { return win_read16(map_base_reg + addr); }

extern "C" uint8_t fpga_write8(uint32_t addr, uint8_t value)
{
    win_write8(map_base_reg + addr, value);
    // The value is read back through the window, so the caller gets what the register holds now,
    // which may differ from what was written.
    return win_read8(map_base_reg + addr);
}

extern "C" uint16_t fpga_write16(uint32_t addr, uint16_t value)
{
    win_write16(map_base_reg + addr, value);
    return win_read16(map_base_reg + addr);
}

void board_attach_bus(std::shared_ptr<RegBus> bus)
{
    // The bus is installed before the base addresses are set, so a non-zero map_base_reg implies a
    // bus behind it. map_base, the base of the chip's registers, lies DEV_ADDR_OFFSET above the
    // window start.
    regbus_install(std::move(bus));
    map_base_reg = LCD_TEST_ADDR;
    map_base = LCD_TEST_ADDR + DEV_ADDR_OFFSET;
}

void board_unmap_for_test()
{
    // With the addresses back at zero the next initShdslMem goes through the whole selection and
    // mapping again.
    map_base_reg = 0;
    map_base = 0;
    regbus_reset_for_test();
    board_forget_simulator();
}

extern "C" int initShdslMem(void)
{
    // The window is mapped once for the life of the process; a later start-up
    // of the engine keeps it (and with it the loaded FPGA image).
    if (map_base_reg != 0)
        return 0;

    // An empty SHDSL_MODULE counts as unset and leads to the real window. "sim" selects the
    // simulator with an empty scenario, "sim:abc" passes "abc" on, and other values are refused
    // instead of falling back to the hardware.
    const char* module = getenv("SHDSL_MODULE");
    if (module && *module) {
        std::string choice = module;
        if (choice == "sim" || choice.rfind("sim:", 0) == 0)
            return board_use_simulator(choice == "sim" ? std::string() : choice.substr(4));
        my_printf("Error opening /dev/mem\n");
        my_printf("SHDSL_MODULE=%s: expected sim or sim:SCENARIO\n", module);
        return -1;
    }

    int result = 0;
    // When mapping fails nothing is attached: map_base_reg stays 0 and a later call tries again.
    // The result code of the mapping is handed to the caller.
    auto bus = regbus_map_file(b500::unitPath("/dev/mem"), static_cast<off_t>(LCD_TEST_ADDR), MAP_SIZE, &result);
    if (!bus) {
        my_printf(result == -1 ? "Error opening /dev/mem\n" : "Error mapping memory\n");
        return result;
    }
    board_attach_bus(bus);
    return 0;
}

// === Chip host transport: SCI bridge frames and MPI message FIFOs, by polling ===

TRX4_DEV_t g_trxDev;

uint8_t trx4_reg_read(const TRX4_DEV_t* d, int reg)
{
    // Registers are numbered 0-31 and sit two bytes apart, so SCI_INT (31) is read at offset 62.
    // The number is not checked here; Trx4_Get_Register and Trx4_Set_Register mask theirs first.
    return win_read8(d->uc_reg + TRX4_REG_SPACING * static_cast<uintptr_t>(reg));
}

void trx4_reg_write(const TRX4_DEV_t* d, int reg, uint8_t value)
{
    win_write8(d->uc_reg + TRX4_REG_SPACING * static_cast<uintptr_t>(reg), value);
}

void trx4_print(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    va_end(ap);
    // Many driver messages end in a carriage return or without a line end, which does not flush a
    // line-buffered stdout; progress would otherwise show up late.
    fflush(stdout);
}

namespace {

inline uint8_t rd(const TRX4_DEV_t* d, int reg) { return trx4_reg_read(d, reg); }
inline void wr(const TRX4_DEV_t* d, int reg, uint8_t v) { trx4_reg_write(d, reg, v); }

inline void sleepUs(int64_t us) { b500::clock().sleepNs(us * 1000); }

// Byte i of a received frame of len bytes; a byte the chip never sent reads 0.
inline uint8_t frameByte(const TRX4_RX_FIFO_t* s, int i) { return i < s->nBytes ? s->pData[i] : 0; }

void emptySlot(TRX4_RX_FIFO_t* s)
{
    s->nBytes = 0;
    s->bSendIdcViaSciBridge = TRX_FALSE;
}

void emptyTx(TRX4_TX_FIFO_t* t)
{
    t->nBytes = 0;
    t->nSent = 0;
}

void loadTx(TRX4_TX_FIFO_t* t, const unsigned char* p, int n)
{
    // The length is not checked: n must be at most TRX4_MSG_SIZE (132) and the buffer allocated,
    // which the senders make sure of through bInit and their own length limits.
    memcpy(t->pData, p, static_cast<size_t>(n));
    t->nSent = 0;
    t->nBytes = static_cast<uint16_t>(n);
}

// Moves the write pointer on after a kept message; true when the ring is
// full now.
bool advanceWrite(TRX4_DEV_t* d)
{
    // Equal read and write pointers mean either an empty or a full ring, and bRxFifoFull tells the
    // two apart. It is set when the write pointer catches up and cleared by Trx4_Get_IDC_Msg, so
    // all 20 slots can be in use. After slot 19 comes slot 0.
    TRX4_RX_FIFO_t* next = d->pRxFifoWrite + 1;
    if (next == d->RxFifo + TRX4_REC_FIFO_BLK_NUM)
        next = d->RxFifo;
    d->pRxFifoWrite = next;
    d->bRxFifoFull = next == d->pRxFifoRead ? TRX_TRUE : TRX_FALSE;
    return d->bRxFifoFull;
}

bool isMpi(const TRX4_DEV_t* d) { return d->ActiveIf == TRX4_IF_MPI; }

void freeBuffers(TRX4_DEV_t* d)
{
    // The receive slots point into the single FifoBuffer, so their pointers are cleared and not
    // freed. Since the owners are nulled too, a second call does no harm.
    free(d->FifoBuffer);
    free(d->TxFifo.pData);
    free(d->TxFifoTPAck.pData);
    d->FifoBuffer = nullptr;
    d->TxFifo.pData = nullptr;
    d->TxFifoTPAck.pData = nullptr;
    for (auto& s : d->RxFifo) {
        s.pData = nullptr;
        emptySlot(&s);
    }
    d->pRxFifoRead = d->pRxFifoWrite = nullptr;
    emptyTx(&d->TxFifo);
    emptyTx(&d->TxFifoTPAck);
}

// Receives a message the chip hands over in MPI mode (or the loop-back hook
// puts in): header checks of the acknowledgement bookkeeping.
void noteReceivedMessage(TRX4_DEV_t* d, const unsigned char* p, int n)
{
    // Bookkeeping starts once Trx4_IDC_Start has set bFwDownloaded; Trx4_Mpi_Tx records its
    // commands under the same condition.
    if (!d->bFwDownloaded || n < TRX4_MSG_HEADER_SIZE)
        return;
    uint16_t id = static_cast<uint16_t>(GET_IDC_HEADER_MSGID(p));
    // An acknowledgement carries its command's id in the low nine bits: command 0x164 is answered
    // by 0x364, and 0x364 & 0x1FF is 0x164. Ids from 0x500 on are not taken for acknowledgements,
    // even when their low bits match.
    if ((id & 0x1FF) != d->uLastCmdId.load() || id >= 0x500)
        return;
    // An answer with another TCID sets its own flag and leaves the command pending. A second
    // answer with the right TCID finds nothing pending and is noted as unsolicited.
    if (GET_IDC_HEADER_TCID(p) != d->uLastCmdTcId.load()) {
        d->uStatistics.fetch_or(TRX4_STAT_ACK_OTHER_TCID);
    } else if (d->uStatistics.load() & TRX4_STAT_CMD_PENDING) {
        d->uStatistics.fetch_and(~TRX4_STAT_CMD_PENDING);
    } else {
        d->uStatistics.fetch_or(TRX4_STAT_ACK_UNSOLICITED);
    }
    d->uLastAckId.store(id);
}

}  // namespace

void Trx4_Dev_Clear(TRX4_DEV_t* d)
{
    // The buffers are freed first because the memset would wipe the only pointers to them. The
    // record must therefore be zeroed or initialised before; with random contents free would get
    // wild pointers. g_trxDev, as a global, starts zeroed.
    freeBuffers(d);
    memset(static_cast<void*>(d), 0, sizeof *d);
    d->txErr.store(0);
    d->bTxAckReceived.store(0);
    d->uLastCmdId.store(0);
    d->uLastAckId.store(0);
    d->uLastCmdTcId.store(0);
    d->uStatistics.store(0);
}

// --- initialisation and shutdown ----------------------------------------------

int Trx4_Init(TRX4_DEV_t* d, TRX4_DEV_INIT_t* init)
{
    // Returns 1 on success and 0 on failure, like most of the driver. ActiveIf must be chosen
    // beforehand, as startTransport does, since the interface decides which set-up runs.
    if (d->ActiveIf > TRX4_IF_MPI)
        return 0;
    d->bRxFifoFull = TRX_FALSE;
    d->uStatistics.store(0);
    d->uLastCmdId.store(0);
    d->uLastAckId.store(0);
    // Clearing this switches off the acknowledgement bookkeeping until the firmware has been
    // loaded and started again.
    d->bFwDownloaded = TRX_FALSE;
    trx4_print("TRX4_DRV: switching to SCI Bridge mode\n\r");
    d->bSendIdcViaSciBridge = TRX_TRUE;
    int rc;
    if (isMpi(d)) {
        d->nDevAddress = TRX4_DEVICE_NUMBER;
        rc = Trx4_MPI_Init(d, init);
    } else {
        trx4_print("TRX4_DRV: ERROR - SCI interface not supported\r");
        rc = 0;
    }
    trx4_print("TRX4_DRV: exit initialization\r");
    return rc;
}

int Trx4_MPI_Init(TRX4_DEV_t* d, TRX4_DEV_INIT_t* init)
{
    d->uc_reg = init ? init->reg_offset : 0;
    if (!d->uc_reg) {
        trx4_print("TRX4_DRV: Trx4_MPI_Init failed\r");
        return 0;
    }
    // A second initialisation reuses nothing: what an earlier one allocated
    // is given back first.
    freeBuffers(d);
    // One block of 20 * 132 = 2640 bytes serves the whole ring: slot i starts at byte 132 * i. The
    // slots keep these addresses for as long as the device is initialised.
    d->FifoBuffer = static_cast<unsigned char*>(calloc(TRX4_REC_FIFO_BLK_NUM, TRX4_MSG_SIZE));
    if (!d->FifoBuffer) {
        trx4_print("TRX4_DRV: no memory for RX fifo\r");
        return 0;
    }
    trx4_print("TRX4_DRV: Initialize the Receive Fifo\r");
    for (int i = 0; i < TRX4_REC_FIFO_BLK_NUM; ++i) {
        d->RxFifo[i].pData = d->FifoBuffer + TRX4_MSG_SIZE * i;
        emptySlot(&d->RxFifo[i]);
        d->RxFifo[i].nIndex = static_cast<uint8_t>(i);
    }
    d->pRxFifoWrite = d->pRxFifoRead = d->RxFifo;
    d->bRxFifoFull = TRX_FALSE;

    d->TxFifo.pData = static_cast<unsigned char*>(calloc(1, TRX4_MSG_SIZE));
    if (!d->TxFifo.pData) {
        trx4_print("TRX4_DRV: no memory for TX fifo\r");
        freeBuffers(d);
        return 0;
    }
    d->TxFifoTPAck.pData = static_cast<unsigned char*>(calloc(1, TRX4_MSG_SIZE));
    if (!d->TxFifoTPAck.pData) {
        trx4_print("TRX4_DRV: no memory for TX fifo\n\r");
        freeBuffers(d);
        return 0;
    }
    emptyTx(&d->TxFifo);
    emptyTx(&d->TxFifoTPAck);
    d->TranspData.TxOddEven = 0;
    // -1 equals neither value of the odd/even bit, so the first message from the chip is not
    // reported as a double one.
    d->TranspData.RxOddEven = -1;

    trx4_print("TRX4_DRV: Default Register settings\r");
    wr(d, SCI_CFG_H, SCI_CFG_H_SRA | SCI_CFG_H_RAC | SCI_CFG_H_XCRC);
    wr(d, SCI_CFG_L, 0x00);
    wr(d, SCI_ACFG_0, 0xFF);
    wr(d, SCI_ACFG_1, 0xFF);
    wr(d, SCI_ACFG_2, TRX4_ADR_HOST);
    wr(d, SCI_ACFG_3, 0x00);
    int clk = init->sci_clock;
    // Dividers 1 to 4 are taken as given, for example 2 writes 0x82. Anything else, including the
    // 0 of a zeroed init record, selects 4 (1/64).
    if (clk >= 1 && clk <= 4) {
        wr(d, SCI_CLKCFG, static_cast<uint8_t>(SCI_CLK_ENABLE | clk));
        trx4_print("TRX4_DRV: Set SCI clock to %d\r\n", clk);
    } else {
        wr(d, SCI_CLKCFG, SCI_CLK_ENABLE | SCI_CLK_1_64);
        trx4_print("TRX4_DRV: Set SCI clock to default %d\r\n", SCI_CLK_1_64);
    }
    d->bInit = TRX_TRUE;
    d->bSendIdcViaSciBridge = TRX_TRUE;
    // The sources are unmasked after the ring is set up, because the handlers write through
    // pRxFifoWrite without testing it. The masks matter for polling as well: the handlers combine
    // the pending bits with them and skip what is masked.
    wr(d, MPI_EINT_EN, MPI_MPINT_INTIDC | MPI_MPINT_INTSCI | MPI_MPINTEN_MPILEV);
    wr(d, SCI_INTEN, 0xFF);
    wr(d, MPI_IINT_EN, MPI_INTERRUPT_ALL);
    trx4_print("TRX4_DRV: reset the SCI control\r");
    wr(d, SCI_CTRL_L, SCI_CTRL_XRES | SCI_CTRL_RRES);
    return 1;
}

int Trx4_MPI_Shutdown(TRX4_DEV_t* d)
{
    trx4_print("TRX4_DRV: device shutdown\r");
    if (d->uc_reg) {
        // The sources are masked before the buffers go away. uc_reg is tested because a shutdown
        // can follow an initialisation that failed for lack of a register base.
        wr(d, MPI_EINT_EN, 0);
        wr(d, SCI_INTEN, 0);
        wr(d, MPI_IINT_EN, 0);
    }
    d->bInit = TRX_FALSE;
    // bInit is already false at this point, so Trx4_Poll_Check, Trx4_Get_IDC_Msg and the senders
    // turn calls away once the buffers are gone.
    freeBuffers(d);
    return 1;
}

int Trx4_Shutdown(TRX4_DEV_t* d)
{
    if (isMpi(d))
        return Trx4_MPI_Shutdown(d);
    trx4_print("TRX4_DRV: device shutdown\r");
    return 0;
}

// --- receiving ---------------------------------------------------------------

int Trx4_Poll_Check(TRX4_DEV_t* d)
{
    if (!d->bInit || !isMpi(d))
        return 0;
    // With irq_vector 0 this call does the interrupt handler's work itself, and reception moves on
    // only when somebody polls. The result is 1 while at least one message waits in the ring.
    if (d->irq_vector == 0)
        Trx4_IntHandler(d);
    return (d->pRxFifoRead != d->pRxFifoWrite || d->bRxFifoFull) ? 1 : 0;
}

// Takes the oldest message out of the ring and returns its length, 0 when the ring is empty or -1
// when the device is not initialised. The slot is released even if the message was longer than
// size, so a cut tail cannot be fetched later.
int Trx4_Get_IDC_Msg(TRX4_DEV_t* d, unsigned char* buf, int size)
{
    if (!d->bInit || !d->pRxFifoRead)
        return -1;
    if (d->pRxFifoRead == d->pRxFifoWrite && !d->bRxFifoFull)
        return 0;
    TRX4_RX_FIFO_t* s = d->pRxFifoRead;
    int count = s->nBytes < size ? s->nBytes : (size > 0 ? size : 0);
    if (s->bSendIdcViaSciBridge && count > TRX4_TP_HEADER_SIZE) {
        // A message that came over the SCI bridge still carries its 4-byte transport header. It is
        // dropped here, so callers see the IDC header first on both paths: a 12-byte frame is
        // returned as 8 bytes.
        count -= TRX4_TP_HEADER_SIZE;
        memcpy(buf, s->pData + TRX4_TP_HEADER_SIZE, static_cast<size_t>(count));
    } else if (count > 0) {
        memcpy(buf, s->pData, static_cast<size_t>(count));
    }
    emptySlot(s);
    TRX4_RX_FIFO_t* next = s + 1;
    d->pRxFifoRead = next == d->RxFifo + TRX4_REC_FIFO_BLK_NUM ? d->RxFifo : next;
    d->bRxFifoFull = TRX_FALSE;
    // Trx4_Sci_RmeInt and Trx4_Mpi_RxInt mask their receive source when the ring fills up. A slot
    // is free now, so the source is unmasked again; without this, reception would stay stopped
    // after the first full ring. 0x06 is SCI_INTERRUPT_RME with SCI_INTERRUPT_RPF.
    if (isMpi(d)) {
        if (d->bSendIdcViaSciBridge) {
            wr(d, SCI_INTEN, static_cast<uint8_t>((rd(d, SCI_INTEN) & 0xF9) | 0x06));
        } else {
            uint8_t en = rd(d, MPI_EINT_EN);
            if (!(en & MPI_MPINT_INTIDC))
                wr(d, MPI_EINT_EN, en | MPI_MPINT_INTIDC);
        }
    }
    return count;
}

void Trx4_IntHandler(TRX4_DEV_t* d)
{
    if (!d->uc_reg) {
        trx4_print("TRX4_DRV: Trx4_IntHandler failed\r");
        return;
    }
    // The enable mask is read only when something is pending: most calls
    // find nothing, and each register read crosses the local bus.
    uint8_t pending = rd(d, MPI_EINT);
    if (pending)
        pending &= rd(d, MPI_EINT_EN);
    if (!pending)
        return;
    if (pending & MPI_MPINT_INTSCI)
        Trx4_Sci_IntHandler(d);
    if (pending & MPI_MPINT_INTIDC)
        Trx4_Mpi_RxInt(d);
    // The bits are written back after the handlers have run, and only those handled in this pass,
    // so a source that was masked keeps its pending bit.
    wr(d, MPI_EINT, pending);
}

void Trx4_Sci_IntHandler(TRX4_DEV_t* d)
{
    if (!d->uc_reg) {
        trx4_print("TRX4_DRV: Trx4_Sci_IntHandler failed\r");
        return;
    }
    sleepUs(10);
    // The mask 0x0F keeps RFO, RME, RPF and XDU. SCI_INTERRUPT_XPR (0x20) is left untouched
    // because Trx4_Sci_Tx_Polling waits for it and clears it itself.
    uint8_t pending = rd(d, SCI_INT) & rd(d, SCI_INTEN) & 0x0F;
    // After an underrun the frame on its way is lost: the transmitter is reset and both transmit
    // buffers are emptied. The flag in uStatistics lets Trx4_Sci_Tx_Polling stop waiting for an
    // acknowledgement that cannot come.
    if (pending & SCI_INTERRUPT_XDU) {
        wr(d, SCI_CTRL_L, SCI_CTRL_XRES);
        emptyTx(&d->TxFifo);
        emptyTx(&d->TxFifoTPAck);
        d->uStatistics.fetch_or(TRX4_STAT_TX_UNDERRUN);
        wr(d, SCI_INT, SCI_INTERRUPT_XDU);
    }
    // Full chunks are read before the end of the frame is handled. When both are pending, the
    // other order would close the frame before its earlier bytes are in the slot.
    if (pending & SCI_INTERRUPT_RPF)
        Trx4_Sci_RpfInt(d);
    if (pending & SCI_INTERRUPT_RME)
        Trx4_Sci_RmeInt(d);
    if (pending & SCI_INTERRUPT_RFO) {
        wr(d, SCI_CTRL_L, SCI_CTRL_RRES);
        // The frame being received is lost; while the ring is full the write
        // slot is the oldest unread message, which must stay.
        if (!d->bRxFifoFull && d->pRxFifoWrite)
            emptySlot(d->pRxFifoWrite);
        d->SciRxState = SCI_RX_IDLE;
        wr(d, SCI_INT, SCI_INTERRUPT_RFO);
    }
}

void Trx4_Sci_RpfInt(TRX4_DEV_t* d)
{
    TRX4_RX_FIFO_t* s = d->pRxFifoWrite;
    // Another 64-byte chunk fits while the slot holds at most 132 - 64 - 2 = 66 bytes. The first
    // two chunks start at 0 and 64 and are taken; a third would start at 128 and makes the frame
    // an error.
    if (s->nBytes > TRX4_MSG_SIZE - SCI_POOL_SIZE - 2) {
        d->SciRxState = SCI_RX_ERROR;
        emptySlot(s);
        trx4_print("TRX4_DRV: ERROR - RX Error 1, message too long for buffer\r");
    } else if (d->SciRxState != SCI_RX_ERROR) {
        // The bytes are appended to the current write slot and nBytes carries the position from
        // one call to the next. The slot becomes a message only when Trx4_Sci_RmeInt moves the
        // write pointer on.
        d->SciRxState = SCI_RX_ACTIVE;
        s->bSendIdcViaSciBridge = TRX_TRUE;
        for (int i = 0; i < SCI_POOL_SIZE; ++i)
            s->pData[s->nBytes++] = rd(d, SCI_EGRESS);
    }
    wr(d, SCI_INT, SCI_INTERRUPT_RPF);
    wr(d, SCI_CTRL_L, SCI_CTRL_RMC);
}

void Trx4_Sci_RmeInt(TRX4_DEV_t* d)
{
    TRX4_RX_FIFO_t* s = d->pRxFifoWrite;
    // The chip reports the length of the whole frame in 12 bits, while the full chunks before were
    // already read. Of 100 bytes 36 are left; for 128 the remainder is 0 although a full chunk of
    // 64 waits, which the next test corrects.
    int length = (rd(d, SCI_REPORT_H) & 0x0F) << 8 | rd(d, SCI_REPORT_L);
    int n = length % SCI_POOL_SIZE;
    if (n == 0 && length != 0)
        n = SCI_POOL_SIZE;
    if (n == 0)
        trx4_print("TRX4_DRV: ERROR - RX Error, message with length 0\r");
    // A whole frame may have at most 130 bytes. The slot is emptied when the rest does not fit, so
    // the next frame starts at its beginning.
    if (s->nBytes + n > TRX4_MSG_SIZE - 2) {
        d->SciRxState = SCI_RX_ERROR;
        emptySlot(s);
        trx4_print("TRX4_DRV: ERROR - RME: RX Error 1, message too long for buffer\r");
    } else if (d->SciRxState == SCI_RX_ERROR) {
        // The head of this frame was already thrown away as too long: its
        // last chunk is no frame of its own.
        for (int i = 0; i < n; ++i)
            (void)rd(d, SCI_EGRESS);
        emptySlot(s);
    } else {
        uint16_t start = s->nBytes;
        for (int i = 0; i < n; ++i)
            s->pData[start + i] = rd(d, SCI_EGRESS);
        s->nBytes = static_cast<uint16_t>(start + n);
        int unit = frameByte(s, 0) & 0x0F;
        // After the switch to MPI, replies of the register shells and the auxiliary unit are still
        // accepted, because those commands keep using the SCI bridge. Other bridge frames are
        // dumped and dropped in that mode.
        if (d->bSendIdcViaSciBridge || unit == TRX4_ADR_RAMSHELL || unit == TRX4_ADR_IDC_RAMSHELL ||
            unit == TRX4_ADR_AUX) {
            s->bSendIdcViaSciBridge = TRX_TRUE;
            // Acknowledgements and shell replies are used up by Trx4_Sci_Process_Frame and leave
            // the slot to the next frame. A non-zero result means a message for the caller, which
            // keeps the slot.
            if (Trx4_Sci_Process_Frame(d, s)) {
                if (advanceWrite(d)) {
                    trx4_print("TRX4_DRV: ERROR - RME: RxRead Fifo full\r");
                    // With the ring full the write pointer stands on the oldest unread message.
                    // Masking both receive sources keeps the next frame from being written over it
                    // until Trx4_Get_IDC_Msg has freed a slot.
                    wr(d, SCI_INTEN, rd(d, SCI_INTEN) & static_cast<uint8_t>(~(SCI_INTERRUPT_RME | SCI_INTERRUPT_RPF)));
                }
            } else {
                emptySlot(s);
            }
        } else {
            trx4_print("TRX4_DRV: ERROR - RME: RX Error, SCI Bridge message received during MPI Operation. Buffer: \n\r");
            chip_sci_monitor_dump(s->pData, s->nBytes);
            emptySlot(s);
        }
    }
    wr(d, SCI_INT, SCI_INTERRUPT_RME);
    wr(d, SCI_CTRL_L, SCI_CTRL_RMC);
    // The receiver is reset after a frame that was too long, and the state returns to idle in
    // either case so that the error does not carry over to the next frame.
    if (d->SciRxState == SCI_RX_ERROR)
        wr(d, SCI_CTRL_L, SCI_CTRL_RRES);
    d->SciRxState = SCI_RX_IDLE;
}

// Sorts a received frame by its source unit and returns 1 only for a command message, which stays
// in the ring. Replies are turned into the fields Trx4_Sci_Tx_Polling and waitCrc look at: txErr,
// bTxAckReceived, last_aux_value and last_rs_value. Bytes missing from a short frame read as 0.
int Trx4_Sci_Process_Frame(TRX4_DEV_t* d, TRX4_RX_FIFO_t* s)
{
    const int len = s->nBytes;
    const uint8_t b0 = frameByte(s, 0), b1 = frameByte(s, 1), b2 = frameByte(s, 2), b3 = frameByte(s, 3);
    if (b1 != TRX4_ADR_HOST && b1 != TRX4_ADR_HOST_ANY) {
        trx4_print("TRX4_DRV: RME: Wrong Host Address: %02X\r\n", b1);
        return 0;
    }
    const int unit = b0 & 0x0F;
    switch (unit) {
    case TRX4_ADR_PAMDSL_0:
    case TRX4_ADR_PAMDSL_1:
    case TRX4_ADR_PAMDSL_2:
    case TRX4_ADR_PAMDSL_3:
        return 0;
    case TRX4_ADR_RAMSHELL:
    case TRX4_ADR_IDC_RAMSHELL:
    case TRX4_ADR_AUX:
        if ((b2 & 0xF0) == TRX4_RS_REPLY_POS) {
            d->txErr.store(TRX_FALSE);
            if (unit == TRX4_ADR_AUX)
                d->last_aux_value = len < 4 ? 0 : b3;
            // A reply that carries a value has it in bytes 3 to 6, lowest byte first: 78 56 34 12
            // gives 0x12345678. This is where the CRC that waitCrc looks for comes from. Shorter
            // replies leave the last value as it was.
            if (len > 6) {
                for (int i = 0; i < len; ++i)
                    trx4_print(" %x ", s->pData[i]);
                d->last_rs_value = static_cast<uint32_t>(b3) | static_cast<uint32_t>(frameByte(s, 4)) << 8 |
                                   static_cast<uint32_t>(frameByte(s, 5)) << 16 |
                                   static_cast<uint32_t>(frameByte(s, 6)) << 24;
                trx4_print("TRX4_DRV: RME: CRC = %08X\r\n", d->last_rs_value);
            }
        } else {
            d->txErr.store(TRX_TRUE);
            trx4_print("TRX4_DRV: RME: AUX/RAMSHELL ACK - FAILED (err = %02x)\r\n", b2 & 0xF0);
        }
        // Set for refusals too: it ends the wait in Trx4_Sci_Tx_Polling, and txErr then tells how
        // the command went.
        d->bTxAckReceived.store(TRX_TRUE);
        return 0;
    case TRX4_ADR_IDC_CTRLR: {
        trx4_print("TRX4_DRV: TP LEN: %d\r\n", len);
        // Bit 0 of the byte is the odd/even bit and the rest names the kind of frame, so a
        // positive acknowledgement (0x44) arrives as 0x88 or 0x89.
        switch (b2 >> 1) {
        case TRX4_TP_POS_ACK:
            trx4_print("TRX4_DRV: RME: TP ACK - POS\r");
            d->txErr.store(TRX_FALSE);
            // Keeps which odd/even value was acknowledged; Trx4_Send_IDC_Msg moves on to the other
            // value when it is the one it sent.
            d->TranspData.TxLastAckOddEven = static_cast<int8_t>(b2 & 1);
            d->bTxAckReceived.store(TRX_TRUE);
            return 0;
        case TRX4_TP_RES_ACK:
            trx4_print("TRX4_DRV: RME: TP - RESET\r");
            // Both directions go back to the state of Trx4_MPI_Init, so the next message is sent
            // with bit 0 and no earlier one counts as received.
            d->TranspData.TxOddEven = 0;
            d->TranspData.RxOddEven = -1;
            return 0;
        case TRX4_TP_CMD_MSG:
            // A message needs at least 4 bytes of transport header and 4 of IDC header. Shorter
            // ones are answered with a NAK and not kept, so code reading the ring finds a complete
            // IDC header.
            if (len >= TRX4_TP_HEADER_SIZE + TRX4_MSG_HEADER_SIZE) {
                Trx4_Send_TP_Ack(d, b2 & 1, 0);
                return 1;
            }
            trx4_print("TRX4_DRV: RME: Send TP NAK - msg too short (<8)\r");
            Trx4_Send_TP_Ack(d, b2 & 1, 1);
            return 0;
        case TRX4_TP_NEG_ACK:
            trx4_print("TRX4_DRV: RME: TP ACK - NEG\r");
            trx4_print("TRX4_DRV: RME:%02x %02x\r\n", b0, b1);
            trx4_print("TRX4_DRV: RME:%02x %02x\r\n", b2, b3);
            switch (b3 & 0x0F) {
            case TRX4_TP_NAK_ONE_BYTE:
                trx4_print("TRX4_DRV: 1byte message\r");
                break;
            case TRX4_TP_NAK_NOT_HEADER:
                trx4_print("TRX4_DRV: Not a message header (bit 31 set)\r");
                break;
            case TRX4_TP_NAK_LENGTH:
                trx4_print("TRX4_DRV: Invalid payload length \r");
                break;
            case TRX4_TP_NAK_STATUS:
                trx4_print("TRX4_DRV: Error status %x \r\n", b3 & 0xF0);
                break;
            default:
                break;
            }
            // A NAK ends the wait like an acknowledgement but leaves txErr set, which makes
            // Trx4_Send_IDC_Msg repeat the message.
            d->txErr.store(TRX_TRUE);
            d->bTxAckReceived.store(TRX_TRUE);
            return 0;
        default:
            trx4_print("TRX4_DRV: RME: TP - Unknown header\r");
            return 0;
        }
    }
    default:
        trx4_print("TRX4_DRV: RME: Unknown HDLC source: %02X\r\n", b0);
        return 0;
    }
}

void Trx4_Mpi_RxInt(TRX4_DEV_t* d)
{
    // The FIFO level is in 32-bit words: 3 words are 12 bytes, and the 6-bit field allows up to
    // 252, more than the 132 a slot holds.
    int count = (rd(d, MPI_EFSTAT) & MPI_EFSTAT_WORDS) * 4;
    if (count == 0) {
        trx4_print("TRX4_DRV: Trx4_Mpi_RxInt: RX Error, message with length 0\r");
        return;
    }
    TRX4_RX_FIFO_t* s = d->pRxFifoWrite;
    if (s->nBytes > TRX4_MSG_SIZE) {
        trx4_print("TRX4_DRV: Trx4_Mpi_RxInt: RX Error 1, message (%d bytes) too long for buffer\r\n", count);
        emptySlot(s);
        for (int i = 0; i < TRX4_MSG_SIZE; ++i)
            (void)rd(d, MPI_EGRESS);
        return;
    }
    // Of a 140-byte message the first 132 bytes are kept and 8 are read away below.
    int keep = count;
    if (s->nBytes + count > TRX4_MSG_SIZE) {
        trx4_print("TRX4_DRV: Trx4_Mpi_RxInt: RX Error 1, message (%d bytes) too long for buffer --> Limit Message, "
                   "loose msg-tail\r\n",
                   count);
        keep = TRX4_MSG_SIZE - s->nBytes;
    }
    for (int i = 0; i < keep; ++i)
        s->pData[s->nBytes++] = rd(d, MPI_EGRESS);
    // The tail that did not fit is read away, so it is not taken for the
    // head of the next message.
    for (int i = keep; i < count; ++i)
        (void)rd(d, MPI_EGRESS);
    s->bSendIdcViaSciBridge = TRX_FALSE;
    // Called before the write pointer moves on, while s is still the slot just filled.
    noteReceivedMessage(d, s->pData, s->nBytes);
    if (advanceWrite(d)) {
        trx4_print("TRX4_DRV: Trx4_Mpi_RxInt: RxRead Fifo full\r");
        // Masks the MPI source until Trx4_Get_IDC_Msg frees a slot; the write pointer now stands
        // on the oldest unread message.
        wr(d, MPI_EINT_EN, rd(d, MPI_EINT_EN) & static_cast<uint8_t>(~MPI_MPINT_INTIDC));
    }
}

// --- sending -----------------------------------------------------------------

int Trx4_Send_TP_Ack(TRX4_DEV_t* d, int oddEven, int nak)
{
    trx4_print("TRX4_DRV: TX TP ACK Odd %d, nak %d\r\n", oddEven, nak);
    // For device 15 the frame is F3 F1, then 88 or 89 for an acknowledgement and 8E or 8F for a
    // NAK, then 00. It has a buffer of its own, so a command waiting in TxFifo is not overwritten.
    unsigned char f[TRX4_TP_HEADER_SIZE] = {
        TRX4_ADR_HOST, TRX4_ADR_DEVICE(d->nDevAddress, TRX4_ADR_IDC_CTRLR),
        static_cast<unsigned char>(((nak ? TRX4_TP_NEG_ACK : TRX4_TP_POS_ACK) << 1) | (oddEven & 1)), 0x00};
    loadTx(&d->TxFifoTPAck, f, sizeof f);
    if (oddEven == d->TranspData.RxOddEven)
        trx4_print("TRX4_TP: Double msg?? Same odd/even bit\r");
    if (!isMpi(d))
        return 0;
    // The four bytes go out at once and without waiting for the transmitter; Trx4_Sci_XprInt
    // prefers this buffer to TxFifo.
    Trx4_Sci_XprInt(d);
    // The bit is remembered only after a positive answer, so a message repeated after a NAK is not
    // reported as a double one.
    if (!nak)
        d->TranspData.RxOddEven = static_cast<int8_t>(oddEven & 1);
    return 1;
}

// Sends the next chunk of up to 64 bytes and returns; a longer frame needs further calls, with
// nSent and nBytes keeping the place. A frame of 132 bytes goes out as 64, 64 and 4.
void Trx4_Sci_XprInt(TRX4_DEV_t* d)
{
    TRX4_TX_FIFO_t* t = d->TxFifoTPAck.nBytes ? &d->TxFifoTPAck : &d->TxFifo;
    if (!t->nBytes || !t->pData)
        return;
    int n = t->nBytes < SCI_POOL_SIZE ? t->nBytes : SCI_POOL_SIZE;
    // One byte every 10 us: each pause runs to 10 us after the write before
    // it, so the time a write itself takes does not stretch the pacing.
    b500::Clock& clk = b500::clock();
    int64_t due = clk.monotonicNs();
    for (int i = 0; i < n; ++i) {
        wr(d, SCI_INGRESS, t->pData[t->nSent + i]);
        due += 10 * 1000;
        clk.sleepNs(due - clk.monotonicNs());
    }
    t->nSent = static_cast<uint16_t>(t->nSent + n);
    t->nBytes = static_cast<uint16_t>(t->nBytes - n);
    // While bytes are left only the chunk is released. The last chunk also sets SCI_CTRL_HIGH_XME,
    // which ends the frame.
    wr(d, SCI_CTRL_H, t->nBytes ? SCI_CTRL_HIGH_XTF : SCI_CTRL_HIGH_XTF | SCI_CTRL_HIGH_XME);
}

// Sends the loaded frame and waits for the chip's answer; 1 means acknowledged. The caller must
// set txErr before the call, because a positive answer is what clears it: after a timeout or an
// underrun it is still set and the result is 0.
int Trx4_Sci_Tx_Polling(TRX4_DEV_t* d)
{
    TRX4_TX_FIFO_t* t = d->TxFifoTPAck.nBytes ? &d->TxFifoTPAck : &d->TxFifo;
    if (!t->nBytes) {
        my_printf("Trx4_Sci_Tx_Polling: No ACK or TxFifo found.\n");
        return 0;
    }
    if (!d->uc_reg) {
        my_printf("Trx4_Sci_Tx_Polling: uc_reg=NULL\n");
        return 0;
    }
    // Cleared before the first byte goes out, so that an answer left over from an earlier command
    // does not end this wait.
    d->bTxAckReceived.store(TRX_FALSE);
    d->uStatistics.fetch_and(~TRX4_STAT_TX_UNDERRUN);
    while (t->nBytes) {
        Trx4_Sci_XprInt(d);
        bool ready = false;
        // Up to 50000 looks with 100 us between them, so at least 5 s pass before the transmitter
        // is given up. The bit is cleared afterwards, as it must show the next chunk's completion
        // and not this one's.
        for (int i = 0; i < SCI_TX_POLLING_TRIES; ++i) {
            if (rd(d, SCI_INT) & SCI_INTERRUPT_XPR) {
                ready = true;
                break;
            }
            sleepUs(SCI_TX_POLLING_DELAY);
        }
        wr(d, SCI_INT, SCI_INTERRUPT_XPR);
        if (!ready) {
            my_printf("Trx4_Sci_Tx_Polling: SCI_INTERRUPT_XPR missing\n");
            return 0;
        }
    }
    bool ended = false;
    for (int i = 0; i < SCI_TX_POLLING_TRIES; ++i) {
        // The answer is received by this very call: the handler reads the frame and
        // Trx4_Sci_Process_Frame sets the flags tested next. Messages that arrive meanwhile go
        // into the ring as usual.
        Trx4_IntHandler(d);
        if (d->bTxAckReceived.load()) {
            ended = true;
            break;
        }
        // An underrun has already emptied the buffers, so waiting the full 5 s would gain nothing;
        // txErr is still set and the caller sends again.
        if (d->uStatistics.load() & TRX4_STAT_TX_UNDERRUN) {
            d->uStatistics.fetch_and(~TRX4_STAT_TX_UNDERRUN);
            ended = true;
            break;
        }
        sleepUs(SCI_TX_POLLING_DELAY);
    }
    if (!ended)
        my_printf("Trx4_Sci_Tx_Polling: ACK missing\n");
    if (!d->txErr.load())
        return 1;
    my_printf("Trx4_Sci_Tx_Polling: txErr Set\n");
    return 0;
}

namespace {

enum class Shell { Dsl, Controller };

// One register shell command over the SCI bridge, up to three attempts.
int sendShell(TRX4_DEV_t* d, Shell shell, unsigned char cmd, uint32_t param, const unsigned char* data, uint16_t len)
{
    const bool dsl = shell == Shell::Dsl;
    if (!d->bInit) {
        if (dsl)
            trx4_print("Trx4_Send_RS_Msg: Dev not init\n");
        else
            trx4_print("TRX4_DRV: ERROR - IDC RS send message not possible, if not initialized. msg:0x%02X "
                       "param:0x%08X len:%d\r\n",
                       cmd, param, len);
        return 0;
    }
    // The payload must be whole 32-bit words, at most 56 bytes; with the 8-byte header the frame
    // then fills exactly one 64-byte chunk. A command without payload passes length 0 and may pass
    // null.
    if (len > TRX4_RS_DATA_MAX || len % 4 != 0 || (len && !data)) {
        if (dsl)
            trx4_print("Trx4_Send_RS_Msg wrong length %d", len);
        else
            trx4_print("TRX4_DRV: ERROR - Trx4_Send_IDC_RS_Msg wrong length\r\n");
        return 0;
    }
    if (!isMpi(d)) {
        if (dsl)
            trx4_print("Error Ether MPI or SCI specified.\n");
        return 0;
    }
    unsigned char f[TRX4_RS_HEADER_SIZE + TRX4_RS_DATA_MAX];
    f[0] = TRX4_ADR_HOST;
    f[1] = TRX4_ADR_DEVICE(d->nDevAddress, dsl ? TRX4_ADR_RAMSHELL : TRX4_ADR_IDC_RAMSHELL);
    f[2] = 0x00;
    f[3] = cmd;
    // The command byte is followed by the parameter, lowest byte first. For RAM writes it is a
    // word address, for register writes the value.
    f[4] = static_cast<unsigned char>(param);
    f[5] = static_cast<unsigned char>(param >> 8);
    f[6] = static_cast<unsigned char>(param >> 16);
    f[7] = static_cast<unsigned char>(param >> 24);
    // The bytes of each word are reversed, because the images are big-endian and the shell takes
    // the lowest byte first: 11 22 33 44 goes out as 44 33 22 11.
    for (int i = 0; i < len; i += 4)
        for (int k = 0; k < 4; ++k)
            f[TRX4_RS_HEADER_SIZE + i + k] = data[i + 3 - k];
    for (int attempt = 0; attempt < TRX4_RS_ATTEMPTS; ++attempt) {
        // The frame is loaded again for each attempt since sending uses up nBytes, and txErr is
        // set again so that an unanswered attempt counts as failed.
        loadTx(&d->TxFifo, f, TRX4_RS_HEADER_SIZE + len);
        d->txErr.store(TRX_TRUE);
        if (Trx4_Sci_Tx_Polling(d)) {
            emptyTx(&d->TxFifo);
            return 1;
        }
        trx4_print(dsl ? "MPI: Unable to send RS message. Try to resent.\n"
                       : "MPI: Unable to send IDC RS message. Try to resent.\r\n");
    }
    emptyTx(&d->TxFifo);
    trx4_print(dsl ? "TRX4_DRV: ERROR - MPI: Failed to send RS message\r\n" : "MPI: Failed to send IDC RS message\r\n");
    return 0;
}

}  // namespace

int Trx4_Send_RS_Msg(TRX4_DEV_t* d, unsigned char cmd, uint32_t param, const unsigned char* data, uint16_t len)
{
    return sendShell(d, Shell::Dsl, cmd, param, data, len);
}

int Trx4_Send_IDC_RS_Msg(TRX4_DEV_t* d, unsigned char cmd, uint32_t param, const unsigned char* data, uint16_t len)
{
    return sendShell(d, Shell::Controller, cmd, param, data, len);
}

int Trx4_Send_Aux_Msg(TRX4_DEV_t* d, unsigned char reg, unsigned char value)
{
    if (!d->bInit) {
        trx4_print("TRX4_DRV: ERROR - not initialized - Trx4_Send_Aux_Msg(reg:0x%04X param:0x%04X)\r\n", reg, value);
        return 0;
    }
    // Without MPI as the active interface nothing is sent. The bInit test above also makes
    // startTransport fail when Trx4_Init did not succeed.
    if (!isMpi(d))
        return 0;
    trx4_print("TRX4_DRV: Trx4_Send_Aux_Msg(reg:0x%04X param:0x%04X)\r\n", reg, value);
    trx4_print("TRX4_DRV: Trx4_Send_Aux_Msg: polling mode\r");
    const unsigned char f[4] = {TRX4_ADR_HOST, TRX4_ADR_DEVICE(d->nDevAddress, TRX4_ADR_AUX), reg, value};
    // Same scheme as the shell commands: three attempts, with the frame loaded and txErr set
    // before each. On success last_aux_value holds the byte the chip returned.
    for (int attempt = 0; attempt < TRX4_RS_ATTEMPTS; ++attempt) {
        loadTx(&d->TxFifo, f, sizeof f);
        d->txErr.store(TRX_TRUE);
        if (Trx4_Sci_Tx_Polling(d)) {
            emptyTx(&d->TxFifo);
            trx4_print("TRX4_DRV: LAST_AUX_VALUE = 0x%08X\r\n", d->last_aux_value);
            return 1;
        }
        trx4_print("TRX4_DRV: ERROR - Unable to send AUX message. Try to resent.\r");
    }
    emptyTx(&d->TxFifo);
    trx4_print("TRX4_DRV: ERROR - Failed to send AUX message\r");
    return 0;
}

int Trx4_Mpi_Tx(TRX4_DEV_t* d)
{
    if (!d->uc_reg) {
        trx4_print("TRX4_DRV: Trx4_Mpi_Tx failed\r");
        return 0;
    }
    // Bit 0 of MPI_IINT is set below to hand a message over; while it still reads 1 the FIFO is
    // not refilled. Ten looks with 10 ms between them give the chip about 90 ms.
    for (int i = 0;; ++i) {
        if (!(rd(d, MPI_IINT) & 1))
            break;
        if (i + 1 >= MPI_TX_WAIT_TRIES) {
            trx4_print("TRX4_DRV: ERROR - MPI message sending failed.\r");
            return 0;
        }
        b500::clock().sleepMs(MPI_TX_WAIT_MS);
    }
    TRX4_TX_FIFO_t* t = &d->TxFifo;
    if (!t->nBytes) {
        trx4_print("TRX4_DRV: ERROR - MPI message sending failed, %d bytes\r\n", t->nBytes);
        return 0;
    }
    for (int i = 0; i < t->nBytes; ++i)
        wr(d, MPI_INGRESS, t->pData[i]);
    if (d->bFwDownloaded && t->nBytes >= TRX4_MSG_HEADER_SIZE) {
        // Id and TCID are recorded before the message is handed over, so an acknowledgement that
        // arrives at once already finds its command pending.
        d->uLastCmdId.store(static_cast<uint16_t>(GET_IDC_HEADER_MSGID(t->pData)));
        d->uLastCmdTcId.store(static_cast<uint16_t>(GET_IDC_HEADER_TCID(t->pData)));
        d->uStatistics.fetch_or(TRX4_STAT_CMD_PENDING);
    }
    t->nSent = t->nBytes;
    t->nBytes = 0;
    d->txErr.store(TRX_FALSE);
    // The hand-over comes last, after the whole message is in the FIFO.
    wr(d, MPI_IINT, 1);
    return 1;
}

// Puts a message into the receive ring as if the chip had sent it, without touching the chip's
// FIFO. The length was checked by Trx4_Send_IDC_Msg, which is why the copy needs no limit of its
// own.
int Trx4_Send_IDC_Msg_Hook(TRX4_DEV_t* d, const unsigned char* msg, int len)
{
    unsigned id = (len > 1 ? msg[1] << 3 : 0) | msg[0] >> 5;
    trx4_print("TRX4_DRV: Send_IDC_Msg_Hook MSGID=%d (0x%x)\n\r", id, id);
    if (d->bRxFifoFull) {
        // Every slot holds an unread message: none of them is overwritten.
        trx4_print("TRX4_DRV: ERROR - Send_IDC_Msg_Hook: RxRead Fifo full, message dropped\r\n");
        return 0;
    }
    TRX4_RX_FIFO_t* s = d->pRxFifoWrite;
    memcpy(s->pData, msg, static_cast<size_t>(len));
    s->nBytes = static_cast<uint16_t>(len);
    // Marks the slot as having no transport header, so Trx4_Get_IDC_Msg returns the message whole.
    s->bSendIdcViaSciBridge = TRX_FALSE;
    if (advanceWrite(d)) {
        trx4_print("TRX4_DRV: Trx4_Mpi_RxInt: RxRead Fifo full\n\r");
        wr(d, MPI_EINT_EN, rd(d, MPI_EINT_EN) & static_cast<uint8_t>(~MPI_MPINT_INTIDC));
    }
    return len;
}

// Returns len on success, 0 when the message could not be delivered and -1 when the arguments or
// the device state rule it out. Depending on bSendIdcViaSciBridge it goes over the SCI bridge with
// a transport header or straight into the MPI FIFO.
int Trx4_Send_IDC_Msg(TRX4_DEV_t* d, const unsigned char* msg, int len)
{
    if (len <= 0 || len > TRX4_MSG_SIZE || !d->bInit || !msg)
        return -1;
    unsigned id = (len > 1 ? msg[1] << 3 : 0) | msg[0] >> 5;
    // Ids 0x7E0 to 0x7FF are looped back instead of sent; a second byte of 0xFC or more is enough
    // for that, since it gives the upper eight bits of the id.
    if ((id & TRX4_MSGID_LOOPBACK_MASK) == TRX4_MSGID_LOOPBACK_MASK)
        return Trx4_Send_IDC_Msg_Hook(d, msg, len);

    unsigned char frame[TRX4_MSG_SIZE];
    int frameLen = len;
    const bool bridge = d->bSendIdcViaSciBridge != 0;
    if (bridge) {
        // The transport header has to fit in the same 132-byte buffer.
        if (len + TRX4_TP_HEADER_SIZE > TRX4_MSG_SIZE)
            return -1;
        frame[0] = TRX4_ADR_HOST;
        frame[1] = TRX4_ADR_DEVICE(d->nDevAddress, TRX4_ADR_IDC_CTRLR);
        frame[3] = 0x00;
        memcpy(frame + TRX4_TP_HEADER_SIZE, msg, static_cast<size_t>(len));
        frameLen = len + TRX4_TP_HEADER_SIZE;
        // -1 matches neither odd/even value, so the bit cannot be advanced by the acknowledgement
        // of an earlier message.
        d->TranspData.TxLastAckOddEven = -1;
    } else {
        memcpy(frame, msg, static_cast<size_t>(len));
    }
    if (!isMpi(d))
        return 0;

    for (int attempt = 0;; ++attempt) {
        // The byte is built anew for each attempt because TxOddEven may have changed since the
        // last one, by an acknowledgement or a transport reset.
        if (bridge)
            frame[2] = static_cast<unsigned char>((TRX4_TP_CMD_MSG << 1) | (d->TranspData.TxOddEven & 1));
        loadTx(&d->TxFifo, frame, frameLen);
        d->txErr.store(TRX_TRUE);
        if (bridge) {
            if (attempt > 0)
                trx4_print("TRX4_DRV: retry = %d\r\n", attempt);
            int ok = Trx4_Sci_Tx_Polling(d);
            if (!ok)
                trx4_print("TRX4_DRV: ERROR - Message sent, errors = %d\r\n", attempt + 1);
            // The bit changes when an acknowledgement names it. After a timeout or a NAK it stays,
            // so the repetition carries the same bit and the receiver can tell it from a new
            // message.
            if (d->TranspData.TxLastAckOddEven == d->TranspData.TxOddEven)
                d->TranspData.TxOddEven = static_cast<int8_t>(d->TranspData.TxOddEven ^ 1);
            if (ok)
                break;
            // The bridge path gives up after six attempts (0 to 5), the MPI path below after five.
            // The frame is logged in hex before it is discarded.
            if (attempt >= SEND_MSG_MAX_REP_NUMBER) {
                trx4_print("TRX4_DRV: ERROR - Too many repetitions, sending IDC message discarded.\r");
                for (int i = 0; i < frameLen; ++i)
                    trx4_print("%02X ", frame[i]);
                trx4_print("\r\n");
                emptyTx(&d->TxFifo);
                return 0;
            }
        } else {
            if (Trx4_Mpi_Tx(d) && !d->txErr.load())
                break;
            if (attempt + 1 >= SEND_MSG_MAX_REP_NUMBER) {
                // An interrupt mask of zero suggests that the chip was reset after the driver set
                // it up, as Trx4_MPI_Init writes a non-zero mask; the message tells the two cases
                // apart.
                if (rd(d, MPI_IINT_EN))
                    trx4_print("TRX4_DRV: ERROR - FW not responding\r");
                else
                    trx4_print("TRX4_DRV: ERROR - FW not loaded, driver not initialzed after reset\r");
                emptyTx(&d->TxFifo);
                return 0;
            }
        }
    }
    emptyTx(&d->TxFifo);
    return len;
}

// Builds the IDC header around a payload of at most 120 bytes in whole words and sends it to
// g_trxDev. Returns 1 or 0, unlike Trx4_Send_IDC_Msg with its byte count.
int chip_send_idc_msg(uint16_t id, const unsigned char* payload, uint16_t len)
{
    if (len >= 121) {
        trx4_print("CHIP[%02d]: IDC: invalid length: %d\n\r", 0, len);
        return 0;
    }
    if (len % 4 != 0) {
        trx4_print("CHIP[%02d]: IDC: non aligned length: %d\n\r", 0, len);
        return 0;
    }
    unsigned char msg[TRX4_MSG_SIZE] = {};
    // The length goes out in words in the low five bits, and the id is split over both bytes. Id
    // 0x164 with 8 bytes gives 82 2C: two words, the low id bits 4 shifted up by five, then 0x164
    // >> 3.
    msg[0] = static_cast<unsigned char>(((len / 4) & 0x1F) | (id & 7) << 5);
    msg[1] = static_cast<unsigned char>(id >> 3);
    // FF 07 is the TCID 0x7FF, TRX4_TCID_NONE, with a return code of 0.
    msg[2] = 0xFF;
    msg[3] = 0x07;
    // A null payload with a length is allowed and sends zeros, as the buffer starts cleared.
    if (payload && len)
        memcpy(msg + TRX4_MSG_HEADER_SIZE, payload, len);
    int n = len + TRX4_MSG_HEADER_SIZE;
    int r = Trx4_Send_IDC_Msg(&g_trxDev, msg, n);
    if (r != n) {
        trx4_print("CHIP[%02d]: write of nBytes %d bytes failed, %d bytes written\n\r", 0, n, r);
        return 0;
    }
    return 1;
}

unsigned char Trx4_Write_MPI_CON(TRX4_DEV_t* d, unsigned char value)
{
    // The value counts as written once it reads back the same; up to 513 attempts are made. The
    // register needs this because Trx4_IDC_Start releases the interface controller through it.
    // 0xFF is returned when no attempt succeeded.
    for (int tries = 0; tries < MPI_CON_WRITE_TRIES; ++tries) {
        // A short settling pause that grows with every attempt.
        for (volatile int spin = 0; spin < tries; spin = spin + 1) {
        }
        wr(d, MPI_CON, value);
        unsigned char back = rd(d, MPI_CON);
        if (back == value)
            return back;
    }
    trx4_print("Trx4_Write_MPI_CON : number of tries expired\r");
    return 0xFF;
}

// --- configuration operations ---------------------------------------------------

int Trx4_Get_Config(TRX4_DEV_t* d, TRX4_CONFIG_t*)
{
    if (!d->bInit)
        return 0;
    trx4_print("TRX4_DRV: GetConfig()\r");
    return 1;
}

int Trx4_Set_Config(TRX4_DEV_t* d, TRX4_CONFIG_t*)
{
    if (!d->bInit)
        return 0;
    trx4_print("TRX4_DRV: SetConfig()\r");
    return 1;
}

int Trx4_Get_If(TRX4_DEV_t* d, TRX4_IF_t* pIf)
{
    trx4_print("TRX4_DRV: Get_If %02x.\r\n", d->ActiveIf);
    if (!pIf)
        return 0;
    *pIf = d->ActiveIf;
    return 1;
}

int Trx4_Set_If(TRX4_DEV_t* d, int nIf)
{
    trx4_print("TRX4_DRV: Set_If %02x.\r\n", nIf);
    // Only the choice is stored; nothing is written to the chip. It must precede Trx4_Init, which
    // sets up the interface chosen.
    if (nIf != TRX4_IF_SCI && nIf != TRX4_IF_MPI)
        return 0;
    d->ActiveIf = static_cast<TRX4_IF_t>(nIf);
    return 1;
}

int Trx4_Get_Register(TRX4_DEV_t* d, int nReg, unsigned char* pValue)
{
    if (!d->uc_reg || !pValue)
        return 0;
    // The number is reduced to 0-31, so 33 reads register 1 instead of an address past the
    // register block.
    int reg = nReg & (TRX4_REG_COUNT - 1);
    *pValue = rd(d, reg);
    trx4_print("TRX4_DRV: register [0x%08x + 0x%0x] = 0x%02x.\r\n", static_cast<unsigned>(d->uc_reg),
               reg * TRX4_REG_SPACING, *pValue);
    return 1;
}

int Trx4_Set_Register(TRX4_DEV_t* d, int nReg, unsigned char value)
{
    if (!d->uc_reg)
        return 0;
    wr(d, nReg & (TRX4_REG_COUNT - 1), value);
    return 1;
}

// Mask and address are each spread over two registers, the high byte in SCI_ACFG_3 or SCI_ACFG_2
// and the low byte in SCI_ACFG_1 or SCI_ACFG_0. The two lowest bits of the low registers do not
// belong to the filter and read as 0 here.
int Trx4_Get_Address_Filter(TRX4_DEV_t* d, uint16_t* pMask, uint16_t* pAddr)
{
    if (!d->uc_reg || !pMask || !pAddr)
        return 0;
    *pMask = static_cast<uint16_t>(rd(d, SCI_ACFG_3) << 8 | (rd(d, SCI_ACFG_1) & 0xFC));
    *pAddr = static_cast<uint16_t>(rd(d, SCI_ACFG_2) << 8 | (rd(d, SCI_ACFG_0) & 0xFC));
    trx4_print("TRX4_DRV: TRX4_DEV: Get_Address_Filter Mask = %04X, Addr = %04X\r\n", *pMask, *pAddr);
    return 1;
}

int Trx4_Set_Address_Filter(TRX4_DEV_t* d, uint16_t mask, uint16_t addr)
{
    trx4_print("TRX4_DEV: Set_Address_Filter Mask = %04X, Addr = %04X\r\n", mask, addr);
    if (!d->uc_reg)
        return 0;
    wr(d, SCI_ACFG_3, static_cast<uint8_t>(mask >> 8));
    // The two lowest bits are kept as they are in the register: mask 0xFFFF with 0x01 in
    // SCI_ACFG_1 writes 0xFD. Trx4_Get_Address_Filter would then report 0xFFFC.
    wr(d, SCI_ACFG_1, static_cast<uint8_t>((rd(d, SCI_ACFG_1) & 0x03) | (mask & 0xFC)));
    wr(d, SCI_ACFG_2, static_cast<uint8_t>(addr >> 8));
    wr(d, SCI_ACFG_0, static_cast<uint8_t>((rd(d, SCI_ACFG_0) & 0x03) | (addr & 0xFC)));
    return 1;
}

void chip_sci_monitor_dump(const unsigned char* p, int n)
{
    // Starts a new line with the offset after every 16 bytes and puts a colon between the two
    // halves of a line.
    for (int i = 0; i < n; ++i) {
        if (i % 16 == 0) {
            if (i)
                trx4_print("\n\r");
            trx4_print("0x%04X  ", i);
        } else if (i % 16 == 8) {
            trx4_print(": ");
        }
        trx4_print("%02X ", p[i]);
    }
    trx4_print("\n\r");
}

// === Firmware download over the SCI bridge and the interface controller start ===

namespace {

// The block of the image at offset `at`; bytes beyond the image go out as
// zeros.
void takeBlock(const unsigned char* image, unsigned int size, unsigned int at, unsigned char* block)
{
    // Clearing first pads a block that reaches past the image. The test of at comes before the
    // subtraction, which would wrap for an offset beyond the end.
    memset(block, 0, DL_BLK_SIZE);
    if (at < size) {
        unsigned int n = size - at < DL_BLK_SIZE ? size - at : DL_BLK_SIZE;
        memcpy(block, image + at, n);
    }
}

uint32_t wordAt(const unsigned char* image, unsigned int at) { return trx4wire::getBe32(image + at); }

// Waits for the CRC reply of a check: up to `tries` comparisons, each failed
// one followed by a 100 ms pause and one poll of the chip. Returns the number
// of comparisons left when the value arrived (0: timed out).
int waitCrc(TRX4_DEV_t* d, uint32_t expected, int tries)
{
    // last_rs_value changes only when a shell reply is processed, so it is the poll below that
    // lets the CRC arrive. The callers put TRX4_CRC_MARKER there first, otherwise the value of an
    // earlier check could pass for this one. 19 tries take about 1.9 s, 99 about 9.9 s.
    int counter = tries;
    while (counter > 0) {
        if (d->last_rs_value == expected)
            break;
        b500::clock().sleepMs(TRX4_CRC_WAIT_MS);
        Trx4_Poll_Check(d);
        --counter;
    }
    return counter;
}

// Sends one section as 56-byte RAM blocks: word addresses first..end (in
// words, step 14), image bytes from `imageAt` on.
bool sendBlocks(TRX4_DEV_t* d, bool dsl, uint32_t firstByte, uint32_t endByte, uint32_t imageAt,
                const unsigned char* image, unsigned int size, const char* failFmt, bool pause)
{
    unsigned char block[DL_BLK_SIZE];
    // firstByte and endByte are byte addresses in the chip's RAM, while the chip is given at / 4,
    // so the word address grows by 14 per block. Blocks go out whole: the 147456 bytes of LDSP
    // code take 2634 of them, and the last one carries 8 bytes of code and the 48 image bytes
    // after it.
    for (uint32_t at = firstByte; at < endByte; at += DL_BLK_SIZE) {
        trx4_print("#");
        takeBlock(image, size, imageAt + (at - firstByte), block);
        int ok = dsl ? Trx4_Send_RS_Msg(d, CMD_WR_RAM_RS, at / 4, block, DL_BLK_SIZE)
                     : Trx4_Send_IDC_RS_Msg(d, CMD_WR_RAM_IDC_RS, at / 4, block, DL_BLK_SIZE);
        if (!ok) {
            if (failFmt)
                trx4_print(failFmt, at / 4);
            return false;
        }
        if (pause)
            b500::clock().sleepNs(10 * 1000);
    }
    return true;
}

}  // namespace

// Loads the LDSP in a fixed order: stop it, load and check the code RAM, switch to the data RAM,
// load and check that, then set the data pointer and mark the firmware valid. A failing step ends
// the download with 0, before the valid bit is set.
int Trx4_DSL_Download(TRX4_DEV_t* d, const unsigned char* image, unsigned int size)
{
    my_printf("TRX4_DRV: LDSP image address 0x%08X, size %d bytes\r\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(image)), size);
    // The layout is fixed; a shorter image would be read past its end.
    if (!image || size < DL_IMAGE_SIZE) {
        trx4_print("TRX4_DRV: ERROR - LDSP image size invalid\r\n");
        return 0;
    }
    d->bSendIdcViaSciBridge = TRX_TRUE;
    my_printf("LDSP stop all PAMDSLs\n");
    // The LDSP is stopped and the valid bit cleared before its RAM is overwritten, so it does not
    // run half-loaded code.
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWSTART, 0, nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWSTART failed.\n");
        return 0;
    }
    trx4_print("TRX4_DRV: LDSP FWCTRL.valid=0, FWCTRL.chk=0, FWCTRL.switch=0\r");
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWCTRL, 0, nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWCTRL failed.\n");
        return 0;
    }
    trx4_print("TRX4_DRV: LDSP write code RAM\r");
    if (!sendBlocks(d, true, 0, DL_CODE_SIZE, DL_OFFSET_CODE, image, size, "CMD_WR_RAM_RS failed, adr=%d\n", true))
        return 0;

    trx4_print("TRX4_DRV: LDSP start CRC check - code section\r");
    // The marker goes in before the check is requested, because the reply may already be processed
    // while Trx4_Send_RS_Msg waits for its acknowledgement.
    d->last_rs_value = TRX4_CRC_MARKER;
    uint32_t expected = wordAt(image, DL_OFFSET_CODE_CRC);
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWCTRL, FWCTRL_CHK, nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWCTRL failed (2) , adr=%d\n", 0);
        return 0;
    }
    int counter = waitCrc(d, expected, TRX4_CRC_TRIES_LDSP_CODE);
    trx4_print("TRX4_DRV: LDSP: expected %08X, received %08X\r\n", expected, d->last_rs_value);
    if (counter == 0) {
        trx4_print("DSL code CRC waiting timeout \n");
        return 0;
    }
    trx4_print("TRX4_DRV: LDSP CRC check - code section\r");

    // FWCTRL_SWITCH turns the RAM writes that follow to the data section; both sections start at
    // address 0, so without it the data would overwrite the code.
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWCTRL, FWCTRL_SWITCH, nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWCTRL failed (3)\n");
        return 0;
    }
    if (!sendBlocks(d, true, 0, DL_DATA_SIZE, DL_OFFSET_DATA, image, size, "CMD_WR_RAM_RS failed (2) , adr=%d\n",
                    false))
        return 0;
    trx4_print("\r\n");

    trx4_print("TRX4_DRV: LDSP start CRC check - data section\r");
    d->last_rs_value = TRX4_CRC_MARKER;
    expected = wordAt(image, DL_OFFSET_DATA_CRC);
    // The switch bit is repeated along with the check bit, since the command writes the whole
    // register and leaving it out would select the code section again.
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWCTRL, FWCTRL_SWITCH | FWCTRL_CHK, nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWCTRL (6) failed\n");
        return 0;
    }
    counter = waitCrc(d, expected, TRX4_CRC_TRIES_LDSP_DATA);
    if (counter == 0) {
        trx4_print("TRX4_DRV: ERROR - DSL data CRC waiting timeout\r\n");
        return 0;
    }
    trx4_print("TRX4_DRV: LDSP CRC check - data section\r");
    if (d->last_rs_value != expected) {
        my_printf("TRX4_DRV: ERROR - LDSP: CRC error in data ram, expected %08X rceived %08X CRC\r\n", expected,
                  d->last_rs_value);
        return 0;
    }
    // The data pointer is the last word of the image, at DL_OFFSET_DTPNT. It is written before the
    // valid bit, so it is in place when the firmware is declared usable.
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWDTPNT, wordAt(image, DL_OFFSET_DTPNT), nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWDTPNT failed\n");
        return 0;
    }
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWCTRL, FWCTRL_PROTECT | FWCTRL_VALID, nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWCTRL (7) failed\n");
        return 0;
    }
    trx4_print("TRX4_DRV: LDSP Firmware download complete\r");
    return 1;
}

// Loads the interface controller from an image of variable layout: boot, code and data follow each
// other, and the last 20 bytes hold three CRCs and the offsets of code and data. Code and data are
// each checked by CRC before the valid bit is set.
int Trx4_IDC_Download(TRX4_DEV_t* d, const unsigned char* image, unsigned int size)
{
    d->bSendIdcViaSciBridge = TRX_TRUE;
    if (!image || size < IDC_IMAGE_MIN) {
        my_printf("TRX4_DRV: ERROR - IDC image size is invalid\r\n");
        return 0;
    }
    const uint32_t S = size;
    // B is where the code starts and also the size of the boot part before it; D is where the data
    // starts. The minimum size of 24 checked above keeps these reads inside the image.
    const uint32_t B = wordAt(image, S - 8);
    const uint32_t D = wordAt(image, S - 4);
    const uint32_t dataSize = S - IDC_TRAILER_SIZE - D;
    const auto addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(image));
    trx4_print("TRX4_DRV: IDC FW Load: image size        %08x\r\n", S);
    trx4_print("TRX4_DRV: IDC FW Load: image start       %08x\r\n", addr);
    trx4_print("TRX4_DRV: IDC FW Load: image end         %08x\r\n", addr + S);
    trx4_print("TRX4_DRV: IDC FW Load: offset data start %08x\r\n", S - 4);
    trx4_print("TRX4_DRV: IDC FW Load: offset code start %08x\r\n", S - 8);
    trx4_print("TRX4_DRV: IDC FW Load: offset data crc   %08x\r\n", S - 12);
    trx4_print("TRX4_DRV: IDC FW Load: offset code crc   %08x\r\n", S - 16);
    trx4_print("TRX4_DRV: IDC FW Load: offset boot crc   %08x\r\n", S - 20);
    trx4_print("TRX4_DRV: IDC FW Load: offset code       %08x\r\n", B);
    trx4_print("TRX4_DRV: IDC FW Load: offset boot       %08x\r\n", D);
    trx4_print("TRX4_DRV: IDC FW Load: boot size         %08x\r\n", B);
    trx4_print("TRX4_DRV: IDC FW Load: code size         %08x\r\n", D - B);
    trx4_print("TRX4_DRV: IDC FW Load: data size         %08x\r\n", dataSize);
    // The sizes are unsigned differences, so an offset that is too large makes them wrap to huge
    // values that these tests catch. With S = 4096 and D = 4080, dataSize is 4096 - 20 - 4080 =
    // -4, which becomes 0xFFFFFFFC and exceeds S. In the same way D below B shows in the code
    // size.
    if (B > S) {
        trx4_print("IDC image invalid (offset code), offset code = 0x%08X, end = 0x%08X\r\n", B, S);
        return 0;
    }
    if (D > S) {
        trx4_print("TRX4_DRV: ERROR - IDC image invalid (offset data)\r\n");
        return 0;
    }
    if (D - B > S) {
        trx4_print("TRX4_DRV: ERROR - IDC image invalid (code size)\r\n");
        return 0;
    }
    if (dataSize > S) {
        trx4_print("TRX4_DRV: ERROR - IDC image invalid (data size)\r\n");
        return 0;
    }
    auto failed = [] {
        trx4_print("TRX4_DRV: IDC FW download finished with error\r");
        return 0;
    };
    // Both commands must succeed before the RAM is written: the first sets the IFETCH and MWAIT
    // bits, the second clears the control register with its valid bit.
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWGP1, FWGP1_IFETCH | FWGP1_MWAIT, nullptr, 0) ||
        !Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWCTRL, 0, nullptr, 0))
        return failed();
    // The boot part goes to address 0 of the code RAM and the code to byte address 0x8000, which
    // the chip gets as word address 0x2000.
    if (!sendBlocks(d, false, 0, B, 0, image, size, nullptr, false))
        return failed();
    trx4_print("\r\n");

    trx4_print("TRX4_DRV: IDC FW Load: Sending Code...\r");
    if (!sendBlocks(d, false, CODE_RAM_OFFSET, CODE_RAM_OFFSET + (D - B), B, image, size, nullptr, false))
        return failed();
    trx4_print("\r\n");

    trx4_print("TRX4_DRV: IDC FW Load: Starting Code BIST...\r");
    // The marker replaces whatever an earlier reply left, for example the CRC of the LDSP data.
    d->last_rs_value = TRX4_CRC_MARKER;
    uint32_t expected = wordAt(image, S - 16);
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_CHK, nullptr, 0))
        return failed();
    trx4_print("TRX4_DRV: IDC FW Load: Waiting for Code CRC...\r");
    if (waitCrc(d, expected, TRX4_CRC_TRIES_IDC) == 0) {
        trx4_print("TRX4_DRV: ERROR - IDC code CRC waiting timeout\r");
        return failed();
    }
    if (d->last_rs_value != expected) {
        trx4_print("TRX4_DRV: ERROR - IDC FW Load: CRC error in code ram, expected %08X received %08X CRC\r\n",
                   expected, d->last_rs_value);
        return failed();
    }

    trx4_print("TRX4_DRV: IDC FW Load: Switching to Data Section...\r");
    // From here on RAM writes go to the data section, again from address 0.
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_SWITCH, nullptr, 0))
        return failed();
    trx4_print("TRX4_DRV: IDC FW Load: Sending Data...\r");
    if (!sendBlocks(d, false, 0, dataSize, D, image, size, nullptr, false))
        return failed();
    trx4_print("\r\n");

    trx4_print("TRX4_DRV: IDC FW Load: Starting Data BIST...\r");
    d->last_rs_value = TRX4_CRC_MARKER;
    expected = wordAt(image, S - 12);
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_SWITCH | FWCTRL_CHK, nullptr, 0))
        return failed();
    trx4_print("TRX4_DRV: IDC FW Load: Waiting for Data CRC...\r");
    int counter = waitCrc(d, expected, TRX4_CRC_TRIES_IDC);
    if (counter == 0) {
        trx4_print("TRX4_DRV: ERROR - IDC data CRC waiting timeout\r");
        return failed();
    }
    // 100 less the comparisons made: the ones used up and the one that matched.
    trx4_print("TRX4_DRV: IDC FW Load: counter = %u\r\n", static_cast<unsigned>(counter));
    if (d->last_rs_value != expected) {
        trx4_print("TRX4_DRV: ERROR - CRC error in data ram, expected %08X received %08X\r\n", expected,
                   d->last_rs_value);
        return failed();
    }

    trx4_print("TRX4_DRV: IDC FW Load: Setting Valid bit...\r");
    // This writes the whole register, so the valid bit goes in with the switch and check bits
    // cleared. The controller is not started yet; Trx4_IDC_Start does that.
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_VALID, nullptr, 0))
        return failed();
    trx4_print("TRX4_DRV: IDC FW download finished.\r");
    return 1;
}

int Trx4_IDC_Start(TRX4_DEV_t* d)
{
    trx4_print("TRX4_DRV: IDC FW Load: Setting Ram Loaded bit...\r");
    // Read first, so that clearing the hold bit leaves the other bits of MPI_CON as they are.
    unsigned char con = trx4_reg_read(d, MPI_CON);
    // Clearing the hold bit lets the interface controller run; a silent
    // start-up would set it instead.
    unsigned char back = Trx4_Write_MPI_CON(d, static_cast<unsigned char>(con & ~MPI_CON_HOLD));
    trx4_print("TRX4_DRV: MPI_CON = %02x\n\r", back);
    // This still travels over the SCI bridge. If it fails, the device stays in bridge mode and
    // bFwDownloaded remains unset.
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWGP1, FWGP1_RAMLOADED, nullptr, 0)) {
        trx4_print("TRX4_DRV: ERROR - IDC Firmware not started\r");
        return 0;
    }
    // From here Trx4_Send_IDC_Msg writes to the MPI FIFO and Trx4_Get_IDC_Msg looks after the MPI
    // interrupt source. Shell and auxiliary commands stay on the bridge, as they do not look at
    // this flag.
    if (d->ActiveIf == TRX4_IF_MPI) {
        trx4_print("TRX4_DRV: switching to MPI interface\r");
        d->bSendIdcViaSciBridge = TRX_FALSE;
    }
    // Switches on the matching of commands and acknowledgements in Trx4_Mpi_Tx and
    // noteReceivedMessage.
    d->bFwDownloaded = TRX_TRUE;
    trx4_print("TRX4_DRV: IDC Firmware started\r");
    trx4_print("TRX4_DRV: MCR_0 = 0x%02X, MCR_1 = 0x%02X, MCR_2 = 0x%02X, MCR_3 = 0x%02X\r\n", MCR_0, MCR_1, MCR_2,
               MCR_3);
    return 1;
}

// === Chip start and the driver's stand-alone bring-up loop =================

namespace {

// Transport set-up on a freshly reset chip: an emptied device record, MPI
// interface, device 15, polling, SCI bridge mode selected in the chip.
bool startTransport(TRX4_DEV_t* d)
{
    TRX4_DEV_INIT_t init;
    memset(&init, 0, sizeof init);
    init.reg_offset = map_base;
    // Clearing comes first, since it also wipes ActiveIf, which Trx4_Init needs to pick the MPI
    // set-up.
    Trx4_Dev_Clear(d);
    d->ActiveIf = TRX4_IF_MPI;
    Trx4_Init(d, &init);
    d->nDevAddress = TRX4_DEVICE_NUMBER;
    d->irq_vector = 0;
    // This is also where a failed Trx4_Init shows: bInit is then not set and the command is
    // refused.
    return Trx4_Send_Aux_Msg(d, CMD_WR_REG_AUX_SCI_IF_MODE, AUX_SCI_IF_MODE_SCI) != 0;
}

}  // namespace

int initFirmware(int bEFM)
{
    // The interface mode, the FPGA and the PHY come before the chip's transport. The LDSP is
    // loaded before the interface controller, and a failed step ends the start-up with
    // SHDSL_ERR_FIRM_DOWN, so the controller is not started without both images.
    chip_switchToEFM(bEFM);
    char version[64];
    fpga_getVersion(version, sizeof version);
    my_printf("\n***** FPGA Ver: %s *****\n", version);
    (void)fpga_selftest();
    phy_init();

    if (!startTransport(&g_trxDev)) {
        my_printf("TRX4_DRV: ERROR - unable to send AUX message (set SCI interface mode).\n\r");
        return SHDSL_ERR_FIRM_DOWN;
    }
    if (!Trx4_DSL_Download(&g_trxDev, fw_ldsp_data, fw_ldsp_len)) {
        my_printf(" ***** fw_ldsp_data download fail******** \n");
        return SHDSL_ERR_FIRM_DOWN;
    }
    if (!Trx4_IDC_Download(&g_trxDev, fw_idc_data, fw_idc_len)) {
        my_printf("******** fw_idc_data download fail*********** \n");
        return SHDSL_ERR_FIRM_DOWN;
    }
    g_trxDev.bSilentStartup = TRX_FALSE;
    Trx4_IDC_Start(&g_trxDev);
    return 0;
}

// --- bring-up loop --------------------------------------------------------------

namespace {

// Field i (32-bit little-endian) of a message payload, 0 when the message is
// too short to carry it.
uint32_t field(const unsigned char* msg, int n, int i)
{
    // Field 1 lies in bytes 8 to 11 and needs a message of at least 12 bytes; a shorter one yields
    // 0 instead of bytes left in the buffer.
    int at = TRX4_MSG_HEADER_SIZE + 4 * i;
    return at + 4 <= n ? trx4wire::getLe32(msg + at) : 0;
}

void putField(unsigned char* payload, int i, uint32_t v) { trx4wire::putLe32(payload + 4 * i, v); }

const char* const kParamGetNames[22] = {
    " ParamGet->LinkNo :%d\r\n",     " ParamGet->Unit_ID :%d\r\n",    " ParamGet->Counter_1 :%d\r\n",
    " ParamGet->Counter_2 :%d\r\n",  " ParamGet->Counter_3 :%d\r\n",  " ParamGet->Counter_4 :%d\r\n",
    " ParamGet->Counter_5 :%d\r\n",  " ParamGet->Counter_6 :%d\r\n",  " ParamGet->Counter_7 :%d\r\n",
    " Attenuation (dB) :%d\r\n",     " ParamGet->Counter_9 :%d\r\n",  " SNRMargin :%d\r\n",
    " ParamGet->Counter_11 :%d\r\n", " ParamGet->Counter_12 :%d\r\n", " ParamGet->Counter_13 :%d\r\n",
    " ParamGet->Counter_14 :%d\r\n", " ParamGet->Counter_15 :%d\r\n", " ParamGet->Counter_16 :%d\r\n",
    " ParamGet->Counter_17 :%d\r\n", " ParamGet->Counter_18 :%d\r\n", " ParamGet->Counter_19 :%d\r\n",
    " ParamGet->Counter_20 :%d\r\n",
};

// Prints a received message and answers one of them: when the chip reports that its initialisation
// is complete, the span configuration is sent. That event is the trigger because nothing else in
// this loop configures the link.
void showMessage(const unsigned char* msg, int n)
{
    if (n < TRX4_MSG_HEADER_SIZE)
        return;
    const unsigned id = GET_IDC_HEADER_MSGID(msg);
    if (msg[n - 1] == 0xA0)
        trx4_print("CHIP[%02d]: ORDINAL MESSAGE: Message length = %d\n\r", 0, n);
    if (id)
        trx4_print("***idc_msg_id = %x rc=%x ******\r\n", id, GET_IDC_HEADER_RC(msg));
    switch (id) {
    case EVT_INITIALIZATIONCOMPLETE_ID:
        trx4_print("CHIP[%02d]: EVT_INITIALIZATIONCOMPLETE\n\r", 0);
        chip_SpanProfileGroupConfig(&g_trxDev, 0);
        break;
    case 0x688:
        trx4_print("CHIP[%02d-%02d]: EVT_EOC_LINKSTATE State=%d\n\r", 0, static_cast<int>(field(msg, n, 0)),
                   static_cast<int>(field(msg, n, 1)));
        break;
    case 0x690: {
        int link = static_cast<int>(field(msg, n, 0));
        int state = static_cast<int>(field(msg, n, 1));
        trx4_print("CHIP[%02d:%02d]: EVT_PMD_LINKSTATE State = %d\n\r", 0, link, state);
        trx4_print("CHIP[%02d-%02d]: EVT_PMD_LINKSTATE state = %d\n\r", 0, link, state);
        trx4_print("CHIP[%02d-%02d]: CONDITION = %d, Reason = %d\n\r", 0, link, static_cast<int>(field(msg, n, 2)),
                   static_cast<int>(field(msg, n, 3)));
        break;
    }
    case 0x362: {
        unsigned char b[4] = {};
        // Copies only the bytes the message has; missing ones stay 0 in the rate as well.
        for (int i = 0; i < 4 && TRX4_MSG_HEADER_SIZE + i < n; ++i)
            b[i] = msg[TRX4_MSG_HEADER_SIZE + i];
        trx4_print("%x,%x,%x,%x,base_rate %d\r\n", b[0], b[1], b[2], b[3], static_cast<int>(trx4wire::getLe32(b)));
        break;
    }
    // Answer to the 0x164 request of chip_lib_send_perf_status_get; its second request, 0x162, is
    // answered by 0x362 above.
    case 0x364:
        for (int i = 0; i < 22; ++i)
            trx4_print(kParamGetNames[i], static_cast<int>(field(msg, n, i)));
        break;
    default:
        break;
    }
}

}  // namespace

int chip_lib_send_perf_status_get(TRX4_DEV_t*, int link)
{
    // Links run from 0 to 3; others are refused, not wrapped, although the mask below would make
    // them fit.
    if (link < 0 || link > 3)
        return 0;
    unsigned char p[8];
    putField(p, 0, static_cast<uint32_t>(link & 3));
    putField(p, 1, 2);  // Unit_ID
    if (!chip_send_idc_msg(0x164, p, 8)) {
        trx4_print("chip_send_idc_msg() failed ... \n\r");
        return 0;
    }
    // The second request carries only the link number, hence the length of 4. It is sent after the
    // first was accepted, and its result is the function's result.
    putField(p, 0, static_cast<uint32_t>(link & 3));
    return chip_send_idc_msg(0x162, p, 4);
}

int chip_SpanProfileGroupConfig(TRX4_DEV_t*, int link)
{
    // The flow setting for the four links is sent first; if that fails, the span is not
    // configured.
    const unsigned char flow[4] = {1, 1, 1, 1};  // TC of each of the four links
    if (!chip_send_idc_msg(0x008, flow, sizeof flow)) {
        trx4_print("chip_send_idc_msg() failed ... \n\r");
        return 0;
    }
    // The record has 23 fields of 32 bits. Nine are set below and the rest go out as 0, which is
    // why the buffer is cleared first.
    unsigned char span[92];
    memset(span, 0, sizeof span);
    putField(span, 0, static_cast<uint32_t>(link & 3));  // LinkNo
    putField(span, 1, 1);                                // WireInterface
    putField(span, 2, 192000);                           // MinLineRate
    putField(span, 3, 5696000);                          // MaxLineRate
    putField(span, 4, 0);                                // MinLineSubRate
    putField(span, 5, 56000);                            // MaxLineSubRate
    putField(span, 6, 0);                                // TransMode
    putField(span, 7, 1);                                // RemoteEnabled
    putField(span, 8, 1);                                // PowerFeeding
    if (!chip_send_idc_msg(0x064, span, sizeof span)) {
        trx4_print("chip_send_idc_msg() failed ... \n\r");
        return 0;
    }
    return 1;
}

// Brings the chip up without the engine and then loops for good: the loop has no exit, so the
// function returns only when the transport set-up fails.
int commandMain(int, char**)
{
    // The window through the same backend the engine uses; the chip block
    // lies at +0x100000 of it.
    if (initShdslMem() != 0)
        exit(1);
    if (!startTransport(&g_trxDev)) {
        trx4_print("TRX4_DRV: ERROR - unable to send AUX message (set SCI interface mode).\n\r");
        return 0;
    }
    if (!Trx4_DSL_Download(&g_trxDev, fw_ldsp_data, fw_ldsp_len))
        trx4_print(" *****DSL firmware download fail******** \r");
    if (!Trx4_IDC_Download(&g_trxDev, fw_idc_data, fw_idc_len))
        trx4_print("********DSL firmware download fail*********** \r");
    Trx4_IDC_Start(&g_trxDev);

    const int64_t start = b500::clock().monotonicNs();
    for (int64_t second = 0;; ++second) {
        unsigned char msg[TRX4_MSG_SIZE];
        memset(msg, 0, sizeof msg);
        Trx4_Poll_Check(&g_trxDev);
        // One message at most is taken in a pass, so a burst is shown one per second while the
        // ring holds the rest.
        int n = Trx4_Get_IDC_Msg(&g_trxDev, msg, sizeof msg);
        if (n > 0)
            showMessage(msg, n);
        // Counters are first requested in pass 150, about two and a half minutes after the start,
        // and then in every tenth pass: 150, 160, 170.
        if (second >= 150 && second % 10 == 0)
            chip_lib_send_perf_status_get(&g_trxDev, 0);
        // Once a second on the clock, measured from the start so the loop's
        // own work does not stretch it.
        int64_t next = start + (second + 1) * b500::kNsPerSec;
        // A pass that took 0.3 s waits 0.7 s. After one that ran over, the wait is zero or
        // negative and the next pass follows at once, until the loop is back on its schedule.
        int64_t wait = next - b500::clock().monotonicNs();
        if (wait > 0)
            b500::clock().sleepNs(wait);
    }
}
