// Any bytes as the test-mode profile (the four walks), as the desktop
// utilities file (without icons) and as a configuration file of getVerNum.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <QCoreApplication>
#include <QDomDocument>

#include "mainframe/common/source/commutils.h"
#include "mainframe/common/source/commutils_walk.h"
#include "fuzz_temp.h"

namespace {

std::string g_file;

void setUp()
{
    // fuzztemp::dir() would abort on a second call, so once g_file is filled every later call ends
    // here.
    if (!g_file.empty())
        return;
    g_file = fuzztemp::dir("fuzz-profile") + "/conf.xml";
    // A record holds a (null) pixmap, which wants an application object.
    static int argc = 1;
    // QCoreApplication keeps references to argc and argv, so they must live as long as the static
    // app does.
    static char name[] = "fuzz_profile_files";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    setUp();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QDomDocument doc;
    // Input that is not well-formed XML skips the walks but still reaches the two file readers at
    // the end.
    if (doc.setContent(bytes, false)) {
        using commutils::ProfileReader;
        for (ProfileReader r : {ProfileReader::ByName, ProfileReader::ByGroup, ProfileReader::All, ProfileReader::BySn}) {
            QList<TestMode> modes;
            const bool found = commutils::walkProfile(doc, r, QStringLiteral("basic"), &modes);
            // Only ByName has its count checked: a find must leave exactly one mode in the list,
            // which starts empty for each reader.
            if (r == ProfileReader::ByName && found && modes.size() != 1)
                __builtin_trap();
        }
        QList<UtilityInfo> utilities;
        if (commutils::walkUtilities(doc, false, &utilities))
            for (const UtilityInfo& u : utilities)
                if (u._bIsInner || !u._icon.isNull())
                    __builtin_trap();
    }
    // The raw bytes are written, not the parsed document, and the file is closed first so that
    // both readers can see all of them.
    FILE* f = fopen(g_file.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
    (void)CUICommUtils::getVerNum(QString::fromStdString(g_file));
    (void)CUICommUtils::checkConfFile(QString::fromStdString(g_file));
    return 0;
}
