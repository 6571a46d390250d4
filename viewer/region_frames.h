#pragma once
// The frames of the pinned persons over the viewer's picture. Shown or
// hidden with the key F, each frame carries its person's title. While they
// are shown the left button belongs to them: a drag on the picture outside
// every frame draws a new frame and asks for a person (through the chooser
// the viewer's opener hands in), whose pin on the picture then carries the
// frame; a drag inside a frame moves it, a drag at one of its corners
// resizes it, and a click on it opens that person's dossier (through the
// opener again). Delete removes the frame under the mouse (else the one
// drawn, moved or resized last) together with its pin, after the usual
// confirmation. A frame with no width or height on the picture is refused
// with a message; one reaching beyond the picture is clipped to it.
//
// Frames are kept in picture coordinates normalised to 0..1 of the picture
// as stored; they follow the viewer's zoom, scroll, turns and mirrorings,
// which change only the copy on screen.

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <functional>
#include <vector>

class QPainter;

namespace trelvane {

class DataContext;
class ImageView;

// What the viewer's opener lends it for the frames.
struct RegionHooks {
    // Chooses the person a new frame shows; 0 when none was chosen.
    std::function<qint32(QWidget *parent)> choosePerson;
    // Shows the dossier of person `personId` (the viewer closes).
    std::function<void(qint32 personId)> openPerson;
    // A pin or region was added, changed or removed.
    std::function<void()> pinsChanged;
};

class RegionFrames : public QObject {
    Q_OBJECT
public:
    struct Frame {
        qint32 pinId = 0;
        qint32 personId = 0;
        QString title;
        QRectF rect; // normalised, in the picture as stored
    };

    RegionFrames(ImageView *view, DataContext &ctx, qint32 pictureId, RegionHooks hooks);

    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    void toggle() { setShown(!m_shown); }
    // Another picture than the stored one is on show: no frames, none drawn.
    void disable();
    bool isEnabled() const { return m_enabled; }

    // The picture on screen was turned or mirrored (ImageView::Operation).
    void turned(int operation);

    // Re-reads the frames of the picture from the store.
    void reload();
    const std::vector<Frame> &frames() const { return m_frames; }
    // Where frame `index` is drawn, in view pixels.
    QRectF viewRect(int index) const;
    // The normalised stored rectangle of a rectangle in view pixels (unclipped).
    QRectF storedRect(const QRectF &viewRect) const;
    int selected() const { return m_selected; }
    // Removes the selected frame with its pin (after the usual confirmation).
    void removeSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Drag { None, Draw, Move, Resize };

    void paint(QPainter *painter);
    int frameAt(const QPointF &pos, int *corner) const;
    void press(const QPointF &pos);
    void move(const QPointF &pos);
    void release(const QPointF &pos);
    void finishDrawing(const QRectF &viewRect);
    QRectF dragRect() const;
    void changed();
    void refuseEmpty();

    QPointer<ImageView> m_view;
    DataContext &m_ctx;
    qint32 m_pictureId;
    RegionHooks m_hooks;
    QTransform m_orientation; // stored normalised -> shown normalised
    std::vector<Frame> m_frames;
    bool m_shown = false;
    bool m_enabled = true;
    int m_selected = -1;
    Drag m_drag = Drag::None;
    int m_corner = 0; // the fixed corner is the opposite one
    QPointF m_start;
    QPointF m_now;
    QPointF m_hover{-1e9, -1e9}; // the mouse over the view
    QRectF m_startRect; // view rect of the frame dragged
};

} // namespace trelvane
