#include "ismount.h"

#include "unitpath.h"

#include <QFile>

bool ismount(const QString& path)
{
    QFile mounts(QString::fromStdString(b500::unitPath("/proc/mounts")));
    if (!mounts.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!mounts.atEnd()) {
        if (QString::fromLocal8Bit(mounts.readLine()).contains(path))
            return true;
    }
    return false;
}
