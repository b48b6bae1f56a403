/*
 * Compares a path with the mount list in two ways, by raw text and by the decoded mount point
 * field.
 */
#include "ismount.h"

#include "unitpath.h"

#include <QFile>

namespace {

QFile* openMounts(QFile& mounts)
{
    mounts.setFileName(QString::fromStdString(b500::unitPath("/proc/mounts")));
    return mounts.open(QIODevice::ReadOnly | QIODevice::Text) ? &mounts : nullptr;
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

}  // namespace

bool ismount(const QString& path)
{
    QFile mounts;
    if (!openMounts(mounts))
        return false;
    while (!mounts.atEnd()) {
        // "/mnt/usb" also matches a line that has "/mnt/usb2", and a path with a space does not
        // match its escaped form.
        if (QString::fromLocal8Bit(mounts.readLine()).contains(path))
            return true;
    }
    return false;
}

QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            // Three octal digits make one byte: for "\040" only the 4 counts, 4 << 3 = 32, a
            // space.
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return out;
}

bool isMountPoint(const QString& path)
{
    QFile mounts;
    if (!openMounts(mounts))
        return false;
    const QByteArray want = path.toLocal8Bit();
    while (!mounts.atEnd()) {
        // Split first, unescape after: a space decoded earlier would cut the path in two.
        const QList<QByteArray> fields = mounts.readLine().simplified().split(' ');
        if (fields.size() >= 2 && unescapeMountField(fields.at(1)) == want)
            return true;
    }
    return false;
}
