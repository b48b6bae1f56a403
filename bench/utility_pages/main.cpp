// utility_pages: the utility pages beside the standard tools doing the same
// work, one run each, in a private unit root (offscreen). Prints per row our
// time, the tool's time and their ratio:
//   saved N      the saved-files page with N files: open (list and fill),
//                tab change back to the files' tab, page flip; beside ls -lt
//   about N      the module information page with N packages installed,
//                beside dpkg-query -W
//   verify       the check of a stick with a 50 MiB package, beside
//                sha256sum of its three files, openssl pkeyutl -verify of the
//                manifest and dpkg-deb --fsys-tarfile | tar -t
//   export       export of a 50 MiB file to the stick, beside cp
//   help         help window to loadFinished, beside chromium --headless
//                --dump-dom; and the growth of our resident memory
// The pages' debug lines are dropped (they would measure the console).
#include "fake_engine.h"
#include "helpbrowser.h"
#include "msgbox.h"
#include "process.h"
#include "qtmainframe.h"
#include "qtmoduleinfowid.h"
#include "qtsavedfileswid.h"
#include "upgrade_verify.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebView>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The temporary directory that stands for the unit's file system. main has to set it before the
// first case, since the cases create their files below it.
std::string root;

// Counts in nanoseconds to keep fractions of a millisecond: 1500000 ns come back as 1.5. Short
// steps such as the page flip would vanish in whole milliseconds.
double msOf(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// Wall time of a program run to its end, output dropped.
double msOfRun(const std::vector<std::string>& argv)
{
    b500::ProcessOptions o;
    o.capture = false;
    o.timeoutMs = 120000;
    // The time includes starting the process, which weighs most for short tools. A failed run only
    // leaves a message on stderr and its time is still returned, so read a row together with
    // stderr.
    return msOf([&] {
        const b500::ProcessResult r = b500::runProcess(argv, o);
        if (!r.ok())
            std::fprintf(stderr, "utility_pages: %s failed: %s\n", argv[0].c_str(), r.error.c_str());
    });
}

void mkdirs(const std::string& path)
{
    b500::runProcess({"mkdir", "-p", path});
}

// An existing file is replaced, which lets the second about() run start from its own status. The
// temporary stream closes at the end of the statement, so the text is written out before the next
// step.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the number after "VmRSS:", where strtol skips the blanks and stops at the unit. Gives -1
// if no such line is found.
long rssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The ratio is ours over theirs, so below 1 ours is faster: 50 ms against 200 ms prints 0.25.
void row(const char* what, double ours, const char* tool, double theirs)
{
    std::printf("  %-28s %9.1f ms   %-34s %9.1f ms   ratio %5.2f\n", what, ours, tool, theirs, ours / theirs);
}

// Empties the directory first, so that each call measures exactly n files and none left from the
// call before.
void saved(int n)
{
    const std::string dir = root + "/usr/local/module/jux/PROFILE/90";
    b500::runProcess({"rm", "-rf", dir});
    mkdirs(dir);
    for (int i = 0; i < n; ++i) {
        const std::string path = dir + "/result-" + std::to_string(i) + ".bin";
        writeFile(path, "x");
        // Each file is dated one second after the one before, from 1700000000 for result-0. Files
        // written in a quick loop could otherwise share a time and leave a sort by time without a
        // definite order.
        struct timeval tv[2] = {{1700000000 + i, 0}, {1700000000 + i, 0}};
        utimes(path.c_str(), tv);
    }
    const double ls = msOfRun({"ls", "-lt", dir});
    QtSavedFilesWid* page = nullptr;
    const double open = msOf([&] { page = new QtSavedFilesWid(nullptr); });
    // Moves off the first tab untimed. Setting the index that is already current changes nothing,
    // so the timed call below needs another tab to come back from.
    page->tabs()->setCurrentIndex(1);
    const double tab = msOf([&] { page->tabs()->setCurrentIndex(0); });
    const double flip = msOf([&] { page->slotIncreaseBtn(); });
    delete page;
    char what[64];
    std::snprintf(what, sizeof what, "saved %d: open", n);
    row(what, open, "ls -lt", ls);
    std::snprintf(what, sizeof what, "saved %d: tab change", n);
    row(what, tab, "ls -lt", ls);
    std::snprintf(what, sizeof what, "saved %d: flip", n);
    std::printf("  %-28s %9.3f ms\n", what, flip);
}

void about(int n)
{
    const std::string admin = root + "/usr/local/module/var/lib/dpkg";
    mkdirs(admin + "/info");
    mkdirs(admin + "/updates");
    std::string status;
    for (int i = 0; i < n; ++i) {
        // The package dslpanel comes last, behind the n - 1 others: for n = 10 the file lists pkg0
        // to pkg8 and then dslpanel 1.9-1. The blank line after each entry separates it from the
        // next.
        const std::string name = i == n - 1 ? "dslpanel" : "pkg" + std::to_string(i);
        status += "Package: " + name +
                  "\nStatus: install ok installed\nPriority: optional\nSection: misc\n"
                  "Maintainer: B <b@example.com>\nArchitecture: all\nVersion: 1." +
                  std::to_string(i) + "-1\nDescription: bench\n\n";
    }
    writeFile(admin + "/status", status);
    writeFile(admin + "/available", "");
    const double tool = msOfRun({"dpkg-query", "--admindir=" + admin, "-W"});
    // The page is a local of the lambda, so the time covers its construction and its destruction.
    const double ours = msOf([] { QtModuleInfoWid page(nullptr); });
    char what[64];
    std::snprintf(what, sizeof what, "about %d packages", n);
    row(what, ours, "dpkg-query -W", tool);
}

void verifyAndExport()
{
    const std::string keys = root + "/keys";
    const std::string payload = root + "/payload/usr/local/module/shdsl/share";
    mkdirs(keys);
    mkdirs(payload);
    // 52428800 bytes are 50 MiB. Random bytes don't compress, so the package can't shrink to
    // something quick to read. The path is passed as $1 and needs no quoting inside the script.
    b500::runProcess({"sh", "-c", "head -c 52428800 /dev/urandom > \"$1\"", "sh", payload + "/big.bin"});
    b500::runProcess({B500_MKUPGRADE, "keygen", "--out", keys});
    mkdirs(root + "/usr/local/module/shdsl/etc");
    // The public key has to be in the fake root before the check, and it must come from the pair
    // whose private key signs the stick below.
    b500::runProcess({"cp", keys + "/upgrade-pub.pem", root + "/usr/local/module/shdsl/etc/upgrade-pub.pem"});
    const std::string stick = root + "/home/root/usbd";
    mkdirs(stick);
    b500::runProcess({B500_MKUPGRADE, "stick", "--out", stick, "--version", "2.0", "--key", keys + "/upgrade.key",
                      "--payload", root + "/payload"});

    pkgcheck::StickCheck r;
    // The stick was built below root, but the check gets the path as it is on the unit.
    // B500_FAKEROOT, set in main, names the directory that stands in for "/".
    const double ours = msOf([&] { r = pkgcheck::checkStick("/home/root/usbd/", "dslpanel"); });
    if (r.kind != pkgcheck::StickCheck::Accepted)
        std::fprintf(stderr, "utility_pages: the stick was refused: %s\n", r.message().c_str());
    // The steps are joined with && so that a failing one ends the script and msOfRun reports it.
    // $1 is the stick and $2 the public key; the package name follows from the version 2.0 given
    // above.
    const std::string script =
        "cd \"$1\" && sha256sum dslpanel_version.txt dslpanel_kova_upgrade.sh dslpanel_2.0-1_all.deb >/dev/null && "
        "openssl pkeyutl -verify -rawin -pubin -inkey \"$2\" -in dslpanel_upgrade.sha256 "
        "-sigfile dslpanel_upgrade.sha256.sig >/dev/null && "
        "dpkg-deb --fsys-tarfile dslpanel_2.0-1_all.deb | tar -t >/dev/null";
    const double tools = msOfRun({"sh", "-c", script, "sh", stick, keys + "/upgrade-pub.pem"});
    row("verify 50 MiB stick", ours, "sha256sum+openssl+dpkg-deb|tar", tools);

    // Export: the page's copy of its selected file onto the mounted stick.
    const std::string bin = root + "/usr/local/module/jux/RESULT/BIN";
    mkdirs(bin);
    b500::runProcess({"cp", payload + "/big.bin", bin + "/big.bin"});
    mkdirs(root + "/proc");
    // The fake mount table lists the stick as a mounted vfat volume, and it is written before the
    // page is created.
    writeFile(root + "/proc/mounts", "/dev/sda1 /home/root/usbd vfat rw 0 0\n");
    // Nobody can press a button on the offscreen platform, so the answer to message boxes is set
    // before the export.
    MsgBox::setScriptedAnswer([](const QString&, const QString&) { return -1; });
    QtSavedFilesWid page(nullptr);
    page.tabs()->setCurrentIndex(1);
    // big.bin is the only file put into BIN, so row 0 is the one to select.
    page.currentTable()->setCurrentCell(0, 1);
    const double exportMs = msOf([&] { page.slotExportBtn(); });
    const double cp = msOfRun({"cp", bin + "/big.bin", root + "/cp-target.bin"});
    row("export 50 MiB", exportMs, "cp", cp);
}

void help()
{
    const char* bin = std::getenv("B500_BINARY_DIR");
    // The environment variable wins over the build directory compiled in, so the program can be
    // pointed at another build's manual.
    const QString index = QString::fromLocal8Bit(bin ? bin : BENCH_BINARY_DIR) +
                          "/sim-root/usr/local/module/shdsl/doc/index.html";
    const long before = rssKiB();
    HelpBrowser* browser = nullptr;
    QEventLoop loop;
    double ours = 0;
    QElapsedTimer t;
    t.start();
    browser = new HelpBrowser(QUrl::fromLocalFile(index).toString());
    // Connected before show() and before the loop runs, so the signal finds its handler. A failed
    // load is reported but still stops the clock and ends the wait.
    QObject::connect(browser->view(), &QWebView::loadFinished, &loop, [&](bool ok) {
        ours = double(t.nsecsElapsed()) / 1e6;
        if (!ok)
            std::fprintf(stderr, "utility_pages: the manual did not load\n");
        loop.quit();
    });
    browser->show();
    // Ends the wait after 60 s if loadFinished never comes; ours then stays 0 and the row shows
    // 0.0 ms.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    // Read while the window still exists, and before chromium runs, so the difference to before is
    // the growth with the manual open.
    const long after = rssKiB();
    const double chromium = msOfRun({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                                     QUrl::fromLocalFile(index).toString().toStdString()});
    row("help to loadFinished", ours, "chromium --headless --dump-dom", chromium);
    std::printf("  %-28s %9ld KiB\n", "help window resident growth", after - before);
    delete browser;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the QApplication is constructed, so this has to come first. The
    // empty message handler is also in place by then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    root = tmp.path().toStdString();
    // Set before any page is created or any stick is checked, with the same directory as root.
    qputenv("B500_FAKEROOT", tmp.path().toLocal8Bit());
    mkdirs(root + "/tmp/Halcyon");
    writeFile(root + "/tmp/Halcyon/module_id", "valid:wemshdsl\n");
    // Has to match the number in the directory that saved() fills, .../PROFILE/90.
    moduleID = 90;

    std::printf("utility_pages (one run each; ours, the standard tool, ours / theirs)\n");
    for (int n : {10, 1000, 10000})
        saved(n);
    for (int n : {10, 300})
        about(n);
    verifyAndExport();
    help();
    return 0;
}
