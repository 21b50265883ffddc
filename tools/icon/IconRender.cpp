// brevin-icon IN.svg OUT.png SIZE: renders an SVG file into a square PNG of SIZE pixels with a
// transparent background.
// brevin-icon IN.svg OUT.ico SIZE...: renders it once per size (1 to 256 pixels) into one
// Windows icon file, each picture stored as a PNG (which Windows reads at every size).
// Exit code 0 on success, 1 on a failure (with a message), 2 on wrong usage.

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace
{

QImage Render(QSvgRenderer &ARenderer, int ASize)
{
    QImage image(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    ARenderer.render(&painter);
    return image;
}

QByteArray Png(const QImage &AImage)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, "PNG");
    return bytes;
}

template <typename T> void Append(QByteArray &AOut, T AValue)
{
    char bytes[sizeof(T)];
    qToLittleEndian(AValue, bytes);
    AOut.append(bytes, sizeof(T));
}

// An ICO file: a 6-byte header, a 16-byte entry per picture, then the pictures.
QByteArray Ico(const QList<QByteArray> &APngs, const QList<int> &ASizes)
{
    QByteArray out;
    Append<quint16>(out, 0); // reserved
    Append<quint16>(out, 1); // an icon
    Append<quint16>(out, quint16(APngs.size()));
    quint32 offset = quint32(6 + 16 * APngs.size());
    for (qsizetype i = 0; i < APngs.size(); ++i) {
        const int size = ASizes.at(i);
        Append<quint8>(out, quint8(size >= 256 ? 0 : size)); // width, 0 for 256
        Append<quint8>(out, quint8(size >= 256 ? 0 : size)); // height
        Append<quint8>(out, 0);                              // no palette
        Append<quint8>(out, 0);                              // reserved
        Append<quint16>(out, 1);                             // colour planes
        Append<quint16>(out, 32);                            // bits per pixel
        Append<quint32>(out, quint32(APngs.at(i).size()));
        Append<quint32>(out, offset);
        offset += quint32(APngs.at(i).size());
    }
    for (const QByteArray &png : APngs)
        out.append(png);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool ico =
        args.size() >= 3 && args[2].endsWith(QLatin1String(".ico"), Qt::CaseInsensitive);
    const int maxSize = ico ? 256 : 4096;
    QList<int> sizes;
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size <= 0 || size > maxSize) {
            sizes.clear();
            break;
        }
        sizes.append(size);
    }
    if (sizes.isEmpty() || (!ico && sizes.size() != 1)) {
        std::fputs("usage: brevin-icon IN.svg OUT.png SIZE\n"
                   "       brevin-icon IN.svg OUT.ico SIZE... (1 to 256)\n",
                   stderr);
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "brevin-icon: %s is no SVG picture\n", qPrintable(args[1]));
        return 1;
    }
    bool written = false;
    if (ico) {
        QList<QByteArray> pngs;
        for (const int size : sizes)
            pngs.append(Png(Render(renderer, size)));
        QFile file(args[2]);
        const QByteArray bytes = Ico(pngs, sizes);
        written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    } else {
        written = Render(renderer, sizes.first()).save(args[2], "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "brevin-icon: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
