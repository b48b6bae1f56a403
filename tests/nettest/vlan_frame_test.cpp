// The frame code of VLAN ARP and the streams over tables of wire frames:
// tag reading, matching, insertion and removal, the outer tag put back, the
// ARP requests and reply matchers, the stream classifier and the echo reply.
// Every frame is (pointer, length) in a buffer of exactly that length, so
// AddressSanitizer sees any read beyond it.
#include "arp_frame.h"
#include "tap_frame.h"
#include "vlan_frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "vlan_frames.h"

namespace {

using namespace vlantest;
using vlanframe::Tag;

// Tags are listed outermost first, as TPID, id and an optional priority.
const std::vector<WireTag> kT10 = {{0x8100, 10}};
const std::vector<WireTag> kT10_20 = {{0x8100, 10}, {0x8100, 20}};
const std::vector<WireTag> kT4 = {{0x8100, 1}, {0x8100, 2}, {0x8100, 3}, {0x8100, 4}};

// The first n bytes of a frame.
Bytes head(Bytes b, size_t n)
{
    // Works on a copy, so the caller's frame stays whole. The copy ends exactly at n, where a read
    // beyond it is noticed.
    b.resize(n);
    return b;
}

// The reply that most tables start from: 42 bytes untagged (14 of Ethernet header and 28 of ARP)
// and 4 more for each tag. With op 1 it becomes a request with the same addresses, so only the
// operation is wrong.
Bytes arpReply(const std::vector<WireTag>& tags, const char* from = "198.51.100.7", unsigned op = 2)
{
    return eth(kOwnMac, kPeerMac, tags, 0x0806, arp(op, kPeerMac, from, kOwnMac, "198.51.100.2"));
}

// The frame as a packet socket hands it over: the outer tag, when there is
// one, moved into the auxiliary data.
std::pair<Bytes, vlanframe::AuxTag> asKernelGives(const Bytes& wire)
{
    // Says "no tag" until it is filled in, and goes back like that for an untagged frame.
    vlanframe::AuxTag aux;
    // 16 bytes are needed to hold the two MACs, the TPID and the TCI. The length is tested first,
    // so bytes 12 and 13 are not read from a shorter frame.
    if (wire.size() < 16 || !vlanframe::isVlanTpid(static_cast<uint16_t>(wire[12] << 8 | wire[13])))
        return {wire, aux};
    aux.present = aux.tpidKnown = true;
    aux.tpid = static_cast<uint16_t>(wire[12] << 8 | wire[13]);
    // The whole 16 bits, priority and id together.
    aux.tci = static_cast<uint16_t>(wire[14] << 8 | wire[15]);
    // Leaves out bytes 12 to 15 and keeps the rest. With tags 10 and 20 the 50 bytes become 46:
    // tag 10 is in aux, tag 20 now stands right behind the MACs.
    Bytes data(wire.begin(), wire.begin() + 12);
    data.insert(data.end(), wire.begin() + 16, wire.end());
    return {data, aux};
}

// Takes the outer tag off as the kernel does and has restoreOuterTag put it back. The result must
// equal the wire frame byte for byte, priority included.
TEST(VlanFrame, OuterTagPutBack)
{
    struct Case {
        const char* what;
        std::vector<WireTag> tags;
    } cases[] = {
        {"untagged", {}},
        {"one tag", kT10},
        {"two tags", kT10_20},
        {"four tags", kT4},
        {"802.1ad outer", {{0x88A8, 10, 3}, {0x8100, 20, 5}}},
        {"priority tag", {{0x8100, 0, 6}}},
    };
    for (const Case& c : cases) {
        Bytes wire = arpReply(c.tags);
        auto [data, aux] = asKernelGives(wire);
        Bytes buf(data);
        // Room for exactly one more tag. It stays unused in the untagged case.
        buf.resize(data.size() + vlanframe::kTagBytes);
        // Takes the length of the frame and, apart from it, the size of the buffer. It returns the
        // new length, here 46 + 4 = 50 for two tags.
        size_t len = vlanframe::restoreOuterTag(buf.data(), data.size(), buf.size(), aux);
        ASSERT_EQ(len, wire.size()) << c.what;
        // Cuts off the room that an untagged frame did not use, so that the comparison is fair.
        buf.resize(len);
        EXPECT_EQ(buf, wire) << c.what;
    }

    // Tags still in the data (no auxiliary tag) stay as they are.
    Bytes inData = arpReply(kT10_20);
    Bytes buf(inData);
    // The buffer is full to the last byte. That must not matter when there is no tag to put back.
    EXPECT_EQ(vlanframe::restoreOuterTag(buf.data(), buf.size(), buf.size(), vlanframe::AuxTag()), inData.size());
    EXPECT_EQ(buf, inData);

    // Without the kernel's TPID the tag is taken as 802.1Q.
    vlanframe::AuxTag noTpid;
    noTpid.present = true;
    noTpid.tci = 10;
    Bytes bare = arpReply({});
    buf = bare;
    buf.resize(bare.size() + 4);
    // tpidKnown is still false here, so the TPID has to come from the function: bytes 12 and 13
    // become 81 00.
    ASSERT_EQ(vlanframe::restoreOuterTag(buf.data(), bare.size(), buf.size(), noTpid), bare.size() + 4);
    EXPECT_EQ(buf[12], 0x81);
    EXPECT_EQ(buf[13], 0x00);

    // Shorter than the MACs, or no room: refused, nothing written.
    Bytes eleven(11, 0xAB);
    // 0 means refused; no valid frame has that length.
    EXPECT_EQ(vlanframe::restoreOuterTag(eleven.data(), eleven.size(), eleven.size(), noTpid), 0u);
    Bytes full = arpReply({});
    // 42 bytes in a buffer of 42, where 46 would be needed.
    EXPECT_EQ(vlanframe::restoreOuterTag(full.data(), full.size(), full.size(), noTpid), 0u);
    EXPECT_EQ(full, arpReply({}));
}

// Cuts one frame with two tags at telling places. Tag 0 takes bytes 12 to 15, tag 1 bytes 16 to 19
// and the EtherType bytes 20 and 21.
TEST(VlanFrame, TagsReadWithinTheLength)
{
    Bytes f = arpReply(kT10_20);
    struct Case {
        const char* what;
        size_t len;
        int tags8100;
        bool tag1;
        bool typeBehind2;
    } cases[] = {
        {"whole frame", f.size(), 2, true, true},
        {"13 bytes", 13, 0, false, false},
        {"17 bytes", 17, 1, false, false},
        {"19 bytes", 19, 1, false, false},
        {"20 bytes", 20, 2, true, false},
        {"22 bytes", 22, 2, true, true},
    };
    for (const Case& c : cases) {
        // A copy of exactly the cut length. Passing a shorter length on the whole frame would hide
        // a read beyond it.
        Bytes cut(f.begin(), f.begin() + static_cast<long>(c.len));
        Tag t;
        uint16_t type;
        // Counts a tag as soon as its TPID can be read, but not necessarily its id, so this count
        // differs from tagAt for a cut tag. At 17 and 19 bytes one tag is counted; at 20 bytes
        // both are.
        EXPECT_EQ(vlanframe::countTags(cut.data(), cut.size(), 0x8100, 8), c.tags8100) << c.what;
        // Positions start at 0, so this asks for the second tag. It needs all of bytes 16 to 19
        // and is found from 20 bytes on.
        EXPECT_EQ(vlanframe::tagAt(cut.data(), cut.size(), 1, &t), c.tag1) << c.what;
        // At 20 bytes both tags are whole but the type behind them is missing; 22 bytes are the
        // least that hold it.
        EXPECT_EQ(vlanframe::typeBehind(cut.data(), cut.size(), 2, &type), c.typeBehind2) << c.what;
    }
}

// The tags must agree in number, order, TPID and id. The priority is not compared.
TEST(VlanFrame, MatchByTpidAndIdPerPosition)
{
    // makeTag takes the TPID, the priority and the id, in this order.
    const Tag want2[] = {vlanframe::makeTag(0x8100, 0, 10), vlanframe::makeTag(0x8100, 0, 20)};
    // The same ids with 802.1ad outside, for the case where that TPID is the configured one.
    const Tag wantAd[] = {vlanframe::makeTag(0x88A8, 0, 10), vlanframe::makeTag(0x8100, 0, 20)};
    struct Case {
        const char* what;
        Bytes frame;
        // With n = 0 the array is not to be compared, and the frame must then have no tag.
        const Tag* want;
        // The number of tags wanted. In the last case both tags are there and right, but the frame
        // ends at byte 20, so nothing shows that no third tag follows; it must not match.
        int n;
        bool match;
    } cases[] = {
        {"same tags", arpReply(kT10_20), want2, 2, true},
        {"other priority", arpReply({{0x8100, 10, 7}, {0x8100, 20, 2}}), want2, 2, true},
        {"second id differs", arpReply({{0x8100, 10}, {0x8100, 21}}), want2, 2, false},
        {"first id differs", arpReply({{0x8100, 11}, {0x8100, 20}}), want2, 2, false},
        {"one tag more", arpReply({{0x8100, 10}, {0x8100, 20}, {0x8100, 30}}), want2, 2, false},
        {"one tag less", arpReply(kT10), want2, 2, false},
        {"other TPID outside", arpReply({{0x88A8, 10}, {0x8100, 20}}), want2, 2, false},
        {"802.1ad outside as configured", arpReply({{0x88A8, 10}, {0x8100, 20}}), wantAd, 2, true},
        {"untagged for untagged", arpReply({}), want2, 0, true},
        {"tagged for untagged", arpReply(kT10), want2, 0, false},
        {"tags without EtherType", head(arpReply(kT10_20), 20), want2, 2,
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlanframe::matchTags(c.frame.data(), c.frame.size(), c.want, c.n), c.match) << c.what;
}

// Inserts three tags, takes them out again and then tries the limits of the buffer and of the
// frame.
TEST(VlanFrame, InsertAndRemove)
{
    // The first tag has a priority and an id too wide for their fields, to show what makeTag keeps
    // of them.
    const Tag three[] = {vlanframe::makeTag(0x88A8, 9, 4097), vlanframe::makeTag(0x8100, 1, 20),
                         vlanframe::makeTag(0x8100, 0, 30)};
    Bytes bare = arpReply({});
    Bytes buf(bare);
    // Three tags of 4 bytes need 12 more, and no byte is to spare.
    buf.resize(bare.size() + 12);
    size_t len = vlanframe::insertTags(buf.data(), bare.size(), buf.size(), three, 3);
    ASSERT_EQ(len, bare.size() + 12);
    // Priority 9 keeps its low 3 bits, id 4097 its low 12.
    Bytes wire = arpReply({{0x88A8, 1, 1}, {0x8100, 20, 1}, {0x8100, 30, 0}});
    // 9 is binary 1001, of which 001 stays; 4097 is 0x1001, of which 0x001 stays.
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(len)), wire);
    // Returns the length without the tags. The bytes beyond it are left over and not compared.
    EXPECT_EQ(vlanframe::removeTags(buf.data(), len, 3), bare.size());
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(bare.size())), bare);

    // A full 4096-byte read gets its three tags into the buffer's room.
    Bytes big(vlanframe::kFrameBuf, 0x5A);
    // Ends exactly at the end of the buffer, so kFrameBuf has to be kFrameMax plus the 12 bytes of
    // three tags.
    EXPECT_EQ(vlanframe::insertTags(big.data(), vlanframe::kFrameMax, big.size(), three, 3), vlanframe::kFrameBuf);
    // One byte short of room: refused.
    Bytes tight(vlanframe::kFrameBuf - 1, 0x5A);
    // All or nothing: two of the three tags would still fit, but the whole call is refused.
    EXPECT_EQ(vlanframe::insertTags(tight.data(), vlanframe::kFrameMax, tight.size(), three, 3), 0u);
    // Removing more tags than the frame holds reads nothing beyond it.
    Bytes shortOne = head(arpReply(kT10), 17);
    // Behind the one tag only a single byte is left, not a whole EtherType, so the removal is
    // refused.
    EXPECT_EQ(vlanframe::removeTags(shortOne.data(), shortOne.size(), 1), 0u);
    Bytes eleven(11, 0);
    // The size given is 4 more than the buffer has, so the check for room would pass (11 + 4 =
    // 15). The refusal has to come from the frame being shorter than its two MACs.
    EXPECT_EQ(vlanframe::insertTags(eleven.data(), eleven.size(), eleven.size() + 4, three, 1), 0u);
}

// Builds the requests with 0 to 4 tags and compares them with frames put together independently by
// the test helpers.
TEST(ArpFrame, Requests)
{
    // Only the first tag has a priority, so a mix-up of positions would show.
    const Tag tags[] = {vlanframe::makeTag(0x8100, 1, 10), vlanframe::makeTag(0x8100, 0, 20),
                        vlanframe::makeTag(0x8100, 0, 30), vlanframe::makeTag(0x8100, 0, 40)};
    // The target MAC inside the ARP, which is not known yet. The Ethernet destination is the
    // broadcast address all the same.
    const uint8_t zero[6] = {};
    for (int n = 0; n <= 4; ++n) {
        // Enough for the longest frames here: 42 + 4 * 4 = 58 bytes, or 60 with filler.
        uint8_t out[80];
        // The VLAN ARP request: 42 bytes and 4 a tag, no filler.
        size_t len = arpframe::buildRequest(out, sizeof out, kOwnMac.data(), tags, n, kOwnMac.data(),
                                            inAddr("198.51.100.2"), zero, inAddr("198.51.100.7"), 0);
        ASSERT_EQ(len, 42u + 4u * static_cast<unsigned>(n)) << n;
        std::vector<WireTag> wt;
        // Rebuilds the expected tags from their position: ids 10, 20, 30 and 40, and priority 1
        // for the first only, as the comparison gives 1 or 0.
        for (int i = 0; i < n; ++i)
            wt.push_back({0x8100, static_cast<uint16_t>(10 * (i + 1)), static_cast<uint8_t>(i == 0)});
        Bytes want = eth(kBroadcast, kOwnMac, wt, 0x0806,
                         arp(1, kOwnMac, "198.51.100.2", Bytes(6, 0), "198.51.100.7"));
        EXPECT_EQ(Bytes(out, out + len), want) << n;
        // The stream's request: 60 bytes with its tags.
        if (n <= 3) {
            // The last argument is the least length, and the tags count towards it. The filler
            // therefore shrinks from 18 bytes untagged to 6 with three tags (42 + 12 + 6 = 60).
            len = arpframe::buildRequest(out, sizeof out, kOwnMac.data(), tags, n, kOwnMac.data(),
                                         inAddr("198.51.100.2"), zero, inAddr("198.51.100.7"), arpframe::kWireMin);
            EXPECT_EQ(len, 60u) << n;
        }
    }
    // One byte less than an untagged request takes; the builder must return 0 and not write a part
    // of it.
    uint8_t small[41];
    EXPECT_EQ(arpframe::buildRequest(small, sizeof small, kOwnMac.data(), tags, 0, kOwnMac.data(), in_addr{}, zero,
                                     in_addr{}, 0),
              0u);
}

// Each verdict names the reason for a refusal, so the table also fixes which check comes to bear
// when a frame is wrong.
TEST(ArpFrame, VlanArpReplyMatcher)
{
    using V = arpframe::VlanArpVerdict;
    // Plain ids without TPID or priority. How many of them count is given by n, so the same array
    // serves the untagged tests with n = 0.
    const uint16_t ids[] = {10, 20, 30};
    Bytes good = arpReply(kT10_20);
    Bytes cut27 = good;
    // Takes one byte off the end, which leaves 27 of the 28 bytes of ARP.
    cut27.resize(good.size() - 1);
    struct Case {
        const char* what;
        Bytes frame;
        // The number of tags the test was set up with. Four tags against n = 0 are a mismatch, as
        // is an untagged reply against n = 2.
        int n;
        // A frame of another protocol is NotArp even with the right tags. A proper ARP that is a
        // request or comes from another sender is Other.
        V verdict;
    } cases[] = {
        {"reply with the tags", good, 2, V::Reply},
        {"untagged reply, untagged test", arpReply({}), 0, V::Reply},
        {"four tags", arpReply(kT4), 0, V::TagMismatch},
        {"wrong id at 0", arpReply({{0x8100, 11}, {0x8100, 20}}), 2, V::TagMismatch},
        {"wrong id at 1", arpReply({{0x8100, 10}, {0x8100, 21}}), 2, V::TagMismatch},
        {"one extra tag", arpReply({{0x8100, 10}, {0x8100, 20}, {0x8100, 99}}), 2, V::TagMismatch},
        {"untagged reply", arpReply({}), 2, V::TagMismatch},
        {"ARP request", arpReply(kT10_20, "198.51.100.7", 1), 2, V::Other},
        {"other sender", arpReply(kT10_20, "198.51.100.8"), 2, V::Other},
        {"27-byte ARP", cut27, 2, V::Short},
        {"IPv4 in the VLANs", eth(kOwnMac, kPeerMac, kT10_20, 0x0800, Bytes(28, 0)), 2, V::NotArp},
        {"13 bytes", Bytes(good.begin(), good.begin() + 13), 0, V::NotArp},
    };
    for (const Case& c : cases) {
        uint8_t mac[6] = {};
        int tags = -1;
        EXPECT_EQ(arpframe::matchVlanArpReply(c.frame.data(), c.frame.size(), ids, c.n, inAddr("198.51.100.7"), mac,
                                              &tags),
                  c.verdict)
            << c.what;
        // The sender's MAC is expected only along with a Reply; the other verdicts make no promise
        // about mac here.
        if (c.verdict == V::Reply)
            EXPECT_EQ(Bytes(mac, mac + 6), kPeerMac) << c.what;
    }
    // The id as it went out (12 bits): 4097 was sent as 1.
    const uint16_t wide[] = {4097};
    uint8_t mac[6];
    Bytes one = arpReply({{0x8100, 1}});
    // The pointer for the tag count may be null when the caller has no use for it.
    EXPECT_EQ(arpframe::matchVlanArpReply(one.data(), one.size(), wide, 1, inAddr("198.51.100.7"), mac, nullptr),
              V::Reply);
}

// Stricter than the VLAN ARP matcher: the frame must also be sent to the stream's MAC and the ARP
// to its address. The answer is a plain yes or no.
TEST(ArpFrame, StreamReplyMatcher)
{
    const Tag t10[] = {vlanframe::makeTag(0x8100, 0, 10)};
    struct Case {
        const char* what;
        Bytes frame;
        int n;
        // "To another MAC" changes the Ethernet destination alone, with the ARP inside still
        // right. The two cut frames are each one byte short: 41 of 42 untagged, 45 of 46 with a
        // tag.
        bool match;
    } cases[] = {
        {"reply to the stream", arpReply(kT10), 1, true},
        {"untagged stream", arpReply({}), 0, true},
        {"other tag", arpReply({{0x8100, 11}}), 1, false},
        {"to another MAC", eth(kPeerMac, kPeerMac, kT10, 0x0806, arp(2, kPeerMac, "198.51.100.7", kOwnMac,
                                                                       "198.51.100.2")),
         1, false},
        {"request", arpReply(kT10, "198.51.100.7", 1), 1, false},
        {"from another address", arpReply(kT10, "198.51.100.9"), 1, false},
        {"to another address", eth(kOwnMac, kPeerMac, kT10, 0x0806,
                                   arp(2, kPeerMac, "198.51.100.7", kOwnMac, "198.51.100.3")),
         1, false},
        {"41 bytes", head(arpReply({}), 41), 0, false},
        {"cut in the ARP", head(arpReply(kT10), 45), 1, false},
    };
    for (const Case& c : cases) {
        uint8_t mac[6] = {};
        // Own MAC, own address, then the address that was asked for, in this order; swapping the
        // two addresses would refuse the good replies.
        EXPECT_EQ(arpframe::matchStreamArpReply(c.frame.data(), c.frame.size(), t10, c.n, kOwnMac.data(),
                                                inAddr("198.51.100.2"), inAddr("198.51.100.7"), mac),
                  c.match)
            << c.what;
    }
}

// Ten streams: 0 untagged, 1 tagged 10, 2 tagged 20, 3 down, others unusable.
std::vector<tapframe::StreamView> tenStreams()
{
    // Entries 4 to 9 keep their defaults and stand for streams that cannot be used.
    std::vector<tapframe::StreamView> v(10);
    for (int i = 0; i < 4; ++i) {
        v[i].usable = true;
        // Stream 3 is usable but down, which must be enough to keep frames from it.
        v[i].up = i != 3;
        v[i].mac[0] = 0x02;
        // Gives the MACs 02:00:00:00:00:10 to :13. streamMac() builds the same ones, so the two
        // have to be changed together.
        v[i].mac[5] = static_cast<uint8_t>(0x10 + i);
        v[i].hasIp = true;
        v[i].ip = inAddr(("198.51.100." + std::to_string(50 + i)).c_str());
    }
    // Stream 1 gets VLAN 10 and stream 2 VLAN 20; streams 0 and 3 stay untagged.
    v[1].tagNum = 1;
    v[1].tags[0] = vlanframe::makeTag(0x8100, 0, 10);
    v[2].tagNum = 1;
    v[2].tags[0] = vlanframe::makeTag(0x8100, 0, 20);
    return v;
}

Bytes streamMac(int i)
{
    return {0x02, 0, 0, 0, 0, static_cast<uint8_t>(0x10 + i)};
}

// One frame is offered to all ten streams and each gets a decision of its own. Broadcasts can go
// to several streams, unicast frames to the owner of the MAC at most.
TEST(TapFrame, Classifier)
{
    using A = tapframe::Action;
    // One letter each, to keep the rows of the table readable.
    const A D = A::Deliver, X = A::Drop, E = A::Echo;
    auto views = tenStreams();
    // The right MAC, tag and address for stream 1, so the stream has to answer it. Cut to 36
    // bytes, the same frame ends within the destination address, which lies at 18 + 16 = 34 to 37
    // behind one tag.
    Bytes echoTo51 = eth(streamMac(1), kPeerMac, kT10, 0x0800,
                         ip4("198.51.100.1", "198.51.100.51", 1, echo(8, 1, 1, 16)));
    Bytes fragment = eth(streamMac(0), kPeerMac, {}, 0x0800, ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 1, 1, 16)));
    // Byte 6 of the IPv4 header, behind 14 bytes of Ethernet, holds the flags. A fragment does not
    // carry the whole echo, so it is delivered instead of being answered.
    fragment[14 + 6] = 0x20;   // more fragments
    struct Case {
        const char* what;
        Bytes frame;
        // The untagged stream 0 takes broadcasts with any of the tags tried here. A tagged stream
        // takes them only when the whole stack is its own, so 10,20 does not go to stream 1. IPv4
        // sent to a stream's MAC must also carry the stream's address.
        std::vector<A> want;   // streams 0 to 3
    } cases[] = {
        {"broadcast tagged 10", eth(kBroadcast, kPeerMac, kT10, 0x0806, Bytes(28, 0)), {D, D, X, X}},
        {"broadcast untagged", eth(kBroadcast, kPeerMac, {}, 0x0806, Bytes(28, 0)), {D, X, X, X}},
        {"broadcast tagged 20", eth(kBroadcast, kPeerMac, {{0x8100, 20}}, 0x0806, Bytes(28, 0)), {D, X, D, X}},
        {"broadcast tagged 10 20", eth(kBroadcast, kPeerMac, kT10_20, 0x0806, Bytes(28, 0)), {D, X, X, X}},
        {"ARP reply to stream 1", eth(streamMac(1), kPeerMac, kT10, 0x0806, Bytes(28, 0)), {X, D, X, X}},
        {"ARP reply to stream 1 untagged", eth(streamMac(1), kPeerMac, {}, 0x0806, Bytes(28, 0)), {X, X, X, X}},
        {"IPv4 to stream 0's MAC, its address",
         eth(streamMac(0), kPeerMac, {}, 0x0800, ip4("198.51.100.1", "198.51.100.50", 17, Bytes(8, 0))),
         {D, X, X, X}},
        {"IPv4 to stream 0's MAC, other address",
         eth(streamMac(0), kPeerMac, {}, 0x0800, ip4("198.51.100.1", "198.51.100.51", 17, Bytes(8, 0))),
         {X, X, X, X}},
        {"echo to stream 1", echoTo51, {X, E, X, X}},
        {"echo to down stream 3",
         eth(streamMac(3), kPeerMac, {}, 0x0800, ip4("198.51.100.1", "198.51.100.53", 1, echo(8, 1, 1, 16))),
         {X, X, X, X}},
        {"echo reply to stream 0",
         eth(streamMac(0), kPeerMac, {}, 0x0800, ip4("198.51.100.1", "198.51.100.50", 1, echo(0, 1, 1, 16))),
         {D, X, X, X}},
        {"fragment of an echo", fragment, {D, X, X, X}},
        {"IPv4 cut before the address", Bytes(echoTo51.begin(), echoTo51.begin() + 36), {X, X, X, X}},
        {"13 bytes of broadcast", Bytes(13, 0xFF), {X, X, X, X}},
    };
    for (Case& c : cases) {
        // Decides for the ten streams in one call, so the loops below only read the result.
        tapframe::Decision d = tapframe::classify(c.frame.data(), c.frame.size(), views.data(), 10);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.action[i], c.want[i]) << c.what << " stream " << i;
        // Nothing may go to the unusable streams, not even a broadcast.
        for (int i = 4; i < 10; ++i)
            EXPECT_EQ(d.action[i], X) << c.what << " stream " << i;
    }
}

// The reply as the peer would check it: MACs and addresses swapped, type 0,
// both checksums right.
void expectGoodReply(const Bytes& req, const Bytes& rep, size_t tagBytes, const char* what)
{
    // 14 of Ethernet, 20 of IP and 8 of ICMP are the least the reads below need. The ASSERT leaves
    // only this function; the caller goes on with its next case.
    ASSERT_GE(rep.size(), 14u + tagBytes + 28u) << what;
    EXPECT_TRUE(std::equal(rep.begin(), rep.begin() + 6, req.begin() + 6)) << what;
    EXPECT_TRUE(std::equal(rep.begin() + 6, rep.begin() + 12, req.begin())) << what;
    const uint8_t* ip = rep.data() + 14 + tagBytes;
    // The request has no tags in these tests, so its IP header starts at 14 whatever the reply
    // carries.
    const uint8_t* rip = req.data() + 14;
    // The low four bits count words of 4 bytes: 5 gives 20 bytes, 7 gives 28 with options.
    const size_t ihl = (ip[0] & 0x0F) * 4u;
    const size_t total = static_cast<size_t>(ip[2] << 8 | ip[3]);
    // The reply ends where its IP packet ends; filler from the request must not be sent back.
    EXPECT_EQ(rep.size(), 14 + tagBytes + total) << what;
    // The source of the reply is the destination of the request, and the next line checks the
    // other way round.
    EXPECT_TRUE(std::equal(ip + 12, ip + 16, rip + 16)) << what;
    EXPECT_TRUE(std::equal(ip + 16, ip + 20, rip + 12)) << what;
    // A block summed together with its own correct checksum gives 0xFFFF, so the checksum need not
    // be worked out here.
    EXPECT_EQ(onesSum(ip, ihl), 0xFFFFu) << what;
    EXPECT_EQ(ip[ihl], 0) << what;
    EXPECT_EQ(onesSum(ip + ihl, total - ihl), 0xFFFFu) << what;
    // From byte 4 of the ICMP message on, identifier, sequence number and payload come back as
    // they were sent.
    EXPECT_TRUE(std::equal(ip + ihl + 4, ip + total, rip + ihl + 4)) << what;
}

// Feeds whole, padded, damaged and oversized requests to buildEchoReply and checks each reply it
// gives as the peer would.
TEST(TapFrame, EchoReply)
{
    // The requests are untagged, also in the cases with tags: the builder gets the stream's tags
    // separately and puts them into the reply.
    auto request = [](const Bytes& ipPacket) { return eth(streamMac(0), kPeerMac, {}, 0x0800, ipPacket); };
    Bytes normal = request(ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 56)));
    Bytes bare = request(ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 0)));
    Bytes padded = eth(streamMac(0), kPeerMac, {}, 0x0800, ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 4)));
    // The frame is 14 + 20 + 12 = 46 bytes long and gets 14 bytes of filler. The reply must have
    // 46 again.
    padded.resize(60, 0);
    Bytes ihl4 = request(ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 16), 4));
    // The IP header claims 200 bytes while the frame holds only 20 + 24 = 44 of them. Going by the
    // header would read beyond the frame.
    Bytes longer = request(ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 16), 5, 200));
    // 14 + 20 + 8 + 2030 = 2072 bytes, more than the reply buffer holds.
    Bytes huge = request(ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 2030)));
    Bytes options = request(ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 10), 7));
    Bytes notEcho = request(ip4("198.51.100.1", "198.51.100.50", 1, echo(0, 7, 3, 10)));
    struct Case {
        const char* what;
        Bytes req;
        int tags;
        // The two cases with 2006 bytes of payload mark the limit: 14 + 20 + 8 + 2006 = 2048 fits,
        // and one tag makes it 2052, which is refused.
        size_t len;   // 0: not answered
    } cases[] = {
        {"56 bytes of payload", normal, 0, normal.size()},
        {"with two tags", normal, 2, normal.size() + 8},
        {"without payload (28-byte IP)", bare, 0, 0},
        {"padded to 60", padded, 0, 14 + 20 + 12},
        {"header length 4", ihl4, 0, 0},
        {"total beyond the frame", longer, 0, 0},
        {"reply over the buffer", huge, 0, 0},
        {"fits only untagged", request(ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 2006))), 0, 2048},
        {"fits not with a tag", request(ip4("198.51.100.1", "198.51.100.50", 1, echo(8, 7, 3, 2006))), 1, 0},
        {"with options", options, 0, options.size()},
        {"echo reply", notEcho, 0, 0},
    };
    const Tag tags[] = {vlanframe::makeTag(0x8100, 0, 10), vlanframe::makeTag(0x8100, 0, 20)};
    for (const Case& c : cases) {
        // A new buffer of the real reply size for each case, so nothing of an earlier reply can
        // make a later one look right.
        Bytes out(tapframe::kEchoReplyBuf);
        size_t len = tapframe::buildEchoReply(c.req.data(), c.req.size(), tags, c.tags, out.data(), out.size());
        EXPECT_EQ(len, c.len) << c.what;
        // A refused request leaves no reply to check.
        if (len == 0)
            continue;
        out.resize(len);
        // Checked before the tags are taken off. matchTags also makes sure that there is not one
        // too many.
        if (c.tags)
            EXPECT_TRUE(vlanframe::matchTags(out.data(), out.size(), tags, c.tags)) << c.what;
        Bytes untagged(out);
        // Brings the tagged replies to the layout of the untagged ones, so the same checks serve
        // both.
        untagged.resize(vlanframe::removeTags(untagged.data(), untagged.size(), c.tags));
        expectGoodReply(c.req, untagged, 0, c.what);
    }
}

// Appends each checksum to its data and sums the whole again, so the expected values need not be
// written down.
TEST(TapFrame, Checksum)
{
    struct Case {
        // An empty block, a single byte, a short header piece, 4096 bytes of FF whose sum
        // overflows 16 bits many times, and an odd length of 1501.
        Bytes data;
    } cases[] = {{{}}, {{0x45}}, {{0x45, 0x00, 0x00, 0x54}}, {Bytes(4096, 0xFF)}, {Bytes(1501, 0x37)}};
    for (const Case& c : cases) {
        uint16_t sum = inet_cksum(reinterpret_cast<const uint16_t*>(c.data.data()), static_cast<int>(c.data.size()));
        Bytes with(c.data);
        // An odd block is summed as if a zero followed. The same zero is added here, so that the
        // checksum starts on a word boundary.
        if (with.size() % 2)
            with.push_back(0);
        // The two bytes are taken as they lie in memory, without swapping. For the single byte 45
        // they must be BA FF: 0x4500 + 0xBAFF = 0xFFFF.
        const uint8_t* s = reinterpret_cast<const uint8_t*>(&sum);
        with.push_back(s[0]);
        with.push_back(s[1]);
        EXPECT_EQ(onesSum(with.data(), with.size()), 0xFFFFu) << c.data.size();
    }
}

}  // namespace
