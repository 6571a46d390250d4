#pragma once
// The program's one image view: shows a picture on a black background with
// a zoom percent or one of three fits, without scroll bars and without taking
// the keyboard focus (unless allowed). Click hotspots, given in view pixels,
// report presses inside them; every paint ends with a `painted` notification
// on which an overlay (the viewer's lens) may draw. Every view carries the
// dynamic property "trelvaneImageView" = true so wheel scrolling registers it.
//
// Speed: a paint draws only the visible part of the picture. Below 100 % it
// draws from a scaled copy made once per zoom (in the background, once the
// zoom has rested; until then the visible part is scaled on the fly). A large
// JPEG is first decoded at the reduced size (1/2, 1/4 or 1/8) that the zoom
// allows, or once at its full size when no reduction does (at 100 %); after a
// reduced decode the full size is decoded in the background only when a
// later zoom needs it (meanwhile the reduced copy is shown enlarged), and at
// once when the picture itself is asked for (image(), the bitmap operations).

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;
class QTimer;
template <typename T> class QFutureWatcher;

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
    // Operations on the whole picture shown (never written anywhere).
    enum class Operation { Rotate90, Rotate180, Rotate270, FlipHorizontally, FlipVertically, Grayscale, Invert };

    explicit ImageView(QWidget *parent = nullptr);
    ~ImageView() override;

    // Replaces the picture; the zoom mode stays (a fit is applied anew).
    void setImage(const QImage &image);
    // The picture at its full size (waits for a decode still running).
    const QImage &image() const;
    bool hasImage() const { return !m_size.isEmpty(); }
    // The picture's full size, known before its full decode has finished.
    QSize pictureSize() const { return m_size; }
    void clear();

    // Loads a picture (format from the content, EXIF orientation applied).
    // Returns false and leaves the view exactly as it was when the picture
    // cannot be loaded; nothing is reported.
    bool loadFromFile(const QString &path);
    bool loadFromData(const QByteArray &bytes);

    // Applies an operation to the picture in place. The zoom percent stays.
    void apply(Operation operation);

    // Zoom. setZoomPercent leaves any fit; zoomIn/zoomOut step by a quarter.
    // A change of zoom keeps the picture point under the view's centre there.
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
    // Called while buttonPressed is delivered: the owner takes this press, so
    // the view does not start panning with it.
    void claimPress() { m_pressClaimed = true; }
    // Resampling: 0 nearest neighbour, any other value smooth.
    void setStretchFilter(int filter);
    int stretchFilter() const { return m_stretchFilter; }
    // 0 opaque (alpha ignored), 1 blended by each pixel's alpha.
    void setDrawMode(int mode);
    int drawMode() const { return m_drawMode; }
    void setMasterAlpha(int alpha);
    int masterAlpha() const { return m_masterAlpha; }
    // Lets the view take the keyboard focus (by click or tab).
    void setAllowFocus(bool allow);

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
    // Offset of a picture larger than the view (0 when it fits); setPan clamps.
    QPointF pan() const { return m_pan; }
    void setPan(const QPointF &pan);

    // Draws what the view shows inside `viewArea` (view pixels), scaled into
    // `target` of `painter`: the background and the picture, sampled from the
    // sharpest copy at hand. Used by overlays that enlarge the view.
    void render(QPainter *painter, const QRectF &target, const QRectF &viewArea) const;

    // State of the background work, for tests and measurements.
    bool hasFullSize() const { return !m_image.isNull(); }
    bool hasScaledCopy() const;
    void waitForBackgroundWork();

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
    double fitZoom(Fit fit) const;
    void setZoomFactor(double factor);
    void clampPan();
    void rebuildDisplay();
    void resetPicture();
    bool decodePreview(const QByteArray &bytes);
    void ensureFullSize();
    void startFullDecode();
    void fullDecoded();
    void ensureScaledCopy();
    void scaledCopyMade();
    void cancelBackgroundWork();
    double previewScale() const;
    const QImage &sharpest(double *scale) const;

    QImage m_image;     // the picture at full size (null while only the preview is decoded)
    QImage m_display;   // m_image as drawn (alpha dropped in opaque mode)
    QImage m_preview;   // a reduced decode of m_pending
    QByteArray m_pending; // bytes whose full decode has not been made yet
    QSize m_size;       // the picture's full size
    QImage m_scaled;    // the picture at m_scaledZoom
    double m_scaledZoom = 0.0;
    double m_scalingZoom = 0.0; // zoom of the scaled copy being made, 0 when none
    quint64 m_scalingGeneration = 0;
    quint64 m_generation = 0;   // bumped whenever the picture changes
    QFutureWatcher<QImage> *m_fullJob = nullptr;
    QFutureWatcher<QImage> *m_scaleJob = nullptr;
    QTimer *m_scaleTimer = nullptr;

    Fit m_fit = Fit::None;
    double m_zoom = 1.0; // factor: 1.0 is 100 %
    QPointF m_pan;       // offset of a picture larger than the view
    int m_mouseMode = 7;
    int m_stretchFilter = 4;
    int m_drawMode = 0;
    int m_masterAlpha = 255;
    QList<Hotspot> m_hotspots;
    bool m_dragging = false;
    bool m_pressClaimed = false;
    bool m_quickDraw = false; // the paint in progress scales down on the fly
    QPoint m_dragStart;
    QPointF m_panStart;
};

} // namespace trelvane
