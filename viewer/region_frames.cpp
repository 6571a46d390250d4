/*
 * Keeps the pinned frames of one stored picture as normalised rectangles read through PinRegions.
 * They are mapped to view pixels through m_orientation, which composes every turn and mirror
 * applied on screen, and then through the view's own image mapping. While the frames are shown, an
 * event filter on the view feeds left-button presses, moves and releases into a drag state (Draw,
 * Move, Resize) whose rectangle paint previews. Release turns the result back into a stored
 * rectangle, writes it and re-reads every frame; pinsChanged follows each write or removal.
 */
#include "viewer/region_frames.h"

#include "base/errormanager.h"
#include "base/messages.h"
#include "data/datacontext.h"
#include "data/pinregions.h"
#include "platform/imageview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace trelvane {

namespace {

constexpr double kCornerGrip = 8.0; // view pixels around a corner that resize
constexpr double kClickSlop = 4.0;  // a press moved less than this is a click

// The turn of the shown copy in normalised coordinates: (x, y) -> (x', y').
QTransform turnOf(ImageView::Operation operation)
{
    switch (operation) {
    // QTransform(m11, m12, m21, m22, dx, dy) maps x' = m11 x + m21 y + dx and y' = m12 x + m22 y +
    // dy: under Rotate90 the point (0.2, 0.1) becomes (0.9, 0.2).
    case ImageView::Operation::Rotate90: return QTransform(0, 1, -1, 0, 1, 0);   // (1 - y, x)
    case ImageView::Operation::Rotate270: return QTransform(0, -1, 1, 0, 0, 1);  // (y, 1 - x)
    case ImageView::Operation::Rotate180: return QTransform(-1, 0, 0, -1, 1, 1); // (1 - x, 1 - y)
    case ImageView::Operation::FlipHorizontally: return QTransform(-1, 0, 0, 1, 1, 0);
    case ImageView::Operation::FlipVertically: return QTransform(1, 0, 0, -1, 0, 1);
    // Grayscale, invert and any other operation leave the layout unchanged.
    default: return {};
    }
}

QPointF corner(const QRectF &rect, int which)
{
    // Corners run clockwise from the top left, so (c + 2) % 4 is the opposite one.
    switch (which) {
    case 0: return rect.topLeft();
    case 1: return rect.topRight();
    case 2: return rect.bottomRight();
    default: return rect.bottomLeft();
    }
}

} // namespace

RegionFrames::RegionFrames(ImageView *view, DataContext &ctx, qint32 pictureId, RegionHooks hooks)
    : QObject(view), m_view(view), m_ctx(ctx), m_pictureId(pictureId), m_hooks(std::move(hooks))
{
    connect(view, &ImageView::painted, this, &RegionFrames::paint);
    view->installEventFilter(this);
}

void RegionFrames::setShown(bool shown)
{
    // A disabled set of frames can never be shown; each call also drops any drag under way.
    if (!m_enabled)
        shown = false;
    m_shown = shown;
    m_drag = Drag::None;
    if (m_shown)
        reload();
    if (m_view)
        m_view->update();
}

void RegionFrames::disable()
{
    setShown(false);
    m_enabled = false;
}

void RegionFrames::turned(int operation)
{
    // In a QTransform product a · b, a is applied first, so each new turn acts after those before
    // it.
    m_orientation = m_orientation * turnOf(ImageView::Operation(operation));
    if (m_view)
        m_view->update();
}

void RegionFrames::reload()
{
    // The selection is kept by pin id rather than index, since the rows read back may come in
    // another order; a pin no longer there leaves nothing selected.
    const qint32 selectedPin = m_selected >= 0 && m_selected < int(m_frames.size()) ? m_frames[size_t(m_selected)].pinId : 0;
    m_frames.clear();
    m_selected = -1;
    for (const PinRegions::Region &region : PinRegions::onPicture(m_ctx, m_pictureId)) {
        if (region.pinId == selectedPin)
            m_selected = int(m_frames.size());
        m_frames.push_back({region.pinId, region.personId, region.title, region.rect});
    }
    if (m_view)
        m_view->update();
}

QRectF RegionFrames::viewRect(int index) const
{
    const QSizeF size = m_view->pictureSize();
    // The shown normalised rectangle is scaled by pictureSize to picture pixels before
    // imageToView; normalized keeps it positive however the corners map.
    const QRectF shown = m_orientation.mapRect(m_frames[size_t(index)].rect);
    const QPointF a = m_view->imageToView(QPointF(shown.left() * size.width(), shown.top() * size.height()));
    const QPointF b = m_view->imageToView(QPointF(shown.right() * size.width(), shown.bottom() * size.height()));
    return QRectF(a, b).normalized();
}

QRectF RegionFrames::storedRect(const QRectF &viewRect) const
{
    const QSizeF size = m_view->pictureSize();
    // An empty picture size would divide by zero; an empty rectangle is returned instead.
    if (size.isEmpty())
        return {};
    const QPointF a = m_view->viewToImage(viewRect.topLeft());
    const QPointF b = m_view->viewToImage(viewRect.bottomRight());
    const QRectF shown = QRectF(QPointF(a.x() / size.width(), a.y() / size.height()),
                                QPointF(b.x() / size.width(), b.y() / size.height()))
                             .normalized();
    return m_orientation.inverted().mapRect(shown);
}

int RegionFrames::frameAt(const QPointF &pos, int *cornerHit) const
{
    *cornerHit = -1;
    // The frame drawn last (on top) first.
    for (int i = int(m_frames.size()) - 1; i >= 0; --i) {
        const QRectF rect = viewRect(i);
        for (int c = 0; c < 4; ++c) {
            const QPointF d = pos - corner(rect, c);
            // The grip is a square reaching kCornerGrip beyond the corner as well: corner (100,
            // 50) is hit from (106, 45). Corners are tested before the inside of the frame.
            if (std::abs(d.x()) <= kCornerGrip && std::abs(d.y()) <= kCornerGrip) {
                *cornerHit = c;
                return i;
            }
        }
        if (rect.contains(pos))
            return i;
    }
    return -1;
}

QRectF RegionFrames::dragRect() const
{
    const QPointF delta = m_now - m_start;
    switch (m_drag) {
    case Drag::Draw: return QRectF(m_start, m_now).normalized();
    case Drag::Move: return m_startRect.translated(delta);
    // The corner opposite m_corner stays put while the grabbed one follows the mouse: dragging
    // corner 2 (bottom right) keeps the top left fixed.
    case Drag::Resize: return QRectF(corner(m_startRect, (m_corner + 2) % 4), corner(m_startRect, m_corner) + delta).normalized();
    case Drag::None: break;
    }
    return {};
}

void RegionFrames::press(const QPointF &pos)
{
    m_start = m_now = pos;
    int cornerHit = -1;
    const int hit = frameAt(pos, &cornerHit);
    // A press beside every frame clears the selection and begins drawing.
    m_selected = hit;
    if (hit >= 0) {
        m_startRect = viewRect(hit);
        m_drag = cornerHit >= 0 ? Drag::Resize : Drag::Move;
        m_corner = cornerHit;
    } else {
        m_drag = Drag::Draw;
    }
    m_view->update();
}

void RegionFrames::move(const QPointF &pos)
{
    if (m_drag == Drag::None)
        return;
    m_now = pos;
    m_view->update();
}

void RegionFrames::release(const QPointF &pos)
{
    m_now = pos;
    const Drag drag = m_drag;
    const QRectF rect = dragRect();
    const QPointF moved = m_now - m_start;
    // A move under kClickSlop in both directions counts as a click: (3, −2) is one, (5, 0) is not.
    const bool click = std::abs(moved.x()) < kClickSlop && std::abs(moved.y()) < kClickSlop;
    m_drag = Drag::None;
    m_view->update();
    if (drag == Drag::Draw) {
        if (!click) // a click beside the frames draws nothing
            finishDrawing(rect);
    } else if ((drag == Drag::Move || drag == Drag::Resize) && m_selected >= 0) {
        // Copied, since reload below clears m_frames.
        const Frame frame = m_frames[size_t(m_selected)];
        if (click) {
            if (m_hooks.openPerson && frame.personId != 0)
                m_hooks.openPerson(frame.personId);
            return;
        }
        const std::optional<QRectF> region = PinRegions::clipped(storedRect(rect));
        if (!region) {
            refuseEmpty();
        } else {
            PinRegions::write(m_ctx, frame.pinId, m_pictureId, *region); // a failure is reported by the store
            changed();
        }
        // Re-read after a refusal as well, so the frame goes back to where it is stored.
        reload();
    }
}

void RegionFrames::refuseEmpty()
{
    Messages::show(tr("Viewer"), tr("A frame needs a width and a height on the picture."), MessageIcon::Exclamation);
}

void RegionFrames::finishDrawing(const QRectF &viewRect)
{
    const std::optional<QRectF> region = PinRegions::clipped(storedRect(viewRect));
    if (!region) {
        refuseEmpty();
        return;
    }
    const qint32 person = m_hooks.choosePerson ? m_hooks.choosePerson(m_view ? m_view->window() : nullptr) : 0;
    // With no person chosen, the frame is dropped and nothing is written.
    if (person == 0)
        return;
    const qint32 pin = PinRegions::pinWithRegion(m_ctx, person, m_pictureId, *region);
    changed();
    reload();
    // Selects the new frame by the pin that carries it.
    for (size_t i = 0; i < m_frames.size(); ++i) {
        if (m_frames[i].pinId == pin)
            m_selected = int(i);
    }
}

void RegionFrames::removeSelected()
{
    if (m_selected < 0 || m_selected >= int(m_frames.size()))
        return;
    FileManager &pins = m_ctx.pins();
    const qint32 pinId = m_frames[size_t(m_selected)].pinId;
    pins.buffer().setNumber(Pin::PIN_ID, pinId);
    // The fetched row is checked to be that pin before the delete is asked for.
    if (pins.tryFetch(Pin::ID_PIN_Key) == StoreStatus::Ok && pins.buffer().number(Pin::PIN_ID) == pinId)
        m_ctx.relation(TableId::Pins).deleteRecord(true); // asks first; a failure is reported by the store
    // changed and reload run whether or not the record went, so the frames follow the store.
    changed();
    m_selected = -1;
    reload();
}

void RegionFrames::changed()
{
    if (m_hooks.pinsChanged)
        m_hooks.pinsChanged();
}

bool RegionFrames::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || !m_shown)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Left presses, double clicks included, are consumed here; returning true keeps the view from
    // also receiving them.
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        press(mouse->position());
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The hover is recorded on every move, dragged or not, for the Delete key; m_hover starts
        // far off, so Delete finds no frame under the mouse before it has moved.
        m_hover = mouse->position();
        if (m_drag == Drag::None)
            break;
        move(mouse->position());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || m_drag == Drag::None)
            break;
        release(mouse->position());
        return true;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete) {
            // The frame under the mouse, else the one drawn, moved or resized last.
            int cornerHit = -1;
            const int hovered = frameAt(m_hover, &cornerHit);
            if (hovered >= 0)
                m_selected = hovered;
            if (m_selected >= 0) {
                removeSelected();
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RegionFrames::paint(QPainter *painter)
{
    if (!m_shown || !m_view || !m_view->hasImage())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QFont font = painter->font();
    font.setBold(true);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    for (int i = 0; i < int(m_frames.size()); ++i) {
        QRectF rect = viewRect(i);
        // The frame under a move or resize is drawn where the drag puts it, not where it is
        // stored.
        if (i == m_selected && (m_drag == Drag::Move || m_drag == Drag::Resize))
            rect = dragRect();
        const QColor colour = i == m_selected ? QColor(0xff, 0xd2, 0x3c) : QColor(0x3a, 0xa0, 0xd8);
        painter->setPen(QPen(colour, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect);
        const QString title = m_frames[size_t(i)].title;
        if (!title.isEmpty()) {
            // The title sits on a dark plate just under the frame, 8 pixels wider than its text.
            const QRectF label(rect.left(), rect.bottom() + 2, metrics.horizontalAdvance(title) + 8,
                               metrics.height() + 2);
            painter->fillRect(label, QColor(0, 0, 0, 170));
            painter->setPen(colour);
            painter->drawText(label, Qt::AlignCenter, title);
        }
    }
    if (m_drag == Drag::Draw) {
        painter->setPen(QPen(QColor(0xff, 0xff, 0xff), 1, Qt::DashLine));
        painter->drawRect(dragRect());
    }
    painter->restore();
}

} // namespace trelvane
