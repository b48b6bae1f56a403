// The capture's pure parts: the sample buffer (order, wrap point, no
// overwrite; two threads under TSan), the frame filter, the 10GE batch walker
// and the capture file's opening.
#include "pcap_file.h"
#include "pcap_filter.h"
#include "pcap_records.h"
#include "pcap_ring.h"
#include "teng_batch.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace {

// A frame whose bytes tell its sequence number and length.
std::vector<uint8_t> frameOf(uint32_t seq, uint32_t len)
{
    std::vector<uint8_t> f(len);
    // Byte i is (seq * 31 + i) mod 256, so record 2 starts 62, 63, 64. Neighbouring records differ
    // in every byte, which exposes a frame read from the wrong place. The pattern repeats every
    // 256 records, so the tests check ts_sec as well.
    for (uint32_t i = 0; i < len; ++i)
        f[i] = static_cast<uint8_t>(seq * 31 + i);
    return f;
}

// The sequence number travels in ts_sec, where the tests read it back to tell which record they
// were given.
stPCap_Packet_Header headerOf(uint32_t seq, uint32_t caplen, uint32_t len)
{
    stPCap_Packet_Header h = {seq, seq * 3, caplen, len};
    return h;
}

TEST(PCapRing, OrderAndContentAcrossWraps)
{
    PCapRing ring;
    ASSERT_TRUE(ring.allocate());
    // The fixed seed gives the same lengths, bursts and drains on each run, so a failure can be
    // repeated.
    std::mt19937 rnd(7);
    // About 3 wraps of the block, taken in uneven steps.
    uint32_t appended = 0, taken = 0;
    uint64_t bytes = 0;
    while (bytes < 3 * PCapRing::kWrapLimit) {
        // Bursts of 1 to 50 records meet drains of up to 59. On average the reader outpaces the
        // writer, so the backlog stays far below the block's size and the test can demand zero
        // drops at the end.
        int burst = static_cast<int>(rnd() % 50) + 1;
        for (int i = 0; i < burst; ++i) {
            uint32_t len = 1 + rnd() % 2048;
            auto f = frameOf(appended, len);
            // A refused append leaves the sequence number unused, and the drop count checked at
            // the end then fails the test.
            if (!ring.append(headerOf(appended, len, len + 7), f.data()))
                break;
            ++appended;
            bytes += 16 + len;
        }
        int drain = static_cast<int>(rnd() % 60);
        stPCap_Packet_Header h;
        const uint8_t* frame;
        for (int i = 0; i < drain && ring.next(&h, &frame); ++i) {
            ASSERT_EQ(h.ts_sec, taken);
            // The two lengths differ by 7 on purpose, so a header that mixes up caplen and len is
            // noticed.
            ASSERT_EQ(h.len, h.caplen + 7);
            ASSERT_EQ(memcmp(frame, frameOf(taken, h.caplen).data(), h.caplen), 0) << "record " << taken;
            // done() gives the record's room back to the writer, so the bytes have to be compared
            // before it.
            ring.done();
            ++taken;
        }
    }
    // Records may still be waiting when the loop ends. Both counters are running totals, not fill
    // levels, so each is compared with its own side's count.
    EXPECT_EQ(ring.published(), appended);
    EXPECT_EQ(ring.taken(), taken);
    EXPECT_EQ(ring.dropped(), 0u);
}

TEST(PCapRing, WrapRuleOfEachSide)
{
    // count is the position before the call, at the offset returned for len bytes, and after the
    // position left behind. A piece is never split: at 0x4fffff - 15, 16 bytes would end at
    // 0x500000, one past the limit, so the piece goes to offset 0 and the position becomes 16.
    struct Case {
        const char* what;
        int count;
        size_t len;
        size_t at;
        int after;
    } cases[] = {
        {"fits", 100, 16, 100, 116},
        {"ends exactly at the limit", 0x4fffff - 16, 16, 0x4fffff - 16, 0x4fffff},
        {"one byte over: back to the start", 0x4fffff - 15, 16, 0, 16},
        {"at the limit", 0x4fffff, 1, 0, 1},
    };
    for (const Case& c : cases) {
        int count = c.count;
        EXPECT_EQ(PCapRing::place(&count, c.len), c.at) << c.what;
        EXPECT_EQ(count, c.after) << c.what;
    }
}

TEST(PCapRing, FullDropsTheNewFrameAndKeepsTheOld)
{
    PCapRing ring;
    ASSERT_TRUE(ring.allocate());
    const uint32_t len = 2048;
    uint32_t n = 0;
    auto f = frameOf(0, len);
    // The loop ends at the first refusal, which is itself counted, hence one drop below. With the
    // limit at 0x4fffff (5,242,879) and 2,064 bytes a record, 2,540 records fit and 319 bytes stay
    // over.
    while (ring.append(headerOf(n, len, len), frameOf(n, len).data()))
        ++n;
    // 5 MiB of 2064-byte records.
    EXPECT_EQ(n, PCapRing::kWrapLimit / (16 + len));
    EXPECT_EQ(ring.dropped(), 1u);
    EXPECT_FALSE(ring.append(headerOf(99999, len, len), f.data()));
    EXPECT_EQ(ring.dropped(), 2u);
    // Every stored record is intact and in order; after one is taken one more fits.
    stPCap_Packet_Header h;
    const uint8_t* frame;
    ASSERT_TRUE(ring.next(&h, &frame));
    EXPECT_EQ(h.ts_sec, 0u);
    ring.done();
    // The 319 bytes left at the end cannot hold this frame, so it has to take the room record 0
    // gave up at the start.
    EXPECT_TRUE(ring.append(headerOf(n, len, len), frameOf(n, len).data()));
    // The upper bound is inclusive: records 1 to n - 1 are from the first fill, and record n is
    // the one just added. Comparing the contents shows that neither the refused appends nor the
    // late one damaged a waiting record.
    for (uint32_t seq = 1; seq <= n; ++seq) {
        ASSERT_TRUE(ring.next(&h, &frame));
        ASSERT_EQ(h.ts_sec, seq);
        ASSERT_EQ(memcmp(frame, frameOf(seq, len).data(), len), 0) << seq;
        ring.done();
    }
    EXPECT_FALSE(ring.next(&h, &frame));
}

TEST(PCapRing, UnpublishedRecordIsNeverTaken)
{
    PCapRing ring;
    ASSERT_TRUE(ring.allocate());
    auto f = frameOf(1, 100);
    // The last argument, false, stores the record without publishing it. The append still reports
    // success, but the reader must not see the record.
    EXPECT_TRUE(ring.append(headerOf(1, 100, 100), f.data(), false));
    stPCap_Packet_Header h;
    const uint8_t* frame;
    EXPECT_FALSE(ring.next(&h, &frame));
    EXPECT_TRUE(ring.append(headerOf(2, 100, 100), f.data()));
    ASSERT_TRUE(ring.next(&h, &frame));
    EXPECT_EQ(h.ts_sec, 2u) << "the unpublished record's room is reused";
}

// One capture thread and one writer thread: every record arrives in order
// and whole, or was counted as dropped; nothing is overwritten.
TEST(PCapRing, TwoThreads)
{
    PCapRing ring;
    ASSERT_TRUE(ring.allocate());
    constexpr uint32_t kFrames = 60000;
    std::atomic<bool> done{false};
    std::thread capture([&] {
        std::mt19937 rnd(11);
        for (uint32_t seq = 0; seq < kFrames; ++seq) {
            uint32_t len = 42 + rnd() % 2000;
            auto f = frameOf(seq, len);
            // The result is ignored because the ring counts refusals itself, and the sum after the
            // join accounts for them.
            ring.append(headerOf(seq, len, len), f.data());
        }
        done = true;
    });
    uint32_t lastSeq = 0, got = 0;
    bool first = true;
    // The deadline keeps a lost record from hanging the test. If it passes, the loop ends and the
    // final sum fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        stPCap_Packet_Header h;
        const uint8_t* frame;
        if (!ring.next(&h, &frame)) {
            // done has to be read before the counters. Once it is true no more appends follow, so
            // published() is final; in the other order a record added between the two reads could
            // be missed.
            if (done && ring.taken() == ring.published())
                break;
            std::this_thread::yield();
            continue;
        }
        // Dropped frames leave gaps, so the numbers need only rise, not follow one another. The
        // first record is exempt because it may be number 0, which is not above the initial
        // lastSeq.
        ASSERT_TRUE(first || h.ts_sec > lastSeq) << "order";
        ASSERT_EQ(memcmp(frame, frameOf(h.ts_sec, h.caplen).data(), h.caplen), 0) << "record " << h.ts_sec;
        first = false;
        lastSeq = h.ts_sec;
        ++got;
        ring.done();
    }
    capture.join();
    EXPECT_EQ(got + ring.dropped(), kFrames);
}

std::vector<uint8_t> ipv4Frame(const uint8_t* dst, const uint8_t* src, uint8_t proto, const uint8_t* sip,
                               const uint8_t* dip, uint16_t tpid = 0)
{
    std::vector<uint8_t> f(dst, dst + 6);
    f.insert(f.end(), src, src + 6);
    // A tpid of 0 means untagged. Otherwise a four-byte tag for VLAN 100 goes in ahead of the
    // EtherType, moving the IP protocol field from byte 23 to byte 27.
    if (tpid) {
        f.push_back(static_cast<uint8_t>(tpid >> 8));
        f.push_back(static_cast<uint8_t>(tpid));
        f.push_back(0x00);
        f.push_back(0x64);
    }
    f.push_back(0x08);
    f.push_back(0x00);
    uint8_t ip[20] = {0x45, 0, 0, 40, 0, 0, 0, 0, 64, proto};
    memcpy(ip + 12, sip, 4);
    memcpy(ip + 16, dip, 4);
    f.insert(f.end(), ip, ip + 20);
    // Twenty zero bytes stand where the transport header would be and bring the packet to the 40
    // bytes its IP header states.
    f.resize(f.size() + 20);
    return f;
}

TEST(PCapFilter, ModesProtocolsAndEtherTypes)
{
    const uint8_t a[6] = {0x02, 0, 0, 0, 0, 0x0a}, b[6] = {0x02, 0, 0, 0, 0, 0x0b};
    const uint8_t ip1[4] = {192, 0, 2, 1}, ip2[4] = {192, 0, 2, 2};
    // The configured words are the setup fields byte-reversed: the frame's
    // address bytes read in host order.
    uint32_t w1, w2;
    memcpy(&w1, ip1, 4);
    memcpy(&w2, ip2, 4);
    const auto tcp = ipv4Frame(b, a, 6, ip1, ip2);
    const auto udp = ipv4Frame(b, a, 17, ip1, ip2);
    const auto icmp = ipv4Frame(b, a, 1, ip1, ip2);
    const auto taggedTcp = ipv4Frame(b, a, 6, ip1, ip2, 0x8100);
    const auto qinqUdp = ipv4Frame(b, a, 17, ip1, ip2, 0x88a8);
    std::vector<uint8_t> arp(b, b + 6);
    arp.insert(arp.end(), a, a + 6);
    // The body starts with the EtherType at frame byte 12, so its element 11, the second byte of
    // the sender's MAC, lands on byte 23. A filter that skipped the EtherType check would take
    // this frame for TCP.
    const uint8_t arpBody[] = {0x08, 0x06, 0, 1, 8, 0, 6, 4, 0, 1, 0x02, 6, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    arp.insert(arp.end(), arpBody, arpBody + sizeof arpBody);
    ASSERT_EQ(arp[23], 6) << "byte 23 of this ARP frame reads as TCP";
    std::vector<uint8_t> ipv6Tcp(b, b + 6);
    ipv6Tcp.insert(ipv6Tcp.end(), a, a + 6);
    ipv6Tcp.push_back(0x86);
    ipv6Tcp.push_back(0xdd);
    ipv6Tcp.resize(ipv6Tcp.size() + 40);
    // Byte 20 is the IPv6 next header field and byte 23 is where IPv4 keeps its protocol. Both say
    // TCP, yet the frame must be rejected because the protocol filter accepts IPv4 only.
    ipv6Tcp[14 + 6] = 6;
    ipv6Tcp[23] = 6;
    // Thirty bytes include the protocol at byte 23 but only 16 of the 20 IP header bytes, so a
    // matching protocol alone must not keep the frame.
    const std::vector<uint8_t> shortFrame(tcp.begin(), tcp.begin() + 30);

    // The source is always a and the destination b, as in the frames above. The address words
    // default to 0 for cases that do not filter on addresses.
    auto cfg = [&](uint32_t mode, uint32_t proto, uint32_t sw = 0, uint32_t dw = 0) {
        PCapFilterConfig f;
        f.filterMode = mode;
        memcpy(f.src_mac, a, 6);
        memcpy(f.dst_mac, b, 6);
        f.src_ip = sw;
        f.dst_ip = dw;
        f.protocol = proto;
        return f;
    };
    struct Case {
        const char* what;
        PCapFilterConfig f;
        const std::vector<uint8_t>* frame;
        int keep;
    } cases[] = {
        {"mode 0 keeps all", cfg(0, 0), &arp, 1},
        {"mode 3 keeps all", cfg(3, 1), &icmp, 1},
        {"mode 9 keeps all", cfg(9, 1), &icmp, 1},
        {"MAC and IP match", cfg(1, 0, w1, w2), &tcp, 1},
        {"MAC and IP match, tagged", cfg(1, 0, w1, w2), &taggedTcp, 1},
        {"IP swapped", cfg(1, 0, w2, w1), &tcp, 0},
        {"MAC and IP, ARP frame", cfg(1, 0, w1, w2), &arp, 0},
        {"UDP: udp", cfg(2, 0), &udp, 1},
        {"UDP: tcp", cfg(2, 0), &tcp, 0},
        {"TCP: tcp", cfg(2, 1), &tcp, 1},
        {"TCP: ARP with byte 23 = 6", cfg(2, 1), &arp, 0},
        {"TCP: IPv6 TCP", cfg(2, 1), &ipv6Tcp, 0},
        {"TCP: tagged IPv4 TCP", cfg(2, 1), &taggedTcp, 1},
        {"UDP or TCP: 802.1ad UDP", cfg(2, 2), &qinqUdp, 1},
        {"UDP or TCP: icmp", cfg(2, 2), &icmp, 0},
        {"HTTP keeps all", cfg(2, 3), &arp, 1},
        {"short frame", cfg(2, 1), &shortFrame, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pcapFilterKeep(c.f, c.frame->data(), c.frame->size()), c.keep) << c.what;
}

struct Walked {
    std::vector<size_t> lengths;
    size_t stopAfter = 0;
};

// The length is recorded before deciding whether to go on, so a stopAfter of 1 still yields one
// frame. Returning false ends the walk; a stopAfter of 0 never does.
bool collect(const uint8_t*, size_t len, void* arg)
{
    Walked* w = static_cast<Walked*>(arg);
    w->lengths.push_back(len);
    return w->stopAfter == 0 || w->lengths.size() < w->stopAfter;
}

std::vector<uint8_t> batchOf(const std::vector<size_t>& lengths)
{
    std::vector<uint8_t> b;
    for (size_t len : lengths) {
        // Each frame has a four-byte prefix: two zero bytes, then the length with its high byte
        // first, so 1514 becomes 05 EA.
        b.push_back(0);
        b.push_back(0);
        b.push_back(static_cast<uint8_t>(len >> 8));
        b.push_back(static_cast<uint8_t>(len));
        b.resize(b.size() + len, 0xab);
    }
    return b;
}

TEST(TenGBatch, BoundedWalk)
{
    // Frames ahead of a bad one are still delivered. Two frames of 60 and 100 bytes need 168 bytes
    // with their prefixes; with 167, the first is handed over and the walk ends as PastBuffer. A
    // stop by the callback counts as Done.
    struct Case {
        const char* what;
        std::vector<uint8_t> buf;
        uint32_t count;
        size_t stopAfter;
        TenGBatchEnd end;
        std::vector<size_t> lengths;
    } cases[] = {
        {"three frames", batchOf({60, 1514, 64}), 3, 0, TenGBatchEnd::Done, {60, 1514, 64}},
        {"count below the frames", batchOf({60, 61, 62}), 2, 0, TenGBatchEnd::Done, {60, 61}},
        {"callback stops", batchOf({60, 61, 62}), 3, 1, TenGBatchEnd::Done, {60}},
        {"zero length ends", batchOf({60, 0, 62}), 3, 0, TenGBatchEnd::ZeroLength, {60}},
        {"count past the buffer", batchOf({60, 61}), 3, 0, TenGBatchEnd::PastBuffer, {60, 61}},
        {"frame past the buffer", [] { auto b = batchOf({60, 100}); b.resize(b.size() - 1); return b; }(), 2, 0,
         TenGBatchEnd::PastBuffer, {60}},
        {"prefix cut", [] { auto b = batchOf({60}); b.push_back(0); b.push_back(0); return b; }(), 2, 0,
         TenGBatchEnd::PastBuffer, {60}},
        {"65,535-byte frame", batchOf({65535, 60}), 2, 0, TenGBatchEnd::Done, {65535, 60}},
        {"empty buffer", {}, 1, 0, TenGBatchEnd::PastBuffer, {}},
    };
    for (const Case& c : cases) {
        Walked w;
        w.stopAfter = c.stopAfter;
        // 99 matches no expected count, so a walker that leaves the output unset fails the check.
        uint32_t walked = 99;
        EXPECT_EQ(tenGWalkBatch(c.buf.data(), c.buf.size(), c.count, collect, &w, &walked), c.end) << c.what;
        EXPECT_EQ(w.lengths, c.lengths) << c.what;
        EXPECT_EQ(walked, c.lengths.size()) << c.what;
    }
}

TEST(PCapFile, OpenedOnlyAsARegularFileOfOneCapture)
{
    b500test::TempDir dir;
    const std::string path = dir.file("tmp-pcap.pcap");
    std::string why;

    // New: created 0600.
    int fd = pcapOpenCaptureFile(path, &why);
    ASSERT_GE(fd, 0) << why;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Locked: a second capture is refused.
    EXPECT_EQ(pcapOpenCaptureFile(path, &why), -1);
    // Both opens come from one process, so the lock must belong to the open file. A POSIX record
    // lock, which belongs to the process, would let the second open through.
    EXPECT_NE(why.find("in use"), std::string::npos) << why;
    ASSERT_EQ(write(fd, "old data", 8), 8);
    // Closing releases the lock, which the next open needs. The eight bytes just written make the
    // later size of 0 prove that the file was emptied.
    close(fd);
    // Existing regular file: emptied.
    fd = pcapOpenCaptureFile(path, &why);
    ASSERT_GE(fd, 0) << why;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    close(fd);

    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"symlink", [&](const std::string& p) { symlink(dir.file("target").c_str(), p.c_str()); }},
        {"directory", [](const std::string& p) { mkdir(p.c_str(), 0700); }},
        {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
    };
    // The symlink's target is a regular file with content, so an open that followed the link would
    // succeed and empty it. The check after the loop catches that.
    std::ofstream(dir.file("target")) << "keep";
    for (const Case& c : cases) {
        const std::string p = dir.file(std::string("case-") + c.what);
        c.make(p);
        // Opening a fifo for writing normally blocks until a reader appears, so getting -1 here
        // also shows that the open does not wait.
        EXPECT_EQ(pcapOpenCaptureFile(p, &why), -1) << c.what;
    }
    EXPECT_EQ(b500test::readFile(dir.file("target")), "keep");

    uint8_t head[24];
    pcapFileHeader(head, 65535, 1);
    // The header is little-endian: the pcap magic a1b2c3d4, version 2.4, two zero words, the
    // snapshot length 65535 and link type 1, Ethernet.
    const uint8_t expect[24] = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(memcmp(head, expect, 24), 0);
}

}  // namespace
