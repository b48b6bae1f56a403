#pragma once

#include <QString>

// True when path occurs anywhere in a line of "/proc/mounts" (a plain,
// case-sensitive substring test); false when the list cannot be read.
bool ismount(const QString& path);
