/*
 * Draws the lens over an ImageView on each of its paints and follows the view's mouse signals. A
 * left press on the lens starts a drag in State, moves go to State::move, and the release ends the
 * drag. The slider and the circular switch only change State and repaint.
 */
#include "viewer/lens.h"

#include "platform/imageview.h"

#include <QPainter>

namespace trelvane {

LensOverlay::LensOverlay(ImageView *view)
    : QObject(view)
    , m_view(view)
    , m_frame(QStringLiteral(":/Magnify.png"))
    , m_bitmap(Lens::Size, Lens::Size, QImage::Format_ARGB32_Premultiplied)
{
    // Same format as the bitmap the frame is drawn beside.
    m_frame.convertTo(QImage::Format_ARGB32_Premultiplied);
    connect(view, &ImageView::mouseMoved, this, &LensOverlay::mouseMoved);
    connect(view, &ImageView::buttonPressed, this, &LensOverlay::pressed);
    connect(view, &ImageView::buttonReleased, this, &LensOverlay::released);
    connect(view, &ImageView::painted, this, &LensOverlay::paint);
}

void LensOverlay::place()
{
    m_state.place(m_view->size());
    m_view->update();
}

void LensOverlay::setCircular(bool circular)
{
    m_state.circular = circular;
    m_view->update();
}

void LensOverlay::setMagnification(int magnification)
{
    m_state.magnification = magnification;
    m_view->update();
}

void LensOverlay::mouseMoved(const QPoint &pos)
{
    if (m_state.move(pos, m_view->size())) {
        m_view->update();
        return;
    }
    // Reached only when no drag moved the lens, so the cursor keeps its shape while dragging.
    m_view->setCursor(m_state.isOver(pos) ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void LensOverlay::pressed(const QPoint &pos, int button)
{
    // The right button draws gestures; the lens follows the left one.
    if (button != 1 || !m_state.press(pos))
        return;
    m_view->claimPress();
    m_view->update();
}

void LensOverlay::released(const QPoint &, int button)
{
    if (button == 1)
        m_state.release();
}

void LensOverlay::paint(QPainter *painter)
{
    const double s = Lens::scale(m_state.magnification);
    const QPointF centre = m_state.centre();
    // The view square of side Size / s around the centre fills the 150-pixel bitmap: at
    // magnification 10, s = 2, and a 75-pixel square is shown twice as large.
    const double side = Lens::Size / s;
    {
        QPainter lens(&m_bitmap);
        m_view->render(&lens, QRectF(0, 0, Lens::Size, Lens::Size),
                       QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side));
    }
    if (m_state.circular)
        Lens::maskDisc(m_bitmap.bits(), m_bitmap.bytesPerLine());
    painter->save();
    // Full opacity and no clip, whatever state the view's painter came in with; restore hands that
    // state back.
    painter->setOpacity(1.0);
    painter->setClipping(false);
    painter->drawImage(m_state.pos, m_bitmap);
    if (m_state.circular)
        painter->drawImage(m_state.pos + Lens::FrameOffset, m_frame);
    painter->restore();
}

} // namespace trelvane
