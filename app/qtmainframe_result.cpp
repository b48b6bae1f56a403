// The HTML result file (F5): a name on the file-name keypad, the frame, the
// general section about the test set, then the SHDSL page's own sections.
#include <QDateTime>
#include <QDir>

#include <cstring>

#include "ckeypadfactory.h"
#include "clock.h"
#include "cshdslpage.h"
#include "e2prom.h"
#include "netupdate.h"
#include "qtmainframe.h"
#include "result_file.h"
#include "unitpath.h"

namespace {

// Joins seconds and nanoseconds to milliseconds, dropping the rest: 5 s and 250999999 ns give
// 5250. The 64-bit cast comes before the multiplication, which could overflow a 32-bit time_t.
QDateTime now()
{
    const struct timespec ts = b500::clock().realtime();
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// The value goes into the page as it is, so callers pass text read from files or from the EEPROM
// through htmlEscape first.
void writeRow(FILE* file, int size, const QString& label, const std::string& value)
{
    fprintf(file, "\t<tr><font size=\"%d\"> <td>%s</td><td>%s</td></font></tr>\n", size, label.toUtf8().constData(),
            value.c_str());
}

// Clears the flag when the save ends, however it ends.
struct SavingFlag {
    // A reference, so that the member tested by the next save changes, not a copy.
    bool& flag;
    explicit SavingFlag(bool& f) : flag(f) { flag = true; }
    ~SavingFlag() { flag = false; }
};

}  // namespace

QString QtMainFrame::getKeyboard(const QString& title, const QString& text, bool* accepted)
{
    return CKeyPadFactory::accessKeyPad(title, text, CKeyPadFactory::FileNameKeyPad, 0, 100, this, accepted);
}

// Each step that fails prints its reason and returns, and the caller gets no result. The name is
// asked for and checked before the directory is created, so a cancelled save leaves nothing
// behind.
void QtMainFrame::saveTestResult()
{
    // F5 again while the keypad of this save is open.
    if (m_bSaving) {
        printf("SaveResult: a save is already in progress\n");
        return;
    }
    // Has to stand after the test above, which would otherwise refuse the first save too, and
    // before the keypad, during which a second F5 can arrive.
    SavingFlag saving(m_bSaving);

    const QString stamp = now().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    bool accepted = false;
    const QString name = getKeyboard(tr("Save Test Result"), stamp, &accepted);
    if (!accepted) {
        printf("SaveResult: cancelled, nothing saved.\n");
        return;
    }
    if (!isValidResultName(name)) {
        printf("SaveResult: \"%s\" is no valid file name, nothing saved.\n", name.toUtf8().constData());
        return;
    }
    const std::string dir = b500::unitPath(kResultDir);
    const std::string fileName = (name + QStringLiteral(".html")).toStdString();
    const std::string path = dir + "/" + fileName;
    if (!QDir().mkpath(QString::fromStdString(dir))) {
        printf("---Error---- crate file %s failed\n", path.c_str());
        return;
    }
    const QByteArray title = tr("shdsl-result").toUtf8();
    std::string error;
    const bool ok = writeFileAtomically(dir, fileName, [&](FILE* file) {
        fprintf(file, "<html>\n<head><meta charset=\"utf-8\"><title>content type: %s</title></head>\n<body>",
                title.constData());
        html_saveGeneralInfoOfSet(file, 4);
        // Without a page the file is still closed properly, with only the general section in it.
        if (m_pSHDSLPage)
            m_pSHDSLPage->saveResult(file, 4, &m_config);
        // 15 is the length of this text without its closing zero and has to change with it.
        fwrite("</body>\n</html>", 1, 15, file);
    }, &error);
    if (!ok) {
        printf("---Error---- crate file %s failed: %s\n", path.c_str(), error.c_str());
        return;
    }
    printf("SaveResult: Done.\n");
}

// The date and both versions get a row in any case, the MAC address and the serial number only
// when their read succeeds.
void QtMainFrame::html_saveGeneralInfoOfSet(FILE* file, int fontSize)
{
    fprintf(file, "\n<br><font size=%d> <a  style=\"color:blue;\"> %s </a> </font> </br>\n", fontSize,
            QObject::tr("General Information").toUtf8().constData());
    fprintf(file, "<table border=\"1\">\n");

    // The clock is read again here, so this time can be later than the one proposed as the file
    // name.
    writeRow(file, fontSize, QObject::tr("Date and Time Results Were Saved:"),
             now().toString(QStringLiteral("ddd MMMM d yyyy hh:mm:ss")).toStdString());

    swupdate::CNetUpdateHelper* update = new swupdate::CNetUpdateHelper();
    char version[128];
    // Cleared before each read: a missing file shows an empty text, never the
    // other file's version.
    std::memset(version, 0, sizeof version);
    update->GetVersion2("/usr/local/reduzir-vendor-info.txt", version, sizeof version);
    // Ends the text inside the buffer even if the read filled it to the last byte.
    version[sizeof version - 1] = '\0';
    writeRow(file, fontSize, QObject::tr("Platform Software Version:"), htmlEscape(version));
    printf("*** Save: Platform software ver: %s\n", version);
    std::memset(version, 0, sizeof version);
    update->GetVersion2("/usr/local/module/shdsl/vendor-info.txt", version, sizeof version);
    version[sizeof version - 1] = '\0';
    writeRow(file, fontSize, QObject::tr("SHDSL Software Version:"), htmlEscape(version));
    printf("*** Save: SHDSL software ver: %s\n", version);

    halmanager::PlatE2PromServ* eeprom = new halmanager::PlatE2PromServ();
    unsigned char mac[6] = {};
    if (eeprom->ReadMacAddr(mac) == RC_SUCCESS) {
        char text[32];
        snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        writeRow(file, fontSize, QObject::tr("MAC Address of Management Port:"), text);
        printf("*** Save: MAC : %s\n", text);
    }
    char sn[32];
    std::memset(sn, 0, sizeof sn);
    if (eeprom->ReadSN(sn, sizeof sn) == RC_SUCCESS) {
        sn[sizeof sn - 1] = '\0';
        writeRow(file, fontSize, QObject::tr("Serial Number of Test Set:"), htmlEscape(sn));
        printf("*** Save: S/N : %s\n", sn);
    }
    fwrite("</table>", 1, 8, file);
    // The helpers are plain pointers released only here, so a return added above would leak them.
    delete eeprom;
    delete update;
}
