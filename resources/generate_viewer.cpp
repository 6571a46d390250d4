// Draws the viewer's toolbar icons and the lens frame "Magnify.png" (our own
// artwork) with QPainter. Build and run from this folder:
//   g++ -std=c++20 -fPIC generate_viewer.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/generate_viewer
//   QT_QPA_PLATFORM=offscreen /tmp/generate_viewer
// Writes Magnify.png and u-turn.png here, and each icon at 16, 24, 32 and 48
// pixels into /tmp/viewer_icons; then, for every icon name N:
//   convert /tmp/viewer_icons/N-16.png /tmp/viewer_icons/N-24.png /tmp/viewer_icons/N-32.png \
//           /tmp/viewer_icons/N-48.png N.ico

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>

namespace {

// Shared palette: kInk is the default stroke colour, kDark the outline and edge colour, and
// kAccent the fill of highlighted shapes and the colour of the open icon's arrow.
const QColor kInk(0xe8, 0xf4, 0xfb);
const QColor kAccent(0x3a, 0xa0, 0xd8);
const QColor kDark(0x16, 0x22, 0x2e);

// Every icon is drawn in a box of 32 x 32 units scaled to the size asked for.
using Drawing = std::function<void(QPainter &)>;

// Round caps and joins keep stroke ends and corners soft even at 16 pixels.
QPen pen(QColor c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A stroke drawn twice: a dark outline under the light line, so the icon
// reads on light and dark toolbars alike.
void stroke(QPainter &p, const QPainterPath &path, qreal w, QColor c = kInk)
{
    p.setBrush(Qt::NoBrush);
    // The outline is 2.2 units wider, so it shows 1.1 units on each side of the light line; it
    // must be drawn first or it would cover that line.
    p.setPen(pen(kDark, w + 2.2));
    p.drawPath(path);
    p.setPen(pen(c, w));
    p.drawPath(path);
}

// Adds two barbs of length len from tip. angleDeg is the direction of travel (0 right, 90 down,
// since y grows downwards). Each barb leaves along the reversed direction turned 35 degrees either
// way: at 0 degrees with length 6 they end about (-4.9, ±3.4) from the tip.
void arrowHead(QPainterPath &path, QPointF tip, qreal angleDeg, qreal len = 6)
{
    const qreal a = qDegreesToRadians(angleDeg);
    for (qreal side : {-1.0, 1.0}) {
        const qreal b = a + side * qDegreesToRadians(35.0) + M_PI;
        path.moveTo(tip);
        path.lineTo(tip + QPointF(std::cos(b) * len, std::sin(b) * len));
    }
}

// Draws the lens-and-handle glyph of the zoom icons; inside fills a fresh path with the mark,
// which is stroked in white over the glass. The handle starts at (19.5, 19.5), within 10 units of
// the lens centre, so the lens painted after it hides its upper end.
void magnifier(QPainter &p, const std::function<void(QPainterPath &)> &inside)
{
    QPainterPath handle;
    handle.moveTo(19.5, 19.5);
    handle.lineTo(28, 28);
    stroke(p, handle, 4.2, QColor(0xb8, 0xc6, 0xd2));
    // Centred at (10, 10), up and left of the lens centre, with radius 14, so the first colour
    // sits toward the lens's upper-left.
    QRadialGradient glass(QPointF(10, 10), 14);
    glass.setColorAt(0, QColor(0x9f, 0xd6, 0xf5));
    glass.setColorAt(1, QColor(0x1d, 0x5f, 0x8c));
    // The rim gets the same two passes as stroke(): a 4.4 dark ring that also fills the glass,
    // then a 2.2 ink ring with no brush, so the fill is not painted twice.
    p.setPen(pen(kDark, 4.4));
    p.setBrush(glass);
    p.drawEllipse(QPointF(13, 13), 10, 10);
    p.setPen(pen(kInk, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(13, 13), 10, 10);
    QPainterPath mark;
    inside(mark);
    p.setPen(pen(Qt::white, 2.6));
    p.drawPath(mark);
}

// Draws an arc of the circle inscribed in (5, 5, 22, 22), radius 11 around (16, 16), from startDeg
// over spanDeg (positive spans run counter-clockwise), with an arrowhead at its end.
void rotation(QPainter &p, qreal startDeg, qreal spanDeg)
{
    QPainterPath arc;
    const QRectF box(5, 5, 22, 22);
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, spanDeg);
    const QPointF tip = arc.currentPosition();
    // Direction of travel at the end of the arc (angles counter-clockwise, y down).
    const qreal end = qDegreesToRadians(startDeg + spanDeg);
    const qreal sign = spanDeg > 0 ? 1 : -1;
    // Qt places angle t at the centre plus (cos t, -sin t) times the radius, whose derivative is
    // (-sin t, -cos t); sign flips it for clockwise spans. For rotleft the end is 240 degrees: tip
    // about (10.5, 25.5), direction about (0.87, 0.5), right and slightly down.
    const QPointF dir(-std::sin(end) * sign, -std::cos(end) * sign);
    // The head joins the arc's path, so stroke() lays one outline under both arc and barbs.
    arrowHead(arc, tip, qRadiansToDegrees(std::atan2(dir.y(), dir.x())), 7);
    stroke(p, arc, 2.6);
}

// A filled triangle and its hollow mirror image about a dashed axis at x = 16. For the vertical
// variant the painter is rotated 90 degrees and shifted 32 right, mapping (x, y) to (32 - y, x):
// the same coordinates stay inside the box, e.g. (4, 8) lands at (24, 4).
void mirrorPair(QPainter &p, bool horizontal)
{
    // save and restore confine the rotation to this call.
    p.save();
    if (!horizontal) {
        p.translate(32, 0);
        p.rotate(90);
    }
    QPolygonF left{QPointF(4, 8), QPointF(13, 16), QPointF(4, 24)};
    QPolygonF right{QPointF(28, 8), QPointF(19, 16), QPointF(28, 24)};
    p.setPen(pen(kDark, 1.6));
    p.setBrush(kAccent);
    p.drawPolygon(left);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(kInk, 1.8));
    p.drawPolygon(right);
    QPen dashed = pen(kInk, 1.6);
    // Dash and gap lengths count in pen widths, so the pattern scales with the 1.6 width.
    dashed.setDashPattern({1.5, 1.8});
    p.setPen(dashed);
    p.drawLine(QPointF(16, 3), QPointF(16, 29));
    p.restore();
}

// Icon names paired with their drawings, built once on first call. main renders each at every size
// under its name, so the names become file names and must stay distinct.
const std::vector<std::pair<const char *, Drawing>> &icons()
{
    static const std::vector<std::pair<const char *, Drawing>> list = {
        {"ZoomIn",
         [](QPainter &p) {
             // The cross reaches 5 units each way from the lens centre (13, 13), inside the
             // 10-unit glass.
             magnifier(p, [](QPainterPath &m) {
                 m.moveTo(8, 13);
                 m.lineTo(18, 13);
                 m.moveTo(13, 8);
                 m.lineTo(13, 18);
             });
         }},
        {"ZoomOut",
         [](QPainter &p) {
             magnifier(p, [](QPainterPath &m) {
                 m.moveTo(8, 13);
                 m.lineTo(18, 13);
             });
         }},
        {"Zoom100",
         [](QPainter &p) {
             // Two uprights with short slanted tops at x = 10 and x = 17, with two dots at x = 13
             // between them; the dots are half-unit segments that the round caps make round.
             magnifier(p, [](QPainterPath &m) {
                 m.moveTo(8.5, 10);
                 m.lineTo(10, 8.5);
                 m.lineTo(10, 17.5);
                 m.moveTo(13, 10.5);
                 m.lineTo(13, 11);
                 m.moveTo(13, 15);
                 m.lineTo(13, 15.5);
                 m.moveTo(15.5, 10);
                 m.lineTo(17, 8.5);
                 m.lineTo(17, 17.5);
             });
         }},
        {"ZoomToFit",
         [](QPainter &p) {
             p.setPen(pen(kDark, 1.5));
             p.setBrush(QColor(0x1d, 0x5f, 0x8c));
             p.drawRoundedRect(QRectF(9, 9, 14, 14), 2, 2);
             QPainterPath a;
             const QPointF c(16, 16);
             for (QPointF corner : {QPointF(4, 4), QPointF(28, 4), QPointF(4, 28), QPointF(28, 28)}) {
                 // Each arrow starts 45% of the way from the centre to its corner and points
                 // outward: for (4, 4) it runs from (10.6, 10.6), its head angle atan2(-12, -12) =
                 // -135 degrees.
                 const QPointF from = c + (corner - c) * 0.45;
                 a.moveTo(from);
                 a.lineTo(corner);
                 const QPointF d = corner - c;
                 arrowHead(a, corner, qRadiansToDegrees(std::atan2(d.y(), d.x())), 5.5);
             }
             stroke(p, a, 2.2);
         }},
        {"ZoomToWidth",
         [](QPainter &p) {
             // Upright bars at x = 3 and x = 29 with a double arrow between; head angles 180 and 0
             // point the tips left and right.
             QPainterPath a;
             a.moveTo(3, 6);
             a.lineTo(3, 26);
             a.moveTo(29, 6);
             a.lineTo(29, 26);
             a.moveTo(7, 16);
             a.lineTo(25, 16);
             arrowHead(a, QPointF(7, 16), 180);
             arrowHead(a, QPointF(25, 16), 0);
             stroke(p, a, 2.4);
         }},
        {"ZoomToHeight",
         [](QPainter &p) {
             // The width layout turned a quarter: bars at y = 3 and y = 29, heads at -90 (up) and
             // 90 (down).
             QPainterPath a;
             a.moveTo(6, 3);
             a.lineTo(26, 3);
             a.moveTo(6, 29);
             a.lineTo(26, 29);
             a.moveTo(16, 7);
             a.lineTo(16, 25);
             arrowHead(a, QPointF(16, 7), -90);
             arrowHead(a, QPointF(16, 25), 90);
             stroke(p, a, 2.4);
         }},
        {"rotleft", [](QPainter &p) { rotation(p, -30, 270); }},
        {"rotright", [](QPainter &p) { rotation(p, 210, -270); }},
        {"rot180",
         [](QPainter &p) {
             // A half-circle arc from 0 to 180 degrees with its arrow, plus an accent dot at the
             // centre.
             rotation(p, 0, 180);
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             p.drawEllipse(QPointF(16, 16), 3, 3);
         }},
        {"fliphorz", [](QPainter &p) { mirrorPair(p, true); }},
        {"flipvert", [](QPainter &p) { mirrorPair(p, false); }},
        {"grayscale",
         [](QPainter &p) {
             for (int i = 0; i < 5; ++i) {
                 // Five stripes 4.8 wide fill the 24-unit frame from x = 4 to 28; g runs 255, 195,
                 // 135, 75, 15.
                 const int g = 255 - i * 60;
                 p.setPen(Qt::NoPen);
                 p.setBrush(QColor(g, g, g));
                 p.drawRect(QRectF(4 + i * 4.8, 6, 4.8, 20));
             }
             // The frame comes last so its outline covers the stripe edges.
             p.setPen(pen(kDark, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(4, 6, 24, 20), 1.5, 1.5);
         }},
        {"invert",
         [](QPainter &p) {
             p.setPen(pen(kDark, 1.6));
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(16, 16), 12, 12);
             QPainterPath half;
             half.moveTo(16, 4);
             // From the top, a -180 span runs clockwise through the right side to the bottom;
             // closeSubpath returns up the vertical diameter, enclosing the right half.
             half.arcTo(QRectF(4, 4, 24, 24), 90, -180);
             half.closeSubpath();
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x10, 0x15, 0x1b));
             p.drawPath(half);
             p.setBrush(QColor(0x10, 0x15, 0x1b));
             // A dark dot on the light half and a light dot on the dark half; the rim is then
             // stroked again so it lies over the dark half's edge.
             p.drawEllipse(QPointF(10.5, 16), 3.2, 3.2);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(21.5, 16), 3.2, 3.2);
             p.setPen(pen(kInk, 1.4));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(16, 16), 12, 12);
         }},
        {"open",
         [](QPainter &p) {
             // Back panel with its tab at the top left, painted first so the front panel covers
             // its lower part.
             QPainterPath back;
             back.moveTo(3, 9);
             back.lineTo(3, 26);
             back.lineTo(25, 26);
             back.lineTo(25, 11);
             back.lineTo(14, 11);
             back.lineTo(11.5, 8);
             back.lineTo(3, 8);
             back.closeSubpath();
             p.setPen(pen(kDark, 1.6));
             p.setBrush(QColor(0xc8, 0x93, 0x2e));
             p.drawPath(back);
             QPainterPath front;
             // A slanted front panel from the bottom-left corner up to y = 15, wider at the top
             // than at the bottom.
             front.moveTo(3, 26);
             front.lineTo(8, 15);
             front.lineTo(30, 15);
             front.lineTo(25, 26);
             front.closeSubpath();
             p.setBrush(QColor(0xf2, 0xc1, 0x5a));
             p.drawPath(front);
             QPainterPath arrow;
             // The accent arrow rises from (22, 12) to (22, 3), above the back panel's top edge at
             // y = 11.
             arrow.moveTo(22, 12);
             arrow.lineTo(22, 3);
             arrowHead(arrow, QPointF(22, 3), -90, 5);
             stroke(p, arrow, 2.2, kAccent);
         }},
    };
    return list;
}

// Scales the 32-unit box by size/32 (0.75 at 24 pixels), so one drawing serves every size; the
// transparent fill keeps unpainted pixels clear in the PNG.
QImage render(const Drawing &draw, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    return image;
}

// The back arrow of the close button: a U-turn.
void uTurn()
{
    // Up from (24, 28) to (24, 13), then over the top of the radius-8 circle around (16, 13) from
    // angle 0 to 180, ending at (8, 13), and down again; the head at 90 degrees points down.
    const Drawing draw = [](QPainter &p) {
        QPainterPath a;
        a.moveTo(24, 28);
        a.lineTo(24, 13);
        a.arcTo(QRectF(8, 5, 16, 16), 0, 180);
        a.lineTo(8, 20);
        arrowHead(a, QPointF(8, 21), 90, 7);
        stroke(p, a, 3.0);
    };
    // Saved at 24 pixels only, into the current directory.
    render(draw, 24).save(QStringLiteral("u-turn.png"));
}

// The lens frame: a metal ring whose inner edge lies on the lens disc (radius
// 75 around (115, 95), where the lens centre falls when the frame is drawn 40
// pixels left of and 20 above the lens square), and a handle to the lower right.
void magnify()
{
    // Room for the ring, outer radius 91 around (115, 95), and the handle reaching to (226, 204).
    QImage image(234, 212, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(115, 95);
    const qreal inner = 74.0;
    const qreal outer = 91.0;
    // handle
    const qreal d = std::sqrt(0.5);
    // d is cos 45 degrees, so from lies on the diagonal 87 units out, about (176.5, 156.5): inside
    // the band between 74 and 91, where the ring painted later covers the handle's start.
    const QPointF from = c + QPointF(d, d) * (outer - 4);
    const QPointF to(226, 204);
    // Three passes: a dark 22-wide outline, wood 17 wide from 22% along (about (187.4, 167)) to
    // the end, and a 19-wide flat-capped collar over the first 22%, drawn last so it sits over the
    // wood's rounded start.
    p.setPen(QPen(QColor(0x1b, 0x22, 0x2a), 22, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // The gradient axis runs across the handle, perpendicular to it, so the shading goes from edge
    // to edge.
    QLinearGradient wood(from + QPointF(10, -10), from + QPointF(-10, 10));
    wood.setColorAt(0, QColor(0x7a, 0x4a, 0x24));
    wood.setColorAt(0.5, QColor(0xb8, 0x7a, 0x3e));
    wood.setColorAt(1, QColor(0x5a, 0x34, 0x18));
    p.setPen(QPen(QBrush(wood), 17, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from + (to - from) * 0.22, to);
    p.setPen(QPen(QColor(0x9a, 0xa9, 0xb8), 19, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(from, from + (to - from) * 0.22);
    // ring
    QPainterPath ring;
    ring.addEllipse(c, outer, outer);
    ring.addEllipse(c, inner, inner);
    // Under odd-even filling the area inside both circles counts as outside, so only the band
    // between radii 74 and 91 is filled and the lens stays transparent.
    ring.setFillRule(Qt::OddEvenFill);
    // Spans the diagonal of the ring's bounding square, top-left to bottom-right.
    QLinearGradient metal(c - QPointF(outer, outer), c + QPointF(outer, outer));
    metal.setColorAt(0.0, QColor(0xf0, 0xf4, 0xf8));
    metal.setColorAt(0.45, QColor(0x8d, 0x9b, 0xa8));
    metal.setColorAt(0.55, QColor(0x6a, 0x78, 0x86));
    metal.setColorAt(1.0, QColor(0xd5, 0xdd, 0xe4));
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawPath(ring);
    p.setBrush(Qt::NoBrush);
    // Thin dark lines trace both edges of the band.
    p.setPen(QPen(QColor(0x1b, 0x22, 0x2a), 2.0));
    p.drawEllipse(c, outer, outer);
    p.drawEllipse(c, inner, inner);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
    // A highlight 5 units inside the outer edge; drawArc takes sixteenths of a degree, so this
    // runs from 100 to 170 degrees, the ring's upper left.
    p.drawArc(QRectF(c.x() - outer + 5, c.y() - outer + 5, 2 * (outer - 5), 2 * (outer - 5)), 100 * 16, 70 * 16);
    p.end();
    image.save(QStringLiteral("Magnify.png"));
}

} // namespace

int main(int argc, char **argv)
{
    // Created before any image is painted; the build notes run it on the offscreen platform, so no
    // display is needed.
    QGuiApplication app(argc, argv);
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    QDir().mkpath(QStringLiteral("/tmp/viewer_icons"));
    for (const auto &[name, draw] : icons()) {
        // Four PNGs per icon, e.g. ZoomIn-16.png to ZoomIn-48.png.
        for (int size : {16, 24, 32, 48})
            render(draw, size).save(QStringLiteral("/tmp/viewer_icons/%1-%2.png").arg(QLatin1String(name)).arg(size));
    }
    // Both images are saved by relative name, which is why the program is run from this folder.
    uTurn();
    magnify();
    return 0;
}
