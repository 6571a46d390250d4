#pragma once
// The centre of the dossier: the main view ?VIEWER (and the media host
// ?MEDIA over the same area), the narrow pictures list ?PICS_LIST with its
// buttons, ?PIN, ?ANALIZE, ?ADD_MEDIA, the row of media buttons under the
// main view, and the annotations list ?INFO with the annotation text
// ?PICINF:INFORMATION and its buttons.
//
// In this version the pictures list follows the shared current person and
// the annotations list the shared current picture, and the highlighted
// annotation's text is shown; the buttons, the main view's click and the
// media buttons are laid out but do not act yet (no picture, annotation or
// media form exists yet).

#include <QObject>
#include <QRect>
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
    Browse *annotationsBrowse() const { return m_annotations; }
    QPlainTextEdit *annotationText() const { return m_annotationText; }

    // The window has opened: the main view shows ".\pic_na_main.jpg", fitted.
    void loadPlaceholder();

private:
    void showAnnotation(int row);

    ImageView *m_main = nullptr;
    QWidget *m_media = nullptr;
    QTableView *m_picturesList = nullptr;
    QTableView *m_annotationsList = nullptr;
    Browse *m_pictures = nullptr;
    Browse *m_annotations = nullptr;
    QPlainTextEdit *m_annotationText = nullptr;
    std::vector<QPushButton *> m_mediaButtons;
};

} // namespace trelvane
