/*
 * Opens packet sockets and receives frames in wire form. A receiving socket asks the kernel for
 * auxiliary data, and receiveWireFrame uses it to put back the outer tag the kernel removed.
 * Buffers must therefore be larger than the amount read.
 */
#include "vlan_socket.h"

#include "cnetbase.h"

#include <cerrno>
#include <ctime>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vlanframe {

int openWireSocket(int ifindex)
{
    int sock = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (sock < 0)
        return -1;
    int on = 1;
    sockaddr_ll ll;
    memset(&ll, 0, sizeof ll);
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ALL);
    ll.sll_ifindex = ifindex;
    // Every frame of a busy port comes here: room for bursts while the
    // reader is busy (beyond the default limit where allowed).
    int room = 1 << 20;
    // The forced size needs a privilege; without it the plain option applies, capped by the system
    // limit.
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) < 0)
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // Frames this host sends on the device are nobody's business here; the
    // kernel leaves them out (receiveWireFrame passes over them as well).
    setsockopt(sock, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
    // Index 0 would bind to every interface, so it is refused. Auxiliary data is mandatory too,
    // since without it a removed tag would go unnoticed.
    if (ifindex <= 0 || setsockopt(sock, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) < 0 ||
        bind(sock, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0) {
        // close may overwrite errno, and the caller needs the first error.
        int err = errno;
        close(sock);
        errno = err;
        return -1;
    }
    return sock;
}

int openSendSocket()
{
    // Protocol 0 keeps the socket from receiving, so no unread frames pile up in its queue.
    return socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
}

ssize_t receiveWireFrame(int sock, uint8_t* buf, size_t cap, size_t readMax, int flags, int64_t* atUs)
{
    // Keeps 4 bytes free behind the data for the restored tag; cap is checked first so the
    // subtraction cannot wrap.
    if (!buf || cap < kTagBytes || readMax > cap - kTagBytes) {
        errno = EINVAL;
        return -1;
    }
    sockaddr_ll from;
    memset(&from, 0, sizeof from);
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(tpacket_auxdata)) + CMSG_SPACE(sizeof(timespec))];
    msghdr mh;
    ssize_t n = recvDatagram(sock, buf, readMax, &from, sizeof from, control, sizeof control, flags, &mh);
    if (n < 0)
        return -1;
    if (atUs)
        *atUs = CNetBase::arrivalUs(mh);
    // 0 means a frame to pass over, not an end or an error; the arrival time has been set by then.
    if (from.sll_pkttype == PACKET_OUTGOING)
        return 0;
    // With MSG_TRUNC in flags the kernel may report the full frame length, more than was stored.
    size_t len = static_cast<size_t>(n) < readMax ? static_cast<size_t>(n) : readMax;
    AuxTag aux;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
        // Other control messages, such as a timestamp, are skipped.
        if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA ||
            c->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata)))
            continue;
        tpacket_auxdata a;
        memcpy(&a, CMSG_DATA(c), sizeof a);
        aux.present = (a.tp_status & TP_STATUS_VLAN_VALID) != 0;
        aux.tpidKnown = (a.tp_status & TP_STATUS_VLAN_TPID_VALID) != 0;
        aux.tci = a.tp_vlan_tci;
        aux.tpid = a.tp_vlan_tpid;
    }
    // Also 0 for a frame shorter than its two MACs, so callers skip it the same way.
    return static_cast<ssize_t>(restoreOuterTag(buf, len, cap, aux));
}

}  // namespace vlanframe
