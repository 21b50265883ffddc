// brevin-icon IN.svg OUT.png SIZE: renders an SVG file into a square PNG of SIZE pixels with a
// transparent background. Exit code 0 on success, 1 on a failure (with a message), 2 on wrong
// usage.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int size = args.size() == 4 ? args[3].toInt(&ok) : 0;
    if (!ok || size <= 0 || size > 4096) {
        std::fputs("usage: brevin-icon IN.svg OUT.png SIZE\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "brevin-icon: %s is no SVG picture\n", qPrintable(args[1]));
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(args[2], "PNG")) {
        std::fprintf(stderr, "brevin-icon: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
