/*
 * Checks the storage and power dialogs through the texts and values of their child widgets, which
 * are found by object name or type. The storage tests go from the usage arithmetic and the mount
 * list lookup up to the whole dialog. They point B500_FAKEROOT at a temporary directory, so the
 * mount list and the directories come from there and not from the machine. The full dialog test
 * also mounts small tmpfs file systems below that directory and is skipped where this is not
 * possible. The variable belongs to the whole process, so a test must set it before it calls the
 * code that reads it.
 */
#include "ismount.h"
#include "qtpowerinfo.h"
#include "qtstorageinfo.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// B500_FAKEROOT pointing at a fresh directory for the test's lifetime.
class FakeRoot {
public:
    FakeRoot() { setenv("B500_FAKEROOT", dir.path().c_str(), 1); }
    // Runs before the member dir is destroyed, so the variable does not outlive the directory it
    // names.
    ~FakeRoot() { unsetenv("B500_FAKEROOT"); }
    // rel must begin with a slash, since it is appended directly to the root path. Its parent
    // directories are created first, because ofstream does not create them.
    void write(const std::string& rel, const std::string& text)
    {
        mkdirs(rel.substr(0, rel.rfind('/')));
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the next line runs.
        std::ofstream(dir.path() + rel) << text;
    }
    void mkdirs(const std::string& rel) { std::system(("mkdir -p '" + dir.path() + rel + "'").c_str()); }
    b500test::TempDir dir;
};

TEST(StorageInfo, UsageTexts)
{
    // Used is blocks minus free, and the ratio is used over blocks: 3 blocks with 2 free give 1
    // used and 33.3%. Zero blocks must give 0.0% and not a division by zero, and the last row does
    // not fit in 32 bits.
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
    // No line mounts /home/root/usbd or /home/root/x themselves, so the rows that expect true can
    // only be met by a text search, not by comparing mount points.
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

// Both columns of the dialog use the same object names for their rows, so which selects the
// column: 0 is internal, 1 is USB. A missing label gives an empty string.
QString valueOf(QWidget* dialog, const char* row, int which)
{
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>(row);
    return which < labels.size() ? labels.at(which)->text() : QString();
}

// The four figures of a column, top to bottom.
QStringList column(QWidget* dialog, int which)
{
    QStringList out;
    for (const char* row : {"4k blocks", "Used", "Available", "Used Ratio"})
        out << valueOf(dialog, row, which);
    return out;
}

// File systems whose figures hold still: tmpfs mounts of a given size in a
// mount namespace of this thread's own (the one the tests and the dialogs run
// on), so no other writer on the machine moves their free blocks, and nothing
// is left mounted should the test die. Unmounted at the end, before the unit
// root is removed.
class FixedFileSystems {
public:
    // After unshare(), the whole mount tree is made private, because mounts could otherwise still
    // propagate to the parent namespace. A failure is kept in why_, which the test reads to skip
    // itself.
    FixedFileSystems()
    {
        if (geteuid() != 0)
            why_ = "needs root to mount a private tmpfs";
        else if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            why_ = std::string("no private mount namespace: ") + strerror(errno);
    }
    ~FixedFileSystems()
    {
        // Goes backwards because the USB mount lies inside the /home mount. MNT_DETACH takes a
        // file system out of the tree even while something still uses it.
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
    }
    const std::string& why() const { return why_; }
    // The directory must already exist. Only a successful mount is recorded, so the destructor
    // does not unmount anything else.
    bool mountTmpfs(const std::string& dir, long bytes)
    {
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) != 0) {
            why_ = "mount tmpfs on " + dir + ": " + strerror(errno);
            return false;
        }
        mounted_.push_back(dir);
        return true;
    }

private:
    std::string why_;
    std::vector<std::string> mounted_;
};

TEST(StorageInfo, DialogShowsStatfsFigures)
{
    FakeRoot root;
    // Declared after root, so it is destroyed first and the mounts are gone before the directory
    // is removed.
    FixedFileSystems fs;
    if (!fs.why().empty())
        GTEST_SKIP() << fs.why();
    const long page = sysconf(_SC_PAGESIZE);  // a tmpfs block
    const long mib = 1024 * 1024;
    root.mkdirs("/home");
    ASSERT_TRUE(fs.mountTmpfs(root.dir.path() + "/home", 4 * mib)) << fs.why();
    root.write("/home/data", std::string(mib, 'x'));
    root.write("/proc/mounts", "/dev/sda1 /home/root/usbd vfat rw 0 0\n");
    // With 4096-byte pages, 4 MiB is 1024 blocks; the 1 MiB file uses 256 and leaves 768, which is
    // 25.0%.
    const QString blocks = QString::number(4 * mib / page), used = QString::number(mib / page),
                  available = QString::number(3 * mib / page);

    {
        // Listed as mounted, but statfs on it fails: no drive.
        QtStorageInfo dlg("/home");
        EXPECT_EQ(column(&dlg, 0), QStringList({blocks, used, available, "25.0%"}));
        EXPECT_EQ(dlg.findChild<QLabel*>("usb")->text(), QString("No USB drive detected"));
        EXPECT_EQ(dlg.findChildren<QLabel*>("4k blocks").size(), 1);
        EXPECT_EQ(dlg.windowTitle(), QString("Storage Information"));
    }
    // Created only now, inside the tmpfs mounted on /home. While it was missing, the dialog above
    // could find no drive despite the entry in the mount list.
    root.mkdirs("/home/root/usbd");
    ASSERT_TRUE(fs.mountTmpfs(root.dir.path() + "/home/root/usbd", 2 * mib)) << fs.why();
    {
        QtStorageInfo dlg("/home");
        EXPECT_EQ(dlg.findChild<QLabel*>("usb")->text(), QString("USB drive in usb"));
        EXPECT_EQ(dlg.findChildren<QLabel*>("Used Ratio").size(), 2);
        EXPECT_EQ(column(&dlg, 0), QStringList({blocks, used, available, "25.0%"}));
        const QString usbBlocks = QString::number(2 * mib / page);
        EXPECT_EQ(column(&dlg, 1), QStringList({usbBlocks, "0", usbBlocks, "0.0%"}));
    }
    {
        QtStorageInfo dlg("/no/such/dir");  // the internal column keeps its heading only
        // The one remaining label belongs to the USB column, which is still mounted.
        EXPECT_EQ(dlg.findChildren<QLabel*>("4k blocks").size(), 1);
        EXPECT_EQ(dlg.findChild<QLabel*>("internal")->text(), QString("Storage Information Loaded"));
    }
}

TEST(PowerInfo, NewPowerInfo)
{
    QtPowerInfo dlg;
    QProgressBar* bar = dlg.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // Compares the whole label text, so the run of spaces between name and value must match too.
    auto has = [&](const QString& text) {
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (l->text() == text)
                return true;
        return false;
    };
    EXPECT_TRUE(has("Battery Status            Discharging..."));
    EXPECT_TRUE(has("Remaining Capacity        0%"));
    // The capacity text repeats the input as it came, while the bar needs a number and falls to 0
    // for "abc" or an empty string. The row with 85 comes first, so the later zeros show that the
    // bar is reset and does not keep its old value.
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
