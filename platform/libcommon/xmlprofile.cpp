#include "xmlprofile.h"

#include "platform_files.h"
#include "unitpath.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace storage {

namespace {

constexpr size_t kMaxProfile = 1 << 20;

// "<name></name>", "<name/>" or "name" -> "name"; empty when it is none.
QString rootName(const QString& rootText)
{
    QString t = rootText.trimmed();
    QString name;
    int i = t.startsWith('<') ? 1 : 0;
    while (i < t.size() && (t[i].isLetterOrNumber() || t[i] == '_' || t[i] == '-' || t[i] == '.'))
        name += t[i++];
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == '_'))
        return QString();
    return name;
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

bool CXmlProfileSave::SaveConfigData(const QString& path, const QString& rootText, const QMap<QString, QString>& items, bool)
{
    QString root = rootName(rootText);
    if (root.isEmpty() || path.isEmpty())
        return false;
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(root);
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        w.writeStartElement("item");
        w.writeAttribute("key", it.key());
        w.writeCharacters(it.value());
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();

    static std::atomic<unsigned> serial{0};
    std::string target = b500::unitPath(path.toStdString());
    std::string tmp = target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(serial++);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, xml) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), target.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

CXmlProfileLoad::CXmlProfileLoad(const QString& path)
{
    if (!path.isEmpty())
        LoadPath(path);
}

bool CXmlProfileLoad::LoadPath(const QString& path)
{
    items_.clear();
    std::vector<unsigned char> bytes;
    if (path.isEmpty() || platform::readBytes(b500::unitPath(path.toStdString()), &bytes, kMaxProfile) != platform::ReadStatus::Ok)
        return false;
    QXmlStreamReader r(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    QMap<QString, QString> items;
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 2) {
                if (r.name() != QLatin1String("item") || !r.attributes().hasAttribute("key"))
                    return false;
                QString key = r.attributes().value("key").toString();
                QString value = r.readElementText();  // fails on nested elements
                if (r.hasError())
                    return false;
                items.insert(key, value);
                --depth;
            } else if (depth > 2) {
                return false;
            }
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    if (r.hasError())
        return false;
    items_ = items;
    return true;
}

QString CXmlProfileLoad::GetValueByKey(const QString& key) const { return items_.value(key); }

}  // namespace storage
