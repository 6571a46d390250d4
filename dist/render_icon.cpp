// Renders the program's scalable icon at the sizes of the icon theme:
//   render_icon <icon.svg> <output folder> <name> <size>...
// writes <output folder>/<size>x<size>/apps/<name>.png for every size.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Exits with 2 for bad arguments and 1 for read or write failures.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // arguments.at(0) is the program, so at least five entries are needed: the SVG, the folder,
    // the name and one size.
    if (arguments.size() < 5) {
        std::fprintf(stderr, "usage: render_icon <icon.svg> <output folder> <name> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (qsizetype i = 4; i < arguments.size(); ++i) {
        const int size = arguments.at(i).toInt();
        // toInt yields 0 for text that is not a number, so that also stops here. Files written for
        // earlier sizes remain.
        if (size <= 0) {
            std::fprintf(stderr, "render_icon: not a size: %s\n", qPrintable(arguments.at(i)));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The renderer scales the SVG to fill the whole size × size image.
        renderer.render(&painter);
        painter.end();
        // For example, folder "out" and size 48 give "out/48x48/apps".
        const QString folder = arguments.at(2) + QStringLiteral("/%1x%1/apps").arg(size);
        const QString file = folder + QLatin1Char('/') + arguments.at(3) + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !image.save(file)) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
