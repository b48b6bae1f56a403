/*
 * Receives the kernel's device announcements and reduces each to one of a few kinds. The
 * descriptor from openUeventSocket goes to readUevent, whose bytes go to parseUevent, and
 * ueventText names the result. No state is kept between calls, and the caller owns the descriptor.
 */
#include "uevent.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

UeventKind parseUevent(const QByteArray& message)
{
    // The action must open the message, while the device may appear anywhere, even behind a NUL,
    // because QByteArray searches by length. A message "add@/devices/x/block/sda/sda1" gives
    // UsbDiskAdded; the same path after "change@" gives None.
    const bool add = message.startsWith("add@");
    const bool remove = message.startsWith("remove@");
    const bool disk = message.contains("/sda/sda1");
    const bool mouse = message.contains("mouse0");
    if (remove && disk)
        return UeventKind::UsbDiskRemoved;
    if (add && disk)
        return UeventKind::UsbDiskAdded;
    if (add && mouse)
        return UeventKind::MouseAdded;
    if (remove && mouse)
        return UeventKind::MouseRemoved;
    return UeventKind::None;
}

const char* ueventText(UeventKind kind)
{
    switch (kind) {
    case UeventKind::UsbDiskRemoved:
        return "remove USB disk";
    case UeventKind::UsbDiskAdded:
        return "add USB disk";
    case UeventKind::MouseAdded:
        return "add mouse";
    case UeventKind::MouseRemoved:
        return "remove mouse";
    case UeventKind::None:
        break;
    }
    return "";
}

int openUeventSocket()
{
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    int size = 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_nl addr;
    std::memset(&addr, 0, sizeof addr);
    addr.nl_family = AF_NETLINK;
    // Port 0: the kernel picks a free one (our pid may already be taken by
    // another netlink socket of this process).
    addr.nl_pid = 0;
    addr.nl_groups = 1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        // close() may overwrite errno, and the caller is to see the reason bind failed.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

QByteArray readUevent(int fd)
{
    char buf[1024];
    sockaddr_nl from;
    socklen_t fromLen = sizeof from;
    std::memset(&from, 0, sizeof from);
    // On a non-blocking socket an empty queue also returns -1, so "nothing yet" and a real error
    // both end as an empty array. A message longer than the buffer loses its tail.
    ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0)
        return QByteArray();
    // Only the kernel speaks on this group; anything from a user process is
    // dropped.
    if (fromLen < sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0)
        return QByteArray();
    return QByteArray(buf, int(n));
}
