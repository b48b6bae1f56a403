// The module information, upgrade and saved-files pages on the real main
// window, with the package database, the stick and the saved files in a
// private unit root.
#include "cmessagebox.h"
#include "gui_artifacts.h"
#include "package_listing.h"
#include "pages_world.h"
#include "qtcustombutton.h"
#include "qtmoduleinfowid.h"
#include "qtsavedfileswid.h"
#include "qtupgradewid.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <sys/time.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace utilitytest {
namespace {

// The texts of a page's labels, in the order they were made.
QStringList labelTexts(QWidget* page)
{
    // findChildren looks through nested widgets too, so a label inside a child of the page also
    // counts. Callers pick labels out with first(), last() and mid(), which makes an added or
    // moved label change what they see.
    QStringList out;
    for (QLabel* l : page->findChildren<QLabel*>())
        out << l->text();
    return out;
}

// PATH with a directory of our own programs in front.
class PathPrefix {
public:
    // The old value is copied into old_ before setenv runs, because the pointer from getenv need
    // not stay valid once the variable changes. The null test is needed since a std::string must
    // not be built from a null pointer.
    explicit PathPrefix(const std::string& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        setenv("PATH", (dir + ":" + old_).c_str(), 1);
    }
    ~PathPrefix() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// ---- module information -----------------------------------------------------------

class AboutTest : public PagesWorld {};

// Each case puts the two module files in place, builds a new page and reads its labels at once. No
// event loop runs in between, so the lines must be there when the constructor returns.
TEST_F(AboutTest, SerialAndVersionLines)
{
    struct Case {
        const char* name;
        const char* serial;  // null: no serial file
        bool idFile;
        // Compared as a whole with the labels from the fifth on, so a line that must not appear is
        // simply left out here. Without a serial file there is no "Serial Number" label at all,
        // while an empty file still gives the label with nothing behind the colon.
        QStringList want;  // after the four contact labels
    } cases[] = {
        {"serial", "SN-0042\nsecond line\n", true, {"Serial Number:  SN-0042", "Module Version:  1.2.3"}},
        {"empty serial", "", true, {"Serial Number:  ", "Module Version:  1.2.3"}},
        {"markup", "<b>x</b>\r\n", true, {"Serial Number:  <b>x</b>", "Module Version:  1.2.3"}},
        {"no serial", nullptr, true, {"Module Version:  1.2.3"}},
        {"no module_id", "SN-1", false, {"Serial Number:  SN-1"}},
    };
    build();
    // dslpanel-doc stands first and begins with the wanted name, so a lookup by prefix would show
    // 9.9. The expected 1.2.3 also shows that the "-1" behind the version is dropped.
    root_.installed({{"dslpanel-doc", "9.9-1"}, {"dslpanel", "1.2.3-1"}, {"zlib1g", "1:1.2.13"}});
    for (const Case& c : cases) {
        // Both files go first, so that a case without a serial or without the identifier does not
        // inherit them from the case before. A failing unlink on a file that is not there does no
        // harm.
        unlink(root_.unit("/tmp/Halcyon/module_serial").c_str());
        unlink(root_.unit("/tmp/Halcyon/module_id").c_str());
        if (c.serial)
            root_.write("/tmp/Halcyon/module_serial", c.serial);
        if (c.idFile)
            root_.write("/tmp/Halcyon/module_id", "valid:wemshdsl\n");
        QtModuleInfoWid page(nullptr);
        const QStringList texts = labelTexts(&page);
        ASSERT_GE(texts.size(), 4) << c.name;
        EXPECT_EQ(texts.mid(0, 4), QStringList({"WebSite Support:", QtModuleInfoWid::supportAddress(),
                                                "Customer Service Number:", QtModuleInfoWid::supportTelephone()}))
            << c.name;
        EXPECT_EQ(texts.mid(4), c.want) << c.name;
        // The text comparison cannot notice rich text: under Qt's default AutoText, text() would
        // still return "<b>x</b>" while the label showed a bold x. Only the format tells the two
        // apart.
        for (QLabel* l : page.findChildren<QLabel*>())
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        if (!std::strcmp(c.name, "serial")) {
            page.show();
            b500test::saveGrab(&page, "utility", "about");
        }
    }
}

// Three ways for the version to be missing or late, and they must stay distinct: a listing cut off
// by the deadline still counts for what it printed, a listing that could not run gives no version,
// and a listing without the package gives N/A.
TEST_F(AboutTest, ListingFailures)
{
    build();
    const std::string bin = root_.unit("/fakebin");
    makeDirs(bin);
    // A listing that prints one line and then hangs.
    root_.write("/fakebin/dpkg-query", "#!/bin/sh\nprintf 'dslpanel\\t3.1-1\\n'\nexec sleep 60\n", 0755);
    {
        // The block bounds the changed PATH: the destructor puts the old one back before the next
        // part sets a PATH of its own.
        PathPrefix path(bin);
        // 300 ms is far below the script's 60 s sleep, so the version can only come from the line
        // printed before the hang. The short bound is needed just while the page is being
        // constructed, and the call after it takes it back.
        pkgcheck::setListingDeadlineMs(300);
        QtModuleInfoWid page(nullptr);
        pkgcheck::setListingDeadlineMs(-1);
        EXPECT_EQ(labelTexts(&page).last(), "Module Version:  3.1");
    }
    // No dpkg-query at all: no version line, as when the listing never came.
    unlink(root_.unit("/fakebin/dpkg-query").c_str());
    // PathPrefix would not do here, since the system's own dpkg-query would still be found behind
    // the directory. PATH is therefore replaced outright while both pages are constructed, and
    // restored before anything else runs a program. The value is copied to a string because setenv
    // may invalidate what getenv returned.
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", bin.c_str(), 1);
    QtModuleInfoWid page(nullptr);
    QtUpgradeWid upgrade(nullptr);
    setenv("PATH", saved.c_str(), 1);
    // The two pages differ when there is no listing: the information page leaves its version line
    // out, while the upgrade page keeps the line with nothing behind the colon.
    EXPECT_FALSE(labelTexts(&page).join("|").contains("Module Version"));
    EXPECT_EQ(upgrade.versionText(), " current version : ");

    // A database without the package: N/A on both pages.
    root_.installed({{"zlib1g", "1:1.2.13"}});
    QtModuleInfoWid none(nullptr);
    QtUpgradeWid noneUpgrade(nullptr);
    EXPECT_EQ(labelTexts(&none).last(), "Module Version:  N/A");
    EXPECT_EQ(noneUpgrade.versionText(), " current version : N/A");
}

// ---- upgrade --------------------------------------------------------------------

class UpgradeTest : public PagesWorld {
protected:
    // The order matters: power() calls into window_, so the window has to be built before it. The
    // tests start with version 1.0 installed, a signing key at hand for the sticks, and mains
    // power.
    void SetUp() override
    {
        PagesWorld::SetUp();
        build();
        root_.installed({{"dslpanel", "1.0-1"}});
        key_ = root_.keygen();
        power("ac");
    }

    // Writing the file and having the window read the state belong together. A test that changed
    // only the file would go on with whatever the window took in before.
    void power(const char* source)
    {
        root_.write("/run/platform/power", std::string("source=") + source + "\n");
        window_->updatePowerState();
    }

    // Presses Upgrade; returns once the page's box has closed again (a
    // guard closes it after a generous bound so that a fault cannot hang).
    void upgrade(QtUpgradeBase& page)
    {
        // The guard can fire only because events are still handled while slotDoUpgrade waits on
        // its box. It is local, so after a normal end it is destroyed with the function and cannot
        // strike a later step. The box is tested for null because the fault may come before one
        // exists.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the upgrade did not end";
            if (page.upgradingBox())
                page.upgradingBox()->close();
        });
        guard.start(120000);
        page.slotDoUpgrade();
    }

    // The tests take this file as the sign that the upgrade script was started. It is expected
    // after a failing script too, and absent when the script did not run.
    bool marker() const { return exists(root_.unit("/tmp/apptriggerpoweroff")); }
    std::string key_;
};

TEST_F(UpgradeTest, PageAndCheck)
{
    QtUpgradeWid page(nullptr);
    ASSERT_TRUE(page.hasControls());
    EXPECT_EQ(page.geometry(), QRect(140, 60, 660, 400));
    EXPECT_EQ(page.versionText(), " current version : 1.0");
    EXPECT_EQ(page.contextText(), "Please insert upgrade stick, then press 'check' button.");
    EXPECT_EQ(page.checkButton()->geometry(), QRect(270, 350, 120, 35));
    // isVisibleTo(&page) asks whether the button would be seen if the page were shown. The page is
    // still hidden here, so isVisible() would be false for both buttons and prove nothing.
    EXPECT_FALSE(page.upgradeButton()->isVisibleTo(&page));

    // The stick directory holds nothing yet, so the check ends at the first file it looks for.
    // Check must stay on offer afterwards, because the same page is used again as soon as the
    // stick is there.
    page.slotInstall();
    EXPECT_EQ(page.contextText(), "/home/root/usbd/dslpanel_version.txt is not available");
    EXPECT_TRUE(page.checkButton()->isVisibleTo(&page));

    root_.stick("2.0", key_);
    page.slotInstall();
    EXPECT_EQ(page.contextText(), "dslpanel Version: 2.0");
    EXPECT_FALSE(page.checkButton()->isVisibleTo(&page));
    EXPECT_TRUE(page.upgradeButton()->isVisibleTo(&page));
    // The check also leaves the script's path in a variable outside the page: script for
    // QtUpgradeWid, and scriptMod for the QtUpgradeWidMode page below.
    EXPECT_EQ(script, "/home/root/usbd/dslpanel_kova_upgrade.sh");
    page.show();
    b500test::saveGrab(&page, "utility", "upgrade-checked");

    QtUpgradeWidMode mode(nullptr);
    // This page takes the full width of 800, the other one 660 beside a 140 wide strip. In both
    // the 120 wide button is centred: (660 - 120) / 2 = 270 and (800 - 120) / 2 = 340.
    EXPECT_EQ(mode.geometry(), QRect(0, 60, 800, 400));
    EXPECT_EQ(mode.checkButton()->geometry(), QRect(340, 350, 120, 35));
    mode.slotInstall();
    EXPECT_EQ(scriptMod, "/home/root/usbd/dslpanel_kova_upgrade.sh");

    // Without the module identifier file: the title alone.
    unlink(root_.unit("/tmp/Halcyon/module_id").c_str());
    QtUpgradeWid bare(nullptr);
    EXPECT_FALSE(bare.hasControls());
    EXPECT_EQ(labelTexts(&bare), QStringList({"Upgrade"}));
}

TEST_F(UpgradeTest, ProgressSweeps)
{
    QtUpgradeWid page(nullptr);
    QProgressBar* bar = page.progressBar();
    std::vector<int> seen;
    // One call is one step, so the hundredth call, index 99, fills the bar. The next one starts
    // over at 1, not at 0, and the last shows that the sweep goes on from there.
    for (int i = 0; i < 102; ++i) {
        page.slotUpgradeProgress();
        seen.push_back(bar->value());
    }
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen[99], 100);
    EXPECT_EQ(seen[100], 1);
    EXPECT_EQ(seen[101], 2);
}

// The whole way with a real dpkg: a passed check, refusals on battery, the install on mains, and
// then the block on any further start. The steps build on each other, so their order cannot be
// changed.
TEST_F(UpgradeTest, InstallsFromTheStickOnMains)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "dpkg installs into the unit root as root only";
    root_.stick("2.0", key_);
    root_.mountStick();
    QtUpgradeWid page(nullptr);
    page.slotInstall();
    ASSERT_EQ(page.contextText(), "dslpanel Version: 2.0");

    // The counter belongs to the process and other tests may have raised it, so only the
    // difference to this value means anything.
    const int before = QtUpgradeBase::workersStarted();
    power("battery");
    // Repeated presses must leave no trace: no worker starts and the state is eChecking each time,
    // which is what lets the later press on mains go through without a new Check. The slot is
    // called directly, as a refused press has no box to wait for.
    for (int i = 0; i < 5; ++i) {
        page.slotDoUpgrade();
        EXPECT_EQ(page.contextText(),
                  "It will take too long time for upgrading, please connect the power supply and then try again.");
        EXPECT_EQ(page.state(), QtUpgradeBase::eChecking);
    }
    EXPECT_EQ(QtUpgradeBase::workersStarted(), before);

    power("ac");
    upgrade(page);
    EXPECT_EQ(QtUpgradeBase::workersStarted(), before + 1);
    // Success does not lead back to eChecking. The page stays in the upgrading state, with bar and
    // box hidden, because the module is expected to switch itself off.
    EXPECT_EQ(page.state(), QtUpgradeBase::eUpgradeing);
    EXPECT_FALSE(page.progressBar()->isVisibleTo(&page));
    EXPECT_FALSE(page.upgradingBox()->isVisible());
    // The marker may turn up after the box has closed, so the wait keeps events running for up to
    // 60 s. The checks below need the upgrade to be finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker(); }, 60000));
    // --admindir points dpkg-query at the package database in the unit root. Without it the host's
    // own packages would be asked.
    EXPECT_EQ(run({"dpkg-query", "--admindir=" + root_.unit("/usr/local/module/var/lib/dpkg"), "-W", "dslpanel"}),
              "dslpanel\t2.0-1\n");
    EXPECT_EQ(readAll(root_.unit("/usr/local/module/shdsl/share/release")), "2.0\n");
    // Nothing of the private copy stays behind.
    EXPECT_EQ(run({"find", root_.unit("/tmp"), "-name", "dslpanel-upgrade.*"}), "");

    // Once started, neither Check nor Upgrade does anything more, and no
    // other page can start a second upgrade.
    page.slotDoUpgrade();
    EXPECT_EQ(QtUpgradeBase::workersStarted(), before + 1);
    // The second page goes through its own Check first, so the refusal comes from a state the
    // whole process shares and not from this page's state.
    QtUpgradeWid second(nullptr);
    second.slotInstall();
    second.slotDoUpgrade();
    EXPECT_EQ(second.contextText(), "An upgrade is already running.");
    EXPECT_EQ(QtUpgradeBase::workersStarted(), before + 1);
}

// What the script sees, and how its end reaches the page.
TEST_F(UpgradeTest, ScriptRunsFromAPrivateCopy)
{
    // Where the scripts of the table leave their trace. A case that must not run its script is
    // also judged by this file being absent.
    const std::string record = root_.unit("/record");
    // The last two fields go together. Once the script was started, the marker is expected
    // whatever its exit status, and Check stays away. If it was refused or could not be run, there
    // is no marker and Check comes back.
    struct Case {
        const char* name;
        std::string script;  // empty: the built-in installer, on the package database below
        std::function<void()> afterCheck;
        const char* message;  // on the page afterwards
        bool marker;
        bool checkBack;  // "Check" offered again
    } cases[] = {
        {"records",
         "#!/bin/sh\n{ echo \"args=$#\"; echo \"cwd=$(pwd)\"; tr '\\0' '\\n' </proc/$$/environ | sort; } >" + record +
             "\n",
         nullptr, "Don't power off, module is doing upgrade.\nIt will shutdown automatically!", true, false},
        {"exit 3", "#!/bin/sh\nexit 3\n", nullptr, "Upgrade failed (exit status 3).", true, false},
        {"changed after Check", "#!/bin/sh\nexit 0\n",
         [&] { root_.write("/home/root/usbd/dslpanel_kova_upgrade.sh", "#!/bin/sh\ntouch " + record + "\n", 0755); },
         "Upgrade package check failed: the digest of dslpanel_kova_upgrade.sh does not match the manifest", false,
         true},
        {"not executable", "#!/bin/sh\nexit 0\n",
         [&] { chmod(root_.stickFile("dslpanel_kova_upgrade.sh").c_str(), 0644); },
         "Upgrade script could not be run.", false, true},
        {"unpack fails", "", nullptr, "Upgrade failed (exit status 1).", true, false},
    };
    // The installed 1.0 and another package that owns a file the new package
    // brings too: dpkg stops its unpack there, after the release file.
    const std::string admin = "/usr/local/module/var/lib/dpkg", share = "/usr/local/module/shdsl/share";
    // A dpkg list file names the paths a package owns, one to a line, parent directories included.
    // Packages may share directories but not files, so of all these paths only zz-data, owned by
    // dslpanel-data, clashes with the new package.
    const std::string dirs = "/.\n/usr\n/usr/local\n/usr/local/module\n/usr/local/module/shdsl\n" + share + "\n";
    root_.installed({{"dslpanel", "1.0-1"}, {"dslpanel-data", "1.0-1"}});
    root_.write(admin + "/info/dslpanel.list", dirs + share + "/release\n");
    root_.write(admin + "/info/dslpanel-data.list", dirs + share + "/zz-data\n");
    root_.write(share + "/release", "1.0\n");
    root_.write(share + "/zz-data", "data\n");
    // The payload has the same two paths with other contents, so anything left over from the
    // broken unpack would show: release would read 2.0 and zz-data would read new.
    root_.write("/payload" + share + "/release", "2.0\n");
    root_.write("/payload" + share + "/zz-data", "new\n");

    // Set in the test's own environment so that the "records" case can tell an inherited
    // environment from one made for the script.
    setenv("B500_PROBE_NOT_FOR_SCRIPTS", "1", 1);
    for (const Case& c : cases) {
        // Only the case with the built-in installer needs root. GTEST_SKIP would give up the other
        // cases as well, so this one is passed over by hand.
        if (c.script.empty() && geteuid() != 0) {
            std::printf("case \"%s\" skipped: dpkg installs into the unit root as root only\n", c.name);
            continue;
        }
        // Both files are judged by being there or not, so the ones from the case before must go.
        unlink(root_.unit("/tmp/apptriggerpoweroff").c_str());
        unlink(record.c_str());
        if (c.script.empty()) {
            root_.stick("2.0", key_, {"--payload", root_.unit("/payload")});
        } else {
            root_.write("/script.sh", c.script, 0755);
            root_.stick("2.0", key_, {"--script", root_.unit("/script.sh")});
        }
        auto page = std::make_unique<QtUpgradeWid>(nullptr);
        // Check passes in every case, because the stick is signed with the script it carries.
        // afterCheck then changes the stick, so what it breaks has to be found when Upgrade is
        // pressed.
        page->slotInstall();
        ASSERT_EQ(page->contextText(), "dslpanel Version: 2.0") << c.name;
        if (c.afterCheck)
            c.afterCheck();
        upgrade(*page);
        if (c.marker)
            EXPECT_TRUE(QTest::qWaitFor([&] { return marker(); }, 60000)) << c.name;
        else
            EXPECT_FALSE(marker()) << c.name;
        EXPECT_EQ(page->contextText(), c.message) << c.name;
        EXPECT_EQ(page->checkButton()->isVisibleTo(page.get()), c.checkBack) << c.name;
        EXPECT_EQ(page->state(), c.checkBack ? QtUpgradeBase::eChecking : QtUpgradeBase::eUpgradeing) << c.name;
        // The box is made even where the script does not get to run, and closing it only hides it,
        // so it can still be asked here.
        ASSERT_NE(page->upgradingBox(), nullptr) << c.name;
        EXPECT_FALSE(page->upgradingBox()->isVisible()) << c.name;
        if (!std::strcmp(c.name, "records")) {
            const std::string seen = readAll(record);
            EXPECT_NE(seen.find("args=0\n"), std::string::npos) << seen;
            EXPECT_NE(seen.find("cwd=" + root_.unit("/tmp/dslpanel-upgrade.")), std::string::npos) << seen;
            std::set<std::string> names;
            // Skips to the line after "cwd=", since "args=" and "cwd=" would otherwise be counted
            // as variables. What remains is the sorted environment, one NAME=value to a line.
            std::istringstream lines(seen.substr(seen.find('\n', seen.find("cwd=")) + 1));
            for (std::string line; std::getline(lines, line);)
                names.insert(line.substr(0, line.find('=')));
            // An exact comparison, so the probe variable or any other inherited name fails it. The
            // script reads /proc/$$/environ, which holds what the shell was started with;
            // variables the shell sets for itself later, such as PWD, do not appear there.
            EXPECT_EQ(names, (std::set<std::string>{"B500_FAKEROOT", "PATH"})) << seen;
            EXPECT_NE(seen.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos);
        }
        if (c.name == std::string("changed after Check"))
            EXPECT_FALSE(exists(record));
        if (c.script.empty()) {
            // dpkg backed its unpack out: old files, old version, installed.
            EXPECT_EQ(readAll(root_.unit(share + "/release")), "1.0\n");
            EXPECT_EQ(readAll(root_.unit(share + "/zz-data")), "data\n");
            // The abbreviated status has three places: wanted state, actual state and error flag.
            // "ii" is a package to be installed that is installed, and the trailing blank means no
            // error.
            EXPECT_EQ(run({"dpkg-query", "--admindir=" + root_.unit(admin), "-W", "-f", "${Version} ${db:Status-Abbrev}",
                           "dslpanel"}),
                      "1.0-1 ii ");
        }
        EXPECT_EQ(run({"find", root_.unit("/tmp"), "-name", "dslpanel-upgrade.*"}), "") << c.name;
        // The guard is the process's: let the next case start afresh.
        page.reset();
    }
    unsetenv("B500_PROBE_NOT_FOR_SCRIPTS");
}

// ---- saved files ----------------------------------------------------------------

class SavedTest : public PagesWorld {
protected:
    // The scripted answers stand in for boxes that would wait for a click, so a slot called by a
    // test returns by itself. Each one is recorded as "title: text", in order, for the tests to
    // compare.
    void SetUp() override
    {
        PagesWorld::SetUp();
        build();
        CMessageBox::setScriptedAnswer([this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
            warnings_ << title + ": " + text;
            return QMessageBox::Ok;
        });
        MsgBox::setScriptedAnswer([this](const QString& title, const QString& text) {
            boxes_ << title + ": " + text;
            return -1;
        });
    }
    // PagesWorld clears only the MsgBox answer, so the other two hooks are taken back here. The
    // CMessageBox one captures this and would point to a destroyed fixture if it stayed.
    void TearDown() override
    {
        CMessageBox::setScriptedAnswer(nullptr);
        QtSavedFilesWid::setScriptedName(nullptr);
        PagesWorld::TearDown();
    }

    // n files f01.. in a directory, f01 the oldest.
    void files(const std::string& dir, int n)
    {
        // The number is age rank, size and name at once: f03 holds "xxx" and its size column reads
        // 3. That way contents and sizes tell which file a test got hold of.
        for (int i = 1; i <= n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/f%02d", i);
            root_.writeAged(dir + name, std::string(size_t(i), 'x'), i);
        }
    }
    QStringList column(QtSavedFilesWid& page, int col)
    {
        // Reads the ten rows of a page. A row without an item gives an empty string, so the result
        // has ten entries however few files there are.
        QStringList out;
        for (int r = 0; r < 10; ++r) {
            QTableWidgetItem* item = page.currentTable()->item(r, col);
            out << (item ? item->text() : QString());
        }
        return out;
    }
    void select(QtSavedFilesWid& page, int row, int col = 2) { page.currentTable()->setCurrentCell(row, col); }
    void name(const QString& answer)
    {
        // The answer is captured by value, since the hook is called after this function has
        // returned. Returning true stands for an accepted prompt and false for a cancelled one.
        QtSavedFilesWid::setScriptedName([answer](QString* n) {
            *n = answer;
            return true;
        });
    }
    QStringList names(const std::string& dir)
    {
        QStringList out;
        // -A includes hidden names, and ls sorts them, so two listings can be compared directly. A
        // name with a line break would be split in two, which still makes the lists differ.
        const std::string listing = run({"ls", "-A", root_.unit(dir)});
        for (const QString& n : QString::fromStdString(listing).split('\n', Qt::SkipEmptyParts))
            out << n;
        return out;
    }
    QStringList warnings_, boxes_;
};

// The directory behind tab 1. Tests that fill it switch to that tab before they look at the table.
const char kBin[] = "/usr/local/module/jux/RESULT/BIN";

TEST_F(SavedTest, PagesAndTabs)
{
    // Ten files fill a page: 25 need three, exactly 10 stay on one, and 11 open a second. An empty
    // directory still counts as one page, so the line reads "1 of 1".
    struct Case {
        int files;
        unsigned pages;
    } cases[] = {{25, 3}, {10, 1}, {11, 2}, {0, 1}};
    for (const Case& c : cases) {
        // Emptied for each case, or the 25 files of the first would still be there when the second
        // counts on 10.
        run({"rm", "-rf", root_.unit(kBin)});
        makeDirs(root_.unit(kBin));
        files(kBin, c.files);
        QtSavedFilesWid page(nullptr);
        EXPECT_EQ(page.size(), QSize(800, 400));
        page.tabs()->setCurrentIndex(1);
        EXPECT_EQ(page.pageCount(), c.pages) << c.files;
        EXPECT_EQ(page.pageLine(), QString("Page: 1 of %1").arg(c.pages)) << c.files;
        // The newest file has the highest number, so row 0 must hold f25, f10 or f11. An empty
        // directory has no item there to ask.
        if (c.files > 0)
            EXPECT_EQ(page.currentTable()->item(0, 1)->text(), QString("f%1").arg(c.files, 2, 10, QChar('0')));
        if (c.files != 25) {
            page.slotIncreaseBtn();
            EXPECT_EQ(page.currentPage(), c.pages == 1 ? 1u : 2u) << c.files;
            continue;
        }
        page.slotDecreaseBtn();  // wraps to the last page
        EXPECT_EQ(page.pageLine(), "Page: 3 of 3");
        // The numbers run on across pages, so the third starts at 21. Of 25 files, five are left
        // for it, and its first row is the 21st newest, f05, with a size of 5.
        EXPECT_EQ(column(page, 0), QStringList({"21", "22", "23", "24", "25", "", "", "", "", ""}));
        EXPECT_EQ(column(page, 1), QStringList({"f05", "f04", "f03", "f02", "f01", "", "", "", "", ""}));
        EXPECT_EQ(column(page, 3).first(), "5");
        page.slotIncreaseBtn();  // wraps to the first
        EXPECT_EQ(page.currentPage(), 1u);
        page.slotIncreaseBtn();
        EXPECT_EQ(column(page, 0).first(), "11");
        page.show();
        b500test::saveGrab(&page, "utility", "saved-page-2");
        // Another tab lists its own directory from page 1; only its list holds records.
        page.tabs()->setCurrentIndex(2);
        EXPECT_EQ(page.currentPage(), 1u);
        EXPECT_TRUE(page.currentList().isEmpty());
        page.tabs()->setCurrentIndex(1);
        EXPECT_EQ(page.currentList().size(), 25);
        EXPECT_EQ(page.currentPage(), 1u);
    }
}

TEST_F(SavedTest, WhatIsListed)
{
    const std::string profile = "/usr/local/module/jux/PROFILE/90";
    root_.writeAged(profile + "/a.xml", "a", 1);
    root_.writeAged(profile + "/.hidden", "h", 2);
    makeDirs(root_.unit(profile + "/subdir"));
    root_.writeAged("/elsewhere/target", "t", 3);
    symlink(root_.unit("/elsewhere/target").c_str(), root_.unit(profile + "/link").c_str());
    // 5 GiB without the blocks.
    const std::string big = root_.unit(profile + "/big.bin");
    root_.write(profile + "/big.bin", "");
    // 5 x 1024^3 = 5368709120, more than 32 bits can hold, so a size squeezed through an int would
    // show here.
    ASSERT_EQ(truncate(big.c_str(), 5368709120LL), 0);
    // truncate stamps the file with the current time, so the time is set after it. It puts big.bin
    // first in the list.
    struct timeval tv[2] = {{1700000100, 0}, {1700000100, 0}};
    utimes(big.c_str(), tv);

    QtSavedFilesWid page(nullptr);
    EXPECT_EQ(QtSavedFilesWid::tabDirectory(0), "/usr/local/module/jux/PROFILE/90");
    // What is listed and what Del All removes are two different sets. The list shows the hidden
    // file but neither the subdirectory nor the link; Del All takes the link and leaves the hidden
    // file.
    EXPECT_EQ(column(page, 1).mid(0, 4), QStringList({"big.bin", ".hidden", "a.xml", ""}));
    EXPECT_EQ(column(page, 3).first(), "5368709120");

    // Del All removes the listed files and the link, never the hidden file
    // or the link's target.
    select(page, 0);
    // The slot returns with its box still open, so the test can find the buttons by their text and
    // click one.
    page.slotDeleteBtn();
    ASSERT_NE(page.lastBox(), nullptr);
    for (QPushButton* b : page.lastBox()->findChildren<QPushButton*>())
        if (b->text() == "Del All")
            b->click();
    EXPECT_EQ(names(profile), QStringList({".hidden", "subdir"}));
    EXPECT_TRUE(exists(root_.unit("/elsewhere/target")));
}

TEST_F(SavedTest, CopyAndDelete)
{
    files(kBin, 3);  // f03 newest: row 0
    // The only file behind tab 2. It is there for the delete box at the end, when the selection
    // moves to that tab.
    root_.writeAged("/usr/local/module/jux/RESULT/CSV/r1.csv", "r", 1);
    QtSavedFilesWid page(nullptr);
    page.tabs()->setCurrentIndex(1);

    // Nothing selected, or an empty row: the warning, nothing else.
    page.slotCopyBtn();
    select(page, 5);
    page.slotDeleteBtn();
    page.slotExportBtn();
    // One warning for each of the three presses: the copy with no row chosen, then delete and
    // export on row 5, which three files leave empty.
    EXPECT_EQ(warnings_, QVector<QString>(3, "Error: Please select a file in the available list !").toList());
    EXPECT_EQ(page.lastBox(), nullptr);
    warnings_.clear();

    // A copy over an existing name replaces it; a link there is replaced,
    // not written through.
    select(page, 0, 3);
    name("f01");
    page.slotCopyBtn();
    EXPECT_EQ(readAll(root_.unit(std::string(kBin) + "/f01")), "xxx");
    symlink(root_.unit("/elsewhere-target").c_str(), root_.unit(std::string(kBin) + "/ln").c_str());
    root_.write("/elsewhere-target", "keep");
    // Whether f03 or its copy f01 heads the list by now makes no difference, as both hold "xxx".
    select(page, 0);
    name("ln");
    page.slotCopyBtn();
    EXPECT_EQ(readAll(root_.unit("/elsewhere-target")), "keep");
    EXPECT_EQ(readAll(root_.unit(std::string(kBin) + "/ln")), readAll(root_.unit(std::string(kBin) + "/f03")));

    // Names that are no plain file name: the warning, nothing written.
    const std::vector<QString> bad = {"../x", "/x", "a/b", ".", "..", QString("a") + QChar(0) + "b", "a\nb",
                                      QString(256, 'n')};
    const QStringList before = names(kBin);
    // The names cover path separators, the two directory entries, a NUL, a line break and the
    // length: 256 is one above the 255 bytes Linux allows for a file name.
    for (const QString& n : bad) {
        select(page, 0);
        name(n);
        page.slotCopyBtn();
    }
    EXPECT_EQ(names(kBin), before);
    // kBin is RESULT/BIN, so "../x" would have landed in RESULT, where the listing of kBin does
    // not show it.
    EXPECT_FALSE(exists(root_.unit("/usr/local/module/jux/RESULT/x")));
    EXPECT_EQ(warnings_, QVector<QString>(int(bad.size()), "Error: Please enter a plain file name !").toList());
    // An empty name copies nothing; a cancelled prompt neither.
    name("");
    select(page, 0);
    page.slotCopyBtn();
    QtSavedFilesWid::setScriptedName([](QString*) { return false; });
    select(page, 0);
    page.slotCopyBtn();
    EXPECT_EQ(names(kBin), before);

    // The delete box acts on the file it named, even after the row and the
    // tab changed.
    select(page, 1);
    const QString boxed = page.currentTable()->item(1, 1)->text();
    page.slotDeleteBtn();
    QDialog* box = page.lastBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(labelTexts(box).first().contains(boxed));
    page.show();
    b500test::saveGrab(box, "utility", "saved-delete-box");
    // Moves the row, then the tab, and ends on r1.csv. A box that went by the current selection
    // would now delete r1.csv in place of the file named in its label.
    select(page, 0);
    page.tabs()->setCurrentIndex(2);
    select(page, 0);
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == "OK")
            b->click();
    EXPECT_FALSE(exists(root_.unit(std::string(kBin) + "/" + boxed.toStdString())));
    EXPECT_TRUE(exists(root_.unit("/usr/local/module/jux/RESULT/CSV/r1.csv")));
    EXPECT_EQ(names(kBin).size(), before.size() - 1);
}

TEST_F(SavedTest, ExportToTheStick)
{
    files(kBin, 2);  // f02 newest
    QtSavedFilesWid page(nullptr);
    page.tabs()->setCurrentIndex(1);
    select(page, 0);

    // Only a longer path is mounted: the stick directory is the unit's own.
    root_.mountStick("/home/root/usbd2");
    // The mounted path only begins with /home/root/usbd, so a search of the mount table by prefix
    // would take the stick for present.
    page.slotExportBtn();
    ASSERT_NE(page.lastBox(), nullptr);
    // A missing stick is told in a box of the page's own, which is why boxes_ stays empty. The
    // outcome of a copy that was tried comes through MsgBox instead, as the later steps show.
    EXPECT_EQ(page.lastBox()->windowTitle(), "WeMJUX Application");
    EXPECT_EQ(labelTexts(page.lastBox()),
              QStringList({"Fail to export file f02 to USB.\nPlease make sure you insert the U-Stick."}));
    EXPECT_FALSE(exists(root_.unit("/home/root/usbd/f02")));
    EXPECT_TRUE(boxes_.isEmpty());

    // Mounted (the mount point written with an escape): copied; a link on
    // the stick is replaced, its target kept.
    root_.write("/proc/mounts", "/dev/sda1 /home/root/usb\\144 vfat rw 0 0\n");
    // The mount line just written has its last letter as the octal escape \144, that is 64 + 32 +
    // 4 = 100, the code of "d". Decoded, it is /home/root/usbd.
    root_.write("/outside", "keep");
    symlink(root_.unit("/outside").c_str(), root_.stickFile("f02").c_str());
    page.slotExportBtn();
    EXPECT_EQ(boxes_, QStringList({"Information: Export file to USB successfully."}));
    EXPECT_EQ(readAll(root_.stickFile("f02")), "xx");
    EXPECT_EQ(readAll(root_.unit("/outside")), "keep");

    // cp fails (a directory of that name on the stick): the failure box.
    boxes_.clear();
    unlink(root_.stickFile("f02").c_str());
    makeDirs(root_.stickFile("f02"));
    page.slotExportBtn();
    EXPECT_EQ(boxes_, QStringList({"Error: Export file to USB failed."}));
}

}  // namespace
}  // namespace utilitytest
