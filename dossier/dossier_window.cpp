/*
 * Shows one person's dossier: pictures, pins, media, relationships in both directions, events and
 * quick facts, all read through one DataContext that the window owns and keeps its tables open on.
 * The current person lives in Glo. Changes of person or data lead to refreshWindow, which
 * refreshes the title and the lists, and to refreshDossier, which refreshes the panels; both first
 * drop a current person deleted meanwhile. Report, PDF, graph, import and verify are offered
 * through shortcuts and the context menu, and long work shows a WorkProgress. The destructor
 * removes the controls before it closes the tables.
 */
#include "dossier/dossier_window.h"

#include "data/datacontext.h"
#include "data/picturehash.h"
#include "dossier/banner_link.h"
#include "dossier/bulk_import.h"
#include "dossier/dossier_report.h"
#include "dossier/dossier_style.h"
#include "dossier/events_panel.h"
#include "dossier/media_panel.h"
#include "dossier/pictures_panel.h"
#include "dossier/picture_drop.h"
#include "dossier/pin_strip.h"
#include "dossier/refresh_dossier.h"
#include "dossier/relationship_graph.h"
#include "dossier/relationship_panel.h"
#include "forms/update_relationships.h"
#include "input/vsmousewheelclass.h"
#include "platform/browse.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "base/messages.h"
#include "platform/dialogunits.h"
#include "platform/filedialogs.h"
#include "platform/filefilters.h"
#include "platform/imageview.h"
#include "platform/resizer.h"
#include "search/persons_list_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace trelvane {

namespace {

// The tables the window works with, in the order they are opened (closed in reverse).
constexpr TableId WindowTables[] = {
    TableId::Persons,       TableId::Pictures,           TableId::AliasPictures,
    TableId::Relationships, TableId::AliasRelationships, TableId::AliasPersons,
    TableId::PicsInformation, TableId::Events,           TableId::Pins,
    TableId::PictureHashes,
};

// Shared by the report's progress window and its failure messages.
const QString &reportCaption()
{
    static const QString caption = QStringLiteral("Dossier report");
    return caption;
}

// The progress window of long work in the dossier (a report being drawn,
// the pictures verified), with Cancel. It blocks the dossier's input while
// the work reads the store.
class WorkProgress {
public:
    // WindowModal blocks the dossier's window while the work runs. With autoClose and autoReset
    // off, the dialog stays up when the value reaches the maximum and goes only with this object.
    // A minimumDuration of 0 shows it at once.
    WorkProgress(QWidget *window, const QString &name, const QString &caption, const QString &label)
        : m_dialog(window)
    {
        m_dialog.setObjectName(name);
        m_dialog.setWindowTitle(caption);
        m_dialog.setLabelText(label);
        m_dialog.setCancelButtonText(QStringLiteral("Cancel"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.setMinimumDuration(0);
    }
    // Shows (done, total) and answers whether to go on.
    std::function<bool(int, int)> callback()
    {
        // Captures this, so the callback must not outlive the WorkProgress. The maximum is at
        // least 1, so a total of 0 still gives a valid range.
        return [this](int done, int total) {
            m_dialog.setMaximum(qMax(total, 1));
            m_dialog.setValue(done); // lets the window repaint and Cancel be pressed
            return !m_dialog.wasCanceled();
        };
    }

private:
    QProgressDialog m_dialog;
};

class ReportProgress : public WorkProgress {
public:
    explicit ReportProgress(QWidget *window)
        : WorkProgress(window, QStringLiteral("REPORT_PROGRESS"), reportCaption(),
                       QStringLiteral("Drawing the pictures of the dossier..."))
    {
    }
};

} // namespace

// The tables are opened before buildControls because the panels fill their lists while they are
// being built.
DossierWindow::DossierWindow(QWidget *parent)
    : QWidget(parent),
      m_ctx(std::make_unique<DataContext>()),
      m_procedure(std::make_unique<ProcedureScope>(QStringLiteral("Main_Trelvane"))),
      m_background(QStringLiteral(":/1920-Final.jpg"))
{
    m_ctx->request = NoRequest;
    m_ctx->response = NoResponse;
    for (TableId table : WindowTables)
        m_ctx->relation(table).open();

    setWindowTitle(QStringLiteral("Main_Encyclopedia_Window"));
    setWindowIcon(QIcon(QStringLiteral(":/lens.ico")));
    setFont(designFont(QStringLiteral("MS Sans Serif")));
    // Controls are given rectangles in design units, and the Resizer keeps them in place as the
    // window's size changes.
    m_resizer = new Resizer(this, QSize(DesignWidth, DesignHeight));
    buildControls();
}

DossierWindow::~DossierWindow()
{
    // The order below matters: playback and the wheel hook stop first, then the browses go, then
    // the other children, and only then are the tables closed and the procedure scope ended.
    m_media->releasePlayer(); // stops the sound at once
    if (m_wheel)
        m_wheel->kill();
    hide();
    // The lists' browses go before their views: a browse watches the
    // application's events and must not see a view that is half destroyed.
    delete m_events->browse();
    delete m_pictures->picturesBrowse();
    delete m_pictures->annotationsBrowse();
    // Every control that reads through the context goes before the context.
    const QList<QObject *> children = this->children();
    for (QObject *child : children) {
        if (child != m_resizer)
            delete child;
    }
    for (auto it = std::rbegin(WindowTables); it != std::rend(WindowTables); ++it)
        m_ctx->relation(*it).close();
    m_procedure.reset();
}

void DossierWindow::place(QWidget *control, QRect designRect, bool stretch)
{
    // With stretch the control grows with the window; otherwise it only moves.
    m_resizer->place(control, designRect, stretch ? Resizer::Rule::Stretch : Resizer::Rule::Move);
}

void DossierWindow::buildControls()
{
    // Handed to the panels so they place their own controls through the same Resizer.
    const auto placer = [this](QWidget *control, QRect rect, bool stretch) { place(control, rect, stretch); };
    const QFont labelFont = designFont(QStringLiteral("Microsoft Sans Serif"));

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MENUBAR1"));
    m_menuBar->hide(); // an empty menu bar: nothing to show

    auto *webLink = new QLabel(this);
    webLink->setObjectName(QStringLiteral("WEBLINK"));
    webLink->hide();
    place(webLink, QRect(0, 0, 797, 60), true);
    m_banner = new BannerLink(this);
    place(m_banner, QRect(0, 0, 797, 60), true);

    m_persons = DossierStyle::iconButton(this, QStringLiteral("PERSONS"), QStringLiteral(":/people.png"),
                                         tr("Choose a person"));
    m_persons->setIconSize(QSize(20, 20));
    place(m_persons, QRect(158, 62, 18, 14), false);
    connect(m_persons, &QPushButton::clicked, this, &DossierWindow::choosePerson);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("GLO:TITLE"));
    QFont titleFont = labelFont;
    titleFont.setPointSize(11);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: #f1f6fa;"));
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(m_title, QRect(180, 62, 458, 14), true);

    // The pin strip always stretches its controls.
    m_pins = new PinStrip(*m_ctx, this, [this](QWidget *control, QRect rect) { place(control, rect, true); });
    m_pictures = new PicturesPanel(*m_ctx, this, placer);
    connect(m_pins, &PinStrip::pinClicked, m_pictures, &PicturesPanel::showPicture);
    connect(m_pictures, &PicturesPanel::refreshDossierRequested, this, &DossierWindow::refreshDossier);
    connect(m_pictures, &PicturesPanel::refreshWindowRequested, this, &DossierWindow::refreshWindow);
    connect(m_pictures, &PicturesPanel::personRequested, this, &DossierWindow::showPerson);
    m_media = new MediaPanel(*m_ctx, this, *m_pictures);
    // Showing a picture (a new highlighted row, a pin slot) stops playback
    // first; ?STOP shows the current picture again.
    connect(m_pictures, &PicturesPanel::stopMediaRequested, m_media, &MediaPanel::stop);
    connect(m_pictures, &PicturesPanel::pictureShown, m_media, &MediaPanel::setKindOnShow);
    m_media->setKindOnShow(m_pictures->itemKind()); // the list was filled already
    m_media->setShowCurrentPicture([this] { m_pictures->showCurrentPicture(); });
    // A new media item changes the window and all three lists, so each one is refilled.
    connect(m_media, &MediaPanel::mediaAdded, this, [this] {
        refreshWindow();
        for (Browse *list : {m_pictures->picturesBrowse(), m_pictures->annotationsBrowse(), m_events->browse()})
            list->refill();
    });

    m_right = new RelationshipPanel(RelationshipPanel::Side::Right, *m_ctx, this, placer);
    m_left = new RelationshipPanel(RelationshipPanel::Side::Left, *m_ctx, this, placer);
    for (RelationshipPanel *panel : {m_right, m_left})
        connect(panel, &RelationshipPanel::personChosen, this, &DossierWindow::goToPerson);
    connect(m_right, &RelationshipPanel::eraseRequested, this, &DossierWindow::eraseRelationship);
    connect(m_right, &RelationshipPanel::editRequested, this, &DossierWindow::editRelationship);

    m_addRelationship = DossierStyle::iconButton(this, QStringLiteral("ADD_RELATIONSHIP"),
                                                 QStringLiteral(":/add_mini.ico"), tr("Add a relationship"));
    place(m_addRelationship, QRect(700, 64, 15, 13), false);
    connect(m_addRelationship, &QPushButton::clicked, this, &DossierWindow::addRelationship);

    m_events = new EventsPanel(*m_ctx, this, placer);

    m_quickFacts = new QPlainTextEdit(this);
    m_quickFacts->setObjectName(QStringLiteral("QUICK_FACTS_TEXT"));
    m_quickFacts->setReadOnly(true);
    m_quickFacts->setFont(designFont(QStringLiteral("Courier New"), 10));
    m_quickFacts->setStyleSheet(DossierStyle::textBoxSheet());
    place(m_quickFacts, QRect(547, 351, 246, 75), true);

    // The title follows the shared current person as the lists do.
    connect(m_events->browse()->model(), &BrowseModel::refilled, this, &DossierWindow::showTitle);
    showTitle();

    // Every label, including those the panels created, gets the label font; the title keeps its
    // bold 11-point font.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label != m_title)
            label->setFont(labelFont);
    }

    // The report's keys work wherever the focus is inside this dossier
    // (several dossiers share the frame).
    m_printReport = new QAction(tr("Print the dossier..."), this);
    m_printReport->setObjectName(QStringLiteral("PRINT_REPORT"));
    m_printReport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_pdfReport = new QAction(tr("Save the dossier as PDF..."), this);
    m_pdfReport->setObjectName(QStringLiteral("PDF_REPORT"));
    m_pdfReport->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    // Each shortcut fires only while the focus is inside this dossier, so other dossiers in the
    // frame keep their own.
    for (QAction *action : {m_printReport, m_pdfReport}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(m_printReport, &QAction::triggered, this, &DossierWindow::printReport);
    connect(m_pdfReport, &QAction::triggered, this, &DossierWindow::saveReportAsPdf);

    m_graph = new QAction(tr("Relationship graph..."), this);
    m_graph->setObjectName(QStringLiteral("RELATIONSHIP_GRAPH_ACTION"));
    m_graph->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    m_graph->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_graph);
    connect(m_graph, &QAction::triggered, this, &DossierWindow::showRelationshipGraph);
    m_importPictures = new QAction(tr("Import pictures..."), this);
    m_importPictures->setObjectName(QStringLiteral("IMPORT_PICTURES"));
    m_importPictures->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    m_importPictures->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_importPictures);
    connect(m_importPictures, &QAction::triggered, this, &DossierWindow::choosePicturesToImport);
    m_verifyPictures = new QAction(tr("Verify pictures"), this);
    m_verifyPictures->setObjectName(QStringLiteral("VERIFY_PICTURES"));
    connect(m_verifyPictures, &QAction::triggered, this, &DossierWindow::verifyPictures);
    // Drops onto the picture view or the pictures list are accepted only while a person is
    // current, and are imported like chosen files.
    new PictureDrop({static_cast<QWidget *>(m_pictures->mainView()), m_pictures->picturesList()->viewport()},
                    [] { return Glo::currentPersonId() != 0; },
                    [this](const QStringList &paths) { importPictures(paths); });
}

void DossierWindow::choosePicturesToImport()
{
    // With no current person, or one deleted meanwhile, the file dialog is not shown at all.
    if (Glo::currentPersonId() == 0 || currentPersonGone())
        return;
    const QStringList chosen = FileDialogs::openFileNames(this, FileFilters::pictures());
    if (!chosen.isEmpty())
        importPictures(chosen);
}

void DossierWindow::importPictures(const QStringList &paths)
{
    const qint32 person = Glo::currentPersonId();
    if (person == 0 || currentPersonGone())
        return;
    // run shows its own progress window and summary. The lists and panels are refreshed only when
    // at least one picture was stored.
    const BulkImport::Outcome outcome = BulkImport::run(*m_ctx, person, paths, this);
    if (outcome.stored > 0) {
        m_pictures->picturesBrowse()->refill();
        refreshDossier();
    }
}

void DossierWindow::verifyPictures()
{
    static const QString caption = QStringLiteral("Verify pictures");
    // The inner scope closes the progress window before the result message appears.
    PictureHash::VerifyResult result;
    {
        WorkProgress progress(this, QStringLiteral("VERIFY_PROGRESS"), caption,
                              QStringLiteral("Reading every picture of the store..."));
        result = PictureHash::verify(*m_ctx, progress.callback());
    }
    Messages::show(caption, PictureHash::describe(result),
                   result.allMatch() ? MessageIcon::Information : MessageIcon::Exclamation);
}

void DossierWindow::contextMenuEvent(QContextMenuEvent *event)
{
    const bool personShown = Glo::currentPersonId() != 0;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("DOSSIER_MENU"));
    // These actions are disabled while the menu is open when no person is shown, then re-enabled
    // so their shortcuts keep working; each slot checks for a person itself.
    for (QAction *action : {m_printReport, m_pdfReport, m_graph, m_importPictures}) {
        action->setEnabled(personShown);
        menu.addAction(action);
    }
    menu.addAction(m_verifyPictures);
    menu.exec(event->globalPos());
    for (QAction *action : {m_printReport, m_pdfReport, m_graph, m_importPictures})
        action->setEnabled(true);
}

void DossierWindow::printReport()
{
    const qint32 person = Glo::currentPersonId();
    if (person == 0 || currentPersonGone())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Glo::title());
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("REPORT_PRINT"));
    // A cancelled print dialog ends the command before any tables are read.
    if (dialog.exec() != QDialog::Accepted)
        return;
    ReportProgress progress(this);
    const DossierReport::Outcome outcome = DossierReport::print(*m_ctx, person, printer, progress.callback());
    // Only a failure shows a message; a cancelled report ends silently.
    if (outcome.result == DossierReport::Outcome::Result::Failed)
        Messages::show(reportCaption(), QStringLiteral("The dossier could not be printed:|") + outcome.reason,
                       MessageIcon::Exclamation);
}

void DossierWindow::saveReportAsPdf()
{
    const qint32 person = Glo::currentPersonId();
    if (person == 0 || currentPersonGone())
        return;
    const QString path = FileDialogs::saveFileName(this, QStringLiteral("PDF documents (*.pdf)|*.pdf"));
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty())
        return;
    ReportProgress progress(this);
    const DossierReport::Outcome outcome = DossierReport::writePdf(*m_ctx, person, path, progress.callback());
    if (outcome.result == DossierReport::Outcome::Result::Failed)
        Messages::show(reportCaption(),
                       QStringLiteral("The dossier could not be saved as|") + QDir::toNativeSeparators(path) +
                           QStringLiteral("|") + outcome.reason,
                       MessageIcon::Exclamation);
}

RelationshipGraph *DossierWindow::relationshipGraph() const { return m_graphWindow; }

void DossierWindow::showRelationshipGraph()
{
    const qint32 person = Glo::currentPersonId();
    if (person == 0 || currentPersonGone())
        return;
    // Made on first use and deleted when closed. Choosing a person in the graph moves the dossier
    // to that person and brings the dossier forward.
    if (!m_graphWindow) {
        // A window of its own that goes with the dossier (before its context).
        m_graphWindow = new RelationshipGraph(
            *m_ctx,
            [this](qint32 id, const QString &title) {
                goToPerson(id, title);
                bringToFront();
            },
            this);
        m_graphWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_graphWindow->showPerson(person);
    m_graphWindow->show();
    m_graphWindow->raise();
    m_graphWindow->activateWindow();
}

void DossierWindow::bringToFront()
{
    // Inside an MDI area, the dossier's subwindow is made active first; then the top-level window
    // is raised and activated.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    window()->raise();
    window()->activateWindow();
}

void DossierWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // windowOpened runs on the first show only, not on later re-shows.
    if (!m_opened) {
        m_opened = true;
        windowOpened();
    }
}

void DossierWindow::windowOpened()
{
    m_wheel = new VsMouseWheelClass(this);
    m_wheel->init(this);
    m_media->createPlayer();
    m_banner->setAddress(BannerLink::defaultAddress());
    m_pictures->loadPlaceholder();
    m_pins->loadPlaceholders();
    m_right->loadPlaceholders();
    m_left->loadPlaceholders();
}

void DossierWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The scaled background is cached and redone only when the size changes. Without a loaded
    // background, a plain fill is drawn instead.
    if (m_scaledBackground.size() != size() && !m_background.isNull())
        m_scaledBackground = m_background.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (m_scaledBackground.isNull())
        painter.fillRect(rect(), QColor(0x1b, 0x22, 0x2a));
    else
        painter.drawPixmap(0, 0, m_scaledBackground);
}

void DossierWindow::showTitle()
{
    const QString title = Glo::title();
    // The label and its tooltip are updated only when the title has changed.
    if (m_title->text() != title) {
        m_title->setText(title);
        m_title->setToolTip(title);
    }
}

bool DossierWindow::currentPersonGone()
{
    const qint32 person = Glo::currentPersonId();
    // A table that cannot be read says nothing about the person: kept.
    return person != 0 && personStored(*m_ctx, person) == false;
}

void DossierWindow::forgetGonePerson()
{
    // Does nothing unless the current person is known to be gone.
    if (!currentPersonGone())
        return;
    // As a dossier opened without a person: no person, no picture, empty
    // lists, placeholders, empty panels.
    Glo::setCurrentPerson(0, QString());
    Glo::setCurrentPictureId(0);
    m_pictures->showCurrentPicture();
    refreshWindow();
    refreshDossier();
}

void DossierWindow::refreshWindow()
{
    forgetGonePerson();
    showTitle();
    m_events->browse()->refreshIfRangeChanged();
    m_pictures->picturesBrowse()->refreshIfRangeChanged();
    m_pictures->annotationsBrowse()->refreshIfRangeChanged();
}

void DossierWindow::refreshDossier()
{
    forgetGonePerson();
    DossierPanels panels{*m_ctx, *m_pins, *m_right, *m_left, m_quickFacts};
    trelvane::refreshDossier(panels);
}

void DossierWindow::choosePerson()
{
    // The persons list returns RequestCompleted when a person was chosen, and leaves that person's
    // row in the persons buffer.
    m_ctx->request = SelectRecord;
    if (PersonsListWindow::run(*m_ctx, this) != RequestCompleted) {
        // The person on show may have been deleted in the list.
        forgetGonePerson();
        return;
    }
    const Record &person = m_ctx->persons().buffer();
    Glo::setCurrentPerson(person.number(Per::ID_PERSON), person.text(Per::TITLE));
    refreshWindow();
    refreshDossier();
}

void DossierWindow::goToPerson(qint32 personId, const QString &title)
{
    Glo::setCurrentPerson(personId, title);
    refreshWindow();
    refreshDossier();
}

void DossierWindow::showPerson(qint32 personId)
{
    // The alias table's buffer is used, so the main persons buffer stays untouched. The method
    // continues only when the fetch is Ok and the buffer holds the same id.
    FileManager &persons = m_ctx->aliasPersons();
    persons.buffer().setNumber(Per::ID_PERSON, personId);
    if (persons.tryFetch(Per::ID_Persons_Key) != StoreStatus::Ok || persons.buffer().number(Per::ID_PERSON) != personId) {
        refreshDossier(); // gone meanwhile: the dossier stays, its pins as they are now
        return;
    }
    goToPerson(personId, persons.buffer().text(Per::TITLE));
}

void DossierWindow::eraseRelationship(qint32 relationshipId)
{
    FileManager &relationships = m_ctx->relationships();
    relationships.buffer().setNumber(Rel::ID_RELATIONSHIP, relationshipId);
    bool changed = true; // one already gone must not stay on show, nor lead anywhere
    // The relationship is fetched by id first; deleting acts on the fetched record only when the
    // fetch landed on that id.
    if (relationships.tryFetch(Rel::ID_Relationship_Key) == StoreStatus::Ok
        && relationships.buffer().number(Rel::ID_RELATIONSHIP) == relationshipId)
        changed = m_ctx->relation(TableId::Relationships).deleteRecord(true) == StoreStatus::Ok;
    // A declined or refused erase leaves the panels and the pin strip on the pages they show.
    if (changed)
        refreshDossier();
}

void DossierWindow::editRelationship(qint32 relationshipId)
{
    FileManager &relationships = m_ctx->relationships();
    relationships.buffer().setNumber(Rel::ID_RELATIONSHIP, relationshipId);
    bool changed = true;
    if (relationships.tryFetch(Rel::ID_Relationship_Key) == StoreStatus::Ok
        && relationships.buffer().number(Rel::ID_RELATIONSHIP) == relationshipId) {
        // The edit form works on the fetched row in the buffer, and ChangeRecord tells it to
        // update that row.
        m_ctx->request = ChangeRecord;
        changed = UpdateRelationships::run(*m_ctx, this) == RequestCompleted;
    }
    // After a stored change the panels show the relationship as it is now
    // stored; a cancelled edit leaves them on the pages they show.
    if (changed)
        refreshDossier();
}

void DossierWindow::addRelationship()
{
    Record &rel = m_ctx->relationships().buffer();
    // The buffer is cleared and its key fields emptied before the form inserts a new relationship.
    // The dossier is refreshed afterwards whatever the form returns.
    rel.clear();
    rel.setNumber(Rel::ID_RELATED, 0);
    rel.setText(Rel::KIND, QString());
    rel.setText(Rel::PARENT, QString());
    rel.setText(Rel::CHILD, QString());
    rel.setText(Rel::TITLE, QString());
    m_ctx->request = InsertRecord;
    UpdateRelationships::run(*m_ctx, this);
    refreshDossier();
}

} // namespace trelvane
