// The settings utilities beside the standard tools: saving and reading the
// language against xmlstarlet, the test-mode cache cold and warm, the desktop
// utilities with icons, pidof against pidof itself. One run, mean times and
// ratios (ours / theirs).
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QResource>

#include "mainframe/common/source/commutils.h"
#include "mainframe/common/source/commutils_testing.h"
#include "mean_time.h"
#include "process.h"

namespace {

// Times calls of CUICommUtils on files made for the purpose in a temporary directory, and prints
// each mean beside that of a counterpart. The directory becomes B500_FAKEROOT before the first
// timed call, and each input is written before the measurement that needs it. Counterparts are
// mostly command-line tools started through runProcess; the cached test-mode list is set against
// its own cold load, and the desktop utilities have none. The directory is removed at the end.
std::string g_root;

// Replaces a file that already exists. The directory must be there already, which is why main
// calls mkdirs first.
void put(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Creates each level in turn, as mkdir makes only one: "/home/root/.lm700s" gives /home,
// /home/root and then the whole path, all below g_root. The search starts at 1 to skip the leading
// slash. A level that already exists just makes mkdir fail, and the loop goes on.
void mkdirs(const std::string& unitPath)
{
    std::string p = g_root;
    size_t at = 1;
    while (at <= unitPath.size()) {
        const size_t next = unitPath.find('/', at);
        p = g_root + unitPath.substr(0, next);
        mkdir(p.c_str(), 0755);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
}

// A settings file of about 20 KB: the language and many elements of the chassis.
std::string settingsFile()
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n    <language type=\"en\"/>\n";
    // The size is tested before each item, so the text passes 20000 bytes by less than one item,
    // plus the closing tag.
    for (int i = 0; s.size() < 20000; ++i)
        s += "    <item" + std::to_string(i) + " a=\"" + std::to_string(i) + "\" b=\"value\"><!-- note --></item" +
             std::to_string(i) + ">\n";
    return s + "</settings>\n";
}

// Starting the process counts in this time, while the calls it is compared with run inside the
// benchmark.
double runMicros(int n, const std::vector<std::string>& argv)
{
    return benchutil::meanMicros(n, [&](int) { b500::runProcess(argv); });
}

// A ratio below 1 means ours is faster: 50 us against 100 us prints 0.5000. The goal is only
// printed, not checked.
void row(const char* what, double ours, double theirs, const char* against, const char* goal)
{
    printf("%-44s %10.2f %10.1f %7.4f  %-28s %s\n", what, ours, theirs, ours / theirs, against, goal);
}

}  // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps a platform the caller has already chosen. It has to be set before
    // QGuiApplication is constructed, which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    char dir[] = "/tmp/bench-settings-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    g_root = dir;
    setenv("B500_FAKEROOT", dir, 1);
    mkdirs("/home/root/.lm700s");
    mkdirs("/icons");
    const std::string settings = g_root + "/home/root/.lm700s/lm700s-settings.xml";
    put(settings, settingsFile());

    printf("%-44s %10s %10s %7s  %-28s %s\n", "operation", "ours us", "theirs us", "ratio", "against", "goal");
    const int n = 50;
    // Odd and even i ask for different languages, so that successive rounds change the stored
    // value. The xmlstarlet edit after it works in place on the same file.
    const double save = benchutil::meanMicros(
        n, [](int i) { CUICommUtils::saveLanguage(i % 2 ? LANGUAGE_GERMAN : LANGUAGE_ENGLISH); });
    const double xmlEd =
        runMicros(n, {"xmlstarlet", "ed", "-L", "-u", "/*/language/@type", "-v", "ge", settings});
    row("saveLanguage, 20 KB file (with fsync)", save, xmlEd, "xmlstarlet ed -L", "<= 1x");
    const double read = benchutil::meanMicros(n, [](int) { CUICommUtils::getLanguageCode(); });
    const double xmlSel = runMicros(n, {"xmlstarlet", "sel", "-t", "-v", "/*/language/@type", settings});
    row("getLanguageCode, 20 KB file", read, xmlSel, "xmlstarlet sel -t -v", "<= 0.5x");

    // A profile of 8 boards with 20 modes each, as a binary resource.
    std::string profile = "<p><KOVA_BOARD>";
    for (int b = 0; b < 8; ++b) {
        profile += "<BOARD sn=\"B" + std::to_string(b) + "\"><test_info><test_group name=\"g\">";
        // Ids repeat from board to board but names do not: board 2, mode 5 is M205. 8 boards of 20
        // modes make the 160 in the row's title.
        for (int m = 0; m < 20; ++m)
            profile += "<test_mode id=\"" + std::to_string(m) + "\" name=\"M" + std::to_string(b * 100 + m) +
                       "\" title=\"t\"><description>d</description><module id=\"wem\"/><client_name>c</client_name>"
                       "<test_mode_engine_app seq=\"1\">/bin/e</test_mode_engine_app>"
                       "<test_mode_ui_app seq=\"2\">/bin/u</test_mode_ui_app></test_mode>";
        profile += "</test_group></test_info></BOARD>";
    }
    profile += "</KOVA_BOARD></p>";
    put(g_root + "/test_mode_profile.xml", profile);
    // rcc looks up the listed file relative to the .qrc, so both lie in g_root. The resource has
    // to be compiled and registered before the first getAllTestMode, and the profile then appears
    // as :/conf/test_mode_profile.xml.
    put(g_root + "/p.qrc", "<RCC><qresource prefix=\"/conf\"><file>test_mode_profile.xml</file></qresource></RCC>");
    b500::runProcess({"rcc", "-binary", g_root + "/p.qrc", "-o", g_root + "/p.rcc"});
    QResource::registerResource(QString::fromStdString(g_root + "/p.rcc"));
    // Resetting inside the timed function makes every round a cold one, with the reset included in
    // the time. The last round leaves the cache filled for the warm measurement, which takes 5000
    // rounds because each is so short.
    const double cold = benchutil::meanMicros(n, [](int) {
        commutils::testing::resetTestModeCache();
        CUICommUtils::getAllTestMode();
    });
    const double warm = benchutil::meanMicros(n * 100, [](int) { CUICommUtils::getAllTestMode(); });
    row("getAllTestMode cached (160 modes)", warm, cold, "getAllTestMode cold", ">= 100x faster (<= 0.01)");

    // 50 desktop utilities with 48 x 48 icons.
    std::string desktop = "<d><desktop><utilities>";
    for (int i = 0; i < 50; ++i) {
        // The XML holds the path without g_root, while the image is saved below it. The red value
        // i * 5 reaches 245 at most, so it stays a valid colour and differs for each icon.
        const std::string icon = "/icons/i" + std::to_string(i) + ".png";
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(QColor(i * 5, 100, 200));
        image.save(QString::fromStdString(g_root + icon), "PNG");
        desktop += "<item id=\"" + std::to_string(65536 + i) + "\" name=\"u\" path=\"/bin/u\" icon=\"" + icon + "\"/>";
    }
    put(g_root + "/home/root/.lm700s/lm700s-desktop.xml", desktop + "</utilities></desktop></d>");
    const double utilities = benchutil::meanMicros(20, [](int) { CUICommUtils::getAllUtilities(); });
    // Printed directly, since row would need a second time to divide by.
    printf("%-44s %10.1f %10s %7s  %-28s %s\n", "getAllUtilities, 50 items with icons", utilities, "-", "-", "-",
           "(figure)");

    const double ours = benchutil::meanMicros(n, [](int) { CUICommUtils::pidof(QStringLiteral("init")); });
    const double theirs = runMicros(n, {"pidof", "--", "init"});
    row("pidof", ours, theirs, "pidof itself", "<= 1.2x");

    b500::runProcess({"rm", "-rf", g_root});
    return 0;
}
