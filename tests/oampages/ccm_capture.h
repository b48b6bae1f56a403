// The line side of the unit's Ethernet interface for the CCM end-to-end test
// and benchmark: in the process's own network namespace (usb0World, gone
// with the process) what arrives on peer0 is read with a packet socket.
#pragma once

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "private_netns.h"

namespace oamtest {

using nettest::usb0World;

// One frame seen on peer0, with the kernel's time of its arrival.
struct CcmFrame {
    timespec at{};
    std::vector<uint8_t> bytes;

    bool isCcm() const
    {
        return bytes.size() >= 22 && bytes[12] == 0x81 && bytes[13] == 0x00 && bytes[16] == 0x89 &&
               bytes[17] == 0x02 && bytes[19] == 1;
    }
    int tci() const { return bytes[14] << 8 | bytes[15]; }
    int mdLevel() const { return bytes[18] >> 5; }
    int intervalCode() const { return bytes[20] & 7; }
    double seconds() const { return double(at.tv_sec) + double(at.tv_nsec) / 1e9; }
};

// Everything that arrives on peer0.
class PeerCapture {
public:
    PeerCapture()
    {
        fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll a{};
        a.sll_family = AF_PACKET;
        a.sll_protocol = htons(ETH_P_ALL);
        a.sll_ifindex = int(if_nametoindex("peer0"));
        // The kernel hands the VLAN tag over beside the frame; it is put
        // back in, as a capture on the wire would show it.
        const int on = 1;
        if (fd_ >= 0 && (setsockopt(fd_, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) != 0 ||
                         setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
                         bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~PeerCapture()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PeerCapture(const PeerCapture&) = delete;
    PeerCapture& operator=(const PeerCapture&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Reads what has arrived up to the first continuity check and returns
    // it; none when no check is queued. Does not wait.
    std::optional<CcmFrame> nextQueuedCcm()
    {
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            CcmFrame f;
            f.bytes.resize(2048);
            iovec iov{f.bytes.data(), f.bytes.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata)) + CMSG_SPACE(sizeof(timespec))];
            msghdr m{};
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd_, &m, 0);
            if (n <= 0)
                break;
            f.bytes.resize(size_t(n));
            clock_gettime(CLOCK_REALTIME, &f.at);
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    std::memcpy(&f.at, CMSG_DATA(c), sizeof f.at);
                } else if (c->cmsg_level == SOL_PACKET && c->cmsg_type == PACKET_AUXDATA && n >= 12) {
                    tpacket_auxdata aux;
                    std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
                    if (aux.tp_status & TP_STATUS_VLAN_VALID) {
                        const uint8_t tag[4] = {0x81, 0x00, uint8_t(aux.tp_vlan_tci >> 8),
                                                uint8_t(aux.tp_vlan_tci & 0xff)};
                        f.bytes.insert(f.bytes.begin() + 12, tag, tag + 4);
                    }
                }
            }
            if (f.isCcm())
                return f;
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
};

}  // namespace oamtest
