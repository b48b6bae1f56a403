// The DHCP client's messages as bytes: building DISCOVER and REQUEST
// (RFC 2131, options of RFC 2132 and RFC 4702) and checking what comes back,
// from the IPv4 header down to the options. Pure functions over buffers: no
// sockets, no clock, no state.
//
// A reply is taken only when every layer checks out: IPv4 header (version,
// header length, total length inside the frame, no fragment, UDP), UDP length
// and checksum (when non-zero), then BOOTP (at least 240 bytes with the
// cookie, op 2, htype 1, hlen 6). Options are walked to the received end
// (which may pass 548 bytes); pads are skipped, only code 255 ends the walk,
// and an option counts only when it ends inside the message.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

constexpr int kDhcpPacketSize = 548;      // 576 less the IPv4 and UDP headers
constexpr int kDhcpOptionsOffset = 240;   // after the cookie
constexpr int kDhcpOptionArea = 308;
constexpr int kDhcpClientPort = 68;
constexpr int kDhcpServerPort = 67;

struct koin4_dhcp_packet {
    uint8_t op;
    uint8_t htype;
    uint8_t hlen;
    uint8_t hops;
    uint32_t xid;  // network order on the wire
    uint16_t secs;
    uint16_t flags;
    uint32_t ciaddr;
    uint32_t yiaddr;
    uint32_t siaddr;
    uint32_t giaddr;
    uint8_t chaddr[16];
    uint8_t sname[64];
    uint8_t file[128];
    uint8_t cookie[4];
    uint8_t options[kDhcpOptionArea];
};
static_assert(sizeof(koin4_dhcp_packet) == kDhcpPacketSize);
static_assert(offsetof(koin4_dhcp_packet, chaddr) == 28);
static_assert(offsetof(koin4_dhcp_packet, cookie) == 236);
static_assert(offsetof(koin4_dhcp_packet, options) == kDhcpOptionsOffset);

enum eDhcpMessageType {
    eDHCP_discover = 1,
    eDHCP_offer = 2,
    eDHCP_request = 3,
    eDHCP_ack = 5,
    eDHCP_nak = 6,
};

// The client options a message carries (host name 12, client identifier 61,
// client FQDN 81 in requests only, vendor class 60).
struct Dhcp4ClientOptions {
    const char* hostname = nullptr;  // "" or null: none
    bool clientid = false;
    bool clientidManual = false;
    const uint8_t* clientidBytes = nullptr;
    int clientidLen = 0;
    bool fqdn = false;
    bool fqdnManual = false;
    const uint8_t* fqdnBytes = nullptr;
    int fqdnLen = 0;
    const char* vendorClass = nullptr;
    uint8_t mac[6] = {};
};

// Header and cookie: op 1, htype 1, hlen 6, xid (host order in), flags
// 0x8000 when broadcast, chaddr the MAC.
void dhcp4FillHeader(koin4_dhcp_packet* p, uint32_t xid, bool broadcast, const uint8_t mac[6]);
// Client options from pos in the option area; returns the bytes written (an
// option that would not fit the area is left out).
int dhcp4FillClientOptions(const Dhcp4ClientOptions& o, bool isRequest, koin4_dhcp_packet* p, int pos);
// Option 55 at pos: 1, 3, 6, 12, 15, 28, 40, 41, 42. Returns 11.
int dhcp4FillParamReqList(koin4_dhcp_packet* p, int pos);
// Whole messages, zeroed first. requested: 0.0.0.0 for none.
void dhcp4BuildDiscover(koin4_dhcp_packet* p, uint32_t xid, bool broadcast, const Dhcp4ClientOptions& o,
                        in_addr requested);
void dhcp4BuildRequest(koin4_dhcp_packet* p, uint32_t xid, bool broadcast, const Dhcp4ClientOptions& o,
                       in_addr yiaddr, in_addr server);

// What one IPv4/UDP frame carries to the client port.
struct Dhcp4Frame {
    in_addr src{};
    uint16_t srcPort = 0;  // host order
    const uint8_t* payload = nullptr;
    size_t payloadLen = 0;
};

// Why a frame or reply was not taken.
enum eDhcp4Check {
    eDHCP4_ok = 0,
    eDHCP4_ip_short,      // no whole IPv4 header
    eDHCP4_ip_header,     // version, header length or total length wrong
    eDHCP4_ip_fragment,
    eDHCP4_not_udp,
    eDHCP4_udp_length,
    eDHCP4_udp_checksum,
    eDHCP4_not_client_port,
    eDHCP4_bootp_short,   // under 240 bytes
    eDHCP4_bootp_header,  // op, htype, hlen
    eDHCP4_bootp_cookie,
    eDHCP4_no_type,       // no message type option
};
const char* dhcp4CheckText(int check);

// The IPv4 packet (as a cooked packet socket gives it) down to the UDP
// payload for port 68. checkSum false: the kernel says the checksum is not
// filled in yet (a frame of this host's own stack, offloaded), so it is not
// checked.
int dhcp4ParseFrame(const uint8_t* pkt, size_t len, Dhcp4Frame* out, bool checkSum = true);

// A reply's contents; fields are zero when their option is absent or
// malformed.
struct Dhcp4Reply {
    int type = 0;
    uint32_t xid = 0;  // host order
    uint8_t chaddr[6] = {};
    in_addr yiaddr{};
    bool hasServerId = false;
    in_addr serverId{};
    in_addr mask{};
    in_addr router{};
    in_addr dns1{};
    in_addr dns2{};
    bool hasLease = false;
    uint32_t lease = 0;  // seconds, 0xFFFFFFFF infinite
};

// The BOOTP message (UDP payload) into out. 0 or the eDhcp4Check code.
int dhcp4ParseReply(const uint8_t* msg, size_t len, Dhcp4Reply* out);

// An address a lease may give a port: not 0.0.0.0, broadcast, multicast,
// class E or loopback.
bool dhcp4UsableAddress(in_addr a);

// The lease time as net-stat keeps it: -1 for infinite, else the seconds
// (saturated at INT32_MAX).
int32_t dhcp4LeaseSeconds(uint32_t lease);
