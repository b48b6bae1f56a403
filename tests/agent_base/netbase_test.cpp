// CNetBase: port files, codecs, checksum, identity and the switch port.
#include "cnetbase.h"
#include "cnettest.h"
#include "konet_store.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using b500test::UnitRoot;
using b500test::readFile;

namespace {

// Registers port id with device text dev through the module stand-in.
void registerInModule(int index, int32_t id, const char* dev)
{
    // Zero filled, and at most 15 characters are copied, so the 16 byte text field keeps a NUL at
    // its end.
    unsigned char rec[20] = {};
    memcpy(rec, &id, 4);
    strncpy(reinterpret_cast<char*>(rec + 4), dev, 15);
    ASSERT_EQ(konet::store().writeRecord(index, rec), 0);
}

// A null value stands for a row whose value must be exactly 127 characters long. The text is a
// std::string so that a row can hold a NUL.
struct ReadRow {
    const char* name;
    std::string text;
    int result;
    const char* key;
    const char* value;
};

TEST(NetBaseFileLine, ReaderTable)
{
    const std::string longValue(128, 'v');
    const std::string longKey(128, 'k');
    // Blank lines are skipped, but a comment line is an error. The key starts with a letter and is
    // followed by = or a colon. A quoted value runs to the next quote or the end of the line, an
    // unquoted one to the first blank: name='a b' gives "a b" and name=a b gives "a". An empty
    // value, an overlong part and the end of the file all give -1.
    const ReadRow rows[] = {
        {"plain", "ip_addr='10.0.0.1'\n", 0, "ip_addr", "10.0.0.1"},
        {"blanks", "  ip_addr = '10.0.0.1'\n", 0, "ip_addr", "10.0.0.1"},
        {"colon", "ip_addr:'10.0.0.1'\n", 0, "ip_addr", "10.0.0.1"},
        {"unquoted", "ip_addr=10.0.0.1\n", 0, "ip_addr", "10.0.0.1"},
        {"quoted blank", "name='a b'\n", 0, "name", "a b"},
        {"unquoted blank", "name=a b\n", 0, "name", "a"},
        {"no closing quote", "name='a b\n", 0, "name", "a b"},
        {"after the quote", "name='ab'junk\n", 0, "name", "ab"},
        {"blank lines first", "\n  \t\r\nk='v'\n", 0, "k", "v"},
        {"crlf", "k='v'\r\n", 0, "k", "v"},
        {"no final lf", "k=v", 0, "k", "v"},
        {"empty quoted", "name=''\n", -1, "", ""},
        {"empty", "name=\n", -1, "", ""},
        {"comment", "# note\nk='v'\n", -1, "", ""},
        {"no separator", "k 'v'\n", -1, "", ""},
        {"digit key", "1k='v'\n", -1, "", ""},
        {"end of file", "", -1, "", ""},
        {"127 characters", "k='" + std::string(127, 'v') + "'\n", 0, "k", nullptr},
        {"value over 127", "k='" + longValue + "'\n", -1, "", ""},
        {"key over 127", longKey + "='v'\n", -1, "", ""},
        {"line over 255", "k='v'" + std::string(300, ' ') + "\n", -1, "", ""},
        {"NUL in a quoted value", std::string("k='ab\0cd'\n", 10), 0, "k", "ab"},
        {"quote in a quoted value", "k='a'b'\n", 0, "k", "a"},
    };
    for (const ReadRow& r : rows) {
        // The stream only reads, which is why the const can be cast away, and the explicit length
        // carries a NUL inside the text through to the reader.
        FILE* f = fmemopen(const_cast<char*>(r.text.data()), r.text.size(), "r");
        if (r.text.empty())
            f = fmemopen(nullptr, 1, "r");
        ASSERT_NE(f, nullptr) << r.name;
        // Filled beforehand, so the rows that fail also prove that both outputs are emptied. 128
        // bytes hold the longest key or value, 127 characters, and its NUL.
        char key[128] = "x", value[128] = "x";
        EXPECT_EQ(CNetBase::readFileLine(f, key, value), r.result) << r.name;
        EXPECT_STREQ(key, r.key) << r.name;
        if (r.value)
            EXPECT_STREQ(value, r.value) << r.name;
        else
            EXPECT_EQ(strlen(value), 127u) << r.name;
        fclose(f);
    }
}

TEST(NetBaseFileLine, LoadingStopsAtTheFirstBadLine)
{
    std::string text = "a='1'\n#x\nb='2'\n";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    char k[128], v[128];
    EXPECT_EQ(CNetBase::readFileLine(f, k, v), 0);
    // A bad line looks just like the end of the file to a caller that reads until -1, so the entry
    // b behind it is never reached.
    EXPECT_EQ(CNetBase::readFileLine(f, k, v), -1);
    fclose(f);
}

TEST(NetBaseFileLine, WriterWritesOneLineAndRefusesWhatCannotBeReadBack)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    EXPECT_EQ(CNetBase::writeFileLine(f, "ip_addr", "10.0.0.1"), 0);
    // A quote would end the value early and a line break would start another entry, as the last
    // row tries with evil. Empty values are refused because the reader rejects them, and keys
    // because they start with a digit or hold a dash or a blank.
    struct Refused {
        const char* key;
        const char* value;
    } refused[] = {
        {"k", ""},        {"", "v"},          {nullptr, "v"},  {"k", nullptr},     {"k", "a'b"},
        {"k", "a\nb"},    {"k", "a\rb"},      {"1k", "v"},     {"k-x", "v"},       {"k y", "v"},
        {"k", "x'\nevil='1"},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(CNetBase::writeFileLine(f, r.key, r.value), -1) << (r.key ? r.key : "null");
    EXPECT_EQ(CNetBase::writeFileLine(nullptr, "k", "v"), -1);
    // The buffer and its length are brought up to date by the close, so they must not be read
    // before it. The single line found then shows that the refused calls wrote nothing.
    fclose(f);
    EXPECT_EQ(std::string(buf, len), "ip_addr='10.0.0.1'\n");

    f = fmemopen(buf, len, "r");
    char k[128], v[128];
    EXPECT_EQ(CNetBase::readFileLine(f, k, v), 0);
    EXPECT_STREQ(k, "ip_addr");
    EXPECT_STREQ(v, "10.0.0.1");
    fclose(f);
    // The memory of such a stream belongs to the caller and outlives the stream, so it can be
    // freed only after the second stream has finished reading it.
    free(buf);
}

TEST(NetBaseCodec, Table)
{
    char text[128];
    in_addr a4;
    CNetBase::readINET4Addr("192.168.1.10", &a4);
    CNetBase::writeINET4Addr(&a4, text);
    EXPECT_STREQ(text, "192.168.1.10");
    // Text that cannot be read gives the zero address, so the result of an earlier call does not
    // linger in the output.
    CNetBase::readINET4Addr("bogus", &a4);
    EXPECT_EQ(a4.s_addr, 0u);
    CNetBase::writeINET4Addr(nullptr, text);
    EXPECT_STREQ(text, "0.0.0.0");
    in6_addr a6;
    CNetBase::readINET6Addr("fe80::1", &a6);
    CNetBase::writeINET6Addr(&a6, text);
    EXPECT_STREQ(text, "fe80::1");
    CNetBase::readINET6Addr(nullptr, &a6);
    CNetBase::writeINET6Addr(&a6, text);
    EXPECT_STREQ(text, "::");

    unsigned char mac[8];
    // The last two bytes keep the pattern if the reader writes six bytes and no more.
    memset(mac, 0xEE, sizeof mac);
    // Parts may have one digit and either case, while the writer gives two digits in upper case.
    CNetBase::readMAC6Addr("0:1b:c:D:e:F", mac);
    const unsigned char want[8] = {0x00, 0x1B, 0x0C, 0x0D, 0x0E, 0x0F, 0xEE, 0xEE};
    EXPECT_EQ(0, memcmp(mac, want, 8));
    CNetBase::writeMAC6Addr(mac, text);
    EXPECT_STREQ(text, "00:1B:0C:0D:0E:0F");
    // Parts that are missing become 0, and the values of the earlier read do not stay.
    CNetBase::readMAC6Addr("1:2", mac);
    EXPECT_EQ(mac[1], 2);
    EXPECT_EQ(mac[2], 0);

    int v = 9;
    // Digits are read up to the first other character, so "-12x" gives -12; without any digits the
    // result is 0.
    CNetBase::readIntValue("-12x", &v);
    EXPECT_EQ(v, -12);
    CNetBase::readIntValue("x", &v);
    EXPECT_EQ(v, 0);
    // Upper and lower case matter for words: "TRUE" counts as false, and "Inet4-dhcp" below falls
    // back to off.
    CNetBase::readBoolValue("TRUE", &v);
    EXPECT_EQ(v, 0);
    CNetBase::readBoolValue("true", &v);
    EXPECT_EQ(v, 1);

    enet_proto_type p;
    CNetBase::readNetprotoType("inet4-dhcp", &p);
    EXPECT_EQ(p, eNET_proto_inet4_dhcp);
    CNetBase::readNetprotoType("Inet4-dhcp", &p);
    EXPECT_EQ(p, eNET_proto_off);
    // Numbers outside the enumeration must not index past a name table. The protocol falls back to
    // "off", the other kinds below to "unknown".
    CNetBase::writeNetprotoType(static_cast<enet_proto_type>(9), text);
    EXPECT_STREQ(text, "off");
    CNetBase::writeStatusType(eNET_step_unknown, text);
    EXPECT_STREQ(text, "unknown");
    enet_step_type s;
    CNetBase::readStatusType("pass", &s);
    EXPECT_EQ(s, eNET_step_pass);
    ePPP_auth_type au;
    CNetBase::readPPPAuthType("chap-and-pap", &au);
    EXPECT_EQ(au, ePPP_auth_chap_and_pap);
    CNetBase::writePPPAuthType(static_cast<ePPP_auth_type>(-1), text);
    EXPECT_STREQ(text, "unknown");
    edev_type_type d;
    CNetBase::readDeviceType("ether", &d);
    EXPECT_EQ(d, eDEV_type_ether);
    CNetBase::writeDeviceType(static_cast<edev_type_type>(2), text);
    EXPECT_STREQ(text, "unknown");
    CNetBase::writeDeviceType(eDEV_type_ether, nullptr);  // null output: nothing happens
}

TEST(NetBaseChecksum, Rfc1071)
{
    // The worked example of RFC 1071: the one's complement sum is 0xddf2.
    const unsigned char data[8] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    uint16_t c = CNetBase::u16CheckSum(data, 8);
    unsigned char field[2];
    // Compared as bytes in memory, because that is how the result is stored into a packet on any
    // machine. The complement of 0xddf2 is 0x220d.
    memcpy(field, &c, 2);
    EXPECT_EQ(field[0], 0x22);
    EXPECT_EQ(field[1], 0x0d);
    // Data followed by its checksum field sums to zero.
    unsigned char whole[10];
    memcpy(whole, data, 8);
    memcpy(whole + 8, &c, 2);
    EXPECT_EQ(CNetBase::u16CheckSum(whole, 10), 0);

    const unsigned char odd[3] = {1, 2, 3}, even[4] = {1, 2, 3, 0};
    // An odd last byte is summed as if a zero byte followed it.
    EXPECT_EQ(CNetBase::u16CheckSum(odd, 3), CNetBase::u16CheckSum(even, 4));
    // Without data the sum is 0, and its complement is 0xFFFF.
    EXPECT_EQ(CNetBase::u16CheckSum(data, 0), 0xFFFF);
}

TEST(NetBaseAttr, SingleValuesAndKeyedEntries)
{
    UnitRoot root;
    // Registration makes the directory port-2, without which the attribute calls below would have
    // nowhere to write.
    registerInModule(0, 2, "eth0");
    CNetBase b(2, 0x1234);

    EXPECT_EQ(b.writeSysCtrlConf("inet4_gw", "10.0.0.254"), 0);
    // Ten characters, a line feed and a NUL make 12 bytes, the same form that the module gives to
    // devname.
    EXPECT_EQ(readFile(root.portDir(2) + "/inet4_gw"), std::string("10.0.0.254\n\0", 12));
    char v[128];
    EXPECT_EQ(b.readSysCtrlConf("inet4_gw", v), 0);
    EXPECT_STREQ(v, "10.0.0.254");

    EXPECT_EQ(b.writeSysCtrlConf("empty", ""), 0);
    EXPECT_EQ(readFile(root.portDir(2) + "/empty"), std::string("\n\0", 2));
    EXPECT_EQ(b.readSysCtrlConf("empty", v), 0);
    EXPECT_STREQ(v, "");

    // 126 characters with line feed and NUL make 128 bytes, the size of the buffers that read them
    // back. One character more is refused, not cut.
    EXPECT_EQ(b.writeSysCtrlConf("x", std::string(126, 'a').c_str()), 0);
    EXPECT_EQ(b.writeSysCtrlConf("x", std::string(127, 'a').c_str()), -1);
    EXPECT_EQ(b.writeSysCtrlConf("x", nullptr), -1);
    EXPECT_EQ(b.writeSysCtrlConf("", "a"), -1);

    // Written past the class to get a file with a CRLF and no NUL; the reader has to drop the
    // whole line end.
    FILE* f = fopen((root.portDir(2) + "/crlf").c_str(), "wb");
    fputs("abc\r\n", f);
    fclose(f);
    EXPECT_EQ(b.readSysCtrlConf("crlf", v), 0);
    EXPECT_STREQ(v, "abc");
    EXPECT_EQ(b.readSysCtrlConf("missing", v), -1);

    f = fopen((root.portDir(2) + "/two").c_str(), "wb");
    fputs("a='1'\ntype='ether'\n", f);
    fclose(f);
    // The lookup passes over entries with other keys. When the key is not found, the output is
    // emptied as well.
    EXPECT_EQ(b.readSysCtrlAttr("two", "type", v), 0);
    EXPECT_STREQ(v, "ether");
    EXPECT_EQ(b.readSysCtrlAttr("two", "nope", v), -1);
    EXPECT_STREQ(v, "");

    EXPECT_EQ(b.writeSysCtrlAttr("keyed", "mode", "auto"), 0);
    EXPECT_EQ(readFile(root.portDir(2) + "/keyed"), "mode='auto'\n");
    // The value is judged before the old file is replaced, so a refused write costs nothing that
    // was stored.
    EXPECT_EQ(b.writeSysCtrlAttr("keyed", "mode", "a'b"), -1);
    EXPECT_EQ(readFile(root.portDir(2) + "/keyed"), "mode='auto'\n");  // untouched

    // A port that is not registered has no files.
    CNetBase other(6, 0);
    EXPECT_EQ(other.writeSysCtrlConf("inet4_gw", "1.2.3.4"), -1);
    EXPECT_EQ(other.openSysCtrlFile("devname", 0), nullptr);
}

TEST(NetBaseInit, LoadsKindsAndBindDeviceAndKeepsTheDaemonsName)
{
    UnitRoot root;
    registerInModule(0, 3, "eth1:2");
    CNetBase b(3, 7);
    EXPECT_EQ(b.getReceiver(), 7u);
    // The bind device is unknown until init() reads it from the port's devbind file.
    EXPECT_STREQ(b.getBindDevName(), "");
    ASSERT_EQ(b.init(), 0);
    EXPECT_STREQ(b.getBindDevName(), "") << "nothing has bound the port yet";
    ASSERT_EQ(b.writeSysCtrlConf("devbind", "eth1:2"), 0);
    ASSERT_EQ(b.init(), 0);
    EXPECT_STREQ(b.getBindDevName(), "eth1:2");

    // net-type in the bare form is no entry for the keyed reader.
    struct Probe : CNetBase {
        using CNetBase::CNetBase;
        // The derived class opens protected members, so the test can see what init() loaded and
        // can set a process title.
        int devType() const { return m_eDevType; }
        int proto() const { return m_eNetProto; }
        void title(const char* t) { snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", t); }
    };
    Probe p(3, 0);
    p.init();
    EXPECT_EQ(p.devType(), eDEV_type_ether);
    EXPECT_EQ(p.proto(), eNET_proto_off);
    ASSERT_EQ(p.writeSysCtrlAttr("net-type", "type", "inet6-auto"), 0);
    p.init();
    EXPECT_EQ(p.proto(), eNET_proto_inet6_auto);

    // A devbind over 63 characters is cut, never overflows.
    ASSERT_EQ(p.writeSysCtrlConf("devbind", std::string(100, 'd').c_str()), 0);
    p.init();
    // The value is longer than the member can hold, so only its first 63 characters are kept.
    EXPECT_EQ(strlen(p.getBindDevName()), 63u);

    // The kernel keeps a process name in 16 bytes including the NUL.
    char before[16] = {}, after[16] = {};
    prctl(PR_GET_NAME, before, 0, 0, 0);
    // Makes init() take this process for the daemon, which must keep its name although a title is
    // set. The pid is static and is cleared again at the end.
    CNetBase::setDaemonPid(getpid());
    p.title("net-connect");
    p.init();
    prctl(PR_GET_NAME, after, 0, 0, 0);
    EXPECT_STREQ(after, before);
    CNetBase::setDaemonPid(0);
}

TEST(NetBaseInit, BindDeviceInterface)
{
    UnitRoot root;
    registerInModule(0, 4, "lo");
    struct Bind : CNetBase {
        using CNetBase::CNetBase;
        void set(const char* d) { snprintf(m_szBindDevName, sizeof m_szBindDevName, "%s", d); }
    };
    Bind b(4, 0);
    // Looked up instead of assumed, as the index belongs to the system.
    const int lo = static_cast<int>(if_nametoindex("lo"));
    // An alias suffix is cut off before the lookup, so lo:2 gives the index of lo. An unknown,
    // empty or overlong name gives 0, which is no valid interface index; 20 letters exceed the 15
    // that Linux allows.
    struct Row {
        const char* dev;
        int index;
    } rows[] = {{"lo", lo}, {"lo:2", lo}, {"nosuchdev0", 0}, {"", 0}, {"abcdefghijklmnopqrst", 0},
                {"abcdefghijklmnopqrst:1", 0}};
    for (const Row& r : rows) {
        b.set(r.dev);
        EXPECT_EQ(b.getBindDevIface(), r.index) << r.dev;
    }
    b.set("abcdefghijklmnopqrst");
    const unsigned char zero[6] = {};
    // A device that cannot be looked up gives six zero bytes, not a null pointer, so callers can
    // copy the result unchecked.
    EXPECT_EQ(0, memcmp(b.getBindDevHWAddr(1), zero, 6));
}

TEST(NetBaseEnv, DnsTryoutAndModuleLevels)
{
    // The constructor reads the environment into static members, so the objects in the braces
    // below are built just for that effect. A missing variable or text that is no number leaves
    // the value alone, while "0" is a real setting.
    CNetBase::DNSREQ_TRYOUT = -1;
    unsetenv("DNSREQ_TRYOUT");
    { CNetBase b(1, 0); }
    EXPECT_EQ(CNetBase::DNSREQ_TRYOUT, -1);
    setenv("DNSREQ_TRYOUT", "abc", 1);
    { CNetBase b(1, 0); }
    EXPECT_EQ(CNetBase::DNSREQ_TRYOUT, -1);
    setenv("DNSREQ_TRYOUT", "0", 1);
    { CNetBase b(1, 0); }
    EXPECT_EQ(CNetBase::DNSREQ_TRYOUT, 0);
    unsetenv("DNSREQ_TRYOUT");

    setenv("NETIPC_DBGLEVEL", "dbg1", 1);
    { CNetBase b(1, 0); }
    // The word dbg1 is turned into the number 4. Unlike the value above, this level goes back to
    // -1 when the variable is gone.
    EXPECT_EQ(CNetBase::NETIPC_DBGLEVEL, 4);
    unsetenv("NETIPC_DBGLEVEL");
    { CNetBase b(1, 0); }
    EXPECT_EQ(CNetBase::NETIPC_DBGLEVEL, -1);
}

TEST(NetBaseExit, FlagIsSetOnce)
{
    // The flag is global to the process, so it is cleared first and again at the end; otherwise
    // other code run here would believe that it has to stop.
    g_bNetAppExitFlag = 0;
    EXPECT_EQ(CNetBase::isExecExit(), 0);
    CNetBase::exitExec();
    EXPECT_EQ(CNetBase::isExecExit(), 1);
    g_bNetAppExitFlag = 0;
}

// A null exitEnv leaves the script's result at success. The expected calls are the recorded
// arguments, empty when the script must not run.
struct SwitchRow {
    const char* name;
    const char* dev;
    bool marker;
    int onlyThis;
    const char* exitEnv;
    const char* calls;
};

TEST(NetBaseSwitch, ScriptArguments)
{
    // The number after the colon picks the switch port, so eth1:3 gives --enable-port3, and a name
    // without an alias counts as port 1. With onlyThis at 0 the alias does not matter. Without a
    // marker file, or with a negative alias, the script is not run at all.
    const SwitchRow rows[] = {
        {"alias", "eth1:3", true, 1, nullptr, "--enable-port3\n"},
        {"no alias", "eth1", true, 1, nullptr, "--enable-port1\n"},
        {"all", "eth1:3", true, 0, nullptr, "--enable-all\n"},
        {"no marker", "eth1:3", false, 1, nullptr, ""},
        {"script fails", "eth1:3", true, 1, "1", "--enable-port3\n"},
        {"negative alias", "eth1:-2", true, 1, nullptr, ""},
    };
    for (const SwitchRow& r : rows) {
        UnitRoot root;
        registerInModule(0, 5, r.dev);
        // The marker is named after the port id, 5, and not after the device or its alias.
        if (r.marker)
            fclose(fopen(root.file("/var/etc/eswitch/port-5").c_str(), "w"));
        if (r.exitEnv)
            setenv("PORTCFG_EXIT", r.exitEnv, 1);
        CNetBase b(5, 0);
        EXPECT_EQ(b.isDevOnEthSwitch(), r.marker ? 1 : 0) << r.name;
        // The result is 0 in every row, even when the script fails, so a caller learns nothing
        // about the switch from it.
        EXPECT_EQ(b.eswitchAllowPort(r.onlyThis), 0) << r.name;
        EXPECT_EQ(root.portcfgCalls(), r.calls) << r.name;
        // Cleared inside the loop, because the next row would otherwise inherit the failure.
        unsetenv("PORTCFG_EXIT");
    }
}

}  // namespace

namespace {

struct TestProbe : CNetTest {
    using CNetTest::CNetTest;
    const void* arg() const { return m_pTestArg; }
    int size() const { return m_iTestArgSize; }
    const char* title() const { return m_szProcTitle; }
};

TEST(NetTestBase, SettingCopyAndLiteralTargets)
{
    TestProbe t(1, 2);
    EXPECT_STREQ(t.title(), "net-test");
    const char rec[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(t.applyTestSetting(rec, 5), 0);
    ASSERT_EQ(t.size(), 5);
    EXPECT_EQ(0, memcmp(t.arg(), rec, 5));
    // The setting is copied, so the caller may reuse or free its record right after the call.
    EXPECT_NE(t.arg(), static_cast<const void*>(rec));
    // A size of 0 drops the earlier copy, and a null record does the same whatever size comes with
    // it, so pointer and size never disagree.
    EXPECT_EQ(t.applyTestSetting(rec, 0), 0);
    EXPECT_EQ(t.arg(), nullptr);
    EXPECT_EQ(t.applyTestSetting(nullptr, 4), 0);
    EXPECT_EQ(t.size(), 0);
    // The base class does nothing in start and stop and reports success, even with no setting.
    EXPECT_EQ(t.startTest(), 0);
    EXPECT_EQ(t.stopTest(), 0);

    in_addr a;
    // Non-zero beforehand, to show that both times are cleared: a literal address needs no lookup,
    // so there is no duration to measure.
    timeval s{1, 1}, e{1, 1};
    EXPECT_EQ(t.resolveIn4Addr("192.168.1.10", &a, &s, &e), 0);
    EXPECT_EQ(a.s_addr, inet_addr("192.168.1.10"));
    EXPECT_EQ(s.tv_sec, 0);
    EXPECT_EQ(e.tv_usec, 0);
    for (const char* bad : {"0.0.0.0", ""})
        EXPECT_EQ(t.resolveIn4Addr(bad, &a, nullptr, nullptr), -1) << bad;
    EXPECT_EQ(t.resolveIn4Addr(nullptr, nullptr, nullptr, nullptr), -1);
    in6_addr a6;
    EXPECT_EQ(t.resolveIn6Addr("fe80::1", &a6, nullptr, nullptr), 0);
    EXPECT_EQ(a6.s6_addr[0], 0xfe);
    EXPECT_EQ(t.resolveIn6Addr("::", &a6, nullptr, nullptr), -1);
}

}  // namespace
