/*
 * Saves and loads small key/value profiles as XML. Both directions turn the path into a unit path
 * and share one bounded file reader and one strict parser. A save can merge the old file's items
 * with the new ones, checks the result against the loader's limits, builds the whole document in
 * memory and only then replaces the target. A load fills its map only after reading and parsing
 * have both succeeded. Helpers report failure through a bool and an error text, which the public
 * classes keep as their last error.
 */
#include "xmlprofile.h"

#include "unitpath.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace {

// One-shot flag: the save that reaches the commit step takes it and resets it in one atomic
// exchange, so a save refused earlier leaves it set.
std::atomic<bool> g_failNextCommit{false};

QString unitFile(const QString& path) { return QString::fromStdString(b500::unitPath(path.toStdString())); }

// "<name></name>" or "<name/>" -> "name"; empty when rootText is anything else.
QString rootName(const QString& rootText)
{
    static const QRegularExpression re(
        QStringLiteral("^<([A-Za-z_][A-Za-z0-9_.-]*)\\s*(?:/>|>\\s*</\\1\\s*>)$"));
    // The backreference makes both tags agree: "<a></a>" and " <a/> " give "a", while "<a></b>" or
    // "<a>x</a>" give an empty string.
    QRegularExpressionMatch m = re.match(rootText.trimmed());
    return m.hasMatch() ? m.captured(1) : QString();
}

// Characters that survive a write and a parse unchanged: XML 1.0 text without
// carriage returns (a parser folds them into line feeds).
bool storable(const QString& text)
{
    for (QChar c : text) {
        ushort u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n') || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

// Reads a whole regular file of at most maxBytes without following a symlink.
bool readProfileFile(const QString& path, qint64 maxBytes, QByteArray* out, QString* error)
{
    QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat check then
    // refuses it. O_NOFOLLOW makes a symlink as last path component fail with ELOOP.
    int fd = open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("not a regular file") : QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
    } else if (st.st_size > maxBytes) {
        *error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    } else {
        // The file may grow between fstat and read: read one byte more than
        // allowed and refuse when it arrives.
        out->resize(int(maxBytes) + 1);
        qint64 got = 0;
        for (;;) {
            // With a limit of 65536 the buffer holds 65537 bytes. A file of exactly 65536 leaves
            // room for one more byte, so the next read returns 0 for end of file, not for a full
            // buffer. If that byte does arrive, the file is refused.
            ssize_t n = read(fd, out->data() + got, size_t(out->size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *error = QString::fromLocal8Bit(strerror(errno));
                break;
            }
            if (n == 0) {
                ok = true;
                break;
            }
            got += n;
            if (got > maxBytes) {
                *error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
                break;
            }
        }
        out->resize(int(got));
    }
    close(fd);
    return ok;
}

// Parses a profile; false with *error on anything but a plain profile.
bool parseProfile(const QByteArray& bytes, QMap<QString, QString>* items, QString* error)
{
    QXmlStreamReader r(bytes);
    // The root element sits at depth 1 and its direct children at depth 2; deeper or differently
    // named elements are skipped without an error.
    int depth = 0;
    int count = 0;
    while (!r.atEnd()) {
        QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference) {
            *error = QStringLiteral("document type declarations and entities are not allowed");
            return false;
        }
        if (t == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth != 2 || r.name() != QLatin1String("item") || !r.attributes().hasAttribute(QLatin1String("key")))
            continue;
        QString key = r.attributes().value(QLatin1String("key")).toString();
        // A child element inside an item raises a reader error here, which ends the loop and is
        // reported below it.
        QString value = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        --depth;  // readElementText consumed the end element
        if (r.hasError())
            break;
        // Counted before the duplicate check, so repeated keys also use up the limit.
        if (++count > CXmlProfileLoad::MaxItems) {
            *error = QStringLiteral("more than %1 items").arg(CXmlProfileLoad::MaxItems);
            return false;
        }
        if (key.size() > CXmlProfileLoad::MaxKeyChars || value.size() > CXmlProfileLoad::MaxValueChars) {
            *error = QStringLiteral("key or value too long");
            return false;
        }
        if (!items->contains(key))
            items->insert(key, value);
    }
    // atEnd() also turns true on an error, so malformed or truncated input ends the loop normally
    // and is only told apart here.
    if (r.hasError()) {
        *error = QStringLiteral("line %1: %2").arg(r.lineNumber()).arg(r.errorString());
        return false;
    }
    return true;
}

}  // namespace

void CXmlProfileSave::failNextCommitForTest() { g_failNextCommit = true; }

bool CXmlProfileSave::fail(const QString& path, const QString& reason)
{
    m_lastError = reason;
    fprintf(stderr, "CXmlProfileSave: %s: %s\n", path.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
    return false;
}

bool CXmlProfileSave::SaveConfigData(const QString& path, const QString& rootText,
                                     const QMap<QString, QString>& items, bool replace)
{
    m_lastError.clear();
    if (path.isEmpty())
        return fail(path, QStringLiteral("no path"));
    QString root = rootName(rootText);
    if (root.isEmpty())
        return fail(path, QStringLiteral("root element \"%1\" is not one empty element").arg(rootText));

    const QString target = unitFile(path);
    struct stat st;
    // lstat looks at a symlink itself, not at what it points to. A missing target fails the call
    // and passes, since the save will create it.
    if (lstat(QFile::encodeName(target).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(path, QStringLiteral("not a regular file"));

    // Merging keeps the keys of a readable old file that `items` does not name.
    QMap<QString, QString> all;
    QByteArray oldBytes;
    QString ignored;
    // An old file that cannot be read or parsed counts as empty, and its error text is dropped;
    // clearing removes items parsed before the error.
    if (!replace && readProfileFile(target, CXmlProfileLoad::MaxFileBytes, &oldBytes, &ignored) &&
        !parseProfile(oldBytes, &all, &ignored))
        all.clear();
    // New values win: old {a=1, b=2} with items {b=3} gives {a=1, b=3}.
    for (auto it = items.constBegin(); it != items.constEnd(); ++it)
        all.insert(it.key(), it.value());

    // Checked after the merge, because 200 old and 100 new distinct keys, each acceptable alone,
    // make 300 and would no longer load.
    if (all.size() > CXmlProfileLoad::MaxItems)
        return fail(path, QStringLiteral("more than %1 items").arg(CXmlProfileLoad::MaxItems));
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (it.key().size() > CXmlProfileLoad::MaxKeyChars || it.value().size() > CXmlProfileLoad::MaxValueChars)
            return fail(path, QStringLiteral("key or value too long: \"%1\"").arg(it.key().left(80)));
        if (!storable(it.key()) || !storable(it.value()))
            return fail(path, QStringLiteral("control character in \"%1\"").arg(it.key().left(80)));
    }

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(4);
    w.writeStartDocument();
    w.writeStartElement(root);
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        w.writeStartElement(QStringLiteral("item"));
        w.writeAttribute(QStringLiteral("key"), it.key());
        w.writeCharacters(it.value());
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    // The item limits do not imply this one: 256 values of 1024 characters already exceed 64 KiB.
    if (xml.size() > CXmlProfileLoad::MaxFileBytes)
        return fail(path, QStringLiteral("profile larger than %1 bytes").arg(CXmlProfileLoad::MaxFileBytes));

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return fail(path, file.errorString());
    if (file.write(xml) != xml.size()) {
        // The error text is taken before cancelWriting(), which may change the file's state.
        QString why = file.errorString();
        file.cancelWriting();
        return fail(path, why);
    }
    // Set on the temporary file before the rename, so the profile appears under its name already
    // with mode 0644.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (g_failNextCommit.exchange(false)) {
        file.cancelWriting();
        // After cancelWriting() the commit discards the temporary file and leaves the target as it
        // was.
        file.commit();
        return fail(path, QStringLiteral("commit refused (test hook)"));
    }
    if (!file.commit())  // flushes, syncs and renames over the target
        return fail(path, file.errorString());
    return true;
}

CXmlProfileLoad::CXmlProfileLoad(const QString& path)
{
    // An empty path leaves lastError() empty here, whereas LoadPath() itself reports it as an
    // error.
    if (!path.isEmpty())
        LoadPath(path);
}

bool CXmlProfileLoad::LoadPath(const QString& path)
{
    m_items.clear();
    m_lastError.clear();
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("no path");
        return false;
    }
    QByteArray bytes;
    // Parsed into a local map so that a failure halfway leaves m_items empty.
    QMap<QString, QString> items;
    if (!readProfileFile(unitFile(path), MaxFileBytes, &bytes, &m_lastError) ||
        !parseProfile(bytes, &items, &m_lastError))
        return false;
    m_items = items;
    return true;
}

QString CXmlProfileLoad::GetValueByKey(const QString& key) const { return m_items.value(key); }

}  // namespace storage
