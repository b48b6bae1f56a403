/*
 * Discovers the hosts of an address range in phases. An ARP sweep appends each host that answers
 * to a linked list; the SNMP, ping and NetBIOS phases, each run if its option bit is set, then
 * walk that list and add details. Settings must be applied first, then startTest obtains the
 * port's address and the list head, and onMainLoop runs the phases and ends through stopTest. The
 * phases share m_lists and m_discResult, the running report sent at each step. A stop request ends
 * up in m_exit_flag, which the loops and waits poll through stopping().
 */
#include "cb500nettest_netscrydisc.h"

#include "netbios.h"
#include "netlog.h"
#include "snmplite.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/icmp.h>
#include <new>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The class member is a reference to the global of the same name, so both names read and set one
// debug level.
int& CB500NetTest_NetScryDisc::B500NWDISC_DBGLEVEL = ::B500NWDISC_DBGLEVEL;

// The object the signal handler reaches. startTest sets it, stopTest and the destructor clear it;
// it is volatile because the handler reads it outside the normal flow.
CB500NetTest_NetScryDisc* volatile g_DisoverOBJ = nullptr;

namespace {

// The longest single poll. waitFd looks for a stop between slices, so a stop that does not
// interrupt the poll is noticed within about a quarter of a second.
constexpr int64_t kSliceUs = 250000;
constexpr int64_t kArpWaitUs = 1000000;        // one wait of the sweep
constexpr int64_t kArpDeadlineUs = 3000000;    // an address's whole time
constexpr int64_t kEchoWaitUs = 1000000;
constexpr int64_t kNetbiosWaitUs = 2000000;
constexpr int kSnmpTimeoutUs = 300000;
constexpr int kSnmpRetries = 1;

// The signal the handler saw (0: none), logged by the job's own flow.
volatile sig_atomic_t g_discSignal = 0;

void addrText(uint32_t ipNet, char out[16])
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&ipNet);
    snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

sockaddr_in inetAddr(in_addr addr, uint16_t port)
{
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(port);
    return sa;
}

void copyText(char* dst, size_t size, const char* src)
{
    // size must be at least 1. The source is read for at most size - 1 bytes, so it may lack a
    // NUL, and the rest of the field is zeroed so that no older, longer text remains behind the
    // new one.
    const size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    memset(dst + n, 0, size - n);
}

}  // namespace

void discover_exitsig_handler(int signum)
{
    // Stored before the object is looked up, so a signal that arrives while no run is registered
    // is still found by startTest. Logging is left to stopping(), outside the handler.
    g_discSignal = signum;
    if (CB500NetTest_NetScryDisc* obj = g_DisoverOBJ)
        obj->raiseStop();
}

CB500NetTest_NetScryDisc::CB500NetTest_NetScryDisc(int iPortID, unsigned uiReceiver)
    : CNetTest(iPortID, uiReceiver)
{
    KO_MODULE_READ(B500NWDISC_DBGLEVEL);
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "netscry-disc");
    memset(&m_stNetScryDiscConfig, 0, sizeof m_stNetScryDiscConfig);
    memset(&m_discResult, 0, sizeof m_discResult);
    memset(&m_localAddr, 0, sizeof m_localAddr);
    m_exit_flag = 0;
    m_ulTxFrames_prev = m_ulTxFrames_last = m_ulRxFrames_prev = m_ulRxFrames_last = 0;
    m_ulRxErrors_prev = m_ulRxErrors_last = 0;
    snprintf(m_szCommunity, sizeof m_szCommunity, "%s", "zozaru");
    m_szIface[0] = '\0';
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = discover_exitsig_handler;
    sigemptyset(&sa.sa_mask);
    // Installed in the constructor, before startTest, so that a signal between the two is
    // recorded. The previous handlers are kept for the destructor to restore.
    sigaction(SIGINT, &sa, &m_oldInt);
    sigaction(SIGTERM, &sa, &m_oldTerm);
}

CB500NetTest_NetScryDisc::~CB500NetTest_NetScryDisc()
{
    // A job run inside the daemon (no fork) gives the daemon its handlers back.
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    // Cleared only if it still points here, since another object's startTest may have taken the
    // slot meanwhile.
    if (g_DisoverOBJ == this)
        g_DisoverOBJ = nullptr;
    discFreeLists(&m_lists);
}

int CB500NetTest_NetScryDisc::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "apply netscry discovery test settings ...");
    memset(&m_stNetScryDiscConfig, 0, sizeof m_stNetScryDiscConfig);
    stIPC_NwDISCREQ_setup s;
    memset(&s, 0, sizeof s);
    // Copies at most the size of the record; a shorter argument leaves the remaining fields 0. The
    // test for a positive size comes before the cast to an unsigned type.
    if (pTestArg && iTestArgSize > 0)
        memcpy(&s, pTestArg, static_cast<size_t>(iTestArgSize) < sizeof s ? static_cast<size_t>(iTestArgSize) : sizeof s);
    m_stNetScryDiscConfig.switch_on = s.switch_on;
    m_stNetScryDiscConfig.wOption = s.wOption;
    // The texts need not carry their NUL within the 16 bytes.
    char text[sizeof s.start_ip + 1];
    in_addr a{};
    copyText(text, sizeof text, s.start_ip);
    inet_aton(text, &a);
    m_stNetScryDiscConfig.ipstart = ntohl(a.s_addr);
    copyText(text, sizeof text, s.stop_ip);
    inet_aton(text, &a);   // unparsable: the start address stays
    m_stNetScryDiscConfig.ipstop = ntohl(a.s_addr);
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "netscry discovery test settings have been applied!");
    return 0;
}

int CB500NetTest_NetScryDisc::startTest()
{
    g_DisoverOBJ = this;
    memset(&m_discResult, 0, sizeof m_discResult);
    // A signal that came before the run began stops it all the same.
    m_exit_flag = g_discSignal ? 1 : 0;
    m_lists.nDevices = m_lists.nNetworks = 0;
    m_ulTxFrames_prev = m_ulTxFrames_last = m_ulRxFrames_prev = m_ulRxFrames_last = 0;
    m_ulRxErrors_prev = m_ulRxErrors_last = 0;
    memset(&m_localAddr, 0, sizeof m_localAddr);
    m_localAddr.sin_family = AF_INET;
    discFreeLists(&m_lists);
    // Every phase asks in the name of the port's own IPv4 address: without
    // one the run sends nothing and ends failed before its first phase.
    sockaddr_storage self;
    if (requirePortAddress(AF_INET) != 0 || getPortSockAddr(AF_INET, 0, &self, nullptr) != 0)
        return -1;
    // self is the larger, family-neutral type; AF_INET was asked for, so its front part is a
    // sockaddr_in.
    memcpy(&m_localAddr, &self, sizeof m_localAddr);
    // The head stands for no host: the phases begin at root->next. With nothrow a lack of memory
    // becomes a failed start instead of an exception.
    m_lists.root = new (std::nothrow) stMachineNode();
    return m_lists.root ? 0 : -1;
}

int CB500NetTest_NetScryDisc::stopTest()
{
    // Besides ending a run from outside, this keeps onMainLoop from starting another phase after
    // onTestARP has called stopTest, which frees the list those phases would walk.
    m_exit_flag = 1;
    g_DisoverOBJ = nullptr;
    // onMainLoop sets the pass state before it calls here, so a step still in progress means the
    // run was cut short.
    if (m_discResult.overall_step == em_step_inprogress)
        m_discResult.overall_step = em_step_fail;
    reportNetScryDiscResult(nullptr, 0);
    discFreeLists(&m_lists);
    return 0;
}

int CB500NetTest_NetScryDisc::reportNetScryDiscResult(const void* rec, int size)
{
    // A null record means the running report, and size is then ignored. Callers with values that
    // belong to one host pass a changed copy instead.
    if (!rec) {
        rec = &m_discResult;
        size = sizeof m_discResult;
    }
    sendMeasResult(eIPC_rpt_NwDISCREQ_result, m_iPortID, rec, size);
    return 0;
}

bool CB500NetTest_NetScryDisc::stopping()
{
    // Taken and cleared so that each recorded signal is logged once. The stop itself does not
    // depend on it: m_exit_flag stays set until the next startTest.
    if (const int sig = g_discSignal) {
        g_discSignal = 0;
        NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "exit signal(signum=%d) caught!", sig);
    }
    if (isExecExit())
        m_exit_flag = 1;
    return m_exit_flag != 0;
}

int CB500NetTest_NetScryDisc::waitFd(int fd, short events, int64_t deadlineUs, short* revents)
{
    // Returns 1 when the descriptor is ready, 0 at the deadline, -1 on a stop and -2 when poll
    // fails. The stop is looked at before each slice and once more at the deadline, so it takes
    // precedence over a time-out.
    for (;;) {
        if (stopping())
            return -1;
        const int64_t left = deadlineUs - clockUs();
        // Past the deadline the slice is 0, but poll still runs once, so data that has already
        // arrived is reported and not taken for a time-out.
        const int64_t slice = left <= 0 ? 0 : (left < kSliceUs ? left : kSliceUs);
        struct pollfd p = {fd, events, 0};
        // Rounded up to whole milliseconds: 400 us left become 1 ms. Rounding down would give 0
        // and make the loop spin until the deadline.
        const int rc = poll(&p, 1, static_cast<int>((slice + 999) / 1000));
        if (rc > 0) {
            if (revents)
                *revents = p.revents;
            return 1;
        }
        // An interrupted poll is no failure; the loop goes round and stopping() sees whether the
        // signal asked for an end.
        if (rc < 0 && errno != EINTR)
            return -2;
        if (left <= 0)
            return stopping() ? -1 : 0;
    }
}

const char* CB500NetTest_NetScryDisc::bindIface()
{
    const char* dev = getBindDevName();
    // Keeps the part before the alias: "eth0:1" gives "eth0". A null name gives an empty text, and
    // a name too long for the buffer is cut to fit with its NUL.
    const size_t n = dev ? strcspn(dev, ":") : 0;
    const size_t keep = n < sizeof m_szIface ? n : sizeof m_szIface - 1;
    if (keep)
        memcpy(m_szIface, dev, keep);
    m_szIface[keep] = '\0';
    return m_szIface;
}

int CB500NetTest_NetScryDisc::updateStatics()
{
    m_ulRxFrames_last = m_ulTxFrames_last = 0;
    m_ulRxErrors_last = 0;
    statB500PortIface(getBindDevName(), nullptr, &m_ulRxFrames_last, nullptr, &m_ulTxFrames_last, &m_ulRxErrors_last,
                      nullptr, nullptr, nullptr);
    // Counts since the start of the run, whose baseline onMainLoop took: 1000 frames then and 1250
    // now give 250. The report fields hold the low 32 bits.
    m_discResult.ulRxFrames = static_cast<uint32_t>(m_ulRxFrames_last - m_ulRxFrames_prev);
    m_discResult.ulTxFrames = static_cast<uint32_t>(m_ulTxFrames_last - m_ulTxFrames_prev);
    m_discResult.ulRxErrors = static_cast<uint32_t>(m_ulRxErrors_last - m_ulRxErrors_prev);
    return 0;
}

stMachineNode* CB500NetTest_NetScryDisc::AddNewHost(stMachineNode* tail, uint32_t ip, const uint8_t* mac)
{
    return discAddHost(&m_lists, tail, ip, mac);
}

void CB500NetTest_NetScryDisc::AddEndNode(stMachineNode* tail)
{
    discAddEndNode(tail);
}

int CB500NetTest_NetScryDisc::onMainLoop()
{
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "netscry discovery main loop start(pid=%d)...", getpid());
    // The baseline for updateStatics, read before the first phase sends anything so that the run's
    // own traffic is counted.
    statB500PortIface(getBindDevName(), nullptr, &m_ulRxFrames_prev, nullptr, &m_ulTxFrames_prev, &m_ulRxErrors_prev,
                      nullptr, nullptr, nullptr);
    m_discResult.overall_step = em_step_inprogress;
    const unsigned opt = m_stNetScryDiscConfig.wOption;
    if (!m_lists.root)
        m_exit_flag = 1;   // the run could not start: nothing to walk
    // The sweep must come first, as it is the phase that puts hosts into the list. stopping() is
    // asked again before each phase, so a stop or an empty sweep skips all that remain.
    if ((opt & eDISC_opt_arp) && !stopping())
        onTestARP(m_lists.root);
    if ((opt & eDISC_opt_snmp) && !stopping())
        onTestSNMP(m_lists.root);
    if ((opt & eDISC_opt_ping) && !stopping())
        onTestPing(m_lists.root);
    if ((opt & eDISC_opt_netbios) && !stopping())
        onTestNetBios(m_lists.root);
    updateStatics();
    // After a stop the state is left as it is, and stopTest turns one still in progress into a
    // failure.
    if (!stopping())
        m_discResult.overall_step = em_step_pass;
    stopTest();
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "netscry discovery main loop finished!");
    return 0;
}

// --- ARP sweep -----------------------------------------------------------------

int CB500NetTest_NetScryDisc::onTestARP(stMachineNode* tail)
{
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "start ...");
    int ret = 0;
    const int sock = openEthPacket(htons(ETH_P_ARP), 1);
    if (sock < 0)
        ret = 11;
    if (!ret) {
        m_discResult.no = 0;
        setState(eDiscovery_arp_start);
        reportNetScryDiscResult(nullptr, 0);
        uint8_t own[6];
        memcpy(own, getBindDevHWAddr(0), 6);
        static const unsigned char kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        sockaddr_ll ll;
        memset(&ll, 0, sizeof ll);
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(ETH_P_ARP);
        // A packet socket has no route to follow: the interface index and the hardware address
        // given here decide where the request goes.
        ll.sll_ifindex = getBindDevIface();
        ll.sll_hatype = 1;
        ll.sll_pkttype = PACKET_BROADCAST;
        ll.sll_halen = 6;
        memcpy(ll.sll_addr, kBroadcast, 6);
        // 64 bits: a range that ends at 255.255.255.255 ends.
        for (uint64_t a = m_stNetScryDiscConfig.ipstart; a <= m_stNetScryDiscConfig.ipstop && !ret && !stopping(); ++a) {
            in_addr target;
            // Back to network order for the request and for comparing with the reply's sender.
            target.s_addr = htonl(static_cast<uint32_t>(a));
            uint8_t req[DISC_ARP_SIZE];
            discArpRequest(req, own, m_localAddr.sin_addr, target);
            sendto(sock, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
            const int64_t deadline = clockUs() + kArpDeadlineUs;
            setState(eDiscovery_arp_start);
            updateStatics();
            reportNetScryDiscResult(nullptr, 0);
            NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "try to receive arp response package ...");
            for (;;) {
                short rev = 0;
                // Each wait gets a fresh second, while the deadline is tested only after a frame
                // was passed over. Foreign ARP traffic can thus hold up one address for three
                // seconds plus at most one more wait, just under four in all.
                const int w = waitFd(sock, POLLIN, clockUs() + kArpWaitUs, &rev);
                if (w <= 0)
                    break;   // a silent second, a failed wait or a stop: next address
                // Ready without data means an error condition on the socket. A nonzero ret ends
                // the whole sweep, not just this address.
                if (!(rev & POLLIN)) {
                    ret = 21;
                    break;
                }
                uint8_t buf[64];
                sockaddr_ll from;
                socklen_t fromLen = sizeof from;
                // MSG_DONTWAIT keeps a wake-up without a frame from blocking the sweep; the read
                // then fails with EAGAIN and the wait is repeated.
                const ssize_t n = recvfrom(sock, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                           &fromLen);
                uint8_t mac[6];
                // Our own requests, short packets and anything but the asked
                // address's reply are passed over until its deadline.
                if (n > 0 && from.sll_pkttype != PACKET_OUTGOING &&
                    discArpReplyCheck(buf, static_cast<int>(n), target, mac) == 0) {
                    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "arp response(%.2X:%.2X:%.2X:%.2X:%.2X:%.2X) received!", mac[0],
                               mac[1], mac[2], mac[3], mac[4], mac[5]);
                    // Without a new node the tail stays where it was, so the list remains linked
                    // and the next host is appended there.
                    if (stMachineNode* node = AddNewHost(tail, target.s_addr, mac))
                        tail = node;
                    m_discResult.uDevicesFound = static_cast<uint32_t>(m_lists.nDevices);
                    m_discResult.uNetworksFound = static_cast<uint32_t>(m_lists.nNetworks);
                    setState(eDiscovery_arp_running);
                    updateStatics();
                    // The address and MAC go into a copy, so they appear in this host's message
                    // and not in the progress reports that follow.
                    stIPC_NwDISCREQ_result copy = m_discResult;
                    copy.devices.ip_addr = target;
                    memcpy(copy.devices.mac_addr, mac, 6);
                    reportNetScryDiscResult(&copy, sizeof copy);
                    // Raised after the report, so the hosts of a phase are numbered from 0: three
                    // answers carry 0, 1 and 2.
                    ++m_discResult.no;
                    break;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "arp read failed(errno=%d)", errno);
                if (clockUs() >= deadline)
                    break;
            }
        }
    }
    if (sock >= 0)
        close(sock);
    // Closes the list with the end node at which the later phases stop their walk.
    AddEndNode(tail);
    // Also reached when the socket could not be opened. stopTest frees the list, so tail must not
    // be used after this point; the done report below needs only m_discResult.
    if (m_lists.nDevices == 0) {
        m_discResult.overall_step = em_step_fail;
        stopTest();
    }
    setState(eDiscovery_arp_done);
    reportNetScryDiscResult(nullptr, 0);
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "done(ret_val=%d)", ret);
    return ret ? -1 : 0;
}

// --- SNMP ------------------------------------------------------------------------

int CB500NetTest_NetScryDisc::onTestSNMP(stMachineNode* root)
{
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "start ...");
    setState(eDiscovery_snmp_start);
    reportNetScryDiscResult(nullptr, 0);
    char local[16];
    addrText(m_localAddr.sin_addr.s_addr, local);
    m_discResult.no = 0;
    int ret = 0;
    for (stMachineNode* n = root ? root->next : nullptr; n && !discIsEndNode(n) && !stopping(); n = n->next) {
        // 0 means not asked yet. The mark becomes -1 before the query and 1 on success, so a host
        // that failed to answer is not asked again in this list.
        if (n->snmp_scaned != 0)
            continue;
        setState(eDiscovery_snmp_start);
        updateStatics();
        reportNetScryDiscResult(nullptr, 0);
        n->snmp_scaned = -1;
        char host[16];
        addrText(n->ip, host);
        SNMPliteVal_list list{};
        ret = snmplite_Get(local, bindIface(), host, 1, m_szCommunity, kSnmpTimeoutUs, kSnmpRetries, &list);
        if (ret == 0) {
            n->snmp_scaned = 1;
            // A host that answers with something other than text counts as scanned but gets no
            // running report.
            if (list.root && list.root->type == SNMPLITE_TEXT && list.root->text) {
                discCopyAttribute(list.root->text, n, m_discResult.devices.attribute,
                                  sizeof m_discResult.devices.attribute);
                NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "snmp description of %s: %s", host,
                           ko_log_escaped(n->attribute).c_str());
                setState(eDiscovery_snmp_running);
                reportNetScryDiscResult(nullptr, 0);
                ++m_discResult.no;
            }
        }
        // Runs after failures as well. It must follow discCopyAttribute, because the text belongs
        // to the list.
        snmplite_ValFree(&list);
        setState(eDiscovery_snmp_done);
    }
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "done(ret_val=%d)", ret);
    reportNetScryDiscResult(nullptr, 0);
    return ret == 0 ? 0 : -1;
}

// --- ICMP echo -------------------------------------------------------------------

int CB500NetTest_NetScryDisc::onTestPing(stMachineNode* root)
{
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "start ...");
    setState(eDiscovery_ping_start);
    reportNetScryDiscResult(nullptr, 0);
    m_discResult.no = 0;
    int ret = 0;
    for (stMachineNode* n = root ? root->next : nullptr; n && !discIsEndNode(n) && !stopping(); n = n->next) {
        if (n->ping_scaned != 0)
            continue;
        in_addr a;
        a.s_addr = n->ip;
        ret = pingTest(a);
        if (ret == 0) {
            // Only an answer sets the mark; a silent host keeps 0 here, whereas the SNMP phase
            // marks it -1.
            n->ping_scaned = 1;
            setState(eDiscovery_ping_running);
            m_discResult.devices.ping_scaned = 1;
            reportNetScryDiscResult(nullptr, 0);
            ++m_discResult.no;
        }
        setState(eDiscovery_ping_done);
    }
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "done(ret_val=%d)", ret);
    reportNetScryDiscResult(nullptr, 0);
    // ret is that of the last host pinged, or 0 if there was none. onMainLoop does not look at it;
    // the results travel in the reports.
    return ret == 0 ? 0 : -1;
}

int CB500NetTest_NetScryDisc::pingTest(in_addr addr)
{
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "start ...");
    int ret = 0;
    const int sock = openPortSocket(AF_INET, SOCK_RAW, IPPROTO_ICMP, 0);
    if (sock < 0)
        ret = 11;
    // A raw ICMP socket also sees replies meant for other processes, so the identifier tells ours
    // apart. It is the low 16 bits of the process id: 70000 gives 4464.
    const uint16_t ident = static_cast<uint16_t>(getpid() & 0xFFFF);
    if (!ret) {
        // Only echo replies reach the socket.
        icmp_filter filt;
        // A set bit blocks that ICMP type. Echo reply is type 0, so the mask is 0xFFFFFFFE and
        // lets only type 0 through.
        filt.data = ~(1U << ICMP_ECHOREPLY);
        setsockopt(sock, SOL_RAW, ICMP_FILTER, &filt, sizeof filt);
        uint8_t req[DISC_ECHO_SIZE];
        discEchoRequest(req, ident);
        const uint16_t sum = u16CheckSum(req, sizeof req);
        // Bytes 2 and 3 are the ICMP checksum field. The sum goes in as memory bytes, without a
        // swap, and must be the last change to the request.
        memcpy(req + 2, &sum, 2);
        const sockaddr_in to = inetAddr(addr, 0);
        if (sendto(sock, req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < DISC_ECHO_SIZE) {
            NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "packet_size=%d", DISC_ECHO_SIZE);
            ret = 12;
        }
    }
    bool answered = false;
    if (!ret) {
        setState(eDiscovery_ping_start);
        updateStatics();
        reportNetScryDiscResult(nullptr, 0);
        // One budget for the whole wait; other datagrams are passed over.
        const int64_t deadline = clockUs() + kEchoWaitUs;
        while (!answered) {
            // A time-out, a failed poll and a stop all end here with 13; the caller sees each of
            // them as no answer.
            if (waitFd(sock, POLLIN, deadline, nullptr) <= 0) {
                NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "select() failed!");
                ret = 13;
                break;
            }
            uint8_t buf[192];
            const ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) {
                // Nothing to read after all: wait again, against the same deadline, so repeated
                // wake-ups do not extend the second.
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                ret = 22;
                break;
            }
            const int code = discEchoReplyCheck(buf, static_cast<int>(n), addr, ident);
            if (code == 0) {
                NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "ICMPv4 echo reply received!");
                answered = true;
            } else
                NETLOG_MOD(B500NWDISC_DBGLEVEL, 2, "datagram passed over(code=%d)", code);
        }
    }
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "done(ret_val=%d)", ret);
    if (sock >= 0)
        close(sock);
    // answered alone decides the result; the codes in ret serve the log.
    return answered ? 0 : -1;
}

// --- NetBIOS node status -------------------------------------------------------

int CB500NetTest_NetScryDisc::onTestNetBios(stMachineNode* root)
{
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "start ...");
    setState(eDiscovery_netbios_start);
    reportNetScryDiscResult(nullptr, 0);
    m_discResult.no = 0;
    int ret = 0;
    // Requests not yet answered, over the whole phase: once a host stayed
    // silent, every later host's wait ends with the time-out.
    int outstanding = 0;
    for (stMachineNode* h = root ? root->next : nullptr; h && !discIsEndNode(h) && !ret && !stopping(); h = h->next) {
        int step = 0;
        const int sock = openPortSocket(AF_INET, SOCK_DGRAM, 0, 0, &step);
        if (sock < 0) {
            NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "ERROR: cannot bind to local socket");
            // The step tells which part of opening the socket failed. Both codes end the phase,
            // but only 11 makes it return -1.
            ret = step == 11 ? 11 : 12;
            break;
        }
        in_addr asked;
        asked.s_addr = h->ip;
        bool due = true;
        // due means this host's request is still to be sent. If hosts answer, outstanding goes 0,
        // 1, 0 for each and the loop ends with the answer instead of the time-out.
        while (!stopping() && (due || outstanding > 0)) {
            short rev = 0;
            // POLLOUT is asked for only until the request is sent. A UDP socket is writable nearly
            // all the time, so keeping it would end each wait at once and make the loop spin.
            const int w = waitFd(sock, static_cast<short>(POLLIN | (due ? POLLOUT : 0)), clockUs() + kNetbiosWaitUs,
                                 &rev);
            if (w == 0) {
                NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "[NETBIOS] *timeout (normal end of scan)");
                break;
            }
            if (w < 0) {
                if (w == -2)
                    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "[NETBIOS] ERROR select()");
                break;
            }
            if (rev & POLLIN) {
                NMBpacket buf;
                sockaddr_in from;
                socklen_t fromLen = sizeof from;
                memset(&from, 0, sizeof from);
                const ssize_t n = recvfrom(sock, &buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                           &fromLen);
                if (n < 0) {
                    NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "[NETBIOS] Error on read");
                    continue;
                }
                char sender[16];
                addrText(from.sin_addr.s_addr, sender);
                NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "[NETBIOS] Got %d bytes from %s", static_cast<int>(n), sender);
                // Strays are dropped before outstanding is lowered, so a late or foreign datagram
                // cannot end the wait for the host being asked.
                if (!netbios_answer_from(&buf, static_cast<int>(n), &from, asked, NETBIOS_TXID)) {
                    NETLOG(NETLOG_DBG0, "[NETBIOS] not an answer to our request, ignored (from %s port %d)", sender,
                           ntohs(from.sin_port));
                    continue;
                }
                --outstanding;
                NMB_query_response* resp = new (std::nothrow) NMB_query_response;
                // Preset for the case that the allocation fails: parse_nbtstat is then not called
                // and the log line below still has a reason to print.
                char err[NETBIOS_ERRMSG_SIZE] = "no memory";
                if (resp && parse_nbtstat(&buf, static_cast<int>(n), resp, err)) {
                    resp->remote = from;
                    copyText(h->machineName, sizeof h->machineName, resp->computer);
                    copyText(h->workgroupName, sizeof h->workgroupName, resp->domain);
                    setState(eDiscovery_netbios_running);
                    // The node keeps the names for the list; the copy carries them to the receiver
                    // without leaving them in the running report.
                    stIPC_NwDISCREQ_result copy = m_discResult;
                    copy.devices.ip_addr = from.sin_addr;
                    copyText(copy.devices.machineName, sizeof copy.devices.machineName, resp->computer);
                    copyText(copy.devices.workgroupName, sizeof copy.devices.workgroupName, resp->domain);
                    reportNetScryDiscResult(&copy, sizeof copy);
                    ++m_discResult.no;
                } else
                    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "[NETBIOS] ERROR: no parse for %s -- %s", sender, err);
                delete resp;
                setState(eDiscovery_netbios_done);
            }
            if ((rev & POLLOUT) && due) {
                // Cleared before sending, so a host gets one request whatever sendto returns. A
                // request that could not be sent still counts as outstanding and ends with the
                // time-out.
                due = false;
                NMBpacket req;
                int len = 0;
                fill_namerequest(&req, &len, NETBIOS_TXID);
                const sockaddr_in to = inetAddr(asked, NETBIOS_NS_PORT);
                char host[16];
                addrText(asked.s_addr, host);
                NETLOG_MOD(B500NWDISC_DBGLEVEL, 1, "sending to %s", host);
                sendto(sock, &req, static_cast<size_t>(len), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                // Ten milliseconds between a request and the next step, which spaces out the
                // requests to successive hosts. A signal may cut the pause short, which does no
                // harm.
                const timespec pause = {0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
                setState(eDiscovery_netbios_start);
                updateStatics();
                reportNetScryDiscResult(nullptr, 0);
                ++outstanding;
            }
        }
        close(sock);
    }
    NETLOG_MOD(B500NWDISC_DBGLEVEL, 0, "done(ret_val=%d)", ret);
    reportNetScryDiscResult(nullptr, 0);
    return ret == 11 ? -1 : 0;
}
