// TRX4 firmware download over the SCI bridge and the interface controller
// start.
#include "drv_trx4_interface.h"

#include "clock.h"
#include "shdsl_ui_interface.h"
#include "trx4_wire.h"

#include <string.h>

namespace {

// The block of the image at offset `at`; bytes beyond the image go out as
// zeros.
void takeBlock(const unsigned char* image, unsigned int size, unsigned int at, unsigned char* block)
{
    // Zeroed first because the copy below may fill only part of the block, or none of it.
    memset(block, 0, DL_BLK_SIZE);
    // Guards the unsigned subtraction: with at beyond size, size - at would wrap and the copy
    // would run outside the image.
    if (at < size) {
        // With 56-byte blocks, a 100-byte image read at offset 56 gives n = 44, and the last 12
        // bytes stay zero.
        unsigned int n = size - at < DL_BLK_SIZE ? size - at : DL_BLK_SIZE;
        memcpy(block, image + at, n);
    }
}

// Reads a big-endian word without a bounds check, so callers check the image size before they use
// it.
uint32_t wordAt(const unsigned char* image, unsigned int at) { return trx4wire::getBe32(image + at); }

// Waits for the CRC reply of a check: up to `tries` comparisons, each failed
// one followed by a 100 ms pause and one poll of the chip. Returns the number
// of comparisons left when the value arrived (0: timed out).
int waitCrc(TRX4_DEV_t* d, uint32_t expected, int tries)
{
    // The comparison comes before the pause, so a reply that is already there costs no wait. With
    // tries 5, a match on the third comparison returns 3 after two pauses. A wrong checksum is not
    // told apart from a missing reply: either one runs the counter down to 0.
    int counter = tries;
    while (counter > 0) {
        if (d->last_rs_value == expected)
            break;
        // The loop never writes last_rs_value itself; it relies on the poll to bring the reply in
        // for the next comparison.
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
    // Addresses are counted in bytes here and divided by 4 for the message, so the third block, at
    // byte 112, goes out as word 28. Blocks are always sent whole: a section of 100 bytes takes
    // two, the second covering bytes 56 to 111. What lies past the section's end is then whatever
    // follows in the image, and zeros only beyond the image. An empty range sends nothing and
    // counts as success.
    unsigned char block[DL_BLK_SIZE];
    for (uint32_t at = firstByte; at < endByte; at += DL_BLK_SIZE) {
        trx4_print("#");
        // The RAM address and the image offset advance together but start apart, since a section's
        // place in the image need not equal its load address.
        takeBlock(image, size, imageAt + (at - firstByte), block);
        int ok = dsl ? Trx4_Send_RS_Msg(d, CMD_WR_RAM_RS, at / 4, block, DL_BLK_SIZE)
                     : Trx4_Send_IDC_RS_Msg(d, CMD_WR_RAM_IDC_RS, at / 4, block, DL_BLK_SIZE);
        if (!ok) {
            // The format must take exactly one integer, the word address. Callers passing null
            // report the failure themselves.
            if (failFmt)
                trx4_print(failFmt, at / 4);
            return false;
        }
        // 10 microseconds between blocks, on request of the caller; only the LDSP code section
        // asks for it.
        if (pause)
            b500::clock().sleepNs(10 * 1000);
    }
    return true;
}

}  // namespace

// Loads code, then data, each confirmed by the chip's checksum before the next step, and marks the
// firmware valid only at the very end. Returns 1 on success. The first failure returns 0 at once
// and undoes nothing, so a retry has to start again from the top.
int Trx4_DSL_Download(TRX4_DEV_t* d, const unsigned char* image, unsigned int size)
{
    my_printf("TRX4_DRV: LDSP image address 0x%08X, size %d bytes\r\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(image)), size);
    // The layout is fixed; a shorter image would be read past its end.
    if (!image || size < DL_IMAGE_SIZE) {
        trx4_print("TRX4_DRV: ERROR - LDSP image size invalid\r\n");
        return 0;
    }
    // Stays set after the return; Trx4_IDC_Start clears it once the controller runs and MPI is the
    // active interface.
    d->bSendIdcViaSciBridge = TRX_TRUE;
    my_printf("LDSP stop all PAMDSLs\n");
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
    // Must precede the check command: last_rs_value may still hold an earlier reply, and the wait
    // has to end on the new one.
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

    // Data blocks start at address 0 again, just as the code did. Without the switch they would go
    // over the code just checked.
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
    // SWITCH stays set alongside CHK so that the check runs on the data section; the code check
    // sent CHK alone.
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
    // The pointer word from the image travels in the address argument, so the message has no
    // payload.
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWDTPNT, wordAt(image, DL_OFFSET_DTPNT), nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWDTPNT failed\n");
        return 0;
    }
    // Reached only after both checksums matched. The value sent carries neither SWITCH nor CHK.
    if (!Trx4_Send_RS_Msg(d, CMD_WR_REG_RS_FWCTRL, FWCTRL_PROTECT | FWCTRL_VALID, nullptr, 0)) {
        trx4_print("CMD_WR_REG_RS_FWCTRL (7) failed\n");
        return 0;
    }
    trx4_print("TRX4_DRV: LDSP Firmware download complete\r");
    return 1;
}

// Unlike the LDSP image, this one has no fixed section sizes: the trailer at its end gives them.
// Boot code fills bytes 0 to B, main code B to D, and data runs from D to the trailer. Returns 1
// once the valid bit is sent, 0 on the first failure; running the firmware is left to
// Trx4_IDC_Start.
int Trx4_IDC_Download(TRX4_DEV_t* d, const unsigned char* image, unsigned int size)
{
    d->bSendIdcViaSciBridge = TRX_TRUE;
    if (!image || size < IDC_IMAGE_MIN) {
        my_printf("TRX4_DRV: ERROR - IDC image size is invalid\r\n");
        return 0;
    }
    // These trailer reads count back from the end and depend on the minimum-size check above.
    const uint32_t S = size;
    const uint32_t B = wordAt(image, S - 8);
    const uint32_t D = wordAt(image, S - 4);
    // Unsigned, so an offset D that reaches into the trailer wraps to a huge value, which the data
    // size check below rejects.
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
    // The checks come after the printout, so the sizes logged for a rejected image may be wrapped
    // values.
    if (B > S) {
        trx4_print("IDC image invalid (offset code), offset code = 0x%08X, end = 0x%08X\r\n", B, S);
        return 0;
    }
    if (D > S) {
        trx4_print("TRX4_DRV: ERROR - IDC image invalid (offset data)\r\n");
        return 0;
    }
    // Catches offsets in the wrong order: B = 0x200 with D = 0x100 makes D - B wrap to 0xFFFFFF00.
    if (D - B > S) {
        trx4_print("TRX4_DRV: ERROR - IDC image invalid (code size)\r\n");
        return 0;
    }
    if (dataSize > S) {
        trx4_print("TRX4_DRV: ERROR - IDC image invalid (data size)\r\n");
        return 0;
    }
    // Shared exit for every failure after the image checks: prints the closing line and supplies
    // the 0 to return.
    auto failed = [] {
        trx4_print("TRX4_DRV: IDC FW download finished with error\r");
        return 0;
    };
    // The control register is cleared only if the first message went through, as || stops at the
    // first failure.
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWGP1, FWGP1_IFETCH | FWGP1_MWAIT, nullptr, 0) ||
        !Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWCTRL, 0, nullptr, 0))
        return failed();
    if (!sendBlocks(d, false, 0, B, 0, image, size, nullptr, false))
        return failed();
    trx4_print("\r\n");

    trx4_print("TRX4_DRV: IDC FW Load: Sending Code...\r");
    // Main code is read from image offset B but loaded at CODE_RAM_OFFSET, apart from the boot
    // code at address 0.
    if (!sendBlocks(d, false, CODE_RAM_OFFSET, CODE_RAM_OFFSET + (D - B), B, image, size, nullptr, false))
        return failed();
    trx4_print("\r\n");

    trx4_print("TRX4_DRV: IDC FW Load: Starting Code BIST...\r");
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
    // As with the LDSP, data addresses restart at 0, so the switch has to come before the first
    // data block.
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_SWITCH, nullptr, 0))
        return failed();
    trx4_print("TRX4_DRV: IDC FW Load: Sending Data...\r");
    if (!sendBlocks(d, false, 0, dataSize, D, image, size, nullptr, false))
        return failed();
    trx4_print("\r\n");

    trx4_print("TRX4_DRV: IDC FW Load: Starting Data BIST...\r");
    // Needed again here, because last_rs_value still holds the code section's checksum.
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
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWCTRL, FWCTRL_VALID, nullptr, 0))
        return failed();
    trx4_print("TRX4_DRV: IDC FW download finished.\r");
    return 1;
}

// Expects a completed Trx4_IDC_Download and does not check for one. Returns 0 if the start message
// fails, leaving the bridge and downloaded flags as they were.
int Trx4_IDC_Start(TRX4_DEV_t* d)
{
    trx4_print("TRX4_DRV: IDC FW Load: Setting Ram Loaded bit...\r");
    // Read first so that only the hold bit changes and the register's other bits are written back
    // as found.
    unsigned char con = trx4_reg_read(d, MPI_CON);
    // Clearing the hold bit lets the interface controller run; a silent
    // start-up would set it instead.
    unsigned char back = Trx4_Write_MPI_CON(d, static_cast<unsigned char>(con & ~MPI_CON_HOLD));
    trx4_print("TRX4_DRV: MPI_CON = %02x\n\r", back);
    if (!Trx4_Send_IDC_RS_Msg(d, CMD_WR_REG_IDC_RS_FWGP1, FWGP1_RAMLOADED, nullptr, 0)) {
        trx4_print("TRX4_DRV: ERROR - IDC Firmware not started\r");
        return 0;
    }
    // Done after the RAMLOADED message, which still has to take the path the download used. With
    // any other active interface the bridge stays in use.
    if (d->ActiveIf == TRX4_IF_MPI) {
        trx4_print("TRX4_DRV: switching to MPI interface\r");
        d->bSendIdcViaSciBridge = TRX_FALSE;
    }
    // Set only once the start message has been accepted, not when the download itself ends.
    d->bFwDownloaded = TRX_TRUE;
    trx4_print("TRX4_DRV: IDC Firmware started\r");
    trx4_print("TRX4_DRV: MCR_0 = 0x%02X, MCR_1 = 0x%02X, MCR_2 = 0x%02X, MCR_3 = 0x%02X\r\n", MCR_0, MCR_1, MCR_2,
               MCR_3);
    return 1;
}
