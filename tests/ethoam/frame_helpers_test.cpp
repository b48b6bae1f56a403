// The 802.1ag frame helpers: MAC text, encapsulation and headers, linktrace
// bodies, the reply matchers and setters on frames of a given length, and the
// tag setters. Frames are exactly as long as stated, so a read past one fails
// under the address sanitizer.
#include "ieee8021ag.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The 0x30 group address is used as a destination, while kA and kB start with 0x02, which marks
// them as locally administered unicast addresses. Those two differ in every octet after the first,
// so swapping source and destination shows up in the comparisons.
const uint8_t kGroup[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x30};
const uint8_t kA[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kB[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};

TEST(MacText, AcceptedAndRefusedForms)
{
    const Bytes group(kGroup, kGroup + 6);
    // Refused rows leave bytes empty, because the loop expects six zero octets for them whatever
    // the row says.
    struct Case {
        const char* text;
        int result;
        Bytes bytes;
    } cases[] = {
        {"01:80:C2:00:00:30", 0, group},
        {"01-80-c2-00-00-30", 0, group},
        {"0180.c200.0030", 0, group},
        {"0180.C200.0030", 0, group},
        {"1:80:c2:0:0:30", 0, group},
        {"ff:FF:fF:00:0:1", 0, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01}},
        {"1.2.3", 0, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03}},
        {"01:80-C2:00:00:30", -1, {}},          // mixed separators
        {"0180:c200.0030", -1, {}},             // ':' then '.'
        {"0180.c200:0030", -1, {}},             // '.' then ':'
        {"01:80:C2:00:00", -1, {}},             // 5 groups
        {"01:80:C2:00:00:30:11", -1, {}},       // 7 groups
        {"0180C2000030", -1, {}},               // no separator
        {"01:80:C2:00:00:3G", -1, {}},          // not a digit
        {"1:2:3:4:5:100000000", -1, {}},        // long group that would wrap
        {"123456789:0:0:0:0:0", -1, {}},        // 9-digit group
        {"01:80:C2:00:00:100", -1, {}},         // group of 256
        {"10000.0.0", -1, {}},                  // group of 0x10000
        {"0180.c200", -1, {}},                  // 2 groups
        {"0180.c200.0030.0001", -1, {}},        // 4 groups
        {"01::C2:00:00:30", -1, {}},            // empty group
        {"01:80:C2:00:00:30:", -1, {}},         // trailing separator
        {":80:C2:00:00:30", -1, {}},            // leading separator
        {"", -1, {}},
        {" 01:80:C2:00:00:30", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[6];
        // The 0xAA fill makes a parser that leaves the buffer alone distinguishable from one that
        // clears it on refusal.
        memset(out, 0xAA, sizeof out);
        EXPECT_EQ(c.result, eth_addr_parse(out, c.text));
        const Bytes want = c.result == 0 ? c.bytes : Bytes(6, 0);
        EXPECT_EQ(want, Bytes(out, out + 6)) << "refused texts leave the output cleared";
    }
    uint8_t out[6];
    EXPECT_EQ(-1, eth_addr_parse(out, nullptr));
}

TEST(MacText, PrintsLowerCaseWithoutLineEnd)
{
    b500test::StdoutCapture out;
    // stdio may still hold the text in its buffer, so it is flushed before the capture is read.
    // The comparison is exact, so a trailing newline would fail it.
    eaprint(kGroup);
    fflush(stdout);
    EXPECT_EQ("01:80:c2:00:00:30", out.text());
}

TEST(Encapsulation, UntaggedAndTagged)
{
    // The tail is what follows the two addresses: the CFM ethertype 0x8902 alone, or 0x8100 and
    // the tag in front of it. A tag of zero or below means untagged. 0xAB54 is priority 5 with VID
    // 0xB54 (2900), and 0x6000 is priority 3 with VID 0, which still gets a tag.
    struct Case {
        const char* what;
        int tag;
        Bytes tail;
    } cases[] = {
        {"tag 0", 0, {0x89, 0x02}},
        {"negative tag", -5, {0x89, 0x02}},
        {"tag 0xAB54", 0xAB54, {0x81, 0x00, 0xAB, 0x54, 0x89, 0x02}},
        {"priority only", 0x6000, {0x81, 0x00, 0x60, 0x00, 0x89, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The longest header takes 18 bytes: 12 of addresses, 4 of tag and 2 of ethertype. The
        // four extra 0xEE bytes let the last check read buf[len] inside the buffer even for a
        // tagged header.
        Bytes buf(18 + 4, 0xEE);
        int len = -1;
        // The source is passed before the destination, but the frame carries the destination
        // first, as the two address checks below confirm.
        cfm_addencap(c.tag, kA, kGroup, buf.data(), &len);
        // This has to be an ASSERT, since the slices below use len as an offset. It must be 14 for
        // the untagged rows and 18 for the tagged ones.
        ASSERT_EQ(static_cast<int>(12 + c.tail.size()), len);
        EXPECT_EQ(Bytes(kGroup, kGroup + 6), Bytes(buf.begin(), buf.begin() + 6));
        EXPECT_EQ(Bytes(kA, kA + 6), Bytes(buf.begin() + 6, buf.begin() + 12));
        EXPECT_EQ(c.tail, Bytes(buf.begin() + 12, buf.begin() + len));
        EXPECT_EQ(0xEE, buf[len]) << "nothing written past the header";
    }
}

TEST(Encapsulation, CfmHeaderAndLevels)
{
    // The level sits in the top three bits of the first octet, above a version of 0: level 2 gives
    // 2 << 5 = 0x40 and level 7 gives 0xE0. A level outside 0-7 is written as 0 and reported on
    // stderr, but the rest of the header is still filled in.
    struct Case {
        int level;
        uint8_t octet1;
        bool line;
    } cases[] = {{0, 0x00, false}, {2, 0x40, false}, {7, 0xE0, false}, {8, 0x00, true}, {9, 0x00, true}, {-1, 0x00, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        uint8_t hdr[4];
        b500test::StderrCapture err;
        cfm_addhdr(c.level, 0x05, FIRST_TLV_CCM, CFM_CCM, hdr);
        fflush(stderr);
        // Opcode and flags swap places between the argument list and the frame, where the opcode
        // comes second. The literal 70 pins the value of FIRST_TLV_CCM instead of repeating the
        // constant.
        EXPECT_EQ(Bytes({c.octet1, CFM_CCM, 0x05, 70}), Bytes(hdr, hdr + 4));
        EXPECT_EQ(c.line ? "cfm_addhdr: allowed MD level range is 0-7\n" : "", err.text());
    }
}

TEST(Linktrace, Bodies)
{
    // The body is a big-endian transaction id (4 bytes), the TTL (1) and two addresses (6 each),
    // 17 in all. The array has no spare room, so a write beyond the body is caught by the address
    // sanitizer.
    uint8_t ltm[17];
    cfm_addltm(0x01020304, 64, kA, kB, ltm);
    Bytes want = {0x01, 0x02, 0x03, 0x04, 64};
    want.insert(want.end(), kA, kA + 6);
    want.insert(want.end(), kB, kB + 6);
    EXPECT_EQ(want, Bytes(ltm, ltm + 17));

    uint8_t ltr[6];
    cfm_addltr(0xA0B0C0D0, 63, ACTION_RLYHIT, ltr);
    EXPECT_EQ(Bytes({0xA0, 0xB0, 0xC0, 0xD0, 63, ACTION_RLYHIT}), Bytes(ltr, ltr + 6));
}

// A CFM frame: header with opcode, then body bytes.
Bytes cfmFrame(const uint8_t* dst, const uint8_t* src, int tag, uint8_t opcode, const Bytes& body)
{
    // The buffer starts at 18 bytes, enough for a tagged header, because the real length is known
    // only after cfm_addencap has run. It is then set to that length plus the 4-byte CFM header:
    // 18 bytes untagged, 22 tagged.
    Bytes f(18, 0);
    int len = 0;
    cfm_addencap(tag, src, dst, f.data(), &len);
    f.resize(static_cast<size_t>(len) + 4);
    // f.data() is fetched again here because the resize may have moved the storage.
    cfm_addhdr(2, 0, 0, opcode, f.data() + len);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

TEST(Matchers, LoopbackAndLinktraceReplies)
{
    const Bytes ltrHit = {0x00, 0x00, 0x00, 0x07, 10, ACTION_RLYHIT};
    const Bytes ltrFdb = {0x00, 0x00, 0x00, 0x07, 10, ACTION_RLYFDB};
    // The cuts land on particular fields. An untagged LBR has 18 bytes, so cutting 3 leaves the
    // level octet without the opcode, 4 leaves the 14-byte Ethernet header and 5 splits the
    // ethertype. Cutting 7 from the 22-byte tagged LBR leaves one byte of the tag value. One byte
    // off an LTR removes its relay action.
    struct Case {
        const char* what;
        Bytes frame;
        int cut;         // bytes taken off the end
        int lbr, ltr, hit;
    } cases[] = {
        {"untagged LBR", cfmFrame(kA, kB, 0, CFM_LBR, {}), 0, 1, 0, 0},
        {"tagged LBR", cfmFrame(kA, kB, 0x0064, CFM_LBR, {}), 0, 1, 0, 0},
        {"LBR from another source", cfmFrame(kA, kA, 0, CFM_LBR, {}), 0, 0, 0, 0},
        {"LBM is no LBR", cfmFrame(kA, kB, 0, CFM_LBM, {}), 0, 0, 0, 0},
        {"untagged LTR, relay hit", cfmFrame(kA, kB, 0, CFM_LTR, ltrHit), 0, 0, 1, 1},
        {"tagged LTR, relay hit", cfmFrame(kA, kB, 0x0064, CFM_LTR, ltrHit), 0, 0, 1, 1},
        {"LTR through the FDB", cfmFrame(kA, kB, 0, CFM_LTR, ltrFdb), 0, 0, 1, 0},
        {"LTR of another transaction", cfmFrame(kA, kB, 0, CFM_LTR, {0, 0, 0, 8, 10, 1}), 0, 0, 0, 0},
        {"LTR to another address", cfmFrame(kB, kB, 0, CFM_LTR, ltrHit), 0, 0, 0, 0},
        {"LTR one byte short", cfmFrame(kA, kB, 0, CFM_LTR, ltrHit), 1, 0, 0, 0},
        {"tagged LTR one byte short", cfmFrame(kA, kB, 0x0064, CFM_LTR, ltrHit), 1, 0, 0, 0},
        {"LBR without its opcode", cfmFrame(kA, kB, 0, CFM_LBR, {}), 3, 0, 0, 0},
        {"tagged, cut inside the tag", cfmFrame(kA, kB, 0x0064, CFM_LBR, {}), 7, 0, 0, 0},
        {"Ethernet header only", cfmFrame(kA, kB, 0, CFM_LBR, {}), 4, 0, 0, 0},
        {"13 bytes", cfmFrame(kA, kB, 0, CFM_LBR, {}), 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new vector is built instead of shrinking the old one, whose storage would still hold
        // the cut bytes and hide a read past the end.
        Bytes f(c.frame.begin(), c.frame.end() - c.cut);
        // LBR rows match with no body at all, so a match cannot depend on a transaction id in the
        // frame. LTR rows do depend on it: id 7 matches and id 8 does not. Tagged frames carry VID
        // 0x0064, which is 100, yet untagged ones match as well.
        EXPECT_EQ(c.lbr, cfm_matchlbr(f.data(), static_cast<int>(f.size()), kA, kB, 100, 2, 7));
        // hit is reported apart from the match: a reply relayed through the FDB matches but leaves
        // it 0. It starts at 0 for each row, so frames that do not match must not set it.
        int hit = 0;
        EXPECT_EQ(c.ltr, cfm_matchltr(f.data(), static_cast<int>(f.size()), kA, 100, 2, 7, &hit));
        EXPECT_EQ(c.hit, hit);
    }
    Bytes other = cfmFrame(kA, kB, 0, CFM_LBR, {});
    other[13] = 0x00; // ethertype 0x8900
    EXPECT_EQ(0, cfm_matchlbr(other.data(), static_cast<int>(other.size()), kA, kB, 0, 0, 0));
    EXPECT_EQ(0, cfm_matchlbr(nullptr, 0, kA, kB, 0, 0, 0));
}

TEST(Matchers, LtmSettersStayWithinTheFrame)
{
    uint8_t body[17];
    cfm_addltm(1, 64, kA, kB, body);
    for (int tag : {0, 0x0064}) {
        SCOPED_TRACE(tag);
        const Bytes ltm = cfmFrame(kGroup, kA, tag, CFM_LTM, Bytes(body, body + 17));
        // Offset of the LTM body: 14 or 18 bytes of Ethernet header plus 4 of CFM header, so 18 or
        // 22. The setters get only the frame and its length and must find this offset themselves.
        const size_t at = (tag ? 18 : 14) + 4;
        Bytes f = ltm;
        cfm_ltm_settransid(0x11223344, f.data(), static_cast<int>(f.size()));
        cfm_ltm_setttl(9, f.data(), static_cast<int>(f.size()));
        EXPECT_EQ(Bytes({0x11, 0x22, 0x33, 0x44, 9}), Bytes(f.begin() + at, f.begin() + at + 5));
        EXPECT_EQ(Bytes(ltm.begin() + at + 5, ltm.end()), Bytes(f.begin() + at + 5, f.end()));

        // Too short for the field: untouched.
        Bytes shortId(ltm.begin(), ltm.begin() + at + 3);
        Bytes copy = shortId;
        cfm_ltm_settransid(0x11223344, copy.data(), static_cast<int>(copy.size()));
        EXPECT_EQ(shortId, copy);
        // Four body bytes hold the whole transaction id but no TTL, so one setter must refuse this
        // frame and the other accept it.
        Bytes shortTtl(ltm.begin(), ltm.begin() + at + 4);
        copy = shortTtl;
        cfm_ltm_setttl(9, copy.data(), static_cast<int>(copy.size()));
        EXPECT_EQ(shortTtl, copy);
        // Long enough for the id but not the TTL.
        cfm_ltm_settransid(0x55667788, copy.data(), static_cast<int>(copy.size()));
        EXPECT_EQ(Bytes({0x55, 0x66, 0x77, 0x88}), Bytes(copy.begin() + at, copy.begin() + at + 4));
    }
    // Ten bytes end before the ethertype, so the setter has to check the length before it even
    // looks for a tag.
    Bytes tiny(10, 0);
    cfm_ltm_setttl(9, tiny.data(), static_cast<int>(tiny.size()));
    EXPECT_EQ(Bytes(10, 0), tiny);
}

TEST(TagSetters, FieldsAndRanges)
{
    // Values are in host order: priority in bits 15-13, CFI in bit 12, VID in bits 11-0. Priority
    // 5 over 0x0B54 gives 0xA000 | 0x0B54 = 0xAB54, and priority 9 keeps only its low three bits,
    // 1, hence 0x2000. tci_setvid replaces the whole value, as 0xF000 becoming 0x0B54 shows, so
    // priority and CFI must be set after it. A refused VID yields 1.
    struct Case {
        const char* what;
        void (*set)(uint16_t*);
        uint16_t before, after;
        const char* line;
    } cases[] = {
        {"priority 5", [](uint16_t* t) { tci_setpcp(5, t); }, 0x0B54, 0xAB54, ""},
        {"priority 0 keeps the rest", [](uint16_t* t) { tci_setpcp(0, t); }, 0xFB54, 0x1B54, ""},
        {"priority 9 takes 3 bits", [](uint16_t* t) { tci_setpcp(9, t); }, 0x0000, 0x2000, ""},
        {"VID 2900", [](uint16_t* t) { tci_setvid(2900, t); }, 0xF000, 0x0B54, ""},
        {"VID 1", [](uint16_t* t) { tci_setvid(1, t); }, 0x0000, 0x0001, ""},
        {"VID 4094", [](uint16_t* t) { tci_setvid(4094, t); }, 0x0000, 0x0FFE, ""},
        {"VID 0", [](uint16_t* t) { tci_setvid(0, t); }, 0xA123, 0x0001, "tci_setvid: allowed VID range is 1-4094\n"},
        {"VID 4095", [](uint16_t* t) { tci_setvid(4095, t); }, 0xA123, 0x0001,
         "tci_setvid: allowed VID range is 1-4094\n"},
        {"CFI 1", [](uint16_t* t) { tci_setcfi(1, t); }, 0x0064, 0x1064, ""},
        {"CFI 0 clears", [](uint16_t* t) { tci_setcfi(0, t); }, 0xB064, 0xA064, ""},
        {"CFI 2 counts as 1", [](uint16_t* t) { tci_setcfi(2, t); }, 0x0064, 0x1064,
         "tci_setcfi: CFI must be 0 or 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t tci = c.before;
        b500test::StderrCapture err;
        c.set(&tci);
        fflush(stderr);
        EXPECT_EQ(c.after, tci);
        // Rows with an empty line require silence, so a warning on a valid value fails too.
        EXPECT_EQ(c.line, err.text());
    }
}

TEST(GroupAddresses, CcmAndLinktraceRanges)
{
    uint8_t a[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x30};
    // The loop runs one address beyond each end of the two ranges and across the 0x37/0x38 border
    // between them. Each range has eight addresses, one per MD level. The macros are compared with
    // a bool, so they must yield exactly 0 or 1.
    for (int last = 0x2F; last <= 0x40; ++last) {
        a[5] = static_cast<uint8_t>(last);
        EXPECT_EQ(last >= 0x30 && last <= 0x37, IS_CCM_MCAST(a)) << last;
        EXPECT_EQ(last >= 0x38 && last <= 0x3F, IS_LTM_MCAST(a)) << last;
    }
}

}  // namespace
