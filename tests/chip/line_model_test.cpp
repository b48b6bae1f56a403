// The simulated lines on their own: the controller driven by scripted
// commands (manual clock, strict simulator), the far end set by the test, the
// link-state events read back in order.
#include "idc_sim_fixture.h"
#include "line_physics.h"

#include <deque>
#include <sstream>

using namespace chiptest;

namespace {

// Drives the simulated interface controller with scripted commands and checks the link events it
// answers with, then checks the line model's figures and the repeatability of a run. In the
// fixture tests ok() sends a command and waits for its acknowledgement, putting earlier events in
// pending_; run() empties that queue before it reads new messages and turns them into one string
// to compare. A test must boot() first, then set the far end, then start links. The last two tests
// use no fixture: one calls the line model directly, the other builds its own simulators.
constexpr uint32_t kB = 1;  // TransMode annex B
constexpr uint32_t kCapNew = 0, kCapOld = 1, kCapAuto = 2;

using Partner = sim::IdcEngine::Partner;

// Phases short enough for millisecond polling, in the realistic proportions.
const sim::IdcEngine::Timing kTiming = {200 * kMs, 300 * kMs, 500 * kMs, 1000 * kMs, 200 * kMs, 3000 * kMs};

class LineSim : public IdcSim {
protected:
    // ASSERT in the base SetUp() only returns from that function, so a failed start has to be
    // noticed here before idc() is used. The short phases are set before a test boots the chip.
    void SetUp() override
    {
        IdcSim::SetUp();
        if (HasFatalFailure())
            return;
        idc().setTiming(kTiming);
    }
    void partner(std::optional<Partner> p, int pairs = 4)
    {
        // Pairs from the given count up stay empty, meaning no far end there. With pairs = 1 only
        // link 0 has a partner; passing nullopt leaves all four without one.
        std::array<std::optional<Partner>, 4> ps{};
        for (int i = 0; i < pairs; ++i)
            ps[static_cast<size_t>(i)] = p;
        idc().setPartners(ps);
    }
    Bytes span(uint32_t link, uint32_t lo = 192000, uint32_t hi = 5696000, uint32_t mode = kB, uint32_t cap = kCapAuto)
    {
        // The engine reads these 23 words by position: link in word 0, lowest and highest rate in
        // words 2 and 3 (bit/s, while Partner counts in kbit/s), annex in word 7, capability list
        // in word 18. Inserting a word shifts the meaning of those behind it.
        return payloadOf({link, 0, lo, hi, 0, 0, 0, mode, 0, 0, 2, 0, 2, 0, 5, 4, 2, 0, cap, 0, 0, 0, 0});
    }
    // Sends a command and checks its acknowledgement is positive; events that
    // come before it are kept for run().
    void ok(uint16_t id, const Bytes& payload)
    {
        Bytes m = send(id, payload);
        // An acknowledgement carries the command's id plus 0x200, so 0x064 is answered by 0x264.
        // Other messages are queued in order of arrival, up to 16 of them; an empty message means
        // the time ran out, and the size check below then fails.
        for (int i = 0; i < 16 && !m.empty() && idOf(m) != id + 0x200u; ++i) {
            pending_.push_back(m);
            m = next();
        }
        // The size comes first because rcOf() reads the header without checking the length.
        ASSERT_GE(m.size(), 4u) << std::hex << id;
        ASSERT_EQ(id + 0x200u, idOf(m)) << std::hex << id;
        ASSERT_EQ(0u, rcOf(m)) << std::hex << id;
    }
    Bytes take(int64_t limitNs)
    {
        // Queued events go out before new ones, which keeps the order in which the chip sent them.
        if (pending_.empty())
            return next(limitNs);
        Bytes m = pending_.front();
        pending_.pop_front();
        return m;
    }
    std::deque<Bytes> pending_;
    // Messages for limitNs of clock time, as "id:w0,w1,..." (link-state
    // events as "L<link>=<state>(<cond>,<reason>)").
    std::string run(int64_t limitNs)
    {
        std::ostringstream out;
        // The limit is a point on the manual clock, so each wait gets just the time left. An empty
        // answer ends the loop early.
        const int64_t end = clock().monotonicNs() + limitNs;
        while (clock().monotonicNs() < end) {
            Bytes m = take(end - clock().monotonicNs());
            if (m.empty())
                break;
            const uint16_t id = idOf(m);
            if (id == 0x690) {
                out << "L" << wordOf(m, 0) << "=" << wordOf(m, 1) << "(" << wordOf(m, 2) << "," << wordOf(m, 3) << ") ";
                continue;
            }
            out << std::hex << id << std::dec << ":";
            // Byte 4 is payload word 0, hence i / 4 - 1. A 0x688 message with words 0 and 2
            // becomes "688:0,2 "; header fields other than the id are not shown.
            for (size_t i = 4; i + 4 <= m.size(); i += 4)
                out << (i > 4 ? "," : "") << wordOf(m, static_cast<int>(i / 4 - 1));
            out << " ";
        }
        return out.str();
    }
    // One link configured and started: CO when testerCo.
    void startLink(uint32_t link, bool testerCo, const Bytes& spanPayload)
    {
        // The role is chosen before the span and the start command, and the start command repeats
        // it in its second word. Events arriving between these commands are kept by ok(), so they
        // head the next run().
        if (testerCo)
            ok(0x060, payloadOf({link}));
        ok(0x064, spanPayload);
        ok(0x161, payloadOf({link, testerCo ? 1u : 0u, 3}));
    }
};

// Far ends that mostly differ from the default in one property meet a tester in either role, and
// the reported states show where training stops. For "no common rate" the tester asks for exactly
// 2304000 bit/s while the far end offers only 192 kbit/s, so link 0 falls back with (3,6) and
// then, being CPE, listens again.
TEST_F(LineSim, CompatibilityDecidesTheOutcome)
{
    boot(1);  // EFM strap
    Partner efm;
    Partner atm;
    atm.mode = Partner::Atm;
    Partner annexA = efm;
    annexA.annex = 0;
    Partner oldCaps = efm;
    oldCaps.caplist = 1;
    Partner slow = efm;
    slow.minKbps = slow.maxKbps = 192;
    Partner nonstd = efm;
    nonstd.nonstd = true;
    Partner sameRole = efm;
    sameRole.role = 1;  // STU-R against a tester STU-R
    struct Case {
        const char* what;
        std::optional<Partner> partner;
        bool testerCo;
        uint32_t lo, hi, cap;
        bool iop;
        std::string expect;  // the start of what link 0 reports
    } cases[] = {
        {"compatible", efm, false, 192000, 5696000, kCapAuto, false, "L0=4(0,0) L0=1(0,0) L0=3(0,0) 688:0,2 "},
        {"TC differs", atm, false, 192000, 5696000, kCapAuto, false, "L0=4(0,0) 604:0,3,0,0,0 L0=0(4,182) L0=4(0,0) "},
        {"annex differs", annexA, true, 192000, 5696000, kCapNew, false, "L0=0(0,0) L0=4(0,0) L0=0(3,1) "},
        {"caplist differs", oldCaps, true, 192000, 5696000, kCapNew, false, "L0=0(0,0) L0=4(0,0) L0=0(3,1) "},
        {"old caplist meets automatic", oldCaps, false, 192000, 5696000, kCapAuto, false, "L0=4(0,0) L0=1(0,0) L0=3(0,0) "},
        {"no common rate", slow, false, 2304000, 2304000, kCapAuto, false, "L0=4(0,0) L0=0(3,6) L0=4(0,0) "},
        {"non-standard far end, IOP off", nonstd, true, 192000, 5696000, kCapNew, false, "L0=0(0,0) L0=4(0,0) L0=1(0,0) L0=0(4,182) "},
        {"non-standard far end, IOP on", nonstd, true, 192000, 5696000, kCapNew, true, "L0=0(0,0) L0=4(0,0) L0=1(0,0) L0=3(0,0) "},
        {"no far end, tester CO", std::nullopt, true, 192000, 5696000, kCapNew, false, "L0=0(0,0) L0=4(0,0) L0=0(16,144) "},
        {"no far end, tester CPE", std::nullopt, false, 192000, 5696000, kCapAuto, false, "L0=4(0,0) "},
        {"far end in the same role", sameRole, false, 192000, 5696000, kCapAuto, false, "L0=4(0,0) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share one booted chip, so link 0 is reset and its late events are read away first.
        // The IOP setting must follow the reset, which would clear it.
        ok(0x160, payloadOf({0}));
        ok(0x161, payloadOf({0, 0, 2}));
        run(50 * kMs);
        partner(c.partner, 1);
        if (c.iop)
            ok(0x00C, payloadOf({0, 0, 0, 0, 0, 1, 0}));
        startLink(0, c.testerCo, span(0, c.lo, c.hi, kB, c.cap));
        const std::string got = run(5000 * kMs);
        // Only as many characters as expected are compared, because a link may go on to report
        // more. A log shorter than the expectation fails.
        EXPECT_EQ(c.expect, got.substr(0, c.expect.size())) << got;
    }
}

TEST_F(LineSim, MpairGroupTrainsTogetherAndDropsTogether)
{
    boot(0);  // ATM strap
    Partner mp;
    mp.mode = Partner::AtmMpair;
    partner(mp, 4);
    // Word 11 names the group's pairs, one per byte from the low byte up: 0x03020100 is pairs 0,
    // 1, 2 and 3.
    ok(0x030, payloadOf({0, 0, 0, 0, 0, 1, 106, 7, 6, 1, 1, 0x03020100, 0, 0}));
    ok(0x060, payloadOf({0}));  // the master takes the whole group to CO
    EXPECT_EQ(0u, idc().link(3).subtype);
    ok(0x064, span(0, 192000, 5696000, kB, kCapNew));  // the group's span
    for (uint32_t n = 0; n < 4; ++n)
        ok(0x161, payloadOf({n, 1, 3}));
    std::string got = run(3000 * kMs);
    // The four links must reach state 3 back to back, with the group messages 691, 693 and 692
    // directly behind them. Earlier training states are skipped by searching.
    EXPECT_NE(std::string::npos,
              got.find("L0=3(0,0) L1=3(0,0) L2=3(0,0) L3=3(0,0) 691:0,0,0,1,2,3,0,0,0,0 693:0,5,5,5,5 692:0,1 "))
        << got;

    idc().drop(2, 16, 144);
    got = run(100 * kMs);
    // Dropping pair 2 alone brings down all four with the same condition and reason, in link
    // order, and 692 reports the group once at the end. The whole string is compared, so an extra
    // event fails too.
    EXPECT_EQ("688:0,1 L0=0(16,144) 688:1,1 L1=0(16,144) 688:2,1 L2=0(16,144) 688:3,1 L3=0(16,144) 692:0,0 ", got);

    // A far end with a group of another size never trains.
    mp.pairs = 2;
    partner(mp, 4);
    for (uint32_t n = 0; n < 4; ++n)
        ok(0x161, payloadOf({n, 1, 3}));
    got = run(2000 * kMs);
    EXPECT_NE(std::string::npos, got.find("L3=0(3,6)")) << got;
}

TEST_F(LineSim, ConfigurationCommandsAreCheckedAndStored)
{
    boot(0);
    // The low byte of 0x00000201 is 1, so the list begins at pair 1 and is refused. send() is used
    // since ok() would fail on a negative answer.
    Bytes ack = send(0x030, payloadOf({0, 0, 0, 0, 0, 1, 106, 7, 6, 1, 1, 0x00000201, 0, 0}));
    EXPECT_EQ(unsigned(RC_PARAM_RANGE), rcOf(ack)) << "ports not from pair 0 up";
    ok(0x030, payloadOf({0, 1, 0, 0, 0, 1, 106, 7, 6, 1, 1, 0x00020100, 0, 0}));
    EXPECT_EQ((std::vector<unsigned>{0, 1, 2}), idc().group());
    EXPECT_TRUE(idc().imaMode());
    ok(0x091, payloadOf({1, 2}));
    ok(0x168, payloadOf({1, 1, 1, 2, 1}));
    ok(0x00C, payloadOf({1, 0, 0, 0, 0, 1, 0}));
    // Sent for link 0 only, with a maximum unlike the default, so that finding 2304000 on link 2
    // proves the span reached the other members.
    ok(0x064, span(0, 192000, 2304000, 0, kCapOld));
    EXPECT_TRUE(idc().link(2).hasSpan) << "the master's span is the group's";
    EXPECT_EQ(2304000u, idc().link(2).maxRate);
    sim::IdcEngine::Link l = idc().link(1);
    EXPECT_EQ(2u, l.loop);
    EXPECT_EQ(1u, l.eoc);
    EXPECT_EQ(1u, l.iop);
    // A reset forgets the configuration and the CO role.
    ok(0x060, payloadOf({1}));
    ok(0x160, payloadOf({1}));
    // The link was copied into l, so it has to be fetched again to see the effect of the reset.
    l = idc().link(1);
    EXPECT_FALSE(l.hasSpan);
    EXPECT_EQ(0u, l.loop + l.eoc + l.iop);
    EXPECT_EQ(1u, l.subtype);

    Bytes inv = send(0x110, {});
    ASSERT_EQ(64u, inv.size());
    EXPECT_EQ(4u, wordOf(inv, 2) & 0xFF) << "FW_VER carries the strap";
    Bytes fs = send(0x11F, {});
    ASSERT_EQ(96u, fs.size());
    // Both strings end in a NUL inside fixed places: the first has 11 characters and its NUL,
    // filling bytes 4 to 15, and the second starts at byte 16.
    EXPECT_EQ("@(#)SIM-IDC", std::string(reinterpret_cast<const char*>(&fs[4])));
    EXPECT_EQ("TRX4 SIM 4-pair EFM/ATM/IMA", std::string(reinterpret_cast<const char*>(&fs[16])));
}

// Link 0 runs as CPE and link 1 as CO, so one run shows both reactions to a drop. Both must be up
// first, or the drops would prove nothing.
TEST_F(LineSim, CpeListensAgainAfterADropCoStaysDown)
{
    boot(1);
    partner(Partner{}, 2);
    startLink(0, false, span(0));
    startLink(1, true, span(1, 192000, 5696000, kB, kCapNew));
    std::string got = run(3000 * kMs);
    ASSERT_NE(std::string::npos, got.find("L0=3(0,0)")) << got;
    ASSERT_NE(std::string::npos, got.find("L1=3(0,0)")) << got;
    idc().drop(0, 1, 0);
    idc().drop(1, 16, 144);
    got = run(1500 * kMs);
    // Position 0 is required: both drops come before anything else, and only then does link 0
    // return to state 4.
    EXPECT_EQ(0u, got.find("688:0,1 L0=0(1,0) 688:1,1 L1=0(16,144) L0=4(0,0) ")) << got;
    EXPECT_EQ(std::string::npos, got.find("L1=4")) << "an STU-C link waits to be started";
}

// The reference loops of the line model (both ends' defaults, the far end's
// whole range unless noted).
TEST(LinePhysics, ReferenceLoops)
{
    struct Case {
        const char* what;
        double km, gauge;
        int lo, hi;
        int rate, bits, attnC, attnR, pboC, pboR, marginC, marginR;
    } cases[] = {
        {"1.0 km 0.4 mm", 1.0, 0.4, 192, 5696, 5696, 4, 13, 14, 4, 5, 24, 21},
        {"2.0 km 0.4 mm", 2.0, 0.4, 192, 5696, 5696, 4, 25, 26, 1, 2, 12, 10},
        {"3.0 km 0.4 mm", 3.0, 0.4, 192, 5696, 3456, 4, 38, 39, 0, 1, 4, 2},
        {"4.0 km 0.4 mm", 4.0, 0.4, 192, 5696, 1920, 4, 50, 51, 0, 1, 5, 3},
        {"3.0 km 0.5 mm", 3.0, 0.5, 192, 5696, 5696, 4, 29, 30, 0, 1, 6, 4},
        {"2.0 km, far end max 512", 2.0, 0.4, 192, 512, 512, 3, 25, 26, 1, 2, 30, 27},
        {"4.0 km, fixed 2,304", 4.0, 0.4, 2304, 2304, 0, 0, 50, 51, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::LinePair p;
        p.km = c.km;
        p.gauge = c.gauge;
        sim::LineResult r = sim::trainPair(p, {c.lo, c.hi});
        // A rate of 0 in the table stands for no training. At 4.0 km the free range reaches 1920
        // kbit/s, so a fixed 2304 fails, yet attenuation and power back-off are still reported
        // while bits and margins are 0.
        EXPECT_EQ(c.rate != 0, r.trained);
        EXPECT_EQ(c.rate, r.rateKbps);
        EXPECT_EQ(c.bits, r.bitsPerSymbol);
        EXPECT_EQ(c.attnC, r.attnC);
        EXPECT_EQ(c.attnR, r.attnR);
        EXPECT_EQ(c.pboC, r.pboC);
        EXPECT_EQ(c.pboR, r.pboR);
        EXPECT_EQ(c.marginC, r.marginC);
        EXPECT_EQ(c.marginR, r.marginR);
    }
}

}  // namespace

namespace {

// The same scenario, seed and commands on two fresh simulators give the same
// trace, line for line and time for time.
uint64_t scriptedRunHash(b500::ManualClock& clock)
{
    sim::ModuleSim s;
    std::string why;
    EXPECT_TRUE(s.applyScenarioText(R"({"seed": 7, "time": "fast", "partner": {"mode": "efm", "pairs": 2}})", &why)) << why;
    sim::IdcEngine* idc = sim::IdcEngine::of(s);
    auto command = [&](uint16_t id, const Bytes& payload) {
        // The command goes straight to the engine without driver or MPI, so the simulator's lock
        // is taken here.
        std::lock_guard<std::recursive_mutex> g(s.mutex());
        sim::Trx4Chip::Command c{id, 0x10, sim::idcMessage(id, 0x10, 0, payload), false};
        idc->command(*sim::Trx4Chip::of(s), c);
    };
    for (uint32_t n = 0; n < 2; ++n) {
        // The same words as span(n) with its defaults, written out because that helper belongs to
        // the fixture.
        command(0x064, payloadOf({n, 0, 192000, 5696000, 0, 0, 0, 1, 0, 0, 2, 0, 2, 0, 5, 4, 2, 0, 2, 0, 0, 0, 0}));
        command(0x161, payloadOf({n, 0, 3}));
    }
    // 300 steps of 10 ms make 3 s. Polling at the same clock steps in both runs is part of what
    // makes the traces comparable.
    for (int ms = 0; ms < 3000; ms += 10) {
        clock.advanceNs(10 * kMs);
        s.poll();
    }
    // Guards against a hollow match: two runs in which nothing trained could also have equal
    // hashes.
    EXPECT_EQ(3u, idc->link(1).state);
    return s.trace().hash();
}

TEST(LineDeterminism, SameSeedAndScriptGiveTheSameTrace)
{
    auto clock = std::make_shared<b500::ManualClock>();
    b500::setClock(clock);
    const uint64_t first = scriptedRunHash(*clock);
    // The clock is not set back, so this run starts 3 s later than the first. Equal hashes
    // therefore also mean that the trace does not depend on the absolute clock reading.
    const uint64_t second = scriptedRunHash(*clock);
    // The clock is global, so the system clock is put back before the result is judged.
    b500::setClock(std::make_shared<b500::SystemClock>());
    EXPECT_EQ(first, second);
}

}  // namespace
