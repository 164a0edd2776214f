// Renders the application's SVG icon into square PNG files of the given sizes:
//   render_icon <icon.svg> <output-directory> <size>...
//   render_icon <icon.svg> <file.ico> <size>...
// writes <output-directory>/<size>x<size>/apps/quorvane-insights.png for each size, the layout of
// an icon theme. When the output ends in .ico, writes one Windows icon file holding every size
// (each image PNG-compressed, which Windows Vista and later read for every size).
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <QtEndian>

#include <cstdio>

namespace {

// ICONDIR, then one ICONDIRENTRY per image, then the images. A width or height of 0 means 256.
bool writeIco(const QString& path, const QList<QImage>& images) {
    QByteArray header;
    QByteArray data;
    auto put16 = [](QByteArray& out, quint16 v) {
        char bytes[2];
        qToLittleEndian(v, bytes);
        out.append(bytes, 2);
    };
    auto put32 = [](QByteArray& out, quint32 v) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        out.append(bytes, 4);
    };
    put16(header, 0);
    put16(header, 1);
    put16(header, static_cast<quint16>(images.size()));
    const quint32 firstImage = 6 + 16 * static_cast<quint32>(images.size());
    for (const QImage& image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.width() > 256 || !image.save(&buffer, "PNG"))
            return false;
        header.append(static_cast<char>(image.width() == 256 ? 0 : image.width()));
        header.append(static_cast<char>(image.height() == 256 ? 0 : image.height()));
        header.append('\0'); // no palette
        header.append('\0');
        put16(header, 1);  // colour planes
        put16(header, 32); // bits per pixel
        put32(header, static_cast<quint32>(png.size()));
        put32(header, firstImage + static_cast<quint32>(data.size()));
        data.append(png);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + data) == header.size() + data.size();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: render_icon <icon.svg> <output-directory> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const bool ico = args[2].endsWith(QLatin1String(".ico"));
    QList<QImage> images;
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size <= 0 || size > (ico ? 256 : 4096)) {
            std::fprintf(stderr, "render_icon: not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        if (ico) {
            images.append(image.convertToFormat(QImage::Format_ARGB32));
            continue;
        }
        if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/quorvane-insights.png"))) {
            std::fprintf(stderr, "render_icon: cannot write into %s\n", qPrintable(dir));
            return 1;
        }
    }
    if (ico && !writeIco(args[2], images)) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
