/*
 * Builds the client's DHCP messages and takes received frames apart, all in the caller's memory
 * and without sockets. A message starts zeroed and gets its fixed header, then options are
 * appended at a running position that moves by what each call wrote. Receiving takes two steps:
 * dhcp4ParseFrame checks IPv4 and UDP and yields the payload, which dhcp4ParseReply then reads as
 * a BOOTP message with options. Each parser resets its result first and returns a check code that
 * dhcp4CheckText can name.
 */
#include "dhcp4_wire.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

const uint8_t kCookie[4] = {99, 130, 83, 99};

// Appends code, length and value at pos when it fits the area; the bytes
// written (0 when it does not fit).
int putOption(koin4_dhcp_packet* p, int pos, uint8_t code, const void* value, int len)
{
    // An option takes two bytes more than its value, so an address needs 6. One that does not fit
    // is left out whole, and the zero result keeps the position for the next.
    if (len < 0 || len > 255 || pos < 0 || pos + 2 + len > kDhcpOptionArea)
        return 0;
    p->options[pos] = code;
    p->options[pos + 1] = static_cast<uint8_t>(len);
    if (len > 0)
        memcpy(p->options + pos + 2, value, static_cast<size_t>(len));
    return 2 + len;
}

// Cut at 255, the most that an option's one-byte length can state.
size_t textLen(const char* s) { return s ? strnlen(s, 255) : 0; }

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// One's complement sum over bytes, big-endian words.
uint32_t sum16(const uint8_t* p, size_t len, uint32_t sum)
{
    for (; len > 1; p += 2, len -= 2)
        sum += rd16(p);
    // A last odd byte counts as the high half of a word padded with zero: 0xAB adds 0xAB00.
    if (len)
        sum += static_cast<uint32_t>(p[0] << 8);
    return sum;
}

uint16_t fold(uint32_t sum)
{
    // Carries are added back in until none is left: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

in_addr addrAt(const uint8_t* p)
{
    in_addr a;
    // Copied bytewise because the packet gives no alignment; the address stays in network order.
    memcpy(&a.s_addr, p, 4);
    return a;
}

}  // namespace

void dhcp4FillHeader(koin4_dhcp_packet* p, uint32_t xid, bool broadcast, const uint8_t mac[6])
{
    p->op = 1;
    p->htype = 1;
    p->hlen = 6;
    p->hops = 0;
    p->xid = htonl(xid);
    p->secs = 0;
    p->flags = htons(broadcast ? 0x8000 : 0);
    memcpy(p->chaddr, mac, 6);
    memcpy(p->cookie, kCookie, 4);
}

// Returns the number of bytes added, not the new position, so callers add it to theirs.
int dhcp4FillClientOptions(const Dhcp4ClientOptions& o, bool isRequest, koin4_dhcp_packet* p, int pos)
{
    const int start = pos;
    const size_t host = textLen(o.hostname);
    if (host > 0)
        pos += putOption(p, pos, 12, o.hostname, static_cast<int>(host));
    if (o.clientid && !o.clientidManual) {
        // The automatic identifier is hardware type 1 followed by the MAC, 7 bytes in all.
        uint8_t id[7] = {1};
        memcpy(id + 1, o.mac, 6);
        pos += putOption(p, pos, 61, id, 7);
    } else if (o.clientid && o.clientidManual && o.clientidLen > 1 && o.clientidBytes) {
        pos += putOption(p, pos, 61, o.clientidBytes, o.clientidLen > 64 ? 64 : o.clientidLen);
    }
    if (isRequest && o.fqdn && !o.fqdnManual) {
        uint8_t f[3 + 255] = {0, 0, 0};
        // Three leading bytes plus 252 of the name reach the limit of 255. With no host name the
        // option still goes out with those three bytes alone.
        size_t n = host > 252 ? 252 : host;
        if (n)
            memcpy(f + 3, o.hostname, n);
        pos += putOption(p, pos, 81, f, static_cast<int>(3 + n));
    } else if (isRequest && o.fqdn && o.fqdnManual && o.fqdnLen > 3 && o.fqdnBytes) {
        pos += putOption(p, pos, 81, o.fqdnBytes, o.fqdnLen > 64 ? 64 : o.fqdnLen);
    }
    const size_t vendor = textLen(o.vendorClass);
    if (vendor > 0)
        pos += putOption(p, pos, 60, o.vendorClass, static_cast<int>(vendor));
    return pos - start;
}

int dhcp4FillParamReqList(koin4_dhcp_packet* p, int pos)
{
    static const uint8_t kList[9] = {1, 3, 6, 12, 15, 28, 40, 41, 42};
    return putOption(p, pos, 55, kList, sizeof kList);
}

void dhcp4BuildDiscover(koin4_dhcp_packet* p, uint32_t xid, bool broadcast, const Dhcp4ClientOptions& o,
                        in_addr requested)
{
    memset(p, 0, sizeof *p);
    dhcp4FillHeader(p, xid, broadcast, o.mac);
    const uint8_t type = eDHCP_discover;
    int pos = putOption(p, 0, 53, &type, 1);
    pos += dhcp4FillClientOptions(o, false, p, pos);
    // Without an earlier address to ask for, the option is left out; the request below always
    // sends its address and server.
    if (requested.s_addr != 0)
        pos += putOption(p, pos, 50, &requested.s_addr, 4);
    pos += dhcp4FillParamReqList(p, pos);
    // The end mark is written only when a byte is left for it.
    if (pos < kDhcpOptionArea)
        p->options[pos] = 255;
}

void dhcp4BuildRequest(koin4_dhcp_packet* p, uint32_t xid, bool broadcast, const Dhcp4ClientOptions& o,
                       in_addr yiaddr, in_addr server)
{
    memset(p, 0, sizeof *p);
    dhcp4FillHeader(p, xid, broadcast, o.mac);
    const uint8_t type = eDHCP_request;
    int pos = putOption(p, 0, 53, &type, 1);
    pos += dhcp4FillClientOptions(o, true, p, pos);
    pos += putOption(p, pos, 50, &yiaddr.s_addr, 4);
    pos += putOption(p, pos, 54, &server.s_addr, 4);
    pos += dhcp4FillParamReqList(p, pos);
    if (pos < kDhcpOptionArea)
        p->options[pos] = 255;
}

const char* dhcp4CheckText(int check)
{
    // Indexed by the check code, so the order must follow the codes' values.
    static const char* const kText[] = {
        "ok",          "short IPv4 header", "bad IPv4 header", "IPv4 fragment",   "not UDP",     "bad UDP length",
        "bad UDP checksum", "not for port 68", "short BOOTP message", "not a BOOTP reply for Ethernet", "bad magic cookie",
        "no message type",
    };
    return check >= 0 && check < static_cast<int>(sizeof kText / sizeof *kText) ? kText[check] : "?";
}

int dhcp4ParseFrame(const uint8_t* pkt, size_t len, Dhcp4Frame* out, bool checkSum)
{
    *out = Dhcp4Frame();
    if (!pkt || len < 20)
        return eDHCP4_ip_short;
    const size_t ihl = static_cast<size_t>(pkt[0] & 0x0F) * 4;
    const size_t total = rd16(pkt + 2);
    // total may be less than len, as short Ethernet frames are padded; from here on total is the
    // limit, not len.
    if ((pkt[0] >> 4) != 4 || ihl < 20 || total < ihl || total > len)
        return eDHCP4_ip_header;
    // The mask drops the "don't fragment" bit, so a whole packet with 0x4000 here passes.
    if ((rd16(pkt + 6) & 0x3FFF) != 0)  // more fragments, or an offset
        return eDHCP4_ip_fragment;
    if (pkt[9] != IPPROTO_UDP)
        return eDHCP4_not_udp;
    if (total - ihl < 8)
        return eDHCP4_udp_length;
    const uint8_t* udp = pkt + ihl;
    const size_t udpLen = rd16(udp + 4);
    if (udpLen < 8 || udpLen > total - ihl)
        return eDHCP4_udp_length;
    // Zero means that the sender computed no checksum. Otherwise the sum over addresses, protocol,
    // length and the datagram with its checksum field must fold to 0xFFFF.
    if (checkSum && rd16(udp + 6) != 0) {
        uint32_t sum = sum16(pkt + 12, 8, 0);  // source and destination
        sum += IPPROTO_UDP;
        sum += static_cast<uint32_t>(udpLen);
        sum = sum16(udp, udpLen, sum);
        if (fold(sum) != 0xFFFF)
            return eDHCP4_udp_checksum;
    }
    if (rd16(udp + 2) != kDhcpClientPort)
        return eDHCP4_not_client_port;
    out->src = addrAt(pkt + 12);
    out->srcPort = rd16(udp);
    // Points into pkt, so the caller must keep that buffer for as long as the frame is used.
    out->payload = udp + 8;
    out->payloadLen = udpLen - 8;
    return eDHCP4_ok;
}

int dhcp4ParseReply(const uint8_t* msg, size_t len, Dhcp4Reply* out)
{
    *out = Dhcp4Reply();
    // Must come first, as the fixed fields below are read without further checks.
    if (!msg || len < static_cast<size_t>(kDhcpOptionsOffset))
        return eDHCP4_bootp_short;
    if (msg[0] != 2 || msg[1] != 1 || msg[2] != 6)
        return eDHCP4_bootp_header;
    if (memcmp(msg + 236, kCookie, 4) != 0)
        return eDHCP4_bootp_cookie;
    out->xid = static_cast<uint32_t>(msg[4]) << 24 | static_cast<uint32_t>(msg[5]) << 16 |
               static_cast<uint32_t>(msg[6]) << 8 | msg[7];
    memcpy(out->chaddr, msg + 28, 6);
    out->yiaddr = addrAt(msg + 16);
    size_t off = kDhcpOptionsOffset;
    while (off < len) {
        const uint8_t code = msg[off];
        // Padding is a single byte with no length after it.
        if (code == 0) {
            ++off;
            continue;
        }
        if (code == 255)
            break;
        if (len - off < 2)
            break;
        const size_t olen = msg[off + 1];
        if (len - off - 2 < olen)
            break;  // runs past the end: not taken, nothing after it either
        const uint8_t* v = msg + off + 2;
        switch (code) {
        case 53:
            if (olen == 1)
                out->type = v[0];
            break;
        case 54:
            if (olen >= 4) {
                out->hasServerId = true;
                out->serverId = addrAt(v);
            }
            break;
        case 1:
            if (olen >= 4)
                out->mask = addrAt(v);
            break;
        case 3:
            if (olen >= 4)
                out->router = addrAt(v);
            break;
        case 6:
            if (olen >= 4)
                out->dns1 = addrAt(v);
            // Only the first two servers of a list are kept; a 4-byte option sets just dns1.
            if (olen >= 8)
                out->dns2 = addrAt(v + 4);
            break;
        case 51:
            if (olen == 4) {
                out->hasLease = true;
                out->lease = static_cast<uint32_t>(v[0]) << 24 | static_cast<uint32_t>(v[1]) << 16 |
                             static_cast<uint32_t>(v[2]) << 8 | v[3];
            }
            break;
        default:
            break;
        }
        off += 2 + olen;
    }
    // The other fields stay filled even when the type is missing, so the code must be checked
    // before they are used.
    return out->type ? eDHCP4_ok : eDHCP4_no_type;
}

bool dhcp4UsableAddress(in_addr a)
{
    const uint32_t h = ntohl(a.s_addr);
    if (h == 0 || h == 0xFFFFFFFFu)
        return false;
    if ((h >> 24) == 127)
        return false;
    return (h >> 28) < 0xE;  // 224/4 multicast and 240/4 class E
}

int32_t dhcp4LeaseSeconds(uint32_t lease)
{
    if (lease == 0xFFFFFFFFu)
        return -1;
    // Capped so that a lease above 0x7FFFFFFF seconds does not turn negative and get mixed up with
    // -1, the endless one.
    return lease > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(lease);
}
