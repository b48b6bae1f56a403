// The capture test on a real device: the agent's object in the test process,
// capturing one end of a veth pair in a private network namespace while the
// test sends frames from the other end with a raw socket (root only).
#include "pcap_world.h"
#include "private_netns.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace pcaptest;

namespace {

using Frame = std::vector<uint8_t>;

// The leading 0x02 marks these as locally administered unicast addresses. SetUpTestSuite gives pc1
// the one ending in 01 and pc0 the one ending in 02, so these constants and the ip commands there
// must change together.
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t kCapMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
// Neither end of the pair owns this address, so a frame sent to it only reaches a device that is
// promiscuous.
const uint8_t kOtherMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};

// An Ethernet frame of len bytes: header, optional tag, then a payload that
// carries seq.
Frame frameOf(uint32_t seq, size_t len, uint16_t type = 0x88b5, const uint8_t* dst = kCapMac, uint16_t tpid = 0,
              uint16_t tci = 0)
{
    // Destination comes before source, as on the wire; send() relies on this when it copies the
    // first six bytes as the link address.
    Frame f(dst, dst + 6);
    f.insert(f.end(), kPeerMac, kPeerMac + 6);
    // A zero tpid means no tag. With one, four bytes go between the source address and the type,
    // so the header grows from 14 to 18 bytes while len still counts the whole frame.
    if (tpid) {
        f.push_back(static_cast<uint8_t>(tpid >> 8));
        f.push_back(static_cast<uint8_t>(tpid));
        f.push_back(static_cast<uint8_t>(tci >> 8));
        f.push_back(static_cast<uint8_t>(tci));
    }
    f.push_back(static_cast<uint8_t>(type >> 8));
    f.push_back(static_cast<uint8_t>(type));
    // The first four payload bytes hold seq with the low byte first and the rest run on as seq +
    // i, so a shifted or mixed-up frame shows. For seq 2 the payload starts 2, 0, 0, 0, 6, 7.
    for (int i = 0; f.size() < len; ++i)
        f.push_back(static_cast<uint8_t>(i < 4 ? seq >> (8 * i) : seq + i));
    // This cuts the frame when len is shorter than the header; otherwise the loop has already
    // stopped at len.
    f.resize(len);
    return f;
}

// An IPv4 frame with protocol proto.
Frame ipv4Frame(uint32_t seq, uint8_t proto)
{
    // The IPv4 header replaces bytes 14 to 33 and with them the four bytes that carried seq, so
    // the number goes in again at byte 40, past the header. The total length 46 is the 60-byte
    // frame less the 14-byte Ethernet header.
    Frame f = frameOf(seq, 60, 0x0800);
    uint8_t ip[20] = {0x45, 0, 0, 46, 0, 0, 0, 0, 64, proto, 0, 0, 192, 0, 2, 1, 192, 0, 2, 2};
    memcpy(f.data() + 14, ip, sizeof ip);
    f[40] = static_cast<uint8_t>(seq);
    return f;
}

std::string readText(const std::string& path) { return b500test::readFile(path); }

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// The capture's socket on the device: /proc/net/packet lists it by index.
bool captureSocketOn(int ifindex)
{
    // The first line holds the column titles and is dropped. The fixture's sending socket is not
    // bound to a device, so it is listed with index 0 and cannot be taken for the capture's.
    std::istringstream in(readText("/proc/net/packet"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string sk, ref, type, proto, iface;
        w >> sk >> ref >> type >> proto >> iface;
        if (iface == std::to_string(ifindex))
            return true;
    }
    return false;
}

// Polls every 5 ms and asks once more at the end, so cond runs at least once even for ms below 5.
// The default of 20000 gives 4,000 tries, about 20 seconds plus the time cond itself takes.
bool waitFor(const std::function<bool()>& cond, int ms = 20000)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

// How many reasons the device has to be promiscuous (the administrator's
// flag and every socket's membership), as the kernel counts them.
int promiscuity(const std::string& dev)
{
    // The count starts 12 characters after the match, which is the length of the word and its
    // space. Output without the word gives -1, which equals none of the counts the tests expect.
    b500::ProcessOptions o;
    o.timeoutMs = 10000;
    const std::string out = b500::runProcess({"ip", "-d", "link", "show", "dev", dev}, o).out;
    size_t at = out.find("promiscuity ");
    return at == std::string::npos ? -1 : atoi(out.c_str() + at + 12);
}

// Linux reports IFF_PROMISC here when the administrator set it, not for a packet socket's
// membership, while promiscuity() counts both. If the ioctl fails, the zeroed ifreq gives 0.
short adminFlags(const std::string& dev)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr = {};
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", dev.c_str());
    ioctl(s, SIOCGIFFLAGS, &ifr);
    close(s);
    return ifr.ifr_flags;
}

// The namespace and the veth pair are made once for the suite and shared by its tests, so a test
// that changes a device must put it back. The unit root and the sending socket are new for each
// test.
class PCapJob : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A failure here is kept as text, and SetUp() turns it into a skip of each test.
        why_ = nettest::privateNamespace();
        if (!why_.empty())
            return;
        // The MTU of 9000 on both ends lets the 4,000-byte frame through.
        if (!nettest::ip({"link", "add", "pc0", "type", "veth", "peer", "name", "pc1"}) ||
            !nettest::ip({"link", "set", "pc0", "address", "02:00:00:00:00:02", "mtu", "9000"}) ||
            !nettest::ip({"link", "set", "pc1", "address", "02:00:00:00:00:01", "mtu", "9000"}))
            why_ = "cannot make the veth pair";
        // IPv6 is turned off before the links come up; otherwise the kernel would send its own
        // neighbour discovery frames over the pair and the exact record counts would not hold.
        for (const char* dev : {"pc0", "pc1"})
            writeText(std::string("/proc/sys/net/ipv6/conf/") + dev + "/disable_ipv6", "1");
        nettest::ip({"link", "set", "pc0", "up"});
        nettest::ip({"link", "set", "pc1", "up"});
    }
    void SetUp() override
    {
        if (!why_.empty())
            GTEST_SKIP() << why_;
        world_ = std::make_unique<PCapWorld>();
        // SOCK_RAW takes the Ethernet header from the test as it stands. Protocol 0 keeps this
        // socket from receiving anything, so it only sends.
        tx_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        ASSERT_GE(tx_, 0);
        ifPeer_ = static_cast<int>(if_nametoindex("pc1"));
        ifCap_ = static_cast<int>(if_nametoindex("pc0"));
    }
    void TearDown() override
    {
        if (tx_ >= 0)
            close(tx_);
    }
    void send(const Frame& f)
    {
        // The index picks pc1 as the way out, so the frame arrives at pc0, where the capture
        // listens.
        sockaddr_ll to = {};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = ifPeer_;
        to.sll_halen = 6;
        memcpy(to.sll_addr, f.data(), 6);
        ASSERT_EQ(sendto(tx_, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(f.size()));
    }
    // Sends once the capture listens, a few at a time.
    std::thread sender(std::vector<Frame> frames)
    {
        // The frames are copied into the thread, but it also uses the fixture, so the caller must
        // join it before the test ends. It waits for the socket because a frame sent earlier would
        // be lost; the pause after every 50 frames gives the capture time to keep up.
        return std::thread([this, frames] {
            ASSERT_TRUE(waitFor([&] { return captureSocketOn(ifCap_); }));
            for (size_t i = 0; i < frames.size(); ++i) {
                send(frames[i]);
                if (i % 50 == 49)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    static std::function<bool(const AgentReport&)> untilWritten(int n)
    {
        // This looks at the running total in each report, so the stop comes with the first report
        // that shows n or more records.
        return [n](const AgentReport& r) { return r.as<stIPC_PCap_result>().summary.pkt_num >= n; };
    }
    std::vector<Record> records()
    {
        std::vector<Record> recs;
        EXPECT_TRUE(readPcap(world_->captureFile(), &recs));
        return recs;
    }

    static std::string why_;
    // Holds the locked descriptor from a case's prepare step to its undo step; closing it releases
    // the lock.
    int heldFd_ = -1;
    std::unique_ptr<PCapWorld> world_;
    int tx_ = -1;
    int ifPeer_ = 0;
    int ifCap_ = 0;
};

std::string PCapJob::why_;

TEST_F(PCapJob, FramesAsOnTheWire)
{
    std::vector<Frame> frames = {
        frameOf(1, 41),                               // dropped: too short
        frameOf(2, 42),                               // kept
        frameOf(3, 4000),                             // kept cut to 2048
        frameOf(4, 64, 0x0800, kCapMac, 0x8100, 0x2064),  // 802.1Q: the tag put back
        frameOf(5, 64, 0x88b5, kCapMac, 0x88a8, 0x0123),  // 802.1ad
        frameOf(6, 1514),
    };
    std::thread tx = sender(frames);
    // Six frames are sent but five are awaited, because the 41-byte one is not written; waiting
    // for six would run into the time bound.
    ObjectRun r = world_->run(3, "pc0", pcapSetup(), untilWritten(5));
    tx.join();
    auto res = results(r);
    EXPECT_EQ(res.back().overall_step, 6u);
    std::vector<Record> recs = records();
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_NE(r.err.find("recvfrom(): Incomplete packet! [41] bytes read."), std::string::npos);
    for (size_t i = 0; i < recs.size(); ++i) {
        // The dropped frame was the first, so record i belongs to frame i + 1.
        const Frame& sent = frames[i + 1];
        const size_t stored = sent.size() < 2048 ? sent.size() : 2048;
        EXPECT_EQ(recs[i].len, sent.size()) << i;
        EXPECT_EQ(recs[i].caplen, stored) << i;
        EXPECT_EQ(recs[i].data, Frame(sent.begin(), sent.begin() + stored)) << "frame " << i;
    }
    EXPECT_EQ(res.back().summary.pkt_num, 5);
    // The file header takes 24 bytes, five record headers 80 and the stored bytes 3,732, which
    // makes 3,836. The 4,000-byte frame counts with its stored 2,048, and the tagged frames with
    // all 64 bytes, tag included.
    EXPECT_EQ(res.back().file_size, 24u + 5 * 16 + 42 + 2048 + 64 + 64 + 1514);
}

TEST_F(PCapJob, CaptureSizeEndsTheCapture)
{
    // 2 MiB: the 1,386th frame of 1,514 bytes reaches it and is not written.
    std::vector<Frame> frames;
    // The limit counts frame bytes without record headers: 1,385 frames make 2,096,890 bytes,
    // below 2,097,152, and one more makes 2,098,404. Sending 1,500 leaves enough frames to cross
    // it.
    for (uint32_t i = 0; i < 1500; ++i)
        frames.push_back(frameOf(i, 1514));
    std::thread tx = sender(frames);
    // No report asks for a stop here, so the run can only end by itself or at the 60-second bound,
    // which timedOut would show.
    ObjectRun r = world_->run(3, "pc0", pcapSetup(7), never, 60000);
    tx.join();
    EXPECT_FALSE(r.timedOut) << "ended by itself";
    auto res = results(r);
    EXPECT_EQ(res.back().overall_step, 6u);
    std::vector<Record> recs = records();
    ASSERT_EQ(recs.size(), 1385u);
    EXPECT_EQ(recs.back().data, frames[1384]);
    EXPECT_EQ(res.back().summary.pkt_num, 1385);
}

TEST_F(PCapJob, FilterOnTheManagementPortOnly)
{
    // IP protocol 17 is UDP, 6 is TCP, and type 0x0806 is ARP. The last frame is one that the
    // filter keeps, so a wrongly kept earlier frame would show up in the records.
    const std::vector<Frame> frames = {ipv4Frame(1, 17), ipv4Frame(2, 6), frameOf(3, 60, 0x0806), ipv4Frame(4, 6)};
    struct Case {
        int port;
        size_t kept;
    } cases[] = {{1002, 2}, {3, 4}};
    for (const Case& c : cases) {
        std::thread tx = sender(frames);
        ObjectRun r = world_->run(c.port, "pc0", pcapSetup(0, 2, 1), untilWritten(static_cast<int>(c.kept)), 20000);
        tx.join();
        std::vector<Record> recs = records();
        ASSERT_EQ(recs.size(), c.kept) << "port " << c.port;
        if (c.port == 1002) {
            EXPECT_EQ(recs[0].data, frames[1]);
            EXPECT_EQ(recs[1].data, frames[3]);
        }
    }
}

TEST_F(PCapJob, PromiscuousForTheCaptureOnly)
{
    struct Case {
        const char* what;
        bool adminBefore;
    } cases[] = {{"plain", false}, {"set by the administrator before", true}};
    for (const Case& c : cases) {
        // The flag is set before the run so that the capture's own membership is counted on top of
        // it.
        nettest::ip({"link", "set", "pc0", "promisc", c.adminBefore ? "on" : "off"});
        int during = -1;
        std::thread tx([&] {
            ASSERT_TRUE(waitFor([&] { return captureSocketOn(ifCap_); }));
            // The count is taken before the frame goes out, because that frame ends the run and
            // with it the membership.
            during = promiscuity("pc0");
            send(frameOf(1, 60, 0x88b5, kOtherMac));  // for another station
        });
        ObjectRun r = world_->run(3, "pc0", pcapSetup(), untilWritten(1), 20000);
        tx.join();
        // With the administrator's flag the count is 2, the flag plus the capture's socket;
        // without it the socket alone gives 1.
        EXPECT_EQ(during, c.adminBefore ? 2 : 1) << c.what;
        EXPECT_EQ(records().size(), 1u) << c.what << ": a frame for another station";
        EXPECT_EQ(static_cast<bool>(adminFlags("pc0") & IFF_PROMISC), c.adminBefore) << c.what;
        EXPECT_EQ(promiscuity("pc0"), c.adminBefore ? 1 : 0) << c.what;
    }
    // The device is shared with the tests that follow, so the flag must not stay on.
    nettest::ip({"link", "set", "pc0", "promisc", "off"});

    // A capture job killed outright leaves the device as it was.
    b500test::TempDir jobFiles;
    // SIGKILL leaves the job no chance to clean up. The count still falls because the kernel drops
    // a membership when its socket closes with the process.
    pid_t job = b500test::forkJob(jobFiles.path(), [&] { world_->run(3, "pc0", pcapSetup(), never, 600000); });
    ASSERT_GE(job, 0);
    // Killing before the membership exists would prove nothing, so the test first waits to see it.
    ASSERT_TRUE(waitFor([&] { return promiscuity("pc0") == 1; }));
    kill(job, SIGKILL);
    ASSERT_EQ(waitpid(job, nullptr, 0), job);
    EXPECT_TRUE(waitFor([&] { return promiscuity("pc0") == 0; }));
}

TEST_F(PCapJob, KernelSocketBuffersRaisedForTheCapture)
{
    struct Case {
        const char* what;
        int before;
        int during;
    } cases[] = {{"1 MiB: raised, then restored", 1048576, 2097152}, {"4 MiB: kept", 4194304, 4194304}};
    const char* names[] = {"rmem_default", "rmem_max", "wmem_max", "wmem_default"};
    for (const Case& c : cases) {
        // These files lie under the unit root, so the machine's real values stay untouched.
        for (const char* n : names)
            world_->write(std::string("/proc/sys/net/core/") + n, std::to_string(c.before) + "\n");
        std::string seen;
        std::thread tx([&] {
            ASSERT_TRUE(waitFor([&] { return captureSocketOn(ifCap_); }));
            // The value must be read while the capture runs; the frame sent next ends it, and the
            // old values come back.
            seen = readText(world_->root() + "/proc/sys/net/core/rmem_max");
            send(frameOf(1, 60));
        });
        ObjectRun r = world_->run(3, "pc0", pcapSetup(), untilWritten(1), 20000);
        tx.join();
        EXPECT_EQ(atoi(seen.c_str()), c.during) << c.what << r.err;
        for (const char* n : names)
            EXPECT_EQ(atoi(readText(world_->root() + "/proc/sys/net/core/" + n).c_str()), c.before) << c.what << n;
    }
}

TEST_F(PCapJob, StartFailuresSendOneFailedReport)
{
    const std::string file = world_->captureFile();
    const std::string target = world_->root() + "/target";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> undo;
    } cases[] = {
        {"a link at the file", [&] { writeText(target, "keep"); symlink(target.c_str(), file.c_str()); },
         [&] { unlink(file.c_str()); }},
        {"locked by another port's capture",
         [&] {
             // flock() belongs to the open file, not to the process, so this descriptor blocks the
             // capture's own open of the same path even within one process.
             int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
             flock(fd, LOCK_EX);
             heldFd_ = fd;
         },
         [&] { close(heldFd_); }},
        {"no room on /tmp",
         [&] {
             // The order matters: a mount namespace of its own, then private propagation, then the
             // tmpfs, so the small file system does not spread to the rest of the machine.
             // unshare() moves only the calling thread, and threads it starts later inherit the
             // new namespace.
             ASSERT_EQ(unshare(CLONE_NEWNS), 0);
             ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
             ASSERT_EQ(mount("tmpfs", (world_->root() + "/tmp").c_str(), "tmpfs", 0, "size=8k"), 0);
             // Writing 64 KiB into 8 KiB stops when the file system is full, which is the state
             // wanted here.
             std::ofstream(world_->root() + "/tmp/fill") << std::string(64 * 1024, 'x');
         },
         [&] { umount((world_->root() + "/tmp").c_str()); }},
    };
    for (const Case& c : cases) {
        // The undo step runs before the checks, so an early return from an ASSERT cannot leave the
        // obstacle in place.
        c.prepare();
        ObjectRun r = world_->run(3, "pc0", pcapSetup(), never, 20000);
        c.undo();
        auto res = results(r);
        ASSERT_EQ(res.size(), 1u) << c.what;
        EXPECT_EQ(res[0].overall_step, 5u) << c.what;
        EXPECT_EQ(res[0].summary.pkt_num, 0) << c.what;
        EXPECT_EQ(res[0].file_size, 24u) << c.what;
        EXPECT_FALSE(r.timedOut) << c.what;
    }
    // The unchanged text shows that the capture did not write through the link.
    EXPECT_EQ(readText(target), "keep");
}

}  // namespace
