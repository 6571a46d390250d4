#pragma once
// Main_Trelvane: the dossier window. Shows the current person (the shared
// Glo::currentPersonId()) with the pictures and annotations in the centre,
// the pin strip above, the two relationship panels at the sides, the events
// list and the quick-facts sentence at the bottom.
//
// The window owns a data context of its own, created with the window and
// released when it closes, after the tables it opened have been closed in
// reverse order. Forms and the person list run modally on it with that
// context. Design size 798 x 431 dialog units (its smallest size).

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace trelvane {

class BannerLink;
class DataContext;
class EventsPanel;
class MediaPanel;
class PicturesPanel;
class PinStrip;
class ProcedureScope;
class RelationshipGraph;
class RelationshipPanel;
class Resizer;
class VsMouseWheelClass;

class DossierWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 798;
    static constexpr int DesignHeight = 431;

    explicit DossierWindow(QWidget *parent = nullptr);
    ~DossierWindow() override;

    DataContext &context() { return *m_ctx; }
    RelationshipPanel *rightPanel() const { return m_right; }
    RelationshipPanel *leftPanel() const { return m_left; }
    PinStrip *pinStrip() const { return m_pins; }
    EventsPanel *eventsPanel() const { return m_events; }
    PicturesPanel *picturesPanel() const { return m_pictures; }
    MediaPanel *mediaPanel() const { return m_media; }
    QPlainTextEdit *quickFacts() const { return m_quickFacts; }
    QLabel *titleLabel() const { return m_title; }
    BannerLink *bannerLink() const { return m_banner; }

    // ?PERSONS: the person list in select mode; a chosen person becomes the
    // current person and the dossier is rebuilt. Cancel changes nothing,
    // unless the person on show was deleted in the list: then the dossier
    // shows no person.
    void choosePerson();
    // Rebuilds the panels, the pin strip and the quick facts (Refresh_Dossier).
    // Both refreshes first clear the dossier when its person is gone.
    void refreshDossier();
    // Redisplays the window's values: the title, and the lists whose range changed.
    void refreshWindow();

    // The dossier report of the person on show (see dossier_report.h):
    // Ctrl+P prints it through the print dialog, Ctrl+Shift+P saves it as a
    // PDF file chosen in a save dialog; both are also in the window's
    // context menu. A progress window with Cancel shows while the pictures
    // are drawn; a report that fails is named in a message. Nothing happens
    // while no person is shown.
    void printReport();
    void saveReportAsPdf();
    QAction *printAction() const { return m_printReport; }
    QAction *pdfAction() const { return m_pdfReport; }

    // Ctrl+G and the context menu: the relationship graph of the person on
    // show, in a window of its own (one per dossier, centred again on the
    // person on show when called again). A double-click on a person in it
    // makes that person the dossier's current person, as a click on a
    // relationship slot does. Nothing happens while no person is shown.
    void showRelationshipGraph();
    QAction *graphAction() const { return m_graph; }
    RelationshipGraph *relationshipGraph() const;
    // Pictures in bulk (see bulk_import.h): files and folders dropped onto
    // the pictures area (the main view and the pictures list), or chosen
    // in the open dialog of "Import pictures..." (Ctrl+I, context menu),
    // become pictures of the person on show; then the lists are re-read.
    // Nothing happens while no person is shown.
    void importPictures(const QStringList &paths);
    void choosePicturesToImport();
    QAction *importAction() const { return m_importPictures; }
    // "Verify pictures" (context menu): re-reads every picture of the store
    // and names in a message each whose bytes no longer match their hash.
    void verifyPictures();
    QAction *verifyAction() const { return m_verifyPictures; }

    // Actions of the relationship panels.
    void goToPerson(qint32 personId, const QString &title);
    // Shows person `personId` as stored (a frame clicked in the viewer).
    void showPerson(qint32 personId);
    void eraseRelationship(qint32 relationshipId);
    void editRelationship(qint32 relationshipId);
    void addRelationship();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildControls();
    void place(QWidget *control, QRect designRect, bool stretch);
    void windowOpened();
    void showTitle();
    // Makes this dossier the active window (and subwindow of the frame).
    void bringToFront();
    // Whether the current person is no longer stored (deleted here, in the
    // person list, or by another window or program).
    bool currentPersonGone();
    // When the current person is gone: shows no person, as a dossier opened
    // without one (so nothing more is added for it).
    void forgetGonePerson();

    // Declared first: destroyed last, after every control that reads through it.
    std::unique_ptr<DataContext> m_ctx;
    std::unique_ptr<ProcedureScope> m_procedure;
    Resizer *m_resizer = nullptr;
    VsMouseWheelClass *m_wheel = nullptr;
    QMenuBar *m_menuBar = nullptr;
    BannerLink *m_banner = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_persons = nullptr;
    QPushButton *m_addRelationship = nullptr;
    PinStrip *m_pins = nullptr;
    PicturesPanel *m_pictures = nullptr;
    MediaPanel *m_media = nullptr;
    RelationshipPanel *m_right = nullptr;
    RelationshipPanel *m_left = nullptr;
    EventsPanel *m_events = nullptr;
    QPlainTextEdit *m_quickFacts = nullptr;
    QAction *m_printReport = nullptr;
    QAction *m_pdfReport = nullptr;
    QAction *m_graph = nullptr;
    QPointer<RelationshipGraph> m_graphWindow;
    QAction *m_importPictures = nullptr;
    QAction *m_verifyPictures = nullptr;
    QPixmap m_background;
    QPixmap m_scaledBackground;
    bool m_opened = false;
};

} // namespace trelvane
