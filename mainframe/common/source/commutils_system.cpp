// Small system and module questions: the mixer, the OTDR and dialog marks,
// version texts, the plugged module, process ids and USB adapters.
#include "commutils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QRegularExpression>

#include "clock.h"
#include "commutils_io.h"
#include "commutils_testing.h"
#include "platform/libcommon/commutils.h"
#include "process.h"
#include "unitpath.h"

#ifndef B500_CHASSIS_HOST
// The guard lets a build supply its own host; without one the loopback address is used.
#define B500_CHASSIS_HOST "127.0.0.1"
#endif

using commutils::hostPath;

namespace {

// The Open Sound System master-volume requests.
constexpr unsigned long kMixerWriteVolume = 0xc0044d00;
constexpr unsigned long kMixerReadVolume = 0x80044d00;

const QString kMixer = QStringLiteral("/dev/mixer");
const QString kInterOtdrMark = QStringLiteral("/tmp/int_otdr_ind.mark");
const QString kExterOtdrMark = QStringLiteral("/tmp/ext_otdr_ind.mark");
const QString kLaunchMark = QStringLiteral("/tmp/launch_otdr_ind.mark");
const QString kDlgInfo = QStringLiteral("/tmp/var/lib/komg/dlg-info");
const QString kModuleSerial = QStringLiteral("/tmp/Halcyon/module_serial");
const QString kModuleId = QStringLiteral("/tmp/Halcyon/module_id");
const QString kVendorInfo = QStringLiteral("/usr/local/reduzir-vendor-info.txt");
const QString kVendorCopy = QStringLiteral("/tmp/reduzir-vendor-info.txt");
const QString kIdentity = QStringLiteral("/root/.ssh/id_rsa.db");
const QString kKnownHosts = QStringLiteral("/root/.ssh/known_hosts");

QString g_chassisHost;  // set by tests; empty: the built-in host

// Direct system calls need the mapped path in the file system's encoding. The array owns the
// bytes, so a pointer from constData lasts only as long as the array: use it within the same
// statement or keep the array in a variable.
QByteArray hostBytes(const QString& unitPath) { return QFile::encodeName(hostPath(unitPath)); }

// Leaves *line untouched when the read fails, so callers look at the result before the text.
bool firstLine(const QString& unitPath, QString* line)
{
    QByteArray bytes;
    if (!commutils::readFirstLine(unitPath, &bytes))
        return false;
    *line = QString::fromUtf8(bytes);
    return true;
}

// Asked anew on each call, so the module questions below follow a module that is changed while the
// program runs.
int moduleType() { return miscutils::CCommUtils::GetWEMModuleType(); }

int openMixer(int flags)
{
    // Non-blocking: a FIFO in the mixer's place must not hold the caller.
    return ::open(hostBytes(kMixer).constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Serves both directions: setOTDRStartupMode writes this text and getOTDRStartupMode searches for
// it. No text may be contained in another, or the search would pick the wrong mode.
const char* startupText(CUICommUtils::OTDRStartupMode mode)
{
    switch (mode) {
    case CUICommUtils::STARTUP_INTER:
        return "Mode: 0";
    case CUICommUtils::STARTUP_EXTER_USB:
        return "Mode: 1";
    case CUICommUtils::STARTUP_EXTER_BT:
        return "Mode: 2";
    case CUICommUtils::STARTUP_VIEW_ONLY:
        return "Mode: 4";
    default:
        return "";
    }
}

// Writes text as a new file beside target and renames it over the target:
// a link planted at the target is replaced, never followed.
bool replaceFile(const QString& target, const QByteArray& text)
{
    // The temporary file lies in the target's own directory because rename works only within one
    // file system. On failure the target keeps its old content.
    const QByteArray path = hostBytes(target);
    const int slash = path.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : path.left(slash);
    // Only a name collision leads to another attempt; any other error from open ends the function
    // at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray tmp = dir + "/.launch-" + QByteArray::number(qulonglong(arc4random()), 16);
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The mode given to open is reduced by the umask, for example to 0600 under 077, so fchmod
        // sets 0644 explicitly. A short write counts as a failure.
        bool ok = ::fchmod(fd, 0644) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
        // close stands first in the expression so that the descriptor is closed even when the
        // write has failed.
        ok = ::close(fd) == 0 && ok;
        if (ok && ::rename(tmp.constData(), path.constData()) == 0)
            return true;
        ::unlink(tmp.constData());
        return false;
    }
    return false;
}

// The chassis host as scp may be given it: an IP literal (IPv6 in brackets)
// or a plain host name; anything else is no host.
bool usableHost(const QString& host)
{
    const QByteArray h = host.toLatin1();
    if (h.isEmpty() || host.size() != h.size())
        return false;
    if (h.startsWith('[') && h.endsWith(']')) {
        unsigned char addr[16];
        return inet_pton(AF_INET6, h.mid(1, h.size() - 2).constData(), addr) == 1;
    }
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9.-]+$"));
    return !h.startsWith('-') && name.match(host).hasMatch();
}

// Fetches the chassis host's vendor information into a private directory and
// renames it over the copy in /tmp. Nothing is run for an unusable host.
void fetchVendorCopy()
{
    const QString host = g_chassisHost.isEmpty() ? QStringLiteral(B500_CHASSIS_HOST) : g_chassisHost;
    if (!usableHost(host)) {
        qDebug().noquote() << QStringLiteral("isNeedUpgrade: chassis host \"%1\" is no host name; not copied").arg(host);
        return;
    }
    // mkdtemp replaces the X's in place, so the path has to be a writable array, and dir holds the
    // real name only after the call.
    QByteArray dir = hostBytes(QStringLiteral("/tmp")) + "/reduzir-XXXXXX";
    if (!mkdtemp(dir.data()))
        return;
    const std::string privateDir = dir.toStdString();
    b500::ProcessOptions options;
    options.timeoutMs = 60000;
    // BatchMode keeps scp from waiting for a password that nobody can type. A connection attempt
    // gets 5 seconds, the whole run 60.
    const b500::ProcessResult r = b500::runProcess(
        {"scp", "-q", "-i", hostBytes(kIdentity).toStdString(), "-o", "BatchMode=yes", "-o", "ConnectTimeout=5",
         "-o", "UserKnownHostsFile=" + hostBytes(kKnownHosts).toStdString(),
         "root@" + host.toStdString() + ":" + kVendorInfo.toStdString(), privateDir + "/"},
        options);
    // scp copies into a directory and keeps the remote base name, so this name must stay equal to
    // the last part of kVendorInfo.
    const std::string fetched = privateDir + "/reduzir-vendor-info.txt";
    struct stat st;
    // lstat does not follow links, so only a regular file is moved into place; otherwise the
    // earlier copy stays. The unlink afterwards removes whatever was not moved, because rmdir
    // needs an empty directory.
    if (::lstat(fetched.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::rename(fetched.c_str(), hostBytes(kVendorCopy).constData());
    else
        qDebug().noquote() << QStringLiteral("isNeedUpgrade: no copy from %1 (%2)")
                                  .arg(host, QString::fromStdString(r.error.empty() ? r.err : r.error).trimmed());
    ::unlink(fetched.c_str());
    ::rmdir(privateDir.c_str());
}

// A process name pidof may be given: 1 to 255 bytes, no NUL or line end.
bool usableProcName(const QByteArray& name)
{
    return !name.isEmpty() && name.size() <= 255 && !name.contains('\0') && !name.contains('\n') &&
           !name.contains('\r');
}

}  // namespace

namespace commutils {

// pidof prints all matching ids on one line, parted by spaces. The first line is cut to 31 bytes
// and then trimmed, so "812 640\n" becomes "812 640".
QString pidofText(const QByteArray& output)
{
    const int nl = output.indexOf('\n');
    return QString::fromUtf8(output.left(nl < 0 ? output.size() : nl).left(31)).trimmed();
}

// Empty text means no such process and gives -1. "812" gives 812, while "812 640" is no single
// number and gives 0, so 0 can stand for several processes of that name.
int pidofValue(const QString& text)
{
    if (text.isEmpty())
        return -1;
    bool number = false;
    const int pid = text.toInt(&number, 10);
    return number ? pid : 0;
}

bool listsWifiAnalyzer(const QByteArray& output)
{
    bool found = false;
    for (const QByteArray& line : output.split('\n'))
        found = found || line.toLower().contains("2019:ab32");
    return found;
}

namespace testing {
void setChassisHost(const QString& host) { g_chassisHost = host; }
}  // namespace testing

}  // namespace commutils

// -1 means the mixer could not be opened. The result of the ioctl is dropped, so 0 does not
// confirm that the level was taken over.
int CUICommUtils::setVolume(int vol)
{
    const int fd = openMixer(O_WRONLY);
    if (fd < 0)
        return -1;
    int word = commutils::volumeLevelWord(vol);
    (void)::ioctl(fd, kMixerWriteVolume, &word);
    ::close(fd);
    return 0;
}

// Any failure reads as full volume, 100. Otherwise the low byte is returned, which in this
// interface is the left channel: 0x4B4B gives 75.
int CUICommUtils::getVolume()
{
    const int fd = openMixer(O_RDONLY);
    if (fd < 0)
        return 100;
    int word = 0;
    const int rc = ::ioctl(fd, kMixerReadVolume, &word);
    ::close(fd);
    return rc < 0 ? 100 : (word & 0xFF);
}

bool CUICommUtils::isInterOTDRExist() { return commutils::unitExists(kInterOtdrMark); }
bool CUICommUtils::isExterOTDRExist() { return commutils::unitExists(kExterOtdrMark); }
bool CUICommUtils::isOTDRModule() { return isInterOTDRExist() || isExterOTDRExist(); }

CUICommUtils::OTDRStartupMode CUICommUtils::getOTDRStartupMode()
{
    QString line;
    if (!firstLine(kLaunchMark, &line))
        return STARTUP_NONE;
    // STARTUP_NONE is left out on purpose: its text is empty, and every line contains the empty
    // text.
    const OTDRStartupMode order[] = {STARTUP_INTER, STARTUP_EXTER_USB, STARTUP_EXTER_BT, STARTUP_VIEW_ONLY};
    for (OTDRStartupMode m : order)
        if (line.contains(QLatin1String(startupText(m))))
            return m;
    return STARTUP_NONE;
}

bool CUICommUtils::setOTDRStartupMode(OTDRStartupMode mode)
{
    // Asking for STARTUP_NONE while the mark exists removes it and returns false, so false does
    // not always mean that a write failed. In the other cases the result is that of replaceFile.
    if (mode == STARTUP_NONE && commutils::unitExists(kLaunchMark)) {
        ::unlink(hostBytes(kLaunchMark).constData());
        return false;
    }
    return replaceFile(kLaunchMark, QByteArray(startupText(mode)));
}

bool CUICommUtils::isTestAppDlgPopup()
{
    QString line;
    if (!firstLine(kDlgInfo, &line))
        return false;
    // "with_dialog: 1" becomes "1" and answers true. Any other number, or text that is no number,
    // answers false.
    line.remove(QStringLiteral("with_dialog: "));
    return line.trimmed().toInt() == 1;
}

bool CUICommUtils::checkConfFile(const QString& fileName)
{
    QDomDocument doc;
    return commutils::loadXml(fileName, &doc) == commutils::Load::Ok;
}

QString CUICommUtils::getVerNum(const QString& path)
{
    QDomDocument doc;
    const commutils::Load l = commutils::loadXml(path, &doc);
    if (l != commutils::Load::Ok) {
        qDebug().noquote() << QStringLiteral("[%1]: Configuration file can not %2 in CCommonUtils::getVerNum.")
                                  .arg(path, l == commutils::Load::CannotOpen ? QStringLiteral("open")
                                                                               : QStringLiteral("parse"));
        return QString();
    }
    return doc.documentElement().firstChildElement(QStringLiteral("verinfo")).attribute(QStringLiteral("vernum"));
}

QString CUICommUtils::getVersionNum(const QString& fileName)
{
    QString line;
    if (!firstLine(fileName, &line))
        return QString();
    // "LM-Release-2.0" splits into "LM" and "2.0", and the second part is the version. Empty parts
    // are dropped, so a line that starts with the marker has one part only and gives an empty
    // text.
    const QStringList parts = line.split(QStringLiteral("-Release-"), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    QString v = parts.at(1);
    v.remove(QLatin1Char('\r'));
    v.remove(QLatin1Char('\n'));
    return v;
}

bool CUICommUtils::isModuleExists() { return moduleType() != 255; }
bool CUICommUtils::isJUXModule()
{
    // Read once into a variable so that both bounds are tested against the same answer.
    const int t = moduleType();
    return t >= 1 && t <= 14;
}
bool CUICommUtils::isWEMCarrierModule() { return moduleType() == 16; }
bool CUICommUtils::isWEM4700Module() { return moduleType() == 17; }
bool CUICommUtils::isJUXLM720SMModule() { return moduleType() == 53; }
bool CUICommUtils::isJUXSHDSLModule() { return moduleType() == 54; }
bool CUICommUtils::isJUXANYDSLModule() { return moduleType() == 55; }
bool CUICommUtils::isJUXWIFIModule() { return moduleType() == 56; }
bool CUICommUtils::isOSAModule() { return moduleType() == 103; }
bool CUICommUtils::isComboModule() { return moduleType() == 123; }
bool CUICommUtils::isSLMModule() { return moduleType() == 124; }
bool CUICommUtils::isCFP2Module() { return moduleType() == 125; }

QString CUICommUtils::getCurrentBoardType()
{
    // The first test that holds wins. OTDR depends on mark files and not on the type number, so
    // its place matters: type 5 with a mark is "OTDR", not "WEM", while types 123 and 103 come
    // before the marks. Types not covered here, such as 16, give an empty text.
    const struct {
        bool (*test)();
        const char* text;
    } order[] = {
        {isComboModule, "Combo"}, {isOSAModule, "OSA"}, {isOTDRModule, "OTDR"},        {isJUXModule, "WEM"},
        {isSLMModule, "SLM"},     {isCFP2Module, "CFP2"}, {isJUXLM720SMModule, "LM720SM"},
    };
    for (const auto& o : order)
        if (o.test())
            return QLatin1String(o.text);
    return QString();
}

// Blocks the caller for the copy, which may take up to its 60 second limit, and one more second.
// Any difference between the two texts counts, not only a newer version; if neither can be read,
// both are empty and the answer is false.
bool CUICommUtils::isNeedUpgrade()
{
    fetchVendorCopy();
    b500::clock().sleepMs(1000);
    const QString curVer = getVersionNum(kVendorInfo);
    const QString oldVer = getVersionNum(kVendorCopy);
    return curVer != oldVer;
}

// Returns -1 for an unusable name or no process, -2 when pidof could not be started, 0 when the
// output is no single number, and otherwise the process id.
int CUICommUtils::pidof(const QString& procName)
{
    const QByteArray name = procName.toUtf8();
    if (!usableProcName(name))
        return -1;
    b500::ProcessOptions options;
    options.timeoutMs = 5000;
    options.maxOutput = 4096;
    // The "--" ends the options, so a name that begins with a hyphen is still taken as a name.
    const b500::ProcessResult r = b500::runProcess({"pidof", "--", name.toStdString()}, options);
    if (!r.started)
        return -2;
    const QString out = commutils::pidofText(QByteArray::fromStdString(r.out));
    qDebug().noquote() << QStringLiteral("%1 -- %2").arg(procName, out);
    return commutils::pidofValue(out);
}

QString CUICommUtils::getModuleSerial(bool& ok)
{
    QString line;
    // The line is trimmed inside the condition, after a successful read, so a file holding only
    // blanks counts as having no serial.
    ok = firstLine(kModuleSerial, &line) && !(line = line.trimmed()).isEmpty();
    return ok ? line : QString();
}

QString CUICommUtils::getModuleID(bool& ok)
{
    QString line;
    // The line must begin with "valid:wem" after trimming; "valid:wem5" gives "wem5".
    // getValidModeName compares this shortened form with the module ids of the profile.
    ok = firstLine(kModuleId, &line) && (line = line.trimmed()).startsWith(QLatin1String("valid:wem"));
    return ok ? line.remove(QStringLiteral("valid:")) : QString();
}

bool CUICommUtils::isWifiAnalyzerSupported()
{
    b500::ProcessOptions options;
    options.timeoutMs = 10000;
    const b500::ProcessResult r = b500::runProcess({"lsusb"}, options);
    // If lsusb cannot be started the answer is true. Otherwise it is true unless a line of the
    // output holds the id that listsWifiAnalyzer looks for.
    if (!r.started)
        return true;
    return !commutils::listsWifiAnalyzer(QByteArray::fromStdString(r.out));
}
