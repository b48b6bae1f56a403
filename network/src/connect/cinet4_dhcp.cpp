// The IPv4 connection's own DHCP client: a new lease (DISCOVER, OFFER,
// REQUEST, ACK) or a renewal (REQUEST, ACK) with the state the previous job
// left in net-stat. Messages go out as raw IPv4/UDP frames from the bind
// device; replies are read from a packet socket on that device (a server may
// unicast an OFFER to the offered address, which no UDP socket would see).
// The UDP socket on port 68 only holds the port and is drained.
#include "cinet4netconnect.h"

#include "koutil.h"
#include "netlog.h"
#include "unitpath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns its own string rather than a shared buffer, so one log call can print two addresses.
std::string dotted(in_addr a)
{
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string nonLocalBindPath() { return b500::unitPath("/proc/sys/net/ipv4/ip_nonlocal_bind"); }

// The setting's current value: 0, 1, or -1 when unreadable.
int readNonLocalBind()
{
    // One byte of the zeroed buffer is held back, so the text stays terminated. Only the first
    // character decides: "1" gives 1, anything else 0.
    char buf[8] = {};
    int len = sizeof buf - 1;
    if (ko_sysctl_readwrite(nonLocalBindPath().c_str(), buf, &len, nullptr, 0) != 0)
        return -1;
    return buf[0] == '1' ? 1 : 0;
}

// A packet socket on ifindex that takes only unfragmented UDP to port 68.
int openReplySocket(int ifindex)
{
    // SOCK_DGRAM strips the link header, so the filter's offsets count from the IP header. With
    // protocol 0 the socket receives nothing until bind names ETH_P_IP, and by then the filter is
    // attached.
    int s = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    // The last two numbers of a jump are the instructions to skip when the test holds and when it
    // fails. The 6 after the UDP test thus leads to the final return 0, as does the 4 after the
    // fragment test; adding an instruction means recounting them. 0x3FFF covers the more-fragments
    // bit and the offset but not don't-fragment. The port is found through the header length: 22
    // bytes in for a 20-byte header.
    static sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),              // protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 6),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),              // flags and fragment offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 4, 0),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),             // header length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),              // UDP destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kDhcpClientPort, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof *code), code};
    sockaddr_ll ll;
    memset(&ll, 0, sizeof ll);
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_IP);
    ll.sll_ifindex = ifindex;
    int one = 1;
    // PACKET_AUXDATA delivers the checksum state that dhcp_RecvReply looks for with each frame.
    if (setsockopt(s, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0 ||
        setsockopt(s, SOL_PACKET, PACKET_AUXDATA, &one, sizeof one) != 0 ||
        bind(s, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
        close(s);
        return -1;
    }
    // Whatever passed before the filter was in place.
    unsigned char junk[2048];
    while (recv(s, junk, sizeof junk, MSG_DONTWAIT) > 0) {
    }
    return s;
}

}  // namespace

// The setting is not limited to this port's device, so a caller that turns it on has to turn it
// off again.
int CINET4NetConnect::dhcp_SysCtl_NonLocalBind(int on)
{
    const char* v = on ? "1" : "0";
    if (ko_sysctl_readwrite(nonLocalBindPath().c_str(), nullptr, nullptr, v, 1) != 0) {
        NETLOG_MOD(NETINET4_DBGDHCP, 0, "/proc/sys/net/ipv4/ip_nonlocal_bind write failed!");
        return -1;
    }
    NETLOG_MOD(NETINET4_DBGDHCP, 0, "/proc/sys/net/ipv4/ip_nonlocal_bind changed to %s!", v);
    return 0;
}

int CINET4NetConnect::dhcp_CreateRecvSock()
{
    int ret = 0;
    int one = 1;
    // The steps form a chain that stops at the first failure, and the code in ret names the step
    // for the log.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0)
        ret = 11;
    else if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        ret = 21;
    else if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        ret = 22;
    if (!ret) {
        char dev[IFNAMSIZ] = {};
        // SO_BINDTODEVICE needs the real interface, so an alias is cut off: "eth0.100:2" binds to
        // "eth0.100".
        size_t n = strcspn(m_szDhcpDevName, ":");
        if (n > 0 && n < sizeof dev) {
            memcpy(dev, m_szDhcpDevName, n);
            setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, dev, static_cast<socklen_t>(n));
        }
        struct ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        // Here the alias stays in the name, since an alias has an address of its own.
        size_t len = strlen(m_szDhcpDevName);
        if (len > 0 && len < sizeof ifr.ifr_name) {
            memcpy(ifr.ifr_name, m_szDhcpDevName, len);
            if (ioctl(s, SIOCGIFADDR, &ifr) < 0) {
                auto* sa = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
                sa->sin_family = AF_INET;
                sa->sin_addr.s_addr = 0;
                ioctl(s, SIOCSIFADDR, &ifr);
            }
        }
        sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kDhcpClientPort);
        if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            ret = 31;
    }
    if (ret) {
        // s is still -1 when socket() itself failed; otherwise it is closed here, so a caller that
        // gets -1 has nothing to release.
        if (s >= 0)
            close(s);
        NETLOG(NETLOG_ERR, "create dhcp socket err!(err=%d)", ret);
        return -1;
    }
    return s;
}

// Host name and vendor class are switched off by a null pointer, client id and FQDN by a flag. The
// texts are not copied but point into this object. m_ucHwAddr must be filled before the call,
// because the MAC is taken from it.
Dhcp4ClientOptions CINET4NetConnect::dhcpClientOptions() const
{
    Dhcp4ClientOptions o;
    o.hostname = with_dhcpopt_hostname ? dhcpopt_hostname : nullptr;
    o.clientid = with_dhcpopt_clientid != 0;
    o.clientidManual = dhcpopt_clientid_man != 0;
    o.clientidBytes = dhcpopt_clientid;
    o.clientidLen = dhcpopt_clientid_len;
    o.fqdn = with_dhcpopt_clientfqdn != 0;
    o.fqdnManual = dhcpopt_clientfqdn_man != 0;
    o.fqdnBytes = dhcpopt_clientfqdn;
    o.fqdnLen = dhcpopt_clientfqdn_len;
    o.vendorClass = with_dhcpopt_vendorclassid ? dhcpopt_vendorclassid : nullptr;
    memcpy(o.mac, m_ucHwAddr, 6);
    return o;
}

int CINET4NetConnect::dhcp_FillPacketOptions(int is_request, koin4_dhcp_packet* packet, int pos)
{
    return dhcp4FillClientOptions(dhcpClientOptions(), is_request != 0, packet, pos);
}

int CINET4NetConnect::dhcp_FillParamReqList(koin4_dhcp_packet* packet, int pos)
{
    return dhcp4FillParamReqList(packet, pos);
}

// Waits for one reply that belongs to this client. 1 means reply, from and fromPort are set; 0
// means the deadline passed or the wait failed; -1 means the wait failed and the job is to exit.
// Rejected frames are parsed into reply too, so its content counts only after a 1.
int CINET4NetConnect::dhcp_RecvReply(int psock, int usock, uint32_t xid, int64_t deadlineUs, Dhcp4Reply* reply,
                                     in_addr* from, uint16_t* fromPort)
{
    for (;;) {
        pollfd fds[2] = {{psock, POLLIN, 0}, {usock, POLLIN, 0}};
        // The deadline is a fixed point in time, so ignored frames do not lengthen the wait.
        int rc = waitReadyAny(fds, 2, clockUs(), deadlineUs);
        if (rc < 0)
            return isExecExit() ? -1 : 0;
        if (rc == 0)
            return 0;
        // Nothing here uses these datagrams, but left unread they would make the next wait return
        // at once, over and over.
        if (fds[1].revents & POLLIN) {
            unsigned char junk[1500];
            while (recv(usock, junk, sizeof junk, MSG_DONTWAIT) > 0) {
            }
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        // A fresh buffer per frame: nothing of an earlier one is ever read.
        uint8_t frame[2048];
        sockaddr_ll ll;
        // Control data must be aligned for cmsghdr; the size allows for one tpacket_auxdata.
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
        iovec iov = {frame, sizeof frame};
        msghdr mh;
        memset(&mh, 0, sizeof mh);
        mh.msg_name = &ll;
        mh.msg_namelen = sizeof ll;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        // If no frame is there despite the wake-up, MSG_DONTWAIT makes this fail at once and the
        // loop waits again under the deadline.
        ssize_t n = recvmsg(psock, &mh, MSG_DONTWAIT);
        // Frames sent by this host are marked PACKET_OUTGOING and are no replies.
        if (n <= 0 || ll.sll_pkttype == PACKET_OUTGOING)
            continue;
        // A frame whose checksum the sending stack left to the hardware
        // (virtual links) carries no checksum to check yet.
        bool checkSum = true;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == SOL_PACKET && c->cmsg_type == PACKET_AUXDATA &&
                c->cmsg_len >= CMSG_LEN(sizeof(tpacket_auxdata))) {
                tpacket_auxdata aux;
                // Copied out because CMSG_DATA need not be aligned for the structure.
                memcpy(&aux, CMSG_DATA(c), sizeof aux);
                if (aux.tp_status & TP_STATUS_CSUMNOTREADY)
                    checkSum = false;
            }
        Dhcp4Frame f;
        // The IP and UDP layers are checked first, and the DHCP content only if they hold. check
        // keeps the first failure, which the log line turns into text.
        int check = dhcp4ParseFrame(frame, static_cast<size_t>(n), &f, checkSum);
        if (check == eDHCP4_ok)
            check = dhcp4ParseReply(f.payload, f.payloadLen, reply);
        if (check != eDHCP4_ok) {
            NETLOG_MOD(NETINET4_DBGDHCP, 1, "DHCP reply Ignore: %s.", dhcp4CheckText(check));
            continue;
        }
        // Broadcast replies to other clients on the link arrive here as well, so both the
        // transaction id and the hardware address must match.
        if (reply->xid != xid) {
            NETLOG_MOD(NETINET4_DBGDHCP, 1, "DHCP reply Ignore: Transaction ID(0x%.8x) not match.", reply->xid);
            continue;
        }
        if (memcmp(reply->chaddr, m_ucHwAddr, 6) != 0) {
            const uint8_t* m = reply->chaddr;
            NETLOG_MOD(NETINET4_DBGDHCP, 1, "DHCP reply Ignore: Client MAC(%.2x:%.2x:%.2x:%.2x:%.2x:%.2x) not match.",
                       m[0], m[1], m[2], m[3], m[4], m[5]);
            continue;
        }
        *from = f.src;
        *fromPort = f.srcPort;
        return 1;
    }
}

// Obtains or renews a lease in one pass: up to three DISCOVERs unless renewing, then up to three
// REQUESTs built from the offer in m_stOffers[0]. The steps after the first failure are skipped
// through ret, and there is no early return, so the clean-up at the end is reached either way. The
// codes in ret are for the log and for the NAK case; callers see 0 or -1.
int CINET4NetConnect::connectINET4_dhcp(int renew)
{
    NETLOG_MOD(NETINET4_DBGDHCP, 0, "start ...");
    int ret = 0;
    // Paired with eswitchAllowPort(0) after the exchange; a return added in between would skip
    // that call.
    eswitchAllowPort(1);
    const int ttl = m_iDhcpTTL < 1 ? 64 : m_iDhcpTTL;
    // Without a configured server the messages go to 255.255.255.255. That value is all ones, so
    // it needs no byte swapping.
    const in_addr dst = dhcp_addr.s_addr == 0 ? in_addr{INADDR_BROADCAST} : dhcp_addr;
    // A renewal sends no DISCOVER and relies on the offer restored from net-stat. If none was
    // restored, m_iOffers is 0 and the renewal ends with code 21.
    const int discoverTries = renew ? 0 : 3;
    const bool broadcast = !m_iDhcpUnicast;

    // Set before the sockets are opened, as dhcp_CreateRecvSock takes its device from here.
    snprintf(m_szDhcpDevName, sizeof m_szDhcpDevName, "%s", m_szBindDevName);
    m_ucHwType = 1;
    m_ucHwLen = 6;
    memcpy(m_ucHwAddr, getBindDevHWAddr(1), 6);
    // A new lease drops the old offers and uses one transaction id for DISCOVER and REQUEST. A
    // renewal keeps the offer and draws a fresh id for its REQUEST.
    if (!renew) {
        m_uiDiscoverXid = ko_random_u32();
        m_stRequested = ip_addr;
        m_iOffers = 0;
        memset(m_stOffers, 0, sizeof m_stOffers);
        m_uiRequestXid = m_uiDiscoverXid;
    } else {
        m_uiRequestXid = ko_random_u32();
    }
    // An acknowledgement left over from earlier would end the REQUEST loop before its first try.
    memset(&m_stAck, 0, sizeof m_stAck);
    dhcp_status = eNET_step_inprogress;
    reportNetResult(1);

    // Only a setting this step changed is put back.
    const int nonLocalBefore = readNonLocalBind();
    // True only if the setting was 0 and the write worked. If it was already 1, or could not be
    // read, it is not reset at the end.
    const bool nonLocalChanged = nonLocalBefore == 0 && dhcp_SysCtl_NonLocalBind(1) == 0;

    int psend = openEthPacket(htons(ETH_P_IP), 1);
    int precv = -1, usock = -1;
    if (psend < 0)
        ret = 5;
    // Both receiving sockets are open before the first message goes out, so a quick answer is not
    // missed. If the UDP socket fails, the packet socket is not opened.
    if (!ret && ((usock = dhcp_CreateRecvSock()) < 0 || (precv = openReplySocket(getBindDevIface())) < 0))
        ret = 6;

    koin4_dhcp_packet pkt;
    Dhcp4ClientOptions opts = dhcpClientOptions();
    // The tries wait 2, 4 and 6 seconds, 12 in all without an offer.
    for (int i = 0; !ret && i < discoverTries && m_iOffers == 0 && !isExecExit(); ++i) {
        NETLOG_MOD(NETINET4_DBGDHCP, 0, "DHCP Discover(try=%d)", i);
        dhcp4BuildDiscover(&pkt, m_uiDiscoverXid, broadcast, opts, m_stRequested);
        sendUDPV4Packet(psend, ttl, &dst, htons(kDhcpClientPort), htons(kDhcpServerPort), &pkt, sizeof pkt);
        const int64_t deadline = clockUs() + (2 + 2 * i) * 1000000LL;
        // A message that does not fit is skipped and the wait goes on under the same deadline; no
        // new DISCOVER is sent until it has passed.
        while (m_iOffers == 0) {
            Dhcp4Reply r;
            in_addr from{};
            uint16_t fromPort = 0;
            if (dhcp_RecvReply(precv, usock, m_uiDiscoverXid, deadline, &r, &from, &fromPort) <= 0)
                break;
            if (r.type != eDHCP_offer) {
                NETLOG_MOD(NETINET4_DBGDHCP, 0, "DHCP reply Ignore: Message Type(%d) is not DHCP Offer Message.", r.type);
                continue;
            }
            if (!dhcp4UsableAddress(r.yiaddr)) {
                NETLOG(NETLOG_WRN, "DHCP reply Ignore: offered address %s from %s is unusable.",
                       dotted(r.yiaddr).c_str(), dotted(from).c_str());
                continue;
            }
            NETLOG_MOD(NETINET4_DBGDHCP, 0, "DHCP received a valid Offer");
            // The first usable offer wins and takes slot 0; later ones are not collected.
            dhcp_offer& o = m_stOffers[0];
            o.server = from;
            o.port = htons(fromPort);
            o.yiaddr = r.yiaddr;
            // The sender may be a relay, so the server identifier, when given, replaces the source
            // address. The REQUEST names this server.
            if (r.hasServerId) {
                o.server = r.serverId;
                NETLOG_MOD(NETINET4_DBGDHCP, 0, "Read DHCP Server Identifier(%s) from DHCP Offer option bytes!",
                           dotted(r.serverId).c_str());
            }
            // Ends both the waiting loop and the retries.
            m_iOffers = 1;
        }
    }
    if (!ret && m_iOffers == 0)
        ret = 21;

    bool nak = false;
    // These tries wait 1, 2 and 3 seconds, 6 in all. An ACK, a NAK or a request to exit stops them
    // early.
    for (int j = 0; !ret && j < 3 && !m_stAck.acknowledged && !nak && !isExecExit(); ++j) {
        NETLOG_MOD(NETINET4_DBGDHCP, 0, "DHCP Request(try=%d)", j);
        // The same call serves a new lease and a renewal, since both find address and server in
        // slot 0.
        dhcp4BuildRequest(&pkt, m_uiRequestXid, broadcast, opts, m_stOffers[0].yiaddr, m_stOffers[0].server);
        sendUDPV4Packet(psend, ttl, &dst, htons(kDhcpClientPort), htons(kDhcpServerPort), &pkt, sizeof pkt);
        const int64_t deadline = clockUs() + (j + 1) * 1000000LL;
        while (!m_stAck.acknowledged && !nak) {
            Dhcp4Reply r;
            in_addr from{};
            uint16_t fromPort = 0;
            if (dhcp_RecvReply(precv, usock, m_uiRequestXid, deadline, &r, &from, &fromPort) <= 0)
                break;
            if (r.type == eDHCP_nak) {
                // The server refuses the address: another try would only be
                // refused again.
                NETLOG(NETLOG_ERR, "DHCP NAK from %s for %s", dotted(from).c_str(),
                       dotted(m_stOffers[0].yiaddr).c_str());
                nak = true;
                break;
            }
            if (r.type != eDHCP_ack) {
                NETLOG_MOD(NETINET4_DBGDHCP, 0, "DHCP Message Type(%d) is not DHCP ACK Message.", r.type);
                continue;
            }
            if (!dhcp4UsableAddress(r.yiaddr)) {
                NETLOG(NETLOG_WRN, "DHCP reply Ignore: acknowledged address %s from %s is unusable.",
                       dotted(r.yiaddr).c_str(), dotted(from).c_str());
                continue;
            }
            NETLOG_MOD(NETINET4_DBGDHCP, 0, "DHCP received a valid ACK");
            m_stAck.acknowledged = 1;
            m_stAck.server = from;
            m_stAck.port = htons(fromPort);
            m_stAck.yiaddr = r.yiaddr;
            m_stAck.mask = r.mask;
            m_stAck.router = r.router;
            m_stAck.dns1 = r.dns1;
            m_stAck.dns2 = r.dns2;
            // A reply without a lease time is stored as 0.
            m_stAck.leasetime = r.hasLease ? dhcp4LeaseSeconds(r.lease) : 0;
        }
    }
    // The NAK is tested first because it also leaves no acknowledgement: 43 stands for a refusal,
    // 41 for no usable answer.
    if (!ret && nak)
        ret = 43;
    else if (!ret && !m_stAck.acknowledged)
        ret = 41;
    // The lease fields are overwritten only after an ACK, so a renewal that gets no answer leaves
    // the previous lease data in place.
    if (!ret) {
        dhcp_srv_addr = m_stAck.server;
        dhcp_srv_port = m_stAck.port;
        dhcp_dis_xid = m_uiDiscoverXid;
        dhcp_req_xid = m_uiRequestXid;
        dhcp_ip_addr = m_stAck.yiaddr;
        dhcp_ip_mask = m_stAck.mask;
        dhcp_gw_addr = m_stAck.router;
        dhcp_dns1_addr = m_stAck.dns1;
        dhcp_dns2_addr = m_stAck.dns2;
        dhcp_leasetime = m_stAck.leasetime;
        dhcp_status = eNET_step_pass;
    }

    eswitchAllowPort(0);
    if (nonLocalChanged)
        dhcp_SysCtl_NonLocalBind(0);
    // Sockets that were not opened are still -1 and are skipped.
    for (int s : {psend, precv, usock})
        if (s >= 0)
            close(s);
    if (ret) {
        dhcp_status = eNET_step_fail;
        // Only a refused renewal gives the lease up. After a timeout it is kept, since silence
        // does not mean that the server has withdrawn the address.
        if (renew && ret == 43)
            dropRefusedLease(m_stOffers[0].yiaddr);
    }
    NETLOG_MOD(NETINET4_DBGDHCP, 0, "done!(ret=%d)", ret);
    if (ret)
        NETLOG(NETLOG_ERR, "DHCP on %s failed(ret=%d)", m_szBindDevName, ret);
    return ret ? -1 : 0;
}
