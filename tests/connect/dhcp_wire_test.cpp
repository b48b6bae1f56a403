// The DHCP client's wire code as byte strings: messages it builds, frames and
// replies it takes or refuses.
#include "dhcp4_wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// The result is in network byte order, so copying it with memcpy puts the octets into a packet in
// the order they are written.
in_addr addr(const char* text)
{
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return a;
}

// A BOOTP reply: header for kMac and xid 0x01020304, yiaddr, the cookie, then
// options exactly as given (no end added).
Bytes reply(const Bytes& options, const char* yiaddr = "192.0.2.120")
{
    // 240 bytes are the 236-byte fixed BOOTP header and the four-byte cookie at 236 to 239.
    // Options therefore start at offset 240, and every field not set below stays zero.
    Bytes m(240, 0);
    m[0] = 2;
    m[1] = 1;
    m[2] = 6;
    m[4] = 1, m[5] = 2, m[6] = 3, m[7] = 4;
    in_addr y = addr(yiaddr);
    memcpy(&m[16], &y, 4);
    memcpy(&m[28], kMac, 6);
    m[236] = 99, m[237] = 130, m[238] = 83, m[239] = 99;
    m.insert(m.end(), options.begin(), options.end());
    return m;
}

// An IPv4/UDP packet from 192.0.2.1:67 to port 68 around payload, checksums right.
Bytes frame(const Bytes& payload, uint16_t dport = 68)
{
    const size_t udpLen = 8 + payload.size();
    // A 20-byte IPv4 header without options comes first, so UDP starts at byte 20 and the payload
    // at byte 28. Bytes 10 and 11, the IP header checksum, stay zero, and the "good" row expects
    // the frame to be taken all the same.
    Bytes p(20 + udpLen, 0);
    p[0] = 0x45;
    p[2] = static_cast<uint8_t>(p.size() >> 8), p[3] = static_cast<uint8_t>(p.size());
    p[8] = 64;
    p[9] = 17;
    in_addr s = addr("192.0.2.1"), d = addr("255.255.255.255");
    memcpy(&p[12], &s, 4);
    memcpy(&p[16], &d, 4);
    uint8_t* u = &p[20];
    u[0] = 0, u[1] = 67, u[2] = static_cast<uint8_t>(dport >> 8), u[3] = static_cast<uint8_t>(dport);
    u[4] = static_cast<uint8_t>(udpLen >> 8), u[5] = static_cast<uint8_t>(udpLen);
    memcpy(u + 8, payload.data(), payload.size());
    // The UDP checksum also covers a pseudo header: protocol 17, the UDP length and both
    // addresses, which the first loop adds from bytes 12 to 19. The checksum field itself must
    // still be zero while the sum is taken.
    uint32_t sum = 17 + static_cast<uint32_t>(udpLen);
    for (int i = 12; i < 20; i += 2)
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero.
    for (size_t i = 0; i < udpLen; i += 2)
        sum += static_cast<uint32_t>(u[i] << 8 | (i + 1 < udpLen ? u[i + 1] : 0));
    // One fold can carry again, hence the loop: 0x2FFFE becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t c = static_cast<uint16_t>(~sum);
    u[6] = static_cast<uint8_t>(c >> 8), u[7] = static_cast<uint8_t>(c);
    return p;
}

const Bytes kAckOptions = {53, 1, 5, 54, 4, 192, 0, 2, 1, 1, 4, 255, 255, 255, 0, 3, 4, 192, 0, 2, 1,
                           6, 8, 192, 0, 2, 1, 192, 0, 2, 2, 51, 4, 0, 0, 0, 120, 255};

TEST(DhcpWire, Replies)
{
    struct Row {
        const char* name;
        Bytes msg;
        int check;
        int type;
        int dns;  // servers taken
        int32_t lease;
    };
    Bytes shortMsg = reply({53, 1, 5, 255});
    // One byte less than header and cookie, so the length check has to refuse it before the cookie
    // is read.
    shortMsg.resize(239);
    Bytes op1 = reply({53, 1, 5, 255});
    op1[0] = 1;
    Bytes cookie = reply({53, 1, 5, 255});
    cookie[239] = 0;
    // The type option starts at offset 640 here, so a parser that stopped at 548 bytes would
    // report no type.
    Bytes longMsg = reply(Bytes(400, 0));  // pads past 548 bytes, then the type
    longMsg.insert(longMsg.end(), {53, 1, 2, 255});
    // An option whose length runs past the message is dropped whole: the DNS option claiming 8
    // bytes with 4 present yields no server. A DNS length that is not a multiple of four gives its
    // whole addresses, so 5 gives one and 9 gives two. A lease of the wrong length counts as
    // absent.
    const Row rows[] = {
        {"ack", reply(kAckOptions), 0, 5, 2, 120},
        {"under 240 bytes", shortMsg, eDHCP4_bootp_short, 0, 0, 0},
        {"op 1", op1, eDHCP4_bootp_header, 0, 0, 0},
        {"bad cookie", cookie, eDHCP4_bootp_cookie, 0, 0, 0},
        {"pads first", reply({0, 0, 0, 53, 1, 2, 255}), 0, 2, 0, 0},
        {"options past 548", longMsg, 0, 2, 0, 0},
        {"option past the end", reply({53, 1, 2, 6, 8, 192, 0, 2, 1}), 0, 2, 0, 0},
        {"type past the end", reply({53, 4, 2}), eDHCP4_no_type, 0, 0, 0},
        {"only 255 ends", reply({53, 1, 5, 255, 6, 4, 1, 2, 3, 4}), 0, 5, 0, 0},
        {"lease len 2", reply({53, 1, 5, 51, 2, 0, 120, 255}), 0, 5, 0, 0},
        {"lease infinite", reply({53, 1, 5, 51, 4, 255, 255, 255, 255, 255}), 0, 5, 0, -1},
        {"dns len 3", reply({53, 1, 5, 6, 3, 1, 2, 3, 255}), 0, 5, 0, 0},
        {"dns len 5", reply({53, 1, 5, 6, 5, 1, 2, 3, 4, 5, 255}), 0, 5, 1, 0},
        {"dns len 9", reply({53, 1, 5, 6, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255}), 0, 5, 2, 0},
        {"no type", reply({1, 4, 255, 255, 255, 0, 255}), eDHCP4_no_type, 0, 0, 0},
        {"last type counts", reply({53, 1, 2, 53, 1, 6, 255}), 0, 6, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Dhcp4Reply out;
        EXPECT_EQ(dhcp4ParseReply(r.msg.data(), r.msg.size(), &out), r.check);
        if (r.check)
            continue;
        EXPECT_EQ(out.type, r.type);
        EXPECT_EQ(out.xid, 0x01020304u);
        EXPECT_EQ(memcmp(out.chaddr, kMac, 6), 0);
        EXPECT_EQ((out.dns1.s_addr != 0) + (out.dns2.s_addr != 0), r.dns);
        // A reply without a lease is compared as 0, while an infinite one (all bits set) must come
        // out as -1.
        EXPECT_EQ(out.hasLease ? dhcp4LeaseSeconds(out.lease) : 0, r.lease);
    }
}

TEST(DhcpWire, Frames)
{
    const Bytes msg = reply(kAckOptions);
    Bytes badSum = frame(msg);
    // Byte 30 is the third payload byte, after 20 bytes of IP and 8 of UDP; flipping it leaves the
    // stored checksum stale.
    badSum[30] ^= 0xFF;
    Bytes noSum = frame(msg);
    // Bytes 26 and 27 hold the UDP checksum, and zero there means over IPv4 that the sender
    // computed none.
    noSum[26] = noSum[27] = 0;
    noSum[30] ^= 0xFF;  // without a checksum a changed byte cannot be seen
    Bytes fragment = frame(msg);
    // 0x20 sets the "more fragments" flag with offset zero, so even a first fragment must be
    // refused.
    fragment[6] = 0x20;
    Bytes tcp = frame(msg);
    tcp[9] = 6;
    Bytes longTotal = frame(msg);
    // The packet is 306 bytes (0x0132); a high byte of 0xFF makes the total length 0xFF32, or
    // 65330.
    longTotal[2] = 0xFF;
    Bytes shortUdp = frame(msg);
    shortUdp[24] = 0;
    shortUdp[25] = 4;
    struct Row {
        const char* name;
        Bytes pkt;
        int check;
    } rows[] = {
        {"good", frame(msg), 0},
        {"bad checksum", badSum, eDHCP4_udp_checksum},
        {"no checksum", noSum, 0},
        {"fragment", fragment, eDHCP4_ip_fragment},
        {"not udp", tcp, eDHCP4_not_udp},
        {"total past the frame", longTotal, eDHCP4_ip_header},
        {"udp length under 8", shortUdp, eDHCP4_udp_length},
        {"to port 69", frame(msg, 69), eDHCP4_not_client_port},
        {"short header", Bytes(19, 0x45), eDHCP4_ip_short},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Dhcp4Frame f;
        EXPECT_EQ(dhcp4ParseFrame(r.pkt.data(), r.pkt.size(), &f), r.check);
        if (!r.check) {
            EXPECT_EQ(f.payloadLen, msg.size());
            EXPECT_EQ(f.srcPort, 67);
        }
    }
    Dhcp4Frame f;
    // The same frame is refused in the table above; passing false turns the checksum test off, and
    // nothing else in the frame is wrong.
    EXPECT_EQ(dhcp4ParseFrame(badSum.data(), badSum.size(), &f, false), 0) << "offloaded checksum";
}

TEST(DhcpWire, UsableAddresses)
{
    const struct {
        const char* a;
        bool ok;
    } rows[] = {{"192.0.2.120", true}, {"0.0.0.0", false}, {"255.255.255.255", false},
                {"224.0.0.1", false},  {"240.0.0.1", false}, {"127.0.0.1", false}, {"10.1.2.3", true}};
    for (const auto& r : rows)
        EXPECT_EQ(dhcp4UsableAddress(addr(r.a)), r.ok) << r.a;
}

// The options of a built message up to its end, as bytes.
Bytes optionsOf(const koin4_dhcp_packet& p)
{
    // A pad is copied as a single byte, and the closing 255 is included, so the comparisons also
    // check that the message is terminated.
    Bytes out;
    for (int i = 0; i < kDhcpOptionArea; ++i) {
        out.push_back(p.options[i]);
        if (p.options[i] == 255)
            break;
        if (p.options[i] != 0 && i + 1 < kDhcpOptionArea) {
            int len = p.options[i + 1];
            out.insert(out.end(), p.options + i + 1, p.options + i + 2 + len);
            // Together with the loop's own step this lands on the next code: for 53, 1, 1 at index
            // 0, i becomes 2 and then 3.
            i += 1 + len;
        }
    }
    return out;
}

TEST(DhcpWire, Messages)
{
    Dhcp4ClientOptions o;
    memcpy(o.mac, kMac, 6);
    o.hostname = "abc";
    o.clientid = true;
    o.fqdn = true;
    const Bytes prl = {55, 9, 1, 3, 6, 12, 15, 28, 40, 41, 42};
    koin4_dhcp_packet p;

    // The zero address means no particular address is asked for, so option 50 is missing from the
    // expected bytes; the last case passes one and expects it.
    dhcp4BuildDiscover(&p, 0xA1B2C3D4, true, o, in_addr{});
    Bytes want = {53, 1, 1, 12, 3, 'a', 'b', 'c', 61, 7, 1, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    want.insert(want.end(), prl.begin(), prl.end());
    want.push_back(255);
    EXPECT_EQ(optionsOf(p), want) << "a discover carries no option 81";
    EXPECT_EQ(p.op, 1);
    EXPECT_EQ(ntohl(p.xid), 0xA1B2C3D4u);
    EXPECT_EQ(ntohs(p.flags), 0x8000);
    EXPECT_EQ(memcmp(p.chaddr, kMac, 6), 0);

    dhcp4BuildRequest(&p, 7, false, o, addr("192.0.2.120"), addr("192.0.2.1"));
    // Option 81 has length 6: three zero bytes, then the three letters of the name. Options are
    // compared in order, so moving one in the builder fails the test.
    want = {53, 1, 3, 12, 3, 'a', 'b', 'c', 61, 7, 1, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 81, 6, 0, 0, 0,
            'a', 'b', 'c', 50, 4, 192, 0, 2, 120, 54, 4, 192, 0, 2, 1};
    want.insert(want.end(), prl.begin(), prl.end());
    want.push_back(255);
    EXPECT_EQ(optionsOf(p), want);
    EXPECT_EQ(p.flags, 0) << "unicast: no broadcast flag";

    const uint8_t id[1] = {9};
    // Starting from fresh options drops the host name, so option 12 must vanish too. Option 61
    // must be absent altogether, not replaced by one made from the MAC.
    o = Dhcp4ClientOptions();
    o.clientid = o.clientidManual = true;
    o.clientidBytes = id;
    o.clientidLen = 1;
    dhcp4BuildDiscover(&p, 1, true, o, addr("192.0.2.7"));
    want = {53, 1, 1, 50, 4, 192, 0, 2, 7};
    want.insert(want.end(), prl.begin(), prl.end());
    want.push_back(255);
    EXPECT_EQ(optionsOf(p), want) << "a manual identifier of one byte is not sent";
}

}  // namespace
