// ATM OAM loopback. The engine builds each 53-byte cell itself and hands it
// to the chip, which computes HEC and CRC-10; every extracted OAM cell comes
// back as an event on the polling thread. Requests of ATM_TX fill the five
// result entries (sent, then answered, timed out or failed); a request from
// the far end is answered through the send thread, which may send commands.
//
// Cells are outside input: classification reads only the 53 bytes given, and
// only fault-management loopback cells of a known flow are answered or
// matched.
#include "cellatm.h"

#include "clock.h"
#include "lib_dsl_chip_msg.h"
#include "trx4_interface.h"
#include "trx4_status.h"

#include <climits>
#include <cstring>

using namespace eng;

namespace {

// F4 flows are told apart by these reserved VCIs and F5 flows by the payload types below. An F5
// request on VCI 3 or 4 would therefore be classified as F4 by atm_cell_check, and its reply would
// not match; refusal turns it down for that reason.
constexpr int kVciF4Segment = 3;
constexpr int kVciF4EndToEnd = 4;
constexpr int kPtiF5Segment = 4;
constexpr int kPtiF5EndToEnd = 5;

// The range test relies on the four cell types being consecutive from ATMCELL_F4EE to
// ATMCELL_F5SG. It takes a plain integer because the value comes from a request record and may be
// no valid enumerator.
bool known_type(int32_t type) { return type >= ATMCELL_F4EE && type <= ATMCELL_F5SG; }
bool f4(int type) { return type == ATMCELL_F4EE || type == ATMCELL_F4SG; }

// The VCI a cell of this type carries.
int cell_vci(int type, int vci)
{
    // The type alone fixes the VCI of an F4 cell: F4 end-to-end with vci 100 gives 4. eng_atm_tx
    // stores this result in the entry, not the requested VCI, because the reply arrives with 4 and
    // is compared with it.
    if (type == ATMCELL_F4EE)
        return kVciF4EndToEnd;
    if (type == ATMCELL_F4SG)
        return kVciF4Segment;
    return vci;
}

int ms_since(const struct timespec& t)
{
    const int64_t now = b500::clock().monotonicNs();
    const struct timespec n = b500::fromNs(now);
    // The two differences are taken separately, so the nanosecond part may be negative: from
    // 10.900 s to 13.100 s gives 3 * 1000 - 800 = 2200 ms. The start time must come from the same
    // monotonic clock.
    return static_cast<int>((n.tv_sec - t.tv_sec) * 1000 + (n.tv_nsec - t.tv_nsec) / 1000000);
}

// Why an ATM_TX entry cannot be sent, or null.
const char* refusal(int32_t type, int32_t vpi, int32_t vci)
{
    if (!known_type(type))
        return "unknown cell type";
    // atm_cell_lp masks the VPI to 8 bits and the VCI to 16, so without these range checks a
    // request for VPI 256 would go out on VPI 0.
    if (vpi < 0 || vpi > 255)
        return "VPI outside 0-255";
    if (vci < 0 || vci > 65535)
        return "VCI outside 0-65535";
    if (!f4(type) && (vci == kVciF4Segment || vci == kVciF4EndToEnd))
        return "F5 cell on VCI 3 or 4 (an F4 flow)";
    return nullptr;
}

int32_t saturate(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }
int32_t clamp_log(uint32_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

template <typename T>
int send(int id, T& rec, unsigned char* out = nullptr, int outMax = 0)
{
    // The record goes out as raw bytes and its size is the message length, so T must be exactly
    // the command's record. Without an out buffer the reply's payload is not handed back.
    return eng_sendMessage(id, reinterpret_cast<unsigned char*>(&rec), sizeof rec, out, outMax, nullptr);
}

} // namespace

extern "C" int atm_cell_lp(unsigned char* buf, int size, int type, int vpi, int vci, int bReply)
{
    if (!buf || size < ATM_CELL_SIZE)
        return -1;
    // The whole buffer is cleared, not just the cell, since eng_onOamEvt passes on its full
    // 64-byte reply buffer. Bytes 7-10, 51 and 52 are not written again below and stay 0. An
    // unknown type also leaves the buffer zeroed.
    memset(buf, 0, static_cast<size_t>(size));
    if (!known_type(type)) {
        my_printf("atm_cell: unknown type %d\n", type);
        return -1;
    }
    const unsigned v = static_cast<unsigned>(cell_vci(type, vci)) & 0xFFFF;
    const unsigned p = static_cast<unsigned>(vpi) & 0xFF;
    const unsigned pti = type == ATMCELL_F5EE ? kPtiF5EndToEnd : type == ATMCELL_F5SG ? kPtiF5Segment : 0;
    // VPI, VCI and payload type are packed across byte borders. VPI 0x12, VCI 0x0345 and payload
    // type 5 give 01 20 34 5A; bit 0 of the fourth byte stays 0.
    buf[0] = static_cast<unsigned char>(p >> 4);
    buf[1] = static_cast<unsigned char>(((p & 0x0F) << 4) | (v >> 12));
    buf[2] = static_cast<unsigned char>((v >> 4) & 0xFF);
    buf[3] = static_cast<unsigned char>(((v & 0x0F) << 4) | (pti << 1));
    buf[4] = 0;
    buf[5] = ATM_OAM_LOOPBACK;
    // 1 marks a request and 0 an answer; eng_onOamEvt tells the two apart by this byte.
    buf[6] = bReply ? 0 : 1;
    memset(buf + 11, 0xFF, 16);
    memset(buf + 27, 0xFF, 16);
    memset(buf + 43, 0x6A, 8);
    return 0;
}

extern "C" int atm_cell_check(const unsigned char* cell, int len, int* type, int* vpi, int* vci, int* pti, int* oam)
{
    if (!cell || len < ATM_CELL_SIZE) {
        if (type)
            *type = ATMCELL_UNKNOWN;
        return -1;
    }
    // Reverses the packing of atm_cell_lp: 01 20 34 5A gives VPI 0x12, VCI 0x0345 and payload type
    // 5. The upper nibble of the first byte is masked off and does not affect the VPI.
    const int p = (cell[0] & 0x0F) << 4 | cell[1] >> 4;
    const int v = (cell[1] & 0x0F) << 12 | cell[2] << 4 | cell[3] >> 4;
    const int t = (cell[3] & 0x0F) >> 1;
    int ty = ATMCELL_UNKNOWN;
    // The VCI is tested before the payload type, so a cell on VCI 3 or 4 counts as F4 whatever
    // payload type it carries.
    if (v == kVciF4Segment)
        ty = ATMCELL_F4SG;
    else if (v == kVciF4EndToEnd)
        ty = ATMCELL_F4EE;
    else if (t == kPtiF5Segment)
        ty = ATMCELL_F5SG;
    else if (t == kPtiF5EndToEnd)
        ty = ATMCELL_F5EE;
    if (type)
        *type = ty;
    if (vpi)
        *vpi = p;
    if (vci)
        *vci = v;
    if (pti)
        *pti = t;
    if (oam)
        *oam = cell[5];
    return 0;
}

// The cell must be at least 53 bytes long: dump and copy both take ATM_CELL_SIZE without checking.
// The call waits for the chip, so eng_atm_tx gives up its DataLock before making it.
extern "C" int atm_oam_insert(int iChannel, unsigned char* cell)
{
    my_printf("\nATM_OAM_Insert: insert data to channel %d\n", iChannel);
    dump_bin(cell, ATM_CELL_SIZE);
    CMD_ATM_CellInsert c;
    memset(&c, 0, sizeof c);
    c.LinkNo = static_cast<uint32_t>(iChannel);
    memcpy(c.AtmCell, cell, ATM_CELL_SIZE);
    const int rc = send(CMD_ATM_CELLINSERT, c);
    if (rc != 0)
        my_printf("\n** Error! ATM_oam insert failed, code=%d\n", rc);
    return rc;
}

extern "C" int enable_atm_oam(int link, int enable)
{
    my_printf("*** Enable ATM-OAM on channel %d: bEn=%d ***\n", link, enable);
    CMD_ATM_InsertExtractControl c = {static_cast<uint32_t>(link), enable != 0 ? 1u : 0u, 1, 0, 0, 0, 0};
    const int rc = send(CMD_ATM_INSERTEXTRACTCONTROL, c);
    if (rc != 0)
        my_printf("Error! enable ATM-OAM failed.\n");
    return rc;
}

// The return value is -1 when the hardware check fails, otherwise 0 even if entries were refused
// or failed. The outcome of each entry is in f_oamRst.vp at the same index.
extern "C" int eng_atm_tx(SHDSL_ATM_OAM_TX* ptx)
{
    if (eng_need_hardware(SHDSL_COMMAND_ATM_TX) != 0)
        return -1;
    int32_t type;
    // Copying the bytes into an int32_t lets refusal test a value that is no ATMCELL_TYPE without
    // loading it as an enum. The result entries below get it back the same way.
    memcpy(&type, &ptx->type, sizeof type);
    my_printf("\n******* Eng_atm_tx: type=%d: \n", type);
    const int link = f_bMpairMapping[0].load();
    for (int i = 0; i < SHDSL_MAX_VP; ++i) {
        SHDSL_ATM_TX_VP e;
        memcpy(&e, &ptx->tx[i], sizeof e);
        if (!e.bValid) {
            DataLock l;
            // Unused entries are overwritten as well, so no result of an earlier request stays in
            // the slot.
            f_oamRst.vp[i] = {e.vpi, e.vci, VPSTAT_NA, static_cast<ATMCELL_TYPE>(0)};
            memcpy(&f_oamRst.vp[i].type, &type, sizeof type);
            continue;
        }
        my_printf("Index=%d, vpi=%d, vci=%d\n", i, e.vpi, e.vci);
        if (const char* why = refusal(type, e.vpi, e.vci)) {
            // Nothing goes on the line for an entry no cell can be built for.
            my_printf("eng_atm_tx: entry %d (type %d, vpi %d, vci %d) not sent: %s\n", i, type, e.vpi, e.vci, why);
            DataLock l;
            f_oamRst.vp[i] = {e.vpi, e.vci, VPSTAT_FAILED, static_cast<ATMCELL_TYPE>(0)};
            memcpy(&f_oamRst.vp[i].type, &type, sizeof type);
            continue;
        }
        unsigned char cell[ATM_CELL_BUF];
        atm_cell_lp(cell, sizeof cell, type, e.vpi, e.vci, 0);
        {
            // Pending from here, so a reply that overtakes the insert's
            // acknowledgement is matched; its 2 s run once the chip took the
            // cell, not while the insert waits for that (up to 15 s).
            DataLock l;
            f_oamRst.vp[i] = {e.vpi, cell_vci(type, e.vci), VPSTAT_SENT, static_cast<ATMCELL_TYPE>(type)};
            f_oamTaken[i] = 0;
        }
        const int rc = atm_oam_insert(link, cell);
        DataLock l;
        if (rc != 0) {
            f_oamRst.vp[i].stat = VPSTAT_FAILED;
        } else {
            // The status is left alone on success: a reply that came during the insert has already
            // made it VPSTAT_OK, and writing VPSTAT_SENT again would lose that.
            f_oamStart[i] = b500::fromNs(b500::clock().monotonicNs());
            f_oamTaken[i] = 1;
        }
    }
    my_printf("**************************\n");
    return 0;
}

extern "C" void atm_tx_received(int vpi, int vci, int type)
{
    bool matched = false;
    {
        DataLock l;
        // The loop goes on after a match, so two pending entries for the same VPI, VCI and type
        // are both answered by one reply. Entries that already timed out no longer match; their
        // late reply is logged as unknown.
        for (SHDSL_ATM_OAM_VP& vp : f_oamRst.vp) {
            if (vp.stat == VPSTAT_SENT && vp.vpi == vpi && vp.vci == vci && vp.type == type) {
                vp.stat = VPSTAT_OK;
                matched = true;
            }
        }
    }
    if (!matched)
        my_printf("\n** Unknown OAM loop back reply msg, vpi=%d, vci=%d, type=%d\n", vpi, vci, type);
}

extern "C" int eng_onOamEvt(unsigned char* cell, int length)
{
    int type, vpi, vci, oam;
    if (atm_cell_check(cell, length, &type, &vpi, &vci, nullptr, &oam) != 0)
        return 0;
    if (type == ATMCELL_UNKNOWN)
        return 0;
    {
        DataLock l;
        // Counting comes before the loopback test, so OAM cells of other functions on a known flow
        // are counted too. The counters stop at INT32_MAX instead of wrapping.
        int32_t& n = f4(type) ? f_oamRst.f4_cnt : f_oamRst.f5_cnt;
        if (n < INT32_MAX)
            ++n;
    }
    if (oam != ATM_OAM_LOOPBACK)
        return 0;
    if (cell[6] == 1) {
        // A request of the far end: the send thread inserts the answer.
        unsigned char reply[ATM_CELL_BUF];
        // The answer is built from the flow just classified, so it goes back on the VPI and VCI
        // the request came in on.
        atm_cell_lp(reply, sizeof reply, type, vpi, vci, 1);
        eng_sendto_loop(SHDSL_AE_LOOPBACK, reply, sizeof reply);
        return 0;
    }
    atm_tx_received(vpi, vci, type);
    return 0;
}

extern "C" void atm_tx_check(void)
{
    // f_oamTaken guards the time test: until the chip took the cell, f_oamStart still holds an
    // older time and a fresh entry could time out at once. An age of exactly 2000 ms is still
    // pending.
    for (int i = 0; i < SHDSL_MAX_VP; ++i)
        if (f_oamRst.vp[i].stat == VPSTAT_SENT && f_oamTaken[i] && ms_since(f_oamStart[i]) > ATM_OAM_TIMEOUT_MS)
            f_oamRst.vp[i].stat = VPSTAT_TIMEOUT;
}

extern "C" int atm_oam_getcnt(int link, ACK_ATM_TC_LinkPmParamGet* p)
{
    CMD_ATM_TC_LinkPmParamGet c = {static_cast<uint32_t>(link)};
    memset(p, 0, sizeof *p);
    const int rc = send(CMD_ATM_TC_LINKPMPARAMGET, c, reinterpret_cast<unsigned char*>(p), sizeof *p);
    if (rc != 0)
        my_printf("\n** Error! get oam counter failed, code=%d\n", rc);
    return rc;
}

// A reading is taken as the increase since the one before and added to the totals, so it must be
// applied once; a second call with the same record counts its cells twice.
extern "C" void atm_oam_applycnt(const ACK_ATM_TC_LinkPmParamGet* p)
{
    const uint32_t tx = p->Counter[0], txLine = p->Counter[1], hec = p->Counter[2], rxLine = p->Counter[3],
                   rx = p->Counter[4], dropped = p->Counter[10];
    // Totals in 64 bits; the result's 32-bit fields saturate rather than wrap.
    f_oamTotals.tx += tx;
    f_oamTotals.rx += rx;
    f_oamTotals.rxDropped += dropped;
    f_oamTotals.hec += hec;
    f_oamRst.tx_cnt = saturate(f_oamTotals.tx);
    f_oamRst.rx_cnt = saturate(f_oamTotals.rx);
    f_oamRst.rx_dropped = saturate(f_oamTotals.rxDropped);
    f_oamRst.hec_error = saturate(f_oamTotals.hec);
    // The product is formed in 64 bits before it is limited: 1000 cells give 424000, and from
    // 5064820 cells on the result stays at INT32_MAX.
    f_oamRst.tx_rate = saturate(static_cast<uint64_t>(tx) * ATM_CELL_BITS);
    f_oamRst.rx_rate = saturate(static_cast<uint64_t>(rx) * ATM_CELL_BITS);
    if (tx || rx || dropped || hec)
        my_printf("\nATM Counter (Channel 0): tx=%d, rx=%d, dropped=%d, HEC error=%d\n", clamp_log(tx), clamp_log(rx),
                  clamp_log(dropped), clamp_log(hec));
    if (txLine || rxLine)
        my_printf("ATM Counter (Channel 0): txline=%d, rxline=%d\n", clamp_log(txLine), clamp_log(rxLine));
}

extern "C" int efm_mac_getcnt(int link, int mem, ACK_DbgCounterRead* p)
{
    CMD_DbgCounterRead c = {static_cast<uint32_t>(link), static_cast<uint32_t>(mem)};
    memset(p, 0, sizeof *p);
    const int rc = send(CMD_DBGCOUNTERREAD, c, reinterpret_cast<unsigned char*>(p), sizeof *p);
    if (rc != 0)
        my_printf("\n** Error! get efm counter failed, code=%d\n", rc);
    return rc;
}

namespace {

struct Label {
    int index;
    const char* text;
};

const Label kTcLabels[] = {{0, "RX From System"}, {1, "RX From System Err"}, {4, "TX To Line"},
                           {5, "RX From Line"},   {6, "RX From Line Err"},   {8, "RX From Line CRC"},
                           {9, "RX From Line SyncLost"}};
// The order matters: efm_mac_checkcnt compares the first kMacChecked entries. A counter that is to
// be compared goes before Overflow, and kMacChecked grows with it.
const Label kMacLabels[] = {{0, "RX Unicast"},         {1, "RX Multicast"},       {2, "RX broadcast"},
                            {7, "RX CRC Error"},       {8, "RX Alignment Error"}, {9, "RX under size good"},
                            {10, "RX under size bad"}, {19, "TX Unicast"},        {20, "TX Multicast"},
                            {21, "TX Broadcast"},      {27, "Overflow"}};
// The MAC counters compared; Overflow is only dumped.
constexpr size_t kMacChecked = 10;

// Stops at the first difference. The bound i < N keeps a too large n from reading past the table.
template <size_t N>
int check(const Label (&labels)[N], size_t n, const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur)
{
    for (size_t i = 0; i < n && i < N; ++i)
        if (old->Counter[labels[i].index] != cur->Counter[labels[i].index])
            return 1;
    return 0;
}

template <size_t N>
int dump(const Label (&labels)[N], const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur)
{
    // Prints the new reading, not the difference: a counter that went from 5 to 8 is logged as 8.
    for (const Label& l : labels)
        if (old->Counter[l.index] != cur->Counter[l.index])
            my_printf("%-32s %d\n", l.text, static_cast<int>(cur->Counter[l.index]));
    return 0;
}

} // namespace

extern "C" int efm_tc_checkcnt(const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur)
{
    return check(kTcLabels, sizeof kTcLabels / sizeof kTcLabels[0], old, cur);
}

extern "C" int efm_mac_checkcnt(const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur)
{
    return check(kMacLabels, kMacChecked, old, cur);
}

extern "C" int efm_tc_dumpcnt(const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur)
{
    return dump(kTcLabels, old, cur);
}

extern "C" int efm_mac_dumpcnt(const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur)
{
    return dump(kMacLabels, old, cur);
}
