// The user-space PPP stack's wire code: PPPoE discovery frames and tags
// (RFC 2516), PPP control packets and their options (RFC 1661), the packet
// records of a session with their newer-than rule, the CHAP-MD5 value
// (RFC 1994), and the decisions that turn a peer's LCP or IPCP packet into
// our answer (RFC 1661 5.2-5.4, RFC 1332, RFC 1877).
//
// Pure code over buffers: no sockets, no clock, no state of a session. Every
// reader checks the bytes left before it reads, and returns an error instead
// of reading on; the callers get a complete element or an error.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

namespace pppwire {

// --- PPPoE ---------------------------------------------------------------

constexpr int kEthTypeDiscovery = 0x8863;
constexpr int kEthTypeSession = 0x8864;
constexpr int kPppoeHeaderSize = 6;
// The largest PPP frame (protocol and packet) in one PPPoE session frame of a
// 1500-byte Ethernet payload.
constexpr int kPppoeMaxPppFrame = 1494;

enum : uint8_t {
    kCodeSession = 0x00,
    kCodePADI = 0x09,
    kCodePADO = 0x07,
    kCodePADR = 0x19,
    kCodePADS = 0x65,
    kCodePADT = 0xA7,
};

enum : uint16_t {
    kTagEndOfList = 0x0000,
    kTagServiceName = 0x0101,
    kTagACName = 0x0102,
    kTagHostUniq = 0x0103,
    kTagACCookie = 0x0104,
    kTagVendorSpecific = 0x0105,
    kTagRelaySessionId = 0x0110,
    kTagServiceNameError = 0x0201,
    kTagACSystemError = 0x0202,
    kTagGenericError = 0x0203,
};

struct PppoeHeader {
    uint8_t ver;
    uint8_t type;
    uint8_t code;
    uint16_t session;
    uint16_t length;         // the LENGTH field
    const uint8_t* payload;  // after the header
    int payloadLen;          // min(LENGTH, bytes received after the header)
};

// 0, or 11 (fewer than 6 bytes), 21 (TYPE not 1), 22 (VER not 1).
int parsePppoeHeader(const uint8_t* frame, int len, PppoeHeader* out);

struct PppoeTag {
    int index;  // 1 for the first tag
    uint16_t type;
    uint16_t length;
    const uint8_t* value;
};

// Walks the tags of a discovery payload in order.
class PppoeTagReader {
public:
    PppoeTagReader(const uint8_t* payload, int len) : p_(payload), len_(len > 0 && payload ? len : 0) {}
    // 1 with the next tag in *tag; 0 at the end (End-Of-List or no byte
    // left); n*100+11 when fewer than 4 bytes are left for tag n, n*100+12
    // when tag n runs past the payload. After 0 or an error it stays there.
    int next(PppoeTag* tag);

private:
    const uint8_t* p_;
    int len_;
    int off_ = 0;
    int index_ = 0;
    int done_ = 0;
};

// Appends tags to a bounded buffer; a tag that does not fit (or a value over
// 65535 bytes) marks the writer failed and is not written.
class PppoeTagWriter {
public:
    PppoeTagWriter(uint8_t* buf, int cap) : buf_(buf), cap_(cap) {}
    bool add(uint16_t type, const void* value, int len);
    int size() const { return size_; }
    bool ok() const { return ok_; }
    // The bytes a tag of len value bytes takes.
    static int tagSize(int len) { return 4 + len; }

private:
    uint8_t* buf_;
    int cap_;
    int size_ = 0;
    bool ok_ = true;
};

// A MAC is usable as a unicast sender: not zero, group bit clear.
bool unicastMac(const uint8_t mac[6]);

// --- PPP frames and control packets -----------------------------------------

constexpr int kPppBufferSize = 1500;
constexpr int kCtlHeaderSize = 4;
// The most data a control packet can carry in a 1500-byte frame buffer.
constexpr int kCtlMaxData = kPppBufferSize - 2 - kCtlHeaderSize;  // 1494

enum : uint16_t {
    kProtoIP = 0x0021,
    kProtoIPCP = 0x8021,
    kProtoLCP = 0xC021,
    kProtoPAP = 0xC023,
    kProtoCHAP = 0xC223,
};

enum : uint8_t {
    kConfReq = 1,
    kConfAck = 2,
    kConfNak = 3,
    kConfRej = 4,
    kTermReq = 5,
    kTermAck = 6,
    kCodeRej = 7,
    kProtoRej = 8,
    kEchoReq = 9,
    kEchoRep = 10,
    kDiscardReq = 11,
};

// LCP options.
enum : uint8_t {
    kLcpMru = 1,
    kLcpAccm = 2,
    kLcpAuth = 3,
    kLcpQuality = 4,
    kLcpMagic = 5,
    kLcpPfc = 7,
    kLcpAcfc = 8,
};

// IPCP options.
enum : uint8_t {
    kIpcpAddresses = 1,
    kIpcpCompression = 2,
    kIpcpAddress = 3,
    kIpcpDns1 = 129,
    kIpcpDns2 = 131,
};

// The authentication types the client accepts (ePPP_auth_type's values).
enum : int { kAuthUnknown = 0, kAuthPap = 1, kAuthChap = 2, kAuthChapAndPap = 3 };

// The smallest MRU a PPP interface can take (the IPv4 minimum).
constexpr int kMinMru = 68;

struct CtlPacket {
    uint8_t code;
    uint8_t id;
    uint16_t length;      // the Length field
    const uint8_t* data;  // after the 4-byte header
    int dataLen;          // Length - 4
};

// 0; 1 for a null packet or one of 3 bytes or fewer; 2 when the Length field
// is above the bytes received or below 4 (a cut packet).
int parseCtlPacket(const uint8_t* pkt, int len, CtlPacket* out);

// Header and data into out. The packet's size, or -1 when data is null with
// a positive length or the packet does not fit cap.
int buildCtlPacket(uint8_t code, uint8_t id, const void* data, int len, uint8_t* out, int cap);

struct CtlOption {
    uint8_t type;
    uint8_t length;       // the option's whole length, head included
    const uint8_t* raw;   // the option as received
    const uint8_t* data;  // raw + 2
    int dataLen;          // length - 2
};

// Walks the options of a Configure packet while more than one byte is left.
class OptionReader {
public:
    OptionReader(const uint8_t* opts, int len) : p_(opts), len_(len > 0 && opts ? len : 0) {}
    // 1 with the next option; 0 at the end (at most one byte left);
    // kOverrun when its length is above the bytes left; kShort when its
    // length is 0 or 1. After 0 or an error it stays there.
    int next(CtlOption* opt);
    int left() const { return len_ - off_; }
    static constexpr int kOverrun = -1;
    static constexpr int kShort = -2;

private:
    const uint8_t* p_;
    int len_;
    int off_ = 0;
    int done_ = 0;
};

// --- packet records -----------------------------------------------------------

constexpr int kRecordData = 64;

// One packet sent or received: its monotonic time (both 0: an empty record),
// code, identifier, and the first 64 bytes of its data.
struct ppp_record {
    int32_t tv_sec;
    int32_t tv_usec;
    uint32_t code;
    uint32_t identifier;
    int32_t length;  // data bytes kept, at most 64
    uint8_t data[kRecordData];
};
static_assert(sizeof(ppp_record) == 84);
static_assert(offsetof(ppp_record, code) == 8);
static_assert(offsetof(ppp_record, length) == 16);
static_assert(offsetof(ppp_record, data) == 20);

bool recordEmpty(const ppp_record& r);
// a newer than b: greater seconds, or equal seconds and greater microseconds.
bool recordNewer(const ppp_record& a, const ppp_record& b);
// Clears r, then time, code, identifier, the length cut to 64 and that many
// bytes (a negative length or null data keeps none).
void recordFill(ppp_record* r, const timeval& t, uint32_t code, uint32_t id, const uint8_t* data, int len);
// Whole seconds from t to now (the normalised difference); negative when now
// lies before t.
int64_t wholeSecondsSince(int32_t sec, int32_t usec, const timeval& now);
inline int64_t wholeSecondsSince(const ppp_record& r, const timeval& now)
{
    return wholeSecondsSince(r.tv_sec, r.tv_usec, now);
}

// --- CHAP-MD5 -------------------------------------------------------------

constexpr int kChapMd5Size = 16;
constexpr int kChapMaxValue = 255;

// MD5 over the identifier, the secret and the challenge value, in that order.
// false when the digest cannot be computed.
bool chapMd5(uint8_t id, const void* secret, size_t secretLen, const void* challenge, size_t challengeLen,
             uint8_t out[kChapMd5Size]);

struct ChapChallenge {
    int valueSize;          // V, 1..255
    const uint8_t* value;   // V bytes
    int nameLen;            // the rest of the packet
    const uint8_t* name;
};
// A Challenge's data is taken when 1 <= V and 1 + V <= the data length.
// 0, or -1 (V of 0 or past the packet).
int parseChapChallenge(const uint8_t* data, int len, ChapChallenge* out);

// --- LCP and IPCP answers ---------------------------------------------------

// Our answer to a peer's LCP Configure-Request. Options we cannot take (an
// authentication we do not accept and cannot name, Quality-Protocol, unknown
// options, options shorter than their type needs) are rejected exactly as
// received; else the options with a value we can name instead (an MRU above
// ours or below 68, an authentication we do not do) are Nak'd with that
// value; else the whole request is acknowledged byte for byte.
struct LcpReply {
    uint8_t code;         // 0 (no answer: the options cannot be walked), kConfAck, kConfNak, kConfRej
    int len;              // the reply's options
    uint8_t opts[kPppBufferSize];
    bool hasMru;          // the request names an MRU (set with an Ack only)
    int32_t mru;
    bool chapAgreed;      // the acknowledged request asks for CHAP-MD5
    bool papAgreed;       // ... for PAP
};
void lcpDecideReply(const uint8_t* opts, int len, int32_t ourMru, int authType, LcpReply* out);

// Our answer to a peer's IPCP Configure-Request: options 1, 2, unknown ones
// and an IP-Address that is not 6 bytes long are rejected as received; else
// the whole request is acknowledged and the peer's address is its IP-Address
// (0.0.0.0 without one).
struct IpcpReply {
    uint8_t code;  // 0 (cannot be walked), kConfAck, kConfRej
    int len;
    uint8_t opts[kPppBufferSize];
    in_addr his;
};
void ipcpDecideReply(const uint8_t* opts, int len, IpcpReply* out);

// What our IPCP Configure-Request asks for.
struct IpcpWishes {
    bool wantAddr;
    in_addr addr;
    bool wantDns1;
    in_addr dns1;
    bool wantDns2;
    in_addr dns2;
};
// The first request: our address 0.0.0.0; the DNS servers from the peer
// unless manual, else the configured ones as many as configured.
IpcpWishes ipcpFirstWishes(bool manualDns, int withDns, in_addr dns1, in_addr dns2);
// A Configure-Reject of DNS options drops those wishes.
void ipcpApplyReject(IpcpWishes* w, const uint8_t* opts, int len);
// A Configure-Nak: only what it names is asked again, with its values.
void ipcpApplyNak(IpcpWishes* w, const uint8_t* opts, int len);
// The options of the request; their length.
int ipcpBuildRequest(const IpcpWishes& w, uint8_t* out, int cap);
// The values of a Configure-Ack (each left alone when absent).
void ipcpReadAck(const uint8_t* opts, int len, in_addr* our, in_addr* dns1, in_addr* dns2);

}  // namespace pppwire
