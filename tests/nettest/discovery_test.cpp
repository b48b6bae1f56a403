// The pure parts of the network discovery: the NetBIOS codec and node status
// parser over good, short, long and hostile answers, the host lists, the
// checks of the sweep's and the echo's answers, and the SNMP value list.
#include "discovery_core.h"
#include "netbios.h"
#include "nmbd_answer.h"
#include "snmplite.h"

#include <arpa/inet.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// High byte first, the network order of the codec's fields, so 0x8400 becomes 84 00. The casts
// drop anything above 16 bits.
void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// One entry of a node status answer. On the wire it takes 18 bytes: 15 of name, the type byte and
// two bytes of flags.
struct Name {
    std::string name;   // up to 15 bytes, padded with spaces
    uint8_t type;
    bool group;
};

// A node status answer as a host sends it: header, the name "*", type,
// class, TTL, rdlength, the names and (when stats) 46 bytes of statistics.
// announced overrides the name count; rdDelta is added to rdlength.
Bytes answer(const std::vector<Name>& names, bool stats = true, int announced = -1, int rdDelta = 0,
             uint16_t txid = NETBIOS_TXID)
{
    Bytes d;
    // The record data is built apart from the packet because its final size has to be written as
    // rdlength in front of it.
    Bytes rd;
    // A negative announced means the true count. With three names and announced = 5 the count byte
    // lies, while rdlength still matches the bytes that are there.
    rd.push_back(static_cast<uint8_t>(announced >= 0 ? announced : static_cast<int>(names.size())));
    for (const Name& n : names) {
        std::string s = n.name;
        // Pads with spaces and also cuts a name longer than 15 bytes, so the entries keep their
        // fixed 18-byte stride.
        s.resize(15, ' ');
        rd.insert(rd.end(), s.begin(), s.end());
        rd.push_back(n.type);
        // 0x8000 is the group bit the parser uses to tell a workgroup or domain name from a
        // computer's own name. 0x0400 marks the name as active and is set in both cases.
        put16(rd, n.group ? 0x8400 : 0x0400);
    }
    if (stats) {
        const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
        rd.insert(rd.end(), mac, mac + 6);
        // The six MAC bytes plus 40 zeros make the 46 bytes of statistics. For kWs01 the record
        // data is then 1 + 3 * 18 + 46 = 101 bytes.
        rd.resize(rd.size() + 40, 0);
    }
    // Twelve header bytes follow: id, flags with the response bit, no question, one answer, and
    // two zero counts. The name therefore starts at offset 12, which HostileNames relies on.
    put16(d, txid);
    put16(d, 0x8400);
    put16(d, 0);
    put16(d, 1);
    put16(d, 0);
    put16(d, 0);
    unsigned char packed[40];
    NETBIOS_pack_name("*", 0, packed);
    // NETBIOS_pack_name returns 33 but also writes a zero root label, so 34 bytes are copied: the
    // length byte, 32 letters and the root. They fill offsets 12 to 45, and the type follows at
    // 46.
    d.insert(d.end(), packed, packed + 34);
    put16(d, 0x21);
    put16(d, 1);
    d.insert(d.end(), 4, 0);
    // rdlength can be made to disagree with the data: rdDelta = 1 on 101 bytes announces 102, one
    // more than the packet holds.
    put16(d, static_cast<unsigned>(static_cast<int>(rd.size()) + rdDelta));
    d.insert(d.end(), rd.begin(), rd.end());
    return d;
}

// The usual answer of these tests: a unique <00> name for the computer, a group <00> name for the
// workgroup and a unique <20> name for file sharing. With statistics the whole packet is 157 bytes
// long.
const std::vector<Name> kWs01 = {{"WS01", 0x00, false}, {"WORKGRP", 0x00, true}, {"WS01", 0x20, false}};

TEST(NetbiosCodec, RequestBytes)
{
    NMBpacket p;
    int len = 0;
    fill_namerequest(&p, &len, NETBIOS_TXID);
    ASSERT_EQ(len, NETBIOS_REQUEST_SIZE);
    // The explicit length of 50 keeps the NUL bytes inside the string: 12 of header, 34 of name, 4
    // of type and class. In the name a byte becomes two letters, one per half counted from 'A':
    // '*' is 0x2A, so 2 gives C and 10 gives K. The padding of this name is NUL, hence the run of
    // A.
    std::string expect("\x03\xe8\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x20"
                       "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                       "\x00\x00\x21\x00\x01",
                       50);
    // Compares the raw memory of the struct, so a padding byte inserted among its first 50 bytes
    // would break the request and this check.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p), 50), expect);
}

TEST(NetbiosCodec, PackName)
{
    unsigned char out[40];
    // The return value counts the length byte and the 32 letters but not the root label, so a
    // caller that copies the name needs one byte more.
    EXPECT_EQ(NETBIOS_pack_name("WS01", 0x20, out), 33);
    // Room for the 16 decoded bytes, which are 15 of name and the type, and a terminator. The type
    // can itself be zero, so the result has to be handled by length, not as a C string.
    char back[17];
    const unsigned char* pos = out;
    // The packed name has its zero root label at out[33].
    EXPECT_EQ(NETBIOS_unpack(&pos, out + 34, back, sizeof back), 16);
    EXPECT_EQ(pos, out + 34);
    EXPECT_EQ(std::string(back, 15), "WS01           ");
    EXPECT_EQ(static_cast<uint8_t>(back[15]), 0x20);
    // Nineteen letters go in, and the name is cut to its first 15 so that the type byte keeps its
    // place as the sixteenth.
    EXPECT_EQ(NETBIOS_pack_name("ABCDEFGHIJKLMNOPQRS", 0x00, out), 33);
    pos = out;
    NETBIOS_unpack(&pos, out + 34, back, sizeof back);
    EXPECT_EQ(std::string(back, 15), "ABCDEFGHIJKLMNO");
}

TEST(NetbiosCodec, UnpackTable)
{
    // One call of NETBIOS_unpack: input, size of the output buffer, expected return and bytes
    // consumed. A return of zero or more is the decoded length. The negative codes differ by
    // cause: -1 odd length, -2 output too small, -3 letter outside A to P, -4 label pointer, -5
    // input ends early. Eight letters decode to 4 bytes and need an output of 5, because the
    // terminator counts too.
    struct Case {
        const char* what;
        std::string in;
        int outSize;
        int expect;
        int consumed;
    } cases[] = {
        {"two bytes", std::string("\x04" "EFEG\x00", 6), 8, 2, 6},
        {"empty name", std::string("\x00\x00", 2), 4, 0, 2},
        {"odd length", std::string("\x03" "EFE\x00", 5), 8, -1, 0},
        {"exactly twice the output", std::string("\x08" "EFEGEHEI\x00", 10), 4, -2, 0},
        {"one below", std::string("\x08" "EFEGEHEI\x00", 10), 5, 4, 10},
        {"letter Q", std::string("\x04" "EFEQ\x00", 6), 8, -3, 0},
        {"lower case", std::string("\x04" "efeg\x00", 6), 8, -3, 0},
        {"label pointer", std::string("\xc0\x0c", 2), 256, -4, 0},
        {"letters past the end", std::string("\x20" "CKAA", 5), 256, -5, 0},
        {"no root label", std::string("\x04" "EFEG", 5), 8, -5, 0},
        {"nothing", std::string(), 8, -5, 0},
    };
    for (const Case& c : cases) {
        // The copy has exactly the input's size, so a memory checker can see a read beyond it.
        std::vector<unsigned char> buf(c.in.begin(), c.in.end());
        const unsigned char* pos = buf.data();
        char out[256];
        // Filling the buffer with X makes the later check for '\0' prove that the terminator was
        // written and was not there by chance.
        memset(out, 'X', sizeof out);
        EXPECT_EQ(NETBIOS_unpack(&pos, buf.data() + buf.size(), out, c.outSize), c.expect) << c.what;
        // Success moves the position past the root label. Failure must leave it at the start, so a
        // caller can't go on from the middle of a broken name.
        if (c.expect >= 0) {
            EXPECT_EQ(pos - buf.data(), c.consumed) << c.what;
            EXPECT_EQ(out[c.expect], '\0') << c.what;
        } else
            EXPECT_EQ(pos, buf.data()) << c.what;
    }
}

TEST(NetbiosCodec, FixnameAndServices)
{
    // The literal is split so that \x01 doesn't swallow the digits after it. The control byte and
    // 0x7f both turn into dots, and the trailing spaces are cut.
    char a[] = "WS\x01" "01\x7f  ";
    EXPECT_STREQ(NETBIOS_fixname(a), "WS.01.");
    char b[] = "   ";
    EXPECT_STREQ(strip(b), "");
    // The type byte alone doesn't decide the service. <00> reads differently for a unique and a
    // group name, <1C> depends on the name as well, and <42> needs a matching name in both forms.
    // A null text stands for a name without a known service.
    struct Case {
        const char* name;
        uint8_t type;
        bool group;
        const char* text;
    } cases[] = {
        {"WS01", 0x00, false, "Workstation Service"},
        {"IS~WEB", 0x00, false, "IIS"},
        {"WS01", 0x20, false, "File Server Service"},
        {"WORKGRP", 0x00, true, "Domain Name"},
        {"WORKGRP", 0x1D, false, "Master Browser"},
        {"\x01\x02__MSBROWSE__\x02", 0x01, true, "Master Browser"},
        {"INet~Services", 0x1C, true, "IIS"},
        {"CORP", 0x1C, true, "Domain Controller"},
        {"MLI_X", 0x42, false, "Dr. Solomon AV Management"},
        {"OTHER", 0x42, false, nullptr},
        {"MLI_GROUP_BRAD", 0x42, true, "Dr. Solomon AV Management"},
        {"MLI_GROUP", 0x42, true, nullptr},
        {"WS01", 0x99, false, nullptr},
    };
    for (const Case& c : cases) {
        nodeinfo e{};
        snprintf(e.name, sizeof e.name, "%s", c.name);
        e.type = c.type;
        // The group bit alone is enough here, so the lookup can't depend on the active bit that
        // real answers also carry.
        e.flags = c.group ? 0x8000 : 0;
        const char* t = NETBIOS_name(&e);
        if (c.text)
            EXPECT_STREQ(t, c.text) << c.name << " " << int(c.type);
        else
            EXPECT_EQ(t, nullptr) << c.name << " " << int(c.type);
    }
}

TEST(NetbiosParse, Table)
{
    // 120 names are more than the 100 nodes a response keeps. The extra ones must still be stepped
    // over, since the statistics with the MAC lie behind the last of them.
    std::vector<Name> many;
    for (int i = 0; i < 120; ++i)
        many.push_back({"N" + std::to_string(i), 0x20, false});
    // One answer and the fields expected from it. N0 as computer shows that a unique <20> name
    // serves when there is no <00> name, while <03> names give neither computer nor domain. With
    // four names announced over three, the fourth eats 18 of the 46 statistics bytes, and the 28
    // that remain are too few to give a MAC.
    struct Case {
        const char* what;
        Bytes d;
        bool parsed;
        const char* computer;
        const char* domain;
        int nnodes;
        int nametrunc;
        const char* ether;
    } cases[] = {
        {"workstation and workgroup", answer(kWs01), true, "WS01", "WORKGRP", 3, 0, "02:00:5e:10:20:30"},
        {"without statistics", answer(kWs01, false), true, "WS01", "WORKGRP", 3, 0, ""},
        {"only unique <03>", answer({{"ALICE", 0x03, false}, {"BOB", 0x03, false}}), true, "", "", 2, 0,
         "02:00:5e:10:20:30"},
        {"browse master", answer({{"\x01\x02__MSBROWSE__\x02", 0x01, true}, {"WS03", 0x00, false},
                                  {"WORKGRP", 0x00, true}}),
         true, "WS03", "WORKGRP", 3, 0, "02:00:5e:10:20:30"},
        {"120 names", answer(many), true, "N0", "", 100, 1, "02:00:5e:10:20:30"},
        {"control byte", answer({{"WS\x07X", 0x00, false}, {"GR\x1bP", 0x00, true}}), true, "WS.X", "GR.P", 2, 0,
         "02:00:5e:10:20:30"},
        {"announces more than it holds", answer(kWs01, false, 5), true, "WS01", "WORKGRP", 3, 0, ""},
        // The fourth entry is read from the statistics' bytes; no statistics behind it.
        {"statistics behind announced names missing", answer(kWs01, true, 4), true, "WS01", "WORKGRP", 4, 0, ""},
        {"rdlength past the end", answer(kWs01, true, -1, 1), false, "", "", 0, 0, ""},
        {"no names", answer({}, false), true, "", "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        NMB_query_response r;
        char err[NETBIOS_ERRMSG_SIZE];
        ASSERT_EQ(parse_nbtstat(c.d.data(), static_cast<int>(c.d.size()), &r, err), c.parsed) << c.what << ": " << err;
        // A refused answer promises nothing about the response's fields, so they are not compared.
        if (!c.parsed)
            continue;
        EXPECT_STREQ(r.computer, c.computer) << c.what;
        EXPECT_STREQ(r.domain, c.domain) << c.what;
        EXPECT_EQ(r.nnodes, c.nnodes) << c.what;
        EXPECT_EQ(r.nametrunc, c.nametrunc) << c.what;
        EXPECT_STREQ(r.ether, c.ether) << c.what;
    }
}

TEST(NetbiosParse, ServiceFlags)
{
    NMB_query_response r;
    // WS01 holds a <03> name just as ALICE does. The user has to be the one that differs from the
    // computer name. CORP and INet~Services share <1C>, so it is the name that separates domain
    // controller from IIS.
    Bytes d = answer({{"WS01", 0x00, false},
                      {"CORP", 0x00, true},
                      {"CORP", 0x1C, true},
                      {"INet~Services", 0x1C, true},
                      {"WS01", 0x06, false},
                      {"WS01", 0x6A, false},
                      {"WS01", 0x2B, false},
                      {"WS01", 0x03, false},
                      {"ALICE", 0x03, false},
                      {"WS01", 0x77, false}});
    // The error buffer is optional, so null is passed for it here.
    ASSERT_TRUE(parse_nbtstat(d.data(), static_cast<int>(d.size()), &r, nullptr));
    EXPECT_STREQ(r.user, "ALICE");
    EXPECT_EQ(r.is_dc, 1);
    EXPECT_EQ(r.has_IIS, 1);
    EXPECT_EQ(r.has_RAS, 1);
    EXPECT_EQ(r.has_Exchange, 1);
    EXPECT_EQ(r.has_Notes, 1);
    // No <20> name is in the list, so sharing stays off in spite of the other services.
    EXPECT_EQ(r.sharing, 0);
    // <2B> counts twice: it sets has_Notes and is also unknown, because the flag and the service
    // text are decided separately.
    EXPECT_EQ(r.has_unknown, 2);   // <2B> and <77> have no service text
}

// A real answer: nmbd's names and its node statistics with an all-zero MAC.
TEST(NetbiosParse, RecordedNmbdAnswer)
{
    NMB_query_response r;
    char err[NETBIOS_ERRMSG_SIZE];
    ASSERT_TRUE(parse_nbtstat(kNmbdAnswer, sizeof kNmbdAnswer, &r, err)) << err;
    EXPECT_STREQ(r.computer, "WS01");
    EXPECT_STREQ(r.domain, "WORKGRP");
    // Fatal on mismatch, as the checks below index the last node, and they also show that the
    // nodes keep the order of the answer.
    ASSERT_EQ(r.nnodes, 5);
    EXPECT_EQ(r.nodes[4].type, 0x1E);
    EXPECT_EQ(r.nodes[4].flags & 0x8000, 0x8000);
    EXPECT_STREQ(r.nodes[4].svcname, "Browser Service Elections");
    // A MAC of zeros is still reported as text. An empty string is kept for answers whose
    // statistics are missing.
    EXPECT_STREQ(r.ether, "00:00:00:00:00:00");
    EXPECT_EQ(r.nametrunc, 0);
    // A proper prefix has to fail, because the bytes present no longer cover what the header and
    // rdlength promise.
    for (size_t n = 0; n < sizeof kNmbdAnswer; ++n) {
        std::vector<uint8_t> cut(kNmbdAnswer, kNmbdAnswer + n);
        EXPECT_FALSE(parse_nbtstat(cut.data(), static_cast<int>(n), &r, nullptr)) << n;
    }
}

TEST(NetbiosParse, EveryTruncationFails)
{
    // rdlength stays at 101 while the packet shrinks, so even losing the last statistics byte is
    // an error. That differs from the shorter answers in the table above, whose rdlength agrees
    // with their data.
    const Bytes full = answer(kWs01);
    for (size_t n = 0; n < full.size(); ++n) {
        // A copy of exactly n bytes, so ASan sees any read past it.
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        NMB_query_response r;
        // Length zero comes with a null pointer, which the parser has to refuse without reading.
        EXPECT_FALSE(parse_nbtstat(cut.empty() ? nullptr : cut.data(), static_cast<int>(n), &r, nullptr)) << n;
    }
}

TEST(NetbiosParse, HostileNames)
{
    Bytes d = answer(kWs01);
    // Keeps the 12 header bytes, puts the label pointer C0 0C in place of the name and goes on at
    // 46 with the type. The pointer leads to offset 12, its own position, so a parser that
    // followed it would go round in a loop.
    Bytes pointer(d.begin(), d.begin() + 12);
    pointer.push_back(0xC0);
    pointer.push_back(0x0C);
    pointer.insert(pointer.end(), d.begin() + 46, d.end());
    Bytes letters = d;
    // Offset 12 is the length byte and 13 the first letter, so this spoils the second letter of
    // the packed name.
    letters[14] = 'z';
    Bytes longLabel = d;
    // 0xFE replaces the length 32. It has the two top bits of a label pointer, and as a plain
    // length of 254 it would run past the 144 bytes left behind it.
    longLabel[12] = 0xFE;
    for (const Bytes* b : {&pointer, &letters, &longLabel}) {
        NMB_query_response r;
        EXPECT_FALSE(parse_nbtstat(b->data(), static_cast<int>(b->size()), &r, nullptr));
    }
}

TEST(NetbiosAnswer, FromAskedHostOnly)
{
    const Bytes good = answer(kWs01);
    Bytes request = good;
    // Byte 2 is the high byte of the flags. Turning 0x84 into 0 clears the response bit, and the
    // same packet now counts as a request.
    request[2] = 0x00;
    // The request id is 1000, the 03 e8 of RequestBytes, so 999 belongs to some other exchange.
    const Bytes otherId = answer(kWs01, true, -1, 0, 999);
    in_addr asked{}, third{};
    inet_pton(AF_INET, "192.0.2.11", &asked);
    inet_pton(AF_INET, "192.0.2.13", &third);
    auto from = [](in_addr a, uint16_t port) {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr = a;
        s.sin_port = htons(port);
        return s;
    };
    // Apart from the first, each case spoils one property of a good answer: sender address, sender
    // port 137, id, response bit or length. Eleven bytes are one short of the header.
    struct Case {
        const char* what;
        const Bytes* d;
        int len;
        sockaddr_in src;
        bool ok;
    } cases[] = {
        {"answer", &good, static_cast<int>(good.size()), from(asked, 137), true},
        {"third host", &good, static_cast<int>(good.size()), from(third, 137), false},
        {"other port", &good, static_cast<int>(good.size()), from(asked, 1137), false},
        {"other id", &otherId, static_cast<int>(otherId.size()), from(asked, 137), false},
        {"a request", &request, static_cast<int>(request.size()), from(asked, 137), false},
        {"11 bytes", &good, 11, from(asked, 137), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netbios_answer_from(c.d->data(), c.len, &c.src, asked, NETBIOS_TXID), c.ok) << c.what;
}

TEST(NetbiosHelpers, CopyAndDisplay)
{
    char buf[5];
    // The return is the number of characters stored, not the length of the source: five bytes hold
    // WORK and the terminator.
    EXPECT_EQ(nstrcpy(buf, "WORKGROUP", sizeof buf), 4);
    EXPECT_STREQ(buf, "WORK");
    EXPECT_EQ(nstrcpy(buf, "", sizeof buf), 0);
    NMB_query_response r{};
    snprintf(r.computer, sizeof r.computer, "WS01");
    snprintf(r.domain, sizeof r.domain, "WORKGRP");
    testing::internal::CaptureStdout();
    display_nbtstat(&r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "computername=WS01, domain=WORKGRP \n");
    // The name of the loopback address depends on the host's setup, so the test checks the
    // contract alone: the result fits in eight bytes and the returned length matches the text, cut
    // or not.
    char name[8];
    in_addr lo{};
    lo.s_addr = htonl(INADDR_LOOPBACK);
    const int n = ip_to_name(lo, name, sizeof name);
    EXPECT_LT(n, static_cast<int>(sizeof name));
    EXPECT_EQ(static_cast<size_t>(n), strlen(name));
}

// Gives the address in network byte order. Text that isn't an IPv4 address leaves it at zero.
in_addr addr(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

TEST(DiscoveryLists, HostsAndNetworks)
{
    DiscLists l;
    // The root is an empty head node that holds no host. It comes from new here and is handed over
    // to the lists, which release it in discFreeLists.
    l.root = new stMachineNode();
    stMachineNode* tail = l.root;
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    for (const char* h : {"10.0.0.1", "10.0.0.2", "10.0.1.3"})
        tail = discAddHost(&l, tail, addr(h).s_addr, mac);
    // Closes the list with an end node. A reader walks until it meets that node, so a null before
    // it would mean that the list is still growing.
    discAddEndNode(tail);
    EXPECT_EQ(l.nDevices, 3);
    EXPECT_EQ(l.nNetworks, 2);
    int hosts = 0;
    const stMachineNode* n = l.root->next;
    for (; n && !discIsEndNode(n); n = n->next, ++hosts)
        EXPECT_EQ(memcmp(n->mac, mac, 6), 0);
    EXPECT_EQ(hosts, 3);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->next, nullptr);
    // A network entry keeps the address of the first host found in it, not a masked network
    // address.
    EXPECT_EQ(l.networks->ip, addr("10.0.0.1").s_addr);
    EXPECT_EQ(l.networks->next->ip, addr("10.0.1.3").s_addr);
    // Without a tail there is nothing to append to: the call returns null and the device count
    // stays as it was.
    EXPECT_EQ(discAddHost(&l, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(l.nDevices, 3);
    discFreeLists(&l);
    EXPECT_EQ(l.root, nullptr);
    EXPECT_EQ(l.networks, nullptr);
    discFreeLists(&l);   // a second stop frees nothing twice
}

TEST(DiscoveryLists, Attribute)
{
    const std::string forty(40, 'd');
    const std::string hundred(100, 'e');
    // The two targets cut differently. The node's text keeps 63 characters and a terminator, while
    // the field may be filled to its last byte: 40 characters leave 32 in it and no NUL.
    struct Case {
        std::string text;
        size_t inNode;
        size_t inField;
    } cases[] = {{"Linux h1", 8, 8}, {forty, 40, 32}, {hundred, 63, 32}, {"", 0, 0}};
    for (const Case& c : cases) {
        stMachineNode node{};
        char field[32];
        memset(field, 'X', sizeof field);
        discCopyAttribute(c.text.c_str(), &node, field, sizeof field);
        EXPECT_EQ(strlen(node.attribute), c.inNode) << c.text;
        // strnlen is needed because a full field has no terminator. For the short texts, the X
        // filling shows that one was written.
        EXPECT_EQ(std::string(field, strnlen(field, sizeof field)), c.text.substr(0, c.inField)) << c.text;
    }
}

TEST(DiscoveryAnswers, ArpTable)
{
    const uint8_t own[6] = {2, 0, 0, 0, 0, 1};
    const in_addr asked = addr("192.0.2.11");
    // Turns a request into an answer. It is built with the wanted address as sender, then byte 7,
    // the low byte of the operation, is overwritten: 1 for a request, 2 for a reply.
    auto reply = [&](const char* from, int op) {
        uint8_t b[DISC_ARP_SIZE];
        discArpRequest(b, own, addr(from), addr("192.0.2.1"));
        b[7] = static_cast<uint8_t>(op);
        b[8] = 0x66;   // the sender's MAC
        return Bytes(b, b + DISC_ARP_SIZE);
    };
    Bytes notIp = reply("192.0.2.11", 2);
    // Changes the protocol type from 0x0800, IPv4, to 0x0806.
    notIp[3] = 0x06;
    Bytes long6 = reply("192.0.2.11", 2);
    long6.resize(60, 0);   // padded to the Ethernet minimum
    // The code tells why a packet was turned down: 1 for the wrong protocol, 2 for not being a
    // reply, 3 for a sender other than the asked host, 22 for too few bytes. Extra bytes at the
    // end are no error.
    struct Case {
        const char* what;
        Bytes d;
        int code;
    } cases[] = {
        {"reply", reply("192.0.2.11", 2), 0},
        {"padded reply", long6, 0},
        {"request of another station", reply("192.0.2.11", 1), 2},
        {"reply from another address", reply("192.0.2.12", 2), 3},
        {"not IPv4", notIp, 1},
        {"20 bytes", Bytes(20, 0), 22},
    };
    for (const Case& c : cases) {
        uint8_t mac[6] = {};
        EXPECT_EQ(discArpReplyCheck(c.d.data(), static_cast<int>(c.d.size()), asked, mac), c.code) << c.what;
        // 0x66 was put into the packet alone, so finding it here proves that the MAC was taken
        // from the sender field.
        if (c.code == 0)
            EXPECT_EQ(mac[0], 0x66) << c.what;
    }
    uint8_t req[DISC_ARP_SIZE];
    discArpRequest(req, own, addr("192.0.2.1"), asked);
    // Ethernet and IPv4 types, address sizes 6 and 4, operation 1, then the sender's MAC and
    // address. The target's MAC is zero because it is what the request asks for.
    const uint8_t expect[DISC_ARP_SIZE] = {0, 1, 8, 0, 6, 4, 0, 1, 2, 0, 0, 0, 0, 1, 192, 0, 2, 1,
                                           0, 0, 0, 0, 0, 0, 192, 0, 2, 11};
    EXPECT_EQ(memcmp(req, expect, sizeof expect), 0);
}

// An echo reply datagram as the raw socket gives it: IP header from src, then
// the 64 bytes of ICMP.
Bytes echoReply(const char* src, uint16_t ident, uint8_t type = 0, size_t icmpLen = DISC_ECHO_SIZE)
{
    Bytes d(20, 0);
    // Version 4 and a header of 5 words, which is 20 bytes. The ICMP part is found from this
    // length. Byte 9 is the protocol, 1 for ICMP, and the source address starts at byte 12.
    d[0] = 0x45;
    d[9] = 1;
    const in_addr a = addr(src);
    memcpy(&d[12], &a, 4);
    uint8_t icmp[DISC_ECHO_SIZE];
    discEchoRequest(icmp, ident);
    // The request builder writes type 8, and a reply has 0. icmpLen must not exceed
    // DISC_ECHO_SIZE, as the copy below reads that many bytes from the local buffer.
    icmp[0] = type;
    d.insert(d.end(), icmp, icmp + icmpLen);
    return d;
}

TEST(DiscoveryAnswers, EchoTable)
{
    const uint16_t id = 0x1234;
    const in_addr asked = addr("192.0.2.12");
    // A sweep can use one identifier for several hosts, so a late reply with the right identifier
    // is told apart by its source, code 35. The 40-byte case also has a wrong source and still
    // gives 31, so the length is judged before the address.
    struct Case {
        const char* what;
        Bytes d;
        int code;
    } cases[] = {
        {"reply", echoReply("192.0.2.12", id), 0},
        {"late reply of the previous host", echoReply("192.0.2.11", id), 35},
        {"other identifier", echoReply("192.0.2.12", 0x4321), 34},
        {"our request", echoReply("192.0.2.12", id, 8), 33},
        {"short ICMP", echoReply("192.0.2.13", id, 0, 40), 31},
        {"75 bytes", echoReply("192.0.2.12", id, 0, 55), 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(discEchoReplyCheck(c.d.data(), static_cast<int>(c.d.size()), asked, id), c.code) << c.what;
    uint8_t req[DISC_ECHO_SIZE];
    discEchoRequest(req, id);
    EXPECT_EQ(req[0], 8);
    // The identifier is stored as it lies in memory, without a byte swap, and is compared here in
    // the same form.
    uint16_t stored;
    memcpy(&stored, req + 4, 2);
    EXPECT_EQ(stored, id);
    // Bytes 6 and 7 are the sequence number, which stays zero.
    EXPECT_EQ(req[6] | req[7], 0);
}

TEST(SnmpValues, Table)
{
    const std::string s300(300, 's');
    // Text ends at the first comma or NUL, while an octet string of 300 characters is kept whole.
    // Integers keep their number, and types such as time ticks are merely marked as other.
    struct Case {
        const char* what;
        u_char type;
        std::string value;
        int nodeType;
        std::string text;
    } cases[] = {
        {"description", ASN_OCTET_STR, "Linux h1 6.1.0", SNMPLITE_TEXT, "Linux h1 6.1.0"},
        {"comma", ASN_OCTET_STR, "Linux h1, kernel 6.1", SNMPLITE_TEXT, "Linux h1"},
        {"NUL", ASN_OCTET_STR, std::string("Linux\0h1", 8), SNMPLITE_TEXT, "Linux"},
        {"300 characters", ASN_OCTET_STR, s300, SNMPLITE_TEXT, s300},
        {"empty", ASN_OCTET_STR, "", SNMPLITE_TEXT, ""},
        {"integer", ASN_INTEGER, "", SNMPLITE_INTEGER, ""},
        {"time ticks", ASN_TIMETICKS, "", SNMPLITE_OTHER, ""},
    };
    const oid sysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    for (const Case& c : cases) {
        netsnmp_variable_list* vars = nullptr;
        if (c.type == ASN_OCTET_STR)
            snmp_varlist_add_variable(&vars, sysDescr, 9, c.type, c.value.data(), c.value.size());
        else {
            long v = 42;
            snmp_varlist_add_variable(&vars, sysDescr, 9, c.type, &v, sizeof v);
        }
        // A second variable behind the one under test shows that the list goes on after a value of
        // whatever type, and that both are counted.
        long up = 7;
        snmp_varlist_add_variable(&vars, sysDescr, 9, ASN_INTEGER, &up, sizeof up);
        SNMPliteVal_list list{};
        EXPECT_EQ(snmplite_BuildValues(vars, &list), 2) << c.what;
        ASSERT_NE(list.root, nullptr) << c.what;
        EXPECT_EQ(list.root->type, c.nodeType) << c.what;
        if (c.nodeType == SNMPLITE_TEXT) {
            EXPECT_EQ(std::string(list.root->text), c.text) << c.what;
            // value_len follows the received value, not the text that was kept: "Linux h1, kernel
            // 6.1" has 20 characters and gives 21, though the text ends after 8.
            EXPECT_EQ(list.root->value_len, static_cast<int>(c.value.size()) + 1) << c.what;
        } else if (c.nodeType == SNMPLITE_INTEGER)
            EXPECT_EQ(list.root->integer, 42) << c.what;
        EXPECT_EQ(list.root->next->integer, 7) << c.what;
        // The value list and the net-snmp variables have separate owners, so both are released.
        // Freeing the list also resets its root and count.
        snmplite_ValFree(&list);
        EXPECT_EQ(list.root, nullptr);
        EXPECT_EQ(list.nTotalCount, 0);
        snmp_free_varbind(vars);
    }
}

}  // namespace
