// Cascading delete and update through the relation managers on real files:
// what goes and what stays, confirmation, a failure in the middle rolling
// everything back, a lock held by another process, and a process killed at
// every moment of a cascade leaving all files before or after it.

#include "data/picturehash.h"
#include "data/datacontext.h"
#include "data/faultvfs.h"
#include "data/hooks.h"
#include "data/picturemetadata.h"
#include "data/pinregions.h"
#include "data/storetest.h"
#include "base/errormanager.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <sqlite3.h>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// Two persons: Anna with two pictures of three annotations each, pins,
// events and notes; Bert with a picture, a pin on one of Anna's pictures, and
// relationships with Anna both ways. Three pins carry regions: Anna's and
// Bert's on Anna's first picture, and Bert's on his own.
struct Family {
    // The person numbers the store gave Anna and Bert; the tests select, delete and compare
    // against these values rather than fixed numbers.
    qint32 anna = 0;
    qint32 bert = 0;
    QList<qint32> annasPictures;
    qint32 bertsPicture = 0;
    // The pin whose fate shows the difference between the two cascades. It goes with Anna's
    // person, since her first picture goes, and it also goes with Bert's person. Deleting only
    // Anna's picture takes its region but keeps the pin.
    qint32 bertsPinOnAnnasPicture = 0;
    qint32 bertsOwnPin = 0;
};

// This is declared ahead because FamilyStore's default member initializer calls it before its
// definition appears below.
Family makeFamily(DataContext &context);

// A store holding the family, with its folder, messages answered and the
// context that made it.
struct FamilyStore {
    // Members are built in declaration order, so the folder, the presenter and the context all
    // exist before family's initializer fills the context. Every other test here also makes its
    // TestDir before a default DataContext whose files are then read from that folder.
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext context;
    Family family = makeFamily(context);
};

Family makeFamily(DataContext &context)
{
    // The counts this builds are summed up in wholeFamily(). Anna has 2 pictures × 3 annotations,
    // and Bert's picture adds 1, which gives the 7 annotations there.
    Family f;
    f.anna = addPerson(context, QStringLiteral("Anna"));
    f.bert = addPerson(context, QStringLiteral("Bert"));
    for (int p = 0; p < 2; ++p) {
        // Each picture gets different content: 64 bytes of 'a', then 64 of 'b'. This keeps the two
        // pictures from having equal bytes.
        const qint32 picture = addPicture(context, f.anna, QByteArray(64, char('a' + p)));
        f.annasPictures.append(picture);
        for (int a = 0; a < 3; ++a)
            addAnnotation(context, picture, QStringLiteral("note %1.%2").arg(p).arg(a));
        const qint32 pin = addPin(context, f.anna, picture);
        // Only Anna's first picture gets her region. The QCOMPARE sits in a void lambda because
        // the macro returns from its enclosing function on failure, and makeFamily returns a
        // Family.
        if (p == 0)
            [&] { QCOMPARE(PinRegions::write(context, pin, picture, QRectF(0.1, 0.1, 0.2, 0.3)), StoreStatus::Ok); }();
    }
    addEvent(context, f.anna, QStringLiteral("Birth"));
    addEvent(context, f.anna, QStringLiteral("School"));
    addInformation(context, f.anna, QStringLiteral("Likes tea"));
    f.bertsPicture = addPicture(context, f.bert);
    addAnnotation(context, f.bertsPicture, QStringLiteral("Bert's note"));
    f.bertsOwnPin = addPin(context, f.bert, f.bertsPicture);
    // Bert's second pin points at Anna's first picture, so that picture ends up with two regions,
    // Anna's and Bert's.
    f.bertsPinOnAnnasPicture = addPin(context, f.bert, f.annasPictures.first());
    // The same void-lambda wrapping as above lets QCOMPARE report a failed region write from
    // inside this non-void function.
    [&] {
        QCOMPARE(PinRegions::write(context, f.bertsOwnPin, f.bertsPicture, QRectF(0.5, 0.5, 0.25, 0.25)),
                 StoreStatus::Ok);
        QCOMPARE(PinRegions::write(context, f.bertsPinOnAnnasPicture, f.annasPictures.first(),
                                   QRectF(0.6, 0.2, 0.2, 0.2)),
                 StoreStatus::Ok);
    }();
    addEvent(context, f.bert, QStringLiteral("Birth"));
    addInformation(context, f.bert, QStringLiteral("Likes coffee"));
    // There is one relationship in each direction, so Anna appears once as ID_PERSON and once as
    // the related person.
    addRelationship(context, f.anna, f.bert);
    addRelationship(context, f.bert, f.anna);
    // Every picture's hash, as storing a picture records it.
    for (const qint32 picture : f.annasPictures + QList<qint32>{f.bertsPicture}) {
        // Only the picture number is set in the row handed to recordStored; the three hashes in
        // wholeFamily come from this loop.
        Record row(tableDef(TableId::Pictures));
        row.setNumber(Pic::ID_PICTURE, picture);
        PictureHash::recordStored(context, row);
    }
    return f;
}

// Row counts of every file, read with connections of their own.
struct Counts {
    // The field order here is the order countAll fills and describe prints. The defaulted == lets
    // QCOMPARE and the before-or-after check compare all nine counts at once.
    qint64 persons, pictures, annotations, pins, events, information, relationships, hashes, regions;
    bool operator==(const Counts &) const = default;
};

// Builds the path of a table's file inside a folder from the file name in the table definition. It
// is used both for raw counts and for checking whether a file was created.
QString fileIn(const QString &dir, TableId table) { return QDir(dir).filePath(QString::fromLatin1(tableDef(table).fileName)); }

// Each count goes through rawNumber on the table's own file, so it sees only what has been
// committed to disk. It does not see what the test's context holds inside an open transaction.
Counts countAll(const QString &dir)
{
    auto count = [&](TableId table) {
        return rawNumber(fileIn(dir, table),
                         QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(tableDef(table).sqlTable)));
    };
    // The braces follow the field order of Counts, so Pics_Information fills annotations and
    // PictureHashes fills hashes.
    return {count(TableId::Persons), count(TableId::Pictures), count(TableId::PicsInformation), count(TableId::Pins),
            count(TableId::Events), count(TableId::Information), count(TableId::Relationships),
            count(TableId::PictureHashes), count(TableId::PinRegions)};
}

// What is left after Anna is deleted from a fresh family: Bert's own
// records; his pin on Anna's picture with its region and the relationships
// with her go too.
Counts withoutAnna() { return {1, 1, 1, 1, 1, 1, 0, 1, 1}; }
// Persons 2, pictures 2+1, annotations 6+1, pins 2+2, events 2+1, information 1+1, relationships
// 2, hashes 3, regions 2 on Anna's first picture plus 1 on Bert's.
Counts wholeFamily() { return {2, 3, 7, 4, 3, 2, 2, 3, 3}; }

// Used both by toString for QCOMPARE failure output and directly in the kill test's failure
// message.
QString describe(const Counts &c)
{
    return QStringLiteral("persons %1 pictures %2 annotations %3 pins %4 events %5 information %6 relationships %7 "
                          "hashes %8 regions %9")
        .arg(c.persons)
        .arg(c.pictures)
        .arg(c.annotations)
        .arg(c.pins)
        .arg(c.events)
        .arg(c.information)
        .arg(c.relationships)
        .arg(c.hashes)
        .arg(c.regions);
}

// QTest finds this overload by argument-dependent lookup when a Counts comparison fails. It
// returns a qstrdup copy, which the test framework frees.
char *toString(const Counts &c) { return qstrdup(describe(c).toUtf8().constData()); }

// Puts the number into the buffer's key field and fetches by the person key. A NotFound result and
// any other failure both give false; on success, the buffer holds the person's whole row.
bool selectPerson(DataContext &context, qint32 id)
{
    context.persons().buffer().setNumber(Per::ID_PERSON, id);
    return context.persons().fetch(Per::ID_Persons_Key) == StoreStatus::Ok;
}

// Gives every relationship the titles of its two persons, as the relationship form copies them.
void copyTitles(DataContext &context)
{
    // All relationship rows are collected first and rewritten afterwards, so no update runs while
    // the scan is still walking the file.
    FileManager &relationships = context.relationships();
    QList<Record> links;
    relationships.scan({}, [&](const Record &row) {
        links.append(row);
        return true;
    });
    // A second context on the same folder looks up the titles. This leaves the caller's persons
    // buffer as it was.
    DataContext names(context.directory());
    for (Record &link : links) {
        // Each pair names a title field and the id field whose person supplies it. For Anna's link
        // to Bert, TITLE_PARENT becomes "Anna" and TITLE becomes "Bert", which linkTitles shows as
        // "Anna > Bert".
        for (const auto &[field, person] : {std::pair{int(Rel::TITLE), int(Rel::ID_RELATED)},
                                            std::pair{int(Rel::TITLE_PARENT), int(Rel::ID_PERSON)}}) {
            QVERIFY(selectPerson(names, link.number(person)));
            link.setText(field, names.persons().buffer().text(Per::TITLE));
        }
        // The whole edited row replaces the buffer before update, so the stored row gets both
        // copied titles in one write.
        relationships.buffer() = link;
        QCOMPARE(relationships.update(), StoreStatus::Ok);
    }
}

// "first person title > related person title" for every relationship, in file order.
QStringList linkTitles(const QString &dir)
{
    // A fresh context reads the files, so the titles seen are the stored ones and not the test
    // context's buffers.
    DataContext reader(dir);
    QStringList titles;
    reader.relationships().scan({}, [&](const Record &row) {
        titles.append(row.text(Rel::TITLE_PARENT) + QStringLiteral(" > ") + row.text(Rel::TITLE));
        return true;
    });
    return titles;
}

QString personTitle(const QString &dir, qint32 id)
{
    DataContext reader(dir);
    // Returns an empty string for a person that is not found, so a title comparison then fails
    // instead of reading a stale buffer.
    return selectPerson(reader, id) ? reader.persons().buffer().text(Per::TITLE) : QString();
}

// SQL making a trigger `name` on the server's table `table` that holds
// every deletion from it for ten minutes (a cascade stopped at that table).
QString sleepingDeleteTrigger(const QString &name, const QString &table)
{
    // The argument name serves as both the function name and the trigger name, so it must work as
    // an unquoted identifier; the table name is quoted. In a statement-level BEFORE trigger,
    // RETURN NULL is ignored, so only the sleep matters.
    return QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN PERFORM pg_sleep(600); "
                          "RETURN NULL; END$$; CREATE TRIGGER %1 BEFORE DELETE ON \"%2\" FOR EACH STATEMENT "
                          "EXECUTE FUNCTION %1()")
        .arg(name, table);
}

} // namespace

// QTest runs each private slot as a case, calling init before and cleanup after each one, and
// initTestCase once first.
class TestRelationManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fault file layer is installed once for the run. Later cases only switch its failing
        // syncs on and off with setFailingSyncs.
        FaultVfs::install();
        ErrorManager::instance().setFatalHandler(ErrorManager::throwingFatalHandler);
    }
    void init() { beginCase(); }
    // This clears the indicator callback even when a case fails. The one set in
    // busyIndicatorFramesTheCascade captures that case's locals by reference and must not be
    // called after it returns.
    void cleanup() { StoreHooks::setBusyIndicator(nullptr); }

    void openWithRelatedTables()
    {
        TestDir dir;
        DataContext context;
        // Opening the person relation opens the person file and every file reached from it, each
        // counted in that file's use count.
        context.relation(TableId::Persons).open(true);
        QList<int> uses;
        for (int i = 0; i < TableCount; ++i)
            uses.append(context.file(TableId(i)).useCount());
        // Persons, Pictures, Information, Pics_Information, Events, Relationships, Pins, PictureText,
        // Picture_Metadata, PictureHashes, PinRegions (once, though reached through both pictures and pins),
        // then the aliases.
        QCOMPARE(uses, (QList<int>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0}));
        // The alias relation opens the alias file and the annotations again, so use counts add up
        // per open rather than being flags: Pics_Information goes from 1 to 2.
        context.relation(TableId::AliasPictures).open(true);
        QCOMPARE(context.aliasPictures().useCount(), 1);
        QCOMPARE(context.picsInformation().useCount(), 2);
        // Closing both relations, in this order, must bring every count back to zero. Each close
        // undoes exactly what its open added.
        context.relation(TableId::Persons).close(true);
        context.relation(TableId::AliasPictures).close(true);
        for (int i = 0; i < TableCount; ++i)
            QCOMPARE(context.file(TableId(i)).useCount(), 0);
    }

    // The text read from a picture goes with the picture: deleting a
    // person deletes the text of each of its pictures, deleting a picture
    // its own; a store that has no file of that table yet is deleted from
    // without one being made.
    void deletingTakesThePicturesTextAlong_data()
    {
        QTest::addColumn<bool>("withTexts");
        QTest::addColumn<bool>("person");
        QTest::newRow("person") << true << true;
        QTest::newRow("picture") << true << false;
        // This row has no PictureText row ever inserted, so the delete must run without creating
        // that table's file.
        QTest::newRow("person, no text file yet") << false << true;
    }
    void deletingTakesThePicturesTextAlong()
    {
        QFETCH(bool, withTexts);
        QFETCH(bool, person);
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        // The text file is taken directly from the context, apart from any relation, to seed one
        // text row for each of the three pictures.
        FileManager &texts = context.file(TableId::PictureText);
        QList<qint32> pictures = family.annasPictures;
        pictures << family.bertsPicture;
        if (withTexts) {
            for (qint32 picture : pictures) {
                // The buffer is cleared before each insert so that no field of the previous text
                // row is carried into the next one.
                texts.buffer().clear();
                texts.buffer().setNumber(PicTxt::ID_PICTURE, picture);
                texts.buffer().setText(PicTxt::TEXT, QStringLiteral("words"));
                QCOMPARE(texts.insert(), StoreStatus::Ok);
            }
        }
        if (person) {
            QVERIFY(selectPerson(context, family.anna));
            // With false, no confirmation is asked; the empty presenter checked below depends on
            // that.
            QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        } else {
            // The picture branch deletes Bert's picture, so Anna's two texts are the ones expected
            // to stay.
            context.pictures().buffer().setNumber(Pic::ID_PICTURE, family.bertsPicture);
            QCOMPARE(context.pictures().fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
            QCOMPARE(context.relation(TableId::Pictures).deleteRecord(false), StoreStatus::Ok);
        }
        if (!withTexts) {
            // The absence of the file is only checked when no server is set, since only the file
            // store keeps a file for each table.
            if (DataContext::server().isEmpty())
                QVERIFY(!QFile::exists(fileIn(dir.path(), TableId::PictureText)));
            QCOMPARE(presenter.shown().size(), 0);
            return;
        }
        QList<qint32> left;
        DataContext reader;
        reader.file(TableId::PictureText).scan({}, [&](const Record &r) {
            left << r.number(PicTxt::ID_PICTURE);
            return true;
        });
        // Deleting Anna removes the texts of her two pictures and keeps Bert's; deleting Bert's
        // picture keeps Anna's two.
        const QList<qint32> kept = person ? QList<qint32>{family.bertsPicture} : family.annasPictures;
        QCOMPARE(left, kept);
    }

    void deletingAPersonDeletesWhatBelongsToIt()
    {
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QCOMPARE(countAll(dir.path()), wholeFamily());
        QVERIFY(selectPerson(context, family.anna));
        // The answer is queued before the delete, so the confirmation shown during
        // deleteRecord(true) gets Yes.
        presenter.answer(MessageButton::Yes);
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(true), StoreStatus::Ok);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Confirm Delete")});
        QCOMPARE(presenter.shown().first().text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
        QCOMPARE(countAll(dir.path()), withoutAnna());

        // What stays: Bert and all of his, but not his pin on Anna's deleted
        // picture nor the relationships naming her on either side.
        DataContext reader;
        QVERIFY(!selectPerson(reader, family.anna));
        QVERIFY(selectPerson(reader, family.bert));
        reader.pins().buffer().setNumber(Pin::PIN_ID, family.bertsPinOnAnnasPicture);
        QCOMPARE(reader.pins().fetch(Pin::ID_PIN_Key), StoreStatus::NotFound);
        // Relationships are looked up under both keys: Anna as the first person and as the related
        // person. Zero under each shows that both links went.
        for (const int key : {int(Rel::ID_Person_Key), int(Rel::ID_Related_Key)}) {
            ScanOptions annasLinks;
            annasLinks.key = key;
            annasLinks.range = family.anna;
            QCOMPARE(reader.relationships().count(annasLinks), 0);
        }
        ScanOptions bertsNotes;
        bertsNotes.key = PicInf::ID_Picture_Key;
        bertsNotes.range = family.bertsPicture;
        // Bert's single annotation survives, while all six of Anna's are gone.
        QCOMPARE(reader.picsInformation().count(bertsNotes), 1);
    }

    // The metadata of a picture goes with it, whether the picture or its
    // person is deleted; the metadata of other pictures stays.
    void deletingDeletesThePictureMetadata_data()
    {
        QTest::addColumn<bool>("person");
        QTest::newRow("the person") << true;
        QTest::newRow("the picture") << false;
    }
    void deletingDeletesThePictureMetadata()
    {
        QFETCH(bool, person);
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        PictureMetadata metadata;
        metadata.make = QStringLiteral("Testmaker");
        // All three pictures get the same metadata, so the counts after the delete tell only which
        // pictures went.
        for (qint32 picture : family.annasPictures + QList<qint32>{family.bertsPicture})
            QVERIFY(PictureMetadataRows::write(context, picture, metadata));
        QCOMPARE(context.file(TableId::PictureMetadata).count(), 3);
        presenter.answer(MessageButton::Yes);
        if (person) {
            QVERIFY(selectPerson(context, family.anna));
            QCOMPARE(context.relation(TableId::Persons).deleteRecord(true), StoreStatus::Ok);
        } else {
            FileManager &pictures = context.pictures();
            pictures.buffer().setNumber(Pic::ID_PICTURE, family.annasPictures.first());
            QCOMPARE(pictures.fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
            QCOMPARE(context.relation(TableId::Pictures).deleteRecord(true), StoreStatus::Ok);
        }
        DataContext reader;
        // Deleting the person takes both of Anna's pictures' rows (3 to 1); deleting her first
        // picture takes one (3 to 2).
        QCOMPARE(reader.file(TableId::PictureMetadata).count(), person ? 1 : 2);
        QVERIFY(!PictureMetadataRows::read(reader, family.annasPictures.first()));
        // Anna's second picture keeps its metadata only in the picture branch, where her person
        // was not deleted.
        QCOMPARE(PictureMetadataRows::read(reader, family.annasPictures.last()).has_value(), !person);
        QVERIFY(PictureMetadataRows::read(reader, family.bertsPicture));
    }

    void anythingButYesDeletesNothing_data()
    {
        QTest::addColumn<MessageButton>("answer");
        QTest::newRow("No") << MessageButton::No;
        QTest::newRow("closed") << MessageButton::None;
    }
    void anythingButYesDeletesNothing()
    {
        // Both a No and a closed box (None) must give Cancelled. Both also leave every count of
        // the family untouched.
        QFETCH(MessageButton, answer);
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QVERIFY(selectPerson(context, family.anna));
        presenter.answer(answer);
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(true), StoreStatus::Cancelled);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Confirm Delete")});
        QCOMPARE(countAll(dir.path()), wholeFamily());
    }

    void deletingAPictureDeletesItsAnnotationsOnly()
    {
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        // Through the alias, which uses the relations of its table.
        FileManager &alias = context.aliasPictures();
        alias.buffer().setNumber(Pic::ID_PICTURE, family.annasPictures.first());
        QCOMPARE(alias.fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
        // The relation is looked up by the alias table id; the buffer holds the picture fetched
        // through the alias.
        QCOMPARE(context.relation(TableId::AliasPictures).deleteRecord(false), StoreStatus::Ok);
        Counts expected = wholeFamily();
        expected.pictures -= 1;
        expected.annotations -= 3;
        expected.hashes -= 1;
        // The regions are Anna's and Bert's on that picture, so 3 becomes 1. Bert's own region on
        // his own picture stays.
        expected.regions -= 2; // the regions on it go, their pins stay
        QCOMPARE(countAll(dir.path()), expected); // pins are not tied to pictures
        DataContext reader;
        // Bert's pin on the deleted picture survives but now has no region, while his pin on his
        // own picture keeps its rectangle exactly.
        QCOMPARE(PinRegions::ofPin(reader, family.bertsPinOnAnnasPicture), std::nullopt);
        QCOMPARE(PinRegions::ofPin(reader, family.bertsOwnPin), std::optional(QRectF(0.5, 0.5, 0.25, 0.25)));
        QVERIFY(presenter.shown().isEmpty());
    }

    void regionGoesWithItsPinOrPerson_data()
    {
        QTest::addColumn<bool>("deletePerson");
        QTest::newRow("pin deleted") << false;
        QTest::newRow("pinned person deleted") << true;
    }
    void regionGoesWithItsPinOrPerson()
    {
        QFETCH(bool, deletePerson);
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        if (deletePerson) {
            QVERIFY(selectPerson(context, family.bert));
            // Deleting Bert takes both of his pins and their regions: the one on Anna's picture
            // and the one on his own. That leaves 1 region.
            QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        } else {
            // Removing only the pin leaves Bert's own region, so 2 regions remain in this branch.
            QVERIFY(PinRegions::removePin(context, family.bertsPinOnAnnasPicture));
        }
        // Bert's region on Anna's picture is gone from the file; Anna's stays.
        QCOMPARE(rawNumber(fileIn(dir.path(), TableId::PinRegions),
                           QStringLiteral("SELECT count(*) FROM PinRegions WHERE PIN_ID=%1")
                               .arg(family.bertsPinOnAnnasPicture)),
                 0);
        DataContext reader;
        // Only Anna's region is left on her first picture, and it is reported with her person
        // number and her title.
        const auto onAnnas = PinRegions::onPicture(reader, family.annasPictures.first());
        QCOMPARE(onAnnas.size(), size_t(1));
        QCOMPARE(onAnnas.front().personId, family.anna);
        QCOMPARE(onAnnas.front().title, QStringLiteral("Anna"));
        QCOMPARE(countAll(dir.path()).regions, deletePerson ? 1 : 2);
        QVERIFY(presenter.shown().isEmpty());
    }

    void busyIndicatorFramesTheCascade()
    {
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QList<bool> busy;
        QList<qint64> annotationsWhileBusy;
        // Each switch records the annotation count read from disk at that moment. This shows where
        // the indicator falls relative to the committed work.
        StoreHooks::setBusyIndicator([&](bool on) {
            busy.append(on);
            annotationsWhileBusy.append(countAll(dir.path()).annotations);
        });
        QVERIFY(selectPerson(context, family.anna));
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(busy, (QList<bool>{true, false}));
        // All 7 annotations are there when the indicator comes on. Only Bert's 1 is left when it
        // goes off, so the delete was already committed by then.
        QCOMPARE(annotationsWhileBusy, (QList<qint64>{7, 1})); // shown before, hidden after the work
    }

    void failureAtTheThirdAnnotationRollsEverythingBack()
    {
        TRELVANE_FILES_ONLY("faults injected through the file connection (the server run: serverKilledInTheMiddleOfACascadeLeavesThePersonWhole)");
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        // The third annotation deleted on this connection fails.
        const QString picInf = context.picsInformation().schema();
        // SQLite triggers default to firing for each row, so the counter in the temporary table
        // rises with each annotation deleted. The third row raises ABORT, partway through Anna's
        // six.
        const QString sql =
            QStringLiteral("CREATE TEMP TABLE deleted(n INTEGER); INSERT INTO deleted VALUES(0);"
                           "CREATE TEMP TRIGGER fail_third BEFORE DELETE ON \"%1\".Pics_Information BEGIN "
                           "UPDATE deleted SET n = n + 1; "
                           "SELECT RAISE(ABORT, 'injected fault') WHERE (SELECT n FROM deleted) = 3; END")
                .arg(picInf);
        // The trigger is created on the context's own connection, so only this context's deletes
        // hit it; the raw counts read through other connections.
        QCOMPARE(sqlite3_exec(context.connection(), sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(selectPerson(context, family.anna));
        // Two answers: Ok for the error message, then No to the question about trying again, so
        // deleteRecord ends with Failed.
        presenter.answer({MessageButton::Ok, MessageButton::No});
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Failed);
        QCOMPARE(presenter.captions(),
                 (QStringList{QStringLiteral("Record was not deleted"), QStringLiteral("Record Delete Error")}));
        QCOMPARE(presenter.shown().at(0).text,
                 QStringLiteral("An error (injected fault) was experienced when deleting a record from the Pic_Inf.tps "
                                "file."));
        QCOMPARE(presenter.shown().at(1).text,
                 QStringLiteral("An error was experienced deleting this record. Do you want to try to delete it again?"));
        // Two annotations were already deleted before the abort, but every file still holds the
        // whole family. The rollback covered all files of the cascade.
        QCOMPARE(countAll(dir.path()), wholeFamily());
        // The buffer still points at the person, so the delete can be tried again.
        QVERIFY(context.persons().buffer().position() > 0);
        QCOMPARE(context.persons().buffer().number(Per::ID_PERSON), family.anna);
    }

    void retryAfterAFailureDeletes()
    {
        TRELVANE_FILES_ONLY("faults injected through the file connection");
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        // Every deletion of an event fails, so only the retry can succeed, and only once this
        // trigger is gone.
        const QString sql = QStringLiteral("CREATE TEMP TRIGGER fail_all BEFORE DELETE ON \"%1\".Events BEGIN "
                                           "SELECT RAISE(ABORT, 'events refused'); END")
                                .arg(context.events().schema());
        QCOMPARE(sqlite3_exec(context.connection(), sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        // While the retry question is up, the cause goes away; Yes deletes.
        presenter.onMessage([&](const Message &message) {
            if (message.caption == QLatin1String("Record Delete Error"))
                sqlite3_exec(context.connection(), "DROP TRIGGER temp.fail_all", nullptr, nullptr, nullptr);
        });
        presenter.answer({MessageButton::Ok, MessageButton::Yes});
        QVERIFY(selectPerson(context, family.anna));
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(presenter.captions(),
                 (QStringList{QStringLiteral("Record was not deleted"), QStringLiteral("Record Delete Error")}));
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error (events refused) was experienced when deleting a record from the Events file."));
        QCOMPARE(countAll(dir.path()), withoutAnna());
    }

    void lockHeldByAnotherProcessCancelsTheTransaction()
    {
        TRELVANE_FILES_ONLY("a file locked by another process (the server run: serverLockHeldElsewhereCancelsTheTransaction)");
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QVERIFY(selectPerson(context, family.anna));
        // The helper process takes a lock on the Pictures file. It prints HELD once it holds that
        // lock and keeps it until killed.
        ChildProcess writer({QStringLiteral("hold"), fileIn(dir.path(), TableId::Pictures), QStringLiteral("immediate"),
                             QStringLiteral("-1")});
        QVERIFY(writer.waitForLine(QStringLiteral("HELD")));
        // The delete fails while framing the transaction, before anything is deleted. Its only
        // message is "Transaction cancelled", with the locked file named.
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Transaction cancelled")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Error: (database is locked) attempting to frame the transaction on Pictures."));
        writer.kill();
        QCOMPARE(countAll(dir.path()), wholeFamily());
        // Once the other process is gone the delete goes through.
        presenter.clear();
        // The buffer still holds Anna from the failed attempt, so the same call goes through once
        // the lock is gone.
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(countAll(dir.path()), withoutAnna());
    }

    void killedInTheMiddleLeavesAllFilesBeforeOrAfter()
    {
        TRELVANE_FILES_ONLY("stops at the file operations of a cascade (the server run: serverKilledInTheMiddleOfACascadeLeavesThePersonWhole)");
        TestDir dir;
        // The family is built once in its own folder. Every attempt then starts from a copy of
        // these files instead of building it again.
        const QString pristine = dir.file(QStringLiteral("pristine"));
        QVERIFY(QDir().mkpath(pristine));
        qint32 anna = 0;
        {
            DataContext context(pristine);
            anna = makeFamily(context).anna;
        }
        const QString work = dir.file(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        // Every file in the work folder is removed before copying, including journals a killed
        // child left behind. Otherwise they would apply to the fresh copy.
        auto restore = [&] {
            for (const QString &name : QDir(work).entryList(QDir::Files))
                QFile::remove(QDir(work).filePath(name));
            for (const QString &name : QDir(pristine).entryList(QDir::Files))
                QFile::copy(QDir(pristine).filePath(name), QDir(work).filePath(name));
        };
        // Stop the child before its first, second, ... file operation of the
        // cascade until it gets through; after every stop the files as the
        // next program finds them hold the whole family or all of it but Anna.
        int killedBefore = 0;
        int after = 0;
        // pauseAt walks through the cascade's file operations one at a time. The bound of 1000
        // ends the loop if the child never gets through.
        for (int pauseAt = 1; pauseAt < 1000; ++pauseAt) {
            restore();
            ChildProcess child({QStringLiteral("cascade"), work, QString::number(anna), QString::number(pauseAt)});
            QString line;
            // The child prints PAUSE just before the chosen operation and is killed there. When it
            // finishes without pausing, the loop ends through the branch below.
            if (child.waitForLine(QStringLiteral("PAUSE"), &line)) {
                child.kill();
                ScriptedPresenter presenter;
                const Counts counts = [&] {
                    DataContext next(work); // a fresh program rolls back what was left half done
                    // Counting every file through a new context makes it open each one, which is
                    // where the comment above says half-done work is rolled back. This happens
                    // before the raw counts read them.
                    for (int i = 0; i < FileTableCount; ++i)
                        next.file(TableId(i)).count();
                    return countAll(work);
                }();
                QVERIFY2(counts == wholeFamily() || counts == withoutAnna(),
                         qPrintable(QStringLiteral("killed before %1 (%2): %3")
                                        .arg(pauseAt)
                                        .arg(line, describe(counts))));
                (counts == wholeFamily() ? killedBefore : after) += 1;
                QVERIFY(presenter.shown().isEmpty());
                for (int i = 0; i < FileTableCount; ++i) {
                    // The integrity check lists its problems as rows other than 'ok', so zero such
                    // rows means each file is intact after the kill and the recovery.
                    QCOMPARE(rawNumber(fileIn(work, TableId(i)), QStringLiteral("SELECT count(*) FROM "
                                                                                "pragma_integrity_check WHERE "
                                                                                "integrity_check <> 'ok'")),
                             0);
                }
                continue;
            }
            // When the child runs the whole cascade untouched, it must exit with 0, report DONE 0
            // and leave the family without Anna.
            const int exitCode = child.finish();
            QVERIFY2(exitCode == 0, qPrintable(child.lines().join(QLatin1Char('|')) + child.errors()));
            QVERIFY2(child.lines().contains(QStringLiteral("DONE 0")), qPrintable(child.lines().join(QLatin1Char('|'))));
            QCOMPARE(countAll(work), withoutAnna());
            break;
        }
        qInfo("killed %d times with the family whole, %d times with Anna gone", killedBefore, after);
        // Kills landed both before and after the point where the delete counts as done.
        QVERIFY(killedBefore > 0);
        QVERIFY(after > 0);
    }

    void renameReachesTheCopiedTitles()
    {
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        // The titles are copied first, because a fresh family's relationships hold no titles to
        // rename.
        copyTitles(context);
        QCOMPARE(linkTitles(dir.path()), (QStringList{QStringLiteral("Anna > Bert"), QStringLiteral("Bert > Anna")}));
        QVERIFY(selectPerson(context, family.anna));
        context.persons().buffer().setText(Per::TITLE, QStringLiteral("Anna Maria"));
        QCOMPARE(context.relation(TableId::Persons).update(), StoreStatus::Ok);
        QCOMPARE(linkTitles(dir.path()),
                 (QStringList{QStringLiteral("Anna Maria > Bert"), QStringLiteral("Bert > Anna Maria")}));
        // A rename that cannot be stored leaves the copies as they were.
        context.persons().buffer().setText(Per::TITLE, QStringLiteral("BERT"));
        QCOMPARE(context.relation(TableId::Persons).update(), StoreStatus::Duplicate);
        QCOMPARE(linkTitles(dir.path()),
                 (QStringList{QStringLiteral("Anna Maria > Bert"), QStringLiteral("Bert > Anna Maria")}));
        // Only the refused rename shows a message; the first rename went through silently.
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Duplicate Key Error")});
    }

    void renameBeforeAnyRelationshipFileExists()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext context;
        const qint32 anna = addPerson(context, QStringLiteral("Anna"));
        // Only Anna is added, so no Relationships file has been made. The rename must succeed
        // without the title cascade needing one.
        QVERIFY(!QFile::exists(fileIn(dir.path(), TableId::Relationships)));
        QVERIFY(selectPerson(context, anna));
        context.persons().buffer().setText(Per::TITLE, QStringLiteral("Anna Maria"));
        QCOMPARE(context.relation(TableId::Persons).update(), StoreStatus::Ok);
        QVERIFY(presenter.shown().isEmpty());
        QCOMPARE(personTitle(dir.path(), anna), QStringLiteral("Anna Maria"));
    }

    void cascadeUpdateFailuresChangeNothing_data()
    {
        // Each row sets exactly one fault: a held file, a failing trigger, or a failing sync. The
        // others are left empty.
        QTest::addColumn<bool>("rename");     // else the person's number changes
        QTest::addColumn<QString>("held");    // file another process holds locked
        QTest::addColumn<QString>("trigger"); // table whose rewrites fail on this connection
        QTest::addColumn<QString>("failingSync");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        const QString notUpdated = QStringLiteral("Record was not updated");
        const QString cancelled = QStringLiteral("Transaction cancelled");
        // A rename and a number change lock different sets of files, so each row uses whichever
        // reaches the held file.
        QTest::newRow("cannot begin: person held") << true << QStringLiteral("Persons.tps") << QString() << QString()
            << cancelled << QStringLiteral("Error: (database is locked) attempting to frame the transaction on Persons.");
        QTest::newRow("cannot begin: children held") << false << QStringLiteral("Pictures.tps") << QString() << QString()
            << cancelled << QStringLiteral("Error: (database is locked) attempting to frame the transaction on Pictures.");
        QTest::newRow("cannot begin: copies held") << true << QStringLiteral("Relationships.tps") << QString()
            << QString() << cancelled
            << QStringLiteral("Error: (database is locked) attempting to frame the transaction on Relationships.");
        // A number change rewrites Anna's pins under the new number, so a trigger on Pins stops
        // the update partway.
        QTest::newRow("child rewrite fails") << false << QString() << QStringLiteral("Pins") << QString() << notUpdated
            << QStringLiteral("An error (injected fault) was experienced when making changes to the Pins file.");
        // A rename rewrites the copied titles in Relationships, so the trigger there stops it
        // after the person row changed.
        QTest::newRow("title copy fails") << true << QString() << QStringLiteral("Relationships") << QString()
            << notUpdated
            << QStringLiteral("An error (injected fault) was experienced when making changes to the Relationships file.");
        // The sync of the person file's journal fails during the commit, after all the rewrites
        // have been done.
        QTest::newRow("commit fails") << true << QString() << QString() << QStringLiteral("Persons.tps-journal")
            << notUpdated
            << QStringLiteral("An error (disk I/O error) was experienced when making changes to the Persons file.");
    }
    void cascadeUpdateFailuresChangeNothing()
    {
        TRELVANE_FILES_ONLY("faults injected through the file connection and file locks");
        QFETCH(bool, rename);
        QFETCH(QString, held);
        QFETCH(QString, trigger);
        QFETCH(QString, failingSync);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        TestDir dir;
        ScriptedPresenter presenter;
        auto family = std::make_unique<Family>();
        {
            DataContext maker;
            *family = makeFamily(maker);
            copyTitles(maker);
        }
        const QStringList titlesBefore = linkTitles(dir.path());
        DataContext context;
        for (int i = 0; i < FileTableCount; ++i)
            context.file(TableId(i)).count(); // every file open before the update begins
        QVERIFY(selectPerson(context, family->anna));
        if (!trigger.isEmpty()) {
            // The temporary trigger raises on any update of the named table in the attached
            // schema. The row's table name serves both as the SQL name and to choose which file's
            // schema to use.
            const QString sql = QStringLiteral("CREATE TEMP TRIGGER fail_rewrite BEFORE UPDATE ON \"%1\".\"%2\" BEGIN "
                                               "SELECT RAISE(ABORT, 'injected fault'); END")
                                    .arg(context.file(trigger == QLatin1String("Pins") ? TableId::Pins
                                                                                        : TableId::Relationships)
                                             .schema(),
                                         trigger);
            QCOMPARE(sqlite3_exec(context.connection(), sql.toUtf8().constData(), nullptr, nullptr, nullptr),
                     SQLITE_OK);
        }
        std::unique_ptr<ChildProcess> holder;
        if (!held.isEmpty()) {
            holder = std::make_unique<ChildProcess>(
                QStringList{QStringLiteral("hold"), dir.file(held), QStringLiteral("immediate"), QStringLiteral("-1")});
            QVERIFY(holder->waitForLine(QStringLiteral("HELD")));
        }
        // The failing sync stays on only for the update and is cleared right after. This keeps the
        // reads below from meeting it; an empty row value is passed as well.
        FaultVfs::setFailingSyncs({failingSync});
        if (rename)
            context.persons().buffer().setText(Per::TITLE, QStringLiteral("Anna Maria"));
        else
            context.persons().buffer().setNumber(Per::ID_PERSON, 500);
        const StoreStatus status = context.relation(TableId::Persons).update();
        FaultVfs::setFailingSyncs({});
        // The holder is killed before the files are read back, so the raw readers are not stopped
        // by its lock.
        if (holder)
            holder->kill();
        QCOMPARE(status, StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{caption});
        QCOMPARE(presenter.shown().first().text, text);
        // Nothing of the update is stored.
        QCOMPARE(personTitle(dir.path(), family->anna), QStringLiteral("Anna"));
        QCOMPARE(linkTitles(dir.path()), titlesBefore);
        QCOMPARE(countAll(dir.path()), wholeFamily());
        DataContext reader;
        ScanOptions annas;
        annas.key = Pin::ID_Person_Key;
        annas.range = family->anna;
        // Anna's two pins still carry her old number, so a failed number change did not reach the
        // children either.
        QCOMPARE(reader.pins().count(annas), 2);
    }

    void failedCommitOfADeleteRollsBack()
    {
        TRELVANE_FILES_ONLY("faults injected through the file connection");
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QVERIFY(selectPerson(context, family.anna));
        // Only the annotations file's journal fails to sync, so the cascade fails at commit after
        // all its deletions ran.
        FaultVfs::setFailingSyncs({QStringLiteral("Pic_Inf.tps-journal")});
        presenter.answer({MessageButton::Ok, MessageButton::No});
        const StoreStatus status = context.relation(TableId::Persons).deleteRecord(false);
        FaultVfs::setFailingSyncs({});
        QCOMPARE(status, StoreStatus::Failed);
        QCOMPARE(presenter.captions(),
                 (QStringList{QStringLiteral("Record was not deleted"), QStringLiteral("Record Delete Error")}));
        // The message names the Persons file, not the annotations file whose journal sync was made
        // to fail.
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error (disk I/O error) was experienced when deleting a record from the Persons file."));
        QCOMPARE(countAll(dir.path()), wholeFamily());
        // The buffer still holds the person: the delete can be tried again.
        presenter.clear();
        // After the failure, the buffer still holds Anna, so the retry deletes her without a new
        // selection.
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(countAll(dir.path()), withoutAnna());
    }

    // ---- a window holding a record that changed or went ---------------------

    void recordChangedElsewhereIsNotOverwritten()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext window;
        DataContext other;
        const Family family = makeFamily(other);
        QVERIFY(selectPerson(window, family.anna));
        // A copy of the person as this window read it. update compares it with the stored row to
        // see whether someone else changed it.
        const Record readAs = window.persons().buffer();
        QVERIFY(selectPerson(other, family.anna));
        other.persons().buffer().setText(Per::TITLE, QStringLiteral("Anna (other window)"));
        QCOMPARE(other.relation(TableId::Persons).update(), StoreStatus::Ok);

        window.persons().buffer().setText(Per::TITLE, QStringLiteral("Anna (this window)"));
        // The stored title no longer matches readAs, so the update is refused with Changed and no
        // message. The buffer is reloaded with the other window's title.
        QCOMPARE(window.relation(TableId::Persons).update(readAs), StoreStatus::Changed);
        QVERIFY(presenter.shown().isEmpty()); // the caller tells the user
        QCOMPARE(window.persons().buffer().text(Per::TITLE), QStringLiteral("Anna (other window)"));
        QCOMPARE(personTitle(dir.path(), family.anna), QStringLiteral("Anna (other window)"));
        // Read again, the same save goes through.
        const Record fresh = window.persons().buffer();
        window.persons().buffer().setText(Per::TITLE, QStringLiteral("Anna (this window)"));
        QCOMPARE(window.relation(TableId::Persons).update(fresh), StoreStatus::Ok);
        QCOMPARE(personTitle(dir.path(), family.anna), QStringLiteral("Anna (this window)"));
    }

    void recordGoneAndNumberGivenAgain()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext window;
        DataContext other;
        addPerson(other, QStringLiteral("Anna"));
        const qint32 cleo = addPerson(other, QStringLiteral("Cleo"));
        addPicture(other, cleo);
        QVERIFY(selectPerson(window, cleo));
        const Record readAs = window.persons().buffer();
        // The other window deletes Cleo; a newcomer takes her freed number.
        QVERIFY(selectPerson(other, cleo));
        QCOMPARE(other.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        const qint32 newcomer = addPerson(other, QStringLiteral("Newcomer"));
        // Cleo had the highest number, so after her delete the next person added is given that
        // same number.
        QCOMPARE(newcomer, cleo);
        const qint32 newcomersPicture = addPicture(other, newcomer);

        window.persons().buffer().setText(Per::TITLE, QStringLiteral("Cleo renamed"));
        // The newcomer holds Cleo's number but differs from readAs, so the update reports NotFound
        // instead of overwriting the newcomer.
        QCOMPARE(window.relation(TableId::Persons).update(readAs), StoreStatus::NotFound);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record was not updated")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error (Record Not Found) was experienced when making changes to the Persons file."));
        // The buffer is put back to Cleo as read, so the delete is attempted on her exact row and
        // also finds nothing to delete.
        window.persons().buffer() = readAs;
        presenter.clear();
        // Ok for the error message, then No to the retry question.
        presenter.answer({MessageButton::Ok, MessageButton::No});
        QCOMPARE(window.relation(TableId::Persons).deleteRecord(false), StoreStatus::Failed);
        QCOMPARE(presenter.captions(),
                 (QStringList{QStringLiteral("Record was not deleted"), QStringLiteral("Record Delete Error")}));
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error (Record Not Found) was experienced when deleting a record from the Persons file."));
        // The newcomer and its picture are untouched.
        QCOMPARE(personTitle(dir.path(), newcomer), QStringLiteral("Newcomer"));
        DataContext reader;
        reader.pictures().buffer().setNumber(Pic::ID_PICTURE, newcomersPicture);
        QCOMPARE(reader.pictures().fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
    }

    void reservedNumberGivenAgainIsNotOverwritten()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        DataContext window;
        DataContext other;
        addPerson(other, QStringLiteral("Anna"));
        // primeForInsert reserves a number for this window by storing a blank record, which the
        // other window can see and delete.
        QCOMPARE(window.persons().primeForInsert(), StoreStatus::Ok);
        const qint32 reserved = window.persons().buffer().number(Per::ID_PERSON);
        // The other window deletes the blank reserved record; a newcomer takes its number.
        QVERIFY(selectPerson(other, reserved));
        QCOMPARE(other.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(addPerson(other, QStringLiteral("Newcomer")), reserved);

        window.persons().buffer().setText(Per::TITLE, QStringLiteral("Dora"));
        // The reserved number now belongs to the newcomer, so the insert fails with a message
        // instead of writing Dora over it.
        QCOMPARE(window.persons().insert(), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record Insert Error")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("An error was experienced during the creation of a record.|File: Persons|Error: the "
                                "number reserved for this record was removed and given to another record."));
        QCOMPARE(personTitle(dir.path(), reserved), QStringLiteral("Newcomer"));
        // Only Anna and the newcomer are stored; the failed insert added no row.
        QCOMPARE(rawNumber(fileIn(dir.path(), TableId::Persons), QStringLiteral("SELECT count(*) FROM Persons")), 2);
    }

    void changedLinkIsCarriedToTheChildren()
    {
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QVERIFY(selectPerson(context, family.anna));
        // Giving Anna number 500 must move every row that links to her person to 500.
        context.persons().buffer().setNumber(Per::ID_PERSON, 500);
        QCOMPARE(context.relation(TableId::Persons).update(), StoreStatus::Ok);
        auto countFor = [&](FileManager &file, int key, qint32 value) {
            ScanOptions options;
            options.key = key;
            options.range = value;
            return file.count(options);
        };
        // The expected counts are Anna's 2 pictures, her 2 pins, her 2 events and her 1
        // information row.
        QCOMPARE(countFor(context.pictures(), Pic::ID_Person_Key, 500), 2);
        QCOMPARE(countFor(context.pins(), Pin::ID_Person_Key, 500), 2);
        QCOMPARE(countFor(context.events(), Eve::Events_ID_Person_Key, 500), 2);
        QCOMPARE(countFor(context.information(), Inf::ID_Person_Key, 500), 1);
        QCOMPARE(countFor(context.pictures(), Pic::ID_Person_Key, family.anna), 0);
        QCOMPARE(countFor(context.pictures(), Pic::ID_Person_Key, family.bert), 1); // others untouched
        // Relationships are not among the children that follow a person's number, so Anna's link
        // keeps her old number.
        QCOMPARE(countFor(context.relationships(), Rel::ID_Person_Key, family.anna), 1); // not related by the store
        // A picture's new number reaches its annotations.
        FileManager &pictures = context.pictures();
        pictures.buffer().setNumber(Pic::ID_PICTURE, family.annasPictures.last());
        QCOMPARE(pictures.fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
        // Changing the picture number to 900 must move its 3 annotations with it, leaving none
        // under the old number.
        pictures.buffer().setNumber(Pic::ID_PICTURE, 900);
        QCOMPARE(context.relation(TableId::Pictures).update(), StoreStatus::Ok);
        QCOMPARE(countFor(context.picsInformation(), PicInf::ID_Picture_Key, 900), 3);
        QCOMPARE(countFor(context.picsInformation(), PicInf::ID_Picture_Key, family.annasPictures.last()), 0);
        // Numbers changed but no row was added or removed, so the totals still equal the whole
        // family.
        QCOMPARE(countAll(dir.path()), wholeFamily());
        QVERIFY(presenter.shown().isEmpty());
    }

    void failedRewriteLeavesTheChildrenAlone()
    {
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QVERIFY(selectPerson(context, family.anna));
        // The new number is taken: the rewrite fails and the carried links go back.
        context.persons().buffer().setNumber(Per::ID_PERSON, family.bert);
        QCOMPARE(context.relation(TableId::Persons).update(), StoreStatus::Duplicate);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Duplicate Key Error")});
        ScanOptions annas;
        annas.key = Pic::ID_Person_Key;
        annas.range = family.anna;
        // Anna's two pictures are still under her old number, so whatever was carried to the
        // children was undone.
        QCOMPARE(context.pictures().count(annas), 2);
    }
    // ---- server only -------------------------------------------------------

    void serverLockHeldElsewhereCancelsTheTransaction()
    {
        if (!onServer())
            QSKIP("about the database server only");
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QVERIFY(selectPerson(context, family.anna));
        // The helper runs this SQL on its own connection. The share lock on Pictures stops the
        // cascade's writes there until the helper is killed.
        ChildProcess holder({QStringLiteral("serverhold"), QStringLiteral("LOCK TABLE \"Pictures\" IN SHARE MODE")});
        QVERIFY(holder.waitForLine(QStringLiteral("HELD")));
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Failed);
        // The check uses 1900 ms rather than 2000, leaving room for timer granularity against the
        // lock wait the server applies.
        QVERIFY2(waited.elapsed() >= 1900, qPrintable(QString::number(waited.elapsed()))); // the 2-second lock wait
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Transaction cancelled")});
        QCOMPARE(presenter.shown().first().text,
                 QStringLiteral("Error: (canceling statement due to lock timeout) attempting to frame the transaction "
                                "on Pictures."));
        QCOMPARE(countAll(dir.path()), wholeFamily());

        // A row held by another station: the rewrite waits as long and says why.
        holder.kill();
        presenter.clear();
        // The second helper locks only Anna's row with FOR UPDATE, so a plain update of her person
        // row has to wait for it.
        ChildProcess rowHolder({QStringLiteral("serverhold"),
                                QStringLiteral("SELECT 1 FROM \"Persons\" WHERE \"ID_PERSON\"=%1 FOR UPDATE").arg(family.anna)});
        QVERIFY(rowHolder.waitForLine(QStringLiteral("HELD")));
        QVERIFY(selectPerson(context, family.anna));
        context.persons().buffer().setText(Per::TITLE, QStringLiteral("Anna Maria"));
        // The plain person update is used here, without the relation, so the only lock met is the
        // held row.
        QCOMPARE(context.persons().update(), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record was not updated")});
        QVERIFY2(presenter.shown().first().text.contains(QLatin1String("lock timeout")),
                 qPrintable(presenter.shown().first().text));
        rowHolder.kill();
        // Once the other station is gone both go through.
        presenter.clear();
        // The buffer still holds the new title, so the update stores "Anna Maria" before the
        // delete removes her.
        QCOMPARE(context.persons().update(), StoreStatus::Ok);
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(countAll(dir.path()), withoutAnna());
        QVERIFY(presenter.shown().isEmpty());
    }

    void serverKilledInTheMiddleOfACascadeLeavesThePersonWhole()
    {
        if (!onServer())
            QSKIP("about the database server only");
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        // The helper prints OPENED once it is connected and waits for "go". This lets the pause
        // trigger be in place before its cascade starts.
        ChildProcess child({QStringLiteral("servercascade"), QString::number(family.anna)});
        QVERIFY(child.waitForLine(QStringLiteral("OPENED")));
        // The station's cascade stops for good at the deletion of the events,
        // after the pins, links, notes, annotations and pictures are gone in its transaction.
        QVERIFY(serverExecAsSuperuser(sleepingDeleteTrigger(QStringLiteral("test_pause"), QStringLiteral("Events"))));
        child.write("go\n");
        QElapsedTimer guard;
        guard.start();
        // The test waits until exactly one server session sleeps in the trigger, meaning the child
        // is stuck at the events. A 30-second guard bounds the wait, polling every 20 ms.
        while (rawNumber(QString(), QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event='PgSleep'")) != 1) {
            QVERIFY2(guard.elapsed() < 30000, qPrintable(child.lines().join(QLatin1Char('|')) + child.errors()));
            QTest::qWait(20);
        }
        // The child's deletions so far are uncommitted in its transaction, so readers on other
        // connections still see the whole family.
        QCOMPARE(countAll(dir.path()), wholeFamily()); // nothing of the cascade is seen while it runs
        child.kill();
        // The server ends the killed station's transaction; the person is whole for the other station.
        QVERIFY(serverExecAsSuperuser(QStringLiteral("DROP TRIGGER test_pause ON \"Events\"")));
        QCOMPARE(countAll(dir.path()), wholeFamily());
        DataContext other;
        // A separate context stands for another station that deletes the same person after the
        // killed one.
        QVERIFY(selectPerson(other, family.anna));
        QCOMPARE(other.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(countAll(dir.path()), withoutAnna());
        QVERIFY(presenter.shown().isEmpty());
    }
    void serverConnectionLostInACascadeRollsItBack()
    {
        if (!onServer())
            QSKIP("about the database server only");
        FamilyStore store;
        auto &[dir, presenter, context, family] = store;
        QVERIFY(selectPerson(context, family.anna));
        // The connection ends at the cascade's first deletion (of the pins):
        // the cascade is reported and nothing of it stays.
        QVERIFY(serverExecAsSuperuser(sleepingDeleteTrigger(QStringLiteral("test_cut"), QStringLiteral("Pins"))));
        // The cutter connects to the superuser database given here. It prints READY before the
        // delete starts and TERMINATED once it has ended the connection.
        ChildProcess cutter({QStringLiteral("serverterminate"), serverSuperuserDatabase()});
        QVERIFY2(cutter.waitForLine(QStringLiteral("READY")), qPrintable(cutter.lines().join(QLatin1Char('|')) + cutter.errors()));
        // The failure message gets Ok and the retry question gets No, so the lost connection ends
        // the call with Failed.
        presenter.answer({MessageButton::Ok, MessageButton::No}); // no second try
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Failed);
        QCOMPARE(presenter.captions(), (QStringList{QStringLiteral("Record was not deleted"), QStringLiteral("Record Delete Error")}));
        QVERIFY(cutter.waitForLine(QStringLiteral("TERMINATED")));
        QCOMPARE(countAll(dir.path()), wholeFamily());
        // The trigger is dropped before the next attempt, so that attempt's cascade runs without
        // pausing.
        QVERIFY(serverExecAsSuperuser(QStringLiteral("DROP TRIGGER test_cut ON \"Pins\"")));
        // The station connects again for its next work.
        presenter.clear();
        // The same context is used again without any setup, so it must open a new connection for
        // this delete.
        QCOMPARE(context.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(countAll(dir.path()), withoutAnna());
        QVERIFY(presenter.shown().isEmpty());
    }
};

TRELVANE_STORE_TEST_MAIN(TestRelationManager)
#include "tst_relationmanager.moc"
