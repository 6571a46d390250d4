// Backing up and restoring the data files from the command line:
// "trelvane --backup FILE.tar" while another process keeps writing gives an
// archive whose files, restored with "trelvane --restore FILE.tar", are sound
// and consistent; a restore is refused while a program copy uses the folder,
// and a hostile or damaged archive is refused with nothing written.
//
// The program runs as a child: this test program started again with
// TRELVANE_BACKUP_CHILD set. "program" runs the program's entry with the
// arguments given; "running" does the same and prints "opened" once the
// frame has opened its first dossier, then keeps running; "writer" adds
// persons with a picture, a pin and a relationship each through the store
// in the folder given, deleting every fifth person again with its cascade,
// and prints "writing" after its tenth person.

#include "data/picturehash.h"
#include "data/datacontext.h"
#include "data/tables.h"
#include "shell/bg.h"
#include "support/programchild.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

// Enough to keep writing for the whole backup; the writer is stopped once it is taken.
constexpr int kWrittenPersons = 400;

const QStringList kDataFiles = {u"Persons.tps"_s, u"Pictures.tps"_s, u"Information.tps"_s, u"Pic_Inf.tps"_s,
                                u"Events.tps"_s,  u"Relationships.tps"_s, u"Pins.tps"_s, u"Pic_Hash.tps"_s,
                                u"Pin_Area.tps"_s};

void printLine(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void reportOpened()
{
    if (qgetenv("TRELVANE_BACKUP_CHILD") != "running")
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (Bg *frame = Bg::current(); frame && frame->isOpened()) {
            printLine("opened");
            timer->stop();
        }
    });
    timer->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(reportOpened)

// Adds a record to `file` filled by `fill`; its automatic number, 0 on failure.
template <typename Fill>
qint32 add(FileManager &file, int numberField, Fill fill)
{
    if (file.primeForInsert() != StoreStatus::Ok)
        return 0;
    fill(file.buffer());
    if (file.insert() != StoreStatus::Ok) {
        file.cancelInsert();
        return 0;
    }
    return file.buffer().number(numberField);
}

int runWriter(const QString &folder)
{
    DataContext context(folder);
    context.relation(TableId::Persons).open(true);
    qint32 previous = 0;
    for (int i = 1; i <= kWrittenPersons; ++i) {
        const qint32 person = add(context.persons(), Per::ID_PERSON,
                                  [i](Record &r) { r.setText(Per::TITLE, u"Person %1"_s.arg(i)); });
        const qint32 picture = person ? add(context.pictures(), Pic::ID_PICTURE, [person](Record &r) {
            r.setNumber(Pic::ID_PERSON, person);
            r.setText(Pic::PATH, u"picture.jpg"_s);
            r.setBlob(Pic::BLOB_TN, QByteArray(2000, 'x'));
        })
                                      : 0;
        const bool hashed = picture && PictureHash::recordStored(context, context.pictures().buffer()) == StoreStatus::Ok;
        const qint32 pin = hashed ? add(context.pins(), Pin::PIN_ID, [person, picture](Record &r) {
            r.setNumber(Pin::ID_PERSON, person);
            r.setNumber(Pin::ID_PICTURE, picture);
        })
                                   : 0;
        const bool pinned = pin && add(context.file(TableId::PinRegions), PinReg::PIN_ID, [pin, picture](Record &r) {
            r.setNumber(PinReg::PIN_ID, pin);
            r.setNumber(PinReg::ID_PICTURE, picture);
            r.setNumber(PinReg::WIDTH, 500000);
            r.setNumber(PinReg::HEIGHT, 500000);
        });
        // The text read from the picture.
        const bool read = picture && add(context.file(TableId::PictureText), PicTxt::ID_PICTURE, [picture](Record &r) {
            r.setNumber(PicTxt::ID_PICTURE, picture);
            r.setText(PicTxt::TEXT, u"printed words"_s);
        });
        const bool related = !previous || add(context.relationships(), Rel::ID_RELATIONSHIP,
                                              [person, previous](Record &r) {
                                                  r.setNumber(Rel::ID_PERSON, person);
                                                  r.setNumber(Rel::ID_RELATED, previous);
                                                  r.setText(Rel::KIND, u"Friend"_s);
                                              });
        if (!pinned || !related || !read) {
            std::printf("failed at person %d\n", i);
            return 1;
        }
        if (i == 10) // every data file the writer writes exists
            printLine("writing");
        if (i % 5 == 0) { // the cascade removes its picture, pin and relationships
            context.persons().buffer().setNumber(Per::ID_PERSON, previous);
            if (context.persons().fetch(Per::ID_Persons_Key) != StoreStatus::Ok ||
                context.relation(TableId::Persons).deleteRecord(false) != StoreStatus::Ok) {
                std::printf("delete failed at person %d\n", i);
                return 1;
            }
        }
        previous = person;
    }
    context.relation(TableId::Persons).close(true);
    return 0;
}

// Adds a person with a stored picture, then starts adding another picture
// (its record reserved) and never finishes: prints "reserved" and waits to
// be ended.
int runReserving(const QString &folder)
{
    DataContext context(folder);
    const qint32 person = add(context.persons(), Per::ID_PERSON, [](Record &r) { r.setText(Per::TITLE, u"Kept"_s); });
    const qint32 picture = person ? add(context.pictures(), Pic::ID_PICTURE,
                                        [person](Record &r) {
                                            r.setNumber(Pic::ID_PERSON, person);
                                            r.setBlob(Pic::BLOB, QByteArray(300000, 'p'));
                                        })
                                  : 0;
    if (!picture || context.pictures().primeForInsert() != StoreStatus::Ok)
        return 1;
    printLine("reserved");
    for (;;)
        ::pause();
}

using Run = test::ChildRun;

QProcessEnvironment childEnvironment(const QString &mode, const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/share"_s);
    env.insert(u"TRELVANE_BACKUP_CHILD"_s, mode);
    return env;
}

// The program run to its end with `arguments` in the working directory `home`.
Run runProgram(const QStringList &arguments, const QString &home)
{
    Run run = test::runThisProgram(arguments, childEnvironment(u"program"_s, home), home);
    run.output += run.errors; // messages go to either
    return run;
}

// A child that keeps running; killed when it goes out of scope.
class Background {
public:
    Background(const QString &mode, const QStringList &arguments, const QString &home)
    {
        m_process.setProcessEnvironment(childEnvironment(mode, home));
        m_process.setWorkingDirectory(home);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Background() { stop(); }
    bool waitFor(const QByteArray &line)
    {
        while (!m_output.contains(QByteArray(line + '\n'))) {
            if (m_process.state() == QProcess::NotRunning && !m_process.bytesAvailable())
                return false;
            m_process.waitForReadyRead(1000);
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    QString output() const { return QString::fromLocal8Bit(m_output); }
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Runs `sql` on `file` read-only; the first value of the first row ("" on failure).
QString value(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

// How many rows of `table` in `file` name in `column` a person missing from `persons`.
// Rows of `table` in `file` whose `column` names no row of `parentTable` in `parent`.
qint64 orphans(const QString &parent, const QString &file, const char *table, const char *column,
               const char *parentTable = "Persons", const char *parentColumn = "ID_PERSON")
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        const QByteArray attach = "ATTACH DATABASE '" + QFile::encodeName(parent) + "' AS people";
        const QByteArray sql = QByteArray("SELECT count(*) FROM main.\"") + table + "\" WHERE \"" + column +
                               "\" NOT IN (SELECT \"" + parentColumn + "\" FROM people.\"" + parentTable + "\")";
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// An entry of a hand-made archive.
struct Entry {
    Entry(const QByteArray &name = {}, const QByteArray &data = {}, int type = AE_IFREG, const QByteArray &link = {})
        : name(name), data(data), type(type), link(link)
    {
    }
    QByteArray name;
    QByteArray data;
    int type;
    QByteArray link; // a symbolic link's target
};

bool writeArchive(const QString &path, const QList<Entry> &entries)
{
    archive *writer = archive_write_new();
    bool ok = archive_write_set_format_pax_restricted(writer) == ARCHIVE_OK &&
              archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry &e : entries) {
        if (!ok)
            break;
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0600);
        if (!e.link.isEmpty())
            archive_entry_set_symlink(entry, e.link.constData());
        archive_entry_set_size(entry, e.type == AE_IFREG ? e.data.size() : 0);
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && !e.data.isEmpty())
            ok = archive_write_data(writer, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names and contents of the files in `folder`, hidden ones included.
QMap<QString, QByteArray> contents(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        files.insert(name, readFile(dir.filePath(name)));
    return files;
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestBackup : public QObject {
    Q_OBJECT

private:
    static constexpr int kRounds = 8;

    // The restored files in `restored` are sound and hang together.
    void checkConsistent(const QString &restored)
    {
        const QString persons = restored + u"/Persons.tps"_s;
        for (const QString &name :
             {u"Persons.tps"_s, u"Pictures.tps"_s, u"Relationships.tps"_s, u"Pins.tps"_s, u"Pic_Hash.tps"_s,
              u"Pin_Area.tps"_s}) {
            QVERIFY2(QFile::exists(restored + u'/' + name), qPrintable(name));
            QCOMPARE(value(restored + u'/' + name, "PRAGMA integrity_check"), u"ok"_s);
        }
        const qint64 count = value(persons, "SELECT count(*) FROM \"Persons\"").toLongLong();
        QVERIFY2(count > 1 && count < kWrittenPersons, qPrintable(QString::number(count)));
        // The picture rows of persons deleted by the cascade are gone too.
        QCOMPARE(orphans(persons, restored + u"/Pictures.tps"_s, "Pictures", "ID_PERSON"), 0);
        QCOMPARE(orphans(persons, restored + u"/Pins.tps"_s, "Pins", "ID_PERSON"), 0);
        // The regions came along, and those of deleted pins went with them.
        QVERIFY(value(restored + u"/Pin_Area.tps"_s, "SELECT count(*) FROM \"PinRegions\"").toLongLong() > 1);
        QCOMPARE(orphans(restored + u"/Pins.tps"_s, restored + u"/Pin_Area.tps"_s, "PinRegions", "PIN_ID", "Pins",
                         "PIN_ID"),
                 0);
        QCOMPARE(orphans(persons, restored + u"/Relationships.tps"_s, "Relationships", "ID_PERSON"), 0);
        QCOMPARE(orphans(persons, restored + u"/Relationships.tps"_s, "Relationships", "ID_RELATED"), 0);
        // Every picture came with its hash (the last one may still wait for
        // it), and the cascade took the hashes of the pictures it deleted.
        const qint64 pictureRows = value(restored + u"/Pictures.tps"_s, "SELECT count(*) FROM \"Pictures\"").toLongLong();
        const qint64 hashRows =
            value(restored + u"/Pic_Hash.tps"_s, "SELECT count(*) FROM \"PictureHashes\"").toLongLong();
        QVERIFY2(pictureRows - hashRows >= 0 && pictureRows - hashRows <= 1,
                 qPrintable(u"%1 pictures, %2 hashes"_s.arg(pictureRows).arg(hashRows)));
        // Every person the snapshot holds came with its picture (the last one may still wait for it).
        const qint64 pictured =
            value(restored + u"/Pictures.tps"_s, "SELECT count(DISTINCT \"ID_PERSON\") FROM \"Pictures\"").toLongLong();
        QVERIFY2(pictured >= count - 1, qPrintable(u"%1 of %2"_s.arg(pictured).arg(count)));
        // The texts read from pictures came along: one for every picture
        // (the last one may still wait for it), none for a deleted picture.
        const QString texts = restored + u"/Pic_Text.tps"_s;
        QCOMPARE(value(texts, "PRAGMA integrity_check"), u"ok"_s);
        const qint64 pictures = value(restored + u"/Pictures.tps"_s, "SELECT count(*) FROM \"Pictures\"").toLongLong();
        const qint64 read = value(texts, "SELECT count(*) FROM \"PictureText\"").toLongLong();
        QVERIFY2(read <= pictures && read >= pictures - 1, qPrintable(u"%1 of %2"_s.arg(read).arg(pictures)));
        // No blank record an insert under way had reserved.
        QCOMPARE(value(persons, "SELECT count(*) FROM \"Persons\" WHERE \"TITLE\" = ''"), u"0"_s);
    }

    // A data folder made by the program itself holding one person written
    // through the store; `home` gets the archive of it as "good.tar".
    bool makeBackup(const QString &home, QString *output)
    {
        const QString data = home + u"/data"_s;
        QDir().mkpath(data);
        {
            DataContext context(data);
            const qint32 anna =
                add(context.persons(), Per::ID_PERSON, [](Record &r) { r.setText(Per::TITLE, u"Anna"_s); });
            const qint32 picture = anna ? add(context.pictures(), Pic::ID_PICTURE, [anna](Record &r) {
                r.setNumber(Pic::ID_PERSON, anna);
            }) : 0;
            // The program's own table of picture metadata is part of the store.
            if (!picture || !add(context.file(TableId::PictureMetadata), Meta::ID_PICTURE, [picture](Record &r) {
                    r.setNumber(Meta::ID_PICTURE, picture);
                    r.setText(Meta::MAKE, u"Testmaker"_s);
                }))
                return false;
        }
        const Run run = runProgram({u"--data"_s, data, u"--backup"_s, u"good.tar"_s}, home);
        *output = run.output;
        return run.exitCode == 0 && QFile::exists(home + u"/good.tar"_s);
    }

private Q_SLOTS:
    // A backup taken while another process adds and deletes persons restores
    // to sound files in which every relationship, pin and picture names an
    // existing person; the restore replaces what the folder held.
    void backupWhileWritingRestoresConsistentFiles()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString data = home.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(data));
        Background writer(u"writer"_s, {data}, home.path());
        QVERIFY2(writer.waitFor("writing"), qPrintable(writer.output()));

        // Several backups, each a chance to catch the writer between two files.
        for (int round = 1; round <= kRounds; ++round) {
            const QString archive = u"snapshot-%1.tar"_s.arg(round);
            const Run backup = runProgram({u"--data"_s, data, u"--backup"_s, archive}, home.path());
            QVERIFY2(backup.exitCode == 0, qPrintable(backup.output));
            QVERIFY2(writer.running(), "the writer had ended before the backup did: no writes happened meanwhile");

            const QString restored = home.filePath(u"restored-%1"_s.arg(round));
            const Run restore = runProgram({u"--data"_s, restored, u"--restore"_s, archive}, home.path());
            QVERIFY2(restore.exitCode == 0, qPrintable(restore.output));
            checkConsistent(restored);
            if (QTest::currentTestFailed())
                return;
        }
        writer.stop();

        // Restored over a folder in use before: the files written later are replaced.
        const Run again = runProgram({u"--data"_s, data, u"--restore"_s, u"snapshot-1.tar"_s}, home.path());
        QVERIFY2(again.exitCode == 0, qPrintable(again.output));
        QCOMPARE(readFile(data + u"/Persons.tps"_s), readFile(home.filePath(u"restored-1/Persons.tps"_s)));
    }

    // A backup taken while a copy holds a picture record reserved for an
    // insert it has not finished: the archive, unpacked by tar itself, holds
    // sound files with the stored picture and without the reserved record.
    void backupLeavesOutReservedRecords()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString data = home.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(data));
        Background reserving(u"reserving"_s, {data}, home.path());
        QVERIFY2(reserving.waitFor("reserved"), qPrintable(reserving.output()));
        QCOMPARE(value(data + u"/Pictures.tps"_s, "SELECT count(*) FROM \"Pictures\""), u"2"_s);

        const Run backup = runProgram({u"--data"_s, data, u"--backup"_s, u"held.tar"_s}, home.path());
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.output));
        QVERIFY2(reserving.running(), "the reserving copy had ended before the backup");
        const QString unpacked = home.filePath(u"unpacked"_s);
        QVERIFY(QDir().mkpath(unpacked));
        QProcess tar;
        tar.start(u"tar"_s, {u"-xf"_s, home.filePath(u"held.tar"_s), u"-C"_s, unpacked});
        QVERIFY(tar.waitForFinished(60000));
        QVERIFY2(tar.exitCode() == 0, tar.readAllStandardError().constData());
        const QString pictures = unpacked + u"/Pictures.tps"_s;
        QCOMPARE(value(pictures, "PRAGMA integrity_check"), u"ok"_s);
        QCOMPARE(value(pictures, "SELECT count(*) FROM \"Pictures\""), u"1"_s);
        QCOMPARE(value(pictures, "SELECT length(\"BLOB\") FROM \"Pictures\""), u"300000"_s);
        QCOMPARE(value(unpacked + u"/Persons.tps"_s, "SELECT group_concat(trim(\"TITLE\")) FROM \"Persons\""),
                 u"Kept"_s);
    }

    // A restore is refused while a program copy works in the folder, and
    // leaves the files alone; once the copy has ended it goes ahead.
    void restoreRefusedWhileACopyRuns()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QString output;
        QVERIFY2(makeBackup(home.path(), &output), qPrintable(output));
        const QString data = home.filePath(u"data"_s);
        {
            Background copy(u"running"_s, {u"--data"_s, data}, home.path());
            QVERIFY2(copy.waitFor("opened"), qPrintable(copy.output()));
            const QMap<QString, QByteArray> before = contents(data);
            const Run restore = runProgram({u"--data"_s, data, u"--restore"_s, u"good.tar"_s}, home.path());
            QCOMPARE(restore.exitCode, 1);
            QVERIFY2(restore.output.contains(u"a copy of Trelvane is using the folder"_s), qPrintable(restore.output));
            QVERIFY2(restore.output.contains(home.filePath(u"good.tar"_s)), qPrintable(restore.output));
            QCOMPARE(contents(data), before);
        }
        const Run restore = runProgram({u"--data"_s, data, u"--restore"_s, u"good.tar"_s}, home.path());
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.output));
    }

    // A backup restored into an empty folder brings the picture metadata back.
    void restoreBringsThePictureMetadata()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QString output;
        QVERIFY2(makeBackup(home.path(), &output), qPrintable(output));
        const QString restored = home.filePath(u"restored"_s);
        QVERIFY(QDir().mkpath(restored));
        const Run restore = runProgram({u"--data"_s, restored, u"--restore"_s, u"good.tar"_s}, home.path());
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.output));
        QVERIFY(QFile::exists(restored + u"/Pic_Meta.tps"_s));
        QCOMPARE(value(restored + u"/Pic_Meta.tps"_s, "SELECT \"MAKE\" FROM \"Picture_Metadata\""), u"Testmaker"_s);
    }

    void hostileArchiveRefused_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("reason");
        // Filled in by the test from the good archive's Persons.tps ("@").
        const Entry persons{"Persons.tps", "@"};
        QTest::newRow("climbs out") << QList<Entry>{persons, {"../Persons.tps", "@"}} << u"leads out"_s;
        QTest::newRow("climbs out deeper") << QList<Entry>{{"x/../../Pins.tps", "@"}} << u"leads out"_s;
        QTest::newRow("absolute path") << QList<Entry>{persons, {"/tmp/Pins.tps", "@"}} << u"absolute path"_s;
        QTest::newRow("symbolic link") << QList<Entry>{persons, {"Pins.tps", {}, AE_IFLNK, "/etc/passwd"}}
                                       << u"symbolic link"_s;
        QTest::newRow("folder") << QList<Entry>{persons, {"Pins.tps", {}, AE_IFDIR}} << u"not a plain file"_s;
        QTest::newRow("unknown name") << QList<Entry>{persons, {"notes.txt", "hello"}} << u"not a data file"_s;
        QTest::newRow("hidden name") << QList<Entry>{persons, {".trelvane-in-use", ""}} << u"not a data file"_s;
        QTest::newRow("twice") << QList<Entry>{persons, persons} << u"there twice"_s;
        QTest::newRow("not a database") << QList<Entry>{persons, {"Pins.tps", QByteArray(4096, 'z')}}
                                        << u"not a sound database"_s;
        QTest::newRow("truncated database") << QList<Entry>{{"Persons.tps", "@half"}} << u"not a sound database"_s;
        QTest::newRow("truncated archive") << QList<Entry>{{"Persons.tps", "@"}, {"cut", {}}} << u"damaged"_s;
        QTest::newRow("empty") << QList<Entry>{} << u"holds no data files"_s;
    }

    // A damaged, truncated or hostile archive is refused with a message
    // naming it and the reason, and nothing in or beside the folder changes.
    void hostileArchiveRefused()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, reason);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QString output;
        QVERIFY2(makeBackup(home.path(), &output), qPrintable(output));
        const QByteArray good = readFile(home.filePath(u"data/Persons.tps"_s));
        QVERIFY(!good.isEmpty());

        bool cut = false;
        QList<Entry> made;
        for (Entry entry : entries) {
            if (entry.name == "cut") {
                cut = true;
                continue;
            }
            if (entry.data == "@")
                entry.data = good;
            else if (entry.data == "@half")
                entry.data = good.left(good.size() / 2);
            made << entry;
        }
        const QString hostile = home.filePath(u"hostile.tar"_s);
        QVERIFY(writeArchive(hostile, made));
        if (cut) { // the last entry's data ends early
            QFile file(hostile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(512 + good.size() / 2 + 1024));
        }

        const QString data = home.filePath(u"data"_s);
        const QMap<QString, QByteArray> before = contents(data);
        const QMap<QString, QByteArray> beside = contents(home.path());
        const Run restore = runProgram({u"--data"_s, data, u"--restore"_s, u"hostile.tar"_s}, home.path());
        QCOMPARE(restore.exitCode, 1);
        QVERIFY2(restore.output.contains(u"The archive "_s + hostile + u" is refused"_s), qPrintable(restore.output));
        QVERIFY2(restore.output.contains(reason), qPrintable(restore.output));
        QCOMPARE(contents(data), before);
        QCOMPARE(contents(home.path()), beside);
        QVERIFY(!QFile::exists(u"/tmp/Pins.tps"_s));
    }

    // A backup of a folder without data files, or to a folder that does not
    // exist, fails with a message and leaves no file behind.
    void failedBackupLeavesNothing_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no data files") << u"empty"_s << u"out.tar"_s << u"holds no data files"_s;
        QTest::newRow("no such folder") << u"missing"_s << u"out.tar"_s << u"does not exist"_s;
        QTest::newRow("archive folder missing") << u"data"_s << u"nowhere/out.tar"_s << u"Cannot back up"_s;
    }

    void failedBackupLeavesNothing()
    {
        QFETCH(QString, folder);
        QFETCH(QString, archive);
        QFETCH(QString, reason);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QString output;
        QVERIFY2(makeBackup(home.path(), &output), qPrintable(output));
        QVERIFY(QDir().mkpath(home.filePath(u"empty"_s)));
        const QMap<QString, QByteArray> beside = contents(home.path());
        const Run backup = runProgram({u"--data"_s, home.filePath(folder), u"--backup"_s, archive}, home.path());
        QCOMPARE(backup.exitCode, 1);
        QVERIFY2(backup.output.contains(reason), qPrintable(backup.output));
        QCOMPARE(contents(home.path()), beside);
    }
};

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("TRELVANE_BACKUP_CHILD");
    if (mode == "program" || mode == "running")
        return test::runProgramPrinting(argc, argv);
    if (mode == "writer")
        return argc > 1 ? runWriter(QString::fromLocal8Bit(argv[1])) : 2;
    if (mode == "reserving")
        return argc > 1 ? runReserving(QString::fromLocal8Bit(argv[1])) : 2;
    QApplication app(argc, argv);
    TestBackup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backup.moc"
