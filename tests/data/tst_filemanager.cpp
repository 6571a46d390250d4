// The file managers on real files: creation, numbering, duplicates, priming,
// reading in key order, alias buffers, the open failures with their messages,
// and numbering by two contexts and by two processes at once.

#include "data/datacontext.h"
#include "data/datetime.h"
#include "data/faultvfs.h"
#include "data/hooks.h"
#include "data/server_p.h"
#include "data/storetest.h"
#include "base/errormanager.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

// The server process that serves the context's connection (0 when none):
// the one session of the test's database besides the asking one.
qint64 serverBackendOf(DataContext &context)
{
    // count opens the persons table, so the context is connected before the session list is read.
    // A negative count, meaning the open failed, gives 0.
    if (context.persons().count() < 0)
        return 0;
    // rawNumber's own session is excluded by pg_backend_pid. With only this context connected to
    // the case's database, the one client backend left is the context's.
    return rawNumber(QString(), QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                               "AND pid <> pg_backend_pid() AND backend_type = 'client backend'"));
}

// A context on the server holding Anna, and the server process of its connection.
struct Station {
    // Members are built in declaration order: folder, presenter, context, then anna and backend,
    // which use the context. They are destroyed in reverse, so the context closes before its
    // presenter and folder go.
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext context;
    qint32 anna = addPerson(context, QStringLiteral("Anna"));
    qint64 backend = serverBackendOf(context);
};

// The path where the table's file would be in dir. On the server nothing is there
// (firstUseCreatesFileWithoutMessage asserts so), and rawNumber ignores the path.
QString fileOf(const TestDir &dir, TableId table) { return dir.file(QString::fromLatin1(tableDef(table).fileName)); }

// The persons file of `dir` holding `titles`, written by a context closed again.
QString storePersons(const TestDir &dir, const QStringList &titles)
{
    {
        // The context lives only in this block, so it has closed and released the file before the
        // caller edits, locks or copies it.
        DataContext context;
        for (const QString &title : titles)
            addPerson(context, title);
    }
    return fileOf(dir, TableId::Persons);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An empty array when the file cannot be opened, so a missing file never equals a non-empty
    // snapshot.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `action`, which must end in a fatal message, and returns that message.
template <typename Action>
FatalExit expectFatal(Action action)
{
    // Works only because initTestCase installs throwingFatalHandler, which turns a fatal message
    // into a thrown FatalExit instead of ending the program. When nothing is thrown, the
    // placeholder caption makes the test's comparisons fail with a readable value.
    try {
        action();
    } catch (const FatalExit &fatal) {
        return fatal;
    }
    return FatalExit{QStringLiteral("<no fatal message>"), QString()};
}

// Fatal texts carry this suffix after two spaces; the messages shown without ending the program
// lack it.
QString fatalText(const QString &text) { return text + QStringLiteral("  Press OK to end this application"); }

// What inserting children reported: the numbers of their "ID <n>" lines, and
// every "MSG" line (a message they were shown).
struct ChildrenReport {
    QSet<qint32> numbers;
    QStringList messages;
};

ChildrenReport reportOf(std::initializer_list<const ChildProcess *> children)
{
    // Lines are merged over all children, so an ID reported twice by different children counts
    // once. The tests compare the set size with the expected total to catch a shared number. A
    // line "ID 0" adds 0, which the tests then reject.
    ChildrenReport report;
    for (const ChildProcess *child : children) {
        for (const QString &line : child->lines()) {
            if (line.startsWith(QLatin1String("MSG")))
                report.messages.append(line);
            else if (line.startsWith(QLatin1String("ID ")))
                report.numbers.insert(line.mid(3).toInt());
        }
    }
    return report;
}

} // namespace

// Every slot gets its own TestDir and, on the server, its own database through init. cleanup
// clears the read-only file list and the upgrade hook, which would otherwise carry into later
// slots.
class TestFileManager : public QObject {
    Q_OBJECT

    // Persons holding "Anna" at number 1, opened by `context` where it may
    // not write: the open says so and falls back to reading, the record
    // reads, and numbering and changing fail with `reason` and their messages.
    static void opensReadOnlyAndRefusesWrites(DataContext &context, ScriptedPresenter &presenter, const QString &reason)
    {
        FileManager &persons = context.persons();
        // count is the first use of the file, and that open is what shows the one Access Denied
        // message before falling back to reading.
        QCOMPARE(persons.count(), 1);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Access Denied")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Could not get write access to Persons so trying read-only."));
        QVERIFY(persons.isReadOnly());
        persons.buffer().setNumber(Per::ID_PERSON, 1);
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(persons.buffer().text(Per::TITLE), QStringLiteral("Anna"));

        presenter.clear();
        // Answering No ends the Try Again question after one showing, so the prime returns Failed
        // instead of retrying.
        presenter.answer(MessageButton::No);
        QCOMPARE(persons.primeForInsert(), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Auto Increment Error")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Attempts to automatically number this record have failed.|File: Persons|Key: |"
                                "Error: ") + reason + QStringLiteral(".|Try Again?"));
        presenter.clear();
        persons.buffer().setText(Per::TITLE, QStringLiteral("Changed"));
        // The title change happens only in the buffer. The refused update leaves the stored row as
        // Anna, which the callers check afterwards.
        QCOMPARE(persons.update(), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record was not updated")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed once for the whole program, so setReadOnlyFiles and the I/O hook work in every
        // slot.
        FaultVfs::install();
        ErrorManager::instance().setFatalHandler(ErrorManager::throwingFatalHandler);
    }
    void init() { beginCase(); }
    void cleanup()
    {
        FaultVfs::setReadOnlyFiles({});
        StoreHooks::setUpgradeCheck(nullptr);
    }

    void changeStampFollowsEveryWrite()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        // Two contexts on one store. The stamp of mine must also move when other commits, so it
        // follows the stored data and not just this context's own writes.
        DataContext mine;
        DataContext other;
        QVERIFY(!mine.persons().changeStamp().isValid()); // not open yet
        addPerson(mine, QStringLiteral("North Pier"));
        const FileManager::ChangeStamp first = mine.persons().changeStamp();
        QVERIFY(first.isValid());
        QCOMPARE(mine.persons().count(), 1);
        QCOMPARE(mine.persons().changeStamp(), first); // reading changes nothing

        addPerson(mine, QStringLiteral("Red Fox")); // a write of this context
        const FileManager::ChangeStamp second = mine.persons().changeStamp();
        QVERIFY(!(second == first));

        addPerson(other, QStringLiteral("Quay Street")); // a commit of another context
        QVERIFY(!(mine.persons().changeStamp() == second));
    }

    void firstUseCreatesFileWithoutMessage_data()
    {
        // One row per file table, named after its file, so every table's first creation is
        // checked.
        QTest::addColumn<int>("table");
        for (int i = 0; i < FileTableCount; ++i)
            QTest::newRow(tableDef(TableId(i)).fileName) << i;
    }
    void firstUseCreatesFileWithoutMessage()
    {
        QFETCH(int, table);
        TestDir dir;
        ScriptedPresenter presenter;
        const TableDef &def = tableDef(TableId(table));
        const QString path = fileOf(dir, TableId(table));
        QVERIFY(!QFile::exists(path));
        DataContext context;
        // The first count on an empty folder must create the table silently and report no records.
        QCOMPARE(context.file(TableId(table)).count(), 0);
        QVERIFY(presenter.shown().isEmpty());
        QVERIFY(context.file(TableId(table)).isOpened());
        if (onServer()) {
            QVERIFY(!QFile::exists(path)); // the table is made on the server, not in the folder
            for (const KeyDef &key : def.keys) {
                // On the server, each key is an index named <table>:<key>, the same form
                // missingOrAlteredKeyIsRebuilt drops as "Persons:Person_Title_Key".
                QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname='%1:%2'")
                                             .arg(QLatin1String(def.sqlTable), QLatin1String(key.name))),
                         1);
            }
        }
        QVERIFY(onServer() || QFile::exists(path));
        // Every key is an index of the file.
        for (const KeyDef &key : onServer() ? std::vector<KeyDef>() : def.keys) {
            QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type='index' AND name='%1'")
                                         .arg(QLatin1String(key.name))),
                     1);
        }
        // Both backends record the layout in a trelvane_layout row carrying the table's label,
        // which the open later compares with the declared layout.
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM trelvane_layout WHERE label='%1'")
                                     .arg(QLatin1String(def.label))),
                 1);
    }

    void widthRulesSurviveStorage()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        const QString longTitle = QString(1030, QLatin1Char('t'));
        // 1030 characters are stored; the title comes back cut to 1023, with no message.
        const qint32 person = addPerson(context, longTitle);
        QVERIFY(person > 0);
        QVERIFY(addEvent(context, person, QStringLiteral("Birth")));

        DataContext reader;
        reader.persons().buffer().setNumber(Per::ID_PERSON, person);
        QCOMPARE(reader.persons().fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(reader.persons().buffer().text(Per::TITLE), QString(1023, QLatin1Char('t')));
        QString kind;
        // Returning false from the visitor stops the scan after the first row.
        reader.events().scan({}, [&](const Record &row) {
            kind = row.text(Eve::KIND);
            return false;
        });
        // KIND is fixed width: "Birth" comes back padded with spaces to 35 characters (5 + 30).
        QCOMPARE(kind, QStringLiteral("Birth") + QString(30, QLatin1Char(' ')));
        QVERIFY(presenter.shown().isEmpty());
    }

    void textsSurviveStorage()
    {
        TestDir dir;
        DataContext context;
        // Long before short, ASCII before not: each row is read into the buffer of the row before.
        const QStringList titles{QString(1023, QLatin1Char('L')),
                                 QStringLiteral("Zoë"),
                                 QStringLiteral("a"),
                                 QString::fromUtf8("\xF0\x9F\x98\x80 Ω \xE6\x97\xA5\xE6\x9C\xAC"),
                                 QStringLiteral("plain ascii again"),
                                 QString(),
                                 QStringLiteral("tab\tand\nnewline")};
        // Titles go in the listed order, and an unkeyed scan gives them back in the same order, so
        // any trace left by a longer or non-ASCII previous value would show in the next row read.
        for (const QString &title : titles)
            QVERIFY(addPerson(context, title) > 0);
        QStringList seen;
        DataContext reader;
        reader.persons().scan({}, [&](const Record &row) {
            seen.append(row.text(Per::TITLE));
            return true;
        });
        QCOMPARE(seen, titles);
    }

    void numberingSequence()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        QList<qint32> numbers;
        for (int i = 1; i <= 5; ++i)
            numbers.append(addPerson(context, QStringLiteral("Person %1").arg(i)));
        // A fresh file numbers from 1 upwards without gaps.
        QCOMPARE(numbers, (QList<qint32>{1, 2, 3, 4, 5}));

        auto remove = [&](qint32 id) {
            FileManager &persons = context.persons();
            persons.buffer().setNumber(Per::ID_PERSON, id);
            QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
            QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        };
        // Deleting the highest number frees it: "Again five" takes 5, one past the highest in use
        // (4).
        remove(5);
        QCOMPARE(addPerson(context, QStringLiteral("Again five")), 5);
        // Deleting 3 leaves a gap that is not filled. The highest in use is 5, so "Six" takes 6,
        // and the count is 5 - 1 + 1 - 1 + 1 = 5.
        remove(3);
        QCOMPARE(addPerson(context, QStringLiteral("Six")), 6);
        QCOMPARE(context.persons().count(), 5);
        QVERIFY(presenter.shown().isEmpty());
    }

    void primeReservesNumberAndCancelRemovesIt()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        QCOMPARE(addPerson(context, QStringLiteral("First")), 1);
        FileManager &persons = context.persons();
        // First holds 1, so the prime reserves 2 and puts it in the buffer before anything else is
        // set.
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        QCOMPARE(persons.buffer().number(Per::ID_PERSON), 2);
        QVERIFY(persons.hasReservation());
        const QString path = fileOf(dir, TableId::Persons);
        // The reservation is a real record: another context numbers past it.
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons WHERE ID_PERSON=2")), 1);
        DataContext other;
        // other sees the reserved row 2 and takes 3. A reservation therefore protects its number
        // across contexts.
        QCOMPARE(addPerson(other, QStringLiteral("Other")), 3);

        QCOMPARE(persons.cancelInsert(), StoreStatus::Ok);
        QVERIFY(!persons.hasReservation());
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons WHERE ID_PERSON=2")), 0);
        // After the cancel only First (1) and Other (3) remain.
        QCOMPARE(persons.count(), 2);
        QVERIFY(presenter.shown().isEmpty());
    }

    void closingContextDropsUnfinishedReservation()
    {
        TestDir dir;
        {
            DataContext context;
            QCOMPARE(context.pictures().primeForInsert(), StoreStatus::Ok);
            // The reservation is a stored row, so it is counted while the context is open.
            QCOMPARE(context.pictures().count(), 1);
        }
        // Destroying the context with the reservation still unfinished removes the reserved row
        // from the file.
        QCOMPARE(rawNumber(fileOf(dir, TableId::Pictures), QStringLiteral("SELECT count(*) FROM Pictures")), 0);
    }

    void duplicateTitleIsRefused_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // The title key compares titles case-insensitively, accented letters included.
        QTest::newRow("same") << QStringLiteral("Anna Smith") << QStringLiteral("Anna Smith");
        QTest::newRow("upper case") << QStringLiteral("Anna Smith") << QStringLiteral("ANNA SMITH");
        QTest::newRow("accented") << QStringLiteral("Ödön Ürge") << QStringLiteral("öDÖN üRGE");
        // TITLE keeps 1023 characters, so both titles are cut before the differing last character
        // and then fold to the same 1023 x's.
        QTest::newRow("beyond the width") << QString(1023, QLatin1Char('x')) + QStringLiteral("a")
                                          << QString(1023, QLatin1Char('X')) + QStringLiteral("b");
    }
    void duplicateTitleIsRefused()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        QCOMPARE(addPerson(context, first), 1);
        FileManager &persons = context.persons();
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        persons.buffer().setText(Per::TITLE, second);
        // The second title clashes with the first under the folded key, so the insert fails with
        // Duplicate and names the key as <prefix>:<key>.
        QCOMPARE(persons.insert(), StoreStatus::Duplicate);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Duplicate Key Error")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Adding this record creates a duplicate entry for the key: Per:Person_Title_Key"));
        // The reservation stays for the form to correct the title or cancel.
        QVERIFY(persons.hasReservation());
        persons.buffer().setText(Per::TITLE, QStringLiteral("Somebody else"));
        QCOMPARE(persons.insert(), StoreStatus::Ok);
        // Correcting the title and inserting again keeps the reserved number 2 rather than taking
        // a new one.
        QCOMPARE(persons.buffer().number(Per::ID_PERSON), 2);

        // A change that makes a duplicate is refused the same way.
        presenter.clear();
        persons.buffer().setText(Per::TITLE, second);
        // The update is refused and the stored row keeps "Somebody else", as the count below
        // confirms.
        QCOMPARE(persons.update(), StoreStatus::Duplicate);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Duplicate Key Error")});
        QVERIFY(presenter.shown().first().text.endsWith(QLatin1String("Per:Person_Title_Key")));
        QCOMPARE(rawNumber(fileOf(dir, TableId::Persons),
                           QStringLiteral("SELECT count(*) FROM Persons WHERE TITLE='Somebody else'")),
                 1);
    }

    void duplicateNumberNamesTheNumberKey()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        QCOMPARE(addPerson(context, QStringLiteral("One")), 1);
        FileManager &persons = context.persons();
        // Clearing the buffer drops any reservation from the buffer's view, so the insert goes in
        // without a prime.
        persons.buffer().clear();
        persons.buffer().setNumber(Per::ID_PERSON, 1); // a given number is kept, not renumbered
        persons.buffer().setText(Per::TITLE, QStringLiteral("One")); // and the title clashes too
        // Both the number and the title clash; the message names ID_Persons_Key, the number key,
        // rather than the title key.
        QCOMPARE(persons.insert(), StoreStatus::Duplicate);
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Adding this record creates a duplicate entry for the key: Per:ID_Persons_Key"));
    }

    // A record whose person (an annotation: whose picture) is gone is
    // refused with the insert's message and nothing of it is written, with
    // or without a reserved number; the owner's freed number, given to the
    // next new person or picture, comes without it. The same record for an
    // owner that exists is stored.
    void insertWithoutItsOwnerIsRefused_data()
    {
        QTest::addColumn<int>("table");
        // Unreserved rows clear the buffer and insert without a prime, which must be refused just
        // the same.
        QTest::addColumn<bool>("reserved");  // primed (a number reserved) before the insert
        QTest::addColumn<bool>("ofPicture"); // the owner is a picture, not a person
        // "picture" and "media item" share the Pictures table. The test tells them apart by the
        // data tag's prefix, since no column carries the difference.
        const struct {
            const char *name;
            TableId table;
            bool ofPicture;
        } kinds[] = {
            {"picture", TableId::Pictures, false},      {"media item", TableId::Pictures, false},
            {"note", TableId::Information, false},      {"annotation", TableId::PicsInformation, true},
            {"event", TableId::Events, false},          {"pin", TableId::Pins, false},
            {"relationship", TableId::Relationships, false},
        };
        for (const auto &kind : kinds) {
            for (bool reserved : {true, false})
                QTest::addRow("%s, %s", kind.name, reserved ? "reserved" : "direct")
                    << int(kind.table) << reserved << kind.ofPicture;
        }
    }

    void insertWithoutItsOwnerIsRefused()
    {
        QFETCH(int, table);
        QFETCH(bool, reserved);
        QFETCH(bool, ofPicture);
        const bool media = QByteArray(QTest::currentDataTag()).startsWith("media");
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        // Numbers in a fresh folder: kept = 1, keptPicture = 1, gone = 2, gonePicture = 2.
        const qint32 kept = addPerson(context, QStringLiteral("Anna"));
        const qint32 keptPicture = addPicture(context, kept);
        const qint32 gone = addPerson(context, QStringLiteral("Bert"));
        const qint32 gonePicture = addPicture(context, kept);
        QVERIFY(kept && keptPicture && gone && gonePicture);
        // Bert and the second picture are deleted, each the highest of its table.
        const std::pair<TableId, qint32> deletions[] = {{TableId::Persons, gone}, {TableId::Pictures, gonePicture}};
        // Each owner is fetched with key 0, by the number just set, and deleted. Because each was
        // the highest of its table, the next new owner takes the same number again
        // (numberingSequence).
        for (const auto &[owners, id] : deletions) {
            FileManager &file = context.file(owners);
            file.buffer().setNumber(owners == TableId::Persons ? int(Per::ID_PERSON) : int(Pic::ID_PICTURE), id);
            QCOMPARE(file.fetch(0), StoreStatus::Ok);
            QCOMPARE(context.relation(owners).deleteRecord(false), StoreStatus::Ok);
        }

        const TableDef &def = tableDef(TableId(table));
        // Pictures, notes, events, pins and relationships name their person in ID_PERSON;
        // annotations name their picture in ID_PICTURE.
        const int ownerField = def.fieldIndex(ofPicture ? "ID_PICTURE" : "ID_PERSON");
        FileManager &file = context.file(TableId(table));
        // Writes a record of the kind belonging to `owner` (0: no number reserved before).
        auto insertFor = [&](qint32 owner) {
            if (reserved && file.primeForInsert() != StoreStatus::Ok)
                return StoreStatus::Failed;
            if (!reserved)
                file.buffer().clear();
            Record &r = file.buffer();
            r.setNumber(ownerField, owner);
            // A media item is type 1 with a path and no thumbnail, while a photo has a thumbnail
            // and no path. Either way the record is complete but for its owner, so only the owner
            // decides the outcome.
            if (TableId(table) == TableId::Pictures) {
                r.setNumber(Pic::TYPE_OF_FILE, media ? 1 : 0);
                r.setText(Pic::PATH, media ? QStringLiteral("clip.mkv") : QString());
                r.setBlob(Pic::BLOB_TN, media ? QByteArray() : QByteArray("thumbnail"));
            }
            // Pins and relationships also point at a second record; it is an existing one, so the
            // missing owner stays the only fault.
            if (TableId(table) == TableId::Pins)
                r.setNumber(Pin::ID_PICTURE, keptPicture);
            if (TableId(table) == TableId::Relationships)
                r.setNumber(Rel::ID_RELATED, kept);
            return file.insert();
        };
        const qint64 before = file.count();
        const qint32 missing = ofPicture ? gonePicture : gone;
        presenter.clear();
        // Example for a note: "...|File: <messageName>|Error: the person 2 it belongs to does not
        // exist." For an annotation the owner is the picture 2.
        QCOMPARE(insertFor(missing), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record Insert Error")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error was experienced during the creation of a record.|File: %1|Error: the %2 %3 "
                                "it belongs to does not exist.")
                     .arg(QLatin1String(def.messageName), QLatin1String(ofPicture ? "picture" : "person"))
                     .arg(missing));
        // cancelInsert must succeed both with a reservation and without one, and afterwards the
        // count is as before.
        QCOMPARE(file.cancelInsert(), StoreStatus::Ok); // an abandoned form gives its number back
        QCOMPARE(file.count(), before);
        // Counts the kind's rows that name the missing owner. It stays 0 when nothing of the
        // refused insert was written.
        const QString naming = QStringLiteral("SELECT count(*) FROM %1 WHERE %2=%3")
                                   .arg(QLatin1String(def.sqlTable), QLatin1String(def.fields[size_t(ownerField)].name))
                                   .arg(missing);
        const QString path = dir.file(QString::fromLatin1(def.fileName));
        QCOMPARE(rawNumber(path, naming), 0);

        // No owner at all (a form opened while nothing is on show).
        presenter.clear();
        // Owner 0 gets a message of its own, "it belongs to no person" or "no picture", with no
        // number in it.
        QCOMPARE(insertFor(0), StoreStatus::Failed);
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error was experienced during the creation of a record.|File: %1|Error: it belongs "
                                "to no %2.")
                     .arg(QLatin1String(def.messageName), QLatin1String(ofPicture ? "picture" : "person")));
        QCOMPARE(file.cancelInsert(), StoreStatus::Ok);
        QCOMPARE(file.count(), before);

        // The next new owner takes the freed number and nothing with it.
        const qint32 next = ofPicture ? addPicture(context, kept) : addPerson(context, QStringLiteral("Carl"));
        QCOMPARE(next, missing);
        QCOMPARE(rawNumber(path, naming), 0);

        // For an owner that exists the record is stored.
        presenter.clear();
        // The same record for the owner that now exists is stored: one more row, and one naming
        // it.
        QCOMPARE(insertFor(next), StoreStatus::Ok);
        QCOMPARE(file.count(), before + 1);
        QCOMPARE(rawNumber(path, naming), 1);
        QVERIFY(presenter.shown().isEmpty());
    }

    void eventsPrimeTodaysDate()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        QCOMPARE(addPerson(context, QStringLiteral("Anna")), 1);
        FileManager &events = context.events();
        // A value set before the prime is overwritten.
        events.buffer().setNumber(Eve::DATE, 12345);
        QCOMPARE(events.primeForInsert(), StoreStatus::Ok);
        // Priming an event puts today's date, in store form, into DATE; dateFromStore turns it
        // back into today's QDate.
        QCOMPARE(events.buffer().number(Eve::DATE), storeToday());
        QCOMPARE(dateFromStore(events.buffer().number(Eve::DATE)), QDate::currentDate());
        // Events have no number field, so the prime writes nothing and the count stays 0.
        QVERIFY(!events.hasReservation()); // no number to reserve
        QCOMPARE(events.count(), 0);
        events.buffer().setNumber(Eve::ID_PERSON, 1);
        QCOMPARE(events.insert(), StoreStatus::Ok);

        DataContext reader;
        reader.events().buffer().setNumber(Eve::ID_PERSON, 1);
        QCOMPARE(reader.events().fetch(Eve::Events_ID_Person_Key), StoreStatus::Ok);
        QCOMPARE(reader.events().buffer().number(Eve::DATE), storeToday());
        // TIME is not primed and is stored as 0.
        QCOMPARE(reader.events().buffer().number(Eve::TIME), 0);

        // Other tables prime nothing but their number.
        FileManager &pictures = context.pictures();
        pictures.buffer().setNumber(Pic::TYPE_OF_FILE, 1);
        QCOMPARE(pictures.primeForInsert(), StoreStatus::Ok);
        // Priming clears the other fields: TYPE_OF_FILE goes from 1 back to 0 while the picture
        // number 1 is set.
        QCOMPARE(pictures.buffer().number(Pic::TYPE_OF_FILE), 0);
        QCOMPARE(pictures.buffer().number(Pic::ID_PICTURE), 1);
        QVERIFY(presenter.shown().isEmpty());
    }

    void fetchAndTryFetch()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        addPerson(context, QStringLiteral("Zoe"));
        addPerson(context, QStringLiteral("adam"));
        FileManager &persons = context.persons();
        persons.buffer().setText(Per::TITLE, QStringLiteral("ADAM"));
        // Zoe is 1 and adam 2. ADAM finds adam through the case-insensitive title key, and the
        // buffer gets the stored spelling back.
        QCOMPARE(persons.fetch(Per::Person_Title_Key), StoreStatus::Ok); // by the case-insensitive key
        QCOMPARE(persons.buffer().number(Per::ID_PERSON), 2);
        QCOMPARE(persons.buffer().text(Per::TITLE), QStringLiteral("adam"));
        QVERIFY(persons.buffer().position() > 0);

        persons.buffer().setNumber(Per::ID_PERSON, 99);
        // tryFetch reports NotFound and leaves the buffer as it was, keeping adam's title.
        QCOMPARE(persons.tryFetch(Per::ID_Persons_Key), StoreStatus::NotFound);
        QCOMPARE(persons.buffer().text(Per::TITLE), QStringLiteral("adam")); // untouched
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::NotFound);
        // fetch clears the whole buffer on NotFound, even the number 99 it was asked for.
        QCOMPARE(persons.buffer().text(Per::TITLE), QString()); // cleared
        QCOMPARE(persons.buffer().number(Per::ID_PERSON), 0);
        QVERIFY(presenter.shown().isEmpty());
    }

    void scanInKeyOrder_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QStringList>("expected");
        // Insert order, which is also number order, is Dora 1, adam 2, Émile 3, cleo 4, Bert 5.
        // Title order ignores case, which puts adam before Bert and cleo before Dora.
        const QStringList byTitle{QStringLiteral("adam"), QStringLiteral("Bert"), QStringLiteral("cleo"),
                                  QStringLiteral("Dora"), QStringLiteral("Émile")};
        const QStringList byNumber{QStringLiteral("Dora"), QStringLiteral("adam"), QStringLiteral("Émile"),
                                   QStringLiteral("cleo"), QStringLiteral("Bert")};
        QStringList reversed = byTitle;
        std::reverse(reversed.begin(), reversed.end());
        // A page size of -1 means no limit, so the whole order comes in one pass.
        QTest::newRow("title") << int(Per::Person_Title_Key) << false << -1 << byTitle;
        QTest::newRow("title, pages of 2") << int(Per::Person_Title_Key) << false << 2 << byTitle;
        QTest::newRow("title reversed, pages of 2") << int(Per::Person_Title_Key) << true << 2 << reversed;
        QTest::newRow("number, pages of 1") << int(Per::ID_Persons_Key) << false << 1 << byNumber;
        // Key -1 scans in file order, which here matches number order.
        QTest::newRow("file order, pages of 3") << -1 << false << 3 << byNumber;
    }
    void scanInKeyOrder()
    {
        QFETCH(int, key);
        QFETCH(bool, reverse);
        QFETCH(int, pageSize);
        QFETCH(QStringList, expected);
        TestDir dir;
        DataContext context;
        for (const char *title : {"Dora", "adam", "Émile", "cleo", "Bert"})
            QVERIFY(addPerson(context, QString::fromUtf8(title)) > 0);

        QStringList seen;
        std::optional<Record> last;
        for (int pages = 0; pages < 10; ++pages) {
            ScanOptions options;
            options.key = key;
            options.reverse = reverse;
            options.limit = pageSize;
            // Each page starts after the last row of the page before. With pages of 2 this gives
            // 2, 2 and 1 rows; the short page ends the loop.
            options.after = last ? &*last : nullptr;
            int rows = 0;
            QCOMPARE(context.persons().scan(options,
                                            [&](const Record &row) {
                                                seen.append(row.text(Per::TITLE));
                                                last = row;
                                                ++rows;
                                                return true;
                                            }),
                     StoreStatus::Ok);
            // A full page may have been the last one: with pages of 1, five full pages are
            // followed by an empty sixth, which ends the loop. The cap of 10 pages stops a scan
            // that never comes up short.
            if (pageSize < 0 || rows < pageSize)
                break;
        }
        QCOMPARE(seen, expected);
    }

    // More rows than the server reads at once: every row once, in order,
    // whichever way the scan is asked for.
    void scanOfManyRows()
    {
        // The files read a scan in one statement (scanInKeyOrder), and 2,100
        // synced inserts take them over a minute.
        if (!onServer())
            QSKIP("about the database server only");
        TestDir dir;
        DataContext context;
        constexpr int kRows = 2100;
        QStringList byTitle;
        for (int i = 0; i < kRows; ++i) {
            // Numbered against the title order, mixed case: key order is not file order.
            const QString title = (i % 2 ? QStringLiteral("p%1") : QStringLiteral("P%1")).arg(kRows - i, 5, 10, QLatin1Char('0'));
            QVERIFY(addPerson(context, title) > 0);
            // Prepending leaves byTitle ascending: p00001, P00002, and so on. reversed is then the
            // insert and number order.
            byTitle.prepend(title);
        }
        QStringList reversed = byTitle;
        std::reverse(reversed.begin(), reversed.end());
        struct Case {
            int key;
            bool reverse;
            int limit;
            int afterRow; // starts after this row of the full order; -1: from the first
            QStringList expected;
        };
        // After row 499 with a limit of 1200 gives rows 500 to 1699. File order reversed after row
        // 9 with a limit of 1001 gives rows 10 to 1010 of byTitle, since reversed file order
        // equals title order here.
        const Case cases[] = {
            {Per::Person_Title_Key, false, -1, -1, byTitle},
            {Per::Person_Title_Key, true, -1, -1, reversed},
            {Per::Person_Title_Key, false, 1500, -1, byTitle.mid(0, 1500)},
            {Per::Person_Title_Key, false, 1200, 499, byTitle.mid(500, 1200)},
            {Per::ID_Persons_Key, false, -1, -1, reversed},
            {-1, true, 1001, 9, byTitle.mid(10, 1001)},
        };
        for (const Case &c : cases) {
            std::optional<Record> after;
            // The row to start after is found by scanning the same key and direction; the visitor
            // returns false once it has the row.
            if (c.afterRow >= 0) {
                ScanOptions find;
                find.key = c.key;
                find.reverse = c.reverse;
                int row = 0;
                context.persons().scan(find, [&](const Record &r) {
                    if (row++ == c.afterRow)
                        after = r;
                    return !after;
                });
                QVERIFY(after);
            }
            ScanOptions options;
            options.key = c.key;
            options.reverse = c.reverse;
            options.limit = c.limit;
            options.after = after ? &*after : nullptr;
            QStringList seen;
            QCOMPARE(context.persons().scan(options,
                                            [&](const Record &row) {
                                                seen.append(row.text(Per::TITLE));
                                                return true;
                                            }),
                     StoreStatus::Ok);
            QCOMPARE(seen.size(), c.expected.size());
            QCOMPARE(seen, c.expected);
        }

        // A scan its visitor stops in the middle leaves nothing open: another
        // station's write and this one's go through.
        int visited = 0;
        // The visitor returns false when ++visited reaches 1500, so exactly 1500 rows are visited
        // and the scan stops there.
        QCOMPARE(context.persons().scan({}, [&](const Record &) { return ++visited < 1500; }), StoreStatus::Ok);
        QCOMPARE(visited, 1500);
        // No session of the case's database may be left idle in a transaction, which shows the
        // stopped scan ended its read.
        if (onServer())
            QCOMPARE(rawNumber({}, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                  "current_database() AND state LIKE 'idle in transaction%'")),
                     0);
        // A visitor may use the store meanwhile (here: the same window
        // context, while the server reads the next page), even with a scan
        // of its own: every read gives its own records, and the scan still
        // gives each row once, in order.
        QStringList seen;
        int fetched = 0;
        ScanOptions inner;
        inner.key = Per::ID_Persons_Key;
        inner.limit = 1500; // more than one page
        QStringList innerSeen;
        int innerWrong = 0; // inner scans that gave other rows
        ScanOptions byTitleKey;
        byTitleKey.key = Per::Person_Title_Key;
        QCOMPARE(context.persons().scan(byTitleKey,
                                        [&](const Record &row) {
                                            seen.append(row.text(Per::TITLE));
                                            // Every 300th row, seven times over 2100 rows, the
                                            // visitor fetches the same person through the alias
                                            // and counts the pictures (none). It then runs a
                                            // 1500-row inner scan by number, expected to be the
                                            // first 1500 numbers.
                                            if (seen.size() % 300 == 0) {
                                                FileManager &alias = context.aliasPersons();
                                                alias.buffer().setNumber(Per::ID_PERSON, row.number(Per::ID_PERSON));
                                                if (alias.fetch(Per::ID_Persons_Key) == StoreStatus::Ok &&
                                                    alias.buffer().text(Per::TITLE) == row.text(Per::TITLE) &&
                                                    context.pictures().count() == 0)
                                                    ++fetched;
                                                innerSeen.clear();
                                                context.aliasPersons().scan(inner, [&](const Record &r) {
                                                    innerSeen.append(r.text(Per::TITLE));
                                                    return true;
                                                });
                                                if (innerSeen != reversed.mid(0, 1500))
                                                    ++innerWrong;
                                            }
                                            return true;
                                        }),
                 StoreStatus::Ok);
        QCOMPARE(seen, byTitle);
        // 2100 / 300 = 7 fetches, each of which had to give the row's own title.
        QCOMPARE(fetched, kRows / 300);
        QCOMPARE(innerWrong, 0);

        DataContext other;
        QVERIFY(addPerson(other, QStringLiteral("Other station")) > 0);
        QVERIFY(addPerson(context, QStringLiteral("This station")) > 0);
        // Both writes after the scans go through: 2100 + 2 persons.
        QCOMPARE(context.persons().count(), kRows + 2);
    }

    void scanRangeAndCount()
    {
        TestDir dir;
        DataContext context;
        // anna is 1 and ben is 2; their pictures alternate, so anna's are 1, 3 and 5.
        const qint32 anna = addPerson(context, QStringLiteral("Anna"));
        const qint32 ben = addPerson(context, QStringLiteral("Ben"));
        QList<qint32> annas;
        for (int i = 0; i < 3; ++i) {
            annas.append(addPicture(context, anna, QByteArray("thumb") + QByteArray::number(i)));
            addPicture(context, ben);
        }
        ScanOptions options;
        options.key = Pic::ID_Person_Key;
        // The range restricts the ID_Person_Key scan to the key value anna, giving her pictures in
        // number order. withBlobs brings the thumbnails along.
        options.range = anna;
        options.withBlobs = true;
        QList<qint32> seen;
        QByteArrayList thumbs;
        context.pictures().scan(options, [&](const Record &row) {
            seen.append(row.number(Pic::ID_PICTURE));
            thumbs.append(row.blob(Pic::BLOB_TN));
            return true;
        });
        QCOMPARE(seen, annas);
        QCOMPARE(thumbs, (QByteArrayList{"thumb0", "thumb1", "thumb2"}));
        // count takes the same options, so the range and then the limit of 2 apply to it.
        QCOMPARE(context.pictures().count(options), 3);
        options.limit = 2;
        QCOMPARE(context.pictures().count(options), 2);
        options.withBlobs = false;
        options.limit = -1;
        thumbs.clear();
        context.pictures().scan(options, [&](const Record &row) {
            thumbs.append(row.blob(Pic::BLOB_TN));
            return true;
        });
        // Without withBlobs, every row's blob reads back as an empty array.
        QCOMPARE(thumbs, (QByteArrayList{{}, {}, {}}));

        // Range on a fixed-width, case-insensitive text key.
        addRelationship(context, anna, ben);
        ScanOptions byKind;
        byKind.key = Rel::Kind_Key;
        // Kind_Key is a fixed-width, case-insensitive text key; "FRIEND" finds the stored "Friend"
        // that addRelationship wrote.
        byKind.range = QStringLiteral("FRIEND");
        QCOMPARE(context.relationships().count(byKind), 1);
        byKind.range = QStringLiteral("Enemy");
        QCOMPARE(context.relationships().count(byKind), 0);
    }

    void nestedScanOfSameShape()
    {
        TestDir dir;
        DataContext context;
        for (int i = 0; i < 3; ++i)
            addPerson(context, QStringLiteral("P%1").arg(i));
        int pairs = 0;
        // The inner scan runs through all three rows for each outer row without disturbing the
        // outer one, giving 3 × 3 = 9.
        context.persons().scan({}, [&](const Record &) {
            context.persons().scan({}, [&](const Record &) {
                ++pairs;
                return true;
            });
            return true;
        });
        QCOMPARE(pairs, 9);
    }

    void aliasBufferIsIndependent()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        addPerson(context, QStringLiteral("Main"));
        addPerson(context, QStringLiteral("Second"));
        FileManager &persons = context.persons();
        FileManager &alias = context.aliasPersons();
        persons.buffer().setNumber(Per::ID_PERSON, 1);
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        // The alias has a buffer of its own, so fetching 2 through it leaves persons' buffer at 1.
        alias.buffer().setNumber(Per::ID_PERSON, 2);
        QCOMPARE(alias.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(alias.buffer().text(Per::TITLE), QStringLiteral("Second"));
        QCOMPARE(persons.buffer().text(Per::TITLE), QStringLiteral("Main"));
        QCOMPARE(alias.schema(), persons.schema()); // one file
        // The alias uses the same file under its own prefix, and that prefix appears in its
        // duplicate message below.
        QCOMPARE(alias.def().prefix, "A_PER");

        // Writes through the alias land in the same file, with the same keys.
        alias.buffer().setText(Per::TITLE, QStringLiteral("MAIN"));
        // "MAIN" clashes with the stored "Main" under the case-insensitive title key, even though
        // the alias buffer holds Second's number.
        QCOMPARE(alias.update(), StoreStatus::Duplicate);
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Adding this record creates a duplicate entry for the key: A_PER:Person_Title_Key"));
        QCOMPARE(alias.primeForInsert(), StoreStatus::Ok);
        // Main is 1 and Second is 2, so the alias reserves 3, and persons can then fetch that
        // record.
        QCOMPARE(alias.buffer().number(Per::ID_PERSON), 3);
        alias.buffer().setText(Per::TITLE, QStringLiteral("Third"));
        QCOMPARE(alias.insert(), StoreStatus::Ok);
        persons.buffer().setNumber(Per::ID_PERSON, 3);
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(persons.buffer().text(Per::TITLE), QStringLiteral("Third"));
    }

    void upgradeCheckRunsWithTableLabel()
    {
        TRELVANE_FILES_ONLY("the layout upgrade converts data files; tables on a server are made in the current layout");
        TestDir dir;
        QStringList calls;
        StoreHooks::setUpgradeCheck([&](const TableDef &table, const QString &path) {
            calls.append(QString::fromLatin1(table.label) + QLatin1Char(' ') + QFileInfo(path).fileName());
        });
        DataContext context;
        // Opening the Events relation asks the hook once, with the table's label and the file's
        // name.
        context.relation(TableId::Events).open();
        QCOMPARE(calls, QStringList{QStringLiteral("Events Events.tps")});
        context.events().count(); // the file is now open: a further open asks no more
        // The file is already open, so this open only adds a use: the relation's open and this one
        // make two uses, and close takes one away.
        context.events().open();
        QCOMPARE(calls.size(), 1);
        // Opening an alias asks with the label and file of the table behind it, Pictures.
        context.aliasPictures().open();
        QCOMPARE(calls.last(), QStringLiteral("Pictures Pictures.tps"));
        QCOMPARE(context.aliasPictures().useCount(), 1);
        QCOMPARE(context.events().useCount(), 2);
        context.events().close();
        QCOMPARE(context.events().useCount(), 1);
    }

    void probeAnswersWithoutMessages()
    {
        TRELVANE_FILES_ONLY("the trial open of the layout upgrade reads data files");
        TestDir dir;
        ScriptedPresenter presenter;
        QStringList upgradeChecks;
        StoreHooks::setUpgradeCheck([&](const TableDef &table, const QString &) {
            upgradeChecks.append(QString::fromLatin1(table.label));
        });
        // A layout of the upgrade's own: the events with a shorter description.
        TableDef older = tableDef(TableId::Events);
        older.label = "EVENTSVER2";
        // A layout with another label and a different DESCRIPTION width, such as an upgrade might
        // use to read an older file.
        older.fields[Eve::DESCRIPTION].width = 1025;
        DataContext context;
        {
            FileManager probe(context, older);
            // Probing a missing file reports FileNotFound and, as the next line checks, creates
            // nothing.
            QCOMPARE(probe.probe(), StoreError::FileNotFound);
            QVERIFY(!QFile::exists(fileOf(dir, TableId::Events))); // a probe creates nothing
        }
        QCOMPARE(context.events().count(), 0); // the current layout creates the file
        {
            FileManager probe(context, older);
            // Once the current layout has created the file, the older layout's probe reports
            // LayoutDiffers and the current one's reports None.
            QCOMPARE(probe.probe(), StoreError::LayoutDiffers);
            FileManager current(context, tableDef(TableId::Events));
            QCOMPARE(current.probe(), StoreError::None);
        }
        // A file written in the older layout, through a manager over that layout.
        TestDir other;
        DataContext oldContext;
        {
            FileManager writer(oldContext, older);
            QCOMPARE(writer.primeForInsert(), StoreStatus::Ok);
            writer.buffer().setText(Eve::DESCRIPTION, QString(2000, QLatin1Char('d')));
            // Writing through the older layout cuts the 2000 characters to its width of 1025.
            QCOMPARE(writer.buffer().text(Eve::DESCRIPTION).size(), 1025);
            QCOMPARE(writer.insert(), StoreStatus::Ok);
        }
        {
            FileManager probe(oldContext, tableDef(TableId::Events));
            QCOMPARE(probe.probe(), StoreError::LayoutDiffers);
        }
        QVERIFY(presenter.shown().isEmpty());
        // Managers built directly over a TableDef never call the upgrade hook; only
        // context.events() opening the file did.
        QCOMPARE(upgradeChecks, QStringList{QStringLiteral("Events")}); // only the program's own manager asked
    }

    // ---- open failures -----------------------------------------------------

    void fileThatIsNoDatabase()
    {
        TRELVANE_FILES_ONLY("damaged file bytes");
        TestDir dir;
        ScriptedPresenter presenter;
        // Text repeated to several kilobytes, so the file is large enough yet is no database at
        // all.
        const QByteArray garbage = QByteArray("This is a letter, not a data file.\n").repeated(200);
        {
            QFile file(fileOf(dir, TableId::Persons));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        DataContext context;
        const FatalExit fatal = expectFatal([&] { context.persons().count(); });
        QCOMPARE(fatal.caption, QStringLiteral("File Access Error"));
        QCOMPARE(fatal.text, fatalText(QStringLiteral("File Persons could not be opened.  Error: file is not a database.")));
        QCOMPARE(context.persons().lastError(), StoreError::InvalidFile);
        // The open refuses the file without rewriting it, and the manager stays closed.
        QCOMPARE(readAll(fileOf(dir, TableId::Persons)), garbage); // left as it was
        QVERIFY(!context.persons().isOpened());
    }

    void damagedLayouts_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorText");
        // Only the recorded layout text is changed, so the table itself matches but the record of
        // its layout does not.
        QTest::newRow("other layout recorded")
            << int(TableId::Events) << QStringLiteral("UPDATE trelvane_layout SET fields='ID_PERSON LONG;DATE DATE'")
            << QStringLiteral("Events") << int(StoreError::LayoutDiffers)
            << QStringLiteral("the record layout in the file differs from the declared one");
        // The message names the file Pic_Inf.tps: PicsInformation's messageName is not its table
        // name.
        QTest::newRow("older memo size")
            << int(TableId::PicsInformation)
            << QStringLiteral("UPDATE trelvane_layout SET fields=replace(fields,'MEMO(64000)','MEMO(65000)')")
            << QStringLiteral("Pic_Inf.tps") << int(StoreError::LayoutDiffers)
            << QStringLiteral("the record layout in the file differs from the declared one");
        // Without the layout table, the message says the file holds another layout instead of
        // naming a difference.
        QTest::newRow("no layout table") << int(TableId::Pins) << QStringLiteral("DROP TABLE trelvane_layout")
                                         << QStringLiteral("Pins") << int(StoreError::LayoutDiffers)
                                         << QStringLiteral("the file holds another record layout");
        QTest::newRow("field missing") << int(TableId::Pins) << QStringLiteral("ALTER TABLE Pins DROP COLUMN ID_PICTURE")
                                       << QStringLiteral("Pins") << int(StoreError::LayoutDiffers)
                                       << QStringLiteral("the field ID_PICTURE is missing");
        // Triggers, views, other tables and other indexes are all refused by name, because
        // anything outside the declared layout could change what the store reads or writes.
        QTest::newRow("trigger") << int(TableId::Persons)
                                 << QStringLiteral("CREATE TRIGGER wipe AFTER INSERT ON Persons BEGIN "
                                                   "DELETE FROM Persons; END")
                                 << QStringLiteral("Persons") << int(StoreError::LayoutDiffers)
                                 << QStringLiteral("the file holds a trigger \"wipe\" that is not part of its layout");
        QTest::newRow("view") << int(TableId::Pins) << QStringLiteral("CREATE VIEW seen AS SELECT * FROM Pins")
                              << QStringLiteral("Pins") << int(StoreError::LayoutDiffers)
                              << QStringLiteral("the file holds a view \"seen\" that is not part of its layout");
        QTest::newRow("other table") << int(TableId::Events) << QStringLiteral("CREATE TABLE extra(x)")
                                     << QStringLiteral("Events") << int(StoreError::LayoutDiffers)
                                     << QStringLiteral("the file holds a table \"extra\" that is not part of its layout");
        QTest::newRow("other index") << int(TableId::Events) << QStringLiteral("CREATE INDEX by_kind ON Events(KIND)")
                                     << QStringLiteral("Events") << int(StoreError::LayoutDiffers)
                                     << QStringLiteral("the file holds a index \"by_kind\" that is not part of its layout");
        // A missing memo column has an error of its own, MemoMissing.
        QTest::newRow("memo missing") << int(TableId::Events)
                                      << QStringLiteral("ALTER TABLE Events DROP COLUMN DESCRIPTION")
                                      << QStringLiteral("Events") << int(StoreError::MemoMissing)
                                      << QStringLiteral("the memo DESCRIPTION is missing");
    }
    void damagedLayouts()
    {
        TRELVANE_FILES_ONLY("layouts damaged by editing a file");
        QFETCH(int, table);
        QFETCH(QString, damage);
        QFETCH(QString, fileName);
        QFETCH(int, error);
        QFETCH(QString, errorText);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = fileOf(dir, TableId(table));
        {
            // A context that lives only in this block creates the file in the current layout and
            // closes it before the damage is applied.
            DataContext context;
            QCOMPARE(context.file(TableId(table)).count(), 0);
        }
        QVERIFY(rawExec(path, damage));
        const QByteArray before = readAll(path);
        DataContext context;
        FileManager &file = context.file(TableId(table));
        const FatalExit fatal = expectFatal([&] { file.count(); });
        QCOMPARE(fatal.caption, QStringLiteral("File Access Error"));
        QCOMPARE(fatal.text, fatalText(QStringLiteral("File %1 could not be opened.  Error: %2.").arg(fileName, errorText)));
        QCOMPARE(int(file.lastError()), error);
        QCOMPARE(readAll(path), before);
        // The fatal message is also shown through the presenter once before it is thrown.
        QVERIFY(presenter.shown().size() == 1);
    }

    void missingOrAlteredKeyIsRebuilt_data()
    {
        QTest::addColumn<QString>("damage");
        if (onServer()) {
            // Persons and fold_TITLE stay bare here because rawExec's serverSql quotes them, while
            // the already quoted index names are left alone.
            const QString drop = QStringLiteral("DROP INDEX \"Persons:Person_Title_Key\"; ");
            QTest::newRow("missing") << drop;
            QTest::newRow("not unique") << drop + QStringLiteral("CREATE INDEX \"Persons:Person_Title_Key\" ON Persons(fold_TITLE)");
            QTest::newRow("other column") << drop + QStringLiteral("CREATE UNIQUE INDEX \"Persons:Person_Title_Key\" ON Persons(TITLE)");
            QTest::newRow("other order") << drop + QStringLiteral("CREATE UNIQUE INDEX \"Persons:Person_Title_Key\" ON "
                                                                  "Persons(fold_TITLE COLLATE \"POSIX\" DESC)");
            // On the server, a missing change-counter trigger is repaired in the same way as a
            // key.
            QTest::newRow("change counter") << QStringLiteral("DROP TRIGGER \"Persons:changes\" ON Persons");
            return;
        }
        QTest::newRow("missing") << QStringLiteral("DROP INDEX Person_Title_Key");
        QTest::newRow("not unique") << QStringLiteral("DROP INDEX Person_Title_Key; "
                                                      "CREATE INDEX Person_Title_Key ON Persons(fold_TITLE)");
        QTest::newRow("other column") << QStringLiteral("DROP INDEX Person_Title_Key; "
                                                        "CREATE UNIQUE INDEX Person_Title_Key ON Persons(TITLE)");
        // A descending index on the number does not match the declared ascending key and counts as
        // altered.
        QTest::newRow("descending") << QStringLiteral("DROP INDEX ID_Persons_Key; "
                                                      "CREATE UNIQUE INDEX ID_Persons_Key ON Persons(ID_PERSON DESC)");
    }
    void missingOrAlteredKeyIsRebuilt()
    {
        QFETCH(QString, damage);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = storePersons(dir, {QStringLiteral("Anna"), QStringLiteral("Bert")});
        QVERIFY(rawExec(path, damage));
        DataContext context;
        // Opening repairs the key with one Invalid Key message and keeps both records.
        QCOMPARE(context.persons().count(), 2);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Invalid Key")});
        QCOMPARE(presenter.shown().first().text, QStringLiteral("Persons key file is invalid. Key must be rebuilt."));
        // The rebuilt keys work: case-insensitive uniqueness and numbering.
        presenter.clear();
        FileManager &persons = context.persons();
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        // The rebuilt keys work: numbering continues at 3 after Anna and Bert, and ANNA clashes
        // with Anna.
        QCOMPARE(persons.buffer().number(Per::ID_PERSON), 3);
        persons.buffer().setText(Per::TITLE, QStringLiteral("ANNA"));
        QCOMPARE(persons.insert(), StoreStatus::Duplicate);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Duplicate Key Error")});
        persons.cancelInsert();
        // And the next open finds nothing to repair.
        presenter.clear();
        DataContext again;
        QCOMPARE(again.persons().count(), 2);
        // The repair was stored in the file, so a new context opens it without a message.
        QVERIFY(presenter.shown().isEmpty());
    }

    void keyThatCannotBeRebuilt()
    {
        TRELVANE_FILES_ONLY("keys damaged by editing a file");
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = storePersons(dir, {QStringLiteral("Anna")});
        // Without its unique index the file took a second "anna": the key cannot be built again.
        QVERIFY(rawExec(path, QStringLiteral("DROP INDEX Person_Title_Key; "
                                             "INSERT INTO Persons(ID_PERSON,TITLE,fold_TITLE) VALUES(2,'ANNA','anna')")));
        DataContext context;
        const FatalExit fatal = expectFatal([&] { context.persons().count(); });
        QCOMPARE(presenter.captions(), (QStringList{QStringLiteral("Invalid Key"), QStringLiteral("Key was not built")}));
        QCOMPARE(fatal.caption, QStringLiteral("Key was not built"));
        // The text in parentheses is SQLite's own error. The open ends with this fatal message
        // after the Invalid Key notice.
        QCOMPARE(fatal.text, fatalText(QStringLiteral("Error: (UNIQUE constraint failed: Persons.fold_TITLE) repairing "
                                                      "key for Persons.")));
        // Both rows remain; the failed rebuild deletes nothing.
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons")), 2); // nothing lost
    }

    void unwritableFileOpensReadOnly()
    {
        TRELVANE_FILES_ONLY("file modes");
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = storePersons(dir, {QStringLiteral("Anna")});
        // The fault layer makes writes to this file fail, as if it had no write permission.
        FaultVfs::setReadOnlyFiles({QStringLiteral("Persons.tps")});
        DataContext context;
        opensReadOnlyAndRefusesWrites(context, presenter, QStringLiteral("attempt to write a readonly database"));
        FaultVfs::setReadOnlyFiles({});
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons WHERE TITLE='Anna'")), 1);
        // After the fault is lifted, the file holds only Anna: neither the refused prime nor the
        // refused update left anything behind.
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons")), 1);
    }

    void insertIntoUnwritableFile()
    {
        TRELVANE_FILES_ONLY("file modes");
        TestDir dir;
        ScriptedPresenter presenter;
        {
            DataContext context;
            QCOMPARE(addPerson(context, QStringLiteral("Anna")), 1);
            QVERIFY(addEvent(context, 1, QStringLiteral("Birth")));
        }
        FaultVfs::setReadOnlyFiles({QStringLiteral("Events.tps")});
        DataContext context;
        FileManager &events = context.events();
        // Events have no number to reserve, so the prime writes nothing and succeeds. The Access
        // Denied message comes from the open it triggers.
        QCOMPARE(events.primeForInsert(), StoreStatus::Ok); // nothing to number: the read-only file is not written yet
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Access Denied")});
        presenter.clear();
        events.buffer().setNumber(Eve::ID_PERSON, 1);
        QCOMPARE(events.insert(), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record Insert Error")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error was experienced during the creation of a record.|File: Events|"
                                "Error: attempt to write a readonly database."));
        // The refused insert leaves the one stored event.
        QCOMPARE(events.count(), 1);
    }

    void missingFileThatCannotBeCreated()
    {
        TRELVANE_FILES_ONLY("a folder where no file can be made");
        TestDir dir;
        ScriptedPresenter presenter;
        // Marking a file that does not exist yet as read-only makes its creation fail.
        FaultVfs::setReadOnlyFiles({QStringLiteral("Pins.tps")});
        DataContext context;
        const FatalExit fatal = expectFatal([&] { context.pins().count(); });
        QCOMPARE(fatal.caption, QStringLiteral("File Creation Error"));
        // The system's error text inside the parentheses depends on the platform, so only the
        // start and the end are compared.
        QVERIFY2(fatal.text.startsWith(QLatin1String("Error: (")), qPrintable(fatal.text));
        QVERIFY2(fatal.text.endsWith(fatalText(QStringLiteral(") creating Pins."))), qPrintable(fatal.text));
        QVERIFY(!QFile::exists(fileOf(dir, TableId::Pins)));
    }

    void missingDirectory()
    {
        TRELVANE_FILES_ONLY("a missing folder");
        TestDir dir;
        ScriptedPresenter presenter;
        // A context over a folder that does not exist; opening a file there reports PathNotFound.
        DataContext context(dir.file(QStringLiteral("no/such/folder")));
        const FatalExit fatal = expectFatal([&] { context.events().count(); });
        QCOMPARE(fatal.caption, QStringLiteral("File Access Error"));
        QCOMPARE(fatal.text, fatalText(QStringLiteral("File Events could not be opened.  Error: path not found.")));
        QCOMPARE(context.events().lastError(), StoreError::PathNotFound);
    }

    void fileBusyAtOpenIsWaitedFor()
    {
        TRELVANE_FILES_ONLY("a file locked by another process");
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = storePersons(dir, {QStringLiteral("Anna")});
        // Another process holds the file exclusively for a moment, then lets go.
        ChildProcess holder({QStringLiteral("hold"), path, QStringLiteral("exclusive"), QStringLiteral("1500")});
        QVERIFY(holder.waitForLine(QStringLiteral("HELD")));
        DataContext context;
        QCOMPARE(context.persons().count(), 1);
        QVERIFY(presenter.shown().isEmpty());
        QVERIFY(!context.persons().isReadOnly());
        QCOMPARE(holder.finish(), 0);
        // After the holder is gone, writing works and Bert takes 2.
        QCOMPARE(addPerson(context, QStringLiteral("Bert")), 2);
    }

    void fileHeldByAnotherProcess()
    {
        TRELVANE_FILES_ONLY("a file locked by another process");
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = storePersons(dir, {QStringLiteral("Anna")});
        // With -1 the lock lasts until the child is killed. The write access fails first, and then
        // even the read-only fallback finds the file locked.
        ChildProcess holder({QStringLiteral("hold"), path, QStringLiteral("exclusive"), QStringLiteral("-1")});
        QVERIFY(holder.waitForLine(QStringLiteral("HELD")));
        DataContext context;
        const FatalExit fatal = expectFatal([&] { context.persons().count(); });
        QCOMPARE(presenter.captions(),
                 (QStringList{QStringLiteral("Access Denied"), QStringLiteral("File Access Error")}));
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Could not get write access to Persons so trying read-only."));
        QCOMPARE(fatal.text, fatalText(QStringLiteral("File Persons could not be opened.  Error: database is locked.")));
        // The fallback's failure is reported as AccessDenied, and the file still holds its one
        // record.
        QCOMPARE(context.persons().lastError(), StoreError::AccessDenied);
        holder.write("release\n");
        holder.kill();
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons")), 1);
    }

    // ---- record positions ----------------------------------------------------

    void positionsAreNeverGivenAgain()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        addPerson(context, QStringLiteral("Anna"));
        const qint32 bert = addPerson(context, QStringLiteral("Bert"));
        FileManager &persons = context.persons();
        persons.buffer().setNumber(Per::ID_PERSON, bert);
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        // Position and number are different things: Bert's position is remembered here before the
        // delete.
        const qint64 bertsPosition = persons.buffer().position();
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        // The number is free again, the position is not.
        QCOMPARE(addPerson(context, QStringLiteral("Cleo")), bert);
        QVERIFY(persons.buffer().position() > bertsPosition);
        QCOMPARE(persons.fetchPosition(bertsPosition), StoreStatus::NotFound);
    }

    void fileOfAnEarlierBuildKeepsItsRecords_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("writable") << true;
        QTest::newRow("read-only") << false;
    }
    void fileOfAnEarlierBuildKeepsItsRecords()
    {
        TRELVANE_FILES_ONLY("files written by an earlier build");
        QFETCH(bool, writable);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = fileOf(dir, TableId::Persons);
        {
            // rawExec does not create files, so an empty file is made first for it to fill.
            QFile empty(path);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        // The layout as earlier builds made it: the row id is the position,
        // and the highest one was given again after a delete.
        QVERIFY(rawExec(path, QStringLiteral(
            "CREATE TABLE trelvane_layout(label TEXT NOT NULL, fields TEXT NOT NULL, version INTEGER NOT NULL);"
            "INSERT INTO trelvane_layout VALUES('Persons','ID_PERSON LONG;TITLE CSTRING(1024)',1);"
            "CREATE TABLE Persons(\"ID_PERSON\" INTEGER NOT NULL DEFAULT 0, \"TITLE\" TEXT NOT NULL DEFAULT '',"
            " \"fold_TITLE\" TEXT NOT NULL DEFAULT '');"
            "CREATE UNIQUE INDEX ID_Persons_Key ON Persons(ID_PERSON);"
            "CREATE UNIQUE INDEX Person_Title_Key ON Persons(fold_TITLE);"
            "INSERT INTO Persons(rowid,ID_PERSON,TITLE,fold_TITLE) VALUES(1,1,'Anna','anna'),(2,2,'Bert','bert'),"
            "(5,3,'Cleo','cleo');"
            "DELETE FROM Persons WHERE rowid=5;")));
        const QByteArray before = readAll(path);
        if (!writable)
            FaultVfs::setReadOnlyFiles({QStringLiteral("Persons.tps")});
        DataContext context;
        FileManager &persons = context.persons();
        QCOMPARE(persons.count(), 2);
        persons.buffer().setNumber(Per::ID_PERSON, 2);
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(persons.buffer().text(Per::TITLE), QStringLiteral("Bert"));
        // The open keeps each record at its position: Bert stays at 2 whether or not the file
        // could be converted.
        QCOMPARE(persons.buffer().position(), 2); // every record stays at its position
        if (!writable) {
            QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Access Denied")});
            // A file opened read-only is left byte for byte as it was, and it can still be read.
            QCOMPARE(readAll(path), before); // read as it is
            return;
        }
        QVERIFY(presenter.shown().isEmpty());
        // The writable file is converted: the table now uses AUTOINCREMENT and the layout version
        // is 2.
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%AUTOINCREMENT%'")), 1);
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT version FROM trelvane_layout")), 2);
        // A position once used is not given again, though no record holds it now.
        QCOMPARE(addPerson(context, QStringLiteral("Dora")), 3);
        const qint64 dorasPosition = persons.buffer().position();
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(addPerson(context, QStringLiteral("Emil")), 3);
        QVERIFY(persons.buffer().position() > dorasPosition);
        // Keys and case-insensitive titles work as before.
        persons.buffer().setText(Per::TITLE, QStringLiteral("ANNA"));
        // The prime clears the buffer's other fields, so the title is set again after it.
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        persons.buffer().setText(Per::TITLE, QStringLiteral("ANNA"));
        QCOMPARE(persons.insert(), StoreStatus::Duplicate);
        persons.cancelInsert();
        // A second open finds nothing to do.
        presenter.clear();
        DataContext again;
        QCOMPARE(again.persons().count(), 3);
        QVERIFY(presenter.shown().isEmpty());
    }

    // ---- texts -----------------------------------------------------------------

    void loneSurrogateSparesItsNeighbour()
    {
        TestDir dir;
        DataContext context;
        // A lone high surrogate cannot be encoded. The test expects only it to become U+FFFD, with
        // a and b kept.
        const QString title = QStringLiteral("a") + QChar(char16_t(0xD83D)) + QStringLiteral("b");
        const qint32 id = addPerson(context, title);
        QVERIFY(id > 0);
        DataContext reader;
        reader.persons().buffer().setNumber(Per::ID_PERSON, id);
        QCOMPARE(reader.persons().fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(reader.persons().buffer().text(Per::TITLE),
                 QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b"));
    }

    void titleQueryIsComposed()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        const qint32 zoe = addPerson(context, QStringLiteral("Zo\u00EB"));
        FileManager &persons = context.persons();
        persons.buffer().clear();
        // The stored title is precomposed; the query uses a decomposed ë in other letter case.
        // Finding it means lookups compose and fold the text before comparing.
        persons.buffer().setText(Per::TITLE, QStringLiteral("ZOE\u0308")); // decomposed, other case
        QCOMPARE(persons.fetch(Per::Person_Title_Key), StoreStatus::Ok);
        QCOMPARE(persons.buffer().number(Per::ID_PERSON), zoe);
    }

    // ---- numbering past the highest number ---------------------------------

    void numbersUsedUp_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("answered No") << false;
        QTest::newRow("answered Yes once room is made") << true;
    }
    void numbersUsedUp()
    {
        QFETCH(bool, retry);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = storePersons(dir, {QStringLiteral("Anna")});
        // 2147483647 is the largest qint32, so no number above the highest in use exists.
        QVERIFY(rawExec(path, QStringLiteral("INSERT INTO Persons(ID_PERSON,TITLE,fold_TITLE) "
                                             "VALUES(2147483647,'Last','last')")));
        DataContext context;
        FileManager &persons = context.persons();
        if (retry) {
            // While the question is shown, the blocking row is deleted. A Yes answer then retries
            // and finds Anna's 1 as the highest, giving 2.
            presenter.onMessage([&](const Message &) {
                QVERIFY(rawExec(path, QStringLiteral("DELETE FROM Persons WHERE ID_PERSON=2147483647")));
            });
        }
        presenter.answer(retry ? MessageButton::Yes : MessageButton::No);
        QCOMPARE(persons.primeForInsert(), retry ? StoreStatus::Ok : StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Auto Increment Error")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Attempts to automatically number this record have failed.|File: Persons|"
                                "Key: Per:ID_Persons_Key|Error: the highest number, 2147483647, is in use, and numbers "
                                "cannot go higher.|Try Again?"));
        if (retry) {
            QCOMPARE(persons.buffer().number(Per::ID_PERSON), 2);
            QCOMPARE(persons.cancelInsert(), StoreStatus::Ok);
        }
        // In neither case did numbering wrap round to zero or a negative number.
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons WHERE ID_PERSON<=0")), 0);
    }

    // ---- opening -----------------------------------------------------------------

    void lazyOpenDoesNotTouchTheFile()
    {
        TRELVANE_FILES_ONLY("a file locked by another process");
        TestDir dir;
        ScriptedPresenter presenter;
        {
            DataContext context;
            // open only marks the file for use: nothing is opened, and the file is not even
            // created.
            context.pins().open();
            QVERIFY(!context.pins().isOpened());
            QVERIFY(!QFile::exists(fileOf(dir, TableId::Pins))); // not even created
            context.pins().close();
        }
        const QString path = storePersons(dir, {QStringLiteral("Anna")});
        // Held by another process: an open that touched the file would wait or complain.
        ChildProcess holder({QStringLiteral("hold"), path, QStringLiteral("exclusive"), QStringLiteral("-1")});
        QVERIFY(holder.waitForLine(QStringLiteral("HELD")));
        QElapsedTimer clock;
        clock.start();
        DataContext context;
        // The persons file is locked, yet the relation's open returns in under a second and opens
        // no file, which shows it does not touch the file.
        context.relation(TableId::Persons).open(true);
        QVERIFY(clock.elapsed() < 1000);
        for (int i = 0; i < TableCount; ++i)
            QVERIFY(!context.file(TableId(i)).isOpened());
        QVERIFY(presenter.shown().isEmpty());
        context.relation(TableId::Persons).close(true);
        holder.kill();
    }

    void laterFilesGetTheOpenWait()
    {
        TRELVANE_FILES_ONLY("a file locked by another process");
        TestDir dir;
        ScriptedPresenter presenter;
        {
            DataContext context;
            addPerson(context, QStringLiteral("Anna"));
            addPicture(context, 1);
        }
        DataContext context;
        QCOMPARE(context.persons().count(), 1); // the first file of the context
        // Another process holds the second file longer than two lock waits.
        ChildProcess holder({QStringLiteral("hold"), fileOf(dir, TableId::Pictures), QStringLiteral("exclusive"),
                             QStringLiteral("5000")});
        QVERIFY(holder.waitForLine(QStringLiteral("HELD")));
        QCOMPARE(context.pictures().count(), 1);
        QVERIFY2(presenter.shown().isEmpty(), qPrintable(presenter.captions().join(QLatin1Char(','))));
        QVERIFY(!context.pictures().isReadOnly());
        QCOMPARE(holder.finish(), 0);
    }

    // ---- damaged files -------------------------------------------------------------

    void damagedPageIsReportedAndNotWrittenInto()
    {
        TRELVANE_FILES_ONLY("damaged file bytes");
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = fileOf(dir, TableId::Persons);
        constexpr int total = 120;
        {
            DataContext context;
            context.persons().count();
        }
        // Inserts 120 rows (i = 0 to 119, numbered 1 to 120) whose titles are "MARKER-nnn "
        // followed by 900 x's. The rows therefore spread over many pages.
        QVERIFY(rawExec(path, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                             "INSERT INTO Persons(ID_PERSON, TITLE, fold_TITLE) SELECT i + 1, t, lower(t) "
                                             "FROM (SELECT i, printf('MARKER-%03d ', i) || "
                                             "replace(hex(zeroblob(450)), '0', 'x') AS t FROM n)")
                                  .arg(total - 1)));
        // Spoil the page that holds a record in the middle (its title in
        // capitals is stored nowhere else).
        QByteArray bytes = readAll(path);
        // The capitalised marker is found only in the table row, since fold_TITLE and its index
        // hold the lower case. The page found is the one holding person 61's row.
        const qsizetype at = bytes.indexOf("MARKER-060");
        QVERIFY(at > 0);
        const qsizetype pageSize = rawNumber(path, QStringLiteral("PRAGMA page_size"));
        const qsizetype page = at / pageSize;
        // Page 0 holds the file header; the damage goes to a later page, on its first 16 bytes.
        QVERIFY(page > 0);
        for (qsizetype i = 0; i < 16; ++i)
            bytes[page * pageSize + i] = char(0xFF);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        DataContext context;
        FileManager &persons = context.persons();
        int seen = 0;
        QCOMPARE(persons.scan({}, [&](const Record &) {
            ++seen;
            return true;
        }),
                 StoreStatus::Failed);
        // The scan gets as far as the damaged page and ends with Failed and one File Access Error.
        QVERIFY(seen < total);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("File Access Error")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("File Persons could not be opened.  Error: database disk image is malformed."));
        // From here on the manager counts the file as damaged and refuses every write, each with
        // its own message.
        QVERIFY(persons.isDamaged());
        // Nothing more is written into it from this context.
        presenter.clear();
        QCOMPARE(persons.primeForInsert(), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record Insert Error")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error was experienced during the creation of a record.|File: Persons|Error: the "
                                "file is damaged: database disk image is malformed."));
        persons.buffer().setNumber(Per::ID_PERSON, 1);
        // A fetch by key that avoids the damaged page still reads person 1.
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        presenter.clear();
        persons.buffer().setText(Per::TITLE, QStringLiteral("Changed"));
        QCOMPARE(persons.update(), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record was not updated")});
        presenter.clear();
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Transaction cancelled")});
        // No refused write reached the file: its bytes are still exactly the damaged ones written
        // above.
        QCOMPARE(readAll(path), bytes);
    }

    // ---- reservations --------------------------------------------------------------

    void reservationThatCouldNotBeRemovedGoesLater()
    {
        TRELVANE_FILES_ONLY("a file locked by another process");
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = fileOf(dir, TableId::Persons);
        DataContext context;
        addPerson(context, QStringLiteral("Anna"));
        FileManager &persons = context.persons();
        // Anna is 1, so the prime reserves 2 with a blank title.
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        {
            ChildProcess holder({QStringLiteral("hold"), path, QStringLiteral("immediate"), QStringLiteral("-1")});
            QVERIFY(holder.waitForLine(QStringLiteral("HELD")));
            // The child's IMMEDIATE lock blocks the delete of the reservation. The manager still
            // forgets the reservation and reports that the record was not deleted.
            QCOMPARE(persons.cancelInsert(), StoreStatus::Failed);
            QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record was not deleted")});
            QVERIFY(!persons.hasReservation());
            holder.kill();
        }
        // The blank reserved row stays in the file after the failed cancel.
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons WHERE TITLE=''")), 1);
        // The next write removes it.
        QCOMPARE(addPerson(context, QStringLiteral("Bert")), 2);
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons WHERE TITLE=''")), 0);
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons")), 2);
    }

    // ---- a folder this user may not write in -----------------------------------------

    void readOnlyFolder()
    {
        TRELVANE_FILES_ONLY("a read-only folder");
        TestDir dir;
        {
            DataContext context;
            addPerson(context, QStringLiteral("Anna"));
        }
        // An ordinary user may write the file but not the folder.
        const QString folder = dir.file(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(fileOf(dir, TableId::Persons), QDir(folder).filePath(QStringLiteral("Persons.tps"))));
        // The copied file may be written by anyone, but the folder is read-and-enter only. Another
        // user can change the file but cannot make new files, such as Pins, next to it.
        QFile::setPermissions(QDir(folder).filePath(QStringLiteral("Persons.tps")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                  QFileDevice::WriteOther);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
        // Every folder up to the root gains execute for others, so the other user can reach the
        // shared folder at all.
        for (QString up = dir.path(); up != QLatin1String("/"); up = QFileInfo(up).absolutePath())
            QFile::setPermissions(up, QFile::permissions(up) | QFileDevice::ExeOther);
        QProcess child;
        // setpriv runs this test program as its open child under another user and group id with no
        // extra groups, so the folder's permissions apply to it.
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                     QCoreApplication::applicationFilePath(), QStringLiteral("--child"), QStringLiteral("open"), folder});
        QVERIFY(child.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // MSG lines come from the child's ReportingPresenter. The final File Creation Error is
        // fatal, so no PINS OPENED line follows.
        QCOMPARE(lines, (QStringList{
                            QStringLiteral("MSG Access Denied: Could not get write access to Persons so trying read-only."),
                            QStringLiteral("COUNT 1 READONLY 1"),
                            QStringLiteral("MSG Auto Increment Error: Attempts to automatically number this record have "
                                           "failed.|File: Persons|Key: |Error: attempt to write a readonly database.|Try "
                                           "Again?"),
                            QStringLiteral("PRIME 4"),
                            QStringLiteral("MSG File Creation Error: Error: (Permission denied) creating Pins.  Press OK "
                                           "to end this application"),
                        }));
        QCOMPARE(rawNumber(QDir(folder).filePath(QStringLiteral("Persons.tps")),
                           QStringLiteral("SELECT count(*) FROM Persons")), 1);
    }

    // ---- several writers ---------------------------------------------------

    void twoContextsNeverShareANumber()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext first;
        DataContext second;
        QSet<qint32> numbers;
        for (int round = 0; round < 10; ++round) {
            // Both reserve before either finishes; the blank titles of two reservations do not clash.
            QCOMPARE(first.persons().primeForInsert(), StoreStatus::Ok);
            QCOMPARE(second.persons().primeForInsert(), StoreStatus::Ok);
            const qint32 a = first.persons().buffer().number(Per::ID_PERSON);
            const qint32 b = second.persons().buffer().number(Per::ID_PERSON);
            QVERIFY(a != b);
            second.persons().buffer().setText(Per::TITLE, QStringLiteral("second %1").arg(round));
            QCOMPARE(second.persons().insert(), StoreStatus::Ok);
            first.persons().buffer().setText(Per::TITLE, QStringLiteral("first %1").arg(round));
            QCOMPARE(first.persons().insert(), StoreStatus::Ok);
            numbers.insert(a);
            numbers.insert(b);
        }
        // Ten rounds of two numbers each give 20 distinct numbers.
        QCOMPARE(numbers.size(), 20);
        QCOMPARE(first.persons().count(), 20);
        QVERIFY(presenter.shown().isEmpty());
    }

    void twoProcessesNeverShareANumber()
    {
        TestDir dir;
        {
            DataContext context;
            // Creating the file first keeps the two children from racing to create it.
            context.persons().count(); // the file exists before both start
        }
        constexpr int perProcess = 80;
        ChildProcess one({QStringLiteral("insert"), dir.path(), QString::number(perProcess), QStringLiteral("one")});
        ChildProcess two({QStringLiteral("insert"), dir.path(), QString::number(perProcess), QStringLiteral("two")});
        QCOMPARE(one.finish(), 0);
        QCOMPARE(two.finish(), 0);
        const ChildrenReport report = reportOf({&one, &two});
        QVERIFY2(report.messages.isEmpty(), qPrintable(report.messages.join(QLatin1Char('\n'))));
        const QSet<qint32> &numbers = report.numbers;
        QCOMPARE(numbers.size(), 2 * perProcess);
        QVERIFY(!numbers.contains(0));
        const QString path = fileOf(dir, TableId::Persons);
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(DISTINCT ID_PERSON) FROM Persons")), 2 * perProcess);
        // 160 distinct numbers with a maximum of 160 means no number was skipped or shared, and no
        // blank reservation was left behind.
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT max(ID_PERSON) FROM Persons")), 2 * perProcess);
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons WHERE TITLE=''")), 0);
    }
    void serverRoleThatMayOnlyReadOpensReadOnly()
    {
        if (!onServer())
            QSKIP("about the database server only");
        TestDir dir;
        ScriptedPresenter presenter;
        {
            DataContext context;
            addPerson(context, QStringLiteral("Anna"));
        }
        // The server's roles decide: this one may read the tables and nothing more.
        QVERIFY(serverExecAsSuperuser(QStringLiteral(
            "DO $$BEGIN CREATE ROLE trelvane_reader LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END$$; "
            "GRANT SELECT ON ALL TABLES IN SCHEMA public TO trelvane_reader")));
        const QString writer = DataContext::server();
        // Only the user in the connection string is switched. The QVERIFY below catches a string
        // that did not contain it.
        DataContext::setServer(QString(writer).replace(QLatin1String("user='trelvane'"), QLatin1String("user='trelvane_reader'")));
        QVERIFY(DataContext::server() != writer);
        DataContext context;
        // The writer string is restored at once: the context made above keeps its reader
        // connection, while rawNumber and later contexts use the writer's.
        DataContext::setServer(writer);
        opensReadOnlyAndRefusesWrites(context, presenter, QStringLiteral("permission denied for table Persons"));
        QCOMPARE(rawNumber(QString(), QStringLiteral("SELECT count(*) FROM Persons WHERE TITLE='Anna'")), 1);
        QCOMPARE(rawNumber(QString(), QStringLiteral("SELECT count(*) FROM Persons")), 1);
    }

    void serverTwoStationsWithTwoWindowsEachNeverShareANumber()
    {
        if (!onServer())
            QSKIP("about the database server only");
        TestDir dir;
#ifdef __SANITIZE_ADDRESS__
        constexpr int perWindow = 1000; // the sanitizer build runs these children several times slower
#else
        // Each child is a station with two windows, so 4 × perWindow persons in all.
        constexpr int perWindow = 5000; // 10,000 persons per station
#endif
        ChildProcess one({QStringLiteral("insertpair"), dir.path(), QString::number(perWindow), QStringLiteral("one")});
        ChildProcess two({QStringLiteral("insertpair"), dir.path(), QString::number(perWindow), QStringLiteral("two")});
        QCOMPARE(one.finish(), 0);
        QCOMPARE(two.finish(), 0);
        const ChildrenReport report = reportOf({&one, &two});
        QVERIFY2(report.messages.isEmpty(), qPrintable(report.messages.join(QLatin1Char('\n'))));
        const QSet<qint32> &numbers = report.numbers;
        constexpr int total = 4 * perWindow;
        QCOMPARE(numbers.size(), total);
        QVERIFY(!numbers.contains(0));
        QCOMPARE(rawNumber(QString(), QStringLiteral("SELECT count(*) FROM Persons")), total);
        QCOMPARE(rawNumber(QString(), QStringLiteral("SELECT count(DISTINCT fold_TITLE) FROM Persons")), total);
        // Distinct titles and a maximum equal to the total mean no number was shared or skipped.
        QCOMPARE(rawNumber(QString(), QStringLiteral("SELECT max(ID_PERSON) FROM Persons")), total);
        QCOMPARE(rawNumber(QString(), QStringLiteral("SELECT count(*) FROM Persons WHERE TITLE=''")), 0);
    }

    void titleLikeAStatementIsStoredAsTyped()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        const QString title = QStringLiteral("'); DROP TABLE \"Persons\"; --");
        const QString path = fileOf(dir, TableId::Persons);
        {
            DataContext context;
            // Titles that look like SQL must be stored as typed and never run; the table still
            // holds both rows afterwards.
            QVERIFY(addPerson(context, title) != 0);
            QVERIFY(addPerson(context, QStringLiteral("Robert'); DELETE FROM Persons; --")) != 0);
        }
        DataContext reader;
        // Upper-casing the title still finds it through the case-insensitive key.
        reader.persons().buffer().setText(Per::TITLE, title.toUpper());
        QCOMPARE(reader.persons().fetch(Per::Person_Title_Key), StoreStatus::Ok);
        QCOMPARE(reader.persons().buffer().text(Per::TITLE), title);
        QCOMPARE(reader.persons().count(), 2);
        QCOMPARE(rawNumber(path, QStringLiteral("SELECT count(*) FROM Persons")), 2);
        QVERIFY(presenter.shown().isEmpty());
    }

    void blobsAreReadOnlyWhenAsked()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        QByteArray picture(50 * 1024 * 1024, Qt::Uninitialized);
        // Fills 50 MiB with bytes that vary along the buffer, so a copy that was cut short or
        // shifted would not compare equal.
        for (qsizetype i = 0; i < picture.size(); ++i)
            picture[i] = char((i * 7919) >> 3);
        DataContext context;
        const qint32 person = addPerson(context, QStringLiteral("Anna"));
        FileManager &pictures = context.pictures();
        QCOMPARE(pictures.primeForInsert(), StoreStatus::Ok);
        pictures.buffer().setNumber(Pic::ID_PERSON, person);
        pictures.buffer().setBlob(Pic::BLOB, picture);
        // The explicit length keeps the embedded NUL and the bytes after it.
        pictures.buffer().setBlob(Pic::BLOB_TN, QByteArray("thumb\0nail", 10));
        QCOMPARE(pictures.insert(), StoreStatus::Ok);
        qint64 position = 0;
        QCOMPARE(pictures.scan({}, [&](const Record &row) {
            position = row.position();
            // An unoptioned scan leaves both blobs empty. The visitor returns true only then, and
            // the scan still ends with Ok.
            return row.blob(Pic::BLOB).isEmpty() && row.blob(Pic::BLOB_TN).isEmpty();
        }), StoreStatus::Ok);
        QVERIFY(position != 0);
        QByteArray bytes;
        // readBlob fetches one blob by the record's position, and a position with no record gives
        // NotFound.
        QCOMPARE(pictures.readBlob(position, Pic::BLOB_TN, bytes), StoreStatus::Ok);
        QCOMPARE(bytes, QByteArray("thumb\0nail", 10));
        QCOMPARE(pictures.readBlob(position, Pic::BLOB, bytes), StoreStatus::Ok);
        QVERIFY(bytes == picture);
        QCOMPARE(pictures.readBlob(position + 1000, Pic::BLOB, bytes), StoreStatus::NotFound);
        QVERIFY(presenter.shown().isEmpty());
    }

    // ---- server only -------------------------------------------------------

    void serverTableChangedElsewhereIsRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("errorText");
        // Each change is made on the server behind the store's back. rawExec quotes the layout's
        // names in it.
        QTest::newRow("other layout recorded")
            << QStringLiteral("UPDATE trelvane_layout SET fields='ID_PERSON LONG' WHERE label='Persons'")
            << QStringLiteral("the record layout of the table differs from the declared one");
        QTest::newRow("field missing") << QStringLiteral("ALTER TABLE Persons DROP COLUMN TITLE")
                                       << QStringLiteral("the field TITLE is missing");
        // Even a trigger that calls the store's own counting function is refused, because it is
        // not part of the layout.
        QTest::newRow("trigger") << QStringLiteral("CREATE TRIGGER wipe AFTER INSERT ON Persons EXECUTE FUNCTION "
                                                   "trelvane_count_change()")
                                 << QStringLiteral("the table has a trigger \"wipe\" that is not part of its layout");
        QTest::newRow("other index") << QStringLiteral("CREATE INDEX by_title ON Persons(TITLE)")
                                     << QStringLiteral("the table has an index \"by_title\" that is not part of its layout");
    }
    void serverTableChangedElsewhereIsRefused()
    {
        if (!onServer())
            QSKIP("about the database server only");
        QFETCH(QString, change);
        QFETCH(QString, errorText);
        TestDir dir;
        ScriptedPresenter presenter;
        {
            DataContext context;
            QVERIFY(addPerson(context, QStringLiteral("Anna")) != 0);
        }
        QVERIFY(rawExec(QString(), change));
        DataContext context;
        const FatalExit fatal = expectFatal([&] { context.persons().count(); });
        QCOMPARE(fatal.caption, QStringLiteral("File Access Error"));
        QCOMPARE(fatal.text, fatalText(QStringLiteral("File Persons could not be opened.  Error: %1.").arg(errorText)));
    }

    void serverLostMidWorkKeepsCommittedData()
    {
        if (!onServer())
            QSKIP("about the database server only");
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        for (int i = 0; i < 5; ++i)
            QVERIFY(addPerson(context, QStringLiteral("Person %1").arg(i)) != 0);
        // Stops the whole server with the context still connected.
        stopServer();
        presenter.answer(MessageButton::No);
        // No ends the Try Again question at once. The message has to mention the server.
        QCOMPARE(context.persons().primeForInsert(), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Auto Increment Error")});
        QVERIFY2(presenter.shown().first().text.contains(QLatin1String("server")),
                 qPrintable(presenter.shown().first().text));
        presenter.clear();
        context.persons().buffer().setNumber(Per::ID_PERSON, 1);
        // The fetch fails with exactly one message.
        QCOMPARE(context.persons().fetch(Per::ID_Persons_Key), StoreStatus::Failed);
        QCOMPARE(presenter.shown().size(), 1);
        QVERIFY(startServer());
        // Nothing committed is lost, and the station carries on once the server is back.
        presenter.clear();
        // After the restart, the same context reconnects and finds all five committed persons. The
        // next number is 6, and a second context sees it too.
        QCOMPARE(context.persons().count(), 5);
        QVERIFY(addPerson(context, QStringLiteral("After")) != 0);
        QCOMPARE(context.persons().buffer().number(Per::ID_PERSON), 6);
        DataContext other;
        QCOMPARE(other.persons().count(), 6);
        QVERIFY(presenter.shown().isEmpty());
    }

    // The connection parameters the program adds to the user's connection
    // string: only those neither the string nor the environment sets.
    void serverConnectionDefaults_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("environment"); // PGCONNECT_TIMEOUT, "-": unset
        QTest::addColumn<QStringList>("added");
        // The six parameters the program may add, in the order it adds them.
        const QStringList all{u"connect_timeout=10"_s,  u"keepalives=1"_s,       u"keepalives_idle=10"_s,
                              u"keepalives_interval=5"_s, u"keepalives_count=3"_s, u"tcp_user_timeout=30000"_s};
        QTest::newRow("none set") << u"host=db dbname=d"_s << u"-"_s << all;
        // A connect_timeout given by the user suppresses only the default for connect_timeout.
        QTest::newRow("a timeout of the user's") << u"host=db connect_timeout=3"_s << u"-"_s << all.mid(1);
        // Parameters set in a URI count as set, even when set to 0, so keepalives and
        // tcp_user_timeout are left out.
        QTest::newRow("keepalives off in a URI")
            << u"postgresql://db/d?keepalives=0&tcp_user_timeout=0"_s << u"-"_s
            << (QStringList{all[0], all[2], all[3], all[4]});
        // PGCONNECT_TIMEOUT in the environment counts as a given connect_timeout.
        QTest::newRow("a timeout in the environment") << u"host=db"_s << u"4"_s << all.mid(1);
    }
    void serverConnectionDefaults()
    {
        QFETCH(QString, connection);
        QFETCH(QString, environment);
        QFETCH(QStringList, added);
        const QByteArray old = qgetenv("PGCONNECT_TIMEOUT");
        const bool had = qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT");
        // "-" unsets the variable; anything else sets it for this row.
        environment == u"-"_s ? qunsetenv("PGCONNECT_TIMEOUT") : qputenv("PGCONNECT_TIMEOUT", environment.toUtf8());
        // The scope guard puts back the variable as it was before the row, whether it was set or
        // unset.
        const auto restore = qScopeGuard([&] { had ? qputenv("PGCONNECT_TIMEOUT", old) : qunsetenv("PGCONNECT_TIMEOUT"); });
        QStringList got;
        for (const auto &[keyword, value] : store::ServerLink::defaultParameters(connection.toUtf8()))
            got.append(QString::fromUtf8(keyword + '=' + value));
        QCOMPARE(got, added);
    }

    // A table whose layout record went (a restore into a database in use):
    // with exactly the layout's columns it is taken as it is and the record
    // written again; with other columns it stays a table of another layout.
    void serverTableWithoutLayoutRecord_data()
    {
        QTest::addColumn<QString>("change"); // run as the superuser besides removing the record
        QTest::addColumn<bool>("recovers");
        QTest::newRow("the layout's columns") << QString() << true;
        // Deleting the change counter's row as well still recovers, and the counter counts again
        // afterwards.
        QTest::newRow("the change counter gone too") << u"DELETE FROM trelvane_changes WHERE label='Persons'"_s << true;
        // Any column more, or a column of another type, keeps the table a stranger: the open fails
        // and no layout row is written.
        QTest::newRow("a column more") << u"ALTER TABLE \"Persons\" ADD COLUMN extra integer"_s << false;
        QTest::newRow("a column of another type")
            << u"ALTER TABLE \"Persons\" ALTER COLUMN \"TITLE\" TYPE varchar(80)"_s << false;
    }
    void serverTableWithoutLayoutRecord()
    {
        if (!onServer())
            QSKIP("about the database server only");
        QFETCH(QString, change);
        QFETCH(bool, recovers);
        TestDir dir;
        ScriptedPresenter presenter;
        {
            DataContext context;
            QVERIFY(addPerson(context, u"Anna"_s) != 0);
        }
        QVERIFY(serverExecAsSuperuser(u"DELETE FROM trelvane_layout WHERE label='Persons'"_s));
        if (!change.isEmpty())
            QVERIFY(serverExecAsSuperuser(change));
        DataContext context;
        if (!recovers) {
            const FatalExit fatal = expectFatal([&] { context.persons().count(); });
            QCOMPARE(fatal.text, fatalText(u"File Persons could not be opened.  Error: the record layout of the table "
                                           "differs from the declared one."_s));
            QCOMPARE(rawNumber(QString(), u"SELECT count(*) FROM trelvane_layout WHERE label='Persons'"_s), 0);
            return;
        }
        QCOMPARE(context.persons().count(), 1);
        QVERIFY(addPerson(context, u"Bert"_s) != 0);
        QCOMPARE(context.persons().count(), 2);
        QVERIFY(presenter.shown().isEmpty());
        // Recovery writes the layout row again, and the counter counts changes again after the
        // insert.
        QCOMPARE(rawNumber(QString(), u"SELECT count(*) FROM trelvane_layout WHERE label='Persons'"_s), 1);
        // The change counter counts again.
        QVERIFY(rawNumber(QString(), u"SELECT counter FROM trelvane_changes WHERE label='Persons'"_s) > 0);
        DataContext other;
        QCOMPARE(other.persons().count(), 2);
    }

    // A server that stops answering in the middle of a read (its process
    // stopped): after the notice delay a notice with Cancel comes up while
    // the events go on; Cancel, or the end of the longest wait, ends the read
    // with the read failure, and the next read connects again.
    void stalledServerReadEnds_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Cancel pressed") << true << u"the wait for the database server was cancelled"_s;
        QTest::newRow("the longest wait over") << false << u"the database server did not answer within 1.5 seconds"_s;
    }
    void stalledServerReadEnds()
    {
        if (!onServer())
            QSKIP("about the database server only");
        QFETCH(bool, cancel);
        QFETCH(QString, reason);
        Station station;
        QVERIFY(station.anna != 0 && station.backend > 0);
        auto &[dir, presenter, context, anna, backend] = station;
        // The notice comes after 400 ms. Without Cancel, the read gives up after 1500 ms, which
        // the expected reason gives as 1.5 seconds.
        DataContext::setServerWaitLimits(400, cancel ? 20000 : 1500);
        // The guard resumes the backend and restores the default wait limits even when a check
        // fails, so later cases are not left with a stopped session.
        const auto restore = qScopeGuard([backend] {
            ::kill(pid_t(backend), SIGCONT);
            DataContext::setServerWaitLimits(DataContext::kServerNoticeAfterMs, DataContext::kServerGiveUpAfterMs);
        });
        // SIGSTOP freezes the context's server process, so its connection stays open but nothing
        // answers.
        QCOMPARE(::kill(pid_t(backend), SIGSTOP), 0);

        QElapsedTimer clock;
        qint64 noticeAt = -1;
        int ticks = 0; // timer events handled while the read waits
        QTimer look;
        look.setInterval(20);
        // The timer fires only if events go on being handled during the wait. It also presses
        // Cancel as soon as the notice is up.
        connect(&look, &QTimer::timeout, this, [&] {
            ++ticks;
            if (presenter.waiting() && noticeAt < 0) {
                noticeAt = clock.elapsed();
                if (cancel)
                    presenter.cancelWait();
            }
        });
        look.start();
        clock.start();
        context.persons().buffer().setNumber(Per::ID_PERSON, anna);
        QCOMPARE(context.persons().fetch(Per::ID_Persons_Key), StoreStatus::Failed);
        look.stop();

        QCOMPARE(presenter.waits().size(), 1);
        const Message &notice = presenter.waits().constFirst();
        QCOMPARE(notice.text, u"Waiting for the database server to answer\u2026"_s);
        QCOMPARE(notice.buttons, int(MessageButton::Cancel));
        // The notice appeared no earlier than the 400 ms notice delay.
        QVERIFY2(noticeAt >= 400, qPrintable(QString::number(noticeAt)));
        QVERIFY(ticks > 0);
        QVERIFY(!presenter.waiting());
        QCOMPARE(presenter.captions(), QStringList{u"File Access Error"_s});
        QCOMPARE(presenter.shown().constFirst().text, u"File Persons could not be opened.  Error: "_s + reason + u"."_s);

        // Once the server answers again the station carries on.
        ::kill(pid_t(backend), SIGCONT);
        presenter.clear();
        context.persons().buffer().setNumber(Per::ID_PERSON, anna);
        QCOMPARE(context.persons().fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(context.persons().buffer().text(Per::TITLE).trimmed(), u"Anna"_s);
        QVERIFY(presenter.shown().isEmpty());
    }

    // The session of the station ended by the server: the read (or the
    // opening of a table not used yet) names the lost connection, the
    // program goes on, and the next read connects again.
    void killedBackendIsALostConnection_data()
    {
        QTest::addColumn<int>("table");
        QTest::newRow("reading an open table") << int(TableId::Persons);
        QTest::newRow("opening a table") << int(TableId::Events);
    }
    void killedBackendIsALostConnection()
    {
        if (!onServer())
            QSKIP("about the database server only");
        QFETCH(int, table);
        Station station;
        QVERIFY(station.anna != 0 && station.backend > 0);
        auto &[dir, presenter, context, anna, backend] = station;
        // The superuser ends the context's session and waits up to 5000 ms for it to go.
        QVERIFY(serverExecAsSuperuser(u"SELECT pg_terminate_backend(%1, 5000)"_s.arg(backend)));
        FileManager &file = context.file(TableId(table));
        const QString name = QString::fromLatin1(file.def().messageName);
        // Whether the read went without a message.
        auto read = [&] {
            if (TableId(table) != TableId::Persons) {
                file.count();
                return presenter.shown().isEmpty();
            }
            file.buffer().setNumber(Per::ID_PERSON, anna);
            return file.fetch(Per::ID_Persons_Key) == StoreStatus::Ok && presenter.shown().isEmpty();
        };
        // The first read, or the first open of a table, fails with a Connection Lost message
        // naming the table. It is not a could-not-be-opened error, and the program goes on.
        QVERIFY(!read());
        QCOMPARE(presenter.captions(), QStringList{u"Connection Lost"_s});
        const QString text = presenter.shown().constFirst().text;
        QVERIFY2(text.startsWith(u"The connection to the database server was lost while reading "_s + name +
                                 u".|Error: "_s),
                 qPrintable(text));
        QVERIFY2(!text.contains(u"could not be opened"_s), qPrintable(text));
        presenter.clear();
        // The next read connects again and succeeds without a message.
        QVERIFY(read());
    }
};

TRELVANE_STORE_TEST_MAIN(TestFileManager)
#include "tst_filemanager.moc"
