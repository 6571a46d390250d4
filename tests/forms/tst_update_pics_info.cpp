// The annotation form driven through the dossier's annotations list: what a
// new annotation is primed with, what a change keeps, the memo's length,
// view mode and the leave question.

#include "../dossier/dossier_fixture.h"
#include "../dossier/modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "dossier/dossier_window.h"
#include "dossier/pictures_panel.h"
#include "forms/update_pics_info.h"
#include "platform/browse.h"
#include "base/globals.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// One annotation row as storedNotes reads it: the picture it belongs to, its title and its memo
// text.
struct Note {
    qint32 picture = 0;
    QString title;
    QString text;
};

// Reads every row of the PicsInformation table through the fixture's own DataContext, with empty
// scan options, and returns them in scan order; the callback returns true for each row, and the
// tests look at the first row or count them.
QList<Note> storedNotes(DataContext &ctx)
{
    QList<Note> notes;
    ctx.picsInformation().scan({}, [&notes](const Record &r) {
        notes.append({r.number(PicInf::ID_PICTURE), r.text(PicInf::TITLE), r.text(PicInf::INFORMATION)});
        return true;
    });
    return notes;
}

// Members are built in declaration order, so the test directory and scripted presenter exist
// before the store and window, and the window is destroyed first; the ids are filled in by the
// constructor before the window is made.
struct NotesFixture {
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    qint32 person = 0;
    qint32 other = 0;
    qint32 picture = 0;
    std::unique_ptr<DossierWindow> window;

    NotesFixture()
    {
        // Reset runs before anything is added, so the current person and picture a test sees come
        // only from this constructor.
        Glo::reset();
        person = addPerson(store, QStringLiteral("Annotated person"));
        // A second person, whose name the insert test puts into the Persons buffer to show that
        // buffer is not where the title comes from.
        other = addPerson(store, QStringLiteral("Someone else"));
        picture = addPicture(store, person, jpegOf(Qt::red));
        // The current person is set before the window exists; after refreshWindow the current
        // picture id is this picture, which the insert test checks first.
        Glo::setCurrentPerson(person, QStringLiteral("Annotated person"));
        window = std::make_unique<DossierWindow>();
        window->resize(window->minimumSize());
        window->show();
        window->refreshWindow();
    }
    // Finds a list button by object name in the window, such as "INSERT:3" or "CHANGE:3" for the
    // annotations list.
    QPushButton *button(const char *name) { return named<QPushButton>(window.get(), QLatin1String(name)); }
    Browse *list() { return window->picturesPanel()->annotationsBrowse(); }
    // An annotation on the picture on show, stored as the store keeps it, then listed.
    void storeNote(const QString &text)
    {
        // Writes straight to the store, not through the form, so the text reaches the form exactly
        // as given, including the "\r\n" and lone "\r" breaks of the line-break tests.
        FileManager &notes = store.picsInformation();
        QCOMPARE(notes.primeForInsert(), StoreStatus::Ok);
        notes.buffer().setNumber(PicInf::ID_PICTURE, picture);
        notes.buffer().setText(PicInf::INFORMATION, text);
        QCOMPARE(notes.insert(), StoreStatus::Ok);
        // The list is refilled so the new row is there for CHANGE:3 to open.
        list()->refill(true);
    }
    // The handler is registered before the click because the click opens the form modally; body
    // must leave it through OK, CANCEL or reject, or the click never returns.
    void withForm(const char *name, std::function<void(QDialog *)> body)
    {
        whenModal(QStringLiteral("Update_Pics_Info"), std::move(body));
        QTest::mouseClick(button(name), Qt::LeftButton);
    }
};

// The memo editor of the form, found by its object name.
QPlainTextEdit *text(QDialog *form) { return named<QPlainTextEdit>(form, QStringLiteral("PICINF:INFORMATION:2")); }

// A failing QVERIFY returns from press alone, not from the test, but the failure is still
// recorded.
void press(QDialog *form, const char *name)
{
    QPushButton *b = named<QPushButton>(form, QLatin1String(name));
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

class TestUpdatePicsInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void insertPrimesPictureAndCurrentPersonsTitle();
    void changeKeepsTitleAndPicture();
    void textLength_data();
    void textLength();
    void viewModeStoresNothing();
    void leavingAChangedAnnotationAsks();
    void untouchedTextGoesBackAsStored_data();
    void untouchedTextGoesBackAsStored();
    void anEditedTextIsStoredAsTyped();
};

void TestUpdatePicsInfo::insertPrimesPictureAndCurrentPersonsTitle()
{
    NotesFixture f;
    QCOMPARE(Glo::currentPictureId(), f.picture);
    // The Persons buffer still holds another person: the current person's title is taken.
    f.window->context().persons().buffer().setText(Per::TITLE, QStringLiteral("Someone else"));
    QString title;
    f.withForm("INSERT:3", [&](QDialog *form) {
        title = form->windowTitle();
        QTest::keyClicks(text(form), QStringLiteral("Left of the door"));
        press(form, "OK");
    });
    // The title tells insert mode from change ("CHANGE") and view ("View Record") mode.
    QCOMPARE(title, QStringLiteral("Record Will Be Added"));
    const QList<Note> notes = storedNotes(f.store);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes[0].picture, f.picture);
    QCOMPARE(notes[0].title, QStringLiteral("Annotated person"));
    QCOMPARE(notes[0].text, QStringLiteral("Left of the door"));
    // The dossier shows it.
    QCOMPARE(f.list()->model()->rowCount(), 1);
    QCOMPARE(f.window->picturesPanel()->annotationText()->toPlainText(), QStringLiteral("Left of the door"));
}

void TestUpdatePicsInfo::changeKeepsTitleAndPicture()
{
    NotesFixture f;
    FileManager &notes = f.store.picsInformation();
    // Inserted directly with a title unlike the current person's name, so the check below can tell
    // a kept title from a new one.
    QCOMPARE(notes.primeForInsert(), StoreStatus::Ok);
    notes.buffer().setNumber(PicInf::ID_PICTURE, f.picture);
    notes.buffer().setText(PicInf::TITLE, QStringLiteral("Title at the time"));
    notes.buffer().setText(PicInf::INFORMATION, QStringLiteral("old"));
    QCOMPARE(notes.insert(), StoreStatus::Ok);
    f.list()->refill(true);
    // With the current picture now an id of no picture here, a stored picture id of f.picture
    // shows the change kept the record's own picture.
    Glo::setCurrentPictureId(999); // another picture current meanwhile
    f.withForm("CHANGE:3", [](QDialog *form) {
        QCOMPARE(text(form)->toPlainText(), QStringLiteral("old"));
        // Selecting all before typing makes the keys replace "old" rather than add to it.
        text(form)->selectAll();
        QTest::keyClicks(text(form), QStringLiteral("new"));
        press(form, "OK");
    });
    const QList<Note> stored = storedNotes(f.store);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].picture, f.picture);
    QCOMPARE(stored[0].title, QStringLiteral("Title at the time"));
    QCOMPARE(stored[0].text, QStringLiteral("new"));
}

void TestUpdatePicsInfo::textLength_data()
{
    // Rows: 0 pasted stores 0; exactly TextLength stores TextLength; TextLength + 10 stores
    // TextLength, the extra ten dropped.
    QTest::addColumn<int>("pasted");
    QTest::addColumn<int>("stored");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("the most") << UpdatePicsInfo::TextLength << UpdatePicsInfo::TextLength;
    QTest::newRow("past the most") << UpdatePicsInfo::TextLength + 10 << UpdatePicsInfo::TextLength;
}

void TestUpdatePicsInfo::textLength()
{
    QFETCH(int, pasted);
    QFETCH(int, stored);
    NotesFixture f;
    QString shownLength;
    f.withForm("INSERT:3", [&](QDialog *form) {
        // With nothing pasted OK still stores one empty annotation, as the size check of 1 shows.
        if (pasted > 0)
            text(form)->insertPlainText(QString(pasted, u'w'));
        // Read inside the form, before OK, so the comparison shows the editor itself holds at most
        // TextLength characters.
        shownLength = QString::number(text(form)->toPlainText().size());
        press(form, "OK");
    });
    QCOMPARE(shownLength, QString::number(stored)); // cut where it is pasted, visibly
    const QList<Note> notes = storedNotes(f.store);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes[0].text.size(), stored);
}

void TestUpdatePicsInfo::viewModeStoresNothing()
{
    NotesFixture f;
    f.storeNote(QStringLiteral("as stored"));
    // The form is opened by viewRecord below, not by a list button, so the handler is registered
    // first.
    whenModal(QStringLiteral("Update_Pics_Info"), [](QDialog *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("View Record"));
        QVERIFY(!text(form)->isReadOnly()); // not locked, but nothing is stored
        QTest::keyClicks(text(form), QStringLiteral(" typed"));
        press(form, "OK");
    });
    // OK in view mode still ends as RequestCancelled, and the typed " typed" never reaches the
    // store.
    QCOMPARE(f.list()->viewRecord(), int(RequestCancelled));
    QCOMPARE(storedNotes(f.store).first().text, QStringLiteral("as stored"));
}

void TestUpdatePicsInfo::leavingAChangedAnnotationAsks()
{
    NotesFixture f;
    // Two answers queued: No to the first "Changes will be lost!" question, Yes to the second.
    f.presenter.answer({MessageButton::No, MessageButton::Yes});
    bool stayedAfterNo = false;
    f.withForm("INSERT:3", [&](QDialog *form) {
        QTest::keyClicks(text(form), QStringLiteral("draft"));
        press(form, "CANCEL");
        // Read between the two presses: after No the form is still visible.
        stayedAfterNo = form->isVisible();
        press(form, "CANCEL");
    });
    QVERIFY(stayedAfterNo);
    QCOMPARE(f.presenter.captions(),
             (QStringList{QStringLiteral("Changes will be lost!"), QStringLiteral("Changes will be lost!")}));
    // After Yes the insert is left without storing, so the table stays empty.
    QCOMPARE(countRows(f.store, TableId::PicsInformation), 0);
}

void TestUpdatePicsInfo::untouchedTextGoesBackAsStored_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("leaveBy");
    const QString crlf = QStringLiteral("Line one\r\nLine two\r\n");
    const QString cr = QStringLiteral("Old\rMac\rbreaks");
    const QString mixed = QStringLiteral("a\r\n\r\nb\nc\r");
    // Each of the three line-break shapes is left once by CANCEL and once by OK, six rows in all,
    // named like "CR LF, CANCEL".
    for (const QString &leave : {QStringLiteral("CANCEL"), QStringLiteral("OK")}) {
        QTest::newRow(qPrintable(QStringLiteral("CR LF, ") + leave)) << crlf << leave;
        QTest::newRow(qPrintable(QStringLiteral("CR alone, ") + leave)) << cr << leave;
        QTest::newRow(qPrintable(QStringLiteral("mixed, ") + leave)) << mixed << leave;
    }
}

// Old files bring annotations over with Windows line breaks: opening one and
// leaving it untouched asks nothing and keeps its bytes.
void TestUpdatePicsInfo::untouchedTextGoesBackAsStored()
{
    QFETCH(QString, stored);
    QFETCH(QString, leaveBy);
    NotesFixture f;
    f.storeNote(stored);
    bool closed = false;
    f.withForm("CHANGE:3", [&](QDialog *form) {
        press(form, qPrintable(leaveBy));
        // If a press left the form open, reject closes it so the click returns and the checks
        // below fail instead of the test hanging.
        closed = !form->isVisible();
        if (!closed)
            form->reject();
    });
    QVERIFY(f.presenter.captions().isEmpty());
    QVERIFY(closed);
    // Exact comparison: every "\r" is still there, even when left by OK.
    QCOMPARE(storedNotes(f.store).first().text, stored);
}

void TestUpdatePicsInfo::anEditedTextIsStoredAsTyped()
{
    NotesFixture f;
    f.storeNote(QStringLiteral("one\r\ntwo"));
    f.withForm("CHANGE:3", [](QDialog *form) {
        // The cursor goes to the end so "!" is added after "two".
        text(form)->moveCursor(QTextCursor::End);
        QTest::keyClicks(text(form), QStringLiteral("!"));
        press(form, "OK");
    });
    // Once edited, the text is stored as the editor gives it: "one\r\ntwo" plus "!" becomes
    // "one\ntwo!", the "\r\n" turned into "\n".
    QCOMPARE(storedNotes(f.store).first().text, QStringLiteral("one\ntwo!"));
}

QTEST_MAIN(TestUpdatePicsInfo)
#include "tst_update_pics_info.moc"
