#pragma once

#include <QString>

// True when path occurs anywhere in a line of "/proc/mounts" (a plain,
// case-sensitive substring test); false when the list cannot be read.
bool ismount(const QString& path);

// True when a line of "/proc/mounts" has path as its mount point: the second
// field, its octal escapes (\040 and the like) undone, equal to path. False
// when the list cannot be read.
bool isMountPoint(const QString& path);

// A mount list field with its octal escapes undone.
QByteArray unescapeMountField(const QByteArray& field);
