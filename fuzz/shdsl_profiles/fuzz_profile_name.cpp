// Any text typed as a profile name: an accepted name always names a file
// directly inside the profile directory, never a reserved one.
#include "retrain_profiles.h"

#include <QFileInfo>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString dir = QStringLiteral("/home/root/b500-prof/shdsl/retrain-setup");
    const QStringList reserved{"Delete", "Save", "Save as...", "Default"};
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    QString path;
    if (!retrainprofiles::checkName(dir, name, reserved, &path).isEmpty())
        return 0;
    QFileInfo info(path);
    if (info.path() != dir || info.fileName() != name + QStringLiteral(".xml"))
        abort();
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.startsWith(QLatin1Char('.')) ||
        name.size() > 200 || (name + QStringLiteral(".xml")).toUtf8().size() > 255)
        abort();
    for (const QString& r : reserved + QStringList{"ccm"})
        if (name.compare(r, Qt::CaseInsensitive) == 0)
            abort();
    return 0;
}
