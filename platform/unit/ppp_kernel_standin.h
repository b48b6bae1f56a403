// A stand-in for the kernel's PPPoE and PPP drivers, for machines without
// AF_PPPOX and /dev/ppp: a table of the system calls a PPPoE session makes
// (ppp_syscalls.h) that tests and tools give to the session. netagent never
// links it.
//
// - socket(AF_PPPOX, SOCK_STREAM, PX_PROTO_OE) gives a PPPoX socket; its
//   connect reads the packed 30-byte address (device, session id, the access
//   concentrator's MAC) and opens a packet socket for session frames (0x8864)
//   on that device. PPPIOCGCHAN then names the channel.
// - Each open of "/dev/ppp" gives one end of a SOCK_SEQPACKET pair; the
//   other end belongs to the stand-in. PPPIOCATTCHAN attaches it to a
//   channel; PPPIOCNEWUNIT makes it a unit and creates the TUN device
//   "ppp<N>" (the lowest free N), so interface requests on it are real;
//   PPPIOCCONNECT joins a channel to a unit.
// - A thread plays the kernel: session frames from the concentrator with our
//   session id go to the channel's file (protocol 0xC000 and above), to the
//   TUN device (IPv4, 0x0021) or to the unit's file (the rest); frames whose
//   place is not there yet (before ATTCHAN or CONNECT) are lost. Frames
//   written to a channel or unit file leave as session frames, IPv4 packets
//   from the TUN device as protocol 0x0021; a PPP frame over 1494 bytes is
//   dropped. Delivered and dropped frames are counted.
// - The table's write sends a frame written on a channel or unit file before
//   it returns, as the kernel does, so it is on the wire ahead of anything
//   sent afterwards on another socket; a plain write on the file leaves when
//   the thread takes it.
// - close of a unit file removes its TUN device; close of the PPPoX socket
//   ends its channel.
#pragma once

#include "ppp_syscalls.h"

#include <stdint.h>

struct PppStandinCounters {
    uint64_t fromPeer;      // session frames of ours handed on
    uint64_t toPeer;        // PPP frames sent as session frames
    uint64_t droppedIn;     // frames of ours with no place to go (or cut)
    uint64_t droppedOut;    // frames too long to send, or failed sends
};

const PppSysCalls& pppStandinCalls();
PppStandinCounters pppStandinCounters();
