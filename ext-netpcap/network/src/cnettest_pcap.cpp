/*
 * Runs one capture on three threads. startTest prepares the sample buffer, the wake-up eventfd and
 * the capture file and starts the threads; onMainLoop then sleeps until a stop is asked for and
 * calls stopTest. Frames enter through captureFrame, which filters them and appends them with a
 * record header to m_ring; runWriter empties the ring into the file and reports progress. The
 * capture side is joined before the writer is told to finish, so nothing is added behind the
 * writer's last look. applyTestSetting has to come before startTest, since initPCapTest copies the
 * size limit from its result.
 */
#include "cnettest_pcap.h"

#include "clock.h"
#include "netlog.h"
#include "pcap_file.h"
#include "unitpath.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

std::atomic<CNetTest_PCap*> g_PCapOBJ{nullptr};

namespace {

// The signal that asked the capture to stop (0: none), for the main loop's
// log. Lock-free, so the handler may set it whichever thread it runs on.
std::atomic<int> g_iExitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kDrainMs = 2000;      // stopTest: the writer's last stretch, within the 3 s of a stop
constexpr int kWaitStepMs = 200;    // the main loop's poll of the stop flags
constexpr size_t kWriteBatch = 256 * 1024;  // bytes the writer hands to one write
// One record adds at most two pieces, its header and its frame, so the batch loop stops taking
// records once fewer than two entries are free.
constexpr int kWriteIovecs = 64;

}  // namespace

uint32_t CNetTest_PCap::wallSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint32_t>(ts.tv_sec);
}

// nanosleep leaves the unslept rest in ts, so the loop resumes with that after a signal. For 1500
// ms it starts with 1 s and 500000000 ns.
void CNetTest_PCap::napMs(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

extern "C" void pcap_exitsig_handler(int signum)
{
    // A flag and nothing more: the process has threads, and the main loop
    // logs the signal in its own time.
    g_iExitSignal.store(signum);
    // The pointer is null before startTest sets it and after stopTest clears it. A signal at such
    // a time still counts, because onMainLoop also looks at g_iExitSignal.
    if (CNetTest_PCap* test = g_PCapOBJ.load())
        test->pcapObj()->read_exitflag.store(1);
}

CNetTest_PCap::CNetTest_PCap(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    g_PCapOBJ.store(nullptr);
    // Cleared so that a signal noted for an earlier capture in the same process does not end this
    // one at once.
    g_iExitSignal.store(0);
    KO_MODULE_READ(PCAP_DBGLEVEL);
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "pcap-test");
    memset(&m_stPCapConfig, 0, sizeof m_stPCapConfig);
    memset(&pcapResult, 0, sizeof pcapResult);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = pcap_exitsig_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

CNetTest_PCap::~CNetTest_PCap()
{
    // A test deleted without its stop still lets go of its threads and file.
    joinThreads();
    // Clears the pointer just when it still names this object, so another capture's registration
    // is left alone.
    if (g_PCapOBJ.load() == this)
        g_PCapOBJ.store(nullptr);
    if (m_PCapObj.savefile >= 0)
        close(m_PCapObj.savefile);
    if (m_iWakeFd >= 0)
        close(m_iWakeFd);
    m_ring.release();
}

const char* CNetTest_PCap::captureFileName() { return "/tmp/tmp-pcap.pcap"; }

// Sizes are in bytes, e.g. 4 * 1024 * 1024 = 4194304 for the 4M choice. A value not listed gets 2
// MiB, so an unknown setting still yields a bounded capture.
uint64_t CNetTest_PCap::captureSizeOf(uint32_t bufferSize)
{
    switch (bufferSize) {
    case ePCAP_BUFSIZE_4M: return 4194304;
    case ePCAP_BUFSIZE_8M: return 8388608;
    case ePCAP_BUFSIZE_16M: return 16777216;
    case ePCAP_BUFSIZE_20M: return 20971520;
    default: return 2097152;
    }
}

int CNetTest_PCap::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "apply pcap test setting ...");
    CNetTest::applyTestSetting(pTestArg, iTestArgSize);
    memset(&m_stPCapConfig, 0, sizeof m_stPCapConfig);
    stIPC_PCap_setup s = settingRecord<stIPC_PCap_setup>(pTestArg, iTestArgSize);
    m_stPCapConfig.buf_size = static_cast<int>(captureSizeOf(s.buffer_size));
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "buf_size=%ld", static_cast<long>(m_stPCapConfig.buf_size));
    m_stPCapConfig.filterMode = s.filterMode;
    // The criteria are copied just for a class that supports filtering; otherwise they stay zero
    // from the memset. The addresses arrive in network byte order and are kept in host order.
    if (withPCapFilter() && s.filterMode != 0) {
        memcpy(m_stPCapConfig.src_mac, s.src_mac, sizeof s.src_mac);
        memcpy(m_stPCapConfig.dst_mac, s.dst_mac, sizeof s.dst_mac);
        m_stPCapConfig.src_ip = ntohl(s.src_ip);
        m_stPCapConfig.dst_ip = ntohl(s.dst_ip);
        m_stPCapConfig.protocol = s.protocol;
    }
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "pcap test setting applied!");
    return 0;
}

PCapFilterConfig CNetTest_PCap::filterConfig() const
{
    PCapFilterConfig f;
    f.filterMode = m_stPCapConfig.filterMode;
    memcpy(f.src_mac, m_stPCapConfig.src_mac, 6);
    memcpy(f.dst_mac, m_stPCapConfig.dst_mac, 6);
    f.src_ip = m_stPCapConfig.src_ip;
    f.dst_ip = m_stPCapConfig.dst_ip;
    f.protocol = m_stPCapConfig.protocol;
    return f;
}

// Keeps every frame when the class has no filter or the mode is 0, so a filterMode stored by
// applyTestSetting has no effect on its own. A negative length is passed on as 0.
int CNetTest_PCap::isFilter(const uint8_t* frame, int len)
{
    if (!withPCapFilter() || m_stPCapConfig.filterMode == 0)
        return 1;
    return pcapFilterKeep(filterConfig(), frame, len > 0 ? static_cast<size_t>(len) : 0);
}

int CNetTest_PCap::withPCapFilter() { return 0; }

int CNetTest_PCap::getPCapDevName(int, char*) { return -1; }

int CNetTest_PCap::createThread() { return -1; }

// Sets up the run's state from m_stPCapConfig. Without an earlier applyTestSetting buf_size is 0,
// and captureFrame then applies no size limit.
int CNetTest_PCap::initPCapTest()
{
    char dev[16] = {};
    if (getPCapDevName(m_iPortID, dev) != 0)
        return -1;
    memcpy(m_PCapObj.dev_name, dev, sizeof dev);
    m_PCapObj.dev_name[sizeof m_PCapObj.dev_name - 1] = '\0';
    m_PCapObj.read_exitflag.store(0);
    m_PCapObj.write_exitflag.store(0);
    m_PCapObj.pkt_max = m_stPCapConfig.pkt_num;
    m_PCapObj.pkt_size = static_cast<uint64_t>(m_stPCapConfig.buf_size);
    memset(&pcapResult, 0, sizeof pcapResult);
    snprintf(pcapResult.summary.description, sizeof pcapResult.summary.description, "%s", "Ethernet II(DIX)");
    return 0;
}

int CNetTest_PCap::writePCapFileHeader(int fd, int snaplen, int linktype)
{
    uint8_t head[24];
    pcapFileHeader(head, static_cast<uint32_t>(snaplen), static_cast<uint32_t>(linktype));
    if (!pcapWriteAll(fd, head, sizeof head))
        return -1;
    // Moves the report offset past the 24 header bytes, so the first reported stretch begins at
    // the first record.
    m_PCapObj.cur_offset += sizeof head;
    return 0;
}

// Returns 0 in every case: without a buffer, with a negative length or with a null count nothing
// is copied, and the caller cannot tell from the result.
int CNetTest_PCap::onAppendToBuff(const void* src, int len, int* pCount)
{
    if (!m_ring.allocated() || len < 0 || !pCount)
        return 0;
    size_t at = PCapRing::place(pCount, static_cast<size_t>(len));
    memcpy(m_ring.block() + at, src, static_cast<size_t>(len));
    return 0;
}

int CNetTest_PCap::onExtractFromBuff(void* dst, int len, int* pCount)
{
    if (!m_ring.allocated() || len < 0 || !pCount)
        return 0;
    size_t at = PCapRing::place(pCount, static_cast<size_t>(len));
    memcpy(dst, m_ring.block() + at, static_cast<size_t>(len));
    return 0;
}

int CNetTest_PCap::startThread(pthread_t* thread, bool* started, void* (*fn)(void*))
{
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A new thread inherits the creator's signal mask, so the signals are blocked before
    // pthread_create and the old mask is put back afterwards. Blocking them inside the thread
    // would leave a gap in which it could take one.
    pthread_sigmask(SIG_BLOCK, &stop, &old);
    int rc = pthread_create(thread, nullptr, fn, &m_PCapObj);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    *started = rc == 0;
    return rc == 0 ? 0 : -1;
}

// Returns 0 even when the start fails. The failure is kept in m_iStartCode and sent as a final
// report with overall_step 5; the raised read_exitflag then lets onMainLoop fall straight through,
// and m_bStopped makes its stopTest return early.
int CNetTest_PCap::startTest()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "pcap start ...");
    int code = 0;
    std::string why;
    if (initPCapTest() != 0) {
        code = 9;
    } else {
        // Both pointers are set before createThread, so a signal or a new thread finds the test
        // from the start.
        g_PCapOBJ.store(this);
        m_PCapObj.pPCapNetTest.store(this);
        m_iWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!m_ring.allocate() || m_iWakeFd < 0) {
            code = 11;
        } else {
            m_PCapObj.savefile = pcapOpenCaptureFile(b500::unitPath(captureFileName()), &why);
            if (m_PCapObj.savefile < 0) {
                code = 12;
                NETLOG(NETLOG_ERR, "capture file: %s", why.c_str());
            } else if (createThread() != 0) {
                code = 13;
            }
        }
    }
    if (code) {
        m_iStartCode = code;
        m_PCapObj.read_exitflag.store(1);
        m_PCapObj.write_exitflag.store(1);
        // createThread may have failed after starting one of its threads. That one must be gone
        // before the file is closed and the buffer released.
        joinThreads();
        if (m_PCapObj.savefile >= 0)
            close(m_PCapObj.savefile);
        m_PCapObj.savefile = -1;
        m_ring.release();
        g_PCapOBJ.store(nullptr);
        m_PCapObj.pPCapNetTest.store(nullptr);
        pcapResult.overall_step = 5;
        m_bFinalReport = true;
        reportPCapResult();
        m_bStopped = true;
    }
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "(ret_val=%d)", code);
    return 0;
}

int CNetTest_PCap::onMainLoop()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "pcap main loop start...");
    m_PCapObj.time_start.store(wallSeconds());
    // A stop is noticed within about 200 ms, since napMs sleeps on through signals. The flag may
    // come from the handler, from a reached capture size or from threadFailed.
    while (!m_PCapObj.read_exitflag.load() && !g_iExitSignal.load())
        napMs(kWaitStepMs);
    if (const int sig = g_iExitSignal.load())
        NETLOG(NETLOG_INF, "exit signal(signum=%d) caught!", sig);
    NETLOG_MOD(PCAP_DBGLEVEL, 1, "pcap main loop exited!");
    stopTest();
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "pcap main loop finished!");
    return 0;
}

// Can be called again without harm, as each started flag is cleared after its join. The order
// matters: once the capture thread is joined no more records arrive, so a writer that sees
// write_exitflag can empty the buffer for good.
void CNetTest_PCap::joinThreads()
{
    m_PCapObj.read_exitflag.store(1);
    if (m_bCaptureStarted) {
        pthread_join(m_thCapture, nullptr);
        m_bCaptureStarted = false;
    }
    m_PCapObj.write_exitflag.store(1);
    // Set by force so that wakeWriter writes to the eventfd even if the writer has not yet said it
    // waits. The eventfd keeps its count, so a poll entered later returns at once.
    m_bWriterIdle.store(true);
    wakeWriter();
    if (m_bWriterStarted) {
        pthread_join(m_thWriter, nullptr);
        m_bWriterStarted = false;
    }
}

int CNetTest_PCap::stopTest()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "start...");
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "write_exitflag=%d, read_exitflag=%d", m_PCapObj.write_exitflag.load(),
               m_PCapObj.read_exitflag.load());
    if (m_bStopped)
        return 0;
    // The writer's last stretch: what the buffer holds goes to the file
    // first, within a bound, while the capture side may still add.
    const int64_t end = b500::SystemClock().monotonicNs() + kDrainMs * b500::kNsPerMs;
    // A failed writer makes no more progress, hence the check of fail_code. The bound uses the
    // monotonic clock, so a change of the wall clock cannot stretch or cut it.
    while (m_bWriterStarted && m_PCapObj.fail_code.load() == 0 &&
           static_cast<uint64_t>(m_PCapObj.written_num.load()) < m_ring.published() &&
           b500::SystemClock().monotonicNs() < end) {
        NETLOG_MOD(PCAP_DBGLEVEL, 1, "captured num: %llu, written num: %d",
                   static_cast<unsigned long long>(m_ring.published()), m_PCapObj.written_num.load());
        napMs(50);
    }
    // Cleared before the teardown, so a late signal no longer reaches this object through the
    // pointer.
    g_PCapOBJ.store(nullptr);
    joinThreads();
    m_PCapObj.pPCapNetTest.store(nullptr);
    if (m_PCapObj.savefile >= 0)
        close(m_PCapObj.savefile);
    m_PCapObj.savefile = -1;
    free(m_PCapObj.cfilter);
    m_PCapObj.cfilter = nullptr;
    if (m_ring.dropped())
        NETLOG(NETLOG_WRN, "%llu frames dropped: the sample buffer was full",
               static_cast<unsigned long long>(m_ring.dropped()));
    m_ring.release();
    if (m_PCapObj.fail_code.load())
        pcapResult.overall_step = 5;
    // Set after joinThreads because the writer reads this flag in its own reports. From here on
    // reportPCapResult sends 6, or 5 after a failure, in place of 4.
    m_bFinalReport = true;
    reportPCapResult();
    m_bStopped = true;
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "done!");
    return 0;
}

// The exchange succeeds just while fail_code is 0, so the first failure is kept. Raising
// read_exitflag ends the main loop, whose stopTest turns the code into overall_step 5.
void CNetTest_PCap::threadFailed(int code)
{
    int none = 0;
    m_PCapObj.fail_code.compare_exchange_strong(none, code);
    m_PCapObj.read_exitflag.store(1);
}

int CNetTest_PCap::reportPCapResult()
{
    NETLOG_MOD(PCAP_DBGLEVEL, 1, "start...");
    stIPC_PCap_result& r = pcapResult;
    // The writer's reports are progress, whenever the stop flag came.
    if (!m_bFinalReport)
        r.overall_step = 4;
    else if (r.overall_step != 5)
        r.overall_step = 6;
    memset(r.file_name, 0, sizeof r.file_name);
    snprintf(r.file_name, sizeof r.file_name, "%s", captureFileName());
    // captured_size counts record headers of 16 bytes each but not the 24-byte file header. Three
    // frames of 100 bytes give captured_size 348, file_size 372 and, with the headers taken off,
    // summary.pkt_size 300.
    r.file_size = m_PCapObj.captured_size + 24;
    r.cur_offset = m_PCapObj.cur_offset;
    r.cur_pktsize = m_PCapObj.cur_pktsize;
    r.cur_pktnum = m_PCapObj.cur_pktnum;
    const int written = m_PCapObj.written_num.load();
    r.summary.pkt_num = written;
    r.summary.pkt_len = m_PCapObj.captured_size;
    r.summary.pkt_size = static_cast<int32_t>(m_PCapObj.captured_size - 16ull * static_cast<uint64_t>(written));
    r.summary.time_start = m_PCapObj.time_start.load();
    r.summary.time_end = m_PCapObj.time_cur.load();
    NETLOG_MOD(PCAP_DBGLEVEL, 1, "cur_pktnum=%d", r.cur_pktnum);
    NETLOG_MOD(PCAP_DBGLEVEL, 1, "cur_offset=%d", r.cur_offset);
    NETLOG_MOD(PCAP_DBGLEVEL, 1, "cur_pktsize=%d", r.cur_pktsize);
    int ret = sendMeasResult(eIPC_rpt_PCap_result, m_iPortID, &r, sizeof r);
    NETLOG_MOD(PCAP_DBGLEVEL, 1, "done! ret_val=%d", ret);
    return 0;
}

// Returns true for a filtered frame, as the capture goes on without it. The limit counts stored
// frame bytes without headers: at 2097152 with 2097000 taken, a frame of 151 bytes is still
// stored, while one of 152 ends the capture.
bool CNetTest_PCap::captureFrame(const uint8_t* frame, uint32_t caplen, uint32_t len, bool filter,
                                 const struct timespec* at)
{
    if (filter && !isFilter(frame, static_cast<int>(caplen)))
        return true;
    // The frame that brings the capture to its size ends it and is not written.
    if (m_PCapObj.pkt_size && m_llCaptureBytes + caplen >= m_PCapObj.pkt_size) {
        m_llCaptureBytes += caplen;
        m_PCapObj.read_exitflag.store(1);
        return false;
    }
    struct timespec ts;
    if (at)
        ts = *at;
    else
        clock_gettime(CLOCK_REALTIME, &ts);
    stPCap_Packet_Header h;
    h.ts_sec = static_cast<uint32_t>(ts.tv_sec);
    h.ts_usec = static_cast<uint32_t>(ts.tv_nsec / 1000);
    h.caplen = caplen;
    h.len = len;
    // A frame the full buffer refuses is not counted towards the capture size, so drops do not end
    // the capture early.
    if (m_ring.append(h, frame))
        m_llCaptureBytes += caplen;
    return !m_PCapObj.read_exitflag.load(std::memory_order_relaxed);
}

void CNetTest_PCap::wakeWriter()
{
    // Pairs with the writer's fence between saying it waits and looking at
    // the buffer once more: one of the two sees the other.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The exchange lets one caller at most write per wait, which spares a system call for each
    // batch while the writer is busy.
    if (m_iWakeFd >= 0 && m_bWriterIdle.exchange(false)) {
        uint64_t one = 1;
        ssize_t w = write(m_iWakeFd, &one, sizeof one);
        (void)w;
    }
}

void CNetTest_PCap::runWriter()
{
    PCAP_OBJ& o = m_PCapObj;
    const int fd = o.savefile;
    // 65535 is the snap length and 1 the pcap link type for Ethernet.
    if (writePCapFileHeader(fd, 65535, 1) != 0) {
        NETLOG(NETLOG_ERR, "writing the capture file header failed: %s", strerror(errno));
        threadFailed(5);
        return;
    }
    o.written_num.store(0);
    uint64_t committed = 24;  // file bytes that are counted
    uint32_t lastSec = wallSeconds();

    // Writes records straight out of the sample buffer (records lying back to
    // back go as one piece); only what reached the file counts, and only
    // then is their room given back.
    auto writeBatch = [&](bool* took) -> bool {
        struct iovec iov[kWriteIovecs];
        int pieces = 0, records = 0;
        size_t bytes = 0;
        stPCap_Packet_Header h;
        const uint8_t* frame;
        const uint8_t* head;
        auto add = [&](const uint8_t* p, size_t n) {
            // Extends the last piece when the new bytes directly follow it in memory; a record
            // that continues at the start of the buffer opens a new piece.
            if (pieces && static_cast<const uint8_t*>(iov[pieces - 1].iov_base) + iov[pieces - 1].iov_len == p)
                iov[pieces - 1].iov_len += n;
            else
                iov[pieces++] = {const_cast<uint8_t*>(p), n};
        };
        while (pieces <= kWriteIovecs - 2 && bytes < kWriteBatch && m_ring.next(&h, &frame, &head)) {
            add(head, sizeof h);
            if (h.caplen)
                add(frame, h.caplen);
            bytes += sizeof h + h.caplen;
            ++records;
        }
        *took = records > 0;
        if (!records)
            return true;
        int first = 0;
        size_t left = bytes;
        while (left > 0) {
            ssize_t n = writev(fd, iov + first, pieces - first);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, so it is treated as a full disk. The file is
                // cut back to the last counted batch, which keeps it ending on a whole record.
                const int e = n == 0 ? ENOSPC : errno;
                if (ftruncate(fd, static_cast<off_t>(committed)) == 0)
                    lseek(fd, static_cast<off_t>(committed), SEEK_SET);
                NETLOG(NETLOG_ERR, "writing the capture file failed: %s", strerror(e));
                return false;
            }
            left -= static_cast<size_t>(n);
            // Skips what a partial write has taken. With pieces of 16 and 200 bytes and n = 150,
            // the first is passed and the second moves on by 134, leaving 66.
            for (size_t done = static_cast<size_t>(n); done > 0 && first < pieces;) {
                if (done >= iov[first].iov_len) {
                    done -= iov[first].iov_len;
                    ++first;
                } else {
                    iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + done;
                    iov[first].iov_len -= done;
                    done = 0;
                }
            }
        }
        m_ring.done();
        committed += bytes;
        o.captured_size += bytes;
        o.cur_pktsize += static_cast<int>(bytes);
        o.cur_pktnum += records;
        o.written_num.fetch_add(records);
        o.time_cur.store(wallSeconds());
        return true;
    };

    bool ok = true;
    for (;;) {
        // Read before the batch, not after: the flag rises once the capture thread is joined, so
        // an empty batch after seeing it proves that the buffer is drained.
        const bool stopping = o.write_exitflag.load() != 0;
        bool took = false;
        if (!(ok = writeBatch(&took)))
            break;
        const uint32_t sec = wallSeconds();
        // Compares for a change, not for growth, so a wall clock set back also leads to a report
        // instead of silence.
        if (sec != lastSec) {
            lastSec = sec;
            // The final report covers the stretch of a stopping writer.
            if (o.cur_pktnum > 0 && !stopping) {
                // The data is flushed before it is reported. The next stretch then begins where
                // this one ended: a first stretch at offset 24 with 232 bytes puts the next at
                // 256.
                fdatasync(fd);
                reportPCapResult();
                o.cur_offset += o.cur_pktsize;
                o.cur_pktsize = 0;
                o.cur_pktnum = 0;
            }
        }
        if (took)
            continue;
        if (stopping)
            break;
        // Nothing to write: wait for records, the stop, or (with a stretch
        // not yet reported) the next second.
        m_bWriterIdle.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // Records added between the empty batch and the idle flag woke nobody. Without this second
        // look they could lie until the poll times out.
        if (m_ring.published() > m_ring.taken() || o.write_exitflag.load()) {
            m_bWriterIdle.store(false);
            continue;
        }
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const int toNextSecond = 1000 - static_cast<int>(now.tv_nsec / 1000000);
        struct pollfd p = {m_iWakeFd, POLLIN, 0};
        // With unreported records the wait ends at the next full second, e.g. after 750 ms when
        // the clock stands at .250, so the report is not delayed.
        poll(&p, 1, o.cur_pktnum > 0 ? toNextSecond : 1000);
        uint64_t count;
        // Resets the eventfd's count, or the next poll would return at once. After a timeout there
        // is nothing to read, and the non-blocking descriptor returns immediately.
        ssize_t r = read(m_iWakeFd, &count, sizeof count);
        (void)r;
        m_bWriterIdle.store(false);
    }
    if (ok)
        fdatasync(fd);
    else
        threadFailed(5);
    NETLOG_MOD(PCAP_DBGLEVEL, 0, "exit done!(ret_val=%d)", ok ? 0 : 5);
}
