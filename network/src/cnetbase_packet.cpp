// CNetBase: the port's addresses, sockets bound to its device, raw IPv4/UDP
// and PPPoE frames on a packet socket, ARP and neighbour discovery, and a TCP
// connect with a time-out.
#include "cnetbase.h"

#include "arp_packet.h"
#include "clock.h"
#include "koutil.h"
#include "netlog.h"
#include "unitpath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int64_t kSliceUs = 250000;   // longest single poll: the exit flag is seen within it
// Clock-read brackets of a receive stamp's conversion: tries, and a span
// tight enough to stop at.
constexpr int kBracketTries = 4;
constexpr int64_t kBracketTightNs = 20000;
constexpr unsigned char kBroadcastMAC[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The interface part of a bind device ("p1:2" -> "p1"); false when empty or
// too long for an interface name.
bool deviceOf(const char* bindDev, char out[IFNAMSIZ])
{
    // strcspn gives the whole length when there is no colon, so a plain device name passes
    // unchanged. The limit leaves one of the IFNAMSIZ bytes for the NUL.
    size_t len = strcspn(bindDev, ":");
    out[0] = '\0';
    if (len == 0 || len >= IFNAMSIZ)
        return false;
    memcpy(out, bindDev, len);
    out[len] = '\0';
    return true;
}

// Splits microseconds into the two fields: 1500000 becomes 1 s and 500000 us.
timeval toTimeval(int64_t us)
{
    timeval tv;
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

// SO_BINDTODEVICE on the interface of the bind device; false when the
// device is empty, unknown or the option is refused.
bool bindToDevice(int sock, const char* bindDev)
{
    char dev[IFNAMSIZ];
    if (!deviceOf(bindDev, dev) || if_nametoindex(dev) == 0)
        return false;
    return setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, dev, static_cast<socklen_t>(strlen(dev))) == 0;
}

// Builds the link-level destination for sendto on a packet socket. ethProtoNet must already be in
// network byte order, as from htons, and mac must point to 6 bytes. With the SOCK_DGRAM sockets of
// openEthPacket the kernel writes the Ethernet header from this address.
sockaddr_ll linkDest(int ifindex, int ethProtoNet, const unsigned char* mac)
{
    sockaddr_ll ll;
    memset(&ll, 0, sizeof ll);
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = static_cast<uint16_t>(ethProtoNet);
    ll.sll_ifindex = ifindex;
    ll.sll_hatype = 1;
    ll.sll_pkttype = memcmp(mac, kBroadcastMAC, 6) == 0 ? PACKET_BROADCAST : 0;
    ll.sll_halen = 6;
    memcpy(ll.sll_addr, mac, 6);
    return ll;
}

}  // namespace

// Deadlines and send times in these methods are readings of this clock, in microseconds, so they
// may be compared and subtracted directly. Time-outs are added to it and are therefore in
// microseconds too.
int64_t CNetBase::clockUs()
{
    timeval tv;
    ko_get_clock(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Turns the kernel's receive stamp into a time that callers can set against clockUs: the
// datagram's age is measured on the wall clock and taken off a monotonic reading. Without a stamp
// the present time is used. mh must come from recvDatagram with its control buffer still alive.
int64_t CNetBase::arrivalUs(const struct msghdr& mh)
{
    const cmsghdr* stampMsg = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(const_cast<msghdr*>(&mh)); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&mh), c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec)))
            stampMsg = c;
    if (!stampMsg)
        return clockUs();
    timespec stamp;
    memcpy(&stamp, CMSG_DATA(stampMsg), sizeof stamp);
    // The kernel stamps on the wall clock only. Read wall, monotonic, wall:
    // the wall clock at the monotonic reading lies between the two wall
    // readings, and the first one is taken. A thread held between the reads
    // then makes the datagram look younger, so its arrival later, never
    // earlier; the tightest of a few brackets keeps that error small.
    b500::Clock& c = b500::clock();
    int64_t wallNs = 0, monoNs = 0, spanNs = -1;
    // Stops at the first bracket that is tight enough, else keeps the narrowest of the tries.
    // Spans of 50000, 30000 and 15000 ns end the loop after the third, and the third is used.
    for (int i = 0; i < kBracketTries && (spanNs < 0 || spanNs > kBracketTightNs); ++i) {
        const int64_t before = b500::toNs(c.realtime());
        const int64_t mono = c.monotonicNs();
        const int64_t after = b500::toNs(c.realtime());
        if (after < before)
            continue;   // the wall clock was set back in between
        if (spanNs < 0 || after - before < spanNs) {
            wallNs = before;
            monoNs = mono;
            spanNs = after - before;
        }
    }
    // The wall clock went back inside every bracket, so no pair of readings can be used.
    if (spanNs < 0)
        return clockUs();
    const int64_t ageNs = wallNs - b500::toNs(stamp);
    // A wall clock that jumped since the stamp tells nothing: now, which is
    // never early either.
    if (ageNs < 0 || ageNs > b500::kNsPerSec)
        return monoNs / 1000;
    // With a monotonic reading of 10000000000 ns and an age of 3000000 ns, the arrival is 9997000
    // us.
    return (monoNs - ageNs) / 1000;
}

// Wraps recvmsg so that the caller gets the payload, the sender and the control messages in one
// call. The result and errno are those of recvmsg. control must be aligned for a cmsghdr and
// outlive the use of pMh, which goes on pointing into it.
ssize_t recvDatagram(int sock, void* buf, size_t len, void* from, socklen_t fromLen, void* control,
                     size_t controlLen, int flags, struct msghdr* pMh)
{
    iovec iov = {buf, len};
    memset(pMh, 0, sizeof *pMh);
    pMh->msg_name = from;
    pMh->msg_namelen = from ? fromLen : 0;
    pMh->msg_iov = &iov;
    pMh->msg_iovlen = 1;
    pMh->msg_control = control;
    pMh->msg_controllen = controlLen;
    ssize_t n = recvmsg(sock, pMh, flags);
    // iov lives on this stack frame, so the pointer to it is taken out before pMh goes back to the
    // caller.
    pMh->msg_iov = nullptr;
    pMh->msg_iovlen = 0;
    return n;
}

// Waits for one descriptor: 1 when poll reports an event, 0 when the deadline passes, -1 on
// failure. An error or hang-up event also gives 1, so the caller has to learn the outcome from its
// next call on the descriptor. A descriptor that is not open is reported by poll as an event,
// POLLNVAL, and is turned into -1 here.
int CNetBase::waitReady(int fd, short events, int64_t deadlineUs)
{
    struct pollfd p = {fd, events, 0};
    int rc = waitReadyAny(&p, 1, clockUs(), deadlineUs);
    if (rc > 0)
        return (p.revents & POLLNVAL) ? -1 : 1;
    return rc;
}

// Polls in slices until an event, a failure, the exit flag (if bStopOnExit) or the deadline. nowUs
// is the caller's own clock reading and saves one for the first round. A deadline already past
// still gets one poll with no wait, so events that are pending are found.
int CNetBase::waitReadyAny(struct pollfd* fds, int count, int64_t nowUs, int64_t deadlineUs, bool bStopOnExit)
{
    for (bool first = true;; first = false) {
        if (bStopOnExit && isExecExit())
            return -1;
        int64_t left = deadlineUs - (first ? nowUs : clockUs());
        int64_t slice = left <= 0 ? 0 : (left < kSliceUs ? left : kSliceUs);
        // Rounding up keeps a remainder below 1 ms from becoming a zero time-out, which would spin
        // until the deadline: 1 us left waits 1 ms. A deadline 600 ms away gives slices of 250,
        // 250 and about 100 ms, then a last poll of 0.
        int rc = poll(fds, static_cast<nfds_t>(count), static_cast<int>((slice + 999) / 1000));
        if (rc > 0)
            return rc;
        if (rc < 0 && errno != EINTR)
            return -1;
        // Reached after a slice without events or an interrupted poll. left was taken before the
        // poll, so the time-out is reported only after a poll made at or past the deadline.
        if (left <= 0)
            return bStopOnExit && isExecExit() ? -1 : 0;
    }
}

// --- addresses of the port ---------------------------------------------------

int CNetBase::ownInet4(in_addr* pAddr, in_addr* pMask)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    // The whole bind device name is used here, with any part after the colon, because the kernel
    // looks IPv4 addresses up by that label. deviceOf, in contrast, cuts it for the socket option.
    // The cleared ifr supplies the NUL.
    size_t len = strlen(m_szBindDevName);
    if (len == 0 || len >= sizeof ifr.ifr_name)
        return -1;
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    memcpy(ifr.ifr_name, m_szBindDevName, len);
    // The address the port records as its own is asked for: ports that
    // share a device (and its label) each have theirs on it. The kernel
    // answers with the label's first address when it holds no such one.
    auto* own = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
    own->sin_family = AF_INET;
    char ownText[128];
    if (readSysCtrlConf("inet4_ip", ownText) == 0)
        readINET4Addr(ownText, &own->sin_addr);
    int ret = -1;
    if (ioctl(sock, SIOCGIFADDR, &ifr) == 0) {
        *pAddr = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr;
        ret = 0;
        if (pMask) {
            // ifr still holds the address just returned, so the mask asked for is that of the same
            // address. The answer overwrites the same storage, which is why the address was copied
            // out first.
            if (ioctl(sock, SIOCGIFNETMASK, &ifr) == 0)
                *pMask = reinterpret_cast<sockaddr_in*>(&ifr.ifr_netmask)->sin_addr;
            else
                ret = -1;
        }
    }
    close(sock);
    return ret;
}

// Each output may be null. All are cleared first and filled only when everything was read, so a
// failure leaves zeros and not a mixture. The gateway attribute must be readable even when
// pGateway is null, otherwise the call fails.
int CNetBase::getINET4Info(in_addr* pAddr, in_addr* pMask, in_addr* pGateway)
{
    for (in_addr* p : {pAddr, pMask, pGateway})
        if (p)
            p->s_addr = 0;
    in_addr addr{}, mask{}, gw{};
    if (ownInet4(&addr, &mask) != 0)
        return -1;
    char text[128];
    if (readSysCtrlConf("inet4_gw", text) != 0)
        return -1;
    readINET4Addr(text, &gw);
    if (pAddr)
        *pAddr = addr;
    if (pMask)
        *pMask = mask;
    if (pGateway)
        *pGateway = gw;
    return 0;
}

// Needs more than an address: getINET4Info must succeed, so the gateway attribute has to be
// readable as well.
int CNetBase::isINET4Connected()
{
    in_addr addr{};
    return getINET4Info(&addr, nullptr, nullptr) == 0 && addr.s_addr != 0 ? 1 : 0;
}

// Picks the port's address from the kernel's list: the recorded address if the device holds it,
// else the first on the device that is not link-local or site-local. Each output may be null.
// Unlike the IPv4 method, an unreadable gateway attribute is no failure here, and the gateway may
// be filled in even when no address is found and -1 is returned.
int CNetBase::getINET6Info(in6_addr* pAddr, int* pPrefixLen, in6_addr* pGateway)
{
    if (pAddr)
        *pAddr = in6addr_any;
    if (pPrefixLen)
        *pPrefixLen = 0;
    if (pGateway)
        *pGateway = in6addr_any;
    FILE* f = fopen(b500::unitPath("/proc/net/if_inet6").c_str(), "re");
    if (!f)
        return -1;
    // Without a device the index is not positive; the loop below is then skipped and the call ends
    // with -1.
    const int ifindex = getBindDevIface();
    // The address the port records as its own comes first: ports that share
    // a device (an alias, its parent) each have theirs on it.
    in6_addr own = in6addr_any;
    char ownText[128];
    if (readSysCtrlConf("inet6_ip", ownText) == 0)
        readINET6Addr(ownText, &own);
    bool any = false, done = false;
    in6_addr addr = in6addr_any;
    int prefix = 0;
    char line[128];
    while (!done && ifindex > 0 && fgets(line, sizeof line, f)) {
        char g[8][5];
        unsigned idx, plen, scope, flags;
        char dev[21];
        // The list gives an address as 32 hex digits without colons, so it is read in eight groups
        // of four and joined with colons for inet_pton. The widths in the format match g and dev,
        // with one byte left in each for the NUL.
        if (sscanf(line, "%4s%4s%4s%4s%4s%4s%4s%4s %08x %02x %02x %02x %20s", g[0], g[1], g[2], g[3], g[4], g[5],
                   g[6], g[7], &idx, &plen, &scope, &flags, dev) != 13)
            continue;
        if (static_cast<int>(idx) != ifindex)
            continue;
        char text[64];
        snprintf(text, sizeof text, "%s:%s:%s:%s:%s:%s:%s:%s", g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
        in6_addr a;
        if (inet_pton(AF_INET6, text, &a) != 1)
            continue;
        // Link-local fe80::/10 and site-local fec0::/10 are not the port's address.
        if (a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) >= 0x80)
            continue;
        // The first one stays unless the port's own comes later.
        const bool isOwn = memcmp(&a, &own, sizeof a) == 0;
        // Suppose the recorded address is third of three: the first is kept for the time being,
        // the second is skipped and the third replaces the first.
        if (any && !isOwn)
            continue;
        addr = a;
        prefix = static_cast<int>(plen);
        any = true;
        // With no recorded address there is nothing better to wait for, so the first usable line
        // ends the search.
        done = isOwn || IN6_IS_ADDR_UNSPECIFIED(&own);
    }
    fclose(f);
    char text[128];
    if (readSysCtrlConf("inet6_gw", text) == 0 && pGateway)
        readINET6Addr(text, pGateway);
    if (!any)
        return -1;
    if (pAddr)
        *pAddr = addr;
    if (pPrefixLen)
        *pPrefixLen = prefix;
    return 0;
}

int CNetBase::isINET6Connected()
{
    in6_addr addr = in6addr_any;
    return getINET6Info(&addr, nullptr, nullptr) == 0 && !IN6_IS_ADDR_UNSPECIFIED(&addr) ? 1 : 0;
}

// --- sockets --------------------------------------------------------------------

int CNetBase::openEthPacket(int iEthProto, int bBind)
{
    NETLOG_MOD(ETHPACKET_DBGLEVEL, 0, "start ...");
    int ret = 0;
    int sock = -1;
    // iEthProto is in network byte order, as socket and sll_protocol both expect; callers pass
    // htons(ETH_P_ARP) and the like. The socket leaves the Ethernet header to the kernel, so
    // payloads start right after it.
    const int ifindex = getBindDevIface();
    if (ifindex <= 0)
        ret = 11;   // no device: nothing to send on
    else {
        sock = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, iEthProto);
        if (sock < 0)
            ret = 11;
    }
    // Binding limits reception to the port's interface; an unbound packet socket takes frames of
    // its protocol from every interface. For the bind itself the kernel goes by the protocol and
    // the index.
    if (!ret && bBind) {
        sockaddr_ll ll;
        memset(&ll, 0, sizeof ll);
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = static_cast<uint16_t>(iEthProto);
        ll.sll_ifindex = ifindex;
        ll.sll_hatype = 1;
        ll.sll_halen = 6;
        memcpy(ll.sll_addr, getBindDevHWAddr(0), 6);
        if (bind(sock, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0)
            ret = 12;
    }
    if (ret && sock >= 0) {
        close(sock);
        sock = -1;
    }
    NETLOG_MOD(ETHPACKET_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return sock;
}

// Builds the local address for a bind and refuses when the port has none of its own. port is in
// host byte order; a value outside 1 to 65535 becomes 0, which lets the kernel choose. On failure
// *pLen is 0, but *pAddr may be partly filled, so the result has to be checked before it is used.
int CNetBase::getPortSockAddr(int family, int port, sockaddr_storage* pAddr, socklen_t* pLen)
{
    sockaddr_storage ss;
    memset(&ss, 0, sizeof ss);
    socklen_t len = 0;
    const uint16_t netPort = htons(static_cast<uint16_t>(port > 0 && port <= 0xFFFF ? port : 0));
    int ret = -1;
    // An address the port records as its own, and the device no longer
    // holds, leaves it none: the device's first may be another port's.
    char text[128];
    if (family == AF_INET) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
        sa->sin_family = AF_INET;
        sa->sin_port = netPort;
        len = sizeof *sa;
        in_addr recorded{};
        if (readSysCtrlConf("inet4_ip", text) == 0)
            readINET4Addr(text, &recorded);
        // A recorded address must match what the device reports: if the port recorded one ending
        // in 5 and the device answers with one ending in 2, the call fails. With nothing recorded,
        // the device's address is taken.
        if (ownInet4(&sa->sin_addr, nullptr) == 0 && sa->sin_addr.s_addr != 0 &&
            (recorded.s_addr == 0 || recorded.s_addr == sa->sin_addr.s_addr))
            ret = 0;
    } else if (family == AF_INET6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = netPort;
        len = sizeof *sa;
        in6_addr recorded = in6addr_any;
        if (readSysCtrlConf("inet6_ip", text) == 0)
            readINET6Addr(text, &recorded);
        if (getINET6Info(&sa->sin6_addr, nullptr, nullptr) == 0 && !IN6_IS_ADDR_UNSPECIFIED(&sa->sin6_addr) &&
            (IN6_IS_ADDR_UNSPECIFIED(&recorded) || IN6_ARE_ADDR_EQUAL(&recorded, &sa->sin6_addr)))
            ret = 0;
    }
    if (pAddr)
        *pAddr = ss;
    if (pLen)
        *pLen = ret ? 0 : len;
    return ret;
}

// Opens a socket bound to both the port's device and its own address. The result is the
// descriptor, which the caller closes, or -1. *pStep is 0 on success, else the failed step: 13 no
// address, 11 no socket, 12 device not bound, 21 address not bound.
int CNetBase::openPortSocket(int family, int type, int proto, int port, int* pStep)
{
    int ret = 0;
    sockaddr_storage self;
    socklen_t len = 0;
    int s = -1;
    // No address of its own: nothing is opened, so nothing can leave with
    // the address that the kernel would pick from another port.
    if (getPortSockAddr(family, port, &self, &len) != 0)
        ret = 13;
    else if ((s = socket(family, type | SOCK_CLOEXEC, proto)) < 0)
        ret = 11;
    else if (!bindToDevice(s, m_szBindDevName))
        ret = 12;
    // A fixed port may still be held by connections of an earlier socket that are winding down;
    // without this option the bind could be refused. A port chosen by the kernel has no need of
    // it.
    if (!ret && port > 0) {
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    if (!ret && bind(s, reinterpret_cast<sockaddr*>(&self), len) < 0)
        ret = 21;
    if (ret && s >= 0) {
        close(s);
        s = -1;
    }
    if (ret)
        NETLOG(NETLOG_ERR, "create %s socket fail(ret=%d)!", family == AF_INET6 ? "INET6" : "INET4", ret);
    if (pStep)
        *pStep = ret;
    return s;
}

// A socket of the family on the bind device; with a local port, bound to the
// port's own address and that port.
static int openOnBindDevice(CNetBase& port, int family, int type, int proto, int localPort)
{
    // Without a local port the socket is tied to the device alone and the kernel picks the source
    // address. It therefore opens even when getPortSockAddr would find no address for the port.
    if (localPort > 0)
        return port.openPortSocket(family, type, proto, localPort);
    int s = socket(family, type | SOCK_CLOEXEC, proto);
    int ret = s < 0 ? 11 : 0;
    if (!ret && !bindToDevice(s, port.getBindDevName())) {
        ret = 12;
        close(s);
        s = -1;
    }
    if (ret)
        NETLOG(NETLOG_ERR, "create %s socket fail(ret=%d)!", family == AF_INET6 ? "INET6" : "INET4", ret);
    return s;
}

int CNetBase::openINET4Socket(int type, int proto, int port)
{
    return openOnBindDevice(*this, AF_INET, type, proto, port);
}

int CNetBase::openINET6Socket(int type, int proto, int port)
{
    return openOnBindDevice(*this, AF_INET6, type, proto, port);
}

// timeout is in microseconds; a negative one leaves the waiting to connect itself. The socket
// stays open and belongs to the caller in every case, and after a failure its connection attempt
// may still be under way.
int CNetBase::connectTCP(int sock, const sockaddr* addr, int timeout)
{
    if (sock < 0 || !addr)
        return -1;
    // The length has to fit the family, so families other than the two IP ones are refused instead
    // of guessed at.
    socklen_t len;
    if (addr->sa_family == AF_INET)
        len = sizeof(sockaddr_in);
    else if (addr->sa_family == AF_INET6)
        len = sizeof(sockaddr_in6);
    else
        return -1;
    if (timeout < 0)
        return connect(sock, addr, len) == 0 ? 0 : -1;

    const int flags = fcntl(sock, F_GETFL);
    if (flags < 0)
        return -1;
    // A socket that was non-blocking already is left as it is; otherwise the old flags are put
    // back at the end, on success and on failure.
    const bool changed = !(flags & O_NONBLOCK);
    if (changed && fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    int ret = -1;
    const int64_t deadline = clockUs() + timeout;
    // A non-blocking connect may finish at once. Otherwise it fails with EINPROGRESS and becomes
    // writable when the handshake ends; any other error is final.
    if (connect(sock, addr, len) == 0)
        ret = 0;
    else if (errno == EINPROGRESS && waitReady(sock, POLLOUT, deadline) == 1) {
        // Writable also means failed: the pending error says which.
        int err = 0;
        socklen_t elen = sizeof err;
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &elen) == 0 && err == 0)
            ret = 0;
    }
    if (changed)
        fcntl(sock, F_SETFL, flags);
    return ret;
}

// --- frames -------------------------------------------------------------------------

int CNetBase::sendPPPoEPacket(int sock, const char* pDstMAC, int iEthProto, int code, int sessionId,
                              const void* payload, int len)
{
    // A null payload is allowed with length 0. The upper bound comes from the 16-bit length field.
    // iEthProto goes to linkDest unchanged and must be in network byte order.
    if (sock < 0 || !pDstMAC || (!payload && len > 0) || len < 0 || len > 0xFFFF)
        return -1;
    std::vector<unsigned char> frame(6 + static_cast<size_t>(len));
    // The PPPoE header: version 1 and type 1 share the first byte, followed by the code, the
    // session and the payload length, both high byte first. Session 0x1234 gives 0x12, 0x34, and
    // 300 bytes of payload give 0x01, 0x2C.
    frame[0] = 0x11;
    frame[1] = static_cast<unsigned char>(code);
    frame[2] = static_cast<unsigned char>((sessionId >> 8) & 0xFF);
    frame[3] = static_cast<unsigned char>(sessionId & 0xFF);
    frame[4] = static_cast<unsigned char>((len >> 8) & 0xFF);
    frame[5] = static_cast<unsigned char>(len & 0xFF);
    if (len > 0)
        memcpy(frame.data() + 6, payload, static_cast<size_t>(len));
    sockaddr_ll ll = linkDest(getBindDevIface(), iEthProto, reinterpret_cast<const unsigned char*>(pDstMAC));
    ssize_t sent = sendto(sock, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
    (void)sent;
    // The outcome of sendto is left out of the result, so 0 says that the arguments were accepted,
    // not that the frame went out.
    return 0;
}

// Builds an IPv4 header around the payload and sends it to the MAC that ARP gives for the
// destination, so the call can block for up to 2 s before sending. sock has to be a packet socket
// that takes the payload without an Ethernet header, as openEthPacket opens.
int CNetBase::sendINET4Packet(int sock, int ttl, int proto, const in_addr* pDst, const void* payload, int len)
{
    NETLOG_MOD(ETHPACKET_DBGLEVEL, 0, "start ...");
    int ret = 0;
    if (sock < 0)
        ret = 1;
    else if (!pDst || pDst->s_addr == 0)
        ret = 2;
    else if (proto < 1)
        ret = 3;
    else if (!payload || len < 1 || len > 0xFFFF - 20)
        ret = 4;
    unsigned char mac[6];
    in_addr self{};
    if (!ret) {
        getINET4Info(&self, nullptr, nullptr);
        // Broadcast needs no resolution. Other destinations are asked for directly and not through
        // the gateway, so they have to answer ARP on the link.
        if (pDst->s_addr == INADDR_BROADCAST)
            memcpy(mac, kBroadcastMAC, 6);
        else if (arpEthINET4(2000000, pDst, mac, nullptr) != 0)
            ret = 12;
    }
    if (!ret) {
        std::vector<unsigned char> pkt(20 + static_cast<size_t>(len));
        const int total = 20 + len;
        // Version 4 and a header of five 32-bit words, so 20 bytes without options. Fields not set
        // here stay 0, among them the identification and the fragment offset.
        pkt[0] = 0x45;
        pkt[2] = static_cast<unsigned char>(total >> 8);
        pkt[3] = static_cast<unsigned char>(total & 0xFF);
        pkt[8] = static_cast<unsigned char>(ttl);
        pkt[9] = static_cast<unsigned char>(proto);
        memcpy(&pkt[12], &self, 4);
        memcpy(&pkt[16], pDst, 4);
        // The checksum field is still 0 at this point, as the sum requires. The result is copied
        // in as it is returned, without a byte swap.
        uint16_t sum = u16CheckSum(pkt.data(), 20);
        memcpy(&pkt[10], &sum, 2);
        memcpy(&pkt[20], payload, static_cast<size_t>(len));
        sockaddr_ll ll = linkDest(getBindDevIface(), htons(ETH_P_IP), mac);
        if (sendto(sock, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0)
            ret = 22;
    }
    NETLOG_MOD(ETHPACKET_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Puts a UDP header in front of the payload and passes both on as the payload of sendINET4Packet.
// srcPort and dstPort are copied byte for byte, so they must already be in network byte order,
// unlike the port of openPortSocket. The largest payload is 65507 bytes: 65535 less 20 for the IP
// header and 8 for the UDP header.
int CNetBase::sendUDPV4Packet(int sock, int ttl, const in_addr* pDst, int srcPort, int dstPort,
                              const void* payload, int len)
{
    if (sock < 0 || !pDst || pDst->s_addr == 0 || !payload || len <= 0 || len > 0xFFFF - 28)
        return -1;
    in_addr self{};
    // sendINET4Packet looks the source address up again with the same call. The checksum covers
    // the address read here, so both have to yield the same one.
    getINET4Info(&self, nullptr, nullptr);
    const int udpLen = 8 + len;
    // Pseudo header, UDP header and payload in one block for the checksum.
    std::vector<unsigned char> buf(12 + static_cast<size_t>(udpLen));
    memcpy(&buf[0], &self, 4);
    memcpy(&buf[4], pDst, 4);
    // The pseudo header is the two addresses, a zero byte, protocol 17 and the UDP length. It
    // takes part in the sum but is not sent: udp starts 12 bytes in.
    buf[9] = 17;
    buf[10] = static_cast<unsigned char>(udpLen >> 8);
    buf[11] = static_cast<unsigned char>(udpLen & 0xFF);
    unsigned char* udp = &buf[12];
    uint16_t sport = static_cast<uint16_t>(srcPort), dport = static_cast<uint16_t>(dstPort);
    memcpy(udp, &sport, 2);
    memcpy(udp + 2, &dport, 2);
    udp[4] = static_cast<unsigned char>(udpLen >> 8);
    udp[5] = static_cast<unsigned char>(udpLen & 0xFF);
    memcpy(udp + 8, payload, static_cast<size_t>(len));
    uint16_t sum = u16CheckSum(buf.data(), static_cast<int>(buf.size()));
    if (sum == 0)
        sum = 0xFFFF;   // 0 would say "no checksum"
    memcpy(udp + 6, &sum, 2);
    return sendINET4Packet(sock, ttl, IPPROTO_UDP, pDst, udp, udpLen);
}

// --- ARP and neighbour discovery ------------------------------------------------

int CNetBase::arpEthINET4(int timeout, const in_addr* pTarget, void* pMAC, timeval* pRespTime)
{
    NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "start ...");
    if (pMAC)
        memset(pMAC, 0, 6);
    if (pRespTime)
        *pRespTime = timeval{};
    int ret = 0;
    if (!pTarget) {
        NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "done!(ret=%d)", 1);
        return -1;
    }
    // The deadline is set before the socket is opened, so setting up counts against it. A timeout
    // of 0 or less means one second. One request is sent and not repeated.
    const int64_t deadline = clockUs() + (timeout > 0 ? timeout : 1000000);
    // The socket is open and bound before the request leaves, so a quick reply waits in its queue
    // instead of being lost.
    int sock = openEthPacket(htons(ETH_P_ARP), 1);
    if (sock < 0)
        ret = 11;
    else {
        // The reply's time is when the kernel took it, not when this
        // process got to read it.
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    int64_t sentAt = 0;
    unsigned char own[6];
    in_addr self{};
    if (!ret) {
        // Kept in a copy of its own, since each reply is checked against it further down.
        memcpy(own, getBindDevHWAddr(0), 6);
        getINET4Info(&self, nullptr, nullptr);
        ArpPacket req;
        // The target hardware address stays zero in the request, being what is asked for.
        memset(&req, 0, sizeof req);
        req.htype = htons(1);
        req.ptype = htons(ETH_P_IP);
        req.hlen = 6;
        req.plen = 4;
        req.op = htons(1);
        memcpy(req.sha, own, 6);
        memcpy(req.spa, &self, 4);
        memcpy(req.tpa, pTarget, 4);
        sockaddr_ll ll = linkDest(getBindDevIface(), htons(ETH_P_ARP), kBroadcastMAC);
        // Read right before sending, so that the response time leaves out the set-up above.
        sentAt = clockUs();
        if (sendto(sock, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != sizeof req)
            ret = 21;
    }
    bool answered = false;
    while (!ret && !answered) {
        int64_t left = deadline - clockUs();
        if (isExecExit() || left <= 0) {
            NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "arp time out!");
            break;
        }
        NETLOG_MOD(ADDRRES_DBGLEVEL, 1, "try listen arp(sec=%d, usec=%d) ...", static_cast<int>(left / 1000000),
                   static_cast<int>(left % 1000000));
        int r = waitReady(sock, POLLIN, deadline);
        // A failed wait ends the loop unless the exit flag caused it; that case and a time-out go
        // back to the top, where they are logged and end the loop. Both ways out lead to step 51.
        if (r < 0 && !isExecExit())
            break;
        if (r <= 0)
            continue;
        ArpPacket rep;
        sockaddr_ll from;
        memset(&from, 0, sizeof from);
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
        msghdr mh;
        ssize_t n =
            recvDatagram(sock, &rep, sizeof rep, &from, sizeof from, control, sizeof control, MSG_DONTWAIT, &mh);
        // Short frames are dropped. Padding that Ethernet adds behind the ARP data does no harm,
        // because recvmsg cuts off what does not fit into rep.
        if (n < static_cast<ssize_t>(sizeof rep))
            continue;
        // A reply that came inside a VLAN reaches this socket untagged,
        // marked for another host: it answered no untagged request.
        if (from.sll_pkttype != PACKET_HOST && from.sll_pkttype != PACKET_BROADCAST)
            continue;
        // Only the target's reply to us: a gratuitous announcement or a reply
        // to someone else proves nothing about our request.
        if (ntohs(rep.op) != 2 || ntohs(rep.htype) != 1 || ntohs(rep.ptype) != ETH_P_IP ||
            memcmp(rep.spa, pTarget, 4) != 0 || memcmp(rep.tha, own, 6) != 0)
            continue;
        answered = true;
        if (pMAC)
            memcpy(pMAC, rep.sha, 6);
        if (pRespTime)
            *pRespTime = toTimeval(arrivalUs(mh) - sentAt);
    }
    if (!ret && !answered)
        ret = 51;
    if (sock >= 0)
        close(sock);
    NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Tests whether the next hop towards the target answers ARP: the target itself when it is on the
// port's subnet, else the gateway. The response time is then that of whichever was asked. Unset
// and broadcast targets are refused.
int CNetBase::arpEthINET4Target(int timeout, const in_addr* pTarget, timeval* pRespTime)
{
    NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "start ...");
    if (pRespTime)
        *pRespTime = timeval{};
    int ret = 0;
    in_addr self{}, mask{}, gw{};
    if (!pTarget)
        ret = 1;
    else if (pTarget->s_addr == 0)
        ret = 2;
    else if (pTarget->s_addr == INADDR_BROADCAST)
        ret = 3;
    else if (getINET4Info(&self, &mask, &gw) != 0)
        ret = 11;
    else if ((pTarget->s_addr & mask.s_addr) == (self.s_addr & mask.s_addr)) {
        if (arpEthINET4(timeout, pTarget, nullptr, pRespTime) != 0)
            ret = 21;
    } else if (gw.s_addr == 0)
        ret = 31;
    else if (arpEthINET4(timeout, &gw, nullptr, pRespTime) != 0)
        ret = 31;
    NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Opens a raw ICMPv6 socket for neighbour discovery; the caller closes it. The hop limit is set
// for multicast and unicast alike, and neighbours drop solicitations that do not arrive with 255.
// SO_DONTROUTE keeps packets off gateways. The received hop limit must be switched on here, or
// inet6_addrres_recvadv would find none and refuse every advertisement.
int sock_inet6_neighdisc(int hops)
{
    int sock = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (sock < 0)
        return -1;
    int one = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_DONTROUTE, &one, sizeof one) < 0 ||
        setsockopt(sock, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) < 0 ||
        setsockopt(sock, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) < 0 ||
        setsockopt(sock, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &one, sizeof one) < 0) {
        close(sock);
        return -1;
    }
    // An advertisement's time is when the kernel took it.
    setsockopt(sock, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    return sock;
}

// Reads until an advertisement for pTarget with a link-layer address arrives; anything else is
// logged or dropped and the wait goes on to the same deadline. pRecvTime receives a point in time
// on the clockUs scale, not a duration. A null or zero pTimeout puts the deadline at now, so the
// call returns -1 without reading.
int inet6_addrres_recvadv(int logLevel, unsigned char* buf, int bufSize, int sock, const sockaddr_in6* pTarget,
                          const timeval* pTimeout, unsigned char* pMAC, timeval* pRecvTime)
{
    if (pMAC)
        memset(pMAC, 0, 6);
    if (pRecvTime)
        *pRecvTime = timeval{};
    // 24 bytes are the fixed part of an advertisement: 8 of header and 16 of target address. The
    // options follow.
    if (!buf || bufSize < 24 || sock < 0 || !pTarget)
        return -1;
    int64_t wait = pTimeout ? static_cast<int64_t>(pTimeout->tv_sec) * 1000000 + pTimeout->tv_usec : 0;
    const int64_t deadline = CNetBase::clockUs() + (wait > 0 ? wait : 0);
    char want[INET6_ADDRSTRLEN], got[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &pTarget->sin6_addr, want, sizeof want);
    for (;;) {
        if (CNetBase::isExecExit()) {
            NETLOG_MOD(logLevel, 0, "app exit now, quit address resolve ...");
            return -1;
        }
        if (CNetBase::clockUs() >= deadline) {
            NETLOG_MOD(logLevel, 0, "time out, quit address resolve ...");
            return -1;
        }
        if (CNetBase::waitReady(sock, POLLIN, deadline) != 1)
            continue;
        sockaddr_in6 from;
        memset(&from, 0, sizeof from);
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int)) * 4 + CMSG_SPACE(sizeof(timespec))];
        msghdr mh;
        ssize_t n = recvDatagram(sock, buf, static_cast<size_t>(bufSize), &from, sizeof from, control, sizeof control,
                                 MSG_DONTWAIT, &mh);
        // MSG_DONTWAIT makes this return at once if the datagram that woke the poll is gone, so
        // the deadline is still kept.
        if (n < 0) {
            NETLOG_MOD(logLevel, 0, "receive ICMPv6 packet fail.");
            continue;
        }
        // The interfaces are compared only when both sides name one; a scope of 0 on either side
        // matches.
        if (from.sin6_scope_id && pTarget->sin6_scope_id && from.sin6_scope_id != pTarget->sin6_scope_id) {
            char ours[IF_NAMESIZE] = "?", theirs[IF_NAMESIZE] = "?";
            if_indextoname(pTarget->sin6_scope_id, ours);
            if_indextoname(from.sin6_scope_id, theirs);
            NETLOG_MOD(logLevel, 0, "received ICMPv6 packet isn't from %s, it's from %s.", ours, theirs);
            continue;
        }
        // A raw ICMPv6 socket delivers the message without its IPv6 header, so buf[0] is the
        // ICMPv6 type and buf[1] the code.
        if (n < 24 || buf[0] != ND_NEIGHBOR_ADVERT || buf[1] != 0) {
            NETLOG_MOD(logLevel, 0, "received ICMPv6 packet isn't Neighbor Advertisement packet.");
            continue;
        }
        // Only a neighbour on the link can send hop limit 255 (RFC 4861 7.1.2).
        int hopLimit = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT && c->cmsg_len >= CMSG_LEN(sizeof(int)))
                memcpy(&hopLimit, CMSG_DATA(c), sizeof hopLimit);
        if (hopLimit != 255) {
            NETLOG_MOD(logLevel, 0, "received Neighbor Advertisement packet has hop limit %d, not 255.", hopLimit);
            continue;
        }
        if (memcmp(buf + 8, &pTarget->sin6_addr, 16) != 0) {
            inet_ntop(AF_INET6, buf + 8, got, sizeof got);
            NETLOG_MOD(logLevel, 0, "received Neighbor Advertisement packet is for %s, not for %s.", got, want);
            continue;
        }
        bool have = false;
        unsigned char mac[6];
        // Each option starts with its type and its length in units of 8 bytes. In a 32-byte
        // advertisement, off is 24 and a length byte of 1 gives 8, which just fits, and the MAC is
        // in bytes 26 to 31. The loop condition makes sure that both leading bytes were received.
        for (ssize_t off = 24; off + 2 <= n;) {
            int olen = buf[off + 1] * 8;
            // A length of 0 would never advance off, and an option that runs past the received
            // bytes cannot be read; both end the walk, keeping an address already found.
            if (olen == 0 || off + olen > n)
                break;
            if (buf[off] == ND_OPT_TARGET_LINKADDR && olen >= 8) {
                memcpy(mac, buf + off + 2, 6);
                have = true;
            }
            off += olen;
        }
        // An advertisement may come without the address option; it gives no MAC, so the wait goes
        // on.
        if (!have)
            continue;
        if (pMAC)
            memcpy(pMAC, mac, 6);
        if (pRecvTime)
            *pRecvTime = toTimeval(CNetBase::arrivalUs(mh));
        return 0;
    }
}

// The IPv6 counterpart of arpEthINET4: sends one Neighbor Solicitation and lets
// inet6_addrres_recvadv wait for the answer. timeout is in microseconds; with 0 or less there is
// no waiting and no default, so the call fails with step 51. Outputs may be null and are zero on
// failure.
int CNetBase::inet6ND_AddrRes(int timeout, const in6_addr* pTarget, void* pMAC, timeval* pRespTime)
{
    NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "start ...");
    if (pMAC)
        memset(pMAC, 0, 6);
    if (pRespTime)
        *pRespTime = timeval{};
    int ret = 0;
    const int ifindex = getBindDevIface();
    int sock = -1;
    if (!pTarget)
        ret = 1;
    else if (ifindex <= 0 || (sock = sock_inet6_neighdisc(255)) < 0)
        ret = 11;
    else if (!bindToDevice(sock, m_szBindDevName))
        ret = 12;
    if (!ret) {
        icmp6_filter filter;
        // Blocks every ICMPv6 type and then lets advertisements through, so other traffic does not
        // fill the socket's queue. This is in place before the solicitation is sent.
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ND_NEIGHBOR_ADVERT, &filter);
        if (setsockopt(sock, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) < 0)
            ret = 21;
    }
    int64_t sentAt = 0;
    if (!ret) {
        unsigned char ns[32];
        // The checksum bytes stay 0, because the kernel fills in the checksum on raw ICMPv6
        // sockets. The message is 8 bytes of header, 16 of target and one 8-byte option, which
        // makes 32.
        memset(ns, 0, sizeof ns);
        ns[0] = ND_NEIGHBOR_SOLICIT;
        memcpy(ns + 8, pTarget, 16);
        ns[24] = ND_OPT_SOURCE_LINKADDR;
        // The option length counts units of 8 bytes: type, length and the 6-byte MAC make one.
        ns[25] = 1;
        memcpy(ns + 26, getBindDevHWAddr(0), 6);
        sockaddr_in6 dst;
        memset(&dst, 0, sizeof dst);
        dst.sin6_family = AF_INET6;
        // Solicited-node multicast group of the target.
        static const unsigned char prefix[13] = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF};
        memcpy(dst.sin6_addr.s6_addr, prefix, 13);
        // The group takes the last 3 bytes of the target: a target ending in 12:3456 is asked for
        // at the group ending in ff12:3456.
        memcpy(dst.sin6_addr.s6_addr + 13, pTarget->s6_addr + 13, 3);
        // The group address is link-local and exists on every interface, so the index has to say
        // which link is meant.
        dst.sin6_scope_id = static_cast<uint32_t>(ifindex);
        sentAt = clockUs();
        ssize_t n = sendto(sock, ns, sizeof ns, 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
        if (n < static_cast<ssize_t>(sizeof ns))
            ret = 31;
        else
            NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "send %d bytes as Neighbor Solicitation.", static_cast<int>(n));
    }
    if (!ret) {
        sockaddr_in6 target;
        memset(&target, 0, sizeof target);
        target.sin6_family = AF_INET6;
        target.sin6_addr = *pTarget;
        target.sin6_scope_id = static_cast<uint32_t>(ifindex);
        timeval wait = toTimeval(timeout > 0 ? timeout : 0);
        unsigned char buf[1460];
        unsigned char mac[6];
        timeval at;
        if (inet6_addrres_recvadv(ADDRRES_DBGLEVEL, buf, sizeof buf, sock, &target, &wait, mac, &at) != 0)
            ret = 51;
        else {
            // at is a point in time on the scale of sentAt, so the difference is the response
            // time.
            int64_t resp = static_cast<int64_t>(at.tv_sec) * 1000000 + at.tv_usec - sentAt;
            if (pMAC)
                memcpy(pMAC, mac, 6);
            if (pRespTime)
                *pRespTime = toTimeval(resp);
            char text[INET6_ADDRSTRLEN];
            inet_ntop(AF_INET6, pTarget, text, sizeof text);
            NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "got MAC %.2X:%.2X:%.2X:%.2X:%.2X:%.2X for %s in %d.%.6d sec", mac[0],
                       mac[1], mac[2], mac[3], mac[4], mac[5], text, static_cast<int>(resp / 1000000),
                       static_cast<int>(resp % 1000000));
        }
    }
    if (sock >= 0)
        close(sock);
    NETLOG_MOD(ADDRRES_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}
