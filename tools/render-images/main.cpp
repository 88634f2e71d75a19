// render-images: turns the SVG sources of our pictures into the PNG/JPEG files
// that the resource library embeds.
//
//   render-images <list file> <source dir> <output dir>
//
// Each non-comment line of the list reads
//   <svg, relative to source dir> <output, relative to output dir> <width> <height> [disabled]
// "disabled" also writes <output>_disabled.<ext>: a greyed, faded copy for the
// disabled state of a button. A .jpg output is flattened onto white.

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

QImage renderSvg(const QString &svgPath, QSize size, bool opaque)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::white : Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

// Grey and lighter, with the shape kept: the usual look of a disabled button
// picture on a light button face.
QImage disabledCopy(const QImage &source)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            const int grey = qGray(px);
            const int tone = 120 + grey * 105 / 255;
            line[x] = qAlpha(px) == 0 ? 0 : qRgba(tone, tone, tone, qAlpha(px) * 3 / 4);
        }
    }
    return image;
}

QString withSuffix(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    const QString dir = info.path() == QStringLiteral(".") ? QString() : info.path() + u'/';
    return dir + info.completeBaseName() + suffix + u'.' + info.suffix();
}

bool save(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    const bool jpeg = path.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
    const QImage out = jpeg ? image.convertToFormat(QImage::Format_RGB32) : image;
    return out.save(path, nullptr, jpeg ? 90 : -1);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: render-images <list file> <source dir> <output dir>\n");
        return 2;
    }
    QFile list(args.at(1));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QDir sourceDir(args.at(2));
    const QDir outputDir(args.at(3));

    int failures = 0;
    int lineNumber = 0;
    QTextStream in(&list);
    while (!in.atEnd()) {
        ++lineNumber;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        bool okW = false;
        bool okH = false;
        const int width = parts.size() >= 4 ? parts.at(2).toInt(&okW) : 0;
        const int height = parts.size() >= 4 ? parts.at(3).toInt(&okH) : 0;
        const bool disabled = parts.size() == 5 && parts.at(4) == QStringLiteral("disabled");
        if (parts.size() < 4 || parts.size() > 5 || !okW || !okH || width <= 0 || height <= 0
            || (parts.size() == 5 && !disabled)) {
            std::fprintf(stderr, "%s:%d: bad line\n", qPrintable(args.at(1)), lineNumber);
            ++failures;
            continue;
        }
        const QString svg = sourceDir.filePath(parts.at(0));
        const QString output = outputDir.filePath(parts.at(1));
        const bool jpeg = output.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
        const QImage image = renderSvg(svg, QSize(width, height), jpeg);
        if (image.isNull()) {
            std::fprintf(stderr, "%s: cannot render\n", qPrintable(svg));
            ++failures;
            continue;
        }
        if (!save(image, output)) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(output));
            ++failures;
            continue;
        }
        if (disabled && !save(disabledCopy(image), withSuffix(output, QStringLiteral("_disabled")))) {
            std::fprintf(stderr, "%s: cannot write the disabled copy\n", qPrintable(output));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
