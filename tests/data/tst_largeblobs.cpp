// Pictures of a megabyte and more are written into the file piece by piece
// after their row: the bytes must come back exactly, on every write path,
// and a process stopped anywhere in such a write leaves the record as it was
// before or whole, never with room that was not filled yet.

#include "data/datacontext.h"
#include "data/faultvfs.h"
#include "data/storetest.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <sqlite3.h>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// Stores random pictures through a FileManager and reads them back through a second DataContext,
// checking the bytes, the row's other fields, the row count and SQLite's integrity check. One
// data-driven test crosses four write paths with sizes around one MiB. Another lowers the
// connection's length limit and expects an oversized blob to be refused with a single "too big"
// message. The third runs the store-picture command in a ChildProcess; main sends that command,
// given after --child, to storePicture. The child freezes inside a chosen file operation through
// the FaultVfs hook, and once it is killed a reopened store must read the blob as empty or whole.
// MiB is 1 << 20 = 1048576 bytes.
constexpr qsizetype MiB = qsizetype(1) << 20;

// Fills size bytes from a generator seeded with seed, each byte 0 to 255 from bounded(256). The
// same size and seed always give the same bytes, so a parent process can rebuild what a child
// stored and compare it. A size of 0 gives an empty array.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // Uninitialized skips zero-filling, since the loop overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// Selects how bytesComeBackOnEveryWritePath stores the picture: insert after primeForInsert
// reserved the row, insert from a cleared buffer, or insert a different blob first and then update
// to the picture, from 10 bytes (grows) or from 6 MiB (shrinks).
enum class WritePath { ReservedInsert, InsertWithoutReservation, UpdateGrows, UpdateShrinks };

// store-picture <dir> <size> <pauseAt>: reserves a picture's number (committed
// at once), then stores the picture and stops for good before the
// <pauseAt>-th write, sync, truncate or delete of a file, writing "PAUSE";
// writes "RESERVED <position>" first and "DONE <status>" when the store ends first.
int storePicture(const QStringList &arguments)
{
    // Exit 2 means too few arguments and 3 means the owner or the reservation failed; only a run
    // that reaches the insert returns 0.
    if (arguments.size() < 3)
        return 2;
    // Installed before the DataContext is built; the hook set later receives a number and a
    // description for each file operation of the insert.
    FaultVfs::install();
    ScriptedPresenter presenter;
    DataContext context(arguments[0]);
    const qint32 owner = addPerson(context, QStringLiteral("Owner"));
    FileManager &pictures = context.pictures();
    if (owner == 0 || pictures.primeForInsert() != StoreStatus::Ok)
        return 3;
    // The position is printed and flushed before any blob work, so the parent learns the reserved
    // row even if this process freezes later. Without fflush, the line could still sit in stdout's
    // buffer when the parent kills the child.
    std::printf("RESERVED %lld\n", pictures.buffer().position());
    std::fflush(stdout);
    pictures.buffer().setNumber(Pic::ID_PERSON, owner);
    // Seed 1 matches the parent's randomBytes(size, 1), so the stored bytes can be compared
    // exactly.
    pictures.buffer().setBlob(Pic::BLOB, randomBytes(arguments[1].toLongLong(), 1));
    const int pauseAt = arguments[2].toInt();
    // Operations before pauseAt run normally. At the pauseAt-th operation the hook reports PAUSE
    // with that operation's description and sleeps forever, leaving the write half done until the
    // parent kills the process.
    FaultVfs::setIoHook([pauseAt](int number, const QString &what) {
        if (number == pauseAt) {
            std::printf("PAUSE %s\n", qPrintable(what));
            std::fflush(stdout);
            for (;;)
                QThread::sleep(60);
        }
    });
    // Reached only when the insert ends before pauseAt. The hook is then cleared and DONE is
    // printed with the numeric status; the parent expects DONE 0.
    const StoreStatus status = pictures.insert();
    FaultVfs::setIoHook(nullptr);
    std::printf("DONE %d\n", int(status));
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestLargeBlobs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Four paths times six sizes give 24 rows. The sizes sit on both sides of one MiB (1048575,
    // 1048576, 1048577) and reach 5 MiB + 7 = 5242887, with 0 and 4096 covering an empty and a
    // small picture.
    void bytesComeBackOnEveryWritePath_data()
    {
        QTest::addColumn<WritePath>("path");
        QTest::addColumn<qsizetype>("size");
        const std::pair<const char *, WritePath> paths[] = {
            {"reserved insert", WritePath::ReservedInsert},
            {"insert without reservation", WritePath::InsertWithoutReservation},
            {"update grows", WritePath::UpdateGrows},
            {"update shrinks", WritePath::UpdateShrinks},
        };
        const qsizetype sizes[] = {0, 4096, MiB - 1, MiB, MiB + 1, 5 * MiB + 7};
        for (const auto &[name, path] : paths) {
            for (qsizetype size : sizes)
                QTest::addRow("%s, %lld bytes", name, qlonglong(size)) << path << size;
        }
    }

    // Writes the picture and a 3000-byte thumbnail by the row's path and lets that context go. It
    // then opens a new DataContext on the same directory and reads both blobs back by the row's
    // position, together with the owner, the path text, the row count and an integrity check of
    // Pictures.tps.
    void bytesComeBackOnEveryWritePath()
    {
        QFETCH(WritePath, path);
        QFETCH(qsizetype, size);
        TestDir dir;
        ScriptedPresenter presenter;
        // Seeding with the size gives each row different bytes, e.g. seed 4096 for the 4096-byte
        // case.
        const QByteArray picture = randomBytes(size, quint32(size));
        const QByteArray thumbnail = randomBytes(3000, 99);
        // When shrinking, the earlier blob is 6 MiB, larger than the biggest size of 5242887;
        // otherwise it is 10 bytes. Only the update paths store it.
        const QByteArray earlier = randomBytes(path == WritePath::UpdateShrinks ? 6 * MiB : 10, 5);
        qint64 position = 0;
        {
            // The writer lives in this inner scope, so it is destroyed before the reader is built
            // and the read goes through a fresh DataContext.
            DataContext context(dir.path());
            QCOMPARE(addPerson(context, QStringLiteral("Owner")), 1);
            FileManager &pictures = context.pictures();
            // Only the reserved path calls primeForInsert; the other paths start from a cleared
            // buffer.
            if (path == WritePath::ReservedInsert)
                QCOMPARE(pictures.primeForInsert(), StoreStatus::Ok);
            else
                pictures.buffer().clear();
            pictures.buffer().setNumber(Pic::ID_PERSON, 1);
            pictures.buffer().setText(Pic::PATH, QStringLiteral("/pictures/holiday.jpg"));
            const bool updating = path == WritePath::UpdateGrows || path == WritePath::UpdateShrinks;
            pictures.buffer().setBlob(Pic::BLOB, updating ? earlier : picture);
            pictures.buffer().setBlob(Pic::BLOB_TN, thumbnail);
            // On the update paths this insert stores the earlier blob, so the update below changes
            // the stored size.
            QCOMPARE(pictures.insert(), StoreStatus::Ok);
            if (updating) {
                pictures.buffer().setBlob(Pic::BLOB, picture);
                QCOMPARE(pictures.update(), StoreStatus::Ok);
            }
            position = pictures.buffer().position();
            QVERIFY(position > 0);
        }
        // No message may be shown while writing; on failure the captions, joined by |, tell what
        // was shown.
        QVERIFY2(presenter.shown().isEmpty(), qPrintable(presenter.captions().join(QLatin1Char('|'))));

        DataContext reader(dir.path());
        FileManager &pictures = reader.pictures();
        QByteArray bytes;
        QCOMPARE(pictures.readBlob(position, Pic::BLOB, bytes), StoreStatus::Ok);
        QCOMPARE(bytes.size(), picture.size());
        QVERIFY(bytes == picture);
        QCOMPARE(pictures.readBlob(position, Pic::BLOB_TN, bytes), StoreStatus::Ok);
        QVERIFY(bytes == thumbnail);
        QCOMPARE(pictures.fetchPosition(position), StoreStatus::Ok);
        QCOMPARE(pictures.buffer().number(Pic::ID_PERSON), 1);
        // Compared trimmed, so trailing blanks from a padded text field don't matter.
        QCOMPARE(pictures.buffer().text(Pic::PATH).trimmed(), QStringLiteral("/pictures/holiday.jpg"));
        QCOMPARE(pictures.count(), qint64(1));
        QCOMPARE(rawNumber(dir.file(QStringLiteral("Pictures.tps")),
                           QStringLiteral("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'")),
                 0);
    }

    // A blob past the largest the store holds is refused with the store's
    // own error, never written as NULL (which failed as a missing value).
    void blobPastTheLargestIsRefusedAsTooBig_data()
    {
        // Each case runs for insert and for update. One pairs 3 MiB with a 2 MiB limit (labelled
        // written apart); the other pairs 600 KiB = 614400 bytes with a 500 KiB = 512000 limit
        // (labelled written with its row).
        QTest::addColumn<bool>("updating");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<int>("limit");
        for (const bool updating : {false, true}) {
            const char *how = updating ? "update" : "insert";
            QTest::addRow("%s, written apart", how) << updating << 3 * MiB << int(2 * MiB);
            QTest::addRow("%s, written with its row", how) << updating << 600 * qsizetype(1024) << 500 * 1024;
        }
    }

    // Stores a blob over the lowered length limit and expects a failing status and exactly one
    // shown message, containing "too big" and not "NOT NULL". The table must be left as before: no
    // row after a failed insert, and after a failed update the row still holds its 1000-byte
    // earlier blob.
    void blobPastTheLargestIsRefusedAsTooBig()
    {
        QFETCH(bool, updating);
        QFETCH(qsizetype, size);
        QFETCH(int, limit);
        TestDir dir;
        ScriptedPresenter presenter;
        const QByteArray earlier = randomBytes(1000, 3);
        DataContext context(dir.path());
        QCOMPARE(addPerson(context, QStringLiteral("Owner")), 1);
        // The store's largest value made small, so that the test needs no gigabyte.
        sqlite3_limit(context.connection(), SQLITE_LIMIT_LENGTH, limit);
        FileManager &pictures = context.pictures();
        pictures.buffer().clear();
        pictures.buffer().setNumber(Pic::ID_PERSON, 1);
        pictures.buffer().setBlob(Pic::BLOB, updating ? earlier : randomBytes(size, 4));
        if (updating) {
            QCOMPARE(pictures.insert(), StoreStatus::Ok);
            pictures.buffer().setBlob(Pic::BLOB, randomBytes(size, 4));
            QVERIFY(pictures.update() != StoreStatus::Ok);
        } else {
            presenter.answer(MessageButton::No); // numbering again would fail the same way
            QVERIFY(pictures.insert() != StoreStatus::Ok);
        }
        QCOMPARE(presenter.shown().size(), 1);
        const QString text = presenter.shown().first().text;
        QVERIFY2(text.contains(QLatin1String("too big")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("NOT NULL")), qPrintable(text));
        QCOMPARE(pictures.count(), qint64(updating ? 1 : 0));
        if (updating) {
            // Fetching by the buffer's position reloads the stored row, whose blob must still be
            // the earlier one.
            QCOMPARE(pictures.fetchPosition(pictures.buffer().position()), StoreStatus::Ok);
            QCOMPARE(pictures.buffer().blob(Pic::BLOB), earlier);
        }
    }

    // For each pauseAt from 1 upward, a child freezes before that file operation while storing a
    // picture of MiB + 5 = 1048581 bytes, and is killed. A new DataContext on the same files must
    // then read the reserved row's blob as empty or as the whole picture. The loop ends once the
    // child finishes without pausing, meaning pauseAt has passed the insert's last operation.
    void stoppedAnywhereLeavesThePictureBeforeOrWhole()
    {
        TestDir dir;
        const qsizetype size = MiB + 5;
        const QByteArray picture = randomBytes(size, 1);
        int before = 0;
        int whole = 0;
        // 1999 only caps the loop; the break below ends it once pauseAt passes the insert's
        // operations.
        for (int pauseAt = 1; pauseAt < 2000; ++pauseAt) {
            // Every file is removed, so each run starts from an empty store and not from what the
            // previously killed child left.
            for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
                QFile::remove(dir.file(name));
            ChildProcess child({QStringLiteral("store-picture"), dir.path(), QString::number(size),
                                QString::number(pauseAt)});
            QString reserved;
            QVERIFY2(child.waitForLine(QStringLiteral("RESERVED"), &reserved), qPrintable(child.errors()));
            // The line reads RESERVED followed by the position, so the section after the first
            // space is the number.
            const qint64 position = reserved.section(QLatin1Char(' '), 1).toLongLong();
            QString line;
            // No PAUSE line means the child got through every operation before pauseAt. It must
            // exit 0 having printed DONE 0, and higher pauseAt values would finish the same way,
            // so the loop stops.
            if (!child.waitForLine(QStringLiteral("PAUSE"), &line)) {
                QCOMPARE(child.finish(), 0);
                QVERIFY2(child.lines().contains(QStringLiteral("DONE 0")),
                         qPrintable(child.lines().join(QLatin1Char('|'))));
                break;
            }
            child.kill();
            ScriptedPresenter presenter;
            DataContext next(dir.path()); // rolls back what the stopped process left half done
            QByteArray bytes;
            // The reservation was committed before the child paused, so the row exists and reading
            // its blob succeeds even when nothing of the picture was written.
            QCOMPARE(next.pictures().readBlob(position, Pic::BLOB, bytes), StoreStatus::Ok);
            // Empty counts as stopped before the store took effect, and an exact match counts as
            // finished. Any other content, such as a partly filled blob, fails with the pause
            // number and the operation the child named.
            QVERIFY2(bytes.isEmpty() || bytes == picture,
                     qPrintable(QStringLiteral("stopped before %1 (%2): %3 bytes, not the picture")
                                    .arg(pauseAt)
                                    .arg(line)
                                    .arg(bytes.size())));
            (bytes.isEmpty() ? before : whole) += 1;
            QVERIFY(presenter.shown().isEmpty());
        }
        qInfo("stopped %d times before the picture was stored, %d times after", before, whole);
        // pauseAt 1 freezes the child before the insert's first file operation, so at least that
        // run should count as before.
        QVERIFY(before > 0);
    }
};

// With --child as the first argument, the binary runs a child command instead of the tests.
// store-picture goes to storePicture with the remaining arguments, and any other command goes to
// runChild.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        // mid(2) drops the program name and --child.
        const QStringList arguments = app.arguments().mid(2);
        if (arguments.value(0) == QLatin1String("store-picture"))
            return storePicture(arguments.mid(1));
        return runChild(arguments);
    }
    TestLargeBlobs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_largeblobs.moc"
