// End to end on the simulated module: the main window is built in-process
// with the real engine, the technician picks STU-C, 2 pairs and EFM on the
// setup page and presses Retrain; the engine reports the configuration it
// applied, the profile of the last configuration is on disk, "Save as...",
// load and "Delete" work on it, and F5 writes the setup rows into the report.
// A second program start on the same unit root shows the same rows and starts
// the engine for EFM.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ckeypadfactory.h"
#include "cpagelistwidget.h"
#include "config_text.h"
#include "cparmcombobox.h"
#include "cshdsl_setup.h"
#include "cshdslpage.h"
#include "engine_cb.h"
#include "ethtabwidget.h"
#include "process.h"
#include "qtmainframe.h"
#include "qtmainframeright.h"
#include "result_file.h"
#include "test_env.h"
#include "xmlprofile.h"

namespace {

using b500test::describe;

// The engine's start on the simulator loads an FPGA image and two firmware
// images; under the sanitizers that takes a while.
constexpr int ReadyTimeoutMs = 120000;
constexpr int ConfigTimeoutMs = 60000;
const char* const ProfDir = "/home/root/b500-prof/shdsl/retrain-setup";
// The variable that makes a run of this program the second start.
const char* const SecondRootVar = "B500_E2E_SECOND_ROOT";

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void makeDirs(const std::string& path)
{
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

// The keys of a retrain profile as the store reads them back.
std::string profileKeys(const QString& name)
{
    storage::CXmlProfileLoad load;
    if (!load.LoadPath(QString::fromLatin1(ProfDir) + "/" + name + ".xml"))
        return "(" + load.lastError().toStdString() + ")";
    std::string out;
    for (const char* k : {"ModemType", "NumberOfPairs", "ATMorEFM", "RateMode", "DataRate", "Annex", "TestMode"})
        out += load.GetValueByKey(k).toStdString() + ",";
    return out;
}

// The unit root both starts share: a copy of the build's simulated unit (the
// FPGA images), a plugged SHDSL module and the user's home.
class RetrainE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        CKeyPadFactory::setScriptedAnswer([this](const QString&, const QString&, CKeyPadFactory::KeyPadType, int,
                                                 int) -> std::optional<QString> {
            std::optional<QString> a;
            if (!answers_.empty()) {
                a = answers_.front();
                answers_.pop_front();
            }
            return a;
        });
        setenv("SHDSL_MODULE", "sim", 1);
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

    void useRoot(const std::string& root)
    {
        root_ = root;
        setenv("B500_FAKEROOT", root.c_str(), 1);
    }
    void makeRoot()
    {
        const char* bin = std::getenv("B500_BINARY_DIR");
        ASSERT_TRUE(bin && *bin) << "B500_BINARY_DIR is not set (run through ctest)";
        tmp_.reset(new b500test::TempDir());
        auto copy = b500::runProcess({"cp", "-a", std::string(bin) + "/sim-root/.", tmp_->path()});
        ASSERT_TRUE(copy.ok()) << copy.err << copy.error;
        useRoot(tmp_->path());
        makeDirs(unit("/tmp/Halcyon"));
        std::ofstream(unit("/tmp/Halcyon/module_id")) << "valid:wemshdsl\n";
        makeDirs(unit("/home/root"));
    }
    std::string unit(const std::string& path) const { return root_ + path; }

    // Builds the window and waits for the engine's first ready. The engine
    // loads an FPGA image and two firmware images before it can answer, so
    // the spy, attached as soon as the window exists, is in time.
    void start()
    {
        window_.reset(new QtMainFrame("wemjux", "", false));
        QSignalSpy ready(window_.get(), SIGNAL(engineReady()));
        window_->show();
        ASSERT_TRUE(ready.count() > 0 || ready.wait(ReadyTimeoutMs))
            << "the engine did not report ready on the simulated module";
        QCoreApplication::processEvents();  // the first ready's own retrain
    }
    CSHDSL_Setup* setup() { return window_->shdslPage()->setupPage(); }

    // A finger on a choice row: the row's value opens its item list, and the
    // item is touched there. The profile row's actions select another item.
    void pick(CParmComboBox* row, const QString& item, bool staysSelected = true)
    {
        const int index = int(row->items().indexOf(item));
        ASSERT_GE(index, 0) << item.toStdString() << " is not offered";
        ASSERT_LT(index, 8) << "beyond the picker's first page";
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 60, row->height() / 2));
        ASSERT_TRUE(row->picker()->isVisible());
        QTest::mouseClick(row->picker(), Qt::LeftButton, {},
                          QPoint(20, CPageListWidget::RowHeight * (index + 1) + CPageListWidget::RowHeight / 2));
        if (staysSelected)
            ASSERT_EQ(row->currentText().toStdString(), item.toStdString());
    }

    // STU-C, 2 pairs, EFM on the rows, checking the lists offered on the way.
    void pickStuC2PairsEfm()
    {
        CSHDSL_Setup* page = setup();
        EXPECT_EQ(page->modemTypeRow()->items(), (QStringList{"STU-R Auto", "STU-R", "STU-C"}));
        ASSERT_NO_FATAL_FAILURE(pick(page->modemTypeRow(), "STU-C"));
        EXPECT_EQ(page->modeRow()->items(), (QStringList{"ATM", "EFM"}));
        EXPECT_EQ(page->pairsRow()->items(),
                  (QStringList{"1 Pair/2 Wires", "2 Pairs/4 Wires", "3 Pairs/6 Wires", "4 Pairs/8 Wires"}));
        ASSERT_NO_FATAL_FAILURE(pick(page->pairsRow(), "2 Pairs/4 Wires"));
        EXPECT_EQ(page->modeRow()->items(), (QStringList{"ATM", "EFM"}));
        EXPECT_EQ(page->testModeRow()->items(), QStringList{"Terminate"});
        ASSERT_NO_FATAL_FAILURE(pick(page->modeRow(), "EFM"));
        EXPECT_EQ(page->testModeRow()->items(), (QStringList{"Terminate", "Pass Through"}));
        EXPECT_EQ(page->rateModeRow()->items(), (QStringList{"Adaptive", "Fixed"}));
    }

    // The newest CONFIG event in the store, if any.
    std::optional<stModemConfig> configEvent()
    {
        const int n = ui_ev_getsize();
        std::vector<SHDSL_EVENT_INFO> events(size_t(n > 0 ? n : 1));
        const int got = ui_ev_getdata(events.data(), 0, n);
        for (int i = got - 1; i >= 0; --i) {
            if (rawValue(events[size_t(i)].evId) == SHDSL_EVENT_CONFIG) {
                stModemConfig c;
                std::memcpy(&c, events[size_t(i)].info, sizeof c);
                return c;
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<b500test::TempDir> tmp_;
    std::string root_;
    std::deque<std::optional<QString>> answers_;
    std::unique_ptr<QtMainFrame> window_;
};

TEST_F(RetrainE2E, PickRetrainProfilesReportAndSecondStart)
{
    makeRoot();
    ASSERT_NO_FATAL_FAILURE(start());
    CSHDSL_Setup* page = setup();

    // STU-C, 2 pairs, EFM, with the lists the page offers on the way.
    ASSERT_NO_FATAL_FAILURE(pickStuC2PairsEfm());

    // Retrain, from the action column.
    auto* retrain = window_->rightWindow()->findChild<QPushButton*>("Retrain");
    ASSERT_NE(retrain, nullptr);
    QTest::mouseClick(retrain, Qt::LeftButton);
    const std::string posted = describe(window_->lastConfig());
    printf("RETRAIN posted: %s\n", posted.c_str());
    const std::string wanted = "{2,1,1,0,5696000,1,0,0,0}";
    ASSERT_EQ(posted, wanted);
    std::optional<stModemConfig> seen;
    const bool arrived = QTest::qWaitFor(
        [&] {
            seen = configEvent();
            return seen && describe(*seen) == wanted;
        },
        ConfigTimeoutMs);
    printf("CONFIG event seen: %s\n", seen ? describe(*seen).c_str() : "none");
    fflush(stdout);
    ASSERT_TRUE(arrived) << "no CONFIG event " << wanted << " in the store";
    EXPECT_EQ(window_->shdslPage()->tabWidget()->currentIndex(), 1);  // "Summary"
    EXPECT_EQ(profileKeys("Last configuration"), "2,1,1,0,5696000,1,0,");

    // "Save as..." site A, load it back over the defaults, delete it.
    answers_ = {QString("site A")};
    ASSERT_NO_FATAL_FAILURE(pick(page->profileRow(), "Save as...", false));
    EXPECT_EQ(profileKeys("site A"), "2,1,1,0,5696000,1,0,");
    EXPECT_EQ(readFile(unit(std::string(ProfDir) + "/lastsel.txt")), "site A\n");
    ASSERT_NO_FATAL_FAILURE(pick(page->profileRow(), "Default", false));
    EXPECT_EQ(page->modemTypeRow()->currentText().toStdString(), "STU-R Auto");
    ASSERT_NO_FATAL_FAILURE(pick(page->profileRow(), "site A"));
    EXPECT_EQ(page->modemTypeRow()->currentText().toStdString(), "STU-C");
    EXPECT_EQ(page->pairsRow()->currentText().toStdString(), "2 Pairs/4 Wires");
    EXPECT_EQ(page->modeRow()->currentText().toStdString(), "EFM");
    ASSERT_NO_FATAL_FAILURE(pick(page->profileRow(), "Delete", false));
    struct stat st;
    EXPECT_NE(lstat(unit(std::string(ProfDir) + "/site A.xml").c_str(), &st), 0);
    EXPECT_FALSE(page->profileRow()->items().contains("site A"));
    EXPECT_EQ(readFile(unit(std::string(ProfDir) + "/lastsel.txt")), "Last configuration\n");

    // F5: the report of the test that ran, whatever the rows show now.
    answers_ = {QString("e2e report")};
    QKeyEvent f5(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    window_->eventFilter(window_.get(), &f5);
    const std::string html = readFile(unit(std::string(kResultDir) + "/e2e report.html"));
    for (const char* row : {"<td>ModemType</td><td>STU-C</td>", "<td>Number of Pairs</td><td>2 Pairs/4 Wires</td>",
                            "<td>ATM or EFM</td><td>EFM</td>", "<td>Rate Mode</td><td>Adaptive</td>",
                            "<td>Annex Type</td><td>Annex B/G</td>", "<td>Test Mode</td><td>Terminate</td>"})
        EXPECT_NE(html.find(row), std::string::npos) << row << "\n" << html;

    // "Delete" left the defaults on the rows; the technician picks the test
    // again, and the window's end saves it as the last configuration.
    ASSERT_NO_FATAL_FAILURE(pickStuC2PairsEfm());
    window_.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(profileKeys("Last configuration"), "2,1,1,0,5696000,1,0,");

    // The second start: this program once more, on the same root.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    b500::ProcessOptions o;
    o.timeoutMs = ReadyTimeoutMs + 30000;
    o.env = {std::string(SecondRootVar) + "=" + root_};
    auto second = b500::runProcess(
        {self, "--gtest_filter=RetrainE2E.DISABLED_SecondStart", "--gtest_also_run_disabled_tests"}, o);
    printf("second start:\n%s\n", second.out.c_str());
    EXPECT_TRUE(second.ok()) << second.err << second.error;
    EXPECT_NE(second.out.find("efm=1, pt=0"), std::string::npos);
    EXPECT_NE(second.out.find("[  PASSED  ] 1 test"), std::string::npos);
}

// The second program start of the test above, which runs it; never a case of
// its own (skipped when run without the first start's root).
TEST_F(RetrainE2E, DISABLED_SecondStart)
{
    const char* root = std::getenv(SecondRootVar);
    if (!root || !*root)
        GTEST_SKIP() << "runs as the second start of PickRetrainProfilesReportAndSecondStart";
    useRoot(root);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(setup()->modemTypeRow()->currentText().toStdString(), "STU-C");
    EXPECT_EQ(setup()->pairsRow()->currentText().toStdString(), "2 Pairs/4 Wires");
    EXPECT_EQ(setup()->modeRow()->currentText().toStdString(), "EFM");
    EXPECT_EQ(setup()->profileRow()->currentText().toStdString(), "Last configuration");
    fflush(stdout);
}

}  // namespace
