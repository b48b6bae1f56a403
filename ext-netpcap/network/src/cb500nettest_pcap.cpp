/*
 * Captures network frames in one thread and hands them to a second thread that runs runWriter().
 * Frames come either from a packet socket with a ring shared with the kernel or, on 10GE ports, in
 * batches from a driver; both ways end in captureFrame(). The threads find their test through
 * m_PCapObj, where read_exitflag ends the capture loops and threadFailed() reports an error.
 * initPCapTest() therefore has to succeed before createThread(). The derived test adds promiscuous
 * capture with raised system socket limits, and keeps socket and batch buffer until stopTest() or
 * the destructor.
 */
#include "cb500nettest_pcap.h"

#include "netlog.h"
#include "pcap_file.h"
#include "tengecap.h"
#include "teng_batch.h"
#include "unitpath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kRcvBuf = 2097152;     // the kernel's socket buffer values for a capture
constexpr int kPollMs = 200;         // how soon a capture thread sees its stop flag
constexpr int kFrameRoom = 2048;     // frame bytes a record keeps

// The common start of every thread: the test and its file must be there.
CNetTest_PCap* threadTest(void* arg, const char* what)
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "%s start...", what);
    PCAP_OBJ* o = static_cast<PCAP_OBJ*>(arg);
    // The order matters, as each test relies on the one before: 1 is a missing argument, 2 no
    // registered test, 3 no open save file.
    int code = !o ? 1 : !o->pPCapNetTest.load() ? 2 : o->savefile < 0 ? 3 : 0;
    if (code) {
        NETLOG(NETLOG_ERR, "%s exit done!(ret_val=%d)", what, code);
        return nullptr;
    }
    return o->pPCapNetTest.load();
}

// Logs, at most once a second, that frames were dropped for want of room.
class DropNotice {
public:
    void check(const CNetTest_PCap& t)
    {
        uint64_t d = const_cast<CNetTest_PCap&>(t).droppedFrames();
        uint32_t now = CNetTest_PCap::wallSeconds();
        // Both values must have changed. If 5 drops were logged in this second and the count
        // reaches 9, nothing is logged yet and last_ stays 5, so a check in a later second reports
        // the 9.
        if (d != last_ && now != sec_) {
            NETLOG(NETLOG_WRN, "sample buffer full: %llu frames dropped so far", static_cast<unsigned long long>(d));
            last_ = d;
            sec_ = now;
        }
    }

private:
    uint64_t last_ = 0;
    uint32_t sec_ = 0;
};

}  // namespace

// --- CB500NetTest_PCap -------------------------------------------------------

CB500NetTest_PCap::CB500NetTest_PCap(int iPortID, unsigned uiReceiver) : CNetTest_PCap(iPortID, uiReceiver) {}

CB500NetTest_PCap::~CB500NetTest_PCap() = default;

int CB500NetTest_PCap::initPCapTest()
{
    int ret = CNetTest_PCap::initPCapTest();
    // The test registers itself only after a successful start-up; until then threadTest() turns
    // the threads away with code 2.
    if (ret == 0)
        m_PCapObj.pPCapNetTest.store(this);
    return ret;
}

int CB500NetTest_PCap::stopTest()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "start...");
    CNetTest_PCap::stopTest();
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "done!");
    return 0;
}

int CB500NetTest_PCap::withPCapFilter() { return 1; }

int CB500NetTest_PCap::getPCapDevName(int, char* out)
{
    // The bind device without its ":alias".
    const char* bind = getBindDevName();
    // "eth0:1" gives n = 4 and so "eth0". The limit leaves at most 15 characters plus the
    // terminator, so out must hold 16 bytes.
    size_t n = strcspn(bind, ":");
    if (n == 0 || n >= 16)
        return -1;
    memcpy(out, bind, n);
    out[n] = '\0';
    return 0;
}

// The capture thread is started before the writer. The codes 1 and 3 show in the log which start
// failed; the caller only sees -1.
int CB500NetTest_PCap::createThread()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "start...");
    int code = 0;
    if (startThread(&m_thCapture, &m_bCaptureStarted, captureFromDevThd) != 0)
        code = 1;
    else if (startThread(&m_thWriter, &m_bWriterStarted, writeToPCapFileThd) != 0)
        code = 3;
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "done!(ret=%d)", code);
    return code ? -1 : 0;
}

void* CB500NetTest_PCap::writeToPCapFileThd(void* arg)
{
    if (CNetTest_PCap* t = threadTest(arg, "writer"))
        t->runWriter();
    return nullptr;
}

void* CB500NetTest_PCap::captureFromDevThd(void* arg)
{
    // The cast holds because this class's initPCapTest() stored the pointer. Without a sockOut the
    // capture closes its socket itself.
    if (CNetTest_PCap* t = threadTest(arg, "capture"))
        static_cast<CB500NetTest_PCap*>(t)->runPacketCapture(true, false, nullptr);
    return nullptr;
}

namespace {

// The receive ring shared with the kernel (TPACKET_V3): blocks of frames
// the kernel fills and hands over whole, so one wake-up takes many frames
// and no frame is copied out of the kernel. Its 4 MiB stand where the
// socket's receive buffer would (tcpdump -B 4096 keeps as much).
constexpr unsigned kBlockSize = 1 << 19;
constexpr unsigned kBlocks = 8;
constexpr unsigned kRetireMs = 100;  // a block not full is handed over after this
// The kernel wakes a reader as it closes a block but before it moves on from
// it, so a wake-up may only come with the next block: the reader also looks
// at the ring this often.
constexpr int kRingLookMs = 100;

// Owns the mapping and unmaps it on destruction. A mapping outlives its descriptor, so the socket
// may be closed first.
class RxRing {
public:
    ~RxRing()
    {
        if (map_ != MAP_FAILED)
            munmap(map_, size_);
    }
    bool setUp(int s)
    {
        // The version has to be set before the ring is requested, because it decides how the
        // kernel reads the request.
        int version = TPACKET_V3;
        if (setsockopt(s, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0)
            return false;
        struct tpacket_req3 req;
        memset(&req, 0, sizeof req);
        req.tp_block_size = kBlockSize;
        req.tp_block_nr = kBlocks;
        req.tp_frame_size = 2048;
        // The kernel refuses a count that does not match the blocks: 524288 / 2048 = 256 frames a
        // block, times 8 blocks, is 2048.
        req.tp_frame_nr = kBlockSize / 2048 * kBlocks;
        req.tp_retire_blk_tov = kRetireMs;
        if (setsockopt(s, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0)
            return false;
        size_ = static_cast<size_t>(kBlockSize) * kBlocks;
        // Mapped in at once, so frames never wait for a page fault.
        map_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, s, 0);
        return map_ != MAP_FAILED;
    }
    struct tpacket_block_desc* block(unsigned i)
    {
        return reinterpret_cast<struct tpacket_block_desc*>(static_cast<uint8_t*>(map_) + static_cast<size_t>(i) * kBlockSize);
    }

private:
    void* map_ = MAP_FAILED;
    size_t size_ = 0;
};

}  // namespace

// Runs until the stop flag is set, captureFrame() returns false or polling fails. With sockOut the
// socket is left open for its owner to close; otherwise it is closed here.
void CB500NetTest_PCap::runPacketCapture(bool filter, bool promisc, int* sockOut)
{
    PCAP_OBJ& o = m_PCapObj;
    int code = 0;
    RxRing ring;
    // Protocol 0 until bound, so no other device's frames slip in.
    int s = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    const int ifindex = static_cast<int>(if_nametoindex(o.dev_name));
    if (s < 0) {
        code = 4;
    } else if (ifindex == 0) {
        code = 7;
    } else {
        // Passed on before the steps below that can fail, so the owner can close the socket after
        // a failed set-up as well.
        if (sockOut)
            *sockOut = s;
        // The forced form ignores the system's limit but needs a privilege; without it the plain
        // option is used, which rmem_max caps.
        if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &kRcvBuf, sizeof kRcvBuf) != 0)
            setsockopt(s, SOL_SOCKET, SO_RCVBUF, &kRcvBuf, sizeof kRcvBuf);
        // The kernel hands over at most the bytes a record keeps.
        struct sock_filter snap = BPF_STMT(BPF_RET | BPF_K, kFrameRoom);
        // A single instruction that accepts every frame and returns the number of bytes to keep.
        // tp_snaplen is cut to that, while tp_len still tells the length on the wire.
        struct sock_fprog prog = {1, &snap};
        setsockopt(s, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog);
        if (!ring.setUp(s))
            code = 4;
        if (code == 0 && promisc) {
            // A membership, not the device flag: the kernel counts it and drops
            // it with the socket, whatever the administrator set.
            struct packet_mreq mr;
            memset(&mr, 0, sizeof mr);
            mr.mr_ifindex = ifindex;
            mr.mr_type = PACKET_MR_PROMISC;
            if (setsockopt(s, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr) != 0)
                code = 6;
        }
        struct sockaddr_ll sll;
        memset(&sll, 0, sizeof sll);
        sll.sll_family = AF_PACKET;
        sll.sll_protocol = htons(ETH_P_ALL);
        sll.sll_ifindex = ifindex;
        // Binding starts the flow of frames, so it comes after filter, ring and membership are in
        // place.
        if (code == 0 && bind(s, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0)
            code = 7;
    }
    if (code) {
        NETLOG(NETLOG_ERR, "capture on %s not possible(ret=%d): %s", o.dev_name, code, strerror(errno));
        threadFailed(code);
        if (s >= 0 && !sockOut)
            close(s);
        return;
    }
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "reading from %s...", o.dev_name);

    DropNotice notice;
    uint8_t tagged[4 + kFrameRoom];
    unsigned next = 0;
    bool more = true;
    while (more && !o.read_exitflag.load(std::memory_order_relaxed)) {
        struct tpacket_block_desc* b = ring.block(next);
        // The block may be read only once the kernel has marked it as the user's. The acquire load
        // pairs with that hand-over, so the headers and frames read afterwards are complete.
        if (!(__atomic_load_n(&b->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) {
            struct pollfd p = {s, POLLIN | POLLERR, 0};
            // A signal or a timeout is no error: the loop goes round, tests the stop flag and
            // looks at the same block again.
            if (poll(&p, 1, kRingLookMs) < 0 && errno != EINTR) {
                NETLOG(NETLOG_ERR, "reading from %s failed: %s", o.dev_name, strerror(errno));
                threadFailed(8);
                break;
            }
            continue;
        }
        const uint8_t* base = reinterpret_cast<const uint8_t*>(b);
        uint32_t off = b->hdr.bh1.offset_to_first_pkt;
        for (uint32_t i = 0; i < b->hdr.bh1.num_pkts && more; ++i) {
            // The offset must lie behind the block descriptor and leave room for a whole frame
            // header, or reading the header would leave the block.
            if (off < sizeof *b || off > kBlockSize - sizeof(struct tpacket3_hdr))
                break;
            const struct tpacket3_hdr* h = reinterpret_cast<const struct tpacket3_hdr*>(base + off);
            const uint8_t* frame = base + off + h->tp_mac;
            uint32_t snap = h->tp_snaplen;
            uint32_t wire = h->tp_len;
            if (off + h->tp_mac + snap > kBlockSize)
                break;
            // The two addresses take 12 bytes and are copied whole; with fewer, snap - 12 would
            // wrap round to a huge number.
            if ((h->tp_status & TP_STATUS_VLAN_VALID) && snap >= 12) {
                // The kernel took the tag off: put it back where it was.
                const uint16_t tpid = (h->tp_status & TP_STATUS_VLAN_TPID_VALID) ? h->hv1.tp_vlan_tpid : 0x8100;
                // Leaves room for the 16 bytes in front, so the result fits a record. A 60-byte
                // frame gives rest = 48 and snap = 64; a full 2048 is cut from 2036 to 2032 and
                // stays 2048.
                const uint32_t rest = snap - 12 > kFrameRoom - 16 ? kFrameRoom - 16 : snap - 12;
                memcpy(tagged, frame, 12);
                tagged[12] = static_cast<uint8_t>(tpid >> 8);
                tagged[13] = static_cast<uint8_t>(tpid);
                tagged[14] = static_cast<uint8_t>(h->hv1.tp_vlan_tci >> 8);
                tagged[15] = static_cast<uint8_t>(h->hv1.tp_vlan_tci);
                memcpy(tagged + 16, frame + 12, rest);
                frame = tagged;
                snap = 16 + rest;
                wire += 4;
            }
            // Judged by the length with the tag put back: a tagged frame that arrives as 38 bytes
            // counts as 42 and is kept.
            if (wire <= 41) {
                fprintf(stderr, "recvfrom(): Incomplete packet! [%u] bytes read.\n", wire);
            } else {
                // The kernel's arrival time is passed along, since a block may be read well after
                // its first frame came in.
                const struct timespec ts = {static_cast<time_t>(h->tp_sec), static_cast<long>(h->tp_nsec)};
                const uint32_t caplen = snap < static_cast<uint32_t>(kFrameRoom) ? snap : kFrameRoom;
                more = captureFrame(frame, caplen, wire, filter, &ts);
            }
            // The offset is relative to the present frame, and 0 marks the last one in the block.
            if (h->tp_next_offset == 0)
                break;
            off += h->tp_next_offset;
        }
        // Returns the block to the kernel, which may overwrite it from here on. Nothing may keep a
        // pointer into it, and the release store makes sure all reads above are finished first.
        __atomic_store_n(&b->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
        // The kernel fills the blocks in ring order, so the reader follows in the same order, from
        // 7 back to 0.
        next = (next + 1) % kBlocks;
        // One wake-up for each block instead of one for each frame.
        wakeWriter();
        notice.check(*this);
    }
    struct tpacket_stats_v3 st;
    socklen_t stLen = sizeof st;
    // The kernel resets these counters when they are read; read once at the end, they cover the
    // whole capture.
    if (getsockopt(s, SOL_PACKET, PACKET_STATISTICS, &st, &stLen) == 0 && st.tp_drops)
        NETLOG(NETLOG_WRN, "%u frames dropped by the kernel on %s", st.tp_drops, o.dev_name);
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "exit done!(ret_val=%d)", o.fail_code.load());
    if (!sockOut)
        close(s);
}

// --- CKQ500NetTest_PCap ------------------------------------------------------

const char* const CKQ500NetTest_PCap::kCoreSysctls[4] = {
    "/proc/sys/net/core/rmem_default",
    "/proc/sys/net/core/rmem_max",
    "/proc/sys/net/core/wmem_max",
    "/proc/sys/net/core/wmem_default",
};

CKQ500NetTest_PCap::CKQ500NetTest_PCap(int iPortID, unsigned uiReceiver) : CB500NetTest_PCap(iPortID, uiReceiver) {}

CKQ500NetTest_PCap::~CKQ500NetTest_PCap()
{
    // The threads use sock and p10GEBuf, so they have to be finished before either is released.
    joinThreads();
    if (sock >= 0)
        close(sock);
    free(p10GEBuf);
}

int CKQ500NetTest_PCap::initPCapTest() { return CB500NetTest_PCap::initPCapTest(); }

int CKQ500NetTest_PCap::withPCapFilter() { return isManagement() ? 1 : 0; }

// Ports 1 and 2 capture on a fixed device and fail without the driver; other ports use the bind
// device.
int CKQ500NetTest_PCap::getPCapDevName(int iPortID, char* out)
{
    if (iPortID == 1 || iPortID == 2) {
        // Only where the driver's capture commands can be reached.
        if (!tengecap::driver())
            return -1;
        snprintf(out, 16, "%s", "eth5");
        return 0;
    }
    return CB500NetTest_PCap::getPCapDevName(iPortID, out);
}

// Picks one of three ways: a management port captures as the base class does, a 10GE port through
// the driver, any other port through a promiscuous socket without the frame filter.
int CKQ500NetTest_PCap::createThread()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "start...");
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "m_iPortID=%d", m_iPortID);
    if (isManagement())
        return CB500NetTest_PCap::createThread();
    int ret = 0;
    if (startThread(&m_thCapture, &m_bCaptureStarted, is10GE() ? captureFromDevThd10GE : captureFromDevThd) != 0) {
        fprintf(stderr, "pthread_create captureFromDevThd() error\n");
        ret = -1;
    } else if (startThread(&m_thWriter, &m_bWriterStarted, writeToPCapFileThd) != 0) {
        fprintf(stderr, "pthread_create writeToPCapFileThd() error\n");
        ret = -1;
    }
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "done!(ret_val=%d)", ret);
    return ret;
}

namespace {

// Gives -1 for a file that cannot be opened, read or parsed, so callers take any negative value as
// unreadable. One byte of the buffer is held back to keep the text terminated.
int readSysctl(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    int v = -1;
    if (n <= 0 || sscanf(text, "%d", &v) != 1)
        return -1;
    return v;
}

// Succeeds only if the whole number went out in a single write.
bool writeSysctl(const std::string& path, int value)
{
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[32];
    int len = snprintf(text, sizeof text, "%d\n", value);
    bool ok = write(fd, text, static_cast<size_t>(len)) == len;
    close(fd);
    return ok;
}

}  // namespace

void CKQ500NetTest_PCap::raiseSocketLimits()
{
    // Must stay in the order of kCoreSysctls, as must the array in restoreSocketLimits(), or
    // values would be written back to the wrong setting.
    int* values[4] = {&rmem_default, &rmem_max, &wmem_max, &wmem_default};
    for (int i = 0; i < 4; ++i) {
        const std::string path = b500::unitPath(kCoreSysctls[i]);
        *values[i] = readSysctl(path);
        m_bRaised[i] = false;
        if (*values[i] < 0) {
            // Only smaller values are raised: 212992 becomes 2097152, while 4194304 is left alone
            // and not marked for restoring.
            NETLOG(NETLOG_WRN, "%s cannot be read", path.c_str());
        } else if (*values[i] < kRcvBuf) {
            m_bRaised[i] = writeSysctl(path, kRcvBuf);
            if (!m_bRaised[i])
                NETLOG(NETLOG_WRN, "%s cannot be raised: %s", path.c_str(), strerror(errno));
        }
    }
}

void CKQ500NetTest_PCap::restoreSocketLimits()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "rmem_def=%d, rmem_max=%d", rmem_default, rmem_max);
    const int values[4] = {rmem_default, rmem_max, wmem_max, wmem_default};
    for (int i = 0; i < 4; ++i) {
        if (!m_bRaised[i])
            continue;
        const std::string path = b500::unitPath(kCoreSysctls[i]);
        if (!writeSysctl(path, values[i]))
            NETLOG(NETLOG_WRN, "%s cannot be set back to %d: %s", path.c_str(), values[i], strerror(errno));
        // Cleared so that a second call does not write the old value again.
        m_bRaised[i] = false;
    }
}

void* CKQ500NetTest_PCap::captureFromDevThd(void* arg)
{
    CNetTest_PCap* t = threadTest(arg, "capture");
    if (!t)
        return nullptr;
    CKQ500NetTest_PCap* self = static_cast<CKQ500NetTest_PCap*>(t);
    // Raised before the socket is created, because a new socket takes its default buffer size at
    // that moment. The limits apply to the whole system, so they are set back as soon as the
    // capture returns.
    self->raiseSocketLimits();
    self->runPacketCapture(false, true, &self->sock);
    self->restoreSocketLimits();
    return nullptr;
}

namespace {

// Made anew for each batch; captured points to a count kept across batches, and allPackets = 0
// means there is no total to reach.
struct TenGBatchCtx {
    CNetTest_PCap* test;
    uint32_t allPackets;
    uint64_t* captured;
    bool complete;
};

bool takeTenGFrame(const uint8_t* frame, size_t len, void* arg)
{
    TenGBatchCtx* c = static_cast<TenGBatchCtx*>(arg);
    // A frame of 3000 bytes is kept with caplen 2048 and recorded with its full length of 3000.
    const uint32_t caplen = len < static_cast<size_t>(kFrameRoom) ? static_cast<uint32_t>(len) : kFrameRoom;
    c->test->captureFrame(frame, caplen, static_cast<uint32_t>(len), false);
    ++*c->captured;
    // With a total of 3, the third frame sets complete, and returning false ends the walk through
    // the batch.
    if (c->allPackets && *c->captured >= c->allPackets) {
        c->complete = true;
        return false;
    }
    return true;
}

}  // namespace

void* CKQ500NetTest_PCap::captureFromDevThd10GE(void* arg)
{
    if (CNetTest_PCap* t = threadTest(arg, "capture 10GE"))
        static_cast<CKQ500NetTest_PCap*>(t)->runTenGCapture();
    return nullptr;
}

void CKQ500NetTest_PCap::runTenGCapture()
{
    PCAP_OBJ& o = m_PCapObj;
    tengecap::Driver* drv = tengecap::driver();
    if (!drv) {
        threadFailed(4);
        return;
    }
    // Held in a member and not freed by this thread; stopTest() or the destructor does that.
    p10GEBuf = static_cast<uint8_t*>(calloc(1, tengecap::kFrameBufferSize));
    if (!p10GEBuf) {
        fprintf(stderr, "calloc buffer error!\n");
        threadFailed(4);
        return;
    }
    drv->begin(o.dev_name);
    all_packets.store(0);
    uint64_t captured = 0;
    uint32_t lastSec = 0;
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "reading from %s...", o.dev_name);
    while (!o.read_exitflag.load()) {
        const uint32_t sec = CNetTest_PCap::wallSeconds();
        // The driver is asked at most once per second of the clock. The short naps in between let
        // the thread see its stop flag early, and lastSec = 0 lets the first query go out at once.
        if (sec == lastSec) {
            CNetTest_PCap::napMs(kPollMs);
            continue;
        }
        lastSec = sec;
        tengecap::CommandBlock block;
        memset(&block, 0, sizeof block);
        block.buf_size = tengecap::kFrameBufferSize;
        if (drv->query(o.dev_name, &block) != 0) {
            fprintf(stderr, "ioctl: CAPTURE_CMD_QUERY error!\n");
            threadFailed(5);
            break;
        }
        // Published before the state is tested, so the total is up to date even while no batch is
        // ready.
        all_packets.store(block.all_packets);
        if (block.state != tengecap::kStateReady)
            continue;
        const uint8_t* data = nullptr;
        // The query was given the same block to fill in, so the size is set again before the read.
        block.buf_size = tengecap::kFrameBufferSize;
        if (drv->read(o.dev_name, &block, p10GEBuf, &data) != 0) {
            fprintf(stderr, "ioctl: CAPTURE_CMD_READ error!\n");
            threadFailed(5);
            break;
        }
        if (!data) {
            fprintf(stderr, "capture buf is NULL!\n");
            threadFailed(5);
            break;
        }
        TenGBatchCtx ctx = {this, block.all_packets, &captured, false};
        uint32_t walked = 0;
        // The walk is bounded both by the buffer size and by the number of frames the driver says
        // it delivered.
        TenGBatchEnd end = tenGWalkBatch(data, tengecap::kFrameBufferSize, block.delivered, takeTenGFrame, &ctx, &walked);
        wakeWriter();
        if (end == TenGBatchEnd::ZeroLength)
            NETLOG_MOD(PCAP_DBGLEVEL, 0, "pkt_len: %d", 0);
        else if (end == TenGBatchEnd::PastBuffer)
            NETLOG(NETLOG_WRN, "10GE batch: frame %u of %u runs past the buffer; the batch ends there", walked,
                   block.delivered);
        // All frames the driver announced have been taken: after a pause the thread sets its own
        // stop flag, and the loop ends without waiting for stopTest().
        if (ctx.complete) {
            CNetTest_PCap::napMs(600);
            o.read_exitflag.store(1);
        }
    }
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "exit done!(ret_val=%d)", o.fail_code.load());
}

int CKQ500NetTest_PCap::stopTest()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "start...");
    // The engine's stop writes out what was captured, within its bound.
    CNetTest_PCap::stopTest();
    if (sock >= 0) {
        close(sock);  // the promiscuous membership ends with it
        // Marked as closed so that the destructor does not close the descriptor again; the buffer
        // pointer is cleared below for the same reason.
        sock = -1;
    }
    free(p10GEBuf);
    p10GEBuf = nullptr;
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "done!");
    return 0;
}
