// The first byte picks a reader, the rest is its input: the launch mark,
// dlg-info, the vendor information, the module id and serial files, and the
// output of pidof and lsusb.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mainframe/common/source/commutils.h"
#include "mainframe/common/source/commutils_io.h"
#include "fuzz_temp.h"

namespace {

// Empty until the first accepted input, which setUp() takes as not yet set up; put() prefixes it
// to the unit path.
std::string g_root;

void setUp()
{
    if (!g_root.empty())
        return;
    // fuzztemp::dir() aborts when called twice in one process, so the early return above is what
    // lets later inputs through.
    g_root = fuzztemp::dir("fuzz-lines");
    setenv("B500_FAKEROOT", g_root.c_str(), 1);
    // Parents come before children, since mkdir() makes one level at a time.
    for (const char* d : {"/tmp", "/tmp/var", "/tmp/var/lib", "/tmp/var/lib/komg", "/tmp/Halcyon"})
        mkdir((g_root + d).c_str(), 0755);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

void put(const char* unitPath, const uint8_t* data, size_t size)
{
    // Mode wb truncates, so nothing of a longer earlier input stays behind, and the close flushes
    // the bytes before a reader opens the file.
    FILE* f = fopen((g_root + unitPath).c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    setUp();
    // The remainder keeps the selector in 0 to 5: a first byte of 10 gives 4, the pidof case, and
    // 5 falls to default.
    const uint8_t selector = data[0] % 6;
    ++data;
    --size;
    bool ok = false;
    switch (selector) {
    case 0: {
        put("/tmp/launch_otdr_ind.mark", data, size);
        const int m = CUICommUtils::getOTDRStartupMode();
        if (m < CUICommUtils::STARTUP_INTER || m > CUICommUtils::STARTUP_NONE)
            __builtin_trap();
        break;
    }
    case 1:
        put("/tmp/var/lib/komg/dlg-info", data, size);
        (void)CUICommUtils::isTestAppDlgPopup();
        break;
    case 2:
        put("/tmp/v.txt", data, size);
        (void)CUICommUtils::getVersionNum(QStringLiteral("/tmp/v.txt"));
        break;
    case 3: {
        put("/tmp/Halcyon/module_id", data, size);
        const QString id = CUICommUtils::getModuleID(ok);
        // Checked both ways: success without the wem prefix traps, and so does failure with it.
        if (ok != id.startsWith(QLatin1String("wem")))
            __builtin_trap();
        put("/tmp/Halcyon/module_serial", data, size);
        const QString serial = CUICommUtils::getModuleSerial(ok);
        if (ok == serial.isEmpty())
            __builtin_trap();
        break;
    }
    case 4: {
        const QString text = commutils::pidofText(QByteArray(reinterpret_cast<const char*>(data), int(size)));
        // The limit is 93 bytes of UTF-8; a replacement character, which an undecodable byte may
        // become, takes three.
        if (text.toUtf8().size() > 31 * 3)
            __builtin_trap();
        (void)commutils::pidofValue(text);
        break;
    }
    default:
        (void)commutils::listsWifiAnalyzer(QByteArray(reinterpret_cast<const char*>(data), int(size)));
        break;
    }
    return 0;
}
