/*
 * Plays the remote end of a DSL line for the module simulator: it answers the host's EOC messages
 * and ATM loopback cells, sends requests of its own and produces the traffic counters the host
 * reads. Host traffic enters through eocFromHost and cellInsert; answers go onto the simulator's
 * schedule, and toHost and cellBack test the link again when they fall due, so a link that drops
 * meanwhile swallows them. A tick once a second sends status requests, plays injected faults and
 * advances the counters. booted must run first, since it clears the per-link state and starts both
 * the tick and the request timers. The scenario handlers at the end replace the configuration that
 * these paths read, and declareFarEnd registers them.
 */
#include "far_end.h"

#include "choices.h"
#include "drv_trx4_api.h"
#include "idc_engine.h"
#include "lib_dsl_chip_msg.h"
#include "sim_parts.h"
#include "trx4_wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace sim {

namespace c = choices;

namespace {

constexpr int64_t kMs = 1000 * 1000;
constexpr int64_t kSecNs = 1000 * kMs;
// Strap value under which the chip runs ATM; with a different one atmPath stays false and tick
// counts EFM frames instead.
constexpr uint8_t kStrapAtm = 4;
// Address nibbles of the srcdst octet, source high and destination low: STU-C to STU-R is 1 << 4 |
// 2 = 0x12, the way back 0x21.
constexpr uint8_t kStuC = 1, kStuR = 2;
// Octet 1 is the version and the last text field ends at octet 67, so this must grow with the
// putText ranges.
constexpr int kInventoryOctets = 67;
constexpr uint8_t kOamLoopback = 0x18;

// Cell types as the OAM flows are told apart (1 F4 end-to-end, 2 F4 segment,
// 3 F5 end-to-end, 4 F5 segment; 0 no OAM flow).
int cellType(const uint8_t* cell)
{
    // The VCI straddles three header bytes. Bytes 1 to 3 of 00 06 3A give 0 << 12 | 0x06 << 4 | 3
    // = 99, and the PTI is 0xA >> 1 = 5, hence type 3.
    const int vci = (cell[1] & 0x0F) << 12 | cell[2] << 4 | cell[3] >> 4;
    const int pti = (cell[3] & 0x0F) >> 1;
    // The VCI is tested before the PTI, so a cell on VCI 3 or 4 counts as F4 whatever its PTI
    // says.
    if (vci == 3)
        return 2;
    if (vci == 4)
        return 1;
    if (pti == 5)
        return 3;
    if (pti == 4)
        return 4;
    return 0;
}
// The high nibble of byte 0 is not part of a UNI cell's VPI and is masked off, which leaves 8
// bits.
int cellVpi(const uint8_t* cell) { return (cell[0] & 0x0F) << 4 | cell[1] >> 4; }
int cellVci(const uint8_t* cell) { return (cell[1] & 0x0F) << 12 | cell[2] << 4 | cell[3] >> 4; }

// A loopback cell of the far end's own (UNI header, ITU-T I.610 layout).
std::array<uint8_t, 53> loopbackCell(int vpi, int vci, int type, bool reply)
{
    // Starts from all zeros, so the bytes not set below, 7 to 10 among them, stay 0.
    std::array<uint8_t, 53> b{};
    // An F4 flow is known by its VCI, so types 1 and 2 force 4 and 3 and the vci argument counts
    // for F5 alone. farRequest applies the same mapping to its pending key.
    const unsigned v = type == 1 ? 4 : type == 2 ? 3 : static_cast<unsigned>(vci) & 0xFFFF;
    const unsigned pti = type == 3 ? 5 : type == 4 ? 4 : 0;
    b[0] = static_cast<uint8_t>((vpi >> 4) & 0x0F);
    b[1] = static_cast<uint8_t>(((vpi & 0x0F) << 4) | (v >> 12));
    b[2] = static_cast<uint8_t>(v >> 4);
    b[3] = static_cast<uint8_t>(((v & 0x0F) << 4) | (pti << 1));
    b[5] = kOamLoopback;
    // 1 marks a request and 0 a reply; cellInsert tells the two apart by this byte.
    b[6] = reply ? 0 : 1;
    // The end positions are exclusive: 0xFF fills bytes 11 to 42 and 0x6A bytes 43 to 50. Bytes 51
    // and 52 are left for the CRC-10.
    std::fill(b.begin() + 11, b.begin() + 43, 0xFF);
    std::fill(b.begin() + 43, b.begin() + 51, 0x6A);
    // Sealing comes last because the HEC and the CRC-10 cover the bytes set above.
    atmSeal(b.data());
    return b;
}

std::string hex(const uint8_t* p, size_t n)
{
    std::string s;
    // Cuts the first two characters off hexText's result, so that the octets stand bare with one
    // space between them.
    for (size_t i = 0; i < n; ++i)
        s += (i ? " " : "") + hexText(p[i], 2).substr(2);
    return s;
}

// Octets from..to (1-based) of a message: text, padded with spaces.
void putText(std::vector<uint8_t>& o, int from, int to, const char* text)
{
    // The vector must already hold at least `to` octets. "AB" put into octets 2 to 4 lands in
    // indexes 1 and 2 with a space in index 3; a text longer than the field is cut.
    const size_t n = strlen(text);
    for (int k = from; k <= to; ++k) {
        const size_t i = static_cast<size_t>(k - from);
        o[static_cast<size_t>(k - 1)] = i < n ? static_cast<uint8_t>(text[i]) : ' ';
    }
}

}  // namespace

// CRC-8 with polynomial x^8 + x^2 + x + 1 over the four header bytes before the HEC, then XORed
// with 0x55. A header of 00 00 00 01 leaves the remainder 0x07 and so gives 0x52.
uint8_t atmHec(const uint8_t* h)
{
    uint8_t crc = 0;
    for (int i = 0; i < 4; ++i) {
        crc ^= h[i];
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc ^ 0x55;
}

uint16_t atmCrc10(const uint8_t* cell)
{
    // x^10 + x^9 + x^5 + x^4 + x + 1 over the payload's first 374 bits
    // (bytes 5-50 and the 6 reserved bits of byte 51); the remainder fills
    // the low 10 bits of bytes 51-52.
    uint16_t crc = 0;
    // Takes the top `bits` bits of a byte, most significant first. Comparing the incoming bit with
    // the register's top bit means no zero bits have to be appended at the end. 0x233 is the
    // polynomial without its x^10 term.
    auto feed = [&crc](uint8_t byte, int bits) {
        for (int b = 7; b > 7 - bits; --b) {
            const bool top = ((crc >> 9) & 1) != ((byte >> b) & 1);
            crc = static_cast<uint16_t>((crc << 1) & 0x3FF);
            if (top)
                crc ^= 0x233;
        }
    };
    for (int i = 5; i < 51; ++i)
        feed(cell[i], 8);
    // Leaves out the low two bits of byte 51, which belong to the CRC itself. The result therefore
    // does not depend on a CRC already in the cell, and atmSeal and atmCrcGood can work on the
    // cell in place.
    feed(cell[51], 6);
    return crc;
}

// Makes header and payload checks match the cell's present content; call it again after changing a
// byte. The CRC-10 replaces the last ten payload bits, in a user cell as well, while the upper six
// bits of byte 51 are kept.
void atmSeal(uint8_t* cell)
{
    cell[4] = atmHec(cell);
    const uint16_t crc = atmCrc10(cell);
    cell[51] = static_cast<uint8_t>((cell[51] & 0xFC) | (crc >> 8));
    cell[52] = static_cast<uint8_t>(crc & 0xFF);
}

// Tests the CRC-10 alone; a wrong HEC goes unnoticed here.
bool atmCrcGood(const uint8_t* cell)
{
    const uint16_t carried = static_cast<uint16_t>((cell[51] & 0x03) << 8 | cell[52]);
    return carried == atmCrc10(cell);
}

// Loads the defaults that the scenario keys may later override. The inventory is addressed by
// 1-based octets, so octet 1 is index 0; octet 23 belongs to no text field and stays 0.
FarEnd::FarEnd(ModuleSim& sim, IdcEngine& idc) : sim_(sim), idc_(idc)
{
    eoc_.nfcNs = c::kEocNfcNs;
    eoc_.replyNs = c::kEocReplyNs;
    eoc_.requestS = c::kEocRequestS;
    eoc_.requestId = c::kEocRequestId;
    eoc_.inventory.assign(kInventoryOctets, 0);
    eoc_.inventory[0] = c::kEocShdslVersion;
    putText(eoc_.inventory, 2, 4, c::kEocVendorList);
    putText(eoc_.inventory, 5, 6, c::kEocVendorIssue);
    putText(eoc_.inventory, 7, 12, c::kEocSoftware);
    putText(eoc_.inventory, 13, 22, c::kEocUnitId);
    putText(eoc_.inventory, 24, 31, c::kEocVendorId);
    putText(eoc_.inventory, 32, 43, c::kEocVendorModel);
    putText(eoc_.inventory, 44, 55, c::kEocVendorSerial);
    putText(eoc_.inventory, 56, 67, c::kEocOther);
    std::fill(std::begin(eoc_.start), std::end(eoc_.start), 0);
    eoc_.valid = true;
    // 0 answers each loopback request, 1 none, 2 those in answerList; cellInsert applies it.
    atm_.answer = 0;
    atm_.rttNs = c::kAtmRttNs;
    atm_.txCps = atm_.rxCps = atm_.hecPerS = atm_.dropPerS = 0;
}

// Brings the links back to their state after a start of the module. The configuration and the logs
// of messages and cells are left alone, so scenario settings outlive a reboot.
void FarEnd::booted()
{
    eocUp_.fill(false);
    eocAge_.fill(0);
    extract_.fill(false);
    disableCrc_.fill(false);
    atmTot_.fill(AtmTotals{});
    atmMark_.fill(AtmTotals{});
    atmRead_.fill(AtmTotals{});
    // -1 means that no time has been booked yet: the first accrue then sets its starting point and
    // adds nothing, instead of counting the time since 0.
    accruedNs_.fill(-1);
    carrying_.fill(false);
    for (auto& c : carry_)
        c.fill(0);
    for (auto& t : tc_)
        t.fill(0);
    for (auto& m : mac_)
        m.fill(0);
    pending_.clear();
    // Both calls replace what an earlier boot left on the schedule: the old tick is cancelled, and
    // old request timers end by their outdated generation.
    scheduleTick();
    restartRequests();
}

// Open needs three things: eocUp was reported, the engine has the link in state 3, and its EOC
// flag is 1. The link is not masked here, so it must be 0 to 3.
bool FarEnd::eocOpen(unsigned link) const
{
    const IdcEngine::Link l = idc_.link(static_cast<int>(link));
    return eocUp_[link] && l.state == 3 && l.eoc == 1;
}

// Cells pass only with the ATM strap, the link in state 3 and its data path up. As this is asked
// anew at each use, it follows the engine without any call from it.
bool FarEnd::atmPath(unsigned link) const
{
    const IdcEngine::Link l = idc_.link(static_cast<int>(link));
    return idc_.chip_.strap() == kStrapAtm && l.state == 3 && l.dataPath;
}

// In a bonded group the first member carries the far end's own requests; without one they go over
// link 0.
unsigned FarEnd::oamLink() const
{
    const std::vector<unsigned> g = idc_.group();
    return g.size() > 1 ? g[0] : 0;
}

// Setting the age to 0 puts the first status request requestS ticks after this moment.
void FarEnd::eocUp(unsigned link)
{
    eocUp_[link & 3] = true;
    eocAge_[link & 3] = 0;
}

// accrue closes the running interval here and samples the path afresh. Otherwise the next accrual
// would book the whole stretch, down time included, under the older state.
void FarEnd::lineDown(unsigned link)
{
    accrue(link & 3);
    eocUp_[link & 3] = false;
    eocAge_[link & 3] = 0;
}

// --- EOC ---------------------------------------------------------------------------

void FarEnd::toHost(unsigned link, uint8_t srcDst, uint8_t id, const std::vector<uint8_t>& octets, uint8_t fail,
                    int64_t delayNs)
{
    // Nine bytes precede the octets: the link in four, a zero, the fail byte, the length, srcdst
    // and id. The length also counts srcdst and id, so the 11 octets of a 141 give 13, and 9 + 11
    // = 20 bytes.
    std::vector<uint8_t> p(9 + octets.size(), 0);
    trx4wire::putLe32(p.data(), link);
    p[5] = fail;
    p[6] = static_cast<uint8_t>(octets.size() + 2);
    p[7] = srcDst;
    p[8] = id;
    std::copy(octets.begin(), octets.end(), p.begin() + 9);
    // Pads with zeros to whole 32-bit words (a one-octet request grows from 10 to 12 bytes) and
    // caps the message at 128 bytes, which leaves room for 119 octets.
    p.resize((p.size() + 3) / 4 * 4, 0);
    if (p.size() > 128)
        p.resize(128);
    // The message is copied into the callback, since the caller's octets may be gone by the time
    // the delay ends.
    sim_.schedule(delayNs, "far end EOC message", [this, link, p, srcDst, id] {
        // Messages reach the host only while its EOC is up and enabled.
        if (!eocOpen(link)) {
            sim_.note("eoc", "far end -> host link " + std::to_string(link) + " id " + std::to_string(id) +
                                 ": EOC closed, not delivered");
            return;
        }
        sim_.note("eoc", "far end -> host link " + std::to_string(link) + " srcdst " + hexText(srcDst, 2) + " id " +
                             std::to_string(id) + " octets " + hex(p.data() + 9, p.size() - 9));
        // Dropping the older half at once keeps the log bounded without shifting it for every
        // message.
        if (heard_.size() >= c::kEocHeardKeep)
            heard_.erase(heard_.begin(), heard_.begin() + c::kEocHeardKeep / 2);
        // The octets are stored with their zero padding, so an entry can be up to three octets
        // longer than what was sent.
        heard_.push_back({sim_.now(), link, srcDst, id, std::vector<uint8_t>(p.begin() + 9, p.end())});
        idc_.emit("evt", idcMessage(EVT_EOC_MESSAGE, TRX4_TCID_NONE, 0, p), 0, false);
    });
}

// Builds the octets of message 141 from the line counters, with the configured start values added
// to the totals. Octet k sits at index k - 1; pairs count from 0 and the loop id from 1.
std::vector<uint8_t> FarEnd::status141(unsigned pair) const
{
    const LineCounters& lc = idc_.counters();
    const LineReadout r = lc.readout(static_cast<int>(pair));
    // The margin is reported only when the scenario allows it, the pair is up and at least one
    // second has been counted; until then octet 2 carries 127.
    const bool valid = eoc_.valid && lc.up(static_cast<int>(pair)) && lc.seconds(static_cast<int>(pair)) >= 1;
    // The upper limit is 126, not 127, so that a large real margin cannot be mistaken for the mark
    // of an invalid one.
    const int margin = std::clamp(lc.reportedMargin(static_cast<int>(pair), 0), -128, 126);
    const EndTotals t = lc.totals(static_cast<int>(pair), 0);
    // This count goes out as 16 bits, high byte first. The four others have one octet each and
    // wrap at 256: a start of 250 plus 10 is sent as 4.
    const uint32_t cv = eoc_.start[0] + t.cv;
    std::vector<uint8_t> o(11, 0);
    o[0] = static_cast<uint8_t>(lc.statusBits(static_cast<int>(pair), 0) & 0x0E);
    o[1] = valid ? static_cast<uint8_t>(static_cast<int8_t>(margin)) : 127;
    o[2] = static_cast<uint8_t>(std::clamp(r.attn[0], 0, 255));
    o[3] = static_cast<uint8_t>(eoc_.start[1] + t.es);
    o[4] = static_cast<uint8_t>(eoc_.start[2] + t.ses);
    o[5] = static_cast<uint8_t>((cv >> 8) & 0xFF);
    o[6] = static_cast<uint8_t>(cv & 0xFF);
    o[7] = static_cast<uint8_t>(eoc_.start[3] + t.losws);
    o[8] = static_cast<uint8_t>(eoc_.start[4] + t.uas);
    o[9] = static_cast<uint8_t>(r.pbo[0] & 15);
    // A value of 16 or more does not fit the four bits, so its excess shows as the top bit of the
    // loop id octet. 18 on pair 0 gives 2 here and 0x81 in octet 11.
    o[10] = static_cast<uint8_t>((pair + 1) | (r.pbo[0] >= 16 ? 0x80 : 0));
    return o;
}

// Checks a host message against the form for its id and records the first difference as an
// anomaly. It rejects nothing: the caller handles the message the same way afterwards. The message
// must have at least 8 bytes, because the id is read before the size is compared.
void FarEnd::checkFormat(unsigned link, const std::vector<uint8_t>& p, bool stucFarEnd)
{
    // What the host may send the far end, by the far end's role: the
    // requests of an STU-R to an STU-C, or the responses of an STU-C.
    struct Form {
        uint8_t id, length, srcDst;
        // Size of the whole message as the host passes it, 8-byte header and padding included.
        size_t bytes;
        int fixedOctet;  // octet 1's value, -1 any
        // Last octet with a meaning; whatever follows it must be 0.
        size_t lastOctet;
    };
    static const Form kToStuC[] = {{2, 2, 0x20, 16, 0, 1}, {12, 2, 0x21, 16, 0, 1}};
    static const Form kToStuR[] = {{139, 5, 0x12, 32, 127, 3}, {141, 13, 0x12, 48, -1, 11}};
    const uint8_t id = p[7];
    const Form* form = nullptr;
    for (const Form& f : stucFarEnd ? kToStuC : kToStuR)
        if (f.id == id)
            form = &f;
    std::string why;
    if (!form) {
        why = "id " + std::to_string(id) + " is no message " + (stucFarEnd ? "an STU-R sends" : "an STU-C answers with");
    } else if (p.size() != form->bytes) {
        why = std::to_string(p.size()) + " bytes, expected " + std::to_string(form->bytes);
    } else if (p[4] != 0 || p[5] != form->length || p[6] != form->srcDst) {
        why = "xme/length/srcdst " + hex(p.data() + 4, 3);
    } else if (form->fixedOctet >= 0 && p[8] != form->fixedOctet) {
        why = "octet 1 is " + std::to_string(p[8]);
    } else {
        // Octet 1 is p[8], so the padding begins at 8 + lastOctet: for a 141 that is byte 19,
        // right after the loop id in byte 18.
        for (size_t k = 8 + form->lastOctet; k < p.size() && why.empty(); ++k)
            if (p[k] != 0)
                why = "byte " + std::to_string(k) + " after the message is not 0";
        // The top bit of this octet is a flag of its own (see status141) and is masked off before
        // the loop id is held to 1 to 4.
        if (why.empty() && id == 141 && ((p[18] & 0x7F) < 1 || (p[18] & 0x7F) > 4))
            why = "loop id " + std::to_string(p[18] & 0x7F);
        if (why.empty() && id == 139 && (p[10] < 1 || p[10] > 4))
            why = "loop id " + std::to_string(p[10]);
    }
    if (!why.empty())
        sim_.anomaly("eoc_format", "link " + std::to_string(link) + ": " + why);
}

// Takes a message from the host: logs it, schedules the transmit confirmation, checks the form and
// lets the far end react. With the EOC closed the host gets RC_PMD_CH_DOWN, and there is neither a
// log entry nor a confirmation. The host's header has no fail byte, so its octets start at 8, one
// earlier than in toHost.
uint8_t FarEnd::eocFromHost(unsigned link, const std::vector<uint8_t>& p)
{
    if (!eocOpen(link))
        return RC_PMD_CH_DOWN;
    const uint8_t srcDst = p[6], id = p[7];
    sim_.note("eoc", "host -> far end link " + std::to_string(link) + " srcdst " + hexText(srcDst, 2) + " id " +
                         std::to_string(id) + " bytes " + hex(p.data(), p.size()));
    if (heard_.size() >= c::kEocHeardKeep)
        heard_.erase(heard_.begin(), heard_.begin() + c::kEocHeardKeep / 2);
    heard_.push_back({sim_.now(), link, srcDst, id, std::vector<uint8_t>(p.begin() + 8, p.end())});

    // The transmit confirmation.
    int64_t nfc = std::max(eoc_.nfcNs, idc_.ackDelay(CMD_EOC_MESSAGE));
    if (auto f = sim_.strike("eoc_nfc_delay", "link " + std::to_string(link)))
        nfc = (*f)["ms"] * kMs;
    if (sim_.strike("eoc_nfc_drop", "link " + std::to_string(link))) {
        sim_.note("eoc", "confirmation of link " + std::to_string(link) + " dropped");
    } else {
        std::vector<uint8_t> w(4);
        trx4wire::putLe32(w.data(), link);
        idc_.emit("evt", idcMessage(NFC_EOC_MESSAGE, TRX4_TCID_NONE, 0, w), nfc, false);
    }

    // The far end has the role opposite to the host's port: on a CO port it is an STU-R, and what
    // the host sends are answers to its requests. Those are logged and checked but need no
    // reaction.
    const bool testerCo = idc_.link(static_cast<int>(link)).subtype == c::kPortSubtypeCo;
    checkFormat(link, p, !testerCo);
    // The fault is peeked at first and struck only if the pair matches, so a message on another
    // pair does not count as a hit. A silent far end still lets the confirmation out, since that
    // was scheduled above.
    if (auto f = sim_.faults().peek("eoc_silent", sim_.now())) {
        const int64_t pair = f->count("pair") ? f->at("pair") : -1;
        if (pair < 0 || pair == static_cast<int64_t>(link)) {
            sim_.strike("eoc_silent", "link " + std::to_string(link));
            return RC_POSITIVE;
        }
    }
    if (!testerCo)
        farEndOfStuC(link, p, srcDst, id);
    return RC_POSITIVE;
}

// Answers the requests of an STU-R: 2 brings the inventory as 130, 12 the status as 141, and 11 a
// 139 followed by a 141 for each pair. Other ids stay unanswered.
void FarEnd::farEndOfStuC(unsigned link, const std::vector<uint8_t>& p, uint8_t srcDst, uint8_t id)
{
    (void)p;
    // The low nibble is the destination; a request must be addressed to the STU-C or carry 0
    // there.
    if ((srcDst & 0x0F) != kStuC && (srcDst & 0x0F) != 0)
        return;
    const uint8_t toStuR = static_cast<uint8_t>(kStuC << 4 | kStuR);
    if (id == 2) {
        toHost(link, toStuR, 130, eoc_.inventory, 0, eoc_.replyNs);
        return;
    }
    if (id != 12 && id != 11)
        return;
    // On a bonded group the master answers for every pair, loop ids 1..n.
    std::vector<unsigned> pairs = {link};
    const std::vector<unsigned> g = idc_.group();
    // A request arriving on another member of the group is answered for that pair alone.
    if (g.size() > 1 && link == g[0])
        pairs = g;
    for (unsigned pair : pairs) {
        const std::vector<uint8_t> st = status141(pair);
        if (id == 11)
            toHost(link, toStuR, 139, {127, st[1], static_cast<uint8_t>(pair + 1)}, 0, eoc_.replyNs);
        toHost(link, toStuR, 141, st, 0, eoc_.replyNs);
    }
}

// Asks with srcdst 0x21 and a single zero octet, without delay. toHost still tests the EOC on
// delivery, so a request on a closed link ends as a trace note.
void FarEnd::sendRequest(unsigned link, int id)
{
    toHost(link, static_cast<uint8_t>(kStuR << 4 | kStuC), static_cast<uint8_t>(id), {0}, 0, 0);
}

// Copies the log entries of one pair, oldest first and in both directions; srcDst tells who sent
// each.
std::vector<FarEnd::EocHeard> FarEnd::eocHeard(unsigned pair) const
{
    std::vector<EocHeard> out;
    for (const EocHeard& h : heard_)
        if (h.link == pair)
            out.push_back(h);
    return out;
}

// --- the far end's second -------------------------------------------------------------

void FarEnd::scheduleTick()
{
    if (tickId_)
        sim_.cancel(tickId_);
    tickId_ = sim_.schedule(kSecNs, "far end second", [this] {
        // Cleared before the work because this event has fired; its id must not be cancelled
        // later.
        tickId_ = 0;
        tick();
        scheduleTick();
    });
}

void FarEnd::tick()
{
    const std::vector<unsigned> g = idc_.group();
    const bool atm = idc_.chip_.strap() == kStrapAtm;
    for (unsigned link = 0; link < 4; ++link) {
        const IdcEngine::Link l = idc_.link(static_cast<int>(link));
        // True for the bonded links other than the first. The master asks for status and counts
        // frames for the group, so these are passed over.
        const bool member = g.size() > 1 && std::find(g.begin(), g.end(), link) != g.end() && link != g[0];
        if (eocUp_[link])
            ++eocAge_[link];
        // An STU-R far end asks for status once its EOC is up.
        if (eocOpen(link) && !member && l.subtype == c::kPortSubtypeCo) {
            bool silent = false;
            if (auto f = sim_.faults().peek("eoc_silent", sim_.now()))
                silent = !f->count("pair") || f->at("pair") < 0 || f->at("pair") == static_cast<int64_t>(link);
            // requestS is tested before the modulo, so 0 switches the requests off rather than
            // dividing by zero. With 10, requests go out at ages 10, 20 and so on.
            if (!silent && eoc_.requestS > 0 && eocAge_[link] % eoc_.requestS == 0)
                sendRequest(link, eoc_.requestId);
            if (auto f = sim_.faults().peek("eoc_storm", sim_.now())) {
                if (f->at("pair") < 0 || f->at("pair") == static_cast<int64_t>(link)) {
                    sim_.strike("eoc_storm", "link " + std::to_string(link));
                    // The lower bound of 1 keeps the division below valid. The sends are spread
                    // evenly over the coming second: 50 of them are 20 ms apart.
                    const int64_t n = std::clamp<int64_t>(f->at("per_s"), 1, 10000);
                    for (int64_t i = 0; i < n; ++i)
                        sim_.schedule(i * kSecNs / n, "far end EOC storm",
                                      [this, link] { sendRequest(link, eoc_.requestId); });
                }
            }
        }
        if (eocOpen(link)) {
            if (auto f = sim_.faults().peek("eoc_inject", sim_.now())) {
                if (f->at("pair") < 0 || f->at("pair") == static_cast<int64_t>(link)) {
                    sim_.strike("eoc_inject", "link " + std::to_string(link));
                    // 119 octets and the 9-byte header make exactly the 128 bytes toHost allows.
                    // The pattern runs 1, 38, 75 and wraps at 256, so a shifted or missing octet
                    // shows.
                    std::vector<uint8_t> octets(static_cast<size_t>(std::clamp<int64_t>(f->at("octets"), 0, 119)));
                    for (size_t k = 0; k < octets.size(); ++k)
                        octets[k] = static_cast<uint8_t>(k * 37 + 1);
                    toHost(link, static_cast<uint8_t>(f->at("srcdst")), static_cast<uint8_t>(f->at("id")), octets,
                           static_cast<uint8_t>(f->at("fail")), 0);
                }
            }
        }
        // ATM counters are worked out from elapsed time, so here the tick merely brings them up to
        // date; the frame counters below belong to the other mode.
        if (atm) {
            accrue(link);
            continue;
        }
        if (l.state != 3 || member)
            continue;
        {
            // The indexes are word positions in the dbgCounters reply, so moving one changes what
            // the host reads.
            auto& tc = tc_[link];
            auto& mac = mac_[link];
            tc[0] += efm_.txFps;
            tc[4] += efm_.txFps;
            tc[5] += efm_.rxFps;
            tc[6] += efm_.errPerS;
            tc[8] += efm_.crcPerS;
            mac[0] += efm_.txFps;
            // Good frames are what remains after both kinds of errors: 100 received with 3 and 2
            // bad count as 95. The comparison stops the unsigned difference from wrapping when the
            // errors exceed the frames.
            const uint32_t bad = efm_.crcPerS + efm_.errPerS;
            mac[19] += efm_.rxFps > bad ? efm_.rxFps - bad : 0;
        }
    }
    if (auto f = sim_.faults().peek("atm_inject", sim_.now())) {
        sim_.strike("atm_inject", "");
        const unsigned link = static_cast<unsigned>(f->at("link") & 3);
        // The cells a far end may put on the line unasked: a stray reply, a
        // cell of no OAM flow, a request with a bad CRC-10.
        std::array<uint8_t, 53> cell = loopbackCell(9, 99, 3, true);
        if (f->at("cell") == 1) {
            cell = loopbackCell(9, 99, 3, false);
            // Changing the header invalidates the HEC, hence the second seal.
            cell[3] &= 0xF1;  // PTI 0: user data
            atmSeal(cell.data());
        } else if (f->at("cell") == 2) {
            cell = loopbackCell(9, 99, 3, false);
            // Flipped after sealing, so that the CRC-10 is wrong by one bit while the header stays
            // valid.
            cell[52] ^= 1;
        }
        injectCell(link, cell.data());
    }
}

// --- ATM ---------------------------------------------------------------------------------

void FarEnd::atmControl(unsigned link, bool extract, bool disableCrc)
{
    extract_[link & 3] = extract;
    disableCrc_[link & 3] = disableCrc;
}

// Logs a cell with its time and direction, `back` meaning towards the host. The log is halved when
// full, as the EOC log is.
void FarEnd::keep(bool back, unsigned link, const uint8_t* cell)
{
    if (cells_.size() >= c::kCellsKept)
        cells_.erase(cells_.begin(), cells_.begin() + c::kCellsKept / 2);
    LineCell lc{sim_.now(), back, link, {}};
    std::copy(cell, cell + 53, lc.bytes.begin());
    cells_.push_back(lc);
    sim_.note("cell", std::string(back ? "back" : "out") + " link " + std::to_string(link) + " " + hex(cell, 7) +
                          (atmCrcGood(cell) ? " crc ok" : " crc bad"));
}

// Delivers a cell from the line after a delay. It counts as fromLine on arrival, then as either
// dropped or received, and reaches the host only if extraction is on. A cell whose path has gone
// by then is neither logged nor counted.
void FarEnd::cellBack(unsigned link, std::array<uint8_t, 53> cell, int64_t delayNs)
{
    sim_.schedule(delayNs, "far end cell", [this, link, cell] {
        if (!atmPath(link))
            return;
        keep(true, link, cell.data());
        AtmTotals& t = atmTot_[link];
        ++t.fromLine;
        if (!disableCrc_[link] && c::kAtmDropBadCrc && !atmCrcGood(cell.data())) {
            ++t.dropped;
            return;
        }
        ++t.received;
        if (!extract_[link])
            return;
        // Four bytes of link and 53 of cell, filled with zeros to 60.
        std::vector<uint8_t> p(60, 0);
        trx4wire::putLe32(p.data(), link);
        std::copy(cell.begin(), cell.end(), p.begin() + 4);
        idc_.emit("evt", idcMessage(EVT_ATM_CELLEXTRACTED, TRX4_TCID_NONE, 0, p), 0, false);
    });
}

// Takes the simulator's mutex for callers outside the schedule. It is recursive, so a caller that
// already holds it can come in as well. cell53 must point to 53 readable bytes.
void FarEnd::injectCell(unsigned link, const uint8_t* cell53)
{
    std::lock_guard<std::recursive_mutex> g(sim_.mutex());
    std::array<uint8_t, 53> c{};
    std::copy(cell53, cell53 + 53, c.begin());
    cellBack(link & 3, c, 0);
}

// Sends a cell of the host's onto the line and plays the far end's reaction. The result says only
// whether the path was up: unanswered, malformed and unexpected cells still return RC_POSITIVE.
// The cell is logged and counted before its kind is looked at.
uint8_t FarEnd::cellInsert(unsigned link, const uint8_t* in)
{
    if (!atmPath(link))
        return RC_PMD_CH_DOWN;
    std::array<uint8_t, 53> cell{};
    std::copy(in, in + 53, cell.begin());
    // The HEC is always made here, but the CRC-10 only while it is enabled. Otherwise the host
    // must supply its own, and a wrong one in an OAM cell ends in the anomaly below.
    cell[4] = atmHec(cell.data());
    if (!disableCrc_[link])
        atmSeal(cell.data());
    keep(false, link, cell.data());
    ++atmTot_[link].sent;
    ++atmTot_[link].toLine;

    const int type = cellType(cell.data());
    const int vpi = cellVpi(cell.data()), vci = cellVci(cell.data());
    if (cell[5] != kOamLoopback || type == 0)
        return RC_POSITIVE;  // user data for the far end
    if (!atmCrcGood(cell.data())) {
        sim_.anomaly("atm_bad_cell", "link " + std::to_string(link) + ": OAM cell with a bad CRC-10");
        return RC_POSITIVE;
    }
    if (cell[6] == 0) {
        // An answer to one of the far end's own requests.
        auto it = pending_.find({vpi, vci, type});
        if (it == pending_.end() || it->second == 0) {
            ++reqStats_.bad;
            sim_.anomaly("atm_bad_cell", "link " + std::to_string(link) + ": loopback answer nobody asked for: " +
                                             hex(cell.data(), 7));
        } else {
            --it->second;
            ++reqStats_.answered;
        }
        return RC_POSITIVE;
    }
    if (cell[6] != 1)
        return RC_POSITIVE;
    // The ignore list is applied afterwards and wins over both modes that answer; it matches on
    // VPI and VCI for all types.
    bool answer = atm_.answer == 0 || (atm_.answer == 2 && atm_.answerList.count({vpi, vci, type}));
    if (atm_.ignore.count({vpi, vci}))
        answer = false;
    if (!answer) {
        sim_.note("cell", "far end: no answer for " + std::to_string(vpi) + "/" + std::to_string(vci));
        return RC_POSITIVE;
    }
    // The reply is the request with byte 6 set to 0, so the rest of the payload returns to the
    // host as it was sent.
    std::array<uint8_t, 53> reply = cell;
    reply[6] = 0;
    if (sim_.strike("atm_wrong_type", "link " + std::to_string(link))) {
        if (type >= 3)
            reply[3] ^= 0x02;  // PTI 5 <-> 4
        else
            reply[3] ^= 0x10;  // VCI 4 <-> 3
    }
    // Sealed once header and payload are final. The bad-CRC fault has to come after it, or the
    // seal would repair the flipped bit.
    atmSeal(reply.data());
    if (sim_.strike("atm_bad_crc", "link " + std::to_string(link)))
        reply[52] ^= 0x01;
    int64_t delay = atm_.rttNs;
    if (auto f = sim_.strike("atm_late", "link " + std::to_string(link)))
        delay += (*f)["ms"] * kMs;
    ++answered_;
    cellBack(link, reply, delay);
    return RC_POSITIVE;
}

// Starts one timer chain per configured request. Raising the generation retires the older chains,
// whose callbacks see the mismatch and end without rescheduling. The first request goes out after
// a full interval, not at once.
void FarEnd::restartRequests()
{
    const uint64_t gen = ++reqGen_;
    for (size_t i = 0; i < atm_.requests.size(); ++i)
        sim_.schedule(atm_.requests[i].everyNs, "far end ATM request", [this, i, gen] { farRequest(i, gen); });
}

void FarEnd::farRequest(size_t index, uint64_t gen)
{
    if (gen != reqGen_ || index >= atm_.requests.size())
        return;
    AtmRequest& r = atm_.requests[index];
    const unsigned link = oamLink();
    // A negative count has no limit. While the path is down the count is not used up, and the
    // timer goes on even at 0, so later ticks of this chain simply send nothing.
    if (r.count != 0 && atmPath(link)) {
        if (r.count > 0)
            --r.count;
        // Stored with the VCI the cell really carries, 4 or 3 for F4, because that is what
        // cellInsert decodes from the host's answer.
        ++pending_[{r.vpi, r.type <= 2 ? (r.type == 1 ? 4 : 3) : r.vci, r.type}];
        ++reqStats_.sent;
        cellBack(link, loopbackCell(r.vpi, r.vci, r.type, false), 0);
    }
    sim_.schedule(r.everyNs, "far end ATM request", [this, index, gen] { farRequest(index, gen); });
}

// Books the cells carried since the last call, using the link state sampled then, and afterwards
// samples the state for the next interval. Call it before a state change is to take effect and
// before the totals are read.
void FarEnd::accrue(unsigned link)
{
    const int64_t now = sim_.now();
    const int64_t dt = accruedNs_[link] < 0 ? 0 : now - accruedNs_[link];
    if (carrying_[link] && dt > 0) {
        // User cells, at most what the payload rate carries; the line itself
        // carries its whole payload rate in cells (idle ones included).
        const std::vector<unsigned> g = idc_.group();
        uint64_t kbps = 0;
        // A bonded master carries the cells of all members, so their rates add up; other links use
        // their own rate.
        for (unsigned n : g.size() > 1 && link == g[0] ? g : std::vector<unsigned>{link})
            kbps += idc_.counters().readout(static_cast<int>(n)).rateKbps;
        // A cell is 53 * 8 = 424 bits. 2304 kbit/s make 2304000 / 424 = 5433 cells a second,
        // rounded down by the integer division.
        const double cap = static_cast<double>(kbps * 1000 / 424);
        // The order of these rates must match the field list below and the differences in
        // atmCounters.
        const double perS[6] = {std::min<double>(atm_.txCps, cap), cap, static_cast<double>(atm_.hecPerS), cap,
                                std::min<double>(atm_.rxCps, cap), static_cast<double>(atm_.dropPerS)};
        uint64_t* field[6] = {&atmTot_[link].sent,     &atmTot_[link].toLine,   &atmTot_[link].hec,
                              &atmTot_[link].fromLine, &atmTot_[link].received, &atmTot_[link].dropped};
        for (int i = 0; i < 6; ++i) {
            // The fraction is carried over so that short intervals lose nothing: 3 cells a second
            // over half a second is 1.5, which books 1 and keeps 0.5; the next half second reaches
            // 2.0 and books 2.
            const double x = perS[i] * static_cast<double>(dt) / static_cast<double>(kSecNs) + carry_[link][i];
            const double whole = static_cast<double>(static_cast<uint64_t>(x));
            carry_[link][i] = x - whole;
            *field[i] += static_cast<uint64_t>(whole);
        }
    }
    accruedNs_[link] = now;
    carrying_[link] = atmPath(link);
}

// Returns what was added since the previous call, then moves the mark, so each cell is reported
// once. atmRead_ sums up everything handed out this way. The time up to now is booked first, or
// the reply would lag by up to a second.
std::vector<uint8_t> FarEnd::atmCounters(unsigned link)
{
    accrue(link);
    const AtmTotals now = atmTot_[link];
    AtmTotals& mark = atmMark_[link];
    AtmTotals& read = atmRead_[link];
    const uint64_t d[6] = {now.sent - mark.sent,         now.toLine - mark.toLine,     now.hec - mark.hec,
                           now.fromLine - mark.fromLine, now.received - mark.received, now.dropped - mark.dropped};
    read.sent += d[0];
    read.toLine += d[1];
    read.hec += d[2];
    read.fromLine += d[3];
    read.received += d[4];
    read.dropped += d[5];
    mark = now;
    std::vector<uint8_t> p(56, 0);
    trx4wire::putLe32(&p[0], link);
    // Word positions after the 8-byte head; the dropped cells go to word 10, at byte 8 + 40 = 48.
    // Words in between stay 0.
    const int slot[6] = {0, 1, 2, 3, 4, 10};
    for (int i = 0; i < 6; ++i)
        trx4wire::putLe32(&p[8 + 4 * slot[i]], static_cast<uint32_t>(d[i]));
    return p;
}

// --- EFM -----------------------------------------------------------------------------------

std::vector<uint8_t> FarEnd::dbgCounters(unsigned link, uint32_t memory)
{
    std::vector<uint8_t> p(124, 0);
    const std::array<uint32_t, 31>* mem = memory == 10 ? &tc_[link & 3] : memory == c::kEfmMacMemory ? &mac_[link & 3] : nullptr;
    if (mem)
        for (size_t i = 0; i < 31; ++i)
            trx4wire::putLe32(&p[4 * i], (*mem)[i]);
    return p;
}

std::array<uint32_t, 31> FarEnd::efmCounters(unsigned link, bool mac) const { return mac ? mac_[link & 3] : tc_[link & 3]; }

// --- registration ----------------------------------------------------------------------------

namespace {

using nlohmann::json;

bool bad(std::string* why, const std::string& t) { return scenarioFail(why, t); }

bool intOf(const json& v, const std::string& path, int64_t lo, int64_t hi, int64_t* out, std::string* why)
{
    // The type is tested first because get would throw on a value that is not a number. A number
    // with a fraction part, even 1.0, is refused, and *out is written only on success.
    if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi)
        return bad(why, path + ": an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
    *out = v.get<int64_t>();
    return true;
}

bool textInto(const json& v, const std::string& path, std::vector<uint8_t>& o, int from, int to, std::string* why)
{
    // Too long a text is refused rather than cut, so putText only has to pad here.
    if (!v.is_string() || v.get<std::string>().size() > static_cast<size_t>(to - from + 1))
        return bad(why, path + ": a text of at most " + std::to_string(to - from + 1) + " characters");
    putText(o, from, to, v.get<std::string>().c_str());
    return true;
}

// Null when the simulator has no interface controller; the key handlers turn that into an error.
FarEnd* farOf(ModuleSim& s)
{
    IdcEngine* e = IdcEngine::of(s);
    return e ? &e->far() : nullptr;
}

bool eocKey(ModuleSim& s, const json& v, std::string* why)
{
    FarEnd* f = farOf(s);
    if (!f)
        return bad(why, "eoc: no interface controller");
    if (!scenarioKeysIn(v, "eoc", {"nfc_ms", "reply_ms", "request_s", "request_id", "inventory", "counters_start", "valid"}, why))
        return false;
    // Works on a copy that is stored at the very end, so a rejected value leaves the running
    // configuration as it was. Keys not given keep their present values.
    FarEnd::EocConfig e = f->eoc();
    int64_t x;
    if (v.contains("nfc_ms")) {
        if (!intOf(v["nfc_ms"], "eoc.nfc_ms", 0, 60000, &x, why))
            return false;
        e.nfcNs = x * kMs;
    }
    if (v.contains("reply_ms")) {
        if (!intOf(v["reply_ms"], "eoc.reply_ms", 0, 60000, &x, why))
            return false;
        e.replyNs = x * kMs;
    }
    if (v.contains("request_s")) {
        if (!intOf(v["request_s"], "eoc.request_s", 0, 3600, &x, why))
            return false;
        e.requestS = static_cast<int>(x);
    }
    if (v.contains("request_id")) {
        if (!intOf(v["request_id"], "eoc.request_id", 11, 12, &x, why))
            return false;
        e.requestId = static_cast<int>(x);
    }
    if (v.contains("inventory")) {
        const json& i = v["inventory"];
        if (!scenarioKeysIn(i, "eoc.inventory", {"version", "vendor_list", "issue", "software", "unit_id", "vendor_id", "model", "serial", "other"}, why))
            return false;
        if (i.contains("version")) {
            if (!intOf(i["version"], "eoc.inventory.version", 0, 255, &x, why))
                return false;
            e.inventory[0] = static_cast<uint8_t>(x);
        }
        // These octet ranges must stay equal to those in the FarEnd constructor.
        const struct {
            const char* key;
            int from, to;
        } kTexts[] = {{"vendor_list", 2, 4}, {"issue", 5, 6},      {"software", 7, 12}, {"unit_id", 13, 22},
                      {"vendor_id", 24, 31}, {"model", 32, 43},    {"serial", 44, 55},  {"other", 56, 67}};
        for (const auto& t : kTexts)
            if (i.contains(t.key) && !textInto(i[t.key], std::string("eoc.inventory.") + t.key, e.inventory, t.from, t.to, why))
                return false;
    }
    if (v.contains("counters_start")) {
        const json& cs = v["counters_start"];
        if (!scenarioKeysIn(cs, "eoc.counters_start", {"cv", "es", "ses", "losws", "uas"}, why))
            return false;
        // The position is the index into start, which status141 reads in this order. The first
        // value may use 16 bits and the others 8, as wide as their places in the message.
        const char* keys[5] = {"cv", "es", "ses", "losws", "uas"};
        for (int k = 0; k < 5; ++k)
            if (cs.contains(keys[k])) {
                if (!intOf(cs[keys[k]], std::string("eoc.counters_start.") + keys[k], 0, k ? 255 : 65535, &x, why))
                    return false;
                e.start[k] = static_cast<uint32_t>(x);
            }
    }
    if (v.contains("valid")) {
        if (!v["valid"].is_boolean())
            return bad(why, "eoc.valid: true or false");
        e.valid = v["valid"].get<bool>();
    }
    // Nothing needs restarting, because the values are read when a message is handled or a tick
    // runs. Answers already scheduled keep their old delay.
    f->eoc() = e;
    return true;
}

// Accepts a name or its number; the position in the list plus 1 is the number cellType returns.
bool typeOf(const json& v, const std::string& path, int* type, std::string* why)
{
    static const char* kNames[] = {"f4ee", "f4sg", "f5ee", "f5sg"};
    for (int i = 0; i < 4; ++i)
        if (v.is_string() && v.get<std::string>() == kNames[i]) {
            *type = i + 1;
            return true;
        }
    int64_t x;
    if (!intOf(v, path, 1, 4, &x, why))
        return bad(why, path + ": f4ee|f4sg|f5ee|f5sg or 1-4");
    *type = static_cast<int>(x);
    return true;
}

bool atmKey(ModuleSim& s, const json& v, std::string* why)
{
    FarEnd* f = farOf(s);
    if (!f)
        return bad(why, "atm_far: no interface controller");
    if (!scenarioKeysIn(v, "atm_far", {"answer", "ignore", "rtt_ms", "requests", "traffic"}, why))
        return false;
    // Edited as a copy, like the EOC configuration, so an error halfway through a list changes
    // nothing.
    FarEnd::AtmConfig a = f->atm();
    int64_t x;
    if (v.contains("answer")) {
        const json& an = v["answer"];
        a.answerList.clear();
        if (an.is_string() && an.get<std::string>() == "all") {
            a.answer = 0;
        } else if (an.is_string() && an.get<std::string>() == "none") {
            a.answer = 1;
        } else if (an.is_array()) {
            a.answer = 2;
            for (size_t i = 0; i < an.size(); ++i) {
                const std::string p = "atm_far.answer[" + std::to_string(i) + "]";
                int64_t vpi, vci;
                int type;
                if (!an[i].is_array() || an[i].size() != 3 || !intOf(an[i][0], p + "[0]", 0, 255, &vpi, why) ||
                    !intOf(an[i][1], p + "[1]", 0, 65535, &vci, why) || !typeOf(an[i][2], p + "[2]", &type, why))
                    return bad(why, p + ": [vpi, vci, type]");
                // The VCI given for an F4 type is replaced by 4 or 3: [1, 77, "f4ee"] is stored as
                // 1/4 type 1. The lookup in cellInsert uses the VCI from the cell and would not
                // find 77.
                a.answerList.insert({static_cast<int>(vpi), type <= 2 ? (type == 1 ? 4 : 3) : static_cast<int>(vci), type});
            }
        } else {
            return bad(why, "atm_far.answer: \"all\", \"none\" or [[vpi, vci, type], ...]");
        }
    }
    if (v.contains("ignore")) {
        const json& ig = v["ignore"];
        if (!ig.is_array())
            return bad(why, "atm_far.ignore: [[vpi, vci], ...]");
        a.ignore.clear();
        for (size_t i = 0; i < ig.size(); ++i) {
            const std::string p = "atm_far.ignore[" + std::to_string(i) + "]";
            int64_t vpi, vci;
            if (!ig[i].is_array() || ig[i].size() != 2 || !intOf(ig[i][0], p + "[0]", 0, 255, &vpi, why) ||
                !intOf(ig[i][1], p + "[1]", 0, 65535, &vci, why))
                return bad(why, p + ": [vpi, vci]");
            // Stored as given, without a type, so an F4 flow is ignored only when listed with its
            // real VCI, 3 or 4.
            a.ignore.insert({static_cast<int>(vpi), static_cast<int>(vci)});
        }
    }
    if (v.contains("rtt_ms")) {
        if (!intOf(v["rtt_ms"], "atm_far.rtt_ms", 0, 60000, &x, why))
            return false;
        a.rttNs = x * kMs;
    }
    if (v.contains("requests")) {
        const json& rq = v["requests"];
        if (!rq.is_array())
            return bad(why, "atm_far.requests: a list");
        a.requests.clear();
        for (size_t i = 0; i < rq.size(); ++i) {
            const std::string p = "atm_far.requests[" + std::to_string(i) + "]";
            if (!scenarioKeysIn(rq[i], p, {"vpi", "vci", "type", "every_ms", "count"}, why))
                return false;
            // Defaults for one request: 0/32, F5 end-to-end, every second, without limit. The
            // 64-bit locals below repeat them because intOf writes int64_t.
            FarEnd::AtmRequest r{0, 32, 3, 1000 * kMs, -1};
            int64_t vpi = 0, vci = 32, every = 1000, count = -1;
            if ((rq[i].contains("vpi") && !intOf(rq[i]["vpi"], p + ".vpi", 0, 255, &vpi, why)) ||
                (rq[i].contains("vci") && !intOf(rq[i]["vci"], p + ".vci", 0, 65535, &vci, why)) ||
                (rq[i].contains("type") && !typeOf(rq[i]["type"], p + ".type", &r.type, why)) ||
                (rq[i].contains("every_ms") && !intOf(rq[i]["every_ms"], p + ".every_ms", 10, 3600000, &every, why)) ||
                (rq[i].contains("count") && !intOf(rq[i]["count"], p + ".count", -1, 1000000000, &count, why)))
                return false;
            r.vpi = static_cast<int>(vpi);
            r.vci = static_cast<int>(vci);
            r.everyNs = every * kMs;
            r.count = static_cast<int>(count);
            a.requests.push_back(r);
        }
    }
    if (v.contains("traffic")) {
        const json& t = v["traffic"];
        if (!scenarioKeysIn(t, "atm_far.traffic", {"tx_cps", "rx_cps", "hec_per_s", "drop_per_s"}, why))
            return false;
        // The pointers lead into the local copy, so these writes too take effect only with the
        // assignment below.
        const std::pair<const char*, uint32_t*> kNums[] = {
            {"tx_cps", &a.txCps}, {"rx_cps", &a.rxCps}, {"hec_per_s", &a.hecPerS}, {"drop_per_s", &a.dropPerS}};
        for (const auto& [key, out] : kNums)
            if (t.contains(key)) {
                if (!intOf(t[key], std::string("atm_far.traffic.") + key, 0, 100000000, &x, why))
                    return false;
                *out = static_cast<uint32_t>(x);
            }
    }
    f->atm() = a;
    // Must follow the assignment, as the timers are made from the new list. It runs for any
    // atm_far key, so changing just the answer mode also restarts the intervals; requests not
    // listed anew go on with their remaining counts.
    f->restartRequests();
    return true;
}

bool efmKey(ModuleSim& s, const json& v, std::string* why)
{
    FarEnd* f = farOf(s);
    if (!f)
        return bad(why, "efm_traffic: no interface controller");
    if (!scenarioKeysIn(v, "efm_traffic", {"tx_fps", "rx_fps", "crc_per_s", "err_per_s"}, why))
        return false;
    // The tick adds these rates once a second, so a change shows from the next tick; totals
    // already counted stay.
    FarEnd::EfmTraffic e = f->efm();
    const std::pair<const char*, uint32_t*> kNums[] = {
        {"tx_fps", &e.txFps}, {"rx_fps", &e.rxFps}, {"crc_per_s", &e.crcPerS}, {"err_per_s", &e.errPerS}};
    int64_t x;
    for (const auto& [key, out] : kNums)
        if (v.contains(key)) {
            if (!intOf(v[key], std::string("efm_traffic.") + key, 0, 100000000, &x, why))
                return false;
            *out = static_cast<uint32_t>(x);
        }
    f->efm() = e;
    return true;
}

}  // namespace

// Registers the trace kinds, anomalies, faults and scenario keys under the same strings the code
// above passes to note, anomaly, peek and strike; rename one only together with its uses.
void declareFarEnd(ModuleSim& sim)
{
    sim.trace().defineKind("eoc", "EOC messages between the host and the far end, both ways, and confirmations dropped");
    sim.trace().defineKind("cell", "ATM cells on the line, outwards and back (first 7 bytes, CRC-10 state)");
    sim.defineAnomaly("eoc_format", "an EOC message from the host that differs from what the far end's role expects");
    sim.defineAnomaly("atm_bad_cell", "an OAM cell from the host with a bad CRC-10, or an answer nobody asked for");
    FaultPlan& f = sim.faults();
    f.define({"eoc_nfc_drop", {}, {{"count", 1}}, "the transmit confirmation of an EOC message is not sent"});
    f.define({"eoc_nfc_delay", {"ms"}, {{"count", 1}, {"ms", 150}}, "the transmit confirmation comes ms after the message"});
    f.define({"eoc_silent", {"pair"}, {{"count", -1}, {"pair", -1}}, "the far end on pair (-1: any) neither answers nor asks"});
    f.define({"eoc_storm", {"pair", "per_s"}, {{"count", -1}, {"pair", -1}, {"per_s", 50}},
              "an STU-R far end sends per_s more status requests a second"});
    // tick reads all five parameters, and the default srcdst 0x12 stands for a message from an
    // STU-C to an STU-R.
    f.define({"eoc_inject", {"pair", "srcdst", "id", "octets", "fail"},
              {{"count", 1}, {"pair", -1}, {"srcdst", 0x12}, {"id", 0}, {"octets", 1}, {"fail", 0}},
              "the far end sends one message: srcdst, id, octets (a byte pattern) and fail as given"});
    f.define({"atm_late", {"ms"}, {{"count", 1}, {"ms", 3000}}, "a loopback answer comes ms later"});
    f.define({"atm_wrong_type", {}, {{"count", 1}}, "a loopback answer carries the other flow type"});
    f.define({"atm_bad_crc", {}, {{"count", 1}}, "a loopback answer carries a bad CRC-10"});
    f.define({"atm_inject", {"link", "cell"}, {{"count", 1}, {"link", 0}, {"cell", 0}},
              "the far end puts a cell on link: 0 a reply nobody asked for, 1 a user cell, 2 a request with a bad CRC-10"});
    sim.defineScenarioKey("eoc",
                          "{nfc_ms, reply_ms, request_s, request_id 11|12, inventory {version, vendor_list, issue, "
                          "software, unit_id, vendor_id, model, serial, other}, counters_start {cv, es, ses, losws, uas}, "
                          "valid}: the far end's EOC",
                          eocKey);
    sim.defineScenarioKey("atm_far",
                          "{answer \"all\"|\"none\"|[[vpi, vci, type]], ignore [[vpi, vci]], rtt_ms, requests [{vpi, vci, "
                          "type, every_ms, count}], traffic {tx_cps, rx_cps, hec_per_s, drop_per_s}}: the far end's ATM cells",
                          atmKey);
    sim.defineScenarioKey("efm_traffic", "{tx_fps, rx_fps, crc_per_s, err_per_s}: frames counted while a pair is in data",
                          efmKey);
}

}  // namespace sim
