// The Wi-Fi tests' pure parts: the scan program's lines, the follow reader,
// the supplicant's STATUS replies and configuration texts (each file judged
// by the real supplicant when this runs as root), the link quality bytes and
// the WEXT stand-in.
#include "cb500nettest_wificonn.h"
#include "test_env.h"
#include "unitpath.h"
#include "wext.h"
#include "wifi_proc.h"
#include "wifi_scanline.h"
#include "wpa_config.h"
#include "wpa_judge.h"
#include "wpa_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Checks the Wi-Fi helpers that need no radio, mostly with tables of an input and its exact
// expected result. Scan output is followed from raw chunks to lines, line kinds, parsed cells and
// fixed-size records; supplicant replies become state numbers, and network settings become
// configuration text. The last tests use temporary directories to imitate a wireless device and to
// check how files are created. Many outputs start with a marker value, so a result left untouched
// can be told from one that was written.
std::string cellLine(const std::string& cell, const std::string& essid, const std::string& mode = "Master",
                     const std::string& quality = "70/70")
{
    return "CellNo=" + cell + ", Address=00:1A:2B:3C:4D:5E, ESSID=" + essid + ", Mode=" + mode +
           ", Frequency=2.437 GHz, Channel=6, Quality=" + quality + ", Signal=-40 dBm, Noise=-95 dBm, EncKey=1, "
           "EncType=WPA2";
}

TEST(WifiScanLine, PatternsAndCutFields)
{
    const std::string ssid32(32, 'S');
    struct Case {
        const char* what;
        std::string line;
        bool taken;
        // Counts the converted values: one for the cell number, six for the address bytes, then
        // one for each later field, 16 in all. A hidden cell has no name to convert and gives 15.
        // The name "a,b" stops after 1 + 6 + 1 = 8, because "b" stands where the Mode field should
        // begin.
        int items;
        bool hidden;
        // The record holds at most 23 characters of the name, so the 32-byte one is cut there,
        // although the parser keeps it whole.
        std::string essid;      // the record's field
        std::string fullEssid;  // as parsed
    } cases[] = {
        {"a named cell", cellLine("1", "FieldLab"), true, 16, false, "FieldLab", "FieldLab"},
        {"hidden cell (second pattern)",
         "CellNo=3, Address=02:11:22:33:44:55, ESSID=, Mode=Master, Frequency=2.412 GHz, Channel=6, Quality=31/70, "
         "Signal=-79 dBm, Noise=-96 dBm, EncKey=1, EncType=WEP",
         true, 15, true, "", ""},
        {"cell number 0", cellLine("0", "Zero"), false, 16, false, "", "Zero"},
        {"32-byte name is cut", cellLine("2", ssid32), true, 16, false, std::string(23, 'S'), ssid32},
        {"percent signs", cellLine("4", "100%%s%n"), true, 16, false, "100%%s%n", "100%%s%n"},
        {"quotes", cellLine("5", "a\"b 'c'"), true, 16, false, "a\"b 'c'", "a\"b 'c'"},
        {"non-UTF-8 bytes", cellLine("6", "caf\xe9\xff"), true, 16, false, "caf\xe9\xff", "caf\xe9\xff"},
        {"a comma ends the name", cellLine("7", "a,b"), false, 8, false, "", "a"},
        {"lower-case hex and 0x", "CellNo=8, Address=0xaa:bb:cc:dd:ee:ff, ESSID=x, Mode=Ad-Hoc, Frequency=5.745 GHz, "
                                  "Channel=149, Quality=1/70, Signal=-90 dBm, Noise=-95 dBm, EncKey=0, EncType=NONE",
         true, 16, false, "x", "x"},
        {"missing tail", "CellNo=9, Address=00:1A:2B:3C:4D:5E, ESSID=x, Mode=Master", false, 9, false, "", "x"},
        {"garbage", "hello", false, 0, false, "", ""},
        {"empty", "", false, 0, false, "", ""},
    };
    for (const Case& c : cases) {
        WifiScanCell cell;
        // Starts at -1 so that the 0 expected for garbage and for an empty line must have been
        // written by the parser.
        int items = -1;
        bool hidden = false;
        bool taken = wifiScanParse(c.line.data(), c.line.size(), &cell, &items, &hidden);
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(items, c.items) << c.what;
        EXPECT_EQ(hidden, c.hidden) << c.what;
        // Compared for refused lines too: the parser leaves a terminated name there even when it
        // returns false, such as "Zero" for cell number 0, which converts completely but is still
        // refused.
        EXPECT_EQ(std::string(cell.essid), c.fullEssid) << c.what;
        // Only an accepted cell is turned into a record, so the essid column means nothing for
        // refused lines.
        if (!taken)
            continue;
        stB500_WIFISCAN_APDATA ap;
        wifiScanFill(cell, &ap);
        EXPECT_EQ(std::string(ap.essid), c.essid) << c.what;
    }
}

TEST(WifiScanLine, RecordFields)
{
    const std::string line =
        "CellNo=3, Address=02:11:22:33:44:55, ESSID=, Mode=Master-of-all-modes, Frequency=2.412 GHz, Channel=6, "
        "Quality=31/70, Signal=-79 dBm, Noise=-96 dBm, EncKey=1, EncType=WPA2-Enterprise-Long";
    WifiScanCell cell;
    // The item count and the hidden flag are optional; null skips them.
    ASSERT_TRUE(wifiScanParse(line.data(), line.size(), &cell, nullptr, nullptr));
    stB500_WIFISCAN_APDATA ap;
    wifiScanFill(cell, &ap);
    // The address takes six of the record's eight bytes, and the last two must be zero.
    const uint8_t mac[8] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0};
    EXPECT_EQ(memcmp(ap.bssid, mac, 8), 0);
    EXPECT_EQ(cell.cellNo, 3);
    EXPECT_STREQ(ap.mode, "Master-");  // cut to its 8 bytes
    EXPECT_STREQ(ap.frequency, "2.412 GHz");
    EXPECT_EQ(ap.channel, 6);
    EXPECT_EQ(ap.with_enc, 1);
    // Seven characters and the terminator fill the field, so "WPA2-Enterprise-Long" keeps only
    // "WPA2-En".
    EXPECT_STREQ(ap.enctype, "WPA2-En");
    EXPECT_STREQ(ap.str_quality, "31/70");
    EXPECT_STREQ(ap.str_signal, "-79 dBm");
    EXPECT_STREQ(ap.str_noise, "-96 dBm");
}

TEST(WifiScanLine, Kinds)
{
    // A line counts as a cell only if something follows "stat>"; the bare marker is Other. An
    // empty result is Pass like a normal end, whereas a timeout is Fail.
    struct Case {
        const char* line;
        WifiLineKind kind;
    } cases[] = {
        {"wifiscan: stat> CellNo=1", WifiLineKind::Cell}, {"wifiscan: over", WifiLineKind::Pass},
        {"wifiscan: NoResults found", WifiLineKind::Pass}, {"wifiscan: fail(-1)", WifiLineKind::Fail},
        {"wifiscan: timeout", WifiLineKind::Fail},         {"wifiscan: stat>", WifiLineKind::Other},
        {"wifiscan: start scanning ...", WifiLineKind::Other}, {"", WifiLineKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wifiLineKind(c.line), c.kind) << c.line;
}

TEST(WifiLineReader, LinesAsTheyArrive)
{
    // These two lengths bracket the limit: 510 characters pass whole, while 600 are cut to 510 and
    // the rest is dropped up to the line end, so the next line starts clean.
    const std::string x600(600, 'x');
    const std::string x510(510, 'y');
    struct Case {
        const char* what;
        // Each string is one feed call, so a line may begin in one chunk and end in another: "fir"
        // and "st\nsec" give "first" and leave "sec" waiting. A CR also ends the text, and what
        // follows it up to the LF is dropped, so "ab\rcd\n" gives just "ab".
        std::vector<std::string> chunks;
        bool ended;
        std::vector<std::string> lines;
    } cases[] = {
        {"two lines in pieces", {"fir", "st\nsec", "ond\n"}, false, {"first", "second"}},
        {"CR cuts a line", {"ab\rcd\n", "e\r\n"}, false, {"ab", "e"}},
        {"no final line end, still running", {"done\npartial"}, false, {"done"}},
        {"no final line end, ended", {"done\npartial"}, true, {"done", "partial"}},
        {"600 characters: cut, rest dropped", {x600 + "\nnext\n"}, false, {std::string(510, 'x'), "next"}},
        {"exactly 510", {x510 + "\n"}, false, {x510}},
        {"empty lines", {"\n\n"}, false, {"", ""}},
    };
    for (const Case& c : cases) {
        // A new reader for each case, since an unfinished line stays inside it between calls.
        WifiLineReader r;
        std::vector<std::string> got;
        // Copies the text into a string at once, so the result does not depend on the pointer
        // after the callback returns.
        auto sink = [&](const char* line) { got.push_back(line); };
        for (const std::string& chunk : c.chunks)
            r.feed(chunk.data(), chunk.size(), sink);
        // Only finish hands over a last line that has no line end. Without it "partial" stays held
        // back, as more of it could still arrive.
        if (c.ended)
            r.finish(sink);
        EXPECT_EQ(got, c.lines) << c.what;
    }
}

TEST(WpaStatus, NumbersAndNames)
{
    // The state may come as a number or as a name, and both lead to the same 0..7 scale. Some
    // names share a number: AUTHENTICATING and ASSOCIATING are both 3, DISCONNECTED and
    // INTERFACE_DISABLED both 0. The key counts only at the start of a line, so a network named
    // "wpa_state=7" is not taken for a state.
    struct Case {
        const char* what;
        std::string reply;
        bool found;
        int state;
    } cases[] = {
        {"unit's form", "wpa_state=3\n", true, 3},
        {"unit's form, no line end", "wpa_state=7", true, 7},
        {"today's form", "bssid=00:11:22:33:44:55\nfreq=2437\nssid=x\nwpa_state=COMPLETED\naddress=02:00:00:00:01:00\n",
         true, 7},
        {"CR LF", "id=0\r\nwpa_state=4WAY_HANDSHAKE\r\n", true, 5},
        {"each name: DISCONNECTED", "wpa_state=DISCONNECTED", true, 0},
        {"INTERFACE_DISABLED", "wpa_state=INTERFACE_DISABLED", true, 0},
        {"INACTIVE", "wpa_state=INACTIVE", true, 1},
        {"SCANNING", "wpa_state=SCANNING", true, 2},
        {"AUTHENTICATING", "wpa_state=AUTHENTICATING", true, 3},
        {"ASSOCIATING", "wpa_state=ASSOCIATING", true, 3},
        {"ASSOCIATED", "wpa_state=ASSOCIATED", true, 4},
        {"GROUP_HANDSHAKE", "wpa_state=GROUP_HANDSHAKE", true, 6},
        {"unknown name", "wpa_state=FLYING\n", false, -1},
        {"number too large", "wpa_state=99999\n", false, -1},
        {"number and junk", "wpa_state=3x\n", false, -1},
        {"key inside a value", "ssid=wpa_state=7\n", false, -1},
        {"no state", "PONG\n", false, -1},
        {"empty", "", false, -1},
    };
    for (const Case& c : cases) {
        // Refused replies expect this -1 back, so the parser must leave the caller's value alone
        // when it finds no valid state.
        int state = -1;
        EXPECT_EQ(wpaParseState(c.reply.data(), c.reply.size(), &state), c.found) << c.what;
        EXPECT_EQ(state, c.state) << c.what;
    }
}

// The pre-shared key of "passphrase" for "ssid" (IEEE 802.11i, H.4 test vector).
constexpr const char* kVectorPsk = "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e";

TEST(WpaConfig, FormsRefusalsAndTheJudge)
{
    b500test::TempDir ctrl;
    // Empty when the judge can run, otherwise the reason why not. The text checks go ahead either
    // way.
    const std::string judgeWhy = wifitest::judgeUnavailable();
    // WEP keys of 10 or 26 hex digits are written bare, and those of 5, 13 or 16 characters in
    // quotes. A quote inside the key forces hex, so ab"cd becomes 6162226364. A WPA passphrase
    // needs at least 8 characters; one containing a quote is replaced by the key derived from it
    // and the network name.
    struct Case {
        const char* what;
        // A name goes in quotes unless it holds a quote, a control character or a byte such as
        // 0xE9, when it is written as hex: "caf" and 0xE9 give 636166e9. A '#' alone does not
        // force hex. CR and LF are refused outright, because either could start a new line in the
        // configuration.
        std::string essid;
        int withEnc;
        const char* enctype;
        std::string key;
        WpaConfigError error;
        std::string ssidLine;   // "" when refused
        std::string keyLines;   // between the ssid line and "  priority=5"
    } cases[] = {
        {"open network", "OpenNet", 0, "WPA2", "ignored", WpaConfigError::None, "  ssid=\"OpenNet\"\n",
         "  key_mgmt=NONE\n"},
        {"WEP 10 hex digits", "W", 1, "WEP", "0123456789", WpaConfigError::None, "  ssid=\"W\"\n",
         "  key_mgmt=NONE\n  wep_key0=0123456789\n  wep_tx_keyidx=0\n"},
        {"WEP 26 hex digits", "W", 1, "WEP128", "0123456789abcdef0123456789", WpaConfigError::None, "  ssid=\"W\"\n",
         "  key_mgmt=NONE\n  wep_key0=0123456789abcdef0123456789\n  wep_tx_keyidx=0\n"},
        {"WEP 13 characters", "W", 1, "WEP", "thirteen-char", WpaConfigError::None, "  ssid=\"W\"\n",
         "  key_mgmt=NONE\n  wep_key0=\"thirteen-char\"\n  wep_tx_keyidx=0\n"},
        {"WEP 16 characters", "W", 1, "WEP", "sixteen-char-key", WpaConfigError::None, "  ssid=\"W\"\n",
         "  key_mgmt=NONE\n  wep_key0=\"sixteen-char-key\"\n  wep_tx_keyidx=0\n"},
        {"WEP 5 characters with a quote", "W", 1, "WEP", "ab\"cd", WpaConfigError::None, "  ssid=\"W\"\n",
         "  key_mgmt=NONE\n  wep_key0=6162226364\n  wep_tx_keyidx=0\n"},
        {"WEP 10 non-hex characters", "W", 1, "WEP", "notahexkey", WpaConfigError::BadWepKey, "", ""},
        {"WEP 7 characters", "W", 1, "WEP", "sevench", WpaConfigError::BadWepKey, "", ""},
        {"WPA 64 hex digits", "P", 1, "WPA2", std::string(kVectorPsk), WpaConfigError::None, "  ssid=\"P\"\n",
         "  psk=" + std::string(kVectorPsk) + "\n"},
        {"WPA passphrase", "P", 1, "WPA2", "password", WpaConfigError::None, "  ssid=\"P\"\n", "  psk=\"password\"\n"},
        {"WPA 7 characters", "P", 1, "WPA2", "seven77", WpaConfigError::BadPassphrase, "", ""},
        {"WPA with a quote: derived key", "ssid", 1, "WPA", "pass\"phrase", WpaConfigError::None, "  ssid=\"ssid\"\n",
         "  psk=4ab3ecc11a8dd8eb8789d3234598800aeeb4e42c8ac712d71c7771615f1e520b\n"},
        {"WPA a\"b #c (derived)", "IEEE", 1, "WPA2", "a\"b #cdef", WpaConfigError::None, "  ssid=\"IEEE\"\n", ""},
        {"WPA control character", "P", 1, "WPA2", "pass\tword", WpaConfigError::BadPassphrase, "", ""},
        {"name with '\"' and '#'", "say \"hi\" #1", 0, "", "", WpaConfigError::None,
         "  ssid=7361792022686922202331\n", "  key_mgmt=NONE\n"},
        {"name with 0x01", "a\x01z", 0, "", "", WpaConfigError::None, "  ssid=61017a\n", "  key_mgmt=NONE\n"},
        {"name with 0xE9", "caf\xe9", 0, "", "", WpaConfigError::None, "  ssid=636166e9\n", "  key_mgmt=NONE\n"},
        {"name with '#' alone", "a #b", 0, "", "", WpaConfigError::None, "  ssid=\"a #b\"\n", "  key_mgmt=NONE\n"},
        {"name with CR", "a\rb", 0, "", "", WpaConfigError::LineBreak, "", ""},
        {"key with LF", "P", 1, "WPA2", "pass\nword", WpaConfigError::LineBreak, "", ""},
        {"no name", "", 0, "", "", WpaConfigError::NoName, "", ""},
    };
    for (const Case& c : cases) {
        WpaConfigInput in = {ctrl.path().c_str(), c.essid.c_str(), c.withEnc, c.enctype, c.key.c_str()};
        char text[1024];
        // Starts at 99 so that the 0 expected after a refusal must have been written.
        size_t len = 99;
        WpaConfigError e = wpaBuildConfig(in, false, text, sizeof text, &len);
        ASSERT_EQ(e, c.error) << c.what;
        // A refusal must leave an empty string and length 0, so no half-built configuration
        // remains for a caller to use.
        if (e != WpaConfigError::None) {
            EXPECT_EQ(len, 0u) << c.what;
            EXPECT_STREQ(text, "") << c.what;
            continue;
        }
        const std::string t(text, len);
        // rfind with position 0 matches only at the very start, so this fixes the header and the
        // order of its lines.
        EXPECT_EQ(t.rfind("ctrl_interface=" + ctrl.path() + "\nctrl_interface_group=0\nap_scan=1\nnetwork={\n", 0), 0u)
            << c.what;
        EXPECT_NE(t.find(c.ssidLine), std::string::npos) << c.what << "\n" << t;
        // Searching for the joined text proves that nothing stands between the name, the key lines
        // and the end of the block. One derived-key case leaves keyLines empty, so there only the
        // name line is compared.
        if (!c.keyLines.empty())
            EXPECT_NE(t.find(c.ssidLine + c.keyLines + "  priority=5\n}\n"), std::string::npos) << c.what << "\n" << t;
        if (!judgeWhy.empty())
            continue;
        wifitest::Verdict v = wifitest::judgeConfig(t, ctrl.path());
        EXPECT_TRUE(v.accepted) << c.what << "\n" << t << "\n" << v.output;
        // The name the judge read back is compared with the input, which shows that the hex forms
        // still mean the same network.
        EXPECT_EQ(v.ssid, wifitest::shownSsid(c.essid)) << c.what;
    }
    // Skipping comes after the loop, so the text of every case has been checked by then.
    if (!judgeWhy.empty())
        GTEST_SKIP() << "forms checked; the judge did not run: " << judgeWhy;
}

TEST(WpaConfig, RedactedCopy)
{
    // The key with a quote matters here: it would normally be written in derived form, which a
    // search for the original key cannot find. Requiring the exact line "psk=*" covers that case
    // as well.
    struct Case {
        const char* enctype;
        const char* key;
        const char* line;
    } cases[] = {{"WPA2", "secretpass", "  psk=*\n"}, {"WPA2", "secret\"pass", "  psk=*\n"},
                 {"WEP", "0123456789", "  wep_key0=*\n"}};
    char text[1024];
    size_t len = 0;
    for (const Case& c : cases) {
        WpaConfigInput r = {"/run/x", "Net", 1, c.enctype, c.key};
        ASSERT_EQ(wpaBuildConfig(r, true, text, sizeof text, &len), WpaConfigError::None);
        EXPECT_NE(std::string(text).find(c.line), std::string::npos) << text;
        EXPECT_EQ(std::string(text).find(c.key), std::string::npos) << text;
    }
    // The first two header lines already take 22 + 23 = 45 characters with this path, more than
    // the 40 offered, so the builder must report NoRoom instead of returning cut text.
    WpaConfigInput in = {"/run/x", "Net", 1, "WPA2", "secretpass"};
    EXPECT_EQ(wpaBuildConfig(in, false, text, 40, &len), WpaConfigError::NoRoom);
}

TEST(WifiMonitor, QualityBytes)
{
    struct Case {
        const char* what;
        // Quality, level, noise and the WEXT flag byte. Flags 0x10, 0x20 and 0x40 mark the first
        // three as invalid, and 0x08 means dBm, where a byte stands for itself minus 256: 200
        // gives -56. A level above maxLevel is read as dBm even without that flag, so 190 with a
        // maximum of 100 gives -66, and its noise of 150 gives -106.
        uint8_t q[4];
        int maxLevel;
        int qual, level, noise;
    } cases[] = {
        {"dBm stats (-56 dBm)", {54, 200, 0, 0x4B}, 146, 54, -56, 0},
        {"quality invalid: kept", {30, 200, 161, 0x1A}, 146, 7, -56, -95},
        {"level above max: dBm", {40, 190, 150, 0x07}, 100, 40, -66, -106},
        {"unit-less", {60, 80, 20, 0x07}, 100, 60, 80, 20},
        {"no signal (invalid 0x70)", {0, 0, 0, 0x70}, 100, 7, 0, 0},
    };
    for (const Case& c : cases) {
        // An invalid value leaves its variable alone, so these starting values reappear: 7 for the
        // quality in the second case, and 7, 0, 0 when all three are invalid.
        int qual = 7, level = 0, noise = 0;
        CB500NetTest_WifiConn::applyQuality(c.q, c.maxLevel, &qual, &level, &noise);
        EXPECT_EQ(qual, c.qual) << c.what;
        EXPECT_EQ(level, c.level) << c.what;
        EXPECT_EQ(noise, c.noise) << c.what;
    }
}

// Replaces the file's content. The temporary stream is closed at the end of the statement, so the
// bytes are on file before the next call reads them.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(WextStandIn, PresenceRangeAndStats)
{
    b500test::TempDir root;
    // Points the adapter at the temporary tree and is set before the first query, so that the
    // answers come from there and not from the machine's own devices.
    setenv("B500_FAKEROOT", root.path().c_str(), 1);
    wext::Adapter& a = wext::adapter();
    uint8_t buf[1136];
    EXPECT_FALSE(a.present("wlan0"));
    // The error code is the return value itself; a missing interface gives ENODEV.
    EXPECT_EQ(a.range("wlan0", buf, sizeof buf), ENODEV);
    // The directory under /sys/class/net makes the interface present, while the one under
    // /run/wext is where its data files will go. With both still empty, the device exists but has
    // no wireless data, so stats answers ENOTTY rather than ENODEV.
    ASSERT_EQ(system(("mkdir -p " + root.path() + "/sys/class/net/wlan0 " + root.path() + "/run/wext/wlan0").c_str()), 0);
    EXPECT_TRUE(a.present("wlan0"));
    EXPECT_FALSE(a.present("../wlan0"));
    EXPECT_EQ(a.stats("wlan0", buf, 64), ENOTTY) << "no data: a device without wireless extensions";
    std::vector<uint8_t> range(1136, 0);
    // In the WEXT range structure the maximum quality begins at byte 44, in the same order of
    // quality, level, noise and flags; the noise byte stays 0.
    range[44] = 70;
    range[45] = 146;
    range[47] = 0x0B;
    writeBytes(root.path() + "/run/wext/wlan0/range", range);
    // Two status bytes come first, so the quality is at byte 2 and the level at byte 3.
    writeBytes(root.path() + "/run/wext/wlan0/stats", {0, 0, 54, 200, 0, 0x4B});
    // The fill pattern differs from the expected bytes, so 70, 146 and 0x0B must have come from
    // the file.
    memset(buf, 0xee, sizeof buf);
    ASSERT_EQ(a.range("wlan0", buf, sizeof buf), 0);
    EXPECT_EQ(buf[44], 70);
    EXPECT_EQ(buf[45], 146);
    EXPECT_EQ(buf[47], 0x0B);
    ASSERT_EQ(a.stats("wlan0", buf, 64), 0);
    EXPECT_EQ(buf[2], 54);
    EXPECT_EQ(buf[3], 200);
    EXPECT_EQ(buf[63], 0) << "zeros behind the data";
    unsetenv("B500_FAKEROOT");
}

TEST(WifiFiles, OwnFilesAreNewAndNeverFollowed)
{
    b500test::TempDir dir;
    const std::string target = dir.file("target");
    std::ofstream(target) << "keep";
    const std::string out = dir.file("out");
    // Puts a link where the new file should go. Opening it in the ordinary way would follow the
    // link and write to the target.
    ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);
    int fd = wifiCreateFile(out, 0664);
    ASSERT_GE(fd, 0);
    // The caller owns the returned descriptor and must close it.
    close(fd);
    struct stat st;
    // lstat describes the entry itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was replaced, not followed";
    // The mode must be exactly the one asked for, although a common umask of 022 would reduce a
    // plain open to 0644.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(b500test::readFile(target), "keep");
    // Now a regular file with mode 0664 is in the way. Reopening it would keep that mode, so 0600
    // shows that the mode of this call takes effect.
    fd = wifiCreateFile(out, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
