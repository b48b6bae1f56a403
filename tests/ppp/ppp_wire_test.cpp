// The PPP stack's wire code as byte strings: PPPoE headers and tag walks,
// control packets and options, records, the CHAP value, and the answers to
// LCP and IPCP Configure-Requests.
#include "ppp_wire.h"

#include "process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pppwire;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given. An empty part adds nothing, so cat({mru(1400), kMagic}) is
// simply 4 + 6 = 10 bytes.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds a PPPoE tag: two bytes of type and two of length, both high byte first, then the value.
// The length counts the value alone, so tag(kTagACName, text("ac")) is 6 bytes long with a length
// field of 2.
Bytes tag(uint16_t type, const Bytes& value)
{
    Bytes t = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), static_cast<uint8_t>(value.size() >> 8),
               static_cast<uint8_t>(value.size())};
    t.insert(t.end(), value.begin(), value.end());
    return t;
}

// Takes the characters without the terminating zero, which would otherwise lengthen a tag by one
// byte.
Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

// Two lowercase digits per byte without separators, the form in which openssl prints a digest, so
// the two can be compared as strings.
std::string hex(const uint8_t* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(PppWire, PppoeHeader)
{
    // Code 11 stands for fewer than six bytes. The first byte carries the version in its high half
    // and the type in its low half, so 0x12 fails on the type with 21 and 0x21 on the version with
    // 22. The payload length is the smaller of LENGTH and the bytes after the header: 0x05DC
    // announces 1500, three bytes are there, and 3 is expected.
    struct Case {
        const char* name;
        Bytes frame;
        int code;
        int payloadLen;
    } cases[] = {
        {"empty", {}, 11, 0},
        {"five bytes", {0x11, 0x07, 0, 0, 0}, 11, 0},
        {"type 2", {0x12, 0x07, 0, 0, 0, 0}, 21, 0},
        {"version 2", {0x21, 0x07, 0, 0, 0, 0}, 22, 0},
        {"exact", {0x11, 0x07, 0, 0, 0, 2, 0xAA, 0xBB}, 0, 2},
        {"LENGTH short of the frame", {0x11, 0x07, 0, 0, 0, 1, 0xAA, 0xBB}, 0, 1},
        {"LENGTH past the frame", {0x11, 0x07, 0, 0, 0x05, 0xDC, 0xAA, 0xBB, 0xCC}, 0, 3},
    };
    for (const Case& c : cases) {
        PppoeHeader h;
        EXPECT_EQ(parsePppoeHeader(c.frame.data(), static_cast<int>(c.frame.size()), &h), c.code) << c.name;
        // Checked after a refusal as well, so the parser has to leave the length at 0 when it
        // returns an error.
        EXPECT_EQ(h.payloadLen, c.payloadLen) << c.name;
    }
}

TEST(PppWire, TagWalk)
{
    const Bytes name = tag(kTagACName, text("ac"));
    // The end code tells where and why a walk stopped. 0 is a regular end, by running out of bytes
    // or by End-Of-List. A last digit of 1 means fewer than four bytes were left for a tag header,
    // and 2 means the value runs past the payload. The first digit is 1 when no tag was read
    // before the fault and 2 when at least one was.
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<uint16_t> seen;
        int end;
    } cases[] = {
        {"no tags", {}, {}, 0},
        {"two tags", cat({name, tag(kTagHostUniq, {1, 2})}), {kTagACName, kTagHostUniq}, 0},
        {"three bytes left after one tag", cat({name, {0x01, 0x01, 0x00}}), {kTagACName}, 211},
        {"three bytes only", {0x01, 0x02, 0x00}, {}, 111},
        {"second tag runs past", cat({name, {0x01, 0x04, 0x00, 0x09, 0xAA}}), {kTagACName}, 212},
        {"first tag runs past", {0x01, 0x02, 0x00, 0x01}, {}, 112},
        {"End-Of-List ends the walk", cat({name, tag(kTagEndOfList, {}), tag(kTagHostUniq, {1})}), {kTagACName}, 0},
        {"End-Of-List with a length", cat({tag(kTagEndOfList, {9, 9}), name}), {}, 0},
    };
    for (const Case& c : cases) {
        PppoeTagReader rd(c.payload.data(), static_cast<int>(c.payload.size()));
        std::vector<uint16_t> seen;
        PppoeTag t;
        int r;
        while ((r = rd.next(&t)) == 1) {
            // The reader hands out pointers into the payload rather than past it. A value outside
            // these bounds stops the test before anything else is done with the tag.
            ASSERT_GE(t.value, c.payload.data()) << c.name;
            ASSERT_LE(t.value + t.length, c.payload.data() + c.payload.size()) << c.name;
            seen.push_back(t.type);
        }
        EXPECT_EQ(seen, c.seen) << c.name;
        EXPECT_EQ(r, c.end) << c.name;
        // A finished reader repeats its end code, so a caller that asks once more gets neither a
        // new tag nor a different reason.
        EXPECT_EQ(rd.next(&t), c.end) << c.name << ": stays at its end";
    }
}

TEST(PppWire, TagWalkOverAFrameWhoseLengthRunsPast)
{
    // LENGTH says 200 bytes; 11 arrived: the walk covers those 11 alone.
    Bytes frame = cat({{0x11, kCodePADO, 0, 0, 0, 200}, tag(kTagACName, text("a")), {0x01, 0x04, 0x00, 0x10}});
    PppoeHeader h;
    ASSERT_EQ(parsePppoeHeader(frame.data(), static_cast<int>(frame.size()), &h), 0);
    // The reader is given the length from the parsed header, which is already cut to what arrived,
    // and not the LENGTH field of the frame.
    PppoeTagReader rd(h.payload, h.payloadLen);
    PppoeTag t;
    EXPECT_EQ(rd.next(&t), 1);
    // The second tag announces 16 value bytes and none follow. Within 200 bytes it would have
    // fitted, so 212 shows that the received size is the limit.
    EXPECT_EQ(rd.next(&t), 212);
}

TEST(PppWire, TagWriter)
{
    // Room for exactly the two tags below: 4 bytes for the empty one and 4 + 4 for the other. An
    // exact fit has to be accepted, and a null value is allowed when its length is 0.
    uint8_t buf[12];
    PppoeTagWriter w(buf, sizeof buf);
    EXPECT_TRUE(w.add(kTagServiceName, nullptr, 0));
    EXPECT_TRUE(w.add(kTagHostUniq, "abcd", 4));
    EXPECT_EQ(w.size(), 12);
    EXPECT_EQ(Bytes(buf, buf + 12), cat({tag(kTagServiceName, {}), tag(kTagHostUniq, text("abcd"))}));
    EXPECT_FALSE(w.add(kTagACName, "x", 1)) << "a tag past the buffer is refused";
    // The refusal also shows in ok(), so a caller can add several tags and test once at the end.
    EXPECT_FALSE(w.ok());
}

TEST(PppWire, ControlPackets)
{
    // Code 1 means there is no complete four-byte header. Code 2 means the Length field is below
    // 4, since it counts the header itself, or above the bytes present. Bytes after Length are
    // padding: eight bytes with Length 6 give 6 - 4 = 2 bytes of data.
    struct Case {
        const char* name;
        Bytes pkt;
        int code;
        int dataLen;
    } cases[] = {
        {"three bytes", {1, 1, 0}, 1, 0},
        {"Length 3", {1, 1, 0, 3}, 2, 0},
        {"Length 0", {1, 1, 0, 0, 5}, 2, 0},
        {"Length past the frame", {1, 1, 0, 9, 1, 2, 3, 4}, 2, 0},
        {"header only", {9, 7, 0, 4}, 0, 0},
        {"padding after Length", {9, 7, 0, 6, 1, 2, 0xEE, 0xEE}, 0, 2},
    };
    for (const Case& c : cases) {
        CtlPacket p;
        EXPECT_EQ(parseCtlPacket(c.pkt.data(), static_cast<int>(c.pkt.size()), &p), c.code) << c.name;
        EXPECT_EQ(p.dataLen, c.dataLen) << c.name;
    }
    CtlPacket p;
    // A null packet is reported like a short one, whatever length comes with it.
    EXPECT_EQ(parseCtlPacket(nullptr, 10, &p), 1);

    uint8_t out[8];
    // Four header bytes and four of data fill the buffer exactly. With "abcde" the packet would
    // need nine bytes, and the builder returns -1.
    EXPECT_EQ(buildCtlPacket(kEchoReq, 3, "abcd", 4, out, sizeof out), 8);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{9, 3, 0, 8, 'a', 'b', 'c', 'd'}));
    EXPECT_EQ(buildCtlPacket(kEchoReq, 3, "abcde", 5, out, sizeof out), -1);
    // Five bytes would fit here, so this -1 comes from the null data with a length other than 0.
    EXPECT_EQ(buildCtlPacket(kEchoReq, 3, nullptr, 1, out, sizeof out), -1);
}

TEST(PppWire, Options)
{
    // An option's length includes its own type and length bytes, so 0 and 1 are impossible and
    // give kShort; accepting 0 would keep a walk on the same spot. In the last case the option
    // claims 5 bytes with 3 left, which is kOverrun. A single byte left over ends the walk
    // normally, unlike the leftover bytes in a tag walk.
    struct Case {
        const char* name;
        Bytes opts;
        std::vector<uint8_t> types;
        int end;
    } cases[] = {
        {"two options", {1, 4, 5, 0xD4, 5, 6, 1, 2, 3, 4}, {1, 5}, 0},
        {"one byte left over", {7, 2, 9}, {7}, 0},
        {"length 0", {1, 4, 5, 0xD4, 8, 0, 1}, {1}, OptionReader::kShort},
        {"length 1", {8, 1}, {}, OptionReader::kShort},
        {"past the end", {1, 4, 5, 0xD4, 3, 5, 0xC0}, {1}, OptionReader::kOverrun},
    };
    for (const Case& c : cases) {
        OptionReader rd(c.opts.data(), static_cast<int>(c.opts.size()));
        std::vector<uint8_t> types;
        CtlOption o;
        int r;
        while ((r = rd.next(&o)) == 1) {
            // The whole option, header included, has to lie within the buffer, because raw points
            // at its type byte.
            ASSERT_LE(o.raw + o.length, c.opts.data() + c.opts.size()) << c.name;
            types.push_back(o.type);
        }
        EXPECT_EQ(types, c.types) << c.name;
        EXPECT_EQ(r, c.end) << c.name;
    }
}

TEST(PppWire, RecordsAndTheirAge)
{
    // Zeroed records count as empty, so no separate flag has to be set before the first fill.
    ppp_record a{}, b{};
    EXPECT_TRUE(recordEmpty(a));
    uint8_t data[100];
    memset(data, 7, sizeof data);
    recordFill(&a, timeval{10, 500}, 1, 2, data, 100);
    EXPECT_FALSE(recordEmpty(a));
    EXPECT_EQ(a.length, 64) << "at most 64 bytes kept";
    // Here newer says whether record a, filled at 10 s and 500 µs, is later than t. Seconds decide
    // before microseconds, as {9, 999999} shows, and equal times are not newer.
    struct Case {
        timeval t;
        bool newer;
    } cases[] = {{{9, 999999}, true}, {{10, 499}, true}, {{10, 500}, false}, {{10, 501}, false}, {{11, 0}, false}};
    for (const Case& c : cases) {
        recordFill(&b, c.t, 0, 0, nullptr, 0);
        EXPECT_EQ(recordNewer(a, b), c.newer) << c.t.tv_sec << "." << c.t.tv_usec;
    }
    // From 10.000500 to 11.000499 is one microsecond short of a second, so the result is 0. One
    // microsecond later it is 1; seconds are never rounded up.
    EXPECT_EQ(wholeSecondsSince(a, timeval{11, 499}), 0);
    EXPECT_EQ(wholeSecondsSince(a, timeval{11, 500}), 1);
    EXPECT_EQ(wholeSecondsSince(a, timeval{22, 600}), 12);
    // A clock that stands before the record gives a negative number, even for a gap of only 500
    // µs, so callers can tell it from an age of 0.
    EXPECT_LT(wholeSecondsSince(a, timeval{10, 0}), 0);
}

TEST(PppWire, ChapValueIsMd5OfIdSecretAndChallenge)
{
    const std::string secret = "s3cret";
    const Bytes challenge = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint8_t ours[kChapMd5Size];
    ASSERT_TRUE(chapMd5(7, secret.data(), secret.size(), challenge.data(), challenge.size(), ours));
    // The digest input is the one-byte identifier, the secret and the challenge without
    // separators, here 1 + 6 + 16 = 23 bytes. The challenge starts with a zero byte, which is why
    // it is appended by iterators and not as a C string.
    std::string input(1, '\x07');
    input += secret;
    input.append(challenge.begin(), challenge.end());
    b500::ProcessOptions opt;
    opt.input = input;
    opt.timeoutMs = 30000;
    // The openssl tool serves as an independent reference. With -r it prints the digest first and
    // the input's name after it, so the first 32 characters are the value.
    b500::ProcessResult r = b500::runProcess({"openssl", "dgst", "-md5", "-r"}, opt);
    ASSERT_TRUE(r.ok()) << r.error << r.err;
    EXPECT_EQ(hex(ours, sizeof ours), r.out.substr(0, 32));

    // Each input changes the value.
    uint8_t other[kChapMd5Size];
    // Each of the three calls changes one input against the first: the identifier, one letter of
    // the secret, then the challenge's last byte, which is left out.
    chapMd5(8, secret.data(), secret.size(), challenge.data(), challenge.size(), other);
    EXPECT_NE(hex(ours, 16), hex(other, 16));
    chapMd5(7, "s3creT", 6, challenge.data(), challenge.size(), other);
    EXPECT_NE(hex(ours, 16), hex(other, 16));
    chapMd5(7, secret.data(), secret.size(), challenge.data(), challenge.size() - 1, other);
    EXPECT_NE(hex(ours, 16), hex(other, 16));
}

TEST(PppWire, ChapChallenges)
{
    // The packet data is one size byte V, then V bytes of value, and the rest is the name. V = 0
    // is refused, and so is V = 20 with only 19 bytes behind it. An empty name is accepted, and
    // 255 is the largest V that one byte can hold.
    struct Case {
        const char* name;
        int valueSize;  // V written in the first byte
        int valueBytes; // bytes that follow
        int nameBytes;
        bool taken;
    } cases[] = {
        {"V 0", 0, 0, 4, false},      {"V 16", 16, 16, 4, true},   {"V 63", 63, 63, 0, true},
        {"V 64", 64, 64, 2, true},    {"V 255", 255, 255, 3, true}, {"V past the packet", 20, 19, 0, false},
    };
    for (const Case& c : cases) {
        Bytes d(1, static_cast<uint8_t>(c.valueSize));
        d.insert(d.end(), static_cast<size_t>(c.valueBytes), 0x5A);
        d.insert(d.end(), static_cast<size_t>(c.nameBytes), 'n');
        ChapChallenge ch;
        int r = parseChapChallenge(d.data(), static_cast<int>(d.size()), &ch);
        EXPECT_EQ(r == 0, c.taken) << c.name;
        if (r == 0) {
            EXPECT_EQ(ch.valueSize, c.valueSize) << c.name;
            EXPECT_EQ(ch.nameLen, c.nameBytes) << c.name;
            EXPECT_LE(ch.name + ch.nameLen, d.data() + d.size()) << c.name;
        }
    }
}

// --- LCP answers ---------------------------------------------------------------

const Bytes kMagic = {5, 6, 0x11, 0x22, 0x33, 0x44};
// Authentication option: type 3, length 5, the two protocol bytes and one algorithm byte. kChap81
// differs from it in the algorithm alone, and kPap has no such byte and so has length 4.
const Bytes kChap5 = {3, 5, 0xC2, 0x23, 5};
const Bytes kChap81 = {3, 5, 0xC2, 0x23, 0x81};
const Bytes kPap = {3, 4, 0xC0, 0x23};
// The MRU option carries its value high byte first; mru(1492) is {1, 4, 0x05, 0xD4}.
Bytes mru(int m) { return {1, 4, static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)}; }

TEST(PppWire, LcpAnswers)
{
    Bytes big = cat({mru(1400), kMagic});
    while (big.size() < 200)
        big.insert(big.end(), {7, 2});
    Bytes bigBad = big;
    // The padding options are two bytes each and start at offset 10, so index 150 is a type byte.
    // Its length byte stays 2, which makes {0x42, 2} the expected Reject.
    bigBad[150] = 0x42;  // an option nobody knows, far past the first 64 bytes
    const Bytes quality = {4, 8, 0xC0, 0x25, 0, 0, 0, 10};
    // A Reject outranks a Nak and carries only the refused options: "Quality" also has an MRU of
    // 1500, yet the reply holds the quality option alone. Code 0 means the options cannot be
    // walked and there is no reply. For authentication, a wish for one protocol answers others
    // with a Nak naming it; with both allowed or none known, what cannot be taken is rejected.
    struct Case {
        const char* name;
        Bytes req;
        int auth;
        uint8_t code;
        Bytes reply;  // empty with an Ack: the request itself
        int mru;
        bool chap, pap;
    } cases[] = {
        {"MRU 1500", cat({mru(1500), kMagic}), kAuthChap, kConfNak, mru(1492), 0, false, false},
        {"MRU 1400", cat({mru(1400), kMagic}), kAuthChap, kConfAck, {}, 1400, false, false},
        {"MRU 40", cat({mru(40), kMagic}), kAuthChap, kConfNak, mru(1492), 0, false, false},
        {"Magic only", kMagic, kAuthUnknown, kConfAck, {}, 0, false, false},
        {"empty", {}, kAuthUnknown, kConfAck, {}, 0, false, false},
        {"7 and 8", cat({kMagic, {7, 2, 8, 2}}), kAuthUnknown, kConfAck, {}, 0, false, false},
        {"Quality", cat({mru(1500), quality, kMagic}), kAuthChap, kConfRej, quality, 0, false, false},
        {"CHAP length 4, chap", {3, 4, 0xC2, 0x23}, kAuthChap, kConfNak, kChap5, 0, false, false},
        {"CHAP length 4, both", {3, 4, 0xC2, 0x23}, kAuthChapAndPap, kConfRej, {3, 4, 0xC2, 0x23}, 0, false, false},
        {"MRU of 3 bytes", {1, 3, 5}, kAuthChap, kConfRej, {1, 3, 5}, 0, false, false},
        {"unknown option 2", {2, 6, 0, 0, 0, 0}, kAuthChap, kConfRej, {2, 6, 0, 0, 0, 0}, 0, false, false},
        {"200 bytes", big, kAuthChap, kConfAck, {}, 1400, false, false},
        {"200 bytes, unknown at 150", bigBad, kAuthChap, kConfRej, {0x42, 2}, 0, false, false},
        {"option length 0", {1, 4, 5, 0xD4, 7, 0}, kAuthChap, 0, {}, 0, false, false},
        {"option past the end", {1, 4, 5, 0xD4, 5, 9, 1}, kAuthChap, 0, {}, 0, false, false},
        // The four authentication types against CHAP-MD5, MS-CHAP and PAP.
        {"unknown: CHAP-5", kChap5, kAuthUnknown, kConfRej, kChap5, 0, false, false},
        {"unknown: CHAP-0x81", kChap81, kAuthUnknown, kConfRej, kChap81, 0, false, false},
        {"unknown: PAP", kPap, kAuthUnknown, kConfRej, kPap, 0, false, false},
        {"pap: CHAP-5", kChap5, kAuthPap, kConfNak, kPap, 0, false, false},
        {"pap: CHAP-0x81", kChap81, kAuthPap, kConfNak, kPap, 0, false, false},
        {"pap: PAP", kPap, kAuthPap, kConfAck, {}, 0, false, true},
        {"chap: CHAP-5", kChap5, kAuthChap, kConfAck, {}, 0, true, false},
        {"chap: CHAP-0x81", kChap81, kAuthChap, kConfNak, kChap5, 0, false, false},
        {"chap: PAP", kPap, kAuthChap, kConfNak, kChap5, 0, false, false},
        {"both: CHAP-5", kChap5, kAuthChapAndPap, kConfAck, {}, 0, true, false},
        {"both: CHAP-0x81", kChap81, kAuthChapAndPap, kConfRej, kChap81, 0, false, false},
        {"both: PAP", kPap, kAuthChapAndPap, kConfAck, {}, 0, false, true},
    };
    for (const Case& c : cases) {
        LcpReply r;
        lcpDecideReply(c.req.data(), static_cast<int>(c.req.size()), 1492, c.auth, &r);
        EXPECT_EQ(r.code, c.code) << c.name;
        const Bytes want = c.code == kConfAck ? c.req : c.reply;
        // An Ack has to return the request byte for byte, including its order, so the request
        // itself is the expected reply.
        EXPECT_EQ(Bytes(r.opts, r.opts + r.len), c.code ? want : Bytes{}) << c.name;
        // The agreed values are compared only after an Ack, because a Nak or a Reject settles
        // nothing. A 0 in the MRU column means that the request carried no MRU.
        if (c.code == kConfAck) {
            EXPECT_EQ(r.hasMru, c.mru != 0) << c.name;
            if (c.mru)
                EXPECT_EQ(r.mru, c.mru) << c.name;
            EXPECT_EQ(r.chapAgreed, c.chap) << c.name;
            EXPECT_EQ(r.papAgreed, c.pap) << c.name;
        }
    }
}

// --- IPCP -------------------------------------------------------------------------

Bytes addrOpt(uint8_t type, const char* a)
{
    in_addr v;
    inet_pton(AF_INET, a, &v);
    Bytes o = {type, 6, 0, 0, 0, 0};
    memcpy(&o[2], &v, 4);
    return o;
}

std::string dotted(in_addr a)
{
    char b[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, b, sizeof b);
    return b;
}

TEST(PppWire, IpcpAnswers)
{
    const Bytes vj = {2, 6, 0x00, 0x2D, 0x0F, 0x01};
    // Only option 3 with length 6 is accepted from the peer. A Reject lists the other options and
    // leaves the good address out, and a DNS option is refused too when the peer asks for it. A
    // request without an address is acknowledged and leaves his address at 0.0.0.0. A cut option
    // gives code 0 and no bytes.
    struct Case {
        const char* name;
        Bytes req;
        uint8_t code;
        Bytes reply;  // with an Ack: the request itself
        const char* his;
    } cases[] = {
        {"IP and VJ", cat({addrOpt(3, "10.64.0.1"), vj}), kConfRej, vj, ""},
        {"IP only", addrOpt(3, "10.64.0.1"), kConfAck, {}, "10.64.0.1"},
        {"no IP", {}, kConfAck, {}, "0.0.0.0"},
        {"IP-Addresses", {1, 10, 1, 2, 3, 4, 5, 6, 7, 8}, kConfRej, {1, 10, 1, 2, 3, 4, 5, 6, 7, 8}, ""},
        {"unknown and DNS", cat({addrOpt(3, "10.64.0.1"), addrOpt(129, "1.1.1.1")}), kConfRej,
         addrOpt(129, "1.1.1.1"), ""},
        {"IP of 5 bytes", {3, 5, 10, 0, 0}, kConfRej, {3, 5, 10, 0, 0}, ""},
        {"cut option", {3, 6, 10, 0}, 0, {}, ""},
    };
    for (const Case& c : cases) {
        IpcpReply r;
        ipcpDecideReply(c.req.data(), static_cast<int>(c.req.size()), &r);
        EXPECT_EQ(r.code, c.code) << c.name;
        const Bytes want = c.code == kConfAck ? c.req : c.reply;
        EXPECT_EQ(Bytes(r.opts, r.opts + r.len), want) << c.name;
        if (c.code == kConfAck)
            EXPECT_EQ(dotted(r.his), c.his) << c.name;
    }
}

TEST(PppWire, IpcpRequests)
{
    in_addr d1, d2, zero{};
    inet_pton(AF_INET, "192.0.2.53", &d1);
    inet_pton(AF_INET, "192.0.2.54", &d2);
    // Compares wishes by the request they produce. The largest request here has three options of
    // six bytes, 18 in all, well within the buffer.
    auto build = [](const IpcpWishes& w) {
        uint8_t out[32];
        int n = ipcpBuildRequest(w, out, sizeof out);
        return Bytes(out, out + n);
    };
    const Bytes ip0 = addrOpt(3, "0.0.0.0");
    EXPECT_EQ(build(ipcpFirstWishes(false, 0, d1, d2)), cat({ip0, addrOpt(129, "0.0.0.0"), addrOpt(131, "0.0.0.0")}));
    EXPECT_EQ(build(ipcpFirstWishes(true, 1, d1, d2)), cat({ip0, addrOpt(129, "192.0.2.53")}));
    EXPECT_EQ(build(ipcpFirstWishes(true, 0, d1, d2)), ip0);

    IpcpWishes w = ipcpFirstWishes(false, 0, zero, zero);
    Bytes rej = cat({addrOpt(129, "0.0.0.0"), addrOpt(131, "0.0.0.0")});
    ipcpApplyReject(&w, rej.data(), static_cast<int>(rej.size()));
    EXPECT_EQ(build(w), ip0) << "DNS rejected: IP only";

    // The wishes are changed in place by a Reject or a Nak, so each scenario starts from fresh
    // ones.
    w = ipcpFirstWishes(false, 0, zero, zero);
    Bytes nak = addrOpt(3, "10.64.0.2");
    ipcpApplyNak(&w, nak.data(), static_cast<int>(nak.size()));
    // The next request takes over the suggested address and drops the two DNS options, which this
    // Nak did not name.
    EXPECT_EQ(build(w), nak) << "a Nak of the IP alone";

    w = ipcpFirstWishes(false, 0, zero, zero);
    nak = cat({addrOpt(3, "10.64.0.2"), addrOpt(129, "10.64.0.53"), addrOpt(131, "10.64.0.54")});
    ipcpApplyNak(&w, nak.data(), static_cast<int>(nak.size()));
    EXPECT_EQ(build(w), nak);

    in_addr our{}, n1{}, n2{};
    // The acknowledged options are sorted by type: 3 is our address, 129 the first name server and
    // 131 the second.
    ipcpReadAck(nak.data(), static_cast<int>(nak.size()), &our, &n1, &n2);
    EXPECT_EQ(dotted(our), "10.64.0.2");
    EXPECT_EQ(dotted(n1), "10.64.0.53");
    EXPECT_EQ(dotted(n2), "10.64.0.54");
}

}  // namespace
