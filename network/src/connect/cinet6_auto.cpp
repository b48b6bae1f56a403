// The first step of the dynamic IPv6 kinds: stateless autoconfiguration by
// the kernel, watched over rtnetlink, and the DHCPv6 Solicit.
#include "cinet6netconnect.h"

#include "inet6_wire.h"
#include "inet_steps.h"
#include "koutil.h"
#include "netlog.h"
#include "rtnl_request.h"
#include "unitpath.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Brings up dynamic IPv6 addresses on a device that several ports may share. The autoconfiguration
// step subscribes to rtnetlink, bounces the device while the kernel's autoconfiguration is off,
// turns it on and listens until an address, and a gateway if wanted, is announced; then it turns
// it off again and puts back what the bounce took from other ports. The helpers take what the
// device holds from /proc/net/if_inet6, and which address belongs to a port from its inet6_ip
// attribute. The DHCPv6 step binds the client port to the link-local address and sends one
// Solicit.
constexpr size_t kNetlinkBuf = 8192;

// A per-device setting: "conf" for the interface's, "neigh" for its
// neighbour discovery's.
std::string settingPath(const char* dev, const char* name, const char* dir = "conf")
{
    return b500::unitPath(std::string("/proc/sys/net/ipv6/") + dir + "/" + dev + "/" + name);
}

// A failed write is logged and not returned, so a caller with a series of settings goes on with
// the rest.
void writeSetting(int level, const char* dev, const char* name, int value)
{
    const std::string path = settingPath(dev, name);
    char text[8];
    int n = snprintf(text, sizeof text, "%d", value);
    if (ko_sysctl_readwrite(path.c_str(), nullptr, nullptr, text, n) != 0)
        NETLOG_MOD(level, 1, "%s not written", path.c_str());
}

// A setting's value; false when it cannot be read.
bool readSetting(const char* dev, const char* name, int* value, const char* dir = "conf")
{
    char text[16] = "";
    int n = sizeof text - 1;
    if (ko_sysctl_readwrite(settingPath(dev, name, dir).c_str(), text, &n, nullptr, 0) != 0)
        return false;
    text[n] = '\0';
    // When the read failed or the text is no number, *value keeps what the caller put there;
    // inet6_wait_usable relies on that for its defaults.
    return sscanf(text, "%d", value) == 1;
}

bool ifFlags(int sock, const char* dev, unsigned long req, unsigned* flags)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", dev);
    if (req == SIOCSIFFLAGS)
        ifr.ifr_flags = static_cast<short>(*flags);
    if (ioctl(sock, req, &ifr) != 0)
        return false;
    // ifr_flags is a signed short: without the detour through unsigned short, 0x9003 would widen
    // to 0xFFFF9003 and carry bits the device does not have.
    if (req == SIOCGIFFLAGS)
        *flags = static_cast<unsigned short>(ifr.ifr_flags);
    return true;
}

// A socket of the call's own when the caller gave none.
struct CallSocket {
    int fd;
    bool own;
    explicit CallSocket(int given) : fd(given), own(given < 0)
    {
        if (own)
            fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~CallSocket()
    {
        if (own && fd >= 0)
            close(fd);
    }
};

}  // namespace

// Sets the device's kernel settings as one group, so that on and off each bring all five to a
// known value. with_router decides whether an advertisement may also install a default route. The
// result is 0 in either case, also for an index that names no device.
int inet6_autoconf_sysctl_switch(int level, int ifindex, int on, int with_router)
{
    char dev[IF_NAMESIZE] = "";
    if (!if_indextoname(static_cast<unsigned>(ifindex), dev))
        return 0;
    NETLOG_MOD(level, 0, on ? "turn on stateless autoconfiguration ..." : "turn off stateless autoconfiguration ...");
    if (on) {
        writeSetting(level, dev, "accept_ra", 1);
        writeSetting(level, dev, "accept_ra_defrtr", with_router ? 1 : 0);
        writeSetting(level, dev, "dad_transmits", 1);
        writeSetting(level, dev, "router_solicitations", 1);
        writeSetting(level, dev, "autoconf", 1);
    } else {
        writeSetting(level, dev, "accept_ra", 0);
        writeSetting(level, dev, "accept_ra_defrtr", 0);
        writeSetting(level, dev, "router_solicitations", 0);
        writeSetting(level, dev, "dad_transmits", 0);
        writeSetting(level, dev, "autoconf", 0);
    }
    return 0;
}

// Takes the device down and up again, promiscuous from then on, and returns the flags it had
// before, which the caller later hands to inet6_conf_clean. 0 stands for a device whose flags
// could not be read and which was not touched.
unsigned inet6_conf_init(int level, int ifindex, int sock, int nl_sock)
{
    CallSocket s(sock);
    char dev[IF_NAMESIZE] = "";
    unsigned kept = 0;
    if (s.fd < 0) {
        NETLOG_MOD(level, 0, "done!(ret=%d)", 11);
        return 0;
    }
    if (!if_indextoname(static_cast<unsigned>(ifindex), dev) || !ifFlags(s.fd, dev, SIOCGIFFLAGS, &kept)) {
        NETLOG_MOD(level, 0, "done!(ret=%d)", 21);
        return 0;
    }
    // The bounce keeps the device's permanent addresses: those that other
    // ports of the device (an alias and its parent) set. What the kernel
    // learnt from advertisements goes, as it would without the setting.
    int keepBefore = 0;
    const bool keepRead = readSetting(dev, "keep_addr_on_down", &keepBefore);
    if (!keepRead || keepBefore < 1)
        writeSetting(level, dev, "keep_addr_on_down", 1);
    // Flags of 0x1003 (up, broadcast, multicast) go to 0x1002 and then to 0x1103. kept stays
    // 0x1003, so restoring it later also ends promiscuous mode.
    unsigned down = kept & ~static_cast<unsigned>(IFF_UP);
    ifFlags(s.fd, dev, SIOCSIFFLAGS, &down);
    unsigned up = kept | IFF_UP | IFF_PROMISC;
    ifFlags(s.fd, dev, SIOCSIFFLAGS, &up);
    if (keepRead && keepBefore < 1)
        writeSetting(level, dev, "keep_addr_on_down", keepBefore);
    // The bounce itself queues notifications. They are thrown away here, before the caller turns
    // autoconfiguration on, so that they are not taken for news about the new setup. A message
    // longer than the buffer is cut, which does not matter as just its size is logged.
    if (nl_sock > 0) {
        static char buf[512];
        for (;;) {
            ssize_t n = recv(nl_sock, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                break;
            NETLOG_MOD(level, 1, "skip %d bytes of netlink data", static_cast<int>(n));
        }
    }
    return kept;
}

// Counterpart of inet6_conf_init: sets the saved flags if the device's differ, then reads them
// again, so the result is what the device has and not what was asked for.
unsigned inet6_conf_clean(int level, int ifindex, int sock, unsigned flags)
{
    CallSocket s(sock);
    char dev[IF_NAMESIZE] = "";
    if (s.fd < 0) {
        NETLOG_MOD(level, 0, "done!(ret=%d)", 11);
        return 0;
    }
    unsigned now = 0;
    if (!if_indextoname(static_cast<unsigned>(ifindex), dev) || !ifFlags(s.fd, dev, SIOCGIFFLAGS, &now)) {
        NETLOG_MOD(level, 0, "done!(ret=%d)", 21);
        return 0;
    }
    if (now != flags)
        ifFlags(s.fd, dev, SIOCSIFFLAGS, &flags);
    if (!ifFlags(s.fd, dev, SIOCGIFFLAGS, &now)) {
        NETLOG_MOD(level, 0, "done!(ret=%d)", 41);
        return 0;
    }
    return now;
}

namespace {

// The first address of the interface in /proc/net/if_inet6 that match takes.
template <typename Match>
bool findIfInet6(int ifindex, Match match, in6_addr* out)
{
    FILE* f = fopen(b500::unitPath("/proc/net/if_inet6").c_str(), "re");
    if (!f)
        return false;
    bool found = false;
    char line[128];
    while (!found && fgets(line, sizeof line, f)) {
        IfInet6Line l;
        // match is tested last, so it sees just the parsed lines of this interface. A callback can
        // gather data and return false to be shown the next line, or true to end the search.
        if (!inet6ParseIfInet6Line(line, strnlen(line, sizeof line), &l) || static_cast<int>(l.ifindex) != ifindex ||
            !match(l))
            continue;
        if (out)
            *out = l.addr;
        found = true;
    }
    fclose(f);
    return found;
}

}  // namespace

// Gives 0 with the address, or -1 with *out all zero when the interface has none. The address may
// still be tentative, as its flags are not looked at.
int get_link_localaddr(int ifindex, in6_addr* out)
{
    if (out)
        *out = in6_addr{};
    return findIfInet6(ifindex, [](const IfInet6Line& l) { return inet6IsLinkLocal(l.addr); }, out) ? 0 : -1;
}

// The prefix length the device holds addr with, or 0 when it does not hold it. Callers take the 0
// as "not there", which fits because connectINET6_ip sets no address with a length below 1.
int inet6_dev_preflen(int ifindex, const in6_addr& addr)
{
    int preflen = 0;
    findIfInet6(
        ifindex,
        [&](const IfInet6Line& l) {
            if (memcmp(&l.addr, &addr, sizeof addr) != 0)
                return false;
            preflen = static_cast<int>(l.preflen);
            return true;
        },
        nullptr);
    return preflen;
}

// The two halves come from different places: the address from the port's attribute, the length
// from the device. A zero address means the port recorded none; an address with length 0 is one it
// recorded but its device does not hold.
Inet6PortAddr inet6_port_addr(CNetBase& port)
{
    Inet6PortAddr own = {};
    char text[128];
    if (port.readSysCtrlConf("inet6_ip", text) != 0)
        return own;
    CNetBase::readINET6Addr(text, &own.addr);
    if (!IN6_IS_ADDR_UNSPECIFIED(&own.addr))
        own.preflen = inet6_dev_preflen(port.getBindDevIface(), own.addr);
    return own;
}

// Removes first the addresses and then the routes that came from router advertisements. A failure
// does not end the work, so one entry cannot keep the others in place; -1 then tells that
// something may have stayed.
int inet6_forget_advertisements(int level, int ifindex)
{
    char dev[IF_NAMESIZE] = "";
    if (!if_indextoname(static_cast<unsigned>(ifindex), dev))
        return 0;
    // Nothing is learnt again while it goes.
    inet6_autoconf_sysctl_switch(level, ifindex, 0, 0);
    const int sock = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        NETLOG(NETLOG_ERR, "%s: what advertisements taught it not removed: %s", dev, strerror(errno));
        return -1;
    }
    int ret = 0;
    // The list is read in full before the first removal, so the file does not change while it is
    // being walked. kept collects the addresses that stay, which the route check below is given.
    std::vector<IfInet6Line> held, kept;
    findIfInet6(
        ifindex,
        [&](const IfInet6Line& l) {
            held.push_back(l);
            return false;
        },
        nullptr);
    for (const IfInet6Line& a : held) {
        const std::string text = InetFamily6::text(a.addr) + "/" + std::to_string(a.preflen);
        // An address from another source stays. For one that was learnt, EADDRNOTAVAIL after a
        // failed removal means it has gone in the meantime, which is the end state wanted here.
        if (!inet6AddrFromAdvertisement(a)) {
            kept.push_back(a);
        } else if (inet6_change_addr(sock, SIOCDIFADDR, a.addr, static_cast<int>(a.preflen), ifindex) ||
                   errno == EADDRNOTAVAIL) {
            NETLOG_MOD(level, 0, "address %s learnt from advertisements removed", text.c_str());
        } else {
            NETLOG(NETLOG_ERR, "address %s learnt from advertisements not removed: %s", text.c_str(), strerror(errno));
            ret = -1;
        }
    }
    std::vector<Inet6RouteLine> routes;
    if (FILE* f = fopen(b500::unitPath("/proc/net/ipv6_route").c_str(), "re")) {
        char line[256];
        Inet6RouteLine r;
        while (fgets(line, sizeof line, f))
            if (inet6ParseRouteLine(line, strnlen(line, sizeof line), &r) && inet6RouteFromAdvertisement(r, dev, kept))
                routes.push_back(r);
        fclose(f);
    } else {
        NETLOG(NETLOG_ERR, "routes of %s not read: %s", dev, strerror(errno));
        ret = -1;
    }
    for (const Inet6RouteLine& r : routes) {
        in6_rtmsg m;
        memset(&m, 0, sizeof m);
        m.rtmsg_dst = r.dst;
        m.rtmsg_dst_len = static_cast<uint16_t>(r.dstLen);
        m.rtmsg_gateway = r.via;
        m.rtmsg_metric = r.metric;
        // The kernel finds the route by destination, length, gateway, metric and device. Of the
        // listed flags just these two are passed on; RTF_GATEWAY is what makes it compare the
        // gateway.
        m.rtmsg_flags = r.flags & (RTF_UP | RTF_GATEWAY);
        m.rtmsg_ifindex = ifindex;
        const std::string text = InetFamily6::text(r.dst) + "/" + std::to_string(r.dstLen) +
                                 (r.flags & RTF_GATEWAY ? " via " + InetFamily6::text(r.via) : std::string());
        // A route that has gone meanwhile (expired, or with its prefix) is
        // no failure.
        if (ioctl(sock, SIOCDELRT, &m) == 0 || errno == ESRCH) {
            NETLOG_MOD(level, 0, "route %s learnt from advertisements removed", text.c_str());
        } else {
            NETLOG(NETLOG_ERR, "route %s learnt from advertisements not removed: %s", text.c_str(), strerror(errno));
            ret = -1;
        }
    }
    close(sock);
    return ret;
}

// A failed detection is tested first because the kernel can leave such an address marked tentative
// as well. So 0x48 (failed and tentative) gives failed, 0x40 gives tentative, 0x44 (optimistic and
// tentative) gives usable, and so does 0x80, a permanent address already checked.
Inet6AddrUse inet6AddrUseOf(unsigned flags)
{
    if (flags & IFA_F_DADFAILED)
        return Inet6AddrUse::failed;
    // An optimistic address may be used while it is being checked.
    if ((flags & IFA_F_TENTATIVE) && !(flags & IFA_F_OPTIMISTIC))
        return Inet6AddrUse::tentative;
    return Inet6AddrUse::usable;
}

int64_t inet6DadBoundMs(int delaySeconds, int transmits, int retransMs)
{
    // The kernel waits up to the solicitation delay before its first probe,
    // then a retransmission time after each probe. The margin covers the
    // kernel's work queue and this process on a busy machine.
    constexpr int64_t kMarginMs = 2000, kMaxMs = 60000;
    // With a delay of 1 s, one probe and 1000 ms per probe the bound is 1000 + 1000 + 2000 = 4000
    // ms; 100 probes would make 103000 ms and are cut to 60000. Negative delays and counts are
    // taken as 0, and the 64-bit product keeps large settings from overflowing.
    const int64_t ms = int64_t(std::max(delaySeconds, 0)) * 1000 +
                       int64_t(std::max(transmits, 0)) * std::max(retransMs, 10) + kMarginMs;
    return std::min(ms, kMaxMs);
}

Inet6AddrUse inet6_addr_use(int ifindex, const in6_addr& addr)
{
    unsigned flags = 0;
    const bool held = findIfInet6(
        ifindex,
        [&](const IfInet6Line& l) {
            flags = l.flags;
            return memcmp(&l.addr, &addr, sizeof addr) == 0;
        },
        nullptr);
    return held ? inet6AddrUseOf(flags) : Inet6AddrUse::absent;
}

// Returns the last state seen, which can still be tentative when the time is up or the process is
// asked to exit, so callers have to test it. An address that is settled or absent at the first
// look costs no wait.
Inet6AddrUse inet6_wait_usable(int level, int ifindex, const in6_addr& addr)
{
    Inet6AddrUse use = inet6_addr_use(ifindex, addr);
    if (use != Inet6AddrUse::tentative)
        return use;
    char dev[IF_NAMESIZE] = "";
    int delay = 1, transmits = 1, retrans = 1000;
    if (if_indextoname(static_cast<unsigned>(ifindex), dev)) {
        readSetting(dev, "router_solicitation_delay", &delay);
        readSetting(dev, "dad_transmits", &transmits);
        readSetting(dev, "retrans_time_ms", &retrans, "neigh");
    }
    const int64_t boundMs = inet6DadBoundMs(delay, transmits, retrans);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &addr, text, sizeof text);
    NETLOG_MOD(level, 0, "INET6 address %s tentative, waiting up to %lld ms for its duplicate address detection", text,
               static_cast<long long>(boundMs));
    // The kernel announces the end of the detection; a look every 100 ms
    // covers an announcement the socket missed (or no socket at all).
    int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (nl >= 0) {
        sockaddr_nl sa;
        memset(&sa, 0, sizeof sa);
        sa.nl_family = AF_NETLINK;
        sa.nl_groups = RTMGRP_IPV6_IFADDR;
        if (bind(nl, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(nl);
            nl = -1;
        }
    }
    const int64_t start = CNetBase::clockUs();
    const int64_t deadline = start + boundMs * 1000;
    for (;;) {
        // The look comes before the tests, so the state is fresh even in the last round. The
        // socket was bound earlier, so a detection that ends between this look and the wait can
        // still wake the wait.
        use = inet6_addr_use(ifindex, addr);
        const int64_t now = CNetBase::clockUs();
        if (use != Inet6AddrUse::tentative || now >= deadline || CNetBase::isExecExit())
            break;
        if (CNetBase::waitReady(nl, POLLIN, std::min(deadline, now + 100000)) > 0) {
            static char drain[kNetlinkBuf];
            // The announcements are not parsed: each just leads to another look at the address.
            // They have to be drained all the same, or the socket would stay readable and the loop
            // would spin.
            while (recv(nl, drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
        }
    }
    if (nl >= 0)
        close(nl);
    NETLOG_MOD(level, 0, "INET6 address %s %s after %lld ms", text,
               use == Inet6AddrUse::usable   ? "usable"
               : use == Inet6AddrUse::failed ? "refused by duplicate address detection"
               : use == Inet6AddrUse::absent ? "gone"
                                             : "still tentative",
               static_cast<long long>((CNetBase::clockUs() - start) / 1000));
    return use;
}

// Goes through rtnetlink because the request of SIOCSIFADDR has no field for a flag such as
// IFA_F_NODAD. The struct is sent as it lies in memory: 16 + 8 + 4 + 16 = 44 bytes, each part on a
// 4-byte boundary with no padding between them, as netlink needs it.
bool inet6_add_addr_nodad(int ifindex, const in6_addr& addr, int preflen)
{
    struct {
        nlmsghdr h;
        ifaddrmsg a;
        rtattr local;
        in6_addr addr;
    } req;
    memset(&req, 0, sizeof req);
    req.h.nlmsg_len = sizeof req;
    req.h.nlmsg_type = RTM_NEWADDR;
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
    req.h.nlmsg_seq = 1;
    req.a.ifa_family = AF_INET6;
    req.a.ifa_prefixlen = static_cast<uint8_t>(preflen);
    req.a.ifa_flags = IFA_F_NODAD;
    req.a.ifa_index = static_cast<uint32_t>(ifindex);
    req.local.rta_type = IFA_LOCAL;
    req.local.rta_len = RTA_LENGTH(sizeof req.addr);
    req.addr = addr;
    return rtnlRequest(&req, sizeof req);
}

// A DHCPv6 transaction ID has three bytes, hence the mask. The destination is a link-scope
// multicast group, so the scope id has to pick the device. The 0 returned says that the send was
// tried, not that it succeeded.
int dhcp_send_solicit(int sock, int ifindex, const uint8_t mac[6])
{
    uint8_t msg[kDhcp6SolicitLen];
    const size_t len = dhcp6BuildSolicit(msg, sizeof msg, ko_random_u32() & 0xFFFFFF, mac);
    sockaddr_in6 dst;
    memset(&dst, 0, sizeof dst);
    dst.sin6_family = AF_INET6;
    dst.sin6_port = htons(547);
    inet_pton(AF_INET6, "ff02::1:2", &dst.sin6_addr);
    dst.sin6_scope_id = static_cast<uint32_t>(ifindex);
    sendto(sock, msg, len, 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    return 0;
}

// The return value tells of socket errors, auto_status of the outcome: an exit request gives 0
// with the status at fail, which is why connectNetINET6 tests both. The notification socket is
// bound before the bounce, so announcements are queued from the start.
int CINET6NetConnect::connectINET6_auto()
{
    NETLOG_MOD(NETINET6_DBGAUTO, 0, "start ...");
    eswitchAllowPort(1);
    auto_status = eNET_step_inprogress;
    // Recorded at once: a port of the same device taken down meanwhile
    // leaves what the device learns from advertisements to this one.
    saveNetStatus();
    reportNetResult(1);
    int ret = 0;
    const int ifindex = getBindDevIface();
    int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    int sock = -1;
    unsigned kept = 0;
    if (nl < 0) {
        ret = 11;
    } else {
        sockaddr_nl sa;
        memset(&sa, 0, sizeof sa);
        sa.nl_family = AF_NETLINK;
        sa.nl_pid = 0;  // the kernel picks a port id of its own
        sa.nl_groups = RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
        if (bind(nl, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            ret = 12;
        else if ((sock = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0)
            ret = 15;
    }
    // What the other ports of this device hold: the step puts back what the
    // bounce below takes and no advertisement brings back.
    std::vector<Inet6PortAddr> shared;
    if (!ret)
        InetSteps<InetFamily6, CINET6NetConnect>::forEachOtherPort(*this, [&](CNetBase& other, int) {
            if (other.getBindDevIface() == ifindex) {
                // A length of 0 means the device did not hold the address before the bounce, so
                // there is nothing to put back for that port.
                const Inet6PortAddr a = inet6_port_addr(other);
                if (a.preflen > 0)
                    shared.push_back(a);
            }
            return true;
        });
    if (!ret) {
        // The order matters: autoconfiguration is off while the device bounces and the old
        // notifications are discarded, and goes on just before the loop starts to listen.
        inet6_autoconf_sysctl_switch(NETINET6_DBGAUTO, ifindex, 0, 0);
        kept = inet6_conf_init(NETINET6_DBGAUTO, ifindex, sock, nl);
        inet6_autoconf_sysctl_switch(NETINET6_DBGAUTO, ifindex, 1, with_gw);
        // Starts from the loaded values and lives across datagrams, because the address and the
        // default route are announced in separate messages.
        Inet6AutoSeen seen{auto_ip_addr, auto_ip_preflen, auto_gw_addr};
        static uint8_t buf[kNetlinkBuf];
        while (!isExecExit() && auto_status == eNET_step_inprogress) {
            // Waits half a second at a time so that the exit flag is noticed soon. The loop has no
            // deadline: it ends on success, on the exit flag or on a socket error.
            const int r = waitReady(nl, POLLIN, clockUs() + 500000);
            if (r < 0)
                continue;
            if (r == 0) {
                NETLOG_MOD(NETINET6_DBGAUTO, 1, "no route message available ...");
                continue;
            }
            sockaddr_nl from;
            iovec iov = {buf, sizeof buf};
            msghdr mh;
            memset(&mh, 0, sizeof mh);
            mh.msg_name = &from;
            mh.msg_namelen = sizeof from;
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            ssize_t n = recvmsg(nl, &mh, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == ENOBUFS) {
                // The kernel dropped notifications; what follows still counts.
                NETLOG(NETLOG_WRN, "netlink notifications lost");
                continue;
            }
            if (n <= 0) {
                ret = 21;
                break;
            }
            if (from.nl_pid != 0) {
                NETLOG_MOD(NETINET6_DBGAUTO, 1, "netlink datagram not from the kernel (port %u) ignored", from.nl_pid);
                continue;
            }
            if (mh.msg_flags & MSG_TRUNC)
                NETLOG(NETLOG_WRN, "netlink datagram cut to %d bytes", static_cast<int>(n));
            std::vector<std::string> notes;
            inet6RtnlWalk(buf, static_cast<size_t>(n), ifindex, &seen, &notes);
            for (const std::string& line : notes) {
                if (line.rfind("conflict", 0) == 0)
                    NETLOG(NETLOG_WRN, "%s", line.c_str());
                else
                    NETLOG_MOD(NETINET6_DBGAUTO, 1, "%s", line.c_str());
            }
            auto_ip_addr = seen.addr;
            auto_ip_preflen = seen.preflen;
            auto_gw_addr = seen.gw;
            // With with_gw at 0 an address and its prefix length are enough; at 1 the step goes on
            // listening until a gateway is known too.
            if (auto_status == eNET_step_inprogress && !IN6_IS_ADDR_UNSPECIFIED(&auto_ip_addr) && auto_ip_preflen > 0 &&
                (with_gw < 1 || !IN6_IS_ADDR_UNSPECIFIED(&auto_gw_addr))) {
                auto_status = eNET_step_pass;
                NETLOG_MOD(NETINET6_DBGAUTO, 0, "stateless autoconfiguration done!");
            }
        }
    }
    inet6_autoconf_sysctl_switch(NETINET6_DBGAUTO, ifindex, 0, 0);
    eswitchAllowPort(0);
    // Covers errors and the exit flag alike, so the step does not end at "in progress".
    if (auto_status != eNET_step_pass)
        auto_status = eNET_step_fail;
    if (kept)
        inet6_conf_clean(NETINET6_DBGAUTO, ifindex, sock, kept);
    // Only what a port of the device still records: a port taken down
    // meanwhile has left its address to nobody.
    if (!shared.empty()) {
        std::vector<in6_addr> recorded;
        InetSteps<InetFamily6, CINET6NetConnect>::forEachOtherPort(*this, [&](CNetBase& other, int) {
            char text[128];
            in6_addr a{};
            if (other.getBindDevIface() == ifindex && other.readSysCtrlConf("inet6_ip", text) == 0) {
                readINET6Addr(text, &a);
                recorded.push_back(a);
            }
            return true;
        });
        shared.erase(std::remove_if(shared.begin(), shared.end(),
                                    [&](const Inet6PortAddr& a) {
                                        return std::none_of(recorded.begin(), recorded.end(), [&](const in6_addr& r) {
                                            return InetFamily6::same(r, a.addr);
                                        });
                                    }),
                     shared.end());
    }
    for (const Inet6PortAddr& a : shared) {
        // An address the device still holds came through the bounce by itself and needs no second
        // add.
        if (sock < 0 || inet6_dev_preflen(ifindex, a.addr) != 0)
            continue;
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &a.addr, text, sizeof text);
        if (inet6_change_addr(sock, SIOCSIFADDR, a.addr, a.preflen, ifindex))
            NETLOG(NETLOG_WRN, "address %s/%d of another port of the device put back", text, a.preflen);
        else
            NETLOG(NETLOG_ERR, "address %s/%d of another port of the device lost: %s", text, a.preflen,
                   strerror(errno));
    }
    // The bounce made the kernel check the other ports' addresses on the
    // link again, and an address put back is checked like a new one: until
    // then those ports cannot send from them.
    for (const Inet6PortAddr& a : shared)
        if (inet6_wait_usable(NETINET6_DBGAUTO, ifindex, a.addr) == Inet6AddrUse::failed)
            NETLOG(NETLOG_ERR, "address %s/%d of another port of the device refused by duplicate address detection",
                   InetFamily6::text(a.addr).c_str(), a.preflen);
    if (sock >= 0)
        close(sock);
    if (nl >= 0)
        close(nl);
    NETLOG_MOD(NETINET6_DBGAUTO, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int bind_link_local(int sock, int ifindex, uint16_t port)
{
    // The port's link-local address stays tentative until duplicate address
    // detection ends, a second or more after the port comes up: until then
    // it can be neither bound nor a source. Wait for it, a bounded time.
    sockaddr_in6 sa;
    memset(&sa, 0, sizeof sa);
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    sa.sin6_scope_id = static_cast<uint32_t>(ifindex);
    int rc = -1;
    // Fifty tries 100 ms apart make about five seconds at most. The address is looked up anew each
    // time, as it may appear only after the first try. An error other than EADDRNOTAVAIL is not
    // one that waiting cures, so it ends the loop.
    for (int tries = 0; tries < 50; ++tries) {
        get_link_localaddr(ifindex, &sa.sin6_addr);
        rc = bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (rc == 0 || errno != EADDRNOTAVAIL)
            break;
        usleep(100 * 1000);
    }
    return rc;
}

// Reads no answer and sets no status; the caller settles dhcp_status. The bind comes before the
// send so that the Solicit leaves from port 546, the one DHCPv6 servers reply to.
int CINET6NetConnect::connectINET6_dhcp()
{
    NETLOG_MOD(NETINET6_DBGDHCP, 0, "start ...");
    int ret = 0;
    const int ifindex = getBindDevIface();
    int sock = openINET6Socket(SOCK_DGRAM, 0, 0);
    if (sock < 0) {
        ret = 11;
    } else {
        sockaddr_in6 sa;
        memset(&sa, 0, sizeof sa);
        sa.sin6_family = AF_INET6;
        const int rc = bind_link_local(sock, ifindex, 546);
        if (rc != 0) {
            NETLOG(NETLOG_ERR, "DHCPv6 client port not bound: %s", strerror(errno));
            ret = 12;
        } else {
            dhcp_send_solicit(sock, ifindex, getBindDevHWAddr(0));
        }
        close(sock);
    }
    NETLOG_MOD(NETINET6_DBGDHCP, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}
