// The DNS wire codec: name encoding and decoding, query layout, and the
// validated decoding of responses (good, short, long and hostile messages).
#include "kodns.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dns_message.h"

namespace {

using dnstest::Bytes;
using dnstest::Message;
using dnstest::name;
using dnstest::pointer;

// Encodes text through hostname2dnsname with a caller-chosen size limit. The result is built from
// the returned length, not as a C string, because a wire name ends in a zero byte that must stay
// in the comparison. A negative return becomes "REFUSED", so good and refused names can share one
// table.
std::string encode(const char* text, int outSize = 300)
{
    // Larger than the 255 bytes the longest accepted name takes, so outSize alone decides whether
    // a name fits. An outSize above 300 would let the encoder write past this array.
    char out[300];
    int n = hostname2dnsname(text, out, outSize);
    return n < 0 ? std::string("REFUSED") : std::string(out, n);
}

TEST(DnsName, Encoding)
{
    const std::string l63(63, 'x'), l64(64, 'x');
    // 3 x 63 + 3 dots + 61 = 253 characters. On the wire each label gains a length byte and the
    // name a closing zero: 3 x 64 + 62 + 1 = 255 bytes, so one more letter is refused.
    std::string n253 = l63 + "." + l63 + "." + l63 + "." + std::string(61, 'y');   // 253
    // The wanted bytes are lower case, and a single trailing dot makes no difference to them. An
    // empty label anywhere else is refused, yet the empty string encodes as the root, one zero
    // byte. Strings holding a zero are given an explicit length, or they would be cut short there.
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"Ab.Cd.", std::string("\2ab\2cd\0", 7)},
        {"Ab.Cd", std::string("\2ab\2cd\0", 7)},
        {"a..b", "REFUSED"},
        {"host..test.example", "REFUSED"},
        {".a", "REFUSED"},
        {".", "REFUSED"},
        {"a.b..", "REFUSED"},
        {"", std::string("\0", 1)},
        {l63, std::string(1, 63) + l63 + std::string(1, '\0')},
        {l64, "REFUSED"},
        {"a." + l64, "REFUSED"},
        {n253, "OK"},
        {n253 + "z", "REFUSED"},
    };
    for (const Case& c : cases) {
        std::string got = encode(c.in.c_str());
        // "OK" marks a row whose bytes are not spelled out. Just the size is checked, against the
        // 255-byte limit.
        if (c.want == "OK")
            EXPECT_EQ(got.size(), 255u) << c.in;
        else
            EXPECT_EQ(got, c.want) << c.in;
    }
    // 1 + 3 for abc, 1 + 2 for de and the closing zero make 8 bytes.
    EXPECT_EQ(encode("abc.de", 7), "REFUSED");   // needs 8 bytes
    EXPECT_EQ(encode("abc.de", 8).size(), 8u);
}

TEST(DnsQuery, LayoutAndStepCodes)
{
    unsigned char buf[KODNS_MSG_MAX];
    const std::string label64(64, 'a');
    // Starts at a value that is no step code, so the later check for 0 proves that success writes
    // it too.
    int step = -1;
    // The id is wider than 16 bits on purpose: 0x12345 must go out as its low half, bytes 0x23
    // 0x45.
    int n = kodns_fill_dnsquery(buf, sizeof buf, "Ab.Cd.", 0x12345, KODNS_TYPE_AAAA, &step);
    // 12 header bytes and 4 for type and class, plus the 7 bytes of the encoded name.
    ASSERT_EQ(n, 16 + 7);
    EXPECT_EQ(step, 0);
    // After the id come the flags with just recursion desired set, a question count of 1 and three
    // zero counts. Type 28 and class 1 close the question.
    const unsigned char want[] = {0x23, 0x45, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0,
                                  2, 'a', 'b', 2, 'c', 'd', 0, 0, 28, 0, 1};
    EXPECT_EQ(0, memcmp(buf, want, sizeof want));

    // Each row fails one check, and the step tells which. Length 11 is one short of the header.
    // Length 18 is one short of the whole query for "a": 12 header bytes, 3 for the name and 4 for
    // type and class. An empty name is refused here, although the name encoder takes it as the
    // root.
    struct Case {
        void* buf;
        int len;
        const char* name;
        int step;
    } cases[] = {
        {nullptr, 512, "a", 1}, {buf, 0, "a", 2},   {buf, 512, "", 3},
        {buf, 512, nullptr, 3}, {buf, 11, "a", 11}, {buf, 512, label64.c_str(), 21},
        {buf, 18, "a", 23}, {buf, 512, "a..b", 24}, {buf, 512, ".host", 24},
        {buf, 512, ".", 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kodns_fill_dnsquery(c.buf, c.len, c.name, 1, 1, &step), -1) << c.step;
        EXPECT_EQ(step, c.step);
    }
    std::string l63(63, 'a');
    // Each label is legal at 63, so the total length is what fails. That has its own code, 22,
    // apart from 21 for a label that is too long.
    std::string longName = l63 + "." + l63 + "." + l63 + "." + l63;   // 255 characters
    EXPECT_EQ(kodns_fill_dnsquery(buf, sizeof buf, longName.c_str(), 1, 1, &step), -1);
    EXPECT_EQ(step, 22);
    // The exact fit, one byte more than the row that fails with 23.
    EXPECT_EQ(kodns_fill_dnsquery(buf, 19, "a", 1, 1, &step), 19);
}

// A message of 12 header bytes followed by the given body.
Bytes withHeader(const Bytes& body)
{
    // The body begins at offset 12, which is why the decoding cases start there and use
    // pointer(12) to mean the first body byte.
    Bytes b(12, 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST(DnsName, Decoding)
{
    // Each pointer added refers to the one before it, and the first to the root byte. Pointer k
    // sits at 13 + 2 x (k - 1), and decoding from it takes k jumps to reach the root.
    Bytes chain = withHeader(Bytes{0});   // root at 12
    for (int i = 0; i < 33; ++i) {
        // The size is the offset the new pointer will get. The root lies one byte before it, while
        // an earlier pointer lies two bytes before it: the first is pointer(12), the second
        // pointer(13).
        Bytes p = pointer(static_cast<int>(chain.size()) - (i == 0 ? 1 : 2));
        chain.insert(chain.end(), p.begin(), p.end());
    }
    // 32 jumps are the most the decoder follows: offset 75 must decode, and offset 77, one jump
    // further, must be refused.
    const int hops32 = 12 + 1 + 31 * 2;   // the 32nd pointer
    const int hops33 = 12 + 1 + 32 * 2;

    // The text has 5 x 50 letters and 4 dots. The wire form takes 5 x 51 bytes and the closing
    // zero, hence the 256 used bytes expected below.
    Bytes longName = withHeader({});
    for (int i = 0; i < 5; ++i) {   // five 50-byte labels: 254 characters
        longName.push_back(50);
        longName.insert(longName.end(), 50, 'q');
    }
    longName.push_back(0);
    // Despite its name this one is accepted. It takes 4 x 64 + 1 = 257 bytes of the message, and
    // the decoder's text limit is wider than the 253 characters the encoder allows.
    Bytes tooLong = withHeader({});
    for (int i = 0; i < 4; ++i) {
        tooLong.push_back(63);
        tooLong.insert(tooLong.end(), 63, 'q');
    }
    tooLong.push_back(0);   // 4 x 63 + 3 dots = 255: fits
    Bytes tooLong2 = withHeader({});
    for (int i = 0; i < 4; ++i) {
        tooLong2.push_back(63);
        tooLong2.insert(tooLong2.end(), 63, 'q');
    }
    // The fifth label adds a dot and a letter: 4 x 63 + 1 + 4 dots = 257 characters.
    tooLong2.insert(tooLong2.end(), {1, 'z', 0});   // 257: refused

    struct Case {
        const char* what;
        Bytes msg;
        int off;
        // Bytes taken up at off itself, or -1 when refused. What lies behind a pointer is not
        // counted: in "pointer back" a.test fills offsets 12 to 19, the name at 20 is a 4-byte www
        // label and a 2-byte pointer, so 6 is expected for a text of 10 characters.
        int used;
        // Compared only when it is not empty, so rows such as "root" and "255 characters" check
        // the byte count alone.
        std::string text;
    } cases[] = {
        {"plain", withHeader(name("www.Example.test")), 12, 18, "www.Example.test"},
        {"root", withHeader(Bytes{0}), 12, 1, ""},
        {"pointer back", withHeader([] { Bytes b = name("a.test"); Bytes p = {3, 'w', 'w', 'w', 0xC0, 12};
                                         b.insert(b.end(), p.begin(), p.end()); return b; }()),
         20, 6, "www.a.test"},
        {"pointer to itself", withHeader(pointer(12)), 12, -1, ""},
        {"forward pointer", withHeader([] { Bytes b = pointer(14); Bytes n = name("x");
                                            b.insert(b.end(), n.begin(), n.end()); return b; }()),
         12, -1, ""},
        {"pointer loop", withHeader(Bytes{1, 'a', 0xC0, 12}), 12, -1, ""},
        {"pointer past the end", withHeader(pointer(511)), 12, -1, ""},
        {"pointer cut", withHeader(Bytes{0xC0}), 12, -1, ""},
        {"32 pointers", chain, hops32, 2, ""},
        {"33 pointers", chain, hops33, -1, ""},
        {"label 0x40", withHeader(Bytes{0x41, 'a', 0}), 12, -1, ""},
        {"label 0x80", withHeader(Bytes{0x81, 'a', 0}), 12, -1, ""},
        {"label cut", withHeader(Bytes{5, 'a', 'b'}), 12, -1, ""},
        {"no end", withHeader(Bytes{1, 'a'}), 12, -1, ""},
        {"dot inside", withHeader(Bytes{3, 'a', '.', 'b', 0}), 12, -1, ""},
        {"NUL inside", withHeader(Bytes{3, 'a', 0, 'b', 0}), 12, -1, ""},
        {"254 characters", longName, 12, 256, std::string(50, 'q') + "." + std::string(50, 'q') + "." +
                                                  std::string(50, 'q') + "." + std::string(50, 'q') + "." +
                                                  std::string(50, 'q')},
        {"255 characters", tooLong, 12, 257, ""},
        {"257 characters", tooLong2, 12, -1, ""},
        {"offset past the end", withHeader(Bytes{0}), 13, -1, ""},
    };
    for (const Case& c : cases) {
        char out[KODNS_NAME_MAX + 1];
        int used = dnsname2hostname(c.msg.data(), static_cast<int>(c.msg.size()), c.off, out);
        EXPECT_EQ(used, c.used) << c.what;
        if (used >= 0 && !c.text.empty()) {
            EXPECT_EQ(std::string(out), c.text) << c.what;
        }
        // Runs for refused names too. The buffer is not initialised, so this holds only if the
        // decoder leaves a terminated string on failure as well.
        EXPECT_LE(strlen(out), static_cast<size_t>(KODNS_NAME_MAX)) << c.what;
    }
}

// Not zero, so that a message of zero bytes fails the id check.
constexpr int kId = 0x4D2;

// The decoder's return code beside the answer it filled in. Code 0 means the message was accepted;
// other values name the check that failed.
struct Decoded {
    int code;
    kodns_answer ans;
};

// qtype, qname and id are what the caller claims to have asked. They are passed apart from the
// message's own question, so a test can make the two disagree.
Decoded decode(const Message& m, int qtype = KODNS_TYPE_A, const char* qname = "t1.test", int id = kId)
{
    Decoded d;
    d.code = kodns_decode_response(m.bytes().data(), static_cast<int>(m.size()), id, qtype, qname, &d.ans);
    return d;
}

std::string addr4(const kodns_answer& a, int i)
{
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET, a.addrs[i], text, sizeof text);
}

TEST(DnsResponse, Answers)
{
    // An A answer, owner compressed onto the question.
    Decoded d = decode(Message(kId).question(name("t1.test"), 1).a(pointer(12), 192, 0, 2, 2));
    ASSERT_EQ(d.code, 0);
    EXPECT_EQ(kodns_judge(&d.ans), KODNS_ANSWERED);
    EXPECT_STREQ(d.ans.name, "t1.test");
    ASSERT_EQ(d.ans.addr_count, 1);
    EXPECT_EQ(d.ans.addr_len, 4);
    EXPECT_EQ(addr4(d.ans, 0), "192.0.2.2");

    // CNAME and two A records, uncompressed: one alias, two addresses in order.
    d = decode(Message(kId)
                   .question(name("T1.test"), 1)
                   .record(name("t1.test"), 5, name("real.test"))
                   .a(name("real.test"), 192, 0, 2, 7)
                   .a(name("REAL.test"), 192, 0, 2, 8));
    // The question came back as "T1.test" for a query of "t1.test", and the last owner is
    // "REAL.test". Names must match without regard to case for this to decode.
    ASSERT_EQ(d.code, 0);
    ASSERT_EQ(d.ans.alias_count, 1);
    EXPECT_STREQ(d.ans.aliases[0], "real.test");
    ASSERT_EQ(d.ans.addr_count, 2);
    EXPECT_EQ(addr4(d.ans, 0), "192.0.2.7");
    EXPECT_EQ(addr4(d.ans, 1), "192.0.2.8");

    // The same with compression decodes alike.
    Message c(kId);
    c.question(name("t1.test"), 1);
    // The question name starts at 12 and its t1 label takes 3 bytes, so offset 15 is where the
    // test label begins.
    c.record(pointer(12), 5, Bytes{4, 'r', 'e', 'a', 'l', 0xC0, 15});   // real + .test
    // 12 for the header, 13 for the question (9 name bytes, 4 for type and class), then 12 for the
    // record's fixed part: a 2-byte owner pointer, type, class, a 4-byte TTL and the data length.
    // The data therefore starts at 37.
    int realAt = 12 + 13 + 12;   // the canonical name inside the first record's data
    c.a(pointer(realAt), 192, 0, 2, 7).a(pointer(realAt), 192, 0, 2, 8);
    d = decode(c);
    ASSERT_EQ(d.code, 0);
    ASSERT_EQ(d.ans.alias_count, 1);
    EXPECT_STREQ(d.ans.aliases[0], "real.test");
    EXPECT_EQ(d.ans.addr_count, 2);

    // An unknown type before the A record is skipped.
    d = decode(Message(kId).question(name("t1.test"), 1).record(name("t1.test"), 16, {3, 'a', 'b', 'c'})
                   .a(name("t1.test"), 192, 0, 2, 9));
    ASSERT_EQ(d.code, 0);
    ASSERT_EQ(d.ans.addr_count, 1);

    // AAAA.
    Bytes six(16, 0);
    six[0] = 0x20, six[1] = 0x01, six[2] = 0x0d, six[3] = 0xb8, six[15] = 2;
    d = decode(Message(kId).question(name("t1.test"), 28).record(name("t1.test"), 28, six), KODNS_TYPE_AAAA);
    ASSERT_EQ(d.code, 0);
    ASSERT_EQ(d.ans.addr_count, 1);
    EXPECT_EQ(d.ans.addr_len, 16);
    EXPECT_EQ(0, memcmp(d.ans.addrs[0], six.data(), 16));

    // Sixteen addresses: fifteen are kept.
    Message many(kId);
    many.question(name("t1.test"), 1);
    for (int i = 0; i < 16; ++i)
        many.a(pointer(12), 192, 0, 2, static_cast<uint8_t>(i));
    // The surplus address is dropped and the message is still accepted with code 0.
    d = decode(many);
    ASSERT_EQ(d.code, 0);
    EXPECT_EQ(d.ans.addr_count, KODNS_LIST_MAX);
}

TEST(DnsResponse, Verdicts)
{
    // Every message here decodes with code 0; what differs is the verdict. Rcode 3 and an empty
    // answer section both count as answered, with no addresses. Rcodes 2 and 5 count as refused. A
    // success reply whose records all fail to match the name, type or class asked is ignored,
    // which keeps it apart from a real "no data".
    struct Case {
        const char* what;
        Message msg;
        int qtype;
        const char* qname;
        kodns_verdict verdict;
        int addrs;
    } cases[] = {
        {"name error", Message(kId, 3).question(name("nosuch.nx.test"), 1), 1, "nosuch.nx.test", KODNS_ANSWERED, 0},
        {"no data", Message(kId).question(name("t1.test"), 1), 1, "t1.test", KODNS_ANSWERED, 0},
        {"refused", Message(kId, 5).question(name("t1.test"), 1), 1, "t1.test", KODNS_REFUSED, 0},
        {"server failure", Message(kId, 2).question(name("t1.test"), 1).a(pointer(12), 1, 2, 3, 4), 1, "t1.test",
         KODNS_REFUSED, 0},
        {"name error with an A", Message(kId, 3).question(name("t1.test"), 1).a(pointer(12), 6, 6, 6, 6), 1,
         "t1.test", KODNS_ANSWERED, 0},
        {"name error with a CNAME chain",
         Message(kId, 3).question(name("t1.test"), 1).record(pointer(12), 5, name("y.test")).a(name("y.test"), 6, 6, 6, 6),
         1, "t1.test", KODNS_ANSWERED, 0},
        {"foreign owner", Message(kId).question(name("t1.test"), 1).a(name("evil.test"), 6, 6, 6, 6), 1, "t1.test",
         KODNS_IGNORED, 0},
        {"foreign CNAME", Message(kId).question(name("t1.test"), 1).record(name("x.test"), 5, name("y.test"))
                              .a(name("y.test"), 6, 6, 6, 6),
         1, "t1.test", KODNS_IGNORED, 0},
        {"A in AAAA", Message(kId).question(name("t1.test"), 28).a(pointer(12), 192, 0, 2, 2), 28, "t1.test",
         KODNS_IGNORED, 0},
        {"AAAA in A", Message(kId).question(name("t1.test"), 1).record(pointer(12), 28, Bytes(16, 1)), 1, "t1.test",
         KODNS_IGNORED, 0},
        {"other class", Message(kId).question(name("t1.test"), 1).record(pointer(12), 1, {1, 2, 3, 4}, 3), 1, "t1.test",
         KODNS_IGNORED, 0},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.msg, c.qtype, c.qname);
        ASSERT_EQ(d.code, 0) << c.what;
        EXPECT_EQ(kodns_judge(&d.ans), c.verdict) << c.what;
        // Several rows carry address records that must not be taken, such as an A record beside
        // rcode 3.
        EXPECT_EQ(d.ans.addr_count, c.addrs) << c.what;
    }
}

TEST(DnsResponse, RefusedMessages)
{
    Bytes big(600, 0);
    // Codes up to 14 come from the arguments and header, those in the thirties from the question,
    // those in the forties from the records. setCount claims a question or record that raw bytes
    // then supply only in part. In "CNAME past its data" the length says 2 while the name needs 5,
    // and the padding keeps that name inside the message, so the record's own bound is what fails.
    // In "CNAME loop" the data starts at 37 and points to itself.
    struct Case {
        const char* what;
        Bytes msg;
        int code;
    } cases[] = {
        {"empty", Bytes(1, 0), 2},
        {"short header", Bytes(11, 0), 11},
        {"other id", Message(kId + 1).question(name("t1.test"), 1).bytes(), 12},
        {"a query", Message(kId, 0, 0x0100).question(name("t1.test"), 1).bytes(), 13},
        {"other opcode", Message(kId, 0, 0x8900).question(name("t1.test"), 1).bytes(), 13},
        {"no question", Message(kId).bytes(), 14},
        {"two questions", Message(kId).question(name("t1.test"), 1).question(name("t1.test"), 1).bytes(), 14},
        {"question cut", Message(kId).raw(name("t1.test")).setCount(0, 1).bytes(), 32},
        {"question name bad", Message(kId).raw({0x41}).setCount(0, 1).bytes(), 31},
        {"other name", Message(kId).question(name("t2.test"), 1).bytes(), 33},
        {"other type", Message(kId).question(name("t1.test"), 28).bytes(), 33},
        {"other class", Message(kId).question(name("t1.test"), 1, 3).bytes(), 33},
        {"missing record", Message(kId).question(name("t1.test"), 1).setCount(1, 1).bytes(), 41},
        {"record cut", Message(kId).question(name("t1.test"), 1).raw({0xC0, 12, 0, 1, 0}).setCount(1, 1).bytes(),
         42},
        {"rdlength past the end",
         Message(kId).question(name("t1.test"), 1).record(pointer(12), 1, {1, 2, 3, 4}, 1, 40).bytes(), 43},
        {"A of 3 bytes", Message(kId).question(name("t1.test"), 1).record(pointer(12), 1, {1, 2, 3}).bytes(), 44},
        {"A of 16 bytes", Message(kId).question(name("t1.test"), 1).record(pointer(12), 1, Bytes(16, 1)).bytes(),
         44},
        {"CNAME past its data",
         Message(kId).question(name("t1.test"), 1).record(pointer(12), 5, name("abc"), 1, 2).raw({0, 0, 0})
             .bytes(),
         46},
        {"CNAME loop", Message(kId).question(name("t1.test"), 1).record(pointer(12), 5, pointer(37)).bytes(), 46},
        {"SRV too short", Message(kId).question(name("t1.test"), 33).record(pointer(12), 33, {0, 0, 0}).bytes(),
         45},
        {"600 zero bytes", big, 12},
    };
    for (const Case& c : cases) {
        kodns_answer ans;
        // The label steers the test: rows with "SRV" in it are decoded as SRV queries, and "empty"
        // sets the length to 0 below. Renaming a row can change what it checks.
        int qtype = strstr(c.what, "SRV") ? KODNS_TYPE_SRV : KODNS_TYPE_A;
        // The empty row keeps one real byte so that its pointer is not null, which would give code
        // 1 instead of 2.
        int len = strcmp(c.what, "empty") == 0 ? 0 : static_cast<int>(c.msg.size());
        EXPECT_EQ(kodns_decode_response(c.msg.data(), len, kId, qtype, "t1.test", &ans), c.code)
            << c.what;
    }
    kodns_answer ans;
    EXPECT_EQ(kodns_decode_response(nullptr, 100, kId, 1, "t1.test", &ans), 1);
}

TEST(DnsResponse, SrvTargetsAndHostent)
{
    Message m(kId);
    m.question(name("_sip._udp.test"), 33);
    // The fixed part of SRV data: priority 10, weight 5 and port 0x13C4 = 5060. The target name
    // follows it.
    Bytes rd = {0, 10, 0, 5, 0x13, 0xC4};
    Bytes t = name("s1.test");
    rd.insert(rd.end(), t.begin(), t.end());
    m.record(pointer(12), 33, rd);
    // Cuts off the first target but keeps the 6 fixed bytes for the second record.
    rd.resize(6);
    t = name("s2.test");
    rd.insert(rd.end(), t.begin(), t.end());
    m.record(pointer(12), 33, rd);
    Decoded d = decode(m, KODNS_TYPE_SRV, "_sip._udp.test");
    ASSERT_EQ(d.code, 0);
    ASSERT_EQ(d.ans.target_count, 2);
    EXPECT_STREQ(d.ans.targets[0], "s1.test");
    EXPECT_STREQ(d.ans.targets[1], "s2.test");
    EXPECT_EQ(kodns_judge(&d.ans), KODNS_ANSWERED);

    hostent h;
    kodns_fill_hostent(&d.ans, AF_INET, KODNS_TYPE_SRV, &h);
    EXPECT_STREQ(h.h_name, "_sip._udp.test");
    // An SRV answer hands its targets out through the alias list. The first entry is checked
    // before the second is read, since a null entry ends the list.
    ASSERT_NE(h.h_aliases[0], nullptr);
    EXPECT_STREQ(h.h_aliases[1], "s2.test");
    EXPECT_EQ(h.h_aliases[2], nullptr);
    EXPECT_EQ(h.h_addr_list[0], nullptr);

    d = decode(Message(kId).question(name("t1.test"), 1).record(pointer(12), 5, name("r.test"))
                   .a(name("r.test"), 192, 0, 2, 1));
    // The same hostent is filled again, so nothing of the SRV result may remain in it.
    kodns_fill_hostent(&d.ans, AF_INET, KODNS_TYPE_A, &h);
    EXPECT_EQ(h.h_addrtype, AF_INET);
    EXPECT_EQ(h.h_length, 4);
    EXPECT_STREQ(h.h_aliases[0], "r.test");
    EXPECT_EQ(h.h_aliases[1], nullptr);
    ASSERT_NE(h.h_addr_list[0], nullptr);
    EXPECT_EQ(0, memcmp(h.h_addr_list[0], "\xc0\x00\x02\x01", 4));
    EXPECT_EQ(h.h_addr_list[1], nullptr);

    // A family that does not match the answer's addresses lists none.
    kodns_fill_hostent(&d.ans, AF_INET6, KODNS_TYPE_AAAA, &h);
    // The length follows the family asked for, even though d still holds the IPv4 answer and the
    // list is empty.
    EXPECT_EQ(h.h_length, 16);
    EXPECT_EQ(h.h_addr_list[0], nullptr);
}

TEST(DnsName, EscapedForLogs)
{
    char out[64];
    // An escaped byte becomes a backslash and three decimal digits: newline is 010, the backslash
    // itself 092 and 0x7f 127.
    EXPECT_STREQ(kodns_escape("a\nb\\c\x7f", out, sizeof out), "a\\010b\\092c\\127");
    // Size 4 leaves room for three characters and the terminator.
    EXPECT_STREQ(kodns_escape("abcdef", out, 4), "abc");
    EXPECT_STREQ(kodns_escape(nullptr, out, sizeof out), "");
}

}  // namespace
