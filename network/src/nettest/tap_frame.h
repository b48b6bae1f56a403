// The frame decisions of the stream devices, kept apart from their sockets
// and threads: which streams a frame from the main device goes to, and the
// echo reply a stream gives itself. Frames are (pointer, length) in wire
// form (see vlan_frame.h); nothing is read beyond the length.
#pragma once

#include "inet_cksum.h"
#include "vlan_frame.h"

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

namespace tapframe {

constexpr int kStreams = 10;
constexpr int kMaxTags = 3;
// The buffer an echo reply is built in, its tags included.
constexpr size_t kEchoReplyBuf = 2048;

// One stream device as a frame sees it: a snapshot taken under the device's
// lock.
struct StreamView {
    bool usable = false;       // the TAP interface exists
    bool up = false;
    uint8_t mac[6] = {};
    bool hasIp = false;
    in_addr ip = {};
    int tagNum = 0;            // 0 to 3
    vlanframe::Tag tags[kMaxTags];
};

enum class Action : uint8_t {
    Drop,
    Deliver,   // into the stream's TAP interface, without the stream's tags
    Echo,      // an echo request to the stream: answered, not delivered
};

struct Decision {
    Action action[kStreams] = {};
};

// Where a frame that arrived on the main device goes. Broadcasts go to
// every up stream whose tags they carry (streams without tags take them as
// they are); other frames to the streams with their destination MAC and
// tags, IPv4 only when addressed to the stream's address.
Decision classify(const uint8_t* frame, size_t len, const StreamView* views, int count);

// The echo reply to an untagged frame that carries an ICMP echo request,
// with the tags put in, built in out (cap bytes). Its length, or 0 when the
// request is not answered: not IPv4 ICMP echo, a header that does not hold
// together, no payload, or a reply that does not fit.
size_t buildEchoReply(const uint8_t* req, size_t len, const vlanframe::Tag* tags, int n, uint8_t* out, size_t cap);

}  // namespace tapframe
