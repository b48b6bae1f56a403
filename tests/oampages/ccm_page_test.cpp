// The CCM page: its rows and defaults, the setting it posts and saves on each
// effective change, and what it does when the engine's queue or the profile
// store refuses.
#include "oam_world.h"

#include <QVBoxLayout>

#include <cstring>
#include <functional>

#include "ccm_setup.h"
#include "ccmpage.h"
#include "cparmcombobox.h"
#include "cparmlabel.h"
#include "cparmlineedit.h"
#include "ethtabwidget.h"
#include "gui_artifacts.h"

namespace {

using oamtest::OamWorld;

// A byte compare covers all five fields at once. It holds only while the record has no padding,
// whose bytes could differ between equal settings.
bool sameCcm(const EFM_OAM_CCM& a, const EFM_OAM_CCM& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Prints the fields in the order of the brace initialisers used below, so a failure message such
// as {0,10000,2,2900,5} can be set beside the expected record.
std::string describe(const EFM_OAM_CCM& c)
{
    return "{" + std::to_string(c.bCCM_Tx) + "," + std::to_string(c.iInverval) + "," + std::to_string(c.iMDLevel) +
           "," + std::to_string(c.vlanID) + "," + std::to_string(c.vlanPrio) + "}";
}

// Builds the page on the world's main window and reads back what it posted. The tests follow a
// setting through three places: the commands sent, the global f_ccm and the saved profile file.
class CcmPage : public OamWorld {
public:
    // The page has two owners, the unique_ptr and its Qt parent. Were the parent destroyed first,
    // it would delete the page and the unique_ptr would delete it again.
    void TearDown() override
    {
        container.reset();  // before the main window that parents it
        OamWorld::TearDown();
    }
    // The returned setup page belongs to the container, so the pointer is good only until the next
    // build() or TearDown().
    CCCM_Setup* build()
    {
        container.reset(new CCCMPage(mainFrame.get()));
        return container->m_pPageSetup;
    }
    // Returns the CCM commands in the order they were posted, including those the engine refused.
    // The size check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::vector<EFM_OAM_CCM> posts() const
    {
        std::vector<EFM_OAM_CCM> out;
        for (const auto& c : commands(SHDSL_COMMAND_CCM)) {
            EXPECT_EQ(c.bytes.size(), sizeof(EFM_OAM_CCM));
            out.push_back(c.as<EFM_OAM_CCM>());
        }
        return out;
    }
    // Types `text` on the VLAN id's keypad.
    void typeVlan(CCCM_Setup* page, const QString& text)
    {
        // The answer has to be queued before the click, since the click opens the keypad that
        // takes it. A null QString stands for a cancelled keypad.
        answers.push_back(text);
        QTest::mouseClick(page->vlanIdRow()->lineEdit(), Qt::LeftButton);
    }

    std::unique_ptr<CCCMPage> container;
};

TEST_F(CcmPage, BuildsWithTheDefaultsAndPostsNothing)
{
    // Each field differs from its default, so one the constructor failed to set would show in the
    // compare below.
    f_ccm = {1, 100, 7, 5, 0};  // the constructor sets it back
    // The capture starts before build() because the connect line is printed during construction.
    b500test::StdoutCapture out;
    CCCM_Setup* page = build();
    const std::string printed = out.text();
    EXPECT_NE(printed.find("\n***** UI: connect 3\n"), std::string::npos);
    EXPECT_TRUE(allCommands().empty());
    EXPECT_TRUE(sameCcm(f_ccm, EFM_OAM_CCM{0, 10000, 2, 2900, 5})) << describe(f_ccm);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ccmFile())));

    EXPECT_EQ(container->geometry(), QRect(0, 60, 659, 420));
    EXPECT_EQ(container->m_pParent, mainFrame.get());
    ASSERT_EQ(container->m_pConfTab->count(), 1);
    EXPECT_EQ(container->m_pConfTab->tabBar()->tabAt(0)->text(), "EFM OAM CCM Setup");
    EXPECT_EQ(container->m_pConfTab->currentIndex(), 0);
    EXPECT_EQ(container->m_pConfTab->size(), QSize(660, 420));

    EXPECT_EQ(page->txRow()->items(), QStringList({"Disable", "Enable"}));
    EXPECT_EQ(page->txRow()->currentText(), "Disable");
    EXPECT_EQ(page->intervalRow()->items(), QStringList({"10 seconds", "1 second", "100 ms"}));
    EXPECT_EQ(page->intervalRow()->currentText(), "10 seconds");
    EXPECT_EQ(page->mdLevelRow()->items(), QStringList({"0", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(page->mdLevelRow()->currentText(), "2");
    EXPECT_EQ(page->vlanIdRow()->text(), "2900");
    EXPECT_EQ(page->vlanPrioRow()->currentText(), "5");
    EXPECT_EQ(page->macRow()->text(), "N/A");
    EXPECT_EQ(page->macRow()->valueCell()->getBackgroundColor(), QColor(Qt::gray));

    // Six rows in order, each 659 wide, name and value 1:3.
    QVBoxLayout* layout = page->rowLayout();
    const QList<CParmRow*> rows{page->txRow(), page->intervalRow(), page->mdLevelRow(),
                                page->vlanIdRow(), page->vlanPrioRow(), page->macRow()};
    const QStringList names{"CCM Transmit", "Transmit Interval", "MD Level", "VLAN ID", "VLAN Priority", "MAC Source"};
    ASSERT_EQ(layout->count(), 7);  // the rows, then the stretch
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(layout->itemAt(i)->widget(), rows[i]) << i;
        EXPECT_EQ(rows[i]->nameCell()->text(), names[i]);
        EXPECT_EQ(rows[i]->width(), 659) << i;
        // 659 split 1:3 gives 164.75, so the name gets 164 and the value the remaining 495.
        EXPECT_EQ(rows[i]->nameCell()->width(), 164) << i;
    }
    EXPECT_EQ(page->macRow()->valueCell()->width(), 495);
    // The panel holds the rows at the page's top left, whether or not the
    // window was visible when the page was built.
    EXPECT_EQ(layout->parentWidget()->geometry(), QRect(0, 0, 659, 6 * page->txRow()->height()));

    // The keypad of the VLAN id: digits within 2..4094.
    typeVlan(page, QString());
    // The keypad was cancelled, so what counts here is the request it was opened with, and that
    // cancelling posts nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, CKeyPadFactory::NumKeyPad);
    EXPECT_EQ(requests[0].min, 2);
    EXPECT_EQ(requests[0].max, 4094);
    EXPECT_TRUE(allCommands().empty());

    container->show();
    b500test::saveGrab(container.get(), "oam-pages", "ccm_page");
}

// Keys from an attached keyboard cannot set a VLAN id around the keypad's
// range (nor post one digit at a time).
TEST_F(CcmPage, KeyboardDoesNotReachTheVlanId)
{
    CCCM_Setup* page = build();
    typeOnAKeyboard(page->vlanIdRow()->lineEdit());
    // A change of this row's text posts at once, so a key that got through would leave a command
    // here.
    EXPECT_TRUE(allCommands().empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ccmFile())));
}

TEST_F(CcmPage, MacSourceFromTheEngine)
{
    // The 0x00 checks that leading zeros are kept, and 0xa4 and 0xf5 that hex letters come out in
    // upper case.
    const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0xa4, 0xf5};
    b500test::FakeEngine::instance().setCcmMac(mac);
    EXPECT_EQ(build()->macRow()->text(), "00-11-22-33-A4-F5");
}

TEST_F(CcmPage, EachEffectiveChangeIsPostedAndSaved)
{
    using Step = std::function<void(CcmPage*, CCCM_Setup*)>;
    // One row of the table: the steps run on a fresh page and the full list of records they must
    // post, in order. Each record is the whole setting, not just the changed field, so a second
    // step also carries the first one's value: level 7 is still there when the priority goes to 0.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<EFM_OAM_CCM> posts;
    } cases[] = {
        {"enable", {[](CcmPage*, CCCM_Setup* p) { p->txRow()->setCurrentIndex(1); }}, {{1, 10000, 2, 2900, 5}}},
        {"intervals",
         {[](CcmPage*, CCCM_Setup* p) { p->intervalRow()->setCurrentIndex(2); },
          [](CcmPage*, CCCM_Setup* p) { p->intervalRow()->setCurrentIndex(1); }},
         {{0, 100, 2, 2900, 5}, {0, 1000, 2, 2900, 5}}},
        {"level and priority",
         {[](CcmPage*, CCCM_Setup* p) { p->mdLevelRow()->setCurrentIndex(7); },
          [](CcmPage*, CCCM_Setup* p) { p->vlanPrioRow()->setCurrentIndex(0); }},
         {{0, 10000, 7, 2900, 5}, {0, 10000, 7, 2900, 0}}},
        {"there and back",
         {[](CcmPage*, CCCM_Setup* p) { p->mdLevelRow()->setCurrentIndex(4); },
          [](CcmPage*, CCCM_Setup* p) { p->mdLevelRow()->setCurrentIndex(2); }},
         {{0, 10000, 4, 2900, 5}, {0, 10000, 2, 2900, 5}}},
        {"same item again", {[](CcmPage*, CCCM_Setup* p) { p->txRow()->setCurrentIndex(0); }}, {}},
        {"vlan on the keypad", {[](CcmPage* t, CCCM_Setup* p) { t->typeVlan(p, "100"); }}, {{0, 10000, 2, 100, 5}}},
        {"vlan out of range", {[](CcmPage* t, CCCM_Setup* p) { t->typeVlan(p, "4095"); }}, {}},
        {"vlan cancelled", {[](CcmPage* t, CCCM_Setup* p) { t->typeVlan(p, QString()); }}, {}},
        // Deleting a digit and typing it again: two posts.
        {"vlan edited back",
         {[](CcmPage*, CCCM_Setup* p) { p->vlanIdRow()->setText("290"); },
          [](CcmPage*, CCCM_Setup* p) { p->vlanIdRow()->setText("2900"); }},
         {{0, 10000, 2, 290, 5}, {0, 10000, 2, 2900, 5}}},
        {"vlan emptied", {[](CcmPage*, CCCM_Setup* p) { p->vlanIdRow()->setText(""); }}, {{0, 10000, 2, 0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest runs SetUp once per test, so each case renews the world by hand; otherwise the
        // commands and the setting of one case would run into the next.
        TearDown();
        SetUp();
        answers.clear();
        // A file left by an earlier case would break the check that a case without posts saves
        // nothing.
        QFile::remove(QString::fromStdString(ccmFile()));
        CCCM_Setup* page = build();
        // Started after build(), so the text searched below comes from the steps alone.
        b500test::StdoutCapture out;
        for (const Step& s : c.steps)
            s(this, page);
        const std::string printed = out.text();
        const auto got = posts();
        // This must stop the test on a mismatch, as the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(got.size(), c.posts.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(sameCcm(got[i], c.posts[i])) << i << ": " << describe(got[i]);
        // Without posts there must be no file either. The continue also keeps back() below from
        // being called on an empty list.
        if (c.posts.empty()) {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(ccmFile())));
            continue;
        }
        EXPECT_NE(printed.find("!!!!! Changed.\n"), std::string::npos);
        // After several steps, f_ccm and the file must both hold the last record posted. In "there
        // and back" that equals the defaults and is still posted, because a change is judged
        // against the last setting sent.
        const EFM_OAM_CCM& last = c.posts.back();
        EXPECT_TRUE(sameCcm(f_ccm, last)) << describe(f_ccm);
        // The file holds the record's own values as decimal text, not the index in the combo box:
        // "1 second" is item 1 and is saved as 1000.
        const QMap<QString, QString> want{{"CCM_Transmit", QString::number(last.bCCM_Tx)},
                                          {"CCM_Interval", QString::number(last.iInverval)},
                                          {"CCM_MDLevel", QString::number(last.iMDLevel)},
                                          {"CCM_VlanID", QString::number(last.vlanID)},
                                          {"CCM_VlanPrio", QString::number(last.vlanPrio)}};
        EXPECT_EQ(ccmProfile(), want);
        EXPECT_NE(b500test::readFile(ccmFile()).find("<shdsl_ccm_config>"), std::string::npos);
    }
}

TEST_F(CcmPage, NoChangeIsSaidAndNotPosted)
{
    CCCM_Setup* page = build();
    b500test::StdoutCapture out;
    // The slot is called directly with the index already shown, since choosing the same item again
    // need not raise a signal.
    page->onTxChanged(0);
    EXPECT_NE(out.text().find("!!!!! NoChange.\n"), std::string::npos);
    EXPECT_TRUE(allCommands().empty());
}

// A post the engine's queue refused leaves f_ccm and the file as they were,
// so the next change posts the whole new setting.
TEST_F(CcmPage, RefusedPostIsNotTakenAsSent)
{
    CCCM_Setup* page = build();
    // An accepted change comes first, so that there is a file and a setting other than the
    // defaults for the refused one to leave alone.
    page->txRow()->setCurrentIndex(1);
    ASSERT_EQ(posts().size(), 1u);
    const std::string before = b500test::readFile(ccmFile());

    b500test::FakeEngine::instance().setCommandResult(-1);
    b500test::StdoutCapture out;
    page->intervalRow()->setCurrentIndex(2);
    EXPECT_NE(out.text().find("not posted (ret=-1)"), std::string::npos);
    // The interval is still 10000 here although its row already shows 100 ms: f_ccm follows what
    // was accepted, not what is on the screen.
    EXPECT_TRUE(sameCcm(f_ccm, EFM_OAM_CCM{1, 10000, 2, 2900, 5})) << describe(f_ccm);
    EXPECT_EQ(b500test::readFile(ccmFile()), before);

    b500test::FakeEngine::instance().setCommandResult(0);
    page->mdLevelRow()->setCurrentIndex(3);
    const auto got = posts();
    // Three commands: the accepted one, the refused one, which the fake engine records too, and
    // the new one. The last carries both the refused interval of 100 and the new level 3.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(sameCcm(got[2], EFM_OAM_CCM{1, 100, 3, 2900, 5})) << describe(got[2]);
    EXPECT_TRUE(sameCcm(f_ccm, got[2]));
    EXPECT_EQ(ccmProfile().value("CCM_Interval"), "100");
}

TEST_F(CcmPage, FailedSaveKeepsThePageAndTheOldFile)
{
    CCCM_Setup* page = build();
    page->txRow()->setCurrentIndex(1);
    const std::string before = b500test::readFile(ccmFile());
    // Makes sure the later compare with the old file is not between two empty strings.
    ASSERT_FALSE(before.empty());
    // Armed only after the first save, which would otherwise be the one to fail.
    storage::CXmlProfileSave::failNextCommitForTest();
    b500test::StderrCapture err;
    page->mdLevelRow()->setCurrentIndex(6);
    EXPECT_NE(err.text().find("ccm.xml"), std::string::npos);
    // The engine took it; the file is the last one written whole.
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_TRUE(sameCcm(f_ccm, EFM_OAM_CCM{1, 10000, 6, 2900, 5}));
    EXPECT_EQ(page->mdLevelRow()->currentText(), "6");
    EXPECT_EQ(b500test::readFile(ccmFile()), before);
    // The next change writes it again.
    page->vlanPrioRow()->setCurrentIndex(1);
    // Each save writes the whole setting, so level 6, lost in the failed save, reaches the file
    // along with the new priority.
    EXPECT_EQ(ccmProfile().value("CCM_MDLevel"), "6");
    EXPECT_EQ(ccmProfile().value("CCM_VlanPrio"), "1");
}

// Filling a record writes only into a buffer that holds one.
TEST_F(CcmPage, FillsOnlyAWholeRecord)
{
    CCCM_Setup* page = build();
    page->txRow()->setCurrentIndex(1);
    // Four bytes longer than the 20-byte record, and filled with a pattern, so that a write past
    // its end shows.
    unsigned char buf[24];
    std::memset(buf, 0xab, sizeof buf);
    // A null buffer with a sufficient size must be ignored; coming back from the call is the
    // check.
    page->updateParm(nullptr, 20);
    b500test::StdoutCapture out;
    // One byte short of a record: nothing may be written, not even the fields that would fit.
    page->updateParm(buf, 19);
    EXPECT_NE(out.text().find("nothing written"), std::string::npos);
    for (unsigned char b : buf)
        ASSERT_EQ(b, 0xab);
    page->updateParm(buf, 20);
    EFM_OAM_CCM got;
    std::memcpy(&got, buf, sizeof got);
    EXPECT_TRUE(sameCcm(got, EFM_OAM_CCM{1, 10000, 2, 2900, 5}));
    EXPECT_EQ(buf[20], 0xab);
    // The container fills nothing.
    std::memset(buf, 0xab, sizeof buf);
    // The size is ample here, so the container leaves the buffer alone for its own reasons and not
    // for lack of room.
    container->updateParm(buf, sizeof buf);
    EXPECT_EQ(buf[0], 0xab);
}

TEST_F(CcmPage, SetCopiesWithoutPostingOrSaving)
{
    CCCM_Setup* page = build();
    // Each field differs from the defaults, so a field that was not copied would show.
    EFM_OAM_CCM c{1, 1000, 3, 77, 2};
    ccm_setup_set(&c);
    EXPECT_TRUE(sameCcm(f_ccm, c));
    EXPECT_TRUE(allCommands().empty());
    // The rows are not refreshed by the call: this one still shows "Disable" while f_ccm has
    // transmit on.
    EXPECT_EQ(page->txRow()->currentText(), "Disable");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ccmFile())));
}

}  // namespace
