/*
 * Creates a TUN/TAP interface for one stream and connects it to a main network device. Frames the
 * kernel sends out through the interface are read by a forwarding thread, given the stream's VLAN
 * tags and sent on the main device; write_tun() and writeTap() carry frames the other way. run()
 * prepares the send socket and address before it starts the thread, and stop() wakes the thread
 * through an event, joins it and then closes the socket. m_TapMutex guards the settings and is not
 * recursive, so a method holding it must not call one that locks it. Unless noted otherwise, the
 * device methods return 1 for success and 0 for failure.
 */
#include "ctapdev.h"

#include "kolog.h"
#include "vlan_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// run() adds one per started thread and stop() takes none off, so this counts starts, not living
// threads.
std::atomic<int> thread_created_cnt{0};

namespace {

// The pause lies between tries only, so a failing open costs two pauses, one second in all.
constexpr int kOpenTries = 3;
constexpr int kOpenPauseUs = 500000;
constexpr int64_t kProgramTimeoutMs = 10000;

// A static inside the function exists from its first use on, whatever the start-up order of other
// globals. All devices share it and no lock guards it, so set the runner before other threads run
// programs.
TapProgramRunner& programRunner()
{
    static TapProgramRunner runner;
    return runner;
}

// An interface request for name; false when the name does not fit.
bool requestFor(const std::string& name, ifreq* ifr)
{
    memset(ifr, 0, sizeof *ifr);
    // The name must leave room for the terminator, which the memset has already put there: with a
    // 16-byte field, 15 characters fit.
    if (name.empty() || name.size() >= sizeof ifr->ifr_name)
        return false;
    memcpy(ifr->ifr_name, name.data(), name.size());
    return true;
}

// An ioctl on the named interface through a fresh socket of the family.
bool ifIoctl(int family, int type, unsigned long request, ifreq* ifr)
{
    int sock = socket(family, type | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    bool ok = ioctl(sock, request, ifr) == 0;
    // close() may change errno, and the callers print it after a failure.
    int err = errno;
    close(sock);
    errno = err;
    return ok;
}

// Text that is too long is cut to len - 1 characters and still counts as success; emptyFails
// decides whether an empty value does.
bool copyText(const std::string& text, char* buf, int len, bool emptyFails)
{
    if (!buf || len <= 0 || (emptyFails && text.empty()))
        return false;
    snprintf(buf, static_cast<size_t>(len), "%s", text.c_str());
    return true;
}

}  // namespace

// --- wake event --------------------------------------------------------------

TapWakeEvent::TapWakeEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TapWakeEvent::~TapWakeEvent()
{
    if (m_fd >= 0)
        close(m_fd);
}

// The event stays readable until clear(), so a set() that comes before the other thread starts
// waiting is not lost.
void TapWakeEvent::set()
{
    uint64_t one = 1;
    ssize_t w = write(m_fd, &one, sizeof one);
    (void)w;
}

// One read takes the counter to zero however often it was set. The descriptor does not block, so
// clearing an unset event returns at once.
void TapWakeEvent::clear()
{
    uint64_t v;
    ssize_t r = read(m_fd, &v, sizeof v);
    (void)r;
}

// Returns 1 when fd has something to read, 0 on stop and -1 on failure. The stop is checked first
// and wins, so steady traffic cannot hold it off.
int tapWaitReadable(int fd, const TapWakeEvent& stop)
{
    for (;;) {
        pollfd p[2] = {{stop.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        int rc = poll(p, 2, -1);
        // A signal ends poll() early; that is neither data nor a stop.
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (p[0].revents & POLLIN))
            return rc < 0 ? -1 : 0;
        if (p[1].revents & (POLLNVAL))
            return -1;
        // Errors and hang-ups count as readable too: the read that follows tells them from data.
        if (p[1].revents)
            return 1;
    }
}

// --- program runner ------------------------------------------------------------

void CTapDev::setProgramRunner(TapProgramRunner runner)
{
    programRunner() = std::move(runner);
}

b500::ProcessResult CTapDev::runProgram(const std::vector<std::string>& argv)
{
    // An installed runner replaces the whole call, with the time limit and the failure log.
    if (programRunner())
        return programRunner()(argv);
    b500::ProcessOptions o;
    o.timeoutMs = kProgramTimeoutMs;
    b500::ProcessResult r = b500::runProcess(argv, o);
    if (!r.ok()) {
        // Joined for the log only; the program gets its arguments as separate words.
        std::string line;
        for (const std::string& w : argv)
            line += (line.empty() ? "" : " ") + w;
        KOLOG(KO_WRN, "'%s' failed(exit=%d): %s%s", line.c_str(), r.exitCode, r.error.c_str(), r.err.c_str());
    }
    return r;
}

// --- life ------------------------------------------------------------------------

CTapDev::CTapDev(const std::string& name, const std::string& mainDevName, int portId, pthread_mutex_t* pEthMutex)
{
    int fd = tuntapCreate(name.c_str());
    // Zero counts as failure because the destructor closes only handles above 0.
    if (fd <= 0) {
        if (fd == 0)
            close(fd);   // descriptor 0 cannot mark a device: give it back
        m_iHandle = -1;
        m_cName = name;
        KOLOG(KO_ERR, "stream device %s not created: it stays unusable", name.c_str());
        return;
    }
    m_iHandle = fd;
    m_cName = name;
    m_cMainDevName = mainDevName;
    m_pEthMutex = pEthMutex;
    // First byte 0xFF means "MAC not read yet"; view() fetches the address from the kernel when it
    // finds this mark.
    m_cPhyMac[0] = 0xFF;
    m_iPortID = portId;
}

CTapDev::~CTapDev()
{
    // The thread has to be gone before m_iHandle is closed, since it polls and reads that
    // descriptor.
    stop();
    // stop() leaves the socket alone when no thread was running, as after a run() whose thread did
    // not start; it is closed here.
    int sock = SockFd.exchange(-1);
    if (sock >= 0)
        close(sock);
    if (m_iHandle > 0)
        close(m_iHandle);
}

int CTapDev::tuntapCreate(const char* name)
{
    int fd = -1;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            break;
        fprintf(stderr, "Cannot open TUN/TAP dev %s read to try again \n", "/dev/net/tun");
        if (attempt + 1 < kOpenTries)
            usleep(kOpenPauseUs);
    }
    if (fd < 0)
        return fd;
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    // Without the packet information header, a read gives the bare frame and a write takes it.
    ifr.ifr_flags = IFF_NO_PI;
    // The prefix of the name picks the mode: "tun0" carries IP packets, "tap0" whole Ethernet
    // frames.
    if (name && strncmp(name, "tun", 3) == 0)
        ifr.ifr_flags |= IFF_TUN;
    else if (name && strncmp(name, "tap", 3) == 0)
        ifr.ifr_flags |= IFF_TAP;
    else
        KOLOG(KO_ERR, "I don't recognize device %s as a TUN or TAP device", name ? name : "");
    // A bare "tun" or "tap" leaves the name empty, and the kernel then chooses one.
    if (name && strlen(name) > 3)
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
    if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
        fprintf(stderr, "Cannot ioctl TUNSETIFF %s\n", name ? name : "");
        // Without an interface the descriptor stands for nothing.
        close(fd);
        return -1;
    }
    // A refusal is only logged; the device is used all the same.
    if (ioctl(fd, TUNSETNOCSUM, 1) < 0)
        fprintf(stderr, "ioctl TUNSETNOCSUM: %s\n", strerror(errno));
    // The forwarding thread reads what is there after each wake-up.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // TUNSETIFF writes the name actually given back into ifr, so this prints the real one.
    fprintf(stderr, "TUN/TAP device %s opened\n", ifr.ifr_name);
    return fd;
}

// --- address, MAC, netmask, gateway ------------------------------------------

int CTapDev::setIP(const char* ip)
{
    in_addr a;
    ifreq ifr;
    // inet_aton() checks the text before anything on the interface is touched.
    if (!usable() || !ip || inet_aton(ip, &a) == 0 || !requestFor(m_cName, &ifr))
        return 0;
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr = a;
    memcpy(&ifr.ifr_addr, &sa, sizeof sa);
    if (!ifIoctl(AF_INET, SOCK_STREAM, SIOCSIFADDR, &ifr)) {
        KOLOG(KO_ERR, "set ip addr %s on %s: %s", ip, m_cName.c_str(), strerror(errno));
        return 0;
    }
    // The stored copies follow only after the kernel accepted the address: the text serves
    // isIpMatch(), the binary form view().
    std::lock_guard<std::mutex> lock(m_TapMutex);
    m_cVirIp = ip;
    m_virIp = a;
    m_bHasIp = true;
    return 1;
}

int CTapDev::getIP(char* buf, int len)
{
    ifreq ifr;
    if (!usable() || !buf || len < 16 || !requestFor(m_cName, &ifr))
        return 0;
    // Asks the kernel rather than the stored copy, so an address set by other means is seen too.
    ifr.ifr_addr.sa_family = AF_INET;
    if (!ifIoctl(AF_INET, SOCK_DGRAM, SIOCGIFADDR, &ifr)) {
        KOLOG(KO_DBG0, "SIOCGIFADDR failed, is the interface up and configure");
        return 0;
    }
    in_addr a = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr;
    return inet_ntop(AF_INET, &a, buf, static_cast<socklen_t>(len)) ? 1 : 0;
}

int CTapDev::getMAC(unsigned char* buf, int len)
{
    // Takes no lock, and must not: view() calls this while it holds m_TapMutex.
    ifreq ifr;
    if (!usable() || !buf || len < 6 || !requestFor(m_cName, &ifr))
        return 0;
    if (!ifIoctl(AF_INET, SOCK_DGRAM, SIOCGIFHWADDR, &ifr)) {
        KOLOG(KO_ERR, "ioctl error: SIOCGIFHWADDR %s: %s", m_cName.c_str(), strerror(errno));
        return 0;
    }
    memcpy(buf, ifr.ifr_hwaddr.sa_data, 6);
    return 1;
}

int CTapDev::setMAC(const unsigned char* mac)
{
    if (!usable() || !mac)
        return 0;
    bool up;
    {
        // The stored MAC changes even when the interface is up and the call returns 0, so view()
        // and isMacMatch() use the new address from here on.
        std::lock_guard<std::mutex> lock(m_TapMutex);
        memcpy(m_cPhyMac, mac, 6);
        up = m_bUp;
    }
    if (up)
        return 0;   // the interface keeps its MAC until it is down
    ifreq ifr;
    if (!requestFor(m_cName, &ifr))
        return 0;
    ifr.ifr_hwaddr.sa_family = 1;   // ARPHRD_ETHER
    memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
    if (!ifIoctl(AF_INET, SOCK_DGRAM, SIOCSIFHWADDR, &ifr)) {
        KOLOG(KO_ERR, "SIOCSIFHWADDR %s: %s", m_cName.c_str(), strerror(errno));
        return 0;
    }
    return 1;
}

int CTapDev::setNetmask(const char* mask)
{
    if (!usable() || !mask)
        return 0;
    // Only stored here; the interface gets the mask at the next up(). The gateway and its switch
    // work the same way.
    std::lock_guard<std::mutex> lock(m_TapMutex);
    m_sNetmask = mask;
    return 1;
}

int CTapDev::setGateway(const char* gw)
{
    if (!usable() || !gw)
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    m_sGateway = gw;
    return 1;
}

int CTapDev::getNetmask(char* buf, int len)
{
    if (!usable())
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    // At most 16 characters are handed out. An unset mask gives an empty text and success, while
    // getGateway() reports an unset gateway as failure.
    return copyText(m_sNetmask.substr(0, 16), buf, len, false) ? 1 : 0;
}

int CTapDev::getGateway(char* buf, int len)
{
    if (!usable())
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    return copyText(m_sGateway, buf, len, true) ? 1 : 0;
}

int CTapDev::setGatewayOn()
{
    if (!usable())
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    m_bWithGW = true;
    return 1;
}

int CTapDev::setGatewayOff()
{
    if (!usable())
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    m_bWithGW = false;
    return 1;
}

int CTapDev::isGWOn()
{
    if (!usable())
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    return m_bWithGW ? 1 : 0;
}

// --- tags ------------------------------------------------------------------------

int CTapDev::setVlanInfo(const st8021Q_VlanInfo* info, int count)
{
    // A count of 0 removes all tags, and info may then be null.
    if (!usable() || count < 0 || count > tapframe::kMaxTags || (count > 0 && !info))
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    for (int i = 0; i < count; ++i)
        m_vlanInfo[i] = info[i];
    m_vlanNum = count;
    return 1;
}

int CTapDev::getVlanInfo(int index, st8021Q_VlanInfo* out)
{
    if (!usable() || !out || index < 0 || index >= tapframe::kMaxTags)
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    // A second range check, under the lock, because the number of tags may change at any time
    // before it.
    if (index >= m_vlanNum)
        return 0;
    *out = m_vlanInfo[index];
    return 1;
}

int CTapDev::vlanTagNum()
{
    if (!usable())
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    return m_vlanNum;
}

// out needs room for tapframe::kMaxTags entries. The callers work on this copy, so the lock is not
// held while a frame is changed.
int CTapDev::tagsNow(vlanframe::Tag* out)
{
    std::lock_guard<std::mutex> lock(m_TapMutex);
    for (int i = 0; i < m_vlanNum; ++i)
        out[i] = vlanframe::makeTag(static_cast<uint16_t>(m_vlanInfo[i].protocol), m_vlanInfo[i].priority,
                                    m_vlanInfo[i].vlan_id);
    return m_vlanNum;
}

int CTapDev::packetVlanTag(unsigned char* frame, int len, int bufSize, int* newLen)
{
    // Set first, so the caller has a valid length even when the frame is refused or stays as it
    // is.
    if (newLen)
        *newLen = len;
    if (!usable() || !frame || len < 0 || bufSize < len)
        return 0;
    vlanframe::Tag tags[tapframe::kMaxTags];
    int n = tagsNow(tags);
    // A stream without tags passes its frames unchanged, and that is success.
    if (n == 0)
        return 1;
    // Each tag adds 4 bytes in place: two tags turn a frame of 100 bytes into 108, and bufSize
    // must allow for that.
    size_t grown = vlanframe::insertTags(frame, static_cast<size_t>(len), static_cast<size_t>(bufSize), tags, n);
    if (grown == 0)
        return 0;
    if (newLen)
        *newLen = static_cast<int>(grown);
    return 1;
}

int CTapDev::isPacketVlanTagMatch(const unsigned char* frame, int len)
{
    if (!usable() || !frame || len < 0)
        return 0;
    vlanframe::Tag tags[tapframe::kMaxTags];
    int n = tagsNow(tags);
    // A stream without tags matches nothing here, not even an untagged frame.
    return n > 0 && vlanframe::matchTags(frame, static_cast<size_t>(len), tags, n) ? 1 : 0;
}

int CTapDev::packetVlanUntag(unsigned char* frame, int len, int* newLen)
{
    if (!usable() || !frame || len < 0 || !newLen)
        return 0;
    vlanframe::Tag tags[tapframe::kMaxTags];
    int n = tagsNow(tags);
    // Tags come off only when they are the stream's own; otherwise the frame and newLen stay
    // untouched.
    if (n == 0 || !vlanframe::matchTags(frame, static_cast<size_t>(len), tags, n))
        return 0;
    *newLen = static_cast<int>(vlanframe::removeTags(frame, static_cast<size_t>(len), n));
    return 1;
}

int CTapDev::isMacMatch(const unsigned char* mac)
{
    if (!usable() || !mac)
        return 0;
    // Through view() and not the member, so the MAC is fetched first if it was not read yet.
    return memcmp(view().mac, mac, 6) == 0 ? 1 : 0;
}

int CTapDev::isIpMatch(const char* ip)
{
    if (!usable() || !ip)
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    // Compares text, not addresses: another spelling of the same address does not match.
    return m_cVirIp == ip ? 1 : 0;
}

tapframe::StreamView CTapDev::view()
{
    tapframe::StreamView v;
    if (!usable())
        return v;
    // One lock over all fields, so the copy is consistent in itself. An unusable device returns
    // the default view before this point.
    std::lock_guard<std::mutex> lock(m_TapMutex);
    if (m_cPhyMac[0] == 0xFF) {
        unsigned char mac[6];
        if (getMAC(mac, sizeof mac))
            memcpy(m_cPhyMac, mac, 6);
    }
    v.usable = true;
    v.up = m_bUp;
    memcpy(v.mac, m_cPhyMac, 6);
    v.hasIp = m_bHasIp;
    v.ip = m_virIp;
    v.tagNum = m_vlanNum;
    // Built here instead of by tagsNow(), which would lock the same mutex again and hang.
    for (int i = 0; i < m_vlanNum; ++i)
        v.tags[i] = vlanframe::makeTag(static_cast<uint16_t>(m_vlanInfo[i].protocol), m_vlanInfo[i].priority,
                                       m_vlanInfo[i].vlan_id);
    return v;
}

TapStreamSnapshot CTapDev::snapshot()
{
    TapStreamSnapshot s;
    if (!usable())
        return s;
    s.name = m_cName;
    s.mainDev = m_cMainDevName;
    // Without a MAC the snapshot is returned with valid unset. A missing address is accepted and
    // leaves ip at its default.
    if (!getMAC(s.mac, sizeof s.mac))
        return s;
    char ip[INET_ADDRSTRLEN];
    if (getIP(ip, sizeof ip))
        inet_aton(ip, &s.ip);
    s.tagNum = tagsNow(s.tags);
    s.valid = true;
    return s;
}

// --- up and down ---------------------------------------------------------------

int CTapDev::down()
{
    if (!usable())
        return 0;
    bool wasUp;
    {
        // The flag falls before the program runs, so write_tun() stops passing frames at once, and
        // the lock is free while the program works.
        std::lock_guard<std::mutex> lock(m_TapMutex);
        wasUp = m_bUp;
        m_bUp = false;
    }
    if (wasUp)
        runProgram({"ifconfig", m_cName, "down"});
    return 1;
}

int CTapDev::up()
{
    if (!usable())
        return 0;
    // Starts from a known state: an interface that is up goes down first, so changed settings take
    // effect.
    down();
    usleep(10000);
    std::string mask, gw;
    bool withGW;
    {
        // Copied out so that the programs below, which can take seconds, run without the lock.
        std::lock_guard<std::mutex> lock(m_TapMutex);
        mask = m_sNetmask;
        gw = m_sGateway;
        withGW = m_bWithGW;
    }
    // The interface comes up before the route commands, since the kernel refuses a route through
    // an interface that is down.
    runProgram({"ifconfig", m_cName, "up"});
    runProgram({"ifconfig", m_cName, "netmask", mask});
    // With the gateway switched off but still known, the default route an earlier up() may have
    // added is deleted instead.
    if (withGW && !gw.empty())
        runProgram({"route", "add", "default", "gw", gw, m_cName});
    else if (!gw.empty())
        runProgram({"route", "del", "default", "gw", gw, m_cName});
    // Only now do isUp() and write_tun() see the device as up, after the commands have run.
    std::lock_guard<std::mutex> lock(m_TapMutex);
    m_bUp = true;
    return 1;
}

int CTapDev::isUp()
{
    if (!usable())
        return 0;
    std::lock_guard<std::mutex> lock(m_TapMutex);
    return m_bUp ? 1 : 0;
}

// --- forwarding ------------------------------------------------------------------

int CTapDev::run()
{
    if (!usable())
        return 0;
    // Calling run() on a running device restarts it: the old thread ends before its socket is
    // replaced.
    stop();
    int old = SockFd.exchange(-1);
    if (old >= 0)
        close(old);
    int sock = vlanframe::openSendSocket();
    if (sock < 0) {
        KOLOG(KO_ERR, "[ERROR]dev run dev:%s packet socket: %s", m_cName.c_str(), strerror(errno));
        return 0;
    }
    // The stream has a MAC of its own, and the main device would otherwise drop frames addressed
    // to it.
    if (ethdump_setPromisc(m_cMainDevName.c_str(), sock, true) != 0) {
        close(sock);
        return 0;
    }
    if (!requestFor(m_cMainDevName, &req) || ioctl(sock, SIOCGIFINDEX, &req) < 0) {
        KOLOG(KO_ERR, "[ERROR]dev run dev:%s try to get %s failed\r\n", m_cName.c_str(), m_cMainDevName.c_str());
        close(sock);
        return 0;
    }
    // The link address for each later send; the interface index is what directs the frame to the
    // main device.
    memset(&stTagAddr, 0, sizeof stTagAddr);
    stTagAddr.sll_family = AF_PACKET;
    stTagAddr.sll_protocol = htons(ETH_P_ALL);
    stTagAddr.sll_ifindex = req.ifr_ifindex;
    stTagAddr.sll_pkttype = PACKET_OUTGOING;
    stTagAddr.sll_halen = 6;
    // The address and socket must be in place before the thread starts, because write_lan() uses
    // both.
    SockFd = sock;
    // A stop still pending from before would end the new thread at its first wait.
    m_stop.clear();
    // std::thread throws when the system gives no thread. The socket then stays in SockFd until
    // the next run() or the destructor closes it.
    try {
        m_recvThread = std::thread([this] { forward_to_lan_thread(this); });
    } catch (const std::exception&) {
        KOLOG(KO_ERR, "[ERROR]dev run dev:%s thread not started", m_cName.c_str());
        return 0;
    }
    printf("[..Thread count:%d]\r\n", ++thread_created_cnt);
    fflush(stdout);
    return 1;
}

int CTapDev::stop()
{
    // Nothing to stop counts as success, so the call may be repeated.
    if (!m_recvThread.joinable())
        return 1;
    // Set, join, clear, in this order: clearing before the join could take the event away before
    // the thread saw it. The forwarding thread must not call stop(), as it would join itself.
    m_stop.set();
    m_recvThread.join();
    m_stop.clear();
    // Nothing sends on the main device for the stream until the next run.
    int sock = SockFd.exchange(-1);
    // Closed only after the join, so the thread cannot send on a descriptor number that has been
    // given to something else.
    if (sock >= 0)
        close(sock);
    return 1;
}

void* CTapDev::forward_to_lan_thread(void* dev)
{
    static_cast<CTapDev*>(dev)->forwardLoop();
    return nullptr;
}

void CTapDev::forwardLoop()
{
    // Larger than the longest read, so that packetVlanTag() can add the tags in place.
    unsigned char frame[vlanframe::kFrameBuf];
    while (tapWaitReadable(m_iHandle, m_stop) == 1) {
        // What is there now, then back to the wait (which sees the stop).
        for (int burst = 0; burst < 64; ++burst) {
            // The descriptor does not block: an empty queue ends the burst, and 64 frames end it
            // at the latest, so a stop is seen under load too.
            ssize_t n = read(m_iHandle, frame, vlanframe::kFrameMax);
            if (n <= 0)
                break;
            int len = static_cast<int>(n);
            // A frame that cannot take its tags is dropped rather than sent untagged.
            if (!packetVlanTag(frame, len, sizeof frame, &len))
                continue;
            write_lan(frame, len);
        }
    }
}

int CTapDev::write_tun(const unsigned char* frame, int len)
{
    // The difference to writeTap(), which also writes while the interface is marked down.
    if (!isUp())
        return 0;
    return writeTap(frame, len);
}

int CTapDev::writeTap(const unsigned char* frame, int len)
{
    if (!usable() || !frame || len <= 0)
        return 0;
    // Each write is one frame, which the kernel treats as received on the interface.
    ssize_t n = write(m_iHandle, frame, static_cast<size_t>(len));
    return n < 0 ? 0 : static_cast<int>(n);
}

int CTapDev::write_lan(const unsigned char* frame, int len)
{
    if (!frame || len <= 0)
        return 0;
    // Between stop() and the next run() the descriptor is -1, so the send fails and -1 is
    // returned; 0 means there was nothing to send.
    ssize_t n = sendto(SockFd.load(), frame, static_cast<size_t>(len), 0, reinterpret_cast<const sockaddr*>(&stTagAddr),
                       sizeof stTagAddr);
    if (n < 0) {
        KOLOG(KO_ERR, "[ERROR]send failed : %s", strerror(errno));
        return -1;
    }
    return static_cast<int>(n);
}

int CTapDev::icmpReply(const unsigned char* frame, int len)
{
    if (!usable() || !frame || len <= 0)
        return 0;
    vlanframe::Tag tags[tapframe::kMaxTags];
    int n = tagsNow(tags);
    // The answer gets a buffer of its own, so the request stays as it was.
    unsigned char reply[tapframe::kEchoReplyBuf];
    size_t r = tapframe::buildEchoReply(frame, static_cast<size_t>(len), tags, n, reply, sizeof reply);
    if (r == 0)
        return 0;
    // The result of the send is not passed on: 1 means that the frame was an echo request this
    // stream could answer.
    write_lan(reply, static_cast<int>(r));
    return 1;
}

int ethdump_setPromisc(const char* ifname, int sock, bool on)
{
    ifreq ifr;
    // SIOCSIFFLAGS replaces the whole set of flags, so the current ones are read first; otherwise
    // the interface would lose IFF_UP, for one. Returns 0 for success and -1 for failure, unlike
    // the class methods.
    if (!ifname || !requestFor(ifname, &ifr) || ioctl(sock, SIOCGIFFLAGS, &ifr) < 0) {
        KOLOG(KO_ERR, "[Error]Get Interface Flags %s: %s", ifname ? ifname : "", strerror(errno));
        return -1;
    }
    if (on)
        ifr.ifr_flags |= IFF_PROMISC;
    else
        ifr.ifr_flags &= ~IFF_PROMISC;
    if (ioctl(sock, SIOCSIFFLAGS, &ifr) < 0) {
        KOLOG(KO_ERR, "[Error]Set Interface Flags %s: %s", ifname, strerror(errno));
        return -1;
    }
    return 0;
}
