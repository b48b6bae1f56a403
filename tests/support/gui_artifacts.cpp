/*
 * Writes a widget's picture below the source tree, or below the current directory when
 * B500_SOURCE_DIR is unset or empty.
 */
#include "gui_artifacts.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

namespace b500test {

QString saveGrab(QWidget* widget, const QString& area, const QString& name)
{
    const char* src = std::getenv("B500_SOURCE_DIR");
    const QString root = src && *src ? QString::fromLocal8Bit(src) : QDir::currentPath();
    const QString dir = root + "/build/test-artifacts/" + area;
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(dir))
        return QString();
    const QString path = dir + "/" + name + ".png";
    return widget->grab().save(path, "PNG") ? path : QString();
}

}  // namespace b500test
