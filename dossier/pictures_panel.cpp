/*
 * Builds and runs the dossier's picture area: the main image view and the black media host sharing
 * one rectangle, the narrow pictures list of the current person with its icon buttons, a row of
 * media buttons, and the annotations list with its read-only text. A highlighted picture row sets
 * the global current picture. showCurrentPicture then reads that row into the alias pictures
 * buffer, fills the view according to its file type, and refills the annotations of that picture.
 * Stopping media, refreshing and opening another person are only asked for through signals, which
 * the window carries out.
 */
#include "dossier/pictures_panel.h"

#include "data/picturerows.h"
#include "dossier/dossier_style.h"
#include "dossier/dot_delegate.h"
#include "platform/placeholders.h"
#include "forms/update_pics_info.h"
#include "forms/update_pictures.h"
#include "platform/browse.h"
#include "base/globals.h"
#include "platform/dialogunits.h"
#include "platform/imageview.h"
#include "search/persons_list_window.h"
#include "viewer/viewer.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

namespace trelvane {

namespace {

// The rectangle shared by VIEWER and MEDIA; its left edge is also where the row of media buttons
// starts.
constexpr QRect MainRect(170, 106, 391, 215);

QTableView *makeNarrowList(QWidget *window, const QString &name)
{
    // Single-column lists with no headers, grid or horizontal scrollbar, whose cells are drawn by
    // DotDelegate.
    auto *list = new QTableView(window);
    list->setObjectName(name);
    DossierStyle::styleList(list);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setShowGrid(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setItemDelegate(new DotDelegate(list));
    return list;
}

} // namespace

PicturesPanel::PicturesPanel(DataContext &ctx, QWidget *window, const Placer &place) : QObject(window), m_ctx(ctx)
{
    m_main = new ImageView(window);
    m_main->setObjectName(QStringLiteral("VIEWER"));
    m_main->setStretchFilter(4);
    m_main->setDrawMode(0);
    m_main->setMasterAlpha(255);
    m_main->setMouseMode(7);
    // Hotspot 0 is large enough to cover the whole view, and its clicks open the viewer through
    // the hotspotClicked connection below.
    m_main->addHotspot(QRect(0, 0, 900, 900));
    place(m_main, MainRect, true);

    m_media = new QWidget(window);
    m_media->setObjectName(QStringLiteral("MEDIA"));
    m_media->setStyleSheet(QStringLiteral("background: black;"));
    place(m_media, MainRect, true);
    // Stays hidden until a media item is played; showCurrentPicture hides it again.
    m_media->hide();

    // Pictures list and its buttons.
    m_picturesList = makeNarrowList(window, QStringLiteral("PICS_LIST"));
    place(m_picturesList, QRect(157, 106, 11, 215), true);
    m_pictures = new Browse(ctx, TableId::Pictures, m_picturesList);
    m_pictures->addColumn({Pic::ID_PERSON, QString(), QStringLiteral("@P###-###P"), 40, {}, {}});
    BrowseOrder byPerson;
    byPerson.key = Pic::ID_Person_Key;
    m_pictures->addOrder(byPerson);
    // The range is a lambda, so each refill lists the pictures of whichever person is current at
    // that moment.
    m_pictures->setRange([] { return QVariant(Glo::currentPersonId()); });
    m_pictures->setMenuEntries(0);

    auto *insertPicture = DossierStyle::iconButton(window, QStringLiteral("INSERT:2"), QStringLiteral(":/add_mini.ico"),
                                                   tr("Add a picture"));
    auto *deletePicture = DossierStyle::iconButton(window, QStringLiteral("DELETE:2"),
                                                   QStringLiteral(":/delete_mini.ico"), tr("Delete the picture"));
    auto *changePicture = DossierStyle::iconButton(window, QStringLiteral("CHANGE:2"),
                                                   QStringLiteral(":/change_mini.ico"));
    auto *pin = DossierStyle::iconButton(window, QStringLiteral("PIN"), QStringLiteral(":/pin.ico"),
                                         tr("Pin this person on the highlighted picture"));
    auto *analize = DossierStyle::iconButton(window, QStringLiteral("ANALIZE"), QStringLiteral(":/analize.ico"),
                                             tr("Open the picture in the viewer"));
    auto *addMedia = DossierStyle::iconButton(window, QStringLiteral("ADD_MEDIA"),
                                              QStringLiteral(":/media_mini.ico"), tr("Add a video or sound file"));
    auto *changeHidden = DossierStyle::iconButton(window, QStringLiteral("CHANGE:4"),
                                                  QStringLiteral(":/change_mini.ico"));
    place(insertPicture, QRect(564, 106, 15, 14), false);
    place(deletePicture, QRect(564, 122, 15, 14), false);
    // deletePicture and changePicture occupy the same place, as do addMedia and changeHidden;
    // changePicture and changeHidden start hidden.
    place(changePicture, QRect(564, 122, 15, 14), false);
    place(pin, QRect(564, 142, 15, 14), false);
    place(analize, QRect(564, 158, 15, 14), false);
    place(addMedia, QRect(564, 178, 15, 14), false);
    place(changeHidden, QRect(564, 178, 15, 14), false);
    changePicture->hide();
    changeHidden->hide();
    m_pictures->setUpdateControls(insertPicture, changePicture, deletePicture);
    m_pictures->setUpdateProcedure(&UpdatePictures::run);
    // A newly highlighted picture row becomes the current picture and is shown.
    connect(m_pictures, &Browse::newSelection, this, &PicturesPanel::pictureHighlighted);
    connect(m_main, &ImageView::hotspotClicked, this, [this](int hotspot, int button) {
        // Only a click of button 1 on hotspot 0 opens the viewer.
        if (hotspot == 0 && button == 1)
            openViewer();
    });
    connect(pin, &QPushButton::clicked, this, &PicturesPanel::pinHighlighted);
    connect(analize, &QPushButton::clicked, this, &PicturesPanel::analize);

    // Media buttons under the main view (shown while a media item is on show).
    const struct {
        const char *name;
        QStyle::StandardPixmap icon;
        const char *text;
    } media[] = {
        {"INITIALPLAY", QStyle::SP_MediaPlay, nullptr},   {"PAUSE", QStyle::SP_MediaPause, nullptr},
        {"STOP", QStyle::SP_MediaStop, nullptr},          {"3SBACK", QStyle::SP_MediaSeekBackward, nullptr},
        {"3SFORWARD", QStyle::SP_MediaSeekForward, nullptr}, {"MUTE", QStyle::SP_MediaVolumeMuted, nullptr},
        {"MINUSVOL", QStyle::SP_ArrowDown, nullptr},      {"MOREVOL", QStyle::SP_ArrowUp, nullptr},
        {"SLOWER", QStyle::SP_CustomBase, "Slower"},      {"FASTER", QStyle::SP_CustomBase, "Faster"},
    };
    // The buttons run left to right from MainRect's left edge with 1 between them: icon buttons
    // are 16 wide and text buttons 26. The first starts at 170, the second at 187, SLOWER at 170 +
    // 8 * 17 = 306 and FASTER at 333.
    int x = MainRect.left();
    for (const auto &m : media) {
        auto *button = DossierStyle::iconButton(window, QLatin1String(m.name), QString());
        if (m.text)
            button->setText(QLatin1String(m.text));
        else
            button->setIcon(window->style()->standardIcon(m.icon));
        place(button, QRect(x, 323, m.text ? 26 : 16, 17), false);
        x += (m.text ? 26 : 16) + 1;
        // All of them start hidden; showCurrentPicture shows the first eight for a media item.
        button->hide();
        m_mediaButtons.push_back(button);
    }

    // Annotations of the current picture.
    auto *insertInfo = DossierStyle::iconButton(window, QStringLiteral("INSERT:3"), QStringLiteral(":/add_mini.ico"),
                                                tr("Add an annotation"));
    auto *changeInfo = DossierStyle::iconButton(window, QStringLiteral("CHANGE:3"),
                                                QStringLiteral(":/change_mini.ico"), tr("Change the annotation"));
    auto *deleteInfo = DossierStyle::iconButton(window, QStringLiteral("DELETE:3"),
                                                QStringLiteral(":/delete_mini.ico"), tr("Delete the annotation"));
    place(insertInfo, QRect(267, 351, 15, 14), false);
    place(changeInfo, QRect(267, 367, 15, 14), false);
    place(deleteInfo, QRect(267, 383, 15, 14), false);
    m_annotationsList = makeNarrowList(window, QStringLiteral("INFO"));
    place(m_annotationsList, QRect(284, 351, 11, 75), true);
    m_annotations = new Browse(ctx, TableId::PicsInformation, m_annotationsList);
    m_annotations->addColumn({PicInf::ID_PICTURE, QString(), QStringLiteral("@P###-###P"), 40, {}, {}});
    BrowseOrder byPicture;
    byPicture.key = PicInf::ID_Picture_Key;
    m_annotations->addOrder(byPicture);
    // The annotations follow the current picture in the same way that the pictures list follows
    // the current person.
    m_annotations->setRange([] { return QVariant(Glo::currentPictureId()); });
    m_annotations->setMenuEntries(0);
    m_annotations->setUpdateControls(insertInfo, changeInfo, deleteInfo);
    m_annotations->setUpdateProcedure(&UpdatePicsInfo::run);

    m_annotationText = new QPlainTextEdit(window);
    m_annotationText->setObjectName(QStringLiteral("PICINF:INFORMATION"));
    m_annotationText->setReadOnly(true);
    m_annotationText->setFont(designFont(QStringLiteral("Courier New"), 9));
    m_annotationText->setStyleSheet(DossierStyle::textBoxSheet());
    place(m_annotationText, QRect(297, 351, 243, 75), true);
    connect(m_annotations, &Browse::newSelection, this, &PicturesPanel::showAnnotation);

    // Both lists are filled here, before the window opens; loadPlaceholder later shows the picture
    // row that is already highlighted.
    m_pictures->refill(true);
    m_annotations->refill(true);
}

void PicturesPanel::loadPlaceholder()
{
    // The placeholder is drawn first, so the view is not empty even when the list has no rows.
    Placeholders::load(m_main, Placeholders::Main);
    m_main->zoomToFit();
    // The pictures list was read before the window opened: its highlighted
    // row is shown now, over the placeholder.
    if (m_pictures->hasCurrent())
        pictureHighlighted(m_pictures->currentRow());
}

void PicturesPanel::pictureHighlighted(int row)
{
    if (row < 0)
        return; // an empty list: the current picture and the view stay
    // The row's picture id becomes the program-wide current picture, which the annotations range
    // and the viewer both read.
    Glo::setCurrentPictureId(m_pictures->currentRecord().number(Pic::ID_PICTURE));
    showCurrentPicture();
}

void PicturesPanel::showPicture(qint32 pictureId)
{
    Glo::setCurrentPictureId(pictureId);
    showCurrentPicture();
}

void PicturesPanel::showCurrentPicture()
{
    // Playback stops and the media host and buttons are reset before anything else, so each branch
    // below starts from the plain main view.
    Q_EMIT stopMediaRequested();
    m_media->hide();
    m_main->show();
    for (QPushButton *button : m_mediaButtons)
        button->hide();

    // The full row is read by its id into the aliasPictures buffer instead of being taken from the
    // list's record, so this also works for a picture that is not the highlighted row.
    PictureRows::readShown(m_ctx, Glo::currentPictureId());
    const Record &row = m_ctx.aliasPictures().buffer();
    m_kind = row.number(Pic::TYPE_OF_FILE);
    m_path = row.text(Pic::PATH);
    // A TYPE_OF_FILE of 0 shows the stored thumbnail and 1 shows the media placeholder with its
    // buttons; any other value leaves the view as it was and still emits pictureShown.
    if (m_kind == 0) {
        const QByteArray &thumb = row.blob(Pic::BLOB_TN);
        // Without a thumbnail, the main placeholder is shown instead, fitted to the width rather
        // than the height.
        if (!thumb.isEmpty()) {
            // A thumbnail that cannot be decoded leaves the view as it was.
            if (m_main->loadFromData(thumb))
                m_main->zoomToFitHeight();
        } else if (Placeholders::load(m_main, Placeholders::Main)) {
            m_main->zoomToFitWidth();
        }
    } else if (m_kind == 1) {
        if (Placeholders::load(m_main, Placeholders::Media))
            m_main->zoomToFitWidth();
        // The two speed buttons are never shown.
        for (size_t i = 0; i < m_mediaButtons.size() && i < 8; ++i)
            m_mediaButtons[i]->show();
    }
    // Emitted for every kind, after the view and the buttons are settled.
    Q_EMIT pictureShown(m_kind);
    // Another picture's annotations start at their first; the same picture
    // shown again keeps the highlighted annotation.
    const bool newPicture = Glo::currentPictureId() != m_annotationsOf;
    // m_annotationsOf remembers the picture whose annotations were last loaded: showing picture 7
    // after picture 5 refills with true, and showing picture 7 again refills with false.
    m_annotationsOf = Glo::currentPictureId();
    m_annotations->refill(newPicture);
}

void PicturesPanel::pinHighlighted()
{
    const qint32 person = Glo::currentPersonId();
    // Nothing is pinned without a current person (id 0) or a highlighted picture row, but the
    // dossier refresh is requested in either case.
    if (person != 0 && m_pictures->hasCurrent()) {
        FileManager &pins = m_ctx.pins();
        Record &pinRecord = pins.buffer();
        // The shared pins buffer is cleared, so no field of an earlier record carries into the new
        // pin.
        pinRecord.clear();
        pinRecord.setNumber(Pin::ID_PERSON, person);
        pinRecord.setNumber(Pin::ID_PICTURE, m_pictures->currentRecord().number(Pic::ID_PICTURE));
        pins.insert(); // a refusal is reported by the store
    }
    Q_EMIT refreshDossierRequested();
}

void PicturesPanel::analize()
{
    openViewer();
    // The whole window is asked to refresh once the viewer has returned.
    Q_EMIT refreshWindowRequested();
}

void PicturesPanel::openViewer()
{
    // The viewer reads the full picture of the row in Alias_Pictures.
    PictureRows::readShown(m_ctx, Glo::currentPictureId());
    // The viewer's frames choose their person in the person list and show a
    // person's dossier here: both are lent to it, as it cannot reach them.
    RegionHooks hooks;
    // Choosing a person runs the persons list with a select request; a choice that does not
    // complete returns 0, otherwise the chosen id comes from the persons buffer.
    hooks.choosePerson = [this](QWidget *parent) -> qint32 {
        m_ctx.request = SelectRecord;
        if (PersonsListWindow::run(m_ctx, parent) != RequestCompleted)
            return 0;
        return m_ctx.persons().buffer().number(Per::ID_PERSON);
    };
    // Both flags are captured by reference, set by the viewer's hooks while it runs, and read
    // after Viewer returns.
    qint32 requested = 0;
    bool pinsChanged = false;
    hooks.openPerson = [&requested](qint32 personId) { requested = personId; };
    hooks.pinsChanged = [&pinsChanged] { pinsChanged = true; };
    Viewer(m_main, m_ctx, Glo::currentPictureId(), std::move(hooks)); // blocks this dossier only
    // A requested person takes precedence; a change of pins alone only refreshes the dossier.
    if (requested != 0)
        Q_EMIT personRequested(requested);
    else if (pinsChanged)
        Q_EMIT refreshDossierRequested();
}

void PicturesPanel::showAnnotation(int row)
{
    // An empty annotations list clears the text box.
    if (row < 0) {
        m_annotationText->clear();
        return;
    }
    m_annotationText->setPlainText(m_annotations->currentRecord().text(PicInf::INFORMATION));
}

} // namespace trelvane
