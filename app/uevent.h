// The kernel's device events, as the main window watches them: a raw netlink
// socket of the kernel object events and a parser of one received message.
#pragma once

#include <QByteArray>

enum class UeventKind {
    None,
    UsbDiskRemoved,
    UsbDiskAdded,
    MouseAdded,
    MouseRemoved,
};

// What one message (exactly the received bytes; it holds NULs between its
// fields and has no terminator) reports, tested in this order: "remove@" with
// "/sda/sda1", "add@" with "/sda/sda1", "add@" with "mouse0", "remove@" with
// "mouse0".
UeventKind parseUevent(const QByteArray& message);

// The line the window logs for that kind ("" for None).
const char* ueventText(UeventKind kind);

// Opens the socket (receive buffer 1024 bytes, multicast group 1, address
// chosen by the kernel), non-blocking and close-on-exec. -1 with errno on
// failure.
int openUeventSocket();

// Reads one message from the socket; only the kernel's (sender port 0) are
// returned. An empty array when nothing was read or the sender was refused.
QByteArray readUevent(int fd);
