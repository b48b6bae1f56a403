/*
 * Serves cut-outs and their masks through QPixmapCache in layers: a mask is made from a cut-out, a
 * cut-out from a decoded sheet, and each layer looks under its own key prefix before doing the
 * work.
 */
#include "images.h"

#include <QPixmapCache>

// The resource lives in this static library, so its registration has to be
// referenced from code that is linked in, or the linker drops it.
void registerImageResources()
{
    // The static initialiser runs once, so repeated calls cost only a test.
    static const bool done = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)done;
}

QString spriteKey(const QString& path, const QRect& rect)
{
    return QStringLiteral("sprite:%1:%2,%3,%4,%5").arg(path).arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

static QPixmap loadImage(const QString& path)
{
    const QString key = QStringLiteral("image:") + path;
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    // A failed load is not cached, so the next request tries the file again.
    if (!pm.load(path))
        return QPixmap();
    QPixmapCache::insert(key, pm);
    return pm;
}

QPixmap spriteCutout(const QString& path, const QRect& rect)
{
    const QString key = spriteKey(path, rect);
    QPixmap cut;
    if (QPixmapCache::find(key, &cut))
        return cut;
    const QPixmap image = loadImage(path);
    if (image.isNull())
        return QPixmap();
    // The key holds the rectangle as requested, the pixmap only its clipped part: (90, 0, 20, 10)
    // on a 100 pixel wide sheet yields 10 x 10.
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return QPixmap();
    cut = image.copy(r);
    QPixmapCache::insert(key, cut);
    return cut;
}

QBitmap spriteCutoutMask(const QString& path, const QRect& rect)
{
    const QString key = QStringLiteral("mask:") + spriteKey(path, rect);
    QPixmap mask;
    if (QPixmapCache::find(key, &mask))
        return QBitmap(mask);
    const QPixmap cut = spriteCutout(path, rect);
    if (cut.isNull())
        return QBitmap();
    QBitmap bm = cut.createHeuristicMask(true);
    QPixmapCache::insert(key, bm);
    return bm;
}
