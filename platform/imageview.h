#pragma once
// The program's one image view: shows a picture on a black background with
// a zoom percent or one of three fits, without scroll bars and without taking
// the keyboard focus. Click hotspots, given in view pixels, report presses
// inside them; every paint ends with a `painted` notification on which an
// overlay (the viewer's lens) may draw. Every view carries the dynamic
// property "trelvaneImageView" = true so wheel scrolling registers it.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

namespace trelvane {

class ImageView : public QWidget {
    Q_OBJECT
public:
    // How the zoom follows the view's size: a fixed percent, or recomputed
    // whenever the view or its picture changes.
    enum class Fit { None, Whole, Width, Height };
    // Mouse modes: Pan lets dragging move a picture larger than the view;
    // Program leaves the mouse to the owner; the others do nothing of their own.
    enum MouseMode { MouseProgram = 4, MousePan = 5 };

    explicit ImageView(QWidget *parent = nullptr);

    // Replaces the picture; the zoom mode stays (a fit is applied anew).
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    void clear();

    // Loads a picture (format from the content, EXIF orientation applied).
    // Returns false and leaves the view exactly as it was when the picture
    // cannot be loaded; nothing is reported.
    bool loadFromFile(const QString &path);
    bool loadFromData(const QByteArray &bytes);

    // Zoom. setZoomPercent leaves any fit; zoomIn/zoomOut step by a quarter.
    void setZoomPercent(double percent);
    double zoomPercent() const;
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomToFitWidth();
    void zoomToFitHeight();
    Fit fit() const { return m_fit; }

    void setMouseMode(int mode) { m_mouseMode = mode; }
    int mouseMode() const { return m_mouseMode; }
    // Resampling: 0 nearest neighbour, any other value smooth.
    void setStretchFilter(int filter);
    int stretchFilter() const { return m_stretchFilter; }
    // 0 opaque (alpha ignored), 1 blended by each pixel's alpha.
    void setDrawMode(int mode);
    int drawMode() const { return m_drawMode; }
    void setMasterAlpha(int alpha);
    int masterAlpha() const { return m_masterAlpha; }

    // Adds a clickable rectangle in view pixels; returns its number (the
    // first one added is 0). A press inside several reports the first.
    int addHotspot(const QRect &rect, const QString &text = QString());
    void clearHotspots() { m_hotspots.clear(); }
    int hotspotCount() const { return int(m_hotspots.size()); }
    int hotspotAt(const QPoint &viewPos) const; // -1 when none

    // Where the picture is drawn in the view, and conversions between view
    // and picture pixels.
    QRectF imageRect() const;
    QPointF viewToImage(const QPointF &viewPos) const;
    QPointF imageToView(const QPointF &imagePos) const;

    QSize sizeHint() const override { return {160, 120}; }

Q_SIGNALS:
    // A press inside hotspot `hotspot` with `button` 1 (left) or 2 (right).
    void hotspotClicked(int hotspot, int button);
    void zoomChanged(double percent);
    void mouseMoved(const QPoint &viewPos);
    void buttonPressed(const QPoint &viewPos, int button);
    void buttonReleased(const QPoint &viewPos, int button);
    // The view has been drawn; `painter` still paints on the view.
    void painted(QPainter *painter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Hotspot {
        QRect rect;
        QString text;
    };

    void applyFit();
    void setZoomFactor(double factor);
    void clampPan();
    void rebuildDisplay();

    QImage m_image;
    QImage m_display; // m_image as drawn (alpha dropped in opaque mode)
    Fit m_fit = Fit::None;
    double m_zoom = 1.0; // factor: 1.0 is 100 %
    QPointF m_pan;       // offset of a picture larger than the view
    int m_mouseMode = 7;
    int m_stretchFilter = 4;
    int m_drawMode = 0;
    int m_masterAlpha = 255;
    QList<Hotspot> m_hotspots;
    bool m_dragging = false;
    QPoint m_dragStart;
    QPointF m_panStart;
};

} // namespace trelvane
