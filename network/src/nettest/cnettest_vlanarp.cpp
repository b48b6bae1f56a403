/*
 * Asks for the MAC address behind an IPv4 address inside up to four VLAN tags. startTest() freezes
 * the configuration into run state, encodes the tags and opens the packet socket; onMainLoop()
 * sends one request and calls recvArpReqPackage() until a matching reply, the deadline or an exit
 * request. The tag slots built at the start serve both directions: the send path puts them into
 * the frame, and the receive path takes from them the VLAN ids a reply must carry. The final
 * report goes out even when the start failed, so startTest() also resets the result fields on
 * failure.
 */
#include "cnettest_vlanarp.h"

#include "arp_frame.h"
#include "netlog.h"
#include "vlan_socket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

// A reference to the global of the same name, so both are one level. The leading :: is needed:
// without it the name would mean the member itself.
int& CNetTest_VlanArp::VLANARPTEST_DBGLEVEL = ::VLANARPTEST_DBGLEVEL;

namespace {

constexpr int64_t kSecondUs = 1000000;

// Splits microseconds into the two fields: 1234567 becomes 1 s and 234567 us.
timeval toTimeval(int64_t us)
{
    timeval tv;
    tv.tv_sec = static_cast<time_t>(us / kSecondUs);
    tv.tv_usec = static_cast<suseconds_t>(us % kSecondUs);
    return tv;
}

}  // namespace

CNetTest_VlanArp::CNetTest_VlanArp(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "arpreq-test");
    VLANARPTEST_DBGLEVEL = netlog_str2level(getenv("VLANARPTEST_DBGLEVEL"));
    clearConfig();
}

CNetTest_VlanArp::~CNetTest_VlanArp()
{
    if (m_iSock >= 0)
        close(m_iSock);
}

void CNetTest_VlanArp::clearConfig()
{
    m_iCookie = 0;
    m_iTimeout = 0;
    m_iTagNum = 0;
    memset(m_iPriority, 0, sizeof m_iPriority);
    memset(m_iCfi, 0, sizeof m_iCfi);
    memset(m_iVlanId, 0, sizeof m_iVlanId);
    m_stDstAddr = in_addr{};
}

int CNetTest_VlanArp::applyTestSetting(const void*, int)
{
    return -1;
}

int CNetTest_VlanArp::reportVlanArpResult(int)
{
    return -1;
}

int CNetTest_VlanArp::startTest()
{
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "start ...");
    int ret = 0;
    m_iRunCookie = m_iCookie;
    m_stRunAddr = m_stDstAddr;
    m_iTagsBuilt = 0;
    memset(m_cTagSlot, 0, sizeof m_cTagSlot);
    // Bounded by the array size as well as by the configured number; zero tags give an untagged
    // request.
    for (int i = 0; i < m_iTagNum && i < kMaxTags; ++i) {
        const uint16_t tci = vlanframe::makeTci(static_cast<uint32_t>(m_iPriority[i]), static_cast<uint32_t>(m_iCfi[i]),
                                                static_cast<uint32_t>(m_iVlanId[i]));
        // Four bytes in wire order, TPID first, then the TCI high byte first. Priority 5, CFI 0
        // and id 100 make TCI 0xA064, hence 81 00 A0 64.
        m_cTagSlot[i][0] = 0x81;
        m_cTagSlot[i][1] = 0x00;
        m_cTagSlot[i][2] = static_cast<unsigned char>(tci >> 8);
        m_cTagSlot[i][3] = static_cast<unsigned char>(tci);
        m_iTagsBuilt = i + 1;
    }

    char dev[128] = {};
    if (readSysCtrlConf("devname", dev) != 0) {
        ret = 11;
    } else {
        // Cuts an alias label, "eth0:1" to "eth0", because the packet socket binds to the device
        // itself. Without a colon this just rewrites the terminator.
        dev[strcspn(dev, ":")] = '\0';
        m_iIfIndex = static_cast<int>(if_nametoindex(dev));
        if (m_iIfIndex < 1)
            ret = 12;
    }
    if (!ret) {
        memcpy(m_cOwnMAC, getBindDevHWAddr(0), 6);
        // Every frame of the device, the outer tag put back: a reply inside a
        // VLAN reaches no socket of one protocol with its tags.
        m_iSock = vlanframe::openWireSocket(m_iIfIndex);
        if (m_iSock < 0) {
            // A device that vanished after the index lookup gets the same code as one that was not
            // found.
            ret = errno == ENODEV ? 12 : 11;
        } else {
            // The reply's time is when the kernel took it, not when this
            // process got to read it.
            int on = 1;
            setsockopt(m_iSock, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        }
    }
    // Reached on failure too, so that the report shows no reply left from an earlier run.
    m_bReqSent = m_bReplyRecv = 0;
    memset(m_cReplyMAC, 0, sizeof m_cReplyMAC);
    m_tvSend = m_tvReply = timeval{};
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Closes the socket only; the reply and the times stay for the report that follows in
// onMainLoop().
int CNetTest_VlanArp::stopTest()
{
    if (m_iSock >= 0) {
        close(m_iSock);
        m_iSock = -1;
    }
    return 0;
}

int CNetTest_VlanArp::sendArpReqPackage()
{
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "start(tagnum=%d) ...", m_iTagsBuilt);
    int ret = 0;
    if (m_iSock < 0) {
        ret = 11;
    } else {
        // Rebuilt from the slot bytes: A0 and 64 become 0xA064 again.
        vlanframe::Tag tags[kMaxTags];
        for (int i = 0; i < m_iTagsBuilt; ++i)
            tags[i] = vlanframe::Tag{vlanframe::kTpid8021Q,
                                     static_cast<uint16_t>((m_cTagSlot[i][2] << 8) | m_cTagSlot[i][3])};
        in_addr self{};
        getINET4Info(&self, nullptr, nullptr);
        // The hardware address is what the request asks for, so it goes out as zeros.
        const unsigned char zero[6] = {};
        // Sized for the full number of tags; with fewer the frame is shorter, and len says how
        // much to send.
        unsigned char frame[vlanframe::kEthHeader + arpframe::kArpBytes + kMaxTags * vlanframe::kTagBytes];
        size_t len = arpframe::buildRequest(frame, sizeof frame, m_cOwnMAC, tags, m_iTagsBuilt, m_cOwnMAC, self, zero,
                                            m_stRunAddr, 0);
        sockaddr_ll ll;
        memset(&ll, 0, sizeof ll);
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(ETH_P_ARP);
        // The interface index picks the device to send on. The frame brings its own Ethernet
        // header, so the address given here does not end up in it.
        ll.sll_ifindex = m_iIfIndex;
        ll.sll_pkttype = PACKET_BROADCAST;
        ll.sll_hatype = 1;
        ll.sll_halen = 6;
        memset(ll.sll_addr, 0xFF, 6);
        // Stamped before the call, so the measured time includes the way through the kernel.
        m_tvSend = toTimeval(clockUs());
        ssize_t sent = sendto(m_iSock, frame, len, 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
        (void)sent;
        // Marks that the request was handed to sendto(), whatever the call returned.
        m_bReqSent = 1;
    }
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Looks at one frame at most. Silence and foreign frames return 0 and the caller keeps waiting; -1
// means no socket, a read error or a frame too short for an Ethernet header.
int CNetTest_VlanArp::recvArpReqPackage()
{
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 1, "start ...");
    int ret = 0;
    if (m_iSock < 0) {
        NETLOG_MOD(VLANARPTEST_DBGLEVEL, 1, "done!(ret=%d)", 11);
        return -1;
    }
    const int64_t now = clockUs();
    int64_t end = now + kSecondUs;
    // Keeps the last wait from running past the limit set in onMainLoop(); 0 means no limit.
    if (m_llWaitLimitUs > 0 && end > m_llWaitLimitUs)
        end = m_llWaitLimitUs;
    int r = waitReady(m_iSock, POLLIN, end);
    if (r <= 0) {
        NETLOG_MOD(VLANARPTEST_DBGLEVEL, 1, "no packet arrived ...");
        return 0;
    }
    // One tag more than is read, as the outer tag taken off by the kernel is put back into the
    // frame: 512 + 4 bytes.
    unsigned char frame[kReadMax + vlanframe::kTagBytes];
    int64_t at = 0;
    ssize_t n = vlanframe::receiveWireFrame(m_iSock, frame, sizeof frame, kReadMax, MSG_DONTWAIT, &at);
    if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
        return 0;   // our own request, or nothing after all
    // The signed comparison matters: it also catches -1 from a failed read, which as an unsigned
    // value would pass for a huge frame.
    if (n < static_cast<ssize_t>(vlanframe::kEthHeader)) {
        ret = 22;
    } else {
        NETLOG_MOD(VLANARPTEST_DBGLEVEL, 1, "%d bytes of data received ...", static_cast<int>(n));
        uint16_t ids[kMaxTags];
        // Only the 12-bit id is compared: 0xA064 gives 100. A reply with another priority or CFI
        // still matches.
        for (int i = 0; i < m_iTagsBuilt; ++i)
            ids[i] = static_cast<uint16_t>(((m_cTagSlot[i][2] << 8) | m_cTagSlot[i][3]) & 0x0FFF);
        unsigned char mac[6];
        int count = 0;
        arpframe::VlanArpVerdict v = arpframe::matchVlanArpReply(frame, static_cast<size_t>(n), ids, m_iTagsBuilt,
                                                                 m_stRunAddr, mac, &count);
        // Logs the tags found in the frame, at most eight.
        for (int i = 0; i < count && i < 8; ++i) {
            vlanframe::Tag t;
            vlanframe::tagAt(frame, static_cast<size_t>(n), i, &t);
            NETLOG_MOD(VLANARPTEST_DBGLEVEL, 2, "VLAN tag(index=%d)(PRI=%d, CFI=%d, ID=%d)", i,
                       vlanframe::tagPriority(t.tci), vlanframe::tagCfi(t.tci), vlanframe::tagId(t.tci));
        }
        if (v == arpframe::VlanArpVerdict::TagMismatch) {
            NETLOG_MOD(VLANARPTEST_DBGLEVEL, 1, "eth vlan tags do not match!");
        } else if (v == arpframe::VlanArpVerdict::NotArp) {
            // Preset, so the log line has a defined value if no type can be read behind the tags.
            uint16_t type = 0;
            vlanframe::typeBehind(frame, static_cast<size_t>(n), m_iTagsBuilt, &type);
            NETLOG_MOD(VLANARPTEST_DBGLEVEL, 1, "eth type(0x%.2x%.2x) is not a ARP packet", type >> 8, type & 0xFF);
        } else if (v == arpframe::VlanArpVerdict::Reply) {
            m_bReplyRecv = 1;
            memcpy(m_cReplyMAC, mac, 6);
            m_tvReply = toTimeval(at);
            NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "arp response(%.2X:%.2X:%.2X:%.2X:%.2X:%.2X) received!", mac[0],
                       mac[1], mac[2], mac[3], mac[4], mac[5]);
            // Ends the main loop. The other verdicts change no result, so the wait goes on.
            exitExec();
        }
    }
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 1, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CNetTest_VlanArp::onMainLoop()
{
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "arp req main loop start(pid=%d)...", static_cast<int>(getpid()));
    sendArpReqPackage();
    // Taken after sending, so the request does not use up waiting time.
    const int64_t start = clockUs();
    const int64_t deadline = start + static_cast<int64_t>(m_iTimeout) * kSecondUs;
    // With a time-out of 0 the first wait may still last a second; with 3 the limit is the
    // deadline itself. The loop below leaves by the deadline, not by this limit.
    m_llWaitLimitUs = deadline > start + kSecondUs ? deadline : start + kSecondUs;
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "arp req main loop entering ...");
    // Without a socket nothing was asked and nothing can come: the final
    // report goes out at once.
    while (m_iSock >= 0 && !isExecExit()) {
        recvArpReqPackage();
        if (m_bReplyRecv)
            break;
        if (clockUs() > deadline)
            exitExec();
    }
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "arp req main loop exited!");
    stopTest();
    reportVlanArpResult(0);
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "arp req main loop finished(pid=%d)!", static_cast<int>(getpid()));
    return 0;
}
