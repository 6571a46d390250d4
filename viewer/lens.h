#pragma once
// The circular magnifying lens over an image view: it shows the part of the
// view under it enlarged around its centre (2 to about 5.7 times, from the
// magnification 10 to 25), framed by the picture ":/Magnify.png". A left
// press on the lens square starts a drag in any mouse mode of the view; the
// lens is drawn on every paint of the view.

#include "viewer/core/lens.h"

#include <QImage>
#include <QObject>
#include <QPointer>

class QPainter;

namespace trelvane {

class ImageView;

class LensOverlay : public QObject {
    Q_OBJECT
public:
    explicit LensOverlay(ImageView *view);

    // Puts the lens in the middle of the view.
    void place();
    void setCircular(bool circular);
    // Sets the magnification (10 to 25) and repaints the view.
    void setMagnification(int magnification);

    const Lens::State &state() const { return m_state; }
    QRect square() const { return {m_state.pos, QSize(Lens::Size, Lens::Size)}; }
    const QImage &frame() const { return m_frame; }

private:
    void mouseMoved(const QPoint &pos);
    void pressed(const QPoint &pos, int button);
    void released(const QPoint &pos, int button);
    void paint(QPainter *painter);

    QPointer<ImageView> m_view;
    Lens::State m_state;
    QImage m_frame;
    QImage m_bitmap; // the lens picture, rebuilt at every paint
};

} // namespace trelvane
