#pragma once
// The viewer: one picture in a window of its own with zoom, rotation in
// steps of 90 degrees, mirroring, grey-scale, inversion, a circular lens
// dragged over the picture (viewer/lens.h), right-button gestures that rotate
// it ("86" right, "84" left, "842" half a turn) and a button that opens any
// image file in its place. Every change is made to the copy on screen;
// nothing of the picture is written back to the store or to a file. A picture
// of the store also shows, with the key F, the frames of the persons pinned
// on it, which can be drawn, moved, resized and removed (viewer/region_frames.h).

#include "base/errormanager.h"
#include "data/picturemetadata.h"
#include "viewer/region_frames.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QRect>
#include <functional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QFrame;
class QPushButton;
class QLabel;
class QSlider;
class QSpinBox;
class QToolButton;

namespace trelvane {

class DataContext;
class ImageView;
class LensOverlay;
class MouseGestureClass;
class VsMouseWheelClass;

class ViewerWindow : public QDialog {
    Q_OBJECT
public:
    // Opens on `picture`, the bytes of a stored picture (format from the
    // content); empty bytes leave the view empty.
    explicit ViewerWindow(const QByteArray &picture, QWidget *parent = nullptr);
    ~ViewerWindow() override;

    // The file dialog of ?LOAD: returns the chosen file, empty when cancelled.
    // Tests replace it; an empty function restores the platform's dialog.
    using FileChooser = std::function<QString(QWidget *parent, const QString &filter)>;
    static void setFileChooser(FileChooser chooser);

    // Switches to image file `path` (what ?LOAD does once a file is chosen).
    // Returns false and changes nothing when the file cannot be read.
    bool openFile(const QString &path);

    // What the picture's file says of itself, for the information panel
    // (key I); nullopt: not read yet.
    void setMetadata(const std::optional<PictureMetadata> &metadata);
    QFrame *infoPanel() const { return m_info; }
    void toggleInfo();

    ImageView *view() const { return m_view; }
    LensOverlay *lens() const { return m_lens; }
    MouseGestureClass *gestures() const { return m_gestures; }
    bool fromFile() const { return !m_file.isEmpty(); }
    // The frames of picture `pictureId` of `ctx` over the view (hidden until F is pressed).
    void showRegions(DataContext &ctx, qint32 pictureId, RegionHooks hooks);
    RegionFrames *regions() const { return m_regions; }
    QString zoomText() const;

    QSize sizeHint() const override { return {1024, 720}; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolbar(QWidget *bar);
    QToolButton *button(QWidget *bar, const QString &name, const QString &icon, const QString &tip);
    void focusView();
    void showZoom(double percent);
    // The zoom buttons in toolbar order: in, out, 100 %, fit, fit width, fit height.
    void zoomButton(int which);
    void zoomFromField();
    void zoomFromSlider(int value);
    void operate(int operation);
    void load();
    void imageIndexChanged(int index);
    void mouseModeChosen(int mode);
    void gestureTaken(const QString &gesture, Qt::KeyboardModifiers modifiers);
    void takeDown();
    void showInfo();

    ProcedureScope m_procedure{QStringLiteral("Viewer")};
    ImageView *m_view = nullptr;
    LensOverlay *m_lens = nullptr;
    RegionFrames *m_regions = nullptr;
    QComboBox *m_zoom = nullptr;
    QSlider *m_zoomSlider = nullptr;
    QSlider *m_lensSlider = nullptr;
    QSpinBox *m_imageIndex = nullptr;
    QButtonGroup *m_mouseMode = nullptr;
    QFrame *m_info = nullptr;        // the information panel over the picture
    QLabel *m_infoText = nullptr;
    QPushButton *m_infoMap = nullptr; // opens the picture's position in a map
    std::optional<PictureMetadata> m_metadata;
    struct KeypadButton {
        int key; // Qt::Key of the keypad key
        QToolButton *button;
    };
    QList<KeypadButton> m_keypadButtons; // ?ZOOMIN, ?ZOOMOUT, ?ZOOM100, ?ZOOMTOFIT

    VsMouseWheelClass *m_wheel = nullptr;
    MouseGestureClass *m_gestures = nullptr;
    QString m_file;       // the open file; empty while the picture comes from the store
    int m_imageCount = 1; // images in m_file
    bool m_opened = false;
    bool m_closed = false;
    bool m_syncing = false; // the controls are being set to the view's zoom
};

// Shows picture `pictureId` (its full picture, read through the alias buffer
// of the pictures of `context`) in a viewer opened from `parent`; returns
// when the viewer is closed. Meanwhile only the window of `parent` (its
// dossier) takes no input; other dossiers may open viewers of their own. A missing record or an empty picture opens an empty
// view. `highlight` (picture pixels) is marked on the picture; the key T
// shows the text read from it (viewer/picturetextview.h). With `hooks`, the
// frames of the pinned persons can be shown and edited; a click on one closes
// the viewer and then calls hooks.openPerson.
void Viewer(QWidget *parent, DataContext &context, int pictureId, RegionHooks hooks = {},
            const std::vector<QRect> &highlight = {});

} // namespace trelvane
