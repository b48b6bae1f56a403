// The embedded operations channel. As STU-R the tester asks the STU-C for its
// inventory once the EOC is up and for its full status once a second, and
// takes the STU-C's 141 responses as the far end's values, counters and
// alarms. As STU-C it answers the STU-R's status requests with 139 and 141
// from its own status (f_stat_C).
//
// Received messages are outside input: every read stays within the length
// the event carried, links come from checked loop ids or the chip's link
// number, and nothing the peer sent is ever used as a format.
#include "trx4_eoc.h"

#include "clock.h"
#include "lib_dsl_chip_msg.h"
#include "trx4_interface.h"
#include "trx4_status.h"

#include <climits>
#include <cstdio>
#include <cstring>

using namespace eng;

namespace {

// Bytes handed to the chip per message kind.
constexpr int kShortMsg = 16;
constexpr int kMediumMsg = 32;
constexpr int kLongMsg = 48;

// The record's header bytes before the octets: LinkNo, rme, fail, Length,
// SrcDst, EOC_Id.
constexpr int kRxHeader = static_cast<int>(offsetof(EOC_ReceiveMsg, Octet));

// A margin as its signed octet; 127 is reserved for "not valid".
uint8_t margin_octet(int32_t snr)
{
    if (snr > EOC_MARGIN_NOT_VALID - 1)
        snr = EOC_MARGIN_NOT_VALID - 1;
    if (snr < -128)
        snr = -128;
    return static_cast<uint8_t>(static_cast<int8_t>(snr));
}

uint8_t low(int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF); }

int send_built(EOC_TransmitMsg& m, int len) { return eng_send_eoc(reinterpret_cast<unsigned char*>(&m), len); }

// The generic line for a message the engine does not act on, and its bytes.
void log_other(EOC_ReceiveMsg* pmsg, int maxlen)
{
    char src[16], dst[16];
    get_eoc_addr(static_cast<unsigned char>(pmsg->SrcDst >> 4), src);
    get_eoc_addr(static_cast<unsigned char>(pmsg->SrcDst & 0x0F), dst);
    my_printf("\n*** EOC Message from %s, to %s, id=%d, length %d, fail=%d\n", src, dst, pmsg->EOC_Id, pmsg->Length,
              pmsg->fail);
    dump_bin(reinterpret_cast<unsigned char*>(pmsg), maxlen);
}

// Octets from..to (1-based) of a message as a terminated text, each byte
// outside the printable range shown as '.'.
void field(const EOC_ReceiveMsg* pmsg, int from, int to, char* out)
{
    int n = 0;
    for (int k = from; k <= to; ++k) {
        const unsigned char c = pmsg->Octet[k - 1];
        out[n++] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
    }
    out[n] = 0;
}

void inventory(const EOC_ReceiveMsg* pmsg)
{
    static const struct {
        const char* label;
        int from, to;
    } kFields[] = {
        {"Vendor list", 2, 4},     {"Vendor issue", 5, 6},   {"Vendor software version", 7, 12},
        {"Unit ID Code", 13, 22},  {"Vendor ID", 24, 31},    {"Vendor model", 32, 43},
        {"Vendor serial", 44, 55}, {"Other information", 56, 67},
    };
    eng_console("\n\n>>> Inventory of Peer >>>\n");
    eng_console("SHDSL Version: %d\n", pmsg->Octet[0]);
    for (const auto& f : kFields) {
        char text[16];
        field(pmsg, f.from, f.to, text);
        eng_console("%s: %s\n", f.label, text);
    }
}

// The STU-C's status as the far end of this link (STU-R tester).
void far_status(const EOC_ReceiveMsg* pmsg, int link)
{
    uint8_t o[EOC_OCTETS_141 + 1]; // o[k] is octet k
    memcpy(o + 1, pmsg->Octet, EOC_OCTETS_141);
    const int margin = static_cast<int8_t>(o[2]);
    const bool valid = o[2] != EOC_MARGIN_NOT_VALID;
    int32_t pbo = o[10] & 15;
    if (o[11] & 0x80)
        pbo += 16;
    {
        DataLock l;
        stLineEndStatus& far = f_stC[link];
        far.snr = margin;
        far.attn = o[3];
        far.bValid = valid ? 1 : 0;
        if (valid) {
            if (margin > far.maxSnr) {
                far.maxSnr = margin;
                far.bValidMax = 1;
            }
            if (margin < far.minSnr) {
                far.minSnr = margin;
                far.bValidMax = 1;
            }
        }
        // The snapshot turns the back-off into a transmit power.
        far.txPower = pbo;
        stErrorsStatus& c = f_ErrorC[link];
        c.crcErr = static_cast<uint32_t>(o[6]) * 256 + o[7];
        c.errSec = o[4];
        c.sevErrSec = o[5];
        c.unavalilableSec = o[9];
        c.loswSec = o[8];
        c.bValid = 1;
    }
    alarm_set(link, ALARM_ID_LOSW, 0, (o[1] & 0x02) != 0);
    alarm_set(link, ALARM_ID_ATTN, 0, (o[1] & 0x04) != 0);
    alarm_set(link, ALARM_ID_SNR, 0, (o[1] & 0x08) != 0);
    DataLock l;
    f_AlarmValidFar[link] = 1;
}

// The pair a 141 reports on: the loop id in m-pair operation, else the link
// it came on; -1 when that is no link of ours.
int link_of_141(const EOC_ReceiveMsg* pmsg)
{
    const int link = f_bMpair.load() ? (pmsg->Octet[10] & 0x7F) - 1 : static_cast<int>(pmsg->LinkNo);
    return link >= 0 && link < ENG_LINKS ? link : -1;
}

void queue_answer(SHDSL_AUTO_ENABLE type, uint32_t link)
{
    int32_t l = static_cast<int32_t>(link);
    eng_sendto_loop(type, reinterpret_cast<unsigned char*>(&l), sizeof l);
}

} // namespace

extern "C" void get_eoc_addr(unsigned char addr, char* paddr)
{
    if (addr == 0)
        snprintf(paddr, 16, "0");
    else if (addr == STU_C_UNIT)
        snprintf(paddr, 16, "STU-C");
    else if (addr == STU_R_UNIT)
        snprintf(paddr, 16, "STU-R");
    else if (addr >= SRU_1_UNIT && addr <= SRU_8_UNIT)
        snprintf(paddr, 16, "SRU-%d", addr - 2);
    else
        snprintf(paddr, 16, "UNKNOWN-%d", addr);
}

extern "C" int eoc_ok(void)
{
    DataLock l;
    ++f_bEocOK;
    return 0;
}

extern "C" void eoc_clear(void)
{
    DataLock l;
    f_bEocOK = 0;
}

extern "C" int eoc_isOK(void)
{
    DataLock l;
    return f_bEocOK;
}

extern "C" int eng_send_eoc(unsigned char* buf, int len)
{
    if (f_bResCritical.load())
        return 0;
    // The count is shared by everyone who sends: one send at a time, so a
    // confirmation ends only the wait of the message it confirms.
    pthread_mutex_lock(&f_eocSendLock);
    eoc_clear();
    int rc = eng_sendMessage(CMD_EOC_MESSAGE, buf, len, nullptr, 0, nullptr);
    if (rc != 0) {
        my_printf("\n!!! eng_send_eoc failed with code %d\n", rc);
        dump_bin(buf, len);
        pthread_mutex_unlock(&f_eocSendLock);
        return rc;
    }
    // A check every millisecond, on the clock from the acknowledgement, so a
    // late wake-up does not stretch the wait beyond its 100 ms; a sender held
    // past them still gets the poller's look at the chip before it gives up.
    b500::Clock& clk = b500::clock();
    ChipWait wait(EOC_CONFIRM_CHECKS * EOC_CONFIRM_STEP_MS);
    bool ok = false;
    for (;;) {
        const int64_t ns = wait.nextNs(EOC_CONFIRM_STEP_MS * b500::kNsPerMs);
        if (ns > 0)
            clk.sleepNs(ns);
        ok = eoc_isOK() != 0;
        if (ok || ns == 0)
            break;
    }
    if (!ok) {
        my_printf("\n!!! eng_send_eoc: wait timeout %d\n", EOC_CONFIRM_CHECKS);
        dump_bin(buf, len);
        rc = -1;
    }
    pthread_mutex_unlock(&f_eocSendLock);
    return rc;
}

extern "C" int eoc_build_request(EOC_TransmitMsg* msg, int link, int id, int bStuc)
{
    memset(msg, 0, sizeof *msg);
    msg->LinkNo = static_cast<uint32_t>(link);
    msg->Length = 2;
    if (id == EOC_ID_INVENTORY_REQ)
        msg->SrcDst = bStuc ? 0x10 : 0x20;
    else
        msg->SrcDst = bStuc ? 0x12 : 0x21;
    msg->EOC_Id = static_cast<uint8_t>(id);
    msg->Params[0] = 0;
    return kShortMsg;
}

extern "C" int eoc_build139(EOC_TransmitMsg* msg, int link, const EOC_FULL_STAT* ps)
{
    memset(msg, 0, sizeof *msg);
    msg->LinkNo = static_cast<uint32_t>(link);
    msg->Length = 5;
    msg->SrcDst = 0x12;
    msg->EOC_Id = EOC_ID_STATUS_139;
    msg->Params[0] = EOC_MARGIN_NOT_VALID;
    msg->Params[1] = ps->bValid ? margin_octet(ps->snr) : EOC_MARGIN_NOT_VALID;
    msg->Params[2] = low(ps->loop_id);
    return kMediumMsg;
}

extern "C" int eoc_build141(EOC_TransmitMsg* msg, int link, const EOC_FULL_STAT* ps)
{
    memset(msg, 0, sizeof *msg);
    msg->LinkNo = static_cast<uint32_t>(link);
    msg->Length = 13;
    msg->SrcDst = 0x12;
    msg->EOC_Id = EOC_ID_STATUS_141;
    uint8_t o[EOC_OCTETS_141 + 1] = {}; // o[k] is octet k
    o[1] = static_cast<uint8_t>((ps->bAlarmLosw ? 0x02 : 0) | (ps->bAlarmAttn ? 0x04 : 0) | (ps->bAlarmSNR ? 0x08 : 0));
    o[2] = ps->bValid ? margin_octet(ps->snr) : EOC_MARGIN_NOT_VALID;
    o[3] = low(ps->attn);
    o[4] = low(ps->es);
    o[5] = low(ps->ses);
    const uint32_t cv = static_cast<uint32_t>(ps->crc) & 0xFFFF;
    o[6] = static_cast<uint8_t>(cv >> 8);
    o[7] = static_cast<uint8_t>(cv & 0xFF);
    o[8] = low(ps->losws);
    o[9] = low(ps->uas);
    o[10] = static_cast<uint8_t>(ps->pbo & 15);
    // Bit 7 of the loop id carries the back-off's 16, as the receiving side
    // reads it.
    o[11] = static_cast<uint8_t>((ps->loop_id & 0x7F) | (ps->pbo >= 16 ? 0x80 : 0));
    memcpy(msg->Params, o + 1, EOC_OCTETS_141);
    return kLongMsg;
}

extern "C" int eocGetStatus(int i, int bStuc)
{
    EOC_TransmitMsg m;
    const int len = eoc_build_request(&m, i, EOC_ID_FULL_STATUS_REQ, bStuc);
    const int rc = send_built(m, len);
    if (rc != 0)
        my_printf("eocGetStatus failed with code %d\n", rc);
    return rc;
}

extern "C" int eocInventoryReq(int i, int bStuc)
{
    EOC_TransmitMsg m;
    const int len = eoc_build_request(&m, i, EOC_ID_INVENTORY_REQ, bStuc);
    my_printf("EOC: begin request inventory, STU-C: %d\n", bStuc);
    dump_bin(reinterpret_cast<unsigned char*>(&m), len);
    const int rc = send_built(m, len);
    if (rc != 0)
        my_printf("eocProble failed with code %d\n", rc);
    return rc;
}

extern "C" int eocRet139_raw(int i, int /*bStuc*/, EOC_FULL_STAT* ps)
{
    EOC_TransmitMsg m;
    const int rc = send_built(m, eoc_build139(&m, i, ps));
    if (rc == 0)
        my_printf("eocRet139 OK\n");
    else
        my_printf("eocRet139 failed with code %d\n", rc);
    return rc;
}

extern "C" int eocRet141_raw(int i, int /*bStuc*/, EOC_FULL_STAT* ps)
{
    if (!ps->bValid) {
        my_printf("Ret141: Data not valid, quit\n");
        return 0;
    }
    EOC_TransmitMsg m;
    const int rc = send_built(m, eoc_build141(&m, i, ps));
    if (rc != 0)
        my_printf("eocRet141 failed with code %d\n", rc);
    return rc;
}

namespace {

// The own status of one pair, copied under d_lock. Its loop id is the pair's
// also before the first status reading has filled the rest.
EOC_FULL_STAT own_status(int pair)
{
    DataLock l;
    EOC_FULL_STAT st = f_stat_C[pair];
    st.loop_id = pair + 1;
    return st;
}

// Responses on link i: one per configured pair of a bonded group, else one
// from the link's own status. 139 stops at the first failure.
int respond(int i, int bStuc, int (*raw)(int, int, EOC_FULL_STAT*), bool stopAtFailure)
{
    if (i < 0 || i >= ENG_LINKS)
        return -1;
    if (!f_bMpair.load()) {
        EOC_FULL_STAT st = own_status(i);
        return raw(i, bStuc, &st);
    }
    int rc = 0;
    const int wire = g_curWire.load();
    for (int j = 0; j <= wire && j < ENG_LINKS; ++j) {
        EOC_FULL_STAT st = own_status(j);
        const int r = raw(i, bStuc, &st);
        if (r != 0) {
            rc = r;
            if (stopAtFailure)
                break;
        }
    }
    return rc;
}

} // namespace

extern "C" int eocRet139(int i, int bStuc) { return respond(i, bStuc, eocRet139_raw, true); }
extern "C" int eocRet141(int i, int bStuc) { return respond(i, bStuc, eocRet141_raw, false); }

extern "C" int dump_eoc_msg(struct EOC_ReceiveMsg* pmsg)
{
    char src[16], dst[16];
    get_eoc_addr(static_cast<unsigned char>(pmsg->SrcDst >> 4), src);
    get_eoc_addr(static_cast<unsigned char>(pmsg->SrcDst & 0x0F), dst);
    my_printf("*** EOC Message from %s, to %s, id=%d, length %d, fail=%d\n", src, dst, pmsg->EOC_Id, pmsg->Length,
              pmsg->fail);
    return 0;
}

extern "C" int do_eoc_msg(struct EOC_ReceiveMsg* pmsg, int maxlen)
{
    if (!pmsg || maxlen <= kRxHeader - 1) {
        my_printf("do_eoc_msg: short message id %d, %d bytes\n", -1, maxlen);
        return 0;
    }
    if (maxlen > static_cast<int>(sizeof(EOC_ReceiveMsg)))
        maxlen = static_cast<int>(sizeof(EOC_ReceiveMsg));
    const int id = pmsg->EOC_Id;
    const int octets = maxlen - kRxHeader;
    const int src = pmsg->SrcDst >> 4;
    const int dst = pmsg->SrcDst & 0x0F;
    int need = 0;
    switch (id) {
    case EOC_ID_INVENTORY_RSP: need = EOC_OCTETS_130; break;
    case EOC_ID_STATUS_139: need = EOC_OCTETS_139; break;
    case EOC_ID_STATUS_141: need = EOC_OCTETS_141; break;
    default: break;
    }
    if (octets < need) {
        my_printf("do_eoc_msg: short message id %d, %d bytes\n", id, maxlen);
        return 0;
    }
    switch (id) {
    case EOC_ID_INVENTORY_RSP:
        inventory(pmsg);
        return 0;
    case EOC_ID_STATUS_139:
        my_printf("SNR State: chan=%d, STU-R=%d, STU-C=%d, loop=%d\n", static_cast<int>(pmsg->LinkNo), pmsg->Octet[0],
                  static_cast<int8_t>(pmsg->Octet[1]), pmsg->Octet[2]);
        return 0;
    case EOC_ID_STATUS_141: {
        if (src != STU_C_UNIT)
            break;
        const int link = link_of_141(pmsg);
        if (link < 0) {
            my_printf("do_eoc_msg: 141 for no link of ours (link %d, loop id %d), dropped\n",
                      static_cast<int>(pmsg->LinkNo), pmsg->Octet[10]);
            return 0;
        }
        far_status(pmsg, link);
        return 0;
    }
    case EOC_ID_STATUS_REQ:
    case EOC_ID_FULL_STATUS_REQ:
        if (dst != STU_C_UNIT)
            break;
        if (pmsg->LinkNo >= ENG_LINKS) {
            my_printf("do_eoc_msg: request %d on link %u, dropped\n", id, static_cast<unsigned>(pmsg->LinkNo));
            return 0;
        }
        queue_answer(id == EOC_ID_STATUS_REQ ? SHDSL_AE_RET139 : SHDSL_AE_RET141, pmsg->LinkNo);
        return 0;
    default:
        break;
    }
    log_other(pmsg, maxlen);
    return 0;
}
