// The media form: inserting through the dossier's ?ADD_MEDIA, the file
// dialog (title, filters, choosing, cancelling), a chosen path longer than
// the entry, the leave question, view mode and field history.

#include "../dossier/dossier_fixture.h"
#include "../dossier/modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "dossier/dossier_window.h"
#include "forms/add_media.h"
#include "base/globals.h"
#include "platform/filefilters.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace trelvane;
using namespace trelvane::test;

namespace {

struct MediaRow {
    qint32 id = 0;
    qint32 person = 0;
    qint32 kind = 0;
    QString path;
    bool blobsEmpty = false;
};

QList<MediaRow> storedItems(DataContext &ctx)
{
    QList<MediaRow> rows;
    ctx.pictures().scan({}, [&rows](const Record &r) {
        rows.append({r.number(Pic::ID_PICTURE), r.number(Pic::ID_PERSON), r.number(Pic::TYPE_OF_FILE),
                     r.text(Pic::PATH), r.blob(Pic::BLOB).isEmpty() && r.blob(Pic::BLOB_TN).isEmpty()});
        return true;
    });
    return rows;
}

// Makes a stored person the current one, unless there is one: the store
// adds no media item for a person it does not hold.
qint32 withPerson(DataContext &ctx)
{
    if (Glo::currentPersonId() == 0)
        Glo::setCurrentPerson(addPerson(ctx, QStringLiteral("Filmed")), QStringLiteral("Filmed"));
    return Glo::currentPersonId();
}

// Stores a media item and leaves it in the Pictures buffer.
bool storeItem(DataContext &ctx, const QString &path)
{
    withPerson(ctx);
    FileManager &pictures = ctx.pictures();
    if (pictures.primeForInsert() != StoreStatus::Ok)
        return false;
    pictures.buffer().setNumber(Pic::ID_PERSON, Glo::currentPersonId());
    pictures.buffer().setNumber(Pic::TYPE_OF_FILE, 1);
    pictures.buffer().setText(Pic::PATH, path);
    return pictures.insert() == StoreStatus::Ok;
}

QLineEdit *pathEntry(QDialog *form)
{
    return named<QLineEdit>(form, QStringLiteral("PIC:PATH"));
}
void press(QDialog *form, const char *name)
{
    QTest::mouseClick(named<QPushButton>(form, QLatin1String(name)), Qt::LeftButton);
}

// In the open form: presses ?LOOKUPFILE and answers the file dialog with
// `body` (which accepts or rejects it).
void lookup(QDialog *form, std::function<void(QFileDialog *)> body)
{
    whenModal(QStringLiteral("LOOKUPFILE:DIALOG"),
              [body](QDialog *dialog) { body(qobject_cast<QFileDialog *>(dialog)); });
    press(form, "LOOKUPFILE");
}

// A file `name` in `dir`, made so that the dialog can choose it.
QString touch(const QString &dir, const QString &name)
{
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + name);
    file.open(QIODevice::WriteOnly);
    return file.fileName();
}

// Runs Add_Media with `request` on the Pictures buffer; `body` drives the form.
int runForm(DataContext &ctx, int request, std::function<void(QDialog *)> body)
{
    whenModal(QStringLiteral("Add_Media"), [body = std::move(body)](QDialog *form) {
        // Focus and shortcuts need the form to be the active window.
        if (!QTest::qWaitForWindowActive(form))
            QTest::qFail("the form did not become active", __FILE__, __LINE__);
        else
            body(form);
    });
    ctx.request = request;
    return AddMedia::run(ctx, nullptr);
}

} // namespace

class TestAddMedia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Glo::reset(); }
    void insertFromTheDossier();
    void insertWithEmptyPath();
    void typedPathKeepsItsBytes_data();
    void typedPathKeepsItsBytes();
    void fileDialogChoosesAndCancelClears();
    void chosenPathLongerThanTheEntryIsKeptWhole();
    void leavingAChangedRecordAsks_data();
    void leavingAChangedRecordAsks();
    void viewMode();
    void fieldHistoryRestoresThePath();
};

// Clicks the dossier's ADD_MEDIA button, which opens the form, so the handler for "Add_Media" is
// registered first; the window-active wait is needed before the focus check on the path entry can
// hold.
void TestAddMedia::insertFromTheDossier()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    // Two persons are stored so that switching the current one while the form is open can be told
    // apart in the stored row.
    const qint32 person = addPerson(store, QStringLiteral("Filmed"));
    const qint32 other = addPerson(store, QStringLiteral("Other"));
    Glo::setCurrentPerson(person, QStringLiteral("Filmed"));
    DossierWindow window;
    window.show();
    QString title;
    QStringList tips;
    QString prompt;
    whenModal(QStringLiteral("Add_Media"), [&](QDialog *form) {
        QVERIFY(QTest::qWaitForWindowActive(form));
        title = form->windowTitle();
        prompt = named<QLabel>(form, QStringLiteral("PIC:PATH:PROMPT"))->text();
        tips = {named<QPushButton>(form, QStringLiteral("OK"))->toolTip(),
                named<QPushButton>(form, QStringLiteral("CANCEL"))->toolTip()};
        QCOMPARE(QApplication::focusWidget(), pathEntry(form));
        QCOMPARE(pathEntry(form)->maxLength(), 255);
        // The dossier moves on while the form is open: the item stays with the person it was opened for.
        Glo::setCurrentPerson(other, QStringLiteral("Other"));
        QTest::keyClicks(pathEntry(form), QStringLiteral("/films/harbour day.mkv"));
        press(form, "OK");
    });
    // whenModal runs the handler once the modal form appears; the click returns only after the
    // handler has pressed OK and the form has closed.
    QTest::mouseClick(named<QPushButton>(&window, QStringLiteral("ADD_MEDIA")), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Record Will Be Added"));
    QCOMPARE(prompt, QStringLiteral("Path:"));
    QCOMPARE(tips,
             (QStringList{QStringLiteral("Accept data and close the window"), QStringLiteral("Cancel operation")}));
    // Exactly one row, holding the person current when the form opened rather than the one set
    // while it was open, kind 1, the typed path, and no picture or thumbnail bytes.
    const QList<MediaRow> rows = storedItems(store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).person, person);
    QCOMPARE(rows.at(0).kind, 1);
    QCOMPARE(rows.at(0).path, QStringLiteral("/films/harbour day.mkv"));
    QVERIFY(rows.at(0).blobsEmpty);
    QVERIFY(rows.at(0).id > 0); // the number the store gave it

    // A second item gets a number of its own.
    whenModal(QStringLiteral("Add_Media"), [&](QDialog *form) {
        QTest::keyClicks(pathEntry(form), QStringLiteral("/films/second.mp3"));
        press(form, "OK");
    });
    QTest::mouseClick(named<QPushButton>(&window, QStringLiteral("ADD_MEDIA")), Qt::LeftButton);
    const QList<MediaRow> both = storedItems(store);
    QCOMPARE(both.size(), 2);
    QCOMPARE(both.at(1).path, QStringLiteral("/films/second.mp3"));
    // Rows come back in store order, so the later insert has the larger number; the empty
    // presenter log shows no message box was raised along the way.
    QVERIFY(both.at(1).id > both.at(0).id);
    QVERIFY(presenter.shown().isEmpty());
}

// Pressing OK with nothing typed still inserts a row: an empty path is accepted, and the form
// reports RequestCompleted.
void TestAddMedia::insertWithEmptyPath()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    const qint32 person = withPerson(ctx);
    const int response = runForm(ctx, InsertRecord, [](QDialog *form) { press(form, "OK"); });
    QCOMPARE(response, int(RequestCompleted));
    const QList<MediaRow> rows = storedItems(ctx);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).person, person);
    QCOMPARE(rows.at(0).kind, 1);
    QVERIFY(rows.at(0).path.isEmpty());
}

// Both rows spell "café.mkv": one with the precomposed é, one as a plain e followed by a combining
// acute accent.
void TestAddMedia::typedPathKeepsItsBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("composed") << QStringLiteral("caf\u00e9.mkv");
    QTest::newRow("decomposed") << QStringLiteral("cafe\u0301.mkv");
}

// Two names that differ only in their Unicode form are two files on disk:
// the path typed into the form is stored as typed and names its own file.
void TestAddMedia::typedPathKeepsItsBytes()
{
    QFETCH(QString, name);
    TestDir dir;
    ScriptedPresenter presenter;
    // Both spellings are created side by side; the listing of two entries shows the file system
    // holds them as distinct names, which the later read depends on.
    const QString folder = dir.file(QStringLiteral("films"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString &each : {QStringLiteral("caf\u00e9.mkv"), QStringLiteral("cafe\u0301.mkv")}) {
        QFile file(folder + QLatin1Char('/') + each);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each file's content is its own encoded name, so reading the stored path back tells which
        // of the two files it opened.
        file.write(QFile::encodeName(each));
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    DataContext store;
    const qint32 person = addPerson(store, QStringLiteral("Filmed"));
    Glo::setCurrentPerson(person, QStringLiteral("Filmed"));
    DossierWindow window;
    window.show();
    const QString typed = folder + QLatin1Char('/') + name;
    // ASCII characters go through keyClick with a char; any other character, such as the combining
    // accent, has no key of its own and is sent as a key event carrying just its text.
    whenModal(QStringLiteral("Add_Media"), [&](QDialog *form) {
        // Key by key, as a keyboard with a combining accent sends them.
        for (const QChar c : typed) {
            if (c.unicode() < 0x80)
                QTest::keyClick(pathEntry(form), char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, pathEntry(form), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QCOMPARE(pathEntry(form)->text(), typed);
        press(form, "OK");
    });
    QTest::mouseClick(named<QPushButton>(&window, QStringLiteral("ADD_MEDIA")), Qt::LeftButton);

    const QList<MediaRow> rows = storedItems(store);
    QCOMPARE(rows.size(), 1);
    // Comparing the encoded bytes rather than the QStrings catches any normalisation that would
    // turn one spelling into the other.
    QCOMPARE(QFile::encodeName(rows.at(0).path), QFile::encodeName(typed));
    QFile stored(rows.at(0).path);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), QFile::encodeName(name)); // the file of that very name
    QVERIFY(presenter.shown().isEmpty());
}

// One form session opens the file dialog twice: the first time a file is chosen and lands in the
// entry, the second time the dialog is cancelled and the entry is cleared, which is what gets
// stored.
void TestAddMedia::fileDialogChoosesAndCancelClears()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    withPerson(ctx);
    const QString clip = touch(dir.file(QStringLiteral("films")), QStringLiteral("clip.mkv"));
    const QString workingDir = QDir::currentPath();
    QString dialogTitle;
    QStringList filters;
    QStringList shownFilters;
    QString shownAfterChoice;
    QString shownAfterCancel;
    runForm(ctx, InsertRecord, [&](QDialog *form) {
        lookup(form, [&](QFileDialog *dialog) {
            dialogTitle = dialog->windowTitle();
            filters = dialog->nameFilters();
            // "fileTypeCombo" is the combo box inside Qt's own widget-based file dialog; if it is
            // not found, shownFilters stays empty and the comparison below fails.
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; types && i < types->count(); ++i)
                shownFilters << types->itemText(i);
            dialog->setDirectory(QFileInfo(clip).path());
            dialog->selectFile(clip);
            // The cast reaches QDialog::accept, so the dialog closes with the selection just made,
            // as the Open button would.
            static_cast<QDialog *>(dialog)->accept(); // as the Open button does
        });
        shownAfterChoice = pathEntry(form)->text();
        lookup(form, [](QFileDialog *dialog) { dialog->reject(); });
        shownAfterCancel = pathEntry(form)->text();
        press(form, "OK");
    });
    QCOMPARE(dialogTitle, QStringLiteral("Select an Image"));
    // The user sees the filters by their names, without their patterns.
    QCOMPARE(shownFilters, (QStringList{QStringLiteral("All Formats"), QStringLiteral("AVI"), QStringLiteral("MKV"),
                                        QStringLiteral("MPG"), QStringLiteral("MP3"), QStringLiteral("All Files")}));
    QCOMPARE(filters, FileFilters::media());
    QCOMPARE(filters.size(), 6);
    QVERIFY(filters.first().startsWith(QStringLiteral("All Formats (*.mkv *.mpg *.avi *.au *.mp3 *.mp4 *.flv)")));
    QVERIFY(filters.last().startsWith(QStringLiteral("All Files")));
    QCOMPARE(shownAfterChoice, clip);
    QVERIFY(shownAfterCancel.isEmpty());
    // The cancel came last, so the row saved by OK has an empty path.
    QVERIFY(storedItems(ctx).at(0).path.isEmpty());
    // Choosing a file through the dialog must not change the process's working directory, which
    // relative data file paths would follow.
    QCOMPARE(QDir::currentPath(), workingDir); // the data files stay where they are
}

void TestAddMedia::chosenPathLongerThanTheEntryIsKeptWhole()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    withPerson(ctx);
    // Each pass adds 29 characters, so the folder passes 300 characters, and with "/clip.mkv"
    // appended the full path does too, beyond the entry's maxLength of 255.
    QString folder = dir.path();
    while (folder.size() < 300)
        folder += QStringLiteral("/a-long-folder-name-for-films");
    const QString clip = touch(folder, QStringLiteral("clip.mkv"));
    QVERIFY(clip.size() > 300);
    QString shown;
    runForm(ctx, InsertRecord, [&](QDialog *form) {
        lookup(form, [&](QFileDialog *dialog) {
            dialog->setDirectory(folder);
            dialog->selectFile(clip);
            static_cast<QDialog *>(dialog)->accept(); // as the Open button does
        });
        shown = pathEntry(form)->text();
        press(form, "OK");
    });
    // The entry shows only the first 255 characters, yet the store receives the whole chosen path,
    // so the form keeps the chosen value apart from what the entry can display.
    QCOMPARE(shown, clip.left(255));
    QCOMPARE(storedItems(ctx).at(0).path, clip);
}

void TestAddMedia::leavingAChangedRecordAsks_data()
{
    QTest::addColumn<bool>("leave");
    QTest::newRow("yes leaves") << true;
    QTest::newRow("no stays") << false;
}

// Cancelling after typing raises a "Changes will be lost!" question; Yes closes the form at once,
// while No keeps it open with focus back on the path, after which a second Cancel answered Yes
// closes it, giving two recorded questions.
void TestAddMedia::leavingAChangedRecordAsks()
{
    QFETCH(bool, leave);
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    bool stayed = false;
    bool focusOnPath = false;
    const int response = runForm(ctx, InsertRecord, [&](QDialog *form) {
        QTest::keyClicks(pathEntry(form), QStringLiteral("half typed"));
        // The presenter is primed with the reply before Cancel is pressed, because the question is
        // modal and Cancel returns only once it has been answered.
        presenter.answer(leave ? MessageButton::Yes : MessageButton::No);
        press(form, "CANCEL");
        stayed = form->isVisible();
        focusOnPath = QApplication::focusWidget() == pathEntry(form);
        if (stayed) {
            presenter.answer(MessageButton::Yes);
            press(form, "CANCEL");
        }
    });
    QCOMPARE(presenter.shown().size(), leave ? 1 : 2);
    QCOMPARE(presenter.shown().at(0).caption, QStringLiteral("Changes will be lost!"));
    QCOMPARE(presenter.shown().at(0).text, QStringLiteral("Are you sure you want to cancel?"));
    QCOMPARE(stayed, !leave);
    if (!leave)
        QVERIFY(focusOnPath);
    // Both ways end as RequestCancelled with nothing stored, since the typed text never reached
    // the store.
    QCOMPARE(response, int(RequestCancelled));
    QVERIFY(storedItems(ctx).isEmpty());
}

// In ViewRecord the form shows the stored path, makes the entry read-only and disables the file
// lookup; OK then closes it without asking anything.
void TestAddMedia::viewMode()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    QVERIFY(storeItem(ctx, QStringLiteral("/films/a.mkv")));
    QString title;
    bool readOnly = false;
    bool lookupEnabled = true;
    QString shown;
    runForm(ctx, ViewRecord, [&](QDialog *form) {
        title = form->windowTitle();
        readOnly = pathEntry(form)->isReadOnly();
        lookupEnabled = named<QPushButton>(form, QStringLiteral("LOOKUPFILE"))->isEnabled();
        shown = pathEntry(form)->text();
        press(form, "OK");
    });
    QCOMPARE(title, QStringLiteral("View Record"));
    QVERIFY(readOnly);
    QVERIFY(!lookupEnabled);
    QCOMPARE(shown, QStringLiteral("/films/a.mkv"));
    QVERIFY(presenter.shown().isEmpty());
}

// In ChangeRecord mode, Ctrl+H puts back the path the record held when the form opened, so OK
// stores the original path and the typed one is dropped.
void TestAddMedia::fieldHistoryRestoresThePath()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    QVERIFY(storeItem(ctx, QStringLiteral("/films/a.mkv")));
    QString typed;
    QString restored;
    runForm(ctx, ChangeRecord, [&](QDialog *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Changed"));
        QLineEdit *entry = pathEntry(form);
        // selectAll makes the typed text replace the stored path rather than being appended to it.
        entry->selectAll();
        QTest::keyClicks(entry, QStringLiteral("/films/b.mkv"));
        typed = entry->text();
        QTest::keyClick(entry, Qt::Key_H, Qt::ControlModifier);
        restored = entry->text();
        press(form, "OK");
    });
    QCOMPARE(typed, QStringLiteral("/films/b.mkv"));
    QCOMPARE(restored, QStringLiteral("/films/a.mkv"));
    QCOMPARE(storedItems(ctx).at(0).path, QStringLiteral("/films/a.mkv"));
}

QTEST_MAIN(TestAddMedia)
#include "tst_add_media.moc"
