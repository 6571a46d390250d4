#pragma once
// The centre of the dossier: the main view ?VIEWER (and the media host
// ?MEDIA over the same area), the narrow pictures list ?PICS_LIST with its
// buttons, ?PIN, ?ANALIZE, ?ADD_MEDIA, the row of media buttons under the
// main view, and the annotations list ?INFO with the annotation text
// ?PICINF:INFORMATION and its buttons.
//
// The pictures list follows the shared current person. A new highlighted
// row makes its picture the shared current picture and shows it
// (showCurrentPicture); the annotations list follows the shared current
// picture and shows the highlighted annotation's text. The main view shows
// thumbnails only, never a full picture. The list buttons open the picture
// and annotation forms; ?PIN pins the current person on the highlighted
// picture and asks for the dossier's refresh.

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace trelvane {

class Browse;
class DataContext;
class ImageView;

class PicturesPanel : public QObject {
    Q_OBJECT
public:
    using Placer = std::function<void(QWidget *control, QRect designRect, bool stretch)>;

    PicturesPanel(DataContext &ctx, QWidget *window, const Placer &place);

    ImageView *mainView() const { return m_main; }
    QWidget *mediaHost() const { return m_media; }
    Browse *picturesBrowse() const { return m_pictures; }
    QTableView *picturesList() const { return m_picturesList; }
    Browse *annotationsBrowse() const { return m_annotations; }
    QPlainTextEdit *annotationText() const { return m_annotationText; }

    // The window has opened: the main view shows ".\pic_na_main.jpg", fitted.
    void loadPlaceholder();

    // Kind of the item on show: PIC:TYPE_OF_FILE of the picture last shown
    // (0 picture item, 1 media item).
    int itemKind() const { return m_kind; }
    // PIC:PATH of the item last shown (the file of a media item).
    const QString &itemPath() const { return m_path; }
    const std::vector<QPushButton *> &mediaButtons() const { return m_mediaButtons; }

    // Shows Glo::currentPictureId() in the main view: its thumbnail fitted
    // to the view's height, ".\pic_na_main.jpg" when it has none or there is
    // no such picture, ".\media.jpg" and the media buttons for a media item;
    // then re-reads the annotations list. The row is left in Alias_Pictures
    // (without PIC:BLOB).
    void showCurrentPicture();
    // A click on a pin slot: `pictureId` becomes the current picture and is
    // shown; the pictures list keeps its highlighted row.
    void showPicture(qint32 pictureId);
    // ?PIN: pins the current person on the highlighted picture, then asks
    // for the dossier's refresh whatever the store answered.
    void pinHighlighted();

public Q_SLOTS:
    // Opens the viewer on the current picture (main view's click, ?ANALIZE).
    // The current picture's row is in Alias_Pictures when it is called.
    void openViewer();

Q_SIGNALS:
    // The dossier is to be rebuilt (Refresh_Dossier), after ?PIN.
    void refreshDossierRequested();
    // Any media playing is to stop: a picture is about to be shown.
    void stopMediaRequested();
    // The current picture is on show; `kind` is its PIC:TYPE_OF_FILE.
    void pictureShown(int kind);
    // The window is to be refreshed (after the viewer opened by ?ANALIZE).
    void refreshWindowRequested();
    // A frame in the viewer was clicked: the dossier is to show person `personId`.
    void personRequested(qint32 personId);

private:
    void showAnnotation(int row);
    void pictureHighlighted(int row);
    void analize();

    ImageView *m_main = nullptr;
    QWidget *m_media = nullptr;
    QTableView *m_picturesList = nullptr;
    QTableView *m_annotationsList = nullptr;
    Browse *m_pictures = nullptr;
    Browse *m_annotations = nullptr;
    QPlainTextEdit *m_annotationText = nullptr;
    std::vector<QPushButton *> m_mediaButtons;
    DataContext &m_ctx;
    int m_kind = 0;
    qint32 m_annotationsOf = 0; // the picture whose annotations are listed
    QString m_path;
};

} // namespace trelvane
