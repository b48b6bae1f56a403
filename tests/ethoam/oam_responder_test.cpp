// The 802.3ah information responder without a socket: which frames it
// answers, what the answer holds, and the answer rate. PDUs are exactly as
// long as stated, so a read past one fails under the address sanitizer.
#include "ccm_test_util.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace ethoamtest;

namespace {

// A unicast address: the low bit of the first octet is clear. The "group source" row sets that bit
// by changing 0x02 to 0x03.
const uint8_t kPeerMac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

// A peer's Information OAMPDU: header, a Local Information TLV, zero
// padding up to len.
Bytes peerPdu(uint16_t flags, size_t len = 64, uint8_t tlvType = 1, uint8_t tlvLen = 16, uint8_t version = 1)
{
    // Header (18 bytes) and TLV (16) need 34 bytes, so at least that much is built before the
    // final resize cuts or pads to len.
    Bytes f(std::max<size_t>(len, 34), 0);
    const uint8_t dst[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
    std::copy(dst, dst + 6, f.begin());
    std::copy(kPeerMac, kPeerMac + 6, f.begin() + 6);
    f[12] = 0x88;
    f[13] = 0x09;
    f[14] = 0x03;
    f[15] = static_cast<uint8_t>(flags >> 8);
    f[16] = static_cast<uint8_t>(flags);
    f[17] = 0x00;
    // After type, length and version come revision 7, state 0, configuration 0x01, the maximum PDU
    // size 0x05EE (1518), a three-byte OUI and four vendor bytes.
    const Bytes tlv = {tlvType, tlvLen, version, 0x00, 0x07, 0x00, 0x01, 0x05, 0xEE, 0x00, 0x10, 0x18, 'p', 'e', 'e', 'r'};
    std::copy(tlv.begin(), tlv.end(), f.begin() + 18);
    f.resize(len);
    return f;
}

class OamResponder : public ModuleWithoutSocket {
protected:
    static int parse(const Bytes& f) { return parseOamPdu(f.data(), static_cast<int>(f.size())); }
};

TEST_F(OamResponder, WhatIsAnswered)
{
    // Each refusal has its own code, so a row also shows which check caught the frame. In the -6
    // rows the low three flag bits (link fault 1, dying gasp 2, critical event 4) are added to
    // 0x0008, the flag of an otherwise answerable peer.
    struct Case {
        const char* what;
        Bytes frame;
        int result;
    } cases[] = {
        {"60 bytes", peerPdu(0x0008, 60), 0},
        {"59 bytes", peerPdu(0x0008, 59), -1},
        {"ethertype 0x8808", [] { Bytes f = peerPdu(0x0008); f[13] = 0x08; return f; }(), -2},
        {"subtype 1 (LACP)", [] { Bytes f = peerPdu(0x0008); f[14] = 0x01; return f; }(), -2},
        {"our own source", [] { Bytes f = peerPdu(0x0008); std::copy(kOurMac, kOurMac + 6, f.begin() + 6); return f; }(),
         -3},
        {"group source", [] { Bytes f = peerPdu(0x0008); f[6] = 0x03; return f; }(), -4},
        {"code 1 (Event)", [] { Bytes f = peerPdu(0x0008); f[17] = 0x01; return f; }(), -5},
        {"code 254", [] { Bytes f = peerPdu(0x0008); f[17] = 0xFE; return f; }(), -5},
        {"link fault", peerPdu(0x0009), -6},
        {"dying gasp", peerPdu(0x000A), -6},
        {"critical event", peerPdu(0x000C), -6},
        {"first TLV is a Remote TLV", peerPdu(0x0008, 64, 2), -7},
        {"first TLV is the End TLV", peerPdu(0x0008, 64, 0, 0), -7},
        {"first TLV of 15 bytes", peerPdu(0x0008, 64, 1, 15), -7},
        {"first TLV claiming 255 bytes", peerPdu(0x0008, 64, 1, 255), -7},
        {"1518 bytes", peerPdu(0x0008, 1518), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ccm_set_identity(kOurMac);
        EXPECT_EQ(c.result, parse(c.frame));
        // take() hands over what was sent and empties the capture, so each row counts its own
        // frames only. An answer is 60 bytes even when the PDU had 1518.
        auto s = Capture::instance().take();
        EXPECT_EQ(c.result == 0 ? 1u : 0u, s.size());
        for (const Sent& a : s)
            EXPECT_EQ(60u, a.frame.size());
    }
    EXPECT_EQ(-1, parseOamPdu(nullptr, 64));
}

TEST_F(OamResponder, AnswerCarriesBothTlvsAndCountsRevisions)
{
    const Bytes pdu = peerPdu(0x0008);
    // The same PDU is sent three times, yet the revision must go 0, 1, 2: it counts answers, not
    // changes in content.
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(0, parse(pdu));
        auto s = Capture::instance().take();
        ASSERT_EQ(1u, s.size());
        const Bytes& a = s[0].frame;
        Bytes want = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
        want.insert(want.end(), kOurMac, kOurMac + 6);
        want.insert(want.end(), {0x88, 0x09, 0x03, 0x00, 0x30, 0x00});   // local stable, remote evaluating
        want.insert(want.end(), {1, 16, 1, 0, uint8_t(n), 0x00, 0x06, 0x05, 0xEE});
        want.insert(want.end(), kOurMac, kOurMac + 3);                      // OUI
        want.insert(want.end(), {'K', 'o', 'v', 'a'});
        want.insert(want.end(), {2});                                       // the peer's TLV as Remote
        // Fifteen bytes, 19 to 33, are the peer's TLV without its type, which becomes 2; the
        // peer's revision 7 must come back unchanged. Header and two TLVs make 18 + 16 + 16 = 50
        // bytes, and zeros fill the rest up to 60.
        want.insert(want.end(), pdu.begin() + 19, pdu.begin() + 34);
        want.resize(60, 0);
        EXPECT_EQ(want, a);
    }
    CcmCounters c;
    ccm_get_counters(&c);
    EXPECT_EQ(3u, c.answered);
}

TEST_F(OamResponder, FlagsFollowThePeer)
{
    // The peer's local bits 0x08 and 0x10 return as remote bits 0x20 and 0x40, two places higher;
    // our own stable bit is 0x10. With both peer bits set, 0x18 << 2 = 0x60, and 0x60 | 0x10 =
    // 0x70. An unsupported version drops only our stable bit, leaving 0x20.
    struct Case {
        const char* what;
        uint16_t flags;
        uint8_t version;
        uint16_t answer;
    } cases[] = {
        {"peer evaluating", 0x0008, 1, 0x0030},
        {"peer stable", 0x0010, 1, 0x0050},
        {"peer neither", 0x0000, 1, 0x0010},
        {"peer both bits", 0x0018, 1, 0x0070},
        {"peer's remote bits are not ours", 0x0060, 1, 0x0010},
        {"version 2: not satisfied", 0x0008, 2, 0x0020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ccm_set_identity(kOurMac);
        ASSERT_EQ(0, parse(peerPdu(c.flags, 64, 1, 16, c.version)));
        auto s = Capture::instance().take();
        ASSERT_EQ(1u, s.size());
        EXPECT_EQ(c.answer, s[0].frame[15] << 8 | s[0].frame[16]);
    }
}

TEST_F(OamResponder, AtMostTenAnswersASecond)
{
    // A frame leaves at some time within its send, so no eleven answers may
    // fit in a second even where a send is held up (the responder's thread
    // preempted in it).
    struct Case {
        const char* what;
        // Gives the time in nanoseconds for which send n is held. In the last row n = 1 gives 37 %
        // 10 = 7, so 70 ms, and n = 2 gives 40 ms. An answered value of -1 means that the exact
        // count is left open.
        std::function<int64_t(size_t)> hold;
        int answered;
    } cases[] = {
        {"prompt sends", nullptr, 30},
        {"every tenth send held 50 ms", [](size_t n) { return n % 10 == 0 ? 50 * b500::kNsPerMs : 0; }, -1},
        {"sends held 0 to 90 ms", [](size_t n) { return static_cast<int64_t>(n * 37 % 10) * 10 * b500::kNsPerMs; }, -1},
    };
    const Bytes pdu = peerPdu(0x0008);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters compared at the end of the row cover this row alone, which relies on this
        // call starting them afresh.
        ccm_set_identity(kOurMac);
        Capture::instance().take();
        Capture::instance().setHold(c.hold);
        int answered = 0, limited = 0;
        // 100 PDUs a second for 3 s.
        for (int i = 0; i < 300; ++i) {
            const int r = parse(pdu);
            answered += r == 0;
            limited += r == -8;
            clock_->sleepMs(10);
        }
        // Every PDU here is valid, so the only results allowed are 0 (answered) and -8 (over the
        // rate limit).
        EXPECT_EQ(300, answered + limited);
        if (c.answered >= 0)
            EXPECT_EQ(c.answered, answered);
        else
            EXPECT_GE(answered, 20) << "the limit takes no more than it must";
        auto s = Capture::instance().take();
        ASSERT_EQ(static_cast<size_t>(answered), s.size());
        // Compares the start of each send with the end of the tenth one before it, the closest the
        // two frames can have left. If that earlier send ended at 50 ms, this one may not start
        // before 1050 ms.
        for (size_t i = 10; i < s.size(); ++i)
            EXPECT_GE(s[i].ns - s[i - 10].endNs, b500::kNsPerSec) << "answer " << i << ": no second holds more than ten";
        CcmCounters n;
        ccm_get_counters(&n);
        EXPECT_EQ(static_cast<uint32_t>(limited), n.limited);
        EXPECT_EQ(static_cast<uint32_t>(answered), n.answered);
    }
}

TEST_F(OamResponder, FailedAnswerIsLoggedAndNotCounted)
{
    Capture::instance().setFailing(true);
    b500test::StdoutCapture out;
    // A failed send still returns 0, as the PDU itself was acceptable; only the log line and the
    // counter tell the difference.
    EXPECT_EQ(0, parse(peerPdu(0x0008)));
    EXPECT_NE(std::string::npos, out.text().find("send_packet failed.\n"));
    Capture::instance().setFailing(false);
    CcmCounters c;
    ccm_get_counters(&c);
    EXPECT_EQ(0u, c.answered);
    EXPECT_EQ(0, parse(peerPdu(0x0008)));
    ccm_get_counters(&c);
    EXPECT_EQ(1u, c.answered);
}

TEST_F(OamResponder, TlvHelpers)
{
    OAM_infoTLV t;
    initInfoTLV(&t, LOCAL_INFO_TLV_TYPE);
    uint8_t wire[16];
    copyInfoTLVToBuff(wire, t);
    const Bytes want = {1, 16, 1, 0, 0, 0, 0x06, 0x05, 0xEE, kOurMac[0], kOurMac[1], kOurMac[2], 'K', 'o', 'v', 'a'};
    EXPECT_EQ(want, Bytes(wire, wire + 16));
    // Reading the wire form back shows the byte order: 0x05 0xEE must become 1518 in host order.
    OAM_infoTLV back;
    copyBuffToInfoTLV(&back, wire);
    EXPECT_EQ(1518, back.pdu_config);
    EXPECT_EQ(1, isLocalStatisfied(t, back));
    back.version = 2;
    EXPECT_EQ(0, isLocalStatisfied(t, back));

    // 0x86 would be negative as a signed char and sort before 6, so these last octets reveal a
    // signed comparison.
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {1, 2, 3, 4, 5, 0x86};
    EXPECT_EQ(0, comparMacAddr(a, a));
    EXPECT_EQ(-1, comparMacAddr(a, b)) << "unsigned comparison";
    EXPECT_EQ(1, comparMacAddr(b, a));
    EXPECT_EQ(-1, setOAMHeader(nullptr, a, 0, 0));
    uint8_t hdr[18];
    EXPECT_EQ(-1, setOAMHeader(hdr, nullptr, 0, 0));
}

}  // namespace
