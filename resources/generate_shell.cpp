// Draws the frame's and the splash window's pictures and the program icon
// (our own artwork) with QPainter. Build and run from this folder:
//   g++ -std=c++20 -fPIC generate_shell.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/generate_shell
//   QT_QPA_PLATFORM=offscreen /tmp/generate_shell && \
//   convert /tmp/lens16.png /tmp/lens24.png /tmp/lens32.png /tmp/lens48.png /tmp/lens64.png /tmp/lens256.png lens.ico
// Writes pat5.jpg, Corvantis_splash.jpg, logout.png, minimize.png,
// Trelvane.png, search.png into the working directory and the icon sizes into /tmp.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <functional>

namespace {

// The accent blue is used for the splash's rule lines and the minimize icon's strip; kLight is the
// light stroke and bar of the button icons.
const QColor kAccent(0x3a, 0xa0, 0xd8);
const QColor kLight(0xe8, 0xf4, 0xfb);

// Premultiplied ARGB, so the default transparent fill gives icons a clear background; opaque
// pictures pass a fill colour and are converted before they are saved as JPEG.
QImage canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Antialiasing for shapes, scaled pixmaps and text, set on each painter before it draws.
void setup(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// The lens: a ring with a glass of blue gradient, a highlight and a handle,
// inside a square of side `s` at (x, y).
void drawLens(QPainter &p, qreal x, qreal y, qreal s, bool withPerson = false)
{
    // The glass radius and centre are fractions of `s`. For s = 48, r is 16.32 and the centre lies
    // at (19.2, 19.2) from the square's corner.
    const qreal r = s * 0.34;
    const QPointF c(x + s * 0.40, y + s * 0.40);
    // handle
    QPen handle(QColor(0x2b, 0x33, 0x3d), s * 0.13, Qt::SolidLine, Qt::RoundCap);
    // The handle is drawn first so that the glass, drawn after it, covers its inner end. It runs
    // from 0.75 r along the diagonal out of the centre to 0.90 s.
    p.setPen(handle);
    const QPointF from = c + QPointF(r * 0.75, r * 0.75);
    const QPointF to(x + s * 0.90, y + s * 0.90);
    p.drawLine(from, to);
    QPen handleLight(QColor(0x6b, 0x7a, 0x8a), s * 0.05, Qt::SolidLine, Qt::RoundCap);
    p.setPen(handleLight);
    p.drawLine(from + QPointF(-s * 0.01, s * 0.01) + (to - from) * 0.15, to + QPointF(-s * 0.02, -s * 0.00));
    // glass
    QRadialGradient glass(c - QPointF(r * 0.35, r * 0.35), r * 1.4);
    glass.setColorAt(0.0, QColor(0xc8, 0xe9, 0xfb));
    glass.setColorAt(0.45, QColor(0x4f, 0xa7, 0xdb));
    glass.setColorAt(1.0, QColor(0x12, 0x3e, 0x63));
    p.setBrush(glass);
    // The outline width has a floor of one pixel, which takes effect when s is below about 13.3.
    p.setPen(QPen(QColor(0x1b, 0x22, 0x2a), qMax<qreal>(1.0, s * 0.075)));
    p.drawEllipse(c, r, r);
    // The circle and curved body shape are filled in a translucent dark blue over the glass,
    // before the highlight and ring so those stay on top.
    if (withPerson) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x0d, 0x26, 0x3b, 200));
        p.drawEllipse(c + QPointF(0, -r * 0.22), r * 0.24, r * 0.24);
        QPainterPath body;
        body.moveTo(c + QPointF(-r * 0.5, r * 0.62));
        body.cubicTo(c + QPointF(-r * 0.5, r * 0.05), c + QPointF(r * 0.5, r * 0.05), c + QPointF(r * 0.5, r * 0.62));
        body.closeSubpath();
        p.drawPath(body);
    }
    // highlight
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 190), qMax<qreal>(1.0, s * 0.04), Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree: the arc starts at 100 degrees and spans 60, ending at
    // 160, on the upper left of the glass.
    p.drawArc(QRectF(c.x() - r * 0.72, c.y() - r * 0.72, r * 1.44, r * 1.44), 100 * 16, 60 * 16);
    // ring
    p.setPen(QPen(QColor(0x9a, 0xa9, 0xb8), qMax<qreal>(0.8, s * 0.025)));
    // A thin ring just outside the outline, at 1.04 r.
    p.drawEllipse(c, r * 1.04, r * 1.04);
}

void lensIcon(int size, const QString &file)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    setup(p);
    // Only sizes from 32 up draw the figure in the glass; 16 and 24 stay a plain lens.
    drawLens(p, 0, 0, size, size >= 32);
    // The painter is ended before saving so that no painting is still in progress on the image.
    p.end();
    image.save(file);
}

void pattern()
{
    const int n = 160;
    QImage image = canvas(n, n, QColor(0x22, 0x2a, 0x34));
    QPainter p(&image);
    setup(p);
    // A fine diagonal weave; the period divides the tile so it repeats seamlessly.
    for (int k = -n; k <= 2 * n; k += 16) {
        p.setPen(QPen(QColor(255, 255, 255, 14), 1.2));
        p.drawLine(QPointF(k, 0), QPointF(k + n, n));
        p.setPen(QPen(QColor(0, 0, 0, 40), 1.2));
        p.drawLine(QPointF(k + 8, 0), QPointF(k + 8 - n, n));
    }
    p.end();
    // A fixed seed gives the same noise on every run, so the written tile is identical each time
    // the tool runs.
    QRandomGenerator random(5);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const QColor c = image.pixelColor(x, y);
            // bounded(9) gives 0 to 8, so each channel moves by -4 to +4 and is then clamped to
            // 0..255.
            const int d = int(random.bounded(9)) - 4;
            image.setPixelColor(x, y, QColor(qBound(0, c.red() + d, 255), qBound(0, c.green() + d, 255),
                                             qBound(0, c.blue() + d, 255)));
        }
    }
    image.convertToFormat(QImage::Format_RGB32).save(QStringLiteral("pat5.jpg"), "JPG", 92);
}

void splash()
{
    const int w = 1200, h = 600; // the window's proportions, about 2 : 1
    // int(600 * 0.795) is 477, which leaves the bottom 123 rows for the credits band.
    const int band = int(h * 0.795); // the credits band below the picture
    QImage image = canvas(w, h, Qt::black);
    QPainter p(&image);
    setup(p);

    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(0x1f, 0x3a, 0x55));
    sky.setColorAt(0.55, QColor(0x10, 0x1c, 0x2a));
    sky.setColorAt(1, QColor(0x08, 0x0d, 0x14));
    p.fillRect(0, 0, w, band, sky);

    // faint grid of an archive's index cards
    p.setPen(QPen(QColor(255, 255, 255, 10), 1));
    for (int x = 0; x < w; x += 34)
        p.drawLine(x, 0, x, band);
    for (int y = 0; y < band; y += 34)
        p.drawLine(0, y, w, y);

    // glow behind the lens
    const QPointF lensCentre(w * 0.70, band * 0.47);
    // The glow is centred at (840, about 224), has a radius of 432 and fades to fully transparent.
    QRadialGradient glow(lensCentre, w * 0.36);
    glow.setColorAt(0, QColor(0x3a, 0xa0, 0xd8, 110));
    glow.setColorAt(1, QColor(0x3a, 0xa0, 0xd8, 0));
    p.fillRect(0, 0, w, band, glow);

    // cards fanned out under the lens
    p.save();
    // Four cards, each shifted 18 right and 6 up from the previous one and turned -14, -5, 4 and
    // 13 degrees. Each card is painted over the one before, and the inner save and restore reset
    // the transform for the next card.
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.translate(lensCentre + QPointF(-60 + i * 18, 40 - i * 6));
        p.rotate(-14 + i * 9);
        QLinearGradient paper(0, -80, 0, 80);
        paper.setColorAt(0, QColor(0xee, 0xf2, 0xf6, 235));
        paper.setColorAt(1, QColor(0xc4, 0xcf, 0xda, 235));
        p.setPen(QPen(QColor(0, 0, 0, 90), 1.5));
        p.setBrush(paper);
        p.drawRoundedRect(QRectF(-70, -90, 140, 180), 6, 6);
        p.setPen(QPen(QColor(0x5c, 0x6c, 0x7c, 160), 3, Qt::SolidLine, Qt::RoundCap));
        // Five lines per card; the odd-numbered ones are shorter, ending at 30 instead of 50.
        for (int l = 0; l < 5; ++l)
            p.drawLine(QPointF(-50, 10 + l * 16), QPointF(l % 2 ? 30 : 50, 10 + l * 16));
        p.setBrush(QColor(0x8f, 0xa0, 0xb2));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(-50, -72, 46, 56), 4, 4);
        p.restore();
    }
    p.restore();
    // With s = 320, the glass centre lands 12 pixels left of and 32 above the glow's centre, at
    // (828, about 192).
    drawLens(p, lensCentre.x() - 140, lensCentre.y() - 160, 320, true);

    // the name
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(96);
    title.setBold(true);
    title.setLetterSpacing(QFont::PercentageSpacing, 104);
    p.setFont(title);
    QLinearGradient ink(0, 110, 0, 215);
    ink.setColorAt(0, QColor(0xff, 0xff, 0xff));
    ink.setColorAt(1, QColor(0x9c, 0xc9, 0xe4));
    QPainterPath name;
    // The name is drawn as a path so that it can take a gradient fill. The path is first stroked
    // in translucent black, offset by 3 and 4, as a shadow. It is then filled with the gradient
    // that runs from white at y 110 to blue at 215, around the baseline at 205.
    name.addText(QPointF(60, 205), title, QStringLiteral("Trelvane"));
    p.setPen(QPen(QColor(0, 0, 0, 120), 6));
    p.drawPath(name.translated(3, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(name);

    QFont tagline(QStringLiteral("DejaVu Sans"));
    tagline.setPixelSize(28);
    p.setFont(tagline);
    p.setPen(QColor(0x9c, 0xc9, 0xe4));
    p.drawText(QPointF(64, 255), QStringLiteral("Dossiers on persons and cases"));
    p.setPen(kAccent);
    p.drawLine(QPointF(64, 280), QPointF(470, 280));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(20);
    p.setFont(small);
    p.setPen(QColor(0xc8, 0xd6, 0xe2));
    p.drawText(QPointF(64, 318), QStringLiteral("Pictures, annotations, events and relationships"));
    p.drawText(QPointF(64, 346), QStringLiteral("in one place, for every person you follow."));
    p.setPen(QColor(0x7f, 0x95, 0xaa));
    p.drawText(QPointF(64, 410), QStringLiteral("Version 0.1"));

    // the credits band
    QLinearGradient bandShade(0, band, 0, h);
    bandShade.setColorAt(0, QColor(0x0b, 0x11, 0x18));
    bandShade.setColorAt(1, QColor(0x04, 0x06, 0x09));
    // Painted last, the band covers anything drawn below row 477; a 3-pixel accent line marks its
    // top edge.
    p.fillRect(0, band, w, h - band, bandShade);
    p.fillRect(0, band, w, 3, kAccent);
    p.end();
    image.convertToFormat(QImage::Format_RGB32).save(QStringLiteral("Corvantis_splash.jpg"), "JPG", 92);
}

// Button icons are 48-pixel transparent squares. The callback receives the side as a qreal so it
// can place shapes by fractions of s.
void buttonIcon(const QString &file, const std::function<void(QPainter &, qreal)> &draw)
{
    const int s = 48;
    QImage image = canvas(s, s);
    QPainter p(&image);
    setup(p);
    draw(p, s);
    p.end();
    image.save(file);
}

} // namespace

int main(int argc, char **argv)
{
    // The GUI application is created first because QFont and text drawing need it; the build line
    // runs the tool on the offscreen platform.
    QGuiApplication app(argc, argv);
    for (int size : {16, 24, 32, 48, 64, 256})
        lensIcon(size, QStringLiteral("/tmp/lens%1.png").arg(size));
    pattern();
    splash();

    buttonIcon(QStringLiteral("logout.png"), [](QPainter &p, qreal s) {
        // a door standing open and an arrow leaving through it
        p.setPen(QPen(kLight, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0x2e, 0x5d, 0x80));
        p.drawRect(QRectF(s * 0.12, s * 0.10, s * 0.44, s * 0.80));
        // The open leaf is a quadrilateral whose right edge runs from 0.18 to 0.98, reaching below
        // the frame's bottom at 0.90.
        QPolygonF leaf{{s * 0.12, s * 0.10}, {s * 0.36, s * 0.18}, {s * 0.36, s * 0.98}, {s * 0.12, s * 0.90}};
        p.setBrush(QColor(0x1d, 0x4f, 0x73));
        p.drawPolygon(leaf);
        QPen arrow(QColor(0xf0, 0x8a, 0x3c), s * 0.10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(arrow);
        p.drawLine(QPointF(s * 0.46, s * 0.50), QPointF(s * 0.88, s * 0.50));
        // The chevron's tip at 0.89 s lies just past the shaft's end at 0.88 s, on the same row at
        // 0.50 s.
        p.drawPolyline(QPolygonF{{s * 0.72, s * 0.34}, {s * 0.89, s * 0.50}, {s * 0.72, s * 0.66}});
    });
    buttonIcon(QStringLiteral("minimize.png"), [](QPainter &p, qreal s) {
        p.setPen(QPen(kLight, s * 0.06));
        QLinearGradient face(0, s * 0.12, 0, s * 0.86);
        face.setColorAt(0, QColor(0x2e, 0x5d, 0x80));
        face.setColorAt(1, QColor(0x17, 0x33, 0x49));
        p.setBrush(face);
        p.drawRoundedRect(QRectF(s * 0.10, s * 0.14, s * 0.80, s * 0.68), s * 0.08, s * 0.08);
        // An accent strip along the top inside the rounded box, and a light bar near its bottom.
        p.fillRect(QRectF(s * 0.13, s * 0.17, s * 0.74, s * 0.12), kAccent);
        p.setPen(Qt::NoPen);
        p.setBrush(kLight);
        p.drawRoundedRect(QRectF(s * 0.26, s * 0.60, s * 0.48, s * 0.11), s * 0.04, s * 0.04);
    });
    buttonIcon(QStringLiteral("Trelvane.png"), [](QPainter &p, qreal s) {
        // a dossier with the program's lens over it
        p.setPen(QPen(QColor(0x6b, 0x55, 0x2a), s * 0.04));
        p.setBrush(QColor(0xe8, 0xc7, 0x7a));
        QPainterPath folder;
        folder.moveTo(s * 0.04, s * 0.22);
        folder.lineTo(s * 0.30, s * 0.22);
        folder.lineTo(s * 0.36, s * 0.30);
        folder.lineTo(s * 0.80, s * 0.30);
        folder.lineTo(s * 0.80, s * 0.86);
        folder.lineTo(s * 0.04, s * 0.86);
        folder.closeSubpath();
        p.drawPath(folder);
        p.setBrush(QColor(0xf6, 0xdc, 0x9c));
        p.drawRect(QRectF(s * 0.04, s * 0.38, s * 0.76, s * 0.48));
        // The lens sits in the lower right; its square runs from 0.34 s to exactly s.
        drawLens(p, s * 0.34, s * 0.34, s * 0.66);
    });
    // A margin of 2 percent on each side: 0.02 + 0.96 + 0.02 = 1.
    buttonIcon(QStringLiteral("search.png"), [](QPainter &p, qreal s) { drawLens(p, s * 0.02, s * 0.02, s * 0.96); });
    return 0;
}
