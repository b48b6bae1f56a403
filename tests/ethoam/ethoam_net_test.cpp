// The Ethernet OAM part on a real interface: the test process moves into a
// network namespace of its own with the veth pair usb0 (the unit's side) and
// peer0 (the line side, where the peer and tshark listen), IPv6 off so no
// other frames mix in. Needs root; skips without it.
#include "ccm_test_util.h"
#include "engine_sim.h"
#include "private_netns.h"
#include "process.h"
#include "test_env.h"
#include "tshark_capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace ethoamtest;
using Json = nlohmann::json;

namespace {

// Runs the module with its real socket and threads on usb0, while a Python peer on peer0 sends to
// it and judges what comes back and tshark decodes the same wire independently. EthOamNet calls
// the module directly and compares counter snapshots with what the peer reports; starts that must
// fail for lack of rights or interface run in a forked child. EthOamEngine instead lets the engine
// start the module and switch sending with show time, and collects the frames in Capture rather
// than on the wire. The module outlives a test, so tests that count threads or sockets call
// ccm_exit first.
constexpr int kWaitMs = 60000; // hang guard of every wait here

std::string sourceDir()
{
    // Without the variable the paths are relative, so the tests then have to run from the top of
    // the source tree.
    const char* s = getenv("B500_SOURCE_DIR");
    return s ? s : ".";
}

std::string peerScript() { return sourceDir() + "/tests/ethoam/oam_peer.py"; }

std::string macText(const uint8_t* m)
{
    // Six pairs of digits, five colons and the terminating null make 18.
    char b[18];
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

// sysfs shows the namespace it was mounted in, so the address is asked.
std::string usb0Mac()
{
    ifreq ifr{};
    strcpy(ifr.ifr_name, "usb0");
    // The socket is just a handle for the ioctl; nothing is sent on it. If either call fails the
    // result is an empty string, which matches no address.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int rc = ioctl(s, SIOCGIFHWADDR, &ifr);
    close(s);
    return rc == 0 ? macText(reinterpret_cast<const uint8_t*>(ifr.ifr_hwaddr.sa_data)) : "";
}

// The peer script in one mode, run to its end: its JSON line.
Json peer(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"python3", peerScript(), "peer0"};
    argv.insert(argv.end(), args.begin(), args.end());
    b500::ProcessOptions o;
    o.timeoutMs = kWaitMs;
    b500::ProcessResult r = b500::runProcess(argv, o);
    EXPECT_TRUE(r.ok()) << r.error << r.err;
    std::istringstream lines(r.out);
    // The last non-empty line is taken as the result, so whatever the script prints before it does
    // no harm.
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty())
            last = line;
    // With exceptions turned off, bad JSON comes back as a discarded value, and the check below
    // can show the script's output with the failure.
    Json j = Json::parse(last, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
    return j;
}

std::set<std::string> packetSocketInodes()
{
    std::set<std::string> inodes;
    std::istringstream lines(b500test::readFile("/proc/net/packet"));
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string cell, last;
        // The inode is the last column of /proc/net/packet, so the loop just keeps the final cell.
        while (cells >> cell)
            last = cell;
        inodes.insert(last);
    }
    return inodes;
}

// Descriptors of this process that are packet sockets.
int packetSockets()
{
    const std::set<std::string> inodes = packetSocketInodes();
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = d ? readdir(d) : nullptr) {
        // readlink writes no terminating null; the zeroed buffer and the one byte held back supply
        // it.
        char target[128] = {};
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) > 0) {
            const std::string t = target;
            // A socket's link reads like "socket:[12345]", 14 characters. Dropping the 8 in front
            // and the closing bracket leaves 14 - 9 = 5, the inode to look up among the packet
            // sockets.
            if (t.rfind("socket:[", 0) == 0 && inodes.count(t.substr(8, t.size() - 9)))
                ++n;
        }
    }
    if (d)
        closedir(d);
    return n;
}

int threads()
{
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    // The kernel lists one directory per thread, the calling one included; the test on the dot
    // leaves out "." and "..".
    while (dirent* e = d ? readdir(d) : nullptr)
        n += e->d_name[0] != '.';
    if (d)
        closedir(d);
    return n;
}

// What a child process made of a start, with its console.
struct ChildStart {
    // These values remain if the child wrote no result, and none of them equals what the tests
    // expect, so a lost child cannot pass for a refused start.
    int result = -99;
    int macBefore = -1, macAfter = -1;
    bool untouched = false;
    std::string out;
};

// Runs ccm_init in a forked child after prepare (as another user, in a
// namespace without usb0, ...). The parent has no Ethernet OAM threads then.
ChildStart startInChild(const std::function<bool()>& prepare)
{
    // fork copies the calling thread alone. Were the module running, the child would inherit its
    // state without its threads, and ccm_init there would take it as started and do nothing.
    ccm_exit();
    b500test::TempDir dir;
    const std::string outPath = dir.file("out"), resPath = dir.file("res");
    // Text still buffered at the fork would exist in both processes, and the child would write its
    // copy into the captured output.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Both output streams go to one file, which the parent reads back as the child's console.
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(fd, 1);
        dup2(fd, 2);
        // Opened before prepare, which may drop the rights to the directory.
        FILE* f = fopen(resPath.c_str(), "w");
        if (!f || !prepare())
            _exit(3);
        unsigned char mac[6];
        // A known pattern shows whether shdsl_get_ccm_mac writes to the buffer when it has no
        // address to give.
        memset(mac, 0xA5, sizeof mac);
        const int before = shdsl_get_ccm_mac(mac);
        const bool untouched = mac[0] == 0xA5 && mac[5] == 0xA5;
        const int rc = ccm_init();
        const int after = shdsl_get_ccm_mac(mac);
        fflush(stdout);
        fflush(stderr);
        fprintf(f, "%d %d %d %d\n", rc, before, after, untouched ? 1 : 0);
        fclose(f);
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // is why the streams are flushed and the result file closed by hand.
        _exit(0);
    }
    ChildStart c;
    int status = 0;
    // The wait comes before the reads, so both files are complete by then.
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int untouched = 0;
    std::istringstream(b500test::readFile(resPath)) >> c.result >> c.macBefore >> c.macAfter >> untouched;
    c.untouched = untouched != 0;
    c.out = b500test::readFile(outPath);
    return c;
}

// Works on the real clock with the module's own output, both set again in SetUp because other
// fixtures replace them. TearDown stops sending but leaves the module's threads and socket in
// place; start() in the next test accepts that, since a second ccm_init also returns 0.
class EthOamNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = nettest::usb0World();
        if (!why.empty())
            GTEST_SKIP() << why;
        b500::setClock(std::make_shared<b500::SystemClock>());
        ccm_set_output(nullptr);
        ccm_run(0);
    }
    void TearDown() override
    {
        ccm_run(0);
        ccm_set_output(nullptr);
    }
    // The module started on usb0, quietly.
    static void start()
    {
        b500test::StdoutCapture quiet;
        // A failed ASSERT leaves this helper and not the test that called it; the test is marked
        // failed but runs on.
        ASSERT_EQ(0, ccm_init());
    }
    static void para(int tx, int interval, int level, int vlan, int prio)
    {
        EFM_OAM_CCM p = {tx, interval, level, vlan, prio};
        b500test::StdoutCapture quiet;
        ASSERT_EQ(0, ccm_para(&p));
    }
    static CcmCounters counters()
    {
        CcmCounters c;
        ccm_get_counters(&c);
        return c;
    }
    b500test::TempDir dir_;
};

TEST_F(EthOamNet, StartWithoutRightsOrInterface)
{
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group. A fresh network namespace holds nothing but a loopback device, so usb0 is
    // missing there.
    struct Case {
        const char* what;
        std::function<bool()> prepare;
        const char* line;
    } cases[] = {
        {"another user", [] { return setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0; },
         "Execution requires superuser privilege.\n"},
        {"no usb0", [] { return unshare(CLONE_NEWNET) == 0; }, "Cannot determine local MAC address\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildStart s = startInChild(c.prepare);
        EXPECT_EQ(-1, s.result);
        EXPECT_NE(std::string::npos, s.out.find(c.line)) << s.out;
        EXPECT_EQ(0, s.macBefore);
        EXPECT_TRUE(s.untouched) << "shdsl_get_ccm_mac leaves the buffer alone before the address is known";
        EXPECT_EQ(0, s.macAfter);
        // The refusal has to come before the threads are created, so neither success line may
        // appear.
        EXPECT_EQ(std::string::npos, s.out.find("thread OK")) << s.out;
    }
}

TEST_F(EthOamNet, StartsOnceAndStartsOverAfterExit)
{
    // A first start and end, so threads a sanitizer starts with the first
    // thread of the process are there before the counting begins.
    start();
    ccm_exit();
    // Counted with the module ended, so the differences below belong to the module alone: two
    // threads that share one packet socket.
    const int baseThreads = threads(), baseSockets = packetSockets();
    std::string out;
    {
        b500test::StdoutCapture capture;
        ASSERT_EQ(0, ccm_init());
        out = capture.text();
    }
    EXPECT_NE(std::string::npos, out.find("open_packet: OK. socket=")) << out;
    EXPECT_NE(std::string::npos, out.find(", dev=usb0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("eng_init: create ccm_tx thread OK.\n")) << out;
    EXPECT_NE(std::string::npos, out.find("eng_init: create ccm_rx thread OK.\n")) << out;
    EXPECT_EQ(baseThreads + 2, threads());
    EXPECT_EQ(baseSockets + 1, packetSockets());
    unsigned char mac[6];
    ASSERT_EQ(1, shdsl_get_ccm_mac(mac));
    EXPECT_EQ(usb0Mac(), macText(mac));

    start();
    EXPECT_EQ(baseThreads + 2, threads()) << "a second start starts nothing";
    EXPECT_EQ(baseSockets + 1, packetSockets());

    {
        b500test::StdoutCapture capture;
        // The counts below are taken without a wait, so ccm_exit must have ended both threads and
        // closed the socket by the time it returns.
        ccm_exit();
        out = capture.text();
    }
    EXPECT_NE(std::string::npos, out.find("Begin quit ccm_tx thread..\n"));
    EXPECT_EQ(baseThreads, threads());
    EXPECT_EQ(baseSockets, packetSockets()) << "the socket is closed";
    start();
    EXPECT_EQ(baseThreads + 2, threads()) << "fresh threads";
    EXPECT_EQ(baseSockets + 1, packetSockets());
}

TEST_F(EthOamNet, ThreadStartFailures)
{
    // Code 11 is EAGAIN on Linux. If the transmit thread fails, nothing stays behind; if the
    // receive thread fails, the transmit thread is already running and keeps the socket, hence one
    // of each.
    struct Case {
        EngWorker failing;
        const char* line;
        int threadsMore, socketsMore;
    } cases[] = {
        {ENG_WORKER_CCM_TX, "eng_init: create ccm_tx thread failed, code=11\n", 0, 0},
        {ENG_WORKER_CCM_RX, "eng_init: create ccm_rx thread failed, code=11\n", 1, 1},
    };
    // Being static, it can be read by the hook's lambda without a capture.
    static EngWorker failing;
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ccm_exit();
        // Taken anew for each row after ccm_exit, so what the previous row left running does not
        // count.
        const int baseThreads = threads(), baseSockets = packetSockets();
        failing = c.failing;
        eng_set_thread_start_hook([](EngWorker w) { return w == failing ? EAGAIN : 0; });
        std::string out;
        {
            b500test::StdoutCapture capture;
            EXPECT_EQ(EAGAIN, ccm_init());
            out = capture.text();
        }
        // Removed before the checks, so that no later start meets the forced failure.
        eng_set_thread_start_hook(nullptr);
        EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        EXPECT_EQ(baseThreads + c.threadsMore, threads());
        EXPECT_EQ(baseSockets + c.socketsMore, packetSockets()) << "no socket stays open without its threads";
    }
    // The last row left a transmit thread without its receiver. A start on top of that might find
    // the module half running, so it is ended first and then started whole.
    ccm_exit();
    start();
}

TEST_F(EthOamNet, CcmsOnTheWireAsTsharkDecodesThem)
{
    start();
    // The capture has to be listening before the first send, since its rows are later matched
    // against the module's count of sent frames.
    TsharkCapture tshark(dir_.path(), "peer0");
    ASSERT_EQ("", tshark.error());
    const uint32_t sentBefore = counters().sent;
    para(1, 100, 2, 2900, 5);
    ccm_run(1);
    // The peer checks continuity while the module sends for 2 s.
    Json p = peer({"ccm", "--seconds", "2"});
    // Untagged from now on, the first due at once: two more sends hold at
    // least one untagged frame.
    const uint32_t before = counters().sent;
    // Changed parameters take effect while sending goes on. One frame with the old tag may still
    // slip in after the counter was read, which is why two more sends are awaited.
    para(1, 1000, 0, 0, 0);
    ASSERT_TRUE(waitFor([&] { return counters().sent >= before + 2; }, 10000));
    // Stopped before the total is read below, so the number of frames to expect from tshark no
    // longer moves.
    ccm_run(0);

    // Two seconds at 100 ms give about 20 frames; 17 leaves room for the script's start and end.
    EXPECT_GE(p["count"].get<int>(), 17) << p.dump();
    EXPECT_EQ(0, p["gaps"].get<int>()) << p.dump();
    EXPECT_NEAR(100.0, p["mean_interval_ms"].get<double>(), 5.0) << p.dump();
    ASSERT_EQ(1u, p["kinds"].size()) << p.dump();
    const Json k = p["kinds"][0];
    EXPECT_EQ(105, k["len"]);
    EXPECT_EQ("0180c2000032", k["dst"]);
    // The peer reports the address as bare hex digits; the lambda puts a colon before every pair
    // but the first, so 02005e102030 becomes 02:00:5e:10:20:30.
    EXPECT_EQ(usb0Mac(), [&] {
        std::string s = k["src"];
        std::string m;
        for (size_t i = 0; i < s.size(); i += 2)
            m += (i ? ":" : "") + s.substr(i, 2);
        return m;
    }());
    EXPECT_EQ(2900, k["vlan"]);
    EXPECT_EQ(5, k["prio"]);
    EXPECT_EQ(2, k["level"]);
    EXPECT_EQ(3, k["interval"]);
    EXPECT_EQ(15, k["mep"]);
    EXPECT_EQ("MD2", k["md"]);
    EXPECT_EQ("MA1", k["ma"]);

    std::string why;
    auto rows = tshark.fields({"frame.len", "eth.dst", "vlan.id", "vlan.priority", "cfm.md.level", "cfm.opcode",
                               "cfm.flags.interval", "cfm.first.tlv.offset", "cfm.ccm.seq.num", "cfm.ccm.ma.ep.id",
                               "cfm.maid.md.name.string", "cfm.maid.ma.name.string", "cfm.tlv.type"},
                              counters().sent - sentBefore, &why);
    EXPECT_EQ("", why);
    ASSERT_GE(rows.size(), 19u);
    long long seq = -1;
    size_t untagged = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r[8]);
        // Tagged and untagged rows are checked alike, so the numbering must also run on across the
        // change of parameters.
        if (seq >= 0)
            EXPECT_EQ(seq + 1, std::stoll(r[8])) << "numbered without a gap";
        seq = std::stoll(r[8]);
        EXPECT_EQ("1", r[5]);
        EXPECT_EQ("70", r[7]);
        EXPECT_EQ("15", r[9]);
        EXPECT_EQ("MD2", r[10]);
        EXPECT_EQ("MA1", r[11]);
        EXPECT_EQ("1,2,4,0", r[12]);
        // The length tells the two kinds apart: 101 bytes without the tag, 105 with it. The
        // untagged kind was sent at level 0 and 1000 ms, hence the address ending in 30 and
        // interval code 4.
        if (r[0] == "101") {
            ++untagged;
            EXPECT_EQ("01:80:c2:00:00:30", r[1]);
            EXPECT_EQ("", r[2]);
            EXPECT_EQ("0", r[4]);
            EXPECT_EQ("4", r[6]);
            continue;
        }
        // Once the new parameters are in use, no frame with the old ones may follow.
        EXPECT_EQ(0u, untagged) << "tagged after the untagged ones";
        EXPECT_EQ("105", r[0]);
        EXPECT_EQ("01:80:c2:00:00:32", r[1]);
        EXPECT_EQ("2900", r[2]);
        EXPECT_EQ("5", r[3]);
        EXPECT_EQ("2", r[4]);
        EXPECT_EQ("3", r[6]);
    }
    EXPECT_GE(untagged, 1u);
}

TEST_F(EthOamNet, DiscoveryWithAnActivePeer)
{
    start();
    TsharkCapture tshark(dir_.path(), "peer0");
    ASSERT_EQ("", tshark.error());
    Json p = peer({"discovery"});
    ASSERT_TRUE(p["complete"].get<bool>()) << p.dump();
    EXPECT_LE(p["pdus"].get<int>(), 3) << p.dump();
    int revision = -1;
    for (const Json& a : p["answers"]) {
        // 60 bytes is the shortest Ethernet frame without its check sequence, so the short PDU has
        // to be padded up to it.
        EXPECT_EQ(60, a["len"]);
        // The module's own information (type 1) comes first, then the peer's, returned as type 2.
        ASSERT_EQ(2u, a["tlvs"].size()) << a.dump();
        EXPECT_EQ(1, a["tlvs"][0]["type"]);
        EXPECT_EQ(2, a["tlvs"][1]["type"]);
        // The bits for unidirectional (2) and loopback (4) add up to 6; bit 0, which would mean
        // active mode, is clear.
        EXPECT_EQ(6, a["tlvs"][0]["config"]) << "passive, unidirectional, remote loopback";
        EXPECT_EQ("4b6f7661", a["tlvs"][0]["vendor"]);
        const int r = a["tlvs"][0]["revision"];
        if (revision >= 0)
            EXPECT_EQ(revision + 1, r) << "revisions count up";
        revision = r;
    }
    const std::string mac = usb0Mac();
    int ours = 0;
    // peer0 sees both directions, so the capture should hold one frame from the peer and one
    // answer for each PDU.
    const size_t frames = 2 * p["pdus"].get<size_t>();
    std::string why;
    for (const auto& r : tshark.fields({"eth.src", "frame.len", "oampdu.code", "oampdu.info.type", "oampdu.flags"},
                                       frames, &why)) {
        SCOPED_TRACE(r[0] + " " + r[4]);
        if (r[0] != mac)
            continue;
        ++ours;
        EXPECT_EQ("60", r[1]);
        EXPECT_EQ("0x00", r[2]) << "Information OAMPDU";
        EXPECT_EQ("0x01,0x02", r[3]);
    }
    EXPECT_EQ("", why);
    EXPECT_EQ(p["pdus"].get<int>(), ours);
}

TEST_F(EthOamNet, BadPdusAndRandomFramesAreNotAnswered)
{
    start();
    const CcmCounters before = counters();
    // The answers are listed by PDU name. The one called "good" is the control: it must be
    // answered, or a module that answers nothing at all would pass as well.
    Json bad = peer({"bad"});
    for (auto& [name, n] : bad["answers"].items())
        EXPECT_EQ(name == "good" ? 1 : 0, n.get<int>()) << name;
    Json rnd = peer({"random", "--count", "10000"});
    EXPECT_EQ(0, rnd["answers"].get<int>());
    const CcmCounters after = counters();
    EXPECT_EQ(before.answered + 1, after.answered);
    // A quarter of the random frames carry the slow-protocols type, the rest
    // stay in the kernel's filter.
    EXPECT_GT(after.seen + after.shortFrames, before.seen + before.shortFrames + 2000) << "the frames were read";
}

TEST_F(EthOamNet, FloodIsAnsweredTenTimesASecond)
{
    start();
    const CcmCounters before = counters();
    // The peer counts the answers by the kernel's receive times on peer0,
    // taken as each answer crossed the veth pair.
    Json f = peer({"flood", "--rate", "100", "--seconds", "3"});
    EXPECT_LE(f["most_in_a_second"].get<int>(), 10) << f.dump();
    // About 300 PDUs arrive in 3 s. Ten answers a second would make about 30, so the lower bound
    // of 20 shows that the limit thins the answers out without silencing them.
    EXPECT_GE(f["answers"].get<int>(), 20) << f.dump();
    // Every PDU the peer sent is answered or limited, once the receive
    // thread has read them all.
    const uint32_t sent = f["sent"].get<uint32_t>();
    CcmCounters after;
    // The peer may finish before the receive thread has emptied its socket. The lambda stores its
    // last snapshot in after, which the exact comparisons below then use.
    EXPECT_TRUE(waitFor([&] {
        after = counters();
        return after.answered - before.answered + after.limited - before.limited >= sent;
    })) << f.dump();
    EXPECT_EQ(f["answers"].get<uint32_t>(), after.answered - before.answered);
    EXPECT_EQ(sent - f["answers"].get<uint32_t>(), after.limited - before.limited);
}

TEST_F(EthOamNet, InterfaceDownDoesNotSpinAndAnswersResume)
{
    start();
    b500::SpawnOptions o;
    o.stdoutPath = dir_.file("steady.out");
    std::string why;
    // Started in the background, because the interface has to go down while the peer is still
    // sending. Its 7 s cover the 2 s outage and leave time to see the answers return.
    const pid_t pid = b500::spawnProcess({"python3", peerScript(), "peer0", "steady", "--seconds", "7"}, o, &why);
    ASSERT_GT(pid, 0) << why;
    // The first answer proves that the script is up and talking; without this wait the outage
    // could be over before it had begun to send.
    ASSERT_TRUE(waitFor([] { return counters().answered >= 1; }));
    rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    const CcmCounters down = counters();
    ASSERT_TRUE(nettest::ip({"link", "set", "usb0", "down"}));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the outage itself, not a synchronisation
    const CcmCounters up = counters();
    getrusage(RUSAGE_SELF, &r1);
    ASSERT_TRUE(nettest::ip({"link", "set", "usb0", "up"}));
    // User and system time of the whole process, the module's threads included. A receive loop
    // that retried without a pause would burn close to 2 s here.
    const double cpu = (r1.ru_utime.tv_sec - r0.ru_utime.tv_sec + r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) +
                       (r1.ru_utime.tv_usec - r0.ru_utime.tv_usec + r1.ru_stime.tv_usec - r0.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu, 0.5) << "2 s down cost " << cpu << " s of CPU";
    // Failed reads are counted as short frames: 40 in 2 s means at most about 20 tries a second.
    EXPECT_LE(up.shortFrames - down.shortFrames, 40u) << "failed reads pause";
    int status = 0;
    // Polling with WNOHANG keeps the wait bounded where a plain waitpid could hang, and it also
    // reaps the script before its output file is read.
    ASSERT_TRUE(waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    Json j = Json::parse(b500test::readFile(dir_.file("steady.out")), nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    const auto rows = j["rows"];
    ASSERT_GE(rows.size(), 6u);
    // The second column says whether the peer got its answer; the last two rows lie after the
    // outage and must both be true.
    EXPECT_TRUE(rows[rows.size() - 1][1].get<bool>()) << j.dump();
    EXPECT_TRUE(rows[rows.size() - 2][1].get<bool>()) << "answers resume: " << j.dump();
}

// ---- the engine path ----------------------------------------------------------

stModemConfig config(int type, int wire, int mode)
{
    stModemConfig c;
    // Fields not set below stay zero.
    memset(&c, 0, sizeof c);
    c.type = static_cast<SHDSL_TYPE>(type);
    c.wire = static_cast<SHDSL_WIRE_MODE>(wire);
    c.mode = static_cast<SHDSL_MODE>(mode);
    c.annex = static_cast<SHDSL_ANNEX>(1);
    return c;
}

// The engine on its simulator, with the module started by the engine's own INIT rather than by
// start(). Frames go to Capture, stamped with engine time, so they can be compared with the times
// of the show-time callbacks.
class EthOamEngine : public b500test::EngineSim {
protected:
    void SetUp() override
    {
        const std::string why = nettest::usb0World();
        if (!why.empty())
            GTEST_SKIP() << why;
        EngineSim::SetUp();
        // Engine time runs at the test's time scale but at most ten times real time: a scale of 4
        // stays 4, one of 50 becomes 10.
        b500::setClock(std::make_shared<b500::ScaledClock>(std::min(10.0, timeScale())));
        eng_set_ccm_init_hook(nullptr);
        ccm_run(0);
        ccm_set_output(Capture::output);
        Capture::instance().take();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp too. EngineSim::SetUp has not run then,
        // so its TearDown must not either.
        if (!nettest::usb0World().empty())
            return;
        // The engine goes first, because while it runs a new show time could switch sending on
        // again after ccm_run(0).
        EngineSim::TearDown();
        ccm_run(0);
        ccm_set_output(nullptr);
    }
    // INIT, the CCM command, RETRAIN on the scenario; waits for show time.
    void toShowTime(const char* scenario, int efm, stModemConfig cfg)
    {
        std::string why;
        ASSERT_TRUE(sim().loadScenarioFile(sourceDir() + "/sim/scenarios/" + scenario, &why)) << why;
        startQueue();
        postInit(efm, 0);
        ASSERT_TRUE(waitCallback(CALLBACK_INIT_DONE));
        // Posted ahead of RETRAIN, so the parameters are stored before the line can reach show
        // time.
        EFM_OAM_CCM ccm = {1, 1000, 2, 2900, 5};
        post(SHDSL_COMMAND_CCM, &ccm, sizeof ccm);
        post(SHDSL_COMMAND_RETRAIN, &cfg, sizeof cfg);
        ASSERT_TRUE(rec().waitUntil([](const std::vector<b500test::CallbackCall>& calls) { return showTime(calls, 1) >= 0; },
                                    kWaitMs));
    }
    // Engine time of the first CALLBACK_SHOW_TIME with this value from the
    // time from on, -1 if none.
    static int64_t showTime(const std::vector<b500test::CallbackCall>& calls, int on, int64_t from = 0)
    {
        // The from argument lets a caller walk along the changes: first up, then down after that,
        // then up again after the drop.
        for (const auto& c : calls)
            if (c.id == CALLBACK_SHOW_TIME && c.as<int32_t>() == on && c.monotonicNs >= from)
                return c.monotonicNs;
        return -1;
    }
};

TEST_F(EthOamEngine, EfmShowTimeCarriesOneCcmASecond)
{
    toShowTime("efm_4p.json", 1, config(2, 3, 1));
    // A failed ASSERT in toShowTime returns from that helper alone, so the test has to stop itself
    // here.
    if (HasFatalFailure())
        return;
    const int64_t on = showTime(rec().calls(), 1);
    // Watch 8 s of show time, then drop a pair.
    b500::clock().sleepMs(8000);
    idc().drop(0, 16, 144);
    ASSERT_TRUE(rec().waitUntil([on](const auto& calls) { return showTime(calls, 0, on) >= 0; }, kWaitMs));
    const int64_t off = showTime(rec().calls(), 0, on);
    // Keeps watching after the drop, so that frames still sent without show time would be caught.
    b500::clock().sleepMs(5000);
    const auto sent = Capture::instance().take();
    // The STU-C trains the pair again; show time may come back meanwhile.
    int64_t again = showTime(rec().calls(), 1, off);
    // With no second show time the limit moves to the end of time, so all late frames count as
    // sent after show time.
    if (again < 0)
        again = INT64_MAX;

    unsigned char mac[6];
    ASSERT_EQ(1, shdsl_get_ccm_mac(mac));
    EXPECT_EQ(usb0Mac(), macText(mac));
    int during = 0, after = 0;
    for (const Sent& s : sent) {
        EXPECT_GE(s.ns, on) << "no CCM before show time";
        EXPECT_EQ(Bytes(mac, mac + 6), Bytes(s.frame.begin() + 6, s.frame.begin() + 12));
        EXPECT_EQ(105u, s.frame.size());
        during += s.ns <= off;
        // One may be on its way while show time ends.
        after += s.ns > off + b500::kNsPerSec && s.ns < again;
    }
    const double seconds = static_cast<double>(off - on) / b500::kNsPerSec;
    // For 8.3 s of show time this accepts 7, 8 or 9 frames.
    EXPECT_NEAR(seconds, during, 1.5) << "one a second of show time";
    EXPECT_EQ(0, after) << "none after show time";
}

// Without usb0 the Ethernet OAM part stays off and says why; the engine
// trains all the same.
TEST_F(EthOamEngine, EngineRunsWithoutUsb0)
{
    // A module still running from an earlier test would already have its socket and address, and
    // the engine's start would not look for usb0 again.
    ccm_exit();
    // Linux may refuse to rename an interface that is up, so it is taken down first. The
    // destructor puts the name back even when an ASSERT leaves the test early, and it runs before
    // TearDown, which asks usb0World() again.
    struct Renamed {
        bool ok = nettest::ip({"link", "set", "usb0", "down"}) && nettest::ip({"link", "set", "usb0", "name", "usb9"});
        ~Renamed()
        {
            nettest::ip({"link", "set", "usb9", "name", "usb0"});
            nettest::ip({"link", "set", "usb0", "up"});
        }
    } renamed;
    ASSERT_TRUE(renamed.ok);
    toShowTime("efm_2p.json", 1, config(2, 1, 1));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(b500test::contains(log(), "Cannot determine local MAC address\n"));
    EXPECT_TRUE(b500test::contains(log(), "eng_init: return -1\n"));
    EXPECT_FALSE(b500test::contains(log(), "ccm_tx thread OK"));
    // Three seconds of engine time in show time would otherwise have carried about three CCMs.
    b500::clock().sleepMs(3000);
    EXPECT_TRUE(Capture::instance().take().empty());
}

TEST_F(EthOamEngine, AtmShowTimeSendsNone)
{
    // The CCM command is posted here as well, with transmission enabled, so the silence comes from
    // the ATM mode and not from the parameters.
    toShowTime("atm_1p.json", 0, config(2, 0, 0));
    if (HasFatalFailure())
        return;
    b500::clock().sleepMs(5000);
    EXPECT_TRUE(Capture::instance().take().empty());
    // Sending was not switched on at all; an empty Capture alone could also mean that no frame was
    // due yet.
    EXPECT_EQ(1, ccm_is_stopped());
}

}  // namespace
