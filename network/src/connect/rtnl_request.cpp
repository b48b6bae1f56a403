/*
 * Sends one prepared routing message to the kernel on a short-lived socket and turns the matching
 * acknowledgement into true, or false with errno.
 */
#include "rtnl_request.h"

#include "cnetbase.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool rtnlRequest(const void* req, size_t len)
{
    if (len < sizeof(nlmsghdr)) {
        errno = EINVAL;
        return false;
    }
    // Copied out because req may not be aligned for a header; its sequence number identifies the
    // answer later.
    nlmsghdr head;
    memcpy(&head, req, sizeof head);
    int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (nl < 0)
        return false;
    sockaddr_nl kernel;
    memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    // Stays EIO when no usable answer arrives.
    int err = EIO;
    if (sendto(nl, req, len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == static_cast<ssize_t>(len)) {
        // The kernel's acknowledgement: an error message whose code is 0.
        struct {
            nlmsghdr h;
            nlmsgerr e;
            char rest[256];
        } ack;
        for (int reads = 0; reads < 8; ++reads) {
            if (CNetBase::waitReady(nl, POLLIN, CNetBase::clockUs() + 1000000) <= 0)
                break;
            const ssize_t n = recv(nl, &ack, sizeof ack, 0);
            if (n < static_cast<ssize_t>(sizeof ack.h + sizeof ack.e))
                break;
            // Other messages are passed over, for at most eight reads.
            if (ack.h.nlmsg_type != NLMSG_ERROR || ack.h.nlmsg_seq != head.nlmsg_seq)
                continue;
            // The kernel reports negative errno values: -17 becomes EEXIST (17), 0 is success.
            err = -ack.e.error;
            break;
        }
    } else {
        err = errno;
    }
    // Closed first, since close may itself change errno.
    close(nl);
    errno = err;
    return err == 0;
}
