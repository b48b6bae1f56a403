// The chip start: reset with the mode strap, transport set-up, both firmware
// downloads and the interface controller start; and the driver's stand-alone
// bring-up loop.
#include "drv_trx4_interface.h"

#include "clock.h"
#include "fpga.h"
#include "fw_images.h"
#include "shdsl_ui_interface.h"
#include "trx4_wire.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Transport set-up on a freshly reset chip: an emptied device record, MPI
// interface, device 15, polling, SCI bridge mode selected in the chip.
bool startTransport(TRX4_DEV_t* d)
{
    TRX4_DEV_INIT_t init;
    memset(&init, 0, sizeof init);
    init.reg_offset = map_base;
    // Clearing comes first because it would wipe ActiveIf; the device number and interrupt vector
    // are written only after Trx4_Init.
    Trx4_Dev_Clear(d);
    d->ActiveIf = TRX4_IF_MPI;
    Trx4_Init(d, &init);
    d->nDevAddress = TRX4_DEVICE_NUMBER;
    d->irq_vector = 0;
    return Trx4_Send_Aux_Msg(d, CMD_WR_REG_AUX_SCI_IF_MODE, AUX_SCI_IF_MODE_SCI) != 0;
}

}  // namespace

// Returns 0 once both images are loaded and the controller start is issued, else
// SHDSL_ERR_FIRM_DOWN. A 0 does not mean the chip is up: eng_switch waits afterwards for the
// initialisation-complete event. It also stops its worker threads before the call, as g_trxDev is
// emptied and filled anew here.
int initFirmware(int bEFM)
{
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
    // The DSL image goes before the IDC image, and the controller starts only after both. All
    // three failures return the same code, so the log line alone tells which step failed.
    if (!Trx4_DSL_Download(&g_trxDev, fw_ldsp_data, fw_ldsp_len)) {
        my_printf(" ***** fw_ldsp_data download fail******** \n");
        return SHDSL_ERR_FIRM_DOWN;
    }
    if (!Trx4_IDC_Download(&g_trxDev, fw_idc_data, fw_idc_len)) {
        my_printf("******** fw_idc_data download fail*********** \n");
        return SHDSL_ERR_FIRM_DOWN;
    }
    // Set after startTransport, which empties the record, and before the start call that is handed
    // the record.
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
    // Field 1 takes the four bytes from header + 4, so it needs n of at least header + 8; a
    // shorter message gives 0 instead of a read past its end.
    int at = TRX4_MSG_HEADER_SIZE + 4 * i;
    return at + 4 <= n ? trx4wire::getLe32(msg + at) : 0;
}

// No length is checked: the payload must hold at least 4 * i + 4 bytes. Field 8, the last one
// chip_SpanProfileGroupConfig writes, ends at byte 35.
void putField(unsigned char* payload, int i, uint32_t v) { trx4wire::putLe32(payload + 4 * i, v); }

// The index is the field number in message 0x364. Each text is used as a format string with one
// int, so it must keep exactly one %d.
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
        // This case does more than print: link 0 is configured from inside the receive path, again
        // at each such event.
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
        // The zeroed copy makes a short payload read as zeros. Bytes 1, 2, 0, 0 print as 1,2,0,0
        // and base_rate 513.
        unsigned char b[4] = {};
        for (int i = 0; i < 4 && TRX4_MSG_HEADER_SIZE + i < n; ++i)
            b[i] = msg[TRX4_MSG_HEADER_SIZE + i];
        trx4_print("%x,%x,%x,%x,base_rate %d\r\n", b[0], b[1], b[2], b[3], static_cast<int>(trx4wire::getLe32(b)));
        break;
    }
    case 0x364:
        for (int i = 0; i < 22; ++i)
            trx4_print(kParamGetNames[i], static_cast<int>(field(msg, n, i)));
        break;
    default:
        break;
    }
}

}  // namespace

// Sends 0x164 and then 0x162 without waiting for answers; what the chip sends back is picked up by
// commandMain's loop. Returns 0 for a link outside 0 to 3 or a failed first send, else the result
// of the second.
int chip_lib_send_perf_status_get(TRX4_DEV_t*, int link)
{
    if (link < 0 || link > 3)
        return 0;
    unsigned char p[8];
    putField(p, 0, static_cast<uint32_t>(link & 3));
    putField(p, 1, 2);  // Unit_ID
    if (!chip_send_idc_msg(0x164, p, 8)) {
        trx4_print("chip_send_idc_msg() failed ... \n\r");
        return 0;
    }
    putField(p, 0, static_cast<uint32_t>(link & 3));
    return chip_send_idc_msg(0x162, p, 4);
}

// Sends the TC bytes, then the span profile, and stops at the first failed send. Returns 1 or 0.
// The link is masked, not checked: 5 would configure link 1.
int chip_SpanProfileGroupConfig(TRX4_DEV_t*, int link)
{
    const unsigned char flow[4] = {1, 1, 1, 1};  // TC of each of the four links
    if (!chip_send_idc_msg(0x008, flow, sizeof flow)) {
        trx4_print("chip_send_idc_msg() failed ... \n\r");
        return 0;
    }
    unsigned char span[92];
    // The command is 92 bytes, or 23 fields. Nine are set below and the other 14 go out as 0.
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
        int n = Trx4_Get_IDC_Msg(&g_trxDev, msg, sizeof msg);
        if (n > 0)
            showMessage(msg, n);
        // The first request goes out in pass 150, about two and a half minutes after the start,
        // then in passes 160, 170 and so on.
        if (second >= 150 && second % 10 == 0)
            chip_lib_send_perf_status_get(&g_trxDev, 0);
        // Once a second on the clock, measured from the start so the loop's
        // own work does not stretch it.
        int64_t next = start + (second + 1) * b500::kNsPerSec;
        // Pass 5 ends at start + 6 s. If its work took 0.3 s it sleeps 0.7 s; if it is already
        // late, the next pass begins at once and catches up.
        int64_t wait = next - b500::clock().monotonicNs();
        if (wait > 0)
            b500::clock().sleepNs(wait);
    }
}
