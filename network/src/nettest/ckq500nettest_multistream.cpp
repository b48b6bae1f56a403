/*
 * Runs the ARP and ping tests of one stream through the port's CTapForwardServer and sends the
 * result record. Both classes read their settings from the raw m_pTestArg bytes through setup()
 * each time they need them, so the ARP test passes the MAC it found to its report by writing it
 * back into those bytes. The ping test's startTest goes on in two processes: the daemon records
 * the child's pid, while the child runs the system's ping and reports.
 */
#include "ckq500nettest_multistream.h"

#include "cbasenetman.h"
#include "kolog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kArpTimeoutS = 5;
constexpr size_t kPingOutputMax = 8192;       // bytes of the ping program's output looked at
constexpr int64_t kPingDeadlineMs = 60000;    // a ping of two requests ends long before

CTapForwardServer* serverOf(int port)
{
    return CTapForwardServer::getTapForwardServer(port, streamMainDevice(port));
}

// Takes a record out of a buffer of any size: a shorter buffer leaves the remaining fields zero, a
// longer one is cut at sizeof Rec, and a null or empty one gives an all-zero record. With a
// 40-byte Rec, 24 bytes in means 24 copied and 16 left zero.
template <typename Rec>
Rec copyOf(const void* arg, int size)
{
    Rec r;
    memset(&r, 0, sizeof r);
    if (arg && size > 0)
        memcpy(&r, arg, static_cast<size_t>(size) < sizeof r ? static_cast<size_t>(size) : sizeof r);
    return r;
}

}  // namespace

// --- ARP ---------------------------------------------------------------------

CKQ500NetTest_MutilStreamArp::CKQ500NetTest_MutilStreamArp(int iPortID, unsigned uiReceiver)
    : CNetTest(iPortID, uiReceiver), pForwardServer(serverOf(iPortID))
{
}

stIPC_EthStream_ARP CKQ500NetTest_MutilStreamArp::setup() const
{
    return copyOf<stIPC_EthStream_ARP>(m_pTestArg, m_iTestArgSize);
}

int CKQ500NetTest_MutilStreamArp::startTest()
{
    if (!pForwardServer)
        return 0;
    stIPC_EthStream_ARP s = setup();
    const TapStreamSnapshot stream = m_stream.valid ? m_stream : pForwardServer->snapshot(s.streamIndex);
    if (s.bWithGratuitous)
        pForwardServer->GratArpCommand(stream);
    // The exchange works on a local copy, so the client's bytes stay as they are when no reply
    // comes.
    unsigned char mac[6];
    memcpy(mac, s.dstMAC, 6);
    int got = pForwardServer->ArpCommand(stream, reinterpret_cast<const unsigned char*>(&s.dstIP), mac, kArpTimeoutS);
    if (got) {
        // The reply's MAC takes the place of the client's bytes.
        stIPC_EthStream_ARP* kept = static_cast<stIPC_EthStream_ARP*>(m_pTestArg);
        // The size check keeps the write inside the argument buffer. buildResult calls setup()
        // again and so picks up this MAC.
        if (kept && m_iTestArgSize >= static_cast<int>(sizeof *kept))
            memcpy(kept->dstMAC, mac, 6);
    }
    reportMultiStreamArpResult(got ? 1 : 0);
    return 0;
}

int CKQ500NetTest_MutilStreamArp::stopTest()
{
    if (pForwardServer)
        for (int i = 0; i < B500_STREAMS; ++i)
            pForwardServer->waitArpProcess(i);
    return 0;
}

stIPC_EthStream_ARP_result CKQ500NetTest_MutilStreamArp::buildResult(int result) const
{
    stIPC_EthStream_ARP s = setup();
    stIPC_EthStream_ARP_result r;
    memset(&r, 0, sizeof r);
    r.overall_step = 0;
    r.streamIndex = s.streamIndex;
    r.bSuccess = result ? 1 : 0;
    memcpy(r.dstMac, s.dstMAC, 6);
    return r;
}

int CKQ500NetTest_MutilStreamArp::reportMultiStreamArpResult(int result)
{
    stIPC_EthStream_ARP_result r = buildResult(result);
    sendMeasResult(eIPC_rpt_EthStream_ARP_result, m_iPortID, &r, sizeof r);
    printf("mutil stream arp result:%s %02x-%02x-%02x-%02x-%02x-%02x\n", r.bSuccess ? "success" : "failed",
           r.dstMac[0], r.dstMac[1], r.dstMac[2], r.dstMac[3], r.dstMac[4], r.dstMac[5]);
    fflush(stdout);
    return 0;
}

// --- ping --------------------------------------------------------------------

CKQ500NetTest_MutilStreamPing::CKQ500NetTest_MutilStreamPing(int iPortID, unsigned uiReceiver)
    : CNetTest(iPortID, uiReceiver), pForwardServer(serverOf(iPortID))
{
}

stIPC_EthStream_PING CKQ500NetTest_MutilStreamPing::setup() const
{
    return copyOf<stIPC_EthStream_PING>(m_pTestArg, m_iTestArgSize);
}

std::vector<std::string> CKQ500NetTest_MutilStreamPing::pingCommand(const in_addr& target, const char* ifname)
{
    // in_addr is in network order, so the bytes in memory already run in dotted order. The longest
    // text has 15 characters and with its terminator fills addr exactly.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&target);
    char addr[16];
    snprintf(addr, sizeof addr, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return {"ping", addr, "-I", ifname ? ifname : "", "-c", "2"};
}

bool CKQ500NetTest_MutilStreamPing::outputShowsReply(const std::string& out)
{
    // The ping program prints time= on a reply line, while its closing summary gives the total
    // time without an equals sign. One reply to the two requests is enough.
    return out.find("time=") != std::string::npos;
}

int CKQ500NetTest_MutilStreamPing::startTest()
{
    if (!pForwardServer) {
        printf("eth3----------------------------eth3 fail------------------\n");
        fflush(stdout);
        return -1;
    }
    stIPC_EthStream_PING s = setup();
    CTapDev* dev = pForwardServer->getTapDevByIndex(s.streamIndex);
    if (pForwardServer->devIsUp(s.streamIndex)) {
        // Its netmask and route are applied anew.
        pForwardServer->devDown(s.streamIndex);
        pForwardServer->devUp(s.streamIndex);
    }
    std::vector<std::string> argv = pingCommand(s.dstIP, dev ? dev->getName() : "");
    std::string line;
    for (const std::string& w : argv)
        line += (line.empty() ? "" : " ") + w;
    printf("[INFO]mutil ping:%s\n", line.c_str());
    // Flushed before the fork: a line still in the stdio buffer would be copied into the child and
    // printed a second time by its own flush.
    fflush(stdout);

    volatile int slot = 0;
    if (!wait_fork_child(&slot, 0, 1))
        return -1;
    if (slot > 0) {
        // The daemon: the ping process leads a group of its own, so a stop
        // ends it with its ping program and nothing else.
        pid_t pid = slot;
        setpgid(pid, pid);
        pForwardServer->savePidPing(s.streamIndex, pid);
        return pid;
    }
    // The child sets its group too, because either process may run first after the fork. The pid
    // test leaves the daemon's own group alone.
    if (getpid() != CNetBase::daemonPid())
        setpgid(0, 0);
    b500::ProcessOptions o;
    o.timeoutMs = kPingDeadlineMs;
    o.maxOutput = kPingOutputMax;
    // The ping program stays in this process's group, so a signal to the group reaches both.
    o.ownGroup = false;
    b500::ProcessResult r = b500::runProcess(argv, o);
    // A failed start is only logged; the run goes on, so a result is still reported.
    if (!r.started)
        KOLOG(KO_ERR, "multi-stream ping not started: %s", r.error.c_str());
    printf("popen read buff:%s\n", r.out.c_str());
    fflush(stdout);
    reportMultiStreamPingResult(outputShowsReply(r.out) ? 1 : 0);
    return 0;
}

int CKQ500NetTest_MutilStreamPing::stopTest()
{
    if (pForwardServer)
        for (int i = 0; i < B500_STREAMS; ++i)
            pForwardServer->waitPingProcess(i);
    return 0;
}

int CKQ500NetTest_MutilStreamPing::reportMultiStreamPingResult(int result)
{
    stIPC_EthStream_PING s = setup();
    stIPC_EthStream_PING_result r;
    memset(&r, 0, sizeof r);
    r.overall_step = 0;
    r.streamIndex = s.streamIndex;
    r.bSuccess = result ? 1 : 0;
    sendMeasResult(eIPC_rpt_EthStream_PING_result, m_iPortID, &r, sizeof r);
    printf("mutil stream ping result %s\n", r.bSuccess ? "success" : "failed");
    fflush(stdout);
    return 0;
}
