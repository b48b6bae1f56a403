#include "ismount.h"
#include "qtpowerinfo.h"
#include "qtstorageinfo.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include <sys/vfs.h>

#include <cstdlib>
#include <fstream>

namespace {

// B500_FAKEROOT pointing at a fresh directory for the test's lifetime.
class FakeRoot {
public:
    FakeRoot() { setenv("B500_FAKEROOT", dir.path().c_str(), 1); }
    ~FakeRoot() { unsetenv("B500_FAKEROOT"); }
    void write(const std::string& rel, const std::string& text)
    {
        mkdirs(rel.substr(0, rel.rfind('/')));
        std::ofstream(dir.path() + rel) << text;
    }
    void mkdirs(const std::string& rel) { std::system(("mkdir -p '" + dir.path() + rel + "'").c_str()); }
    b500test::TempDir dir;
};

TEST(StorageInfo, UsageTexts)
{
    struct Case {
        quint64 blocks, free;
        QStringList want;
    } cases[] = {
        {1000, 250, {"1000", "750", "250", "75.0%"}},
        {0, 0, {"0", "0", "0", "0.0%"}},
        {3, 2, {"3", "1", "2", "33.3%"}},
        {40000000000ULL, 0, {"40000000000", "40000000000", "0", "100.0%"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtStorageInfo::usageTexts(c.blocks, c.free), c.want) << c.blocks << "/" << c.free;
}

TEST(StorageInfo, IsMount)
{
    FakeRoot root;
    EXPECT_FALSE(ismount("/home/root/usbd"));  // no mount list at all
    root.write("/proc/mounts",
               "/dev/root / ext4 rw 0 0\n"
               "/dev/sda1 /home/root/usbd2 vfat rw 0 0\n"
               "tmpfs /run tmpfs rw,note=/home/root/x 0 0\n");
    struct Case {
        const char* path;
        bool want;
    } cases[] = {
        {"/home/root/usbd", true},   // a longer path that begins with it
        {"/home/root/x", true},      // anywhere in a line
        {"/HOME/root/usbd", false},  // case-sensitive
        {"/mnt/usb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ismount(c.path), c.want) << c.path;
}

QString valueOf(QWidget* dialog, const char* row, int which)
{
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>(row);
    return which < labels.size() ? labels.at(which)->text() : QString();
}

TEST(StorageInfo, DialogShowsStatfsFigures)
{
    FakeRoot root;
    root.mkdirs("/home");
    root.write("/proc/mounts", "/dev/sda1 /home/root/usbd vfat rw 0 0\n");
    struct statfs st;
    ASSERT_EQ(statfs((root.dir.path() + "/home").c_str(), &st), 0);
    const QStringList want = QtStorageInfo::usageTexts(st.f_blocks, st.f_bfree);

    {
        // Listed as mounted, but statfs on it fails: no drive.
        QtStorageInfo dlg("/home");
        EXPECT_EQ(valueOf(&dlg, "4k blocks", 0), want.at(0));
        EXPECT_EQ(dlg.findChild<QLabel*>("usb")->text(), QString("No USB drive detected"));
        EXPECT_EQ(dlg.findChildren<QLabel*>("4k blocks").size(), 1);
        EXPECT_EQ(dlg.windowTitle(), QString("Storage Information"));
    }
    root.mkdirs("/home/root/usbd");
    {
        QtStorageInfo dlg("/home");
        EXPECT_EQ(dlg.findChild<QLabel*>("usb")->text(), QString("USB drive in usb"));
        EXPECT_EQ(dlg.findChildren<QLabel*>("Used Ratio").size(), 2);
        EXPECT_EQ(valueOf(&dlg, "Used Ratio", 0), want.at(3));
    }
    {
        QtStorageInfo dlg("/no/such/dir");  // the internal column keeps its heading only
        EXPECT_EQ(dlg.findChildren<QLabel*>("4k blocks").size(), 1);
        EXPECT_EQ(dlg.findChild<QLabel*>("internal")->text(), QString("Storage Information Loaded"));
    }
}

TEST(PowerInfo, NewPowerInfo)
{
    QtPowerInfo dlg;
    QProgressBar* bar = dlg.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    auto has = [&](const QString& text) {
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (l->text() == text)
                return true;
        return false;
    };
    EXPECT_TRUE(has("Battery Status            Discharging..."));
    EXPECT_TRUE(has("Remaining Capacity        0%"));
    struct Case {
        bool charging;
        const char* bat;
        int bar;
        const char* status;
        const char* capacity;
    } cases[] = {
        {true, "85", 85, "Battery Status            Charging...", "Remaining Capacity        85%"},
        {false, "abc", 0, "Battery Status            Discharging...", "Remaining Capacity        abc%"},
        {true, "", 0, "Battery Status            Charging...", "Remaining Capacity        %"},
    };
    for (const Case& c : cases) {
        dlg.slotNewPowerInfo(c.charging, c.bat);
        EXPECT_EQ(bar->value(), c.bar) << c.bat;
        EXPECT_TRUE(has(c.status)) << c.bat;
        EXPECT_TRUE(has(c.capacity)) << c.bat;
    }
}

}  // namespace
