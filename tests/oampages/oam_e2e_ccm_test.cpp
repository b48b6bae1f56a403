// End to end on the simulated module: the main window in-process with the
// real engine, EFM on 2 pairs as STU-C, in a network namespace of the test's
// own where the unit's Ethernet interface usb0 is one end of a veth pair.
// The CCM page's settings must show on the other end, peer0, as the
// continuity checks the engine sends, read by the test and by tcpdump.
// Needs root; skips without it.
#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccm_capture.h"
#include "ccm_setup.h"
#include "ccmpage.h"
#include "ckeypadfactory.h"
#include "clineedit.h"
#include "cparmcombobox.h"
#include "cparmlabel.h"
#include "cparmlineedit.h"
#include "engine_cb.h"
#include "gui_artifacts.h"
#include "process.h"
#include "qtmainframe.h"
#include "retrain_profiles.h"
#include "sim_unit.h"
#include "test_env.h"
#include "xmlprofile.h"

namespace {

constexpr int ShowTimeTimeoutMs = 180000;  // engine ready, then show time
constexpr int FrameTimeoutMs = 60000;  // hang guard of every wait for frames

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

using Frame = oamtest::CcmFrame;

// Everything that arrives on peer0, read while the GUI's events run.
class Capture {
public:
    bool ok() const { return peer_.ok(); }

    // The next continuity check within ms, or none.
    std::optional<Frame> nextCcm(int ms)
    {
        std::optional<Frame> got;
        const bool seen = QTest::qWaitFor(
            [&] {
                got = peer_.nextQueuedCcm();
                return got.has_value();
            },
            ms);
        return seen ? got : std::nullopt;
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

private:
    oamtest::PeerCapture peer_;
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
        const std::string why = oamtest::usb0World();
        if (!why.empty())
            GTEST_SKIP() << why;
        const char* src = std::getenv("B500_SOURCE_DIR");
        const char* bin = std::getenv("B500_BINARY_DIR");
        ASSERT_TRUE(src && bin) << "run through ctest";
        tmp_.reset(new b500test::TempDir());
        root_ = tmp_->path();
        const stModemConfig last = {SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 5696000,
                                    SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
        const std::string unit = oamtest::useSimUnit(root_, std::string(bin) + "/sim-root",
                                                     std::string(src) + "/sim/scenarios/efm_2p.json", last);
        ASSERT_EQ(unit, "");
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
    ASSERT_EQ(oamtest::showUntilData(*window_, 2, ShowTimeTimeoutMs), "");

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
