// The simulated interface controller on its own: the controller booted by a
// real chip start, commands sent by the driver over MPI, answers read back
// (manual clock, strict simulator).
#include "idc_sim_fixture.h"

using namespace chiptest;

namespace {

// Every command the controller knows: the right length is answered
// positively with the record of its acknowledgement; four bytes more or less
// is RC_PAYLOAD_LEN with no payload, and an anomaly (a packing bug).
TEST_F(IdcSim, CommandLengthsAreExact)
{
    // The EFM strap would have 0x010 refused with RC_DENIED, as the refusal test shows, so this
    // table needs strap 0.
    boot(0);
    expectAnomaly("idc_payload_len");
    struct Case {
        uint16_t id;
        size_t len;
        // Payload bytes only; the 4-byte header is added in the size check below.
        size_t ackLen;
    } cases[] = {
        {0x008, 4, 0},  {0x00B, 80, 0}, {0x00C, 28, 0}, {0x010, 16, 0}, {0x030, 56, 0},  {0x060, 4, 0},
        {0x063, 20, 0}, {0x064, 92, 0}, {0x066, 16, 0}, {0x080, 12, 0}, {0x091, 8, 0},   {0x110, 0, 60},
        {0x11F, 0, 92}, {0x160, 4, 0},  {0x161, 12, 0}, {0x162, 4, 48}, {0x164, 8, 88},  {0x165, 8, 16},
        {0x166, 8, 0},  {0x168, 20, 0}, {0x16A, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        Bytes ok(c.len, 0);
        // State word 2 is one the controller accepts without a span profile;
        // StateChangesFollowTheirAcknowledgement uses it to park a link.
        if (c.id == 0x161)
            ok = payloadOf({1, 0, 2});
        if (c.id == 0x064)  // a span profile needs rates in range
            ok = payloadOf({0, 0, 192000, 5696000, 0, 0, 0, 1, 0, 0, 2, 0, 2, 0, 5, 4, 2, 0, 2, 0, 0, 0, 0});
        Bytes ack = send(c.id, ok);
        ASSERT_EQ(4 + c.ackLen, ack.size());
        EXPECT_EQ(c.id + 0x200u, idOf(ack));
        EXPECT_EQ(0u, rcOf(ack));
        next(5 * kMs);  // an event the command caused, if any
        // For a command without payload, c.len - 4 wraps round to a huge size_t value. The test
        // against c.len + 4 catches that, so with a length of 0 only 4 is tried.
        for (size_t wrong : {c.len + 4, c.len - 4}) {
            if (wrong > c.len + 4)
                continue;  // no payload: nothing to take away
            // The zero bytes do not matter: the length is judged before the content, so even
            // 0x064, whose rates must be in range, answers RC_PAYLOAD_LEN.
            ack = send(c.id, Bytes(wrong, 0));
            ASSERT_EQ(4u, ack.size()) << wrong;
            EXPECT_EQ(c.id + 0x200u, idOf(ack));
            EXPECT_EQ(unsigned(RC_PAYLOAD_LEN), rcOf(ack));
        }
    }
}

TEST_F(IdcSim, RefusalsCarryTheirCodeAndNoPayload)
{
    // The row with 0x010 is denied only under this strap.
    boot(1);
    struct Case {
        const char* what;
        uint16_t id;
        // In the last row both rates are multiples of 64,000 (36 and 3 times), so only their order
        // can be the cause. In the row before it, 192001 is the only bad rate.
        Bytes payload;
        unsigned rc;
    } cases[] = {
        {"link 4", 0x162, payloadOf({4}), RC_PARAM_RANGE},
        {"link 4 of a reset", 0x160, payloadOf({4}), RC_PARAM_RANGE},
        {"unknown command", 0x14B, Bytes(8, 0), RC_NEGATIVE},
        {"ATM-only under the EFM strap", 0x010, Bytes(16, 0), RC_DENIED},
        {"training without a span profile", 0x161, payloadOf({0, 1, 3}), RC_PARAM_CONFIG},
        {"unknown activation state", 0x161, payloadOf({0, 0, 5}), RC_NEGATIVE},
        {"span rate not a multiple of 64,000", 0x064,
         payloadOf({0, 0, 192001, 5696000, 0, 0, 0, 1, 0, 0, 2, 0, 2, 0, 5, 4, 2, 0, 2, 0, 0, 0, 0}), RC_PARAM_RANGE},
        {"span min above max", 0x064,
         payloadOf({0, 0, 2304000, 192000, 0, 0, 0, 1, 0, 0, 2, 0, 2, 0, 5, 4, 2, 0, 2, 0, 0, 0, 0}), RC_PARAM_RANGE},
    };
    // The training row relies on no span profile having been accepted: the rows that send 0x064
    // come after it and are refused anyway.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A transaction id other than the usual 0x7FF shows that a refusal returns the id of its
        // command.
        Bytes ack = send(c.id, c.payload, 0x155);
        ASSERT_EQ(4u, ack.size());
        EXPECT_EQ(c.id + 0x200u, idOf(ack));
        EXPECT_EQ(c.rc, rcOf(ack));
        EXPECT_EQ(0x155u, tcidOf(ack));
    }
}

TEST_F(IdcSim, MalformedMessagesGetAProtocolAlarmAndNoAcknowledgement)
{
    boot(1);
    expectAnomaly("idc_protocol");
    struct Case {
        const char* what;
        // The first two bytes, little-endian, hold the id above five length bits. 0x2C41 is id
        // 0x162 with one word, while 8 payload bytes follow; 0x6C41 is id 0x362 with one word and
        // 4 bytes, so there only the id is wrong.
        Bytes msg;
        uint32_t reason;
    } cases[] = {
        // id 0x162 claims one word and carries two.
        {"length field", {0x41, 0x2C, 0xFF, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
        // id 0x362 (an acknowledgement) sent to the chip.
        {"not a command", {0x41, 0x6C, 0xFF, 0x07, 0, 0, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes alm = sendRaw(c.msg);
        ASSERT_EQ(8u, alm.size());
        EXPECT_EQ(0x601u, idOf(alm));
        EXPECT_EQ(c.reason, wordOf(alm, 0));
        EXPECT_TRUE(next(20 * kMs).empty()) << "no acknowledgement follows";
    }
}

TEST_F(IdcSim, StateChangesFollowTheirAcknowledgement)
{
    boot(1);
    EXPECT_EQ(1u, idc().link(2).subtype) << "CPE after boot";
    // Reset of a link already down: acknowledged, nothing changes, no event.
    Bytes ack = send(0x160, payloadOf({2}));
    EXPECT_EQ(0x360u, idOf(ack));
    EXPECT_TRUE(next(20 * kMs).empty());

    const int64_t sent = clock().monotonicNs();
    ack = send(0x161, payloadOf({2, 0, 2}));
    // The clock is read between the two messages, so the checks below prove both the order and a
    // gap of at least 1 ms before the event.
    const int64_t ackAt = clock().monotonicNs();
    Bytes evt = next();
    const int64_t evtAt = clock().monotonicNs();
    ASSERT_EQ(0x361u, idOf(ack));
    ASSERT_EQ(20u, evt.size());
    EXPECT_EQ(0x690u, idOf(evt));
    EXPECT_EQ(2u, wordOf(evt, 0));
    // The command asks for state 2, but the link then reports 20: the two numberings differ.
    EXPECT_EQ(20u, wordOf(evt, 1));
    EXPECT_EQ(0u, wordOf(evt, 2));
    EXPECT_GE(ackAt - sent, 1 * kMs);
    EXPECT_GE(evtAt - ackAt, 1 * kMs);
    EXPECT_EQ(20u, idc().link(2).state);

    Bytes st = send(0x162, payloadOf({2}));
    // The 4-byte header and the 48 payload bytes that the length test expects for 0x162.
    ASSERT_EQ(52u, st.size());
    EXPECT_EQ(2u, wordOf(st, 0));
    EXPECT_EQ(20u, wordOf(st, 5)) << "LinkStatus";
    EXPECT_EQ(0u, wordOf(st, 2)) << "DataRate";
    EXPECT_EQ(0u, wordOf(st, 6)) << "NegotiatedConst";

    // Parked again: unchanged, no event. Reset: back to 0 with an event.
    send(0x161, payloadOf({2, 0, 2}));
    EXPECT_TRUE(next(20 * kMs).empty());
    send(0x160, payloadOf({2}));
    evt = next();
    ASSERT_EQ(20u, evt.size());
    EXPECT_EQ(0u, wordOf(evt, 1));

    send(0x080, payloadOf({3, 1, 1}));
    EXPECT_TRUE(idc().link(3).dataPath);
    // Twenty words make the 80 bytes that 0x00B requires; they must be stored unchanged, byte for
    // byte.
    Bytes vendor = payloadOf({4, 0x303031, 0x3031, 0x30303100, 0, 0, 0, 2, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1});
    send(0x00B, vendor);
    EXPECT_EQ(vendor, idc().vendorInfo());

    auto trace = sim().trace().entries("idc");
    ASSERT_FALSE(trace.empty());
    // No event follows this command, so its acknowledgement is the newest trace entry.
    EXPECT_NE(std::string::npos, trace.back().text.find("ACK_VENDORINFORMATIONCONFIG rc 0"));
}

// Each fault, once, on one command; the next command is answered normally.
TEST_F(IdcSim, FaultsStrikeTheCommandsTheyName)
{
    boot(1);
    const Bytes link1 = payloadOf({1, 2});
    struct Case {
        const char* fault;
        sim::FaultParams params;
        // What arrives within 3 s: acknowledgements (with rc, tcid) and
        // other messages by id.
        std::vector<uint16_t> ids;
        // Checked only on 0x364 messages, so it has no effect in the rows where nothing arrives.
        unsigned rc;
        int64_t ackAfterNs;
    } cases[] = {
        {"ack_drop", {{"id", 0x164}}, {}, 0, 0},
        {"ack_delay", {{"id", 0x164}, {"ms", 700}}, {0x364}, 0, 700 * kMs},
        {"ack_dup", {{"id", 0x164}}, {0x364, 0x364}, 0, 1 * kMs},
        {"ack_rc", {{"id", 0x164}, {"rc", 3}}, {0x364}, 3, 1 * kMs},
        {"ack_tcid", {{"id", 0x164}, {"value", 0x12}}, {0x364}, 0, 1 * kMs},
        {"idc_silent", {{"id", 0x164}, {"count", 1}}, {}, 0, 0},
        {"inject", {{"on", 0x164}, {"id", 0x362}, {"len", 48}}, {0x362, 0x364}, 0, 0},
        {"ack_drop", {{"id", 0x165}}, {0x364}, 0, 1 * kMs},  // armed for another id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        arm(c.fault, c.params);
        const int64_t sent = clock().monotonicNs();
        // The limit of 3000 ms leaves room for the 700 ms delay and is how the rows without an
        // answer end.
        Bytes first = send(0x164, link1, 0x7FF, 3000 * kMs);
        std::vector<Bytes> got;
        if (!first.empty()) {
            // In the inject row the foreign 0x362 arrives first, so no acknowledgement time is
            // checked there.
            if (idOf(first) == 0x364)
                EXPECT_GE(clock().monotonicNs() - sent, c.ackAfterNs);
            got.push_back(first);
            // Goes on reading until 50 ms pass in silence, which catches a duplicate or the real
            // answer after an injected message.
            for (Bytes m = next(50 * kMs); !m.empty(); m = next(50 * kMs))
                got.push_back(m);
        }
        ASSERT_EQ(c.ids.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.ids[i], idOf(got[i]));
            if (idOf(got[i]) != 0x364)
                continue;
            EXPECT_EQ(c.rc, rcOf(got[i]));
            // This holds for ack_rc too: the fault changes only the code, whereas a real refusal
            // comes without payload.
            ASSERT_EQ(92u, got[i].size()) << "payload kept";
            EXPECT_EQ(1u, wordOf(got[i], 0));
            EXPECT_EQ(std::string(c.fault) == "ack_tcid" ? 0x12u : 0x7FFu, tcidOf(got[i]));
        }
        // The last row's fault names 0x165 and was never used up by 0x164, so it would otherwise
        // stay armed.
        sim().faults().disarmAll();
        Bytes again = send(0x164, link1);
        EXPECT_EQ(0x364u, idOf(again));
        EXPECT_EQ(0u, rcOf(again));
        // Leaves the queue empty, so that the next row does not count a late message as its own.
        next(20 * kMs);
    }
}

TEST_F(IdcSim, ResetBusyAnswersResourceOccupiedNTimes)
{
    boot(1);
    arm("pmd_reset_busy", {{"link", 1}, {"count", 2}});
    // Sent first to show that a reset of link 0 neither meets the fault nor uses up its count of
    // 2.
    EXPECT_EQ(0u, rcOf(send(0x160, payloadOf({0})))) << "another link";
    for (unsigned expect : {unsigned(RC_RES_OCC), unsigned(RC_RES_OCC), 0u})
        EXPECT_EQ(expect, rcOf(send(0x160, payloadOf({1}))));
}

TEST_F(IdcSim, InjectedMessagesAndAckTimesFromTheTestApi)
{
    boot(1);
    idc().inject(0x064, {});
    Bytes m = next();
    EXPECT_EQ(0x064u, idOf(m)) << "a command-type id goes out as it is";
    idc().setAckDelayNs(0x165, 40 * kMs);
    const int64_t sent = clock().monotonicNs();
    Bytes ack = send(0x165, payloadOf({0, 2}));
    // The delay was set for 0x165 alone, and the 40 ms are measured from just before the send.
    EXPECT_EQ(0x365u, idOf(ack));
    EXPECT_GE(clock().monotonicNs() - sent, 40 * kMs);
    std::string why;
    ASSERT_TRUE(sim().applyScenarioText(R"({"idc_ack_ms": {"all": 0, "0x162": 7}})", &why)) << why;
    // 0x800 is one more than 0x7FF, the largest id that fits in the 11 bits above the length
    // field. The scenario is refused, and the reason names the path of the offending key.
    EXPECT_FALSE(sim().applyScenarioText(R"({"idc_ack_ms": {"0x800": 1}})", &why));
    EXPECT_NE(std::string::npos, why.find("idc_ack_ms.0x800"));
}

}  // namespace
