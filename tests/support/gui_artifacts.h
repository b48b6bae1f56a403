// Grabs that GUI tests leave for a reviewer to look at.
#pragma once

#include <QString>

class QWidget;

namespace b500test {

// Saves widget->grab() as <source tree>/build/test-artifacts/<area>/<name>.png
// (the directory is made when missing) and returns the file's path, or an
// empty string when the grab could not be written.
QString saveGrab(QWidget* widget, const QString& area, const QString& name);

}  // namespace b500test
