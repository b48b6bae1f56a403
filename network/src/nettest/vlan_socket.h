// The receive side of wire frames: packet sockets that see every frame of a
// device with its 802.1Q tags as they were on the wire (the kernel's outer
// tag put back from the auxiliary data), never the device's own outgoing
// frames.
#pragma once

#include "vlan_frame.h"

#include <sys/types.h>

namespace vlanframe {

// A raw packet socket for every protocol, bound to the interface, with the
// auxiliary data on; -1 on failure (errno kept).
int openWireSocket(int ifindex);
// A raw packet socket that only sends (it is bound to no protocol, so the
// kernel queues nothing to it); -1 on failure.
int openSendSocket();

// One frame from a socket of openWireSocket into buf: at most readMax bytes
// are read, cap must leave a tag's room behind them. The wire length (> 0);
// 0 for a frame to pass over (one this host sent, or shorter than its
// MACs); -1 on a receive error (errno kept, EAGAIN with MSG_DONTWAIT).
// *atUs (may be null) gets when the frame arrived on the monotonic clock
// (the kernel's stamp when the socket has SO_TIMESTAMPNS on).
ssize_t receiveWireFrame(int sock, uint8_t* buf, size_t cap, size_t readMax, int flags = 0, int64_t* atUs = nullptr);

}  // namespace vlanframe
