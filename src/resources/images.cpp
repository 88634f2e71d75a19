#include "images.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>

QPixmap velmoraPixmap(const QString &path)
{
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap))
        return pixmap;
    if (!QFile::exists(path))
        return pixmap;
    // Named by its format and not guessed: a guess asks every image plugin
    // whether it reads the file, which loads each of them (the SVG module
    // among them) before the built-in PNG reader is tried, some 3 ms of the
    // program's start.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    QImageReader reader(path, dot < 0 ? QByteArray() : path.mid(dot + 1).toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        return pixmap;
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(path, pixmap);
    return pixmap;
}

QIcon velmoraIcon(const QString &name)
{
    QString base = QStringLiteral(":/images/") + name;
    if (base.endsWith(QStringLiteral(".png")))
        base.chop(4);

    QIcon icon;
    const QPixmap normal = velmoraPixmap(base + QStringLiteral(".png"));
    if (normal.isNull())
        return icon;
    icon.addPixmap(normal, QIcon::Normal);
    const QPixmap disabled = velmoraPixmap(base + QStringLiteral("_disabled.png"));
    if (!disabled.isNull())
        icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}
