/*
 * Loads the unit's small files with a size bound, and replaces them whole. A read goes through
 * hostPath(), openRegular() and readUpTo(), and for XML on to QDomDocument. On the writing side
 * storableText() vets a text and serializeChecked() the finished bytes; both belong before
 * writeAtomically(), which stores whatever bytes it is given. The only state kept between calls
 * that a caller can change is the hook pointer.
 */
#include "commutils_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <QXmlInputSource>

#include "unitpath.h"

namespace commutils {

namespace {

// Null means no hook. The pointer is not locked, so set it while no other thread is writing.
void (*g_beforeCommit)() = nullptr;

// A descriptor closed on every path.
struct Fd {
    // Negative means nothing to close. A copy would close the same descriptor twice, so pass an Fd
    // by pointer.
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens a unit file for reading without blocking (a FIFO opens at once) and
// only keeps it when it is a regular file.
bool openRegular(const QString& path, Fd* fd, qint64* size)
{
    const QByteArray host = QFile::encodeName(hostPath(path));
    // O_NOCTTY keeps a terminal from becoming the controlling one before fstat() can refuse it;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    fd->fd = ::open(host.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd->fd < 0)
        return false;
    // Asks the open descriptor, not the path, so the file checked is the file read. On refusal the
    // caller's Fd still closes it.
    struct stat st;
    if (fstat(fd->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = st.st_size;
    return true;
}

// Reads up to max bytes; the size on disk is only a hint.
bool readUpTo(int fd, qint64 max, QByteArray* out)
{
    out->clear();
    char buf[16384];
    while (out->size() < max) {
        // Caps the last read so out never exceeds max: with max 1048577 and 1048576 bytes held,
        // want is 1.
        const qint64 want = qMin<qint64>(sizeof buf, max - out->size());
        const ssize_t n = ::read(fd, buf, size_t(want));
        if (n < 0) {
            // A signal came before any data; the read is simply repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        out->append(buf, int(n));
    }
    return true;
}

QTextCodec* codecOf(const QDomDocument& doc)
{
    // The same reading of the declaration QDomDocument::save makes.
    const QDomNode first = doc.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml")) {
        static const QRegularExpression re(
            QStringLiteral("encoding\\s*=\\s*((\"([^\"]*)\")|('([^']*)'))"));
        const QRegularExpressionMatch m = re.match(first.toProcessingInstruction().data());
        // Group 3 holds a double-quoted name, group 5 a single-quoted one; the group that took no
        // part is empty. A name Qt has no codec for falls through to UTF-8.
        QString enc = m.captured(3);
        if (enc.isEmpty())
            enc = m.captured(5);
        if (!enc.isEmpty())
            if (QTextCodec* c = QTextCodec::codecForName(enc.toLatin1()))
                return c;
    }
    return QTextCodec::codecForName("UTF-8");
}

bool xmlChar(uint c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

QString hostPath(const QString& path)
{
    if (path.startsWith(QLatin1String(":/")))
        return path;
    return QFile::decodeName(b500::unitPath(QFile::encodeName(path).toStdString()).c_str());
}

// lstat() does not follow links, so a dangling link counts as existing.
bool unitExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(hostPath(path)).constData(), &st) == 0;
}

Load readSmallFile(const QString& path, QByteArray* bytes, qint64 maxBytes)
{
    bytes->clear();
    // Resources live inside the program, where open() cannot reach them, so QFile reads them.
    if (path.startsWith(QLatin1String(":/"))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Load::CannotOpen;
        *bytes = file.read(maxBytes + 1);
        return bytes->size() > maxBytes ? Load::CannotParse : Load::Ok;
    }
    Fd fd;
    qint64 size = 0;
    if (!openRegular(path, &fd, &size))
        return Load::CannotOpen;
    if (size > maxBytes)
        return Load::CannotParse;
    // Asks for one byte over the limit, so a file that grew after fstat(), or whose reported size
    // is too small, is still caught: by default 1048577 bytes held means too long.
    if (!readUpTo(fd.fd, maxBytes + 1, bytes))
        return Load::CannotParse;
    return bytes->size() > maxBytes ? Load::CannotParse : Load::Ok;
}

// Call it only with a failure: Load::Ok would get the "can not parse" text.
QString loadMessage(Load failure, const QString& path)
{
    return (failure == Load::CannotOpen ? QStringLiteral("File: %1 can not open.")
                                        : QStringLiteral("File: %1 can not parse."))
        .arg(path);
}

Load loadXml(const QString& path, QDomDocument* doc)
{
    QByteArray bytes;
    const Load l = readSmallFile(path, &bytes);
    if (l != Load::Ok)
        return l;
    return doc->setContent(bytes, false) ? Load::Ok : Load::CannotParse;
}

bool readFirstLine(const QString& path, QByteArray* line)
{
    line->clear();
    Fd fd;
    qint64 size = 0;
    if (!openRegular(path, &fd, &size))
        return false;
    QByteArray head;
    if (!readUpTo(fd.fd, kMaxFirstLine, &head))
        return false;
    // Without a newline in the bytes read, all of them count as the line, so a longer first line
    // comes back cut at kMaxFirstLine and still returns true.
    const int nl = head.indexOf('\n');
    *line = nl < 0 ? head : head.left(nl);
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

// Walks UTF-16 units: 0xD83D 0xDE00 passes as a pair, 0xD83D alone fails.
bool storableText(const QDomDocument& doc, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;  // a pair: a character beyond the BMP, which XML allows
        } else if (c.isLowSurrogate() || !xmlChar(c.unicode())) {
            return false;
        }
    }
    // The encoding can be narrower than XML: a document declared ISO-8859-1 refuses the euro sign,
    // U+20AC.
    return codecOf(doc)->canEncode(text);
}

QByteArray serialize(const QDomDocument& doc)
{
    QByteArray out;
    QTextStream stream(&out, QIODevice::WriteOnly);
    // Only the starting codec; save() switches the stream to the encoding the document declares.
    stream.setCodec("UTF-8");
    doc.save(stream, 4, QDomNode::EncodingFromDocument);
    stream.flush();
    return out;
}

// On false, bytes still holds the rejected text, so test the result before storing it.
bool serializeChecked(const QDomDocument& doc, QByteArray* bytes)
{
    bytes->clear();
    QTextStream stream(bytes, QIODevice::WriteOnly);
    stream.setCodec("UTF-8");
    doc.save(stream, 4, QDomNode::EncodingFromDocument);
    // The bytes must be complete before they are decoded below, and stream.codec() names the codec
    // really used only after save().
    stream.flush();
    // The text as written, against the text QDomDocument's reader will take
    // from those bytes (it sniffs the encoding from the first bytes itself).
    const QString written = stream.codec()->toUnicode(*bytes);
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    QXmlInputSource reader;
    reader.setData(*bytes);
    const QString read = reader.data();
QT_WARNING_POP
    return read == written;
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QString host = hostPath(path);
    // The owner of what is there now (through a link: its target).
    struct stat before;
    const bool existed = ::stat(QFile::encodeName(host).constData(), &before) == 0;

    QSaveFile file(host);
    // Unbuffered, so a short write shows here and not in a flush whose error
    // commit() would not look at; the sync is ours for the same reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // Syncing before the rename keeps a power loss from leaving the new name on incomplete data.
    if (file.write(bytes) != bytes.size() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    // At this point the temporary file is complete and the target still holds its old content.
    if (g_beforeCommit)
        g_beforeCommit();
    if (!file.commit())
        return false;
    // The rename puts a new file in place, owned by the writing process, so the earlier owner and
    // group are set again. A failed chown is ignored: the content is already stored and the result
    // stays true.
    if (existed) {
        // Resolves a link to its target, since chown() must reach the file just replaced; an empty
        // result falls back to host.
        const QString target = QFileInfo(host).canonicalFilePath();
        const QByteArray t = QFile::encodeName(target.isEmpty() ? host : target);
        struct stat after;
        if (::stat(t.constData(), &after) == 0 && (after.st_uid != before.st_uid || after.st_gid != before.st_gid))
            (void)::chown(t.constData(), before.st_uid, before.st_gid);
    }
    return true;
}

void setBeforeCommitHook(void (*hook)()) { g_beforeCommit = hook; }

// Volume 50 (0x32) gives 0x3232. Higher bits are dropped, not clamped, so 256 gives 0.
int volumeLevelWord(int vol)
{
    const int level = vol & 0xFF;
    return level | (level << 8);
}

}  // namespace commutils
