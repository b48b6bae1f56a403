// The compiled-in sprite sheets (":image/...") and the decoded cut-outs the
// widgets paint from.
#pragma once

#include <QBitmap>
#include <QPixmap>
#include <QRect>
#include <QString>

// Makes the ":image/" resources available. Safe to call more than once; every
// widget of the shell that draws a sprite calls it, and main calls it first.
void registerImageResources();

// The rectangle cut out of the image at path, after intersecting it with the
// image (a rectangle reaching past the right or bottom edge is cut back to
// it). A missing image or an empty intersection gives a null pixmap. Decoded
// images and cut-outs are kept in QPixmapCache.
QPixmap spriteCutout(const QString& path, const QRect& rect);

// The heuristic mask of that cut-out (background colour taken from its
// corners, tight clipping); cached like the cut-out.
QBitmap spriteCutoutMask(const QString& path, const QRect& rect);

// The cache key that names one cut-out.
QString spriteKey(const QString& path, const QRect& rect);
