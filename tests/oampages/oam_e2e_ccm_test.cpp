// End to end on the simulated module: the main window in-process with the
// real engine, EFM on 2 pairs as STU-C, in a network namespace of the test's
// own where the unit's Ethernet interface usb0 is one end of a veth pair.
// The CCM page's settings must show on the other end, peer0, as the
// continuity checks the engine sends, read by the test and by tcpdump.
// Needs root; skips without it.
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccm_setup.h"
#include "ccmpage.h"
#include "ckeypadfactory.h"
#include "clineedit.h"
#include "cparmcombobox.h"
#include "cparmlabel.h"
#include "cparmlineedit.h"
#include "engine_cb.h"
#include "gui_artifacts.h"
#include "private_netns.h"
#include "process.h"
#include "qtmainframe.h"
#include "retrain_profiles.h"
#include "test_env.h"
#include "xmlprofile.h"

namespace {

constexpr int ReadyTimeoutMs = 180000;
constexpr int ShowTimeTimeoutMs = 180000;
constexpr int FrameTimeoutMs = 60000;  // hang guard of every wait for frames

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path);
    f << text;
    return static_cast<bool>(f.flush());
}

// "" once the process is in its namespace with usb0 and peer0 up.
std::string world()
{
    static std::string why = [] {
        std::string w = nettest::privateNamespace();
        if (!w.empty())
            return w;
        for (const char* k : {"all", "default"})
            if (!writeFile(std::string("/proc/sys/net/ipv6/conf/") + k + "/disable_ipv6", "1"))
                return std::string("cannot turn IPv6 off");
        if (!nettest::ip({"link", "add", "usb0", "type", "veth", "peer", "name", "peer0"}) ||
            !nettest::ip({"link", "set", "usb0", "up"}) || !nettest::ip({"link", "set", "peer0", "up"}))
            return std::string("cannot make the veth pair usb0/peer0");
        return std::string();
    }();
    return why;
}

std::vector<uint8_t> macOf(const char* dev)
{
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int rc = ioctl(s, SIOCGIFHWADDR, &ifr);
    close(s);
    if (rc != 0)
        return {};
    const auto* m = reinterpret_cast<const uint8_t*>(ifr.ifr_hwaddr.sa_data);
    return std::vector<uint8_t>(m, m + 6);
}

// One frame seen on peer0, with the time it was read.
struct Frame {
    timespec at;
    std::vector<uint8_t> bytes;

    bool isCcm() const { return bytes.size() >= 22 && bytes[12] == 0x81 && bytes[13] == 0x00 && bytes[16] == 0x89 &&
                                bytes[17] == 0x02 && bytes[19] == 1; }
    int tci() const { return bytes[14] << 8 | bytes[15]; }
    int mdLevel() const { return bytes[18] >> 5; }
    int intervalCode() const { return bytes[20] & 7; }
    double seconds() const { return double(at.tv_sec) + at.tv_nsec / 1e9; }
};

// Everything that arrives on peer0 (a packet socket of its own).
class Capture {
public:
    Capture()
    {
        fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll a{};
        a.sll_family = AF_PACKET;
        a.sll_protocol = htons(ETH_P_ALL);
        a.sll_ifindex = int(if_nametoindex("peer0"));
        // The kernel hands the VLAN tag over beside the frame; it is put
        // back in, as a capture on the wire would show it.
        const int on = 1;
        if (fd_ >= 0 && (setsockopt(fd_, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) != 0 ||
                         bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Capture()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // The next continuity check within ms (the GUI's events running), or none.
    std::optional<Frame> nextCcm(int ms)
    {
        std::optional<Frame> got;
        QTest::qWaitFor(
            [&] {
                pollfd p{fd_, POLLIN, 0};
                while (poll(&p, 1, 0) > 0) {
                    Frame f;
                    f.bytes.resize(2048);
                    iovec iov{f.bytes.data(), f.bytes.size()};
                    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
                    msghdr m{};
                    m.msg_iov = &iov;
                    m.msg_iovlen = 1;
                    m.msg_control = control;
                    m.msg_controllen = sizeof control;
                    const ssize_t n = recvmsg(fd_, &m, 0);
                    if (n <= 0)
                        break;
                    f.bytes.resize(size_t(n));
                    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                        if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA || n < 12)
                            continue;
                        tpacket_auxdata aux;
                        std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
                        if (aux.tp_status & TP_STATUS_VLAN_VALID) {
                            const uint8_t tag[4] = {0x81, 0x00, uint8_t(aux.tp_vlan_tci >> 8),
                                                    uint8_t(aux.tp_vlan_tci & 0xff)};
                            f.bytes.insert(f.bytes.begin() + 12, tag, tag + 4);
                        }
                    }
                    clock_gettime(CLOCK_REALTIME, &f.at);
                    if (f.isCcm()) {
                        all.push_back(f);
                        got = f;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return got;
    }
    // The next continuity check that satisfies ok, skipping others.
    std::optional<Frame> nextCcmWhere(const std::function<bool(const Frame&)>& ok)
    {
        for (int i = 0; i < 200; ++i) {
            std::optional<Frame> f = nextCcm(FrameTimeoutMs);
            if (!f || ok(*f))
                return f;
        }
        return std::nullopt;
    }

    std::vector<Frame> all;

private:
    int fd_ = -1;
};

// The frames as a pcap file, decoded by tcpdump -e -v.
std::string tcpdumpReading(const std::vector<Frame>& frames, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return "";
    const uint32_t head[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1};
    std::fwrite(head, sizeof head, 1, f);
    for (const Frame& fr : frames) {
        const uint32_t rec[4] = {uint32_t(fr.at.tv_sec), uint32_t(fr.at.tv_nsec / 1000), uint32_t(fr.bytes.size()),
                                 uint32_t(fr.bytes.size())};
        std::fwrite(rec, sizeof rec, 1, f);
        std::fwrite(fr.bytes.data(), fr.bytes.size(), 1, f);
    }
    std::fclose(f);
    b500::ProcessOptions o;
    o.timeoutMs = 30000;
    const b500::ProcessResult r = b500::runProcess({"tcpdump", "-n", "-e", "-v", "-r", path}, o);
    return r.out;
}

class OamE2eCcm : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = world();
        if (!why.empty())
            GTEST_SKIP() << why;
        const char* src = std::getenv("B500_SOURCE_DIR");
        const char* bin = std::getenv("B500_BINARY_DIR");
        ASSERT_TRUE(src && bin) << "run through ctest";
        setenv("SHDSL_MODULE", (std::string("sim:") + src + "/sim/scenarios/efm_2p.json").c_str(), 1);
        tmp_.reset(new b500test::TempDir());
        root_ = tmp_->path();
        auto copy = b500::runProcess({"cp", "-a", std::string(bin) + "/sim-root/.", root_});
        ASSERT_TRUE(copy.ok()) << copy.err << copy.error;
        setenv("B500_FAKEROOT", root_.c_str(), 1);
        QDir().mkpath(QString::fromStdString(root_ + "/tmp/Halcyon"));
        std::ofstream(root_ + "/tmp/Halcyon/module_id") << "valid:wemshdsl\n";
        QDir().mkpath(QString::fromStdString(root_ + retrainprofiles::ProfileDir));
        const stModemConfig last = {SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 5696000,
                                    SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
        storage::CXmlProfileSave save;
        ASSERT_TRUE(save.SaveConfigData(QString::fromLatin1(retrainprofiles::ProfileDir) + "/Last configuration.xml",
                                        retrainprofiles::RootText, retrainprofiles::toItems(last), true));
        CKeyPadFactory::setScriptedAnswer(
            [](const QString&, const QString&, CKeyPadFactory::KeyPadType, int, int) -> std::optional<QString> {
                return QStringLiteral("100");
            });
    }
    void TearDown() override
    {
        window_.reset();
        QCoreApplication::processEvents();
        // The program would leave the engine's queues behind, and they count
        // against the queue quota every test program on the machine shares.
        shdsl_queue_close();
        CKeyPadFactory::setScriptedAnswer(nullptr);
    }
    void press(int x, int y)
    {
        QWidget* target = window_->childAt(x, y);
        ASSERT_TRUE(target) << x << "," << y;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window_.get(), QPoint(x, y)));
    }

    std::unique_ptr<b500test::TempDir> tmp_;
    std::string root_;
    std::unique_ptr<QtMainFrame> window_;
};

TEST_F(OamE2eCcm, PageSettingsOnTheWire)
{
    Capture cap;
    ASSERT_TRUE(cap.ok()) << "no packet socket on peer0";
    const std::vector<uint8_t> usb0 = macOf("usb0");
    ASSERT_EQ(usb0.size(), 6u);

    window_.reset(new QtMainFrame("wemjux", "", false));
    QSignalSpy ready(window_.get(), SIGNAL(engineReady()));
    window_->show();
    ASSERT_TRUE(ready.count() > 0 || ready.wait(ReadyTimeoutMs)) << "the engine did not report ready";
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            stModemStatus st;
            get_last_result(&st);
            return st.bShowTime && rawValue(st.summary.lineStatus[0]) == SHDSL_ST_DATA &&
                   rawValue(st.summary.lineStatus[1]) == SHDSL_ST_DATA;
        },
        ShowTimeTimeoutMs))
        << "no show time";

    press(732, 257);  // "EFM OAM"
    CCCMPage* page = window_->ccmPage();
    ASSERT_TRUE(page);
    CCCM_Setup* setup = page->m_pPageSetup;
    char macText[18];
    std::snprintf(macText, sizeof macText, "%02X-%02X-%02X-%02X-%02X-%02X", usb0[0], usb0[1], usb0[2], usb0[3],
                  usb0[4], usb0[5]);
    EXPECT_EQ(setup->macRow()->text().toStdString(), macText);
    // Nothing goes out before "Enable".
    EXPECT_FALSE(cap.nextCcm(500));

    setup->txRow()->setCurrentIndex(1);  // "Enable"
    std::optional<Frame> f = cap.nextCcm(FrameTimeoutMs);
    ASSERT_TRUE(f) << "no continuity check after Enable";
    const std::vector<uint8_t> dst{0x01, 0x80, 0xC2, 0x00, 0x00, 0x32};
    EXPECT_EQ(std::vector<uint8_t>(f->bytes.begin(), f->bytes.begin() + 6), dst);
    EXPECT_EQ(std::vector<uint8_t>(f->bytes.begin() + 6, f->bytes.begin() + 12), usb0);
    EXPECT_EQ(f->tci(), 0xAB54);
    EXPECT_EQ(f->mdLevel(), 2);
    EXPECT_EQ(f->intervalCode(), 5);
    const std::string first = tcpdumpReading({*f}, root_ + "/enable.pcap");
    EXPECT_NE(first.find("vlan 2900, p 5"), std::string::npos) << first;
    EXPECT_NE(first.find("Continuity Check Message"), std::string::npos) << first;
    EXPECT_NE(first.find("MD Level 2"), std::string::npos) << first;

    // "100 ms": interval code 3, several frames a second.
    setup->intervalRow()->setCurrentIndex(2);
    f = cap.nextCcmWhere([](const Frame& x) { return x.intervalCode() == 3; });
    ASSERT_TRUE(f);
    std::vector<Frame> fast{*f};
    while (fast.size() < 6) {
        std::optional<Frame> n = cap.nextCcm(FrameTimeoutMs);
        ASSERT_TRUE(n);
        fast.push_back(*n);
    }
    EXPECT_LT(fast.back().seconds() - fast.front().seconds(), 4.0) << "five gaps of a 100 ms interval";

    // "MD Level" 4, then VLAN 100 on the keypad.
    setup->mdLevelRow()->setCurrentIndex(4);
    f = cap.nextCcmWhere([](const Frame& x) { return x.mdLevel() == 4; });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bytes[5], 0x34);
    QTest::mouseClick(setup->vlanIdRow()->lineEdit(), Qt::LeftButton);
    ASSERT_EQ(setup->vlanIdRow()->text(), "100");
    f = cap.nextCcmWhere([](const Frame& x) { return (x.tci() & 0x0fff) == 100; });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->tci(), 0xA064);
    const std::string last = tcpdumpReading({*f}, root_ + "/vlan.pcap");
    EXPECT_NE(last.find("vlan 100, p 5"), std::string::npos) << last;
    EXPECT_NE(last.find("MD Level 4"), std::string::npos) << last;

    // "Disable": the frames stop (a quiet stretch of 2 s comes, and no frame
    // ends it once it has begun).
    setup->txRow()->setCurrentIndex(0);
    bool quiet = false;
    for (int i = 0; i < 30 && !quiet; ++i)
        quiet = !cap.nextCcm(2000);
    EXPECT_TRUE(quiet) << "continuity checks still sent after Disable";

    // What the page saved.
    storage::CXmlProfileLoad load;
    ASSERT_TRUE(load.LoadPath(QString::fromLatin1(retrainprofiles::ProfileDir) + "/ccm.xml"));
    EXPECT_EQ(load.GetValueByKey("CCM_Transmit"), "0");
    EXPECT_EQ(load.GetValueByKey("CCM_Interval"), "100");
    EXPECT_EQ(load.GetValueByKey("CCM_MDLevel"), "4");
    EXPECT_EQ(load.GetValueByKey("CCM_VlanID"), "100");
    EXPECT_EQ(load.GetValueByKey("CCM_VlanPrio"), "5");
    b500test::saveGrab(window_.get(), "oam-pages", "e2e_ccm_page");
}

}  // namespace
