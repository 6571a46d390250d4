// Exporting and importing the whole store from the command line:
// "trelvane --export DIR" of a store holding every kind of record and odd
// texts, imported with "trelvane --import DIR" into an empty folder and
// exported again, gives the same files byte for byte; an import that would
// give a title twice, and a damaged or hostile export, are refused with the
// file named and nothing written. With a database server at hand, the same
// export goes onto the server and comes back the same.
//
// The program runs as a child: this test program started again with
// TRELVANE_EXPORT_CHILD set runs the program's entry with the arguments given.

#include "data/picturehash.h"
#include "data/datacontext.h"
#include "data/datetime.h"
#include "data/tables.h"
#include "support/pgserver.h"
#include "support/programchild.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

using Run = test::ChildRun;

// The program run to its end with `arguments` in the working directory
// `home`, on the database server `server` when one is given.
Run runProgram(const QStringList &arguments, const QString &home, const QString &server = {})
{
    // Starts from the test's own environment and fixes what the program sees. The offscreen
    // platform means no display is needed. The config and share folders sit under `home`, so each
    // run reads and writes settings only inside the temporary folder that the tests later compare.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/share"_s);
    // main() checks for the value "program" and then runs the program's entry instead of the
    // tests.
    env.insert(u"TRELVANE_EXPORT_CHILD"_s, u"program"_s);
    // Removed first, so a TRELVANE_SERVER set in the test's own environment never sends a
    // file-store run to a server; only roundTripThroughTheServer passes one.
    env.remove(u"TRELVANE_SERVER"_s);
    if (!server.isEmpty())
        env.insert(u"TRELVANE_SERVER"_s, server);
    // `home` is also the working directory, so relative arguments such as "data" and "export" name
    // folders inside it.
    test::ChildRun run = test::runThisProgram(arguments, env, home);
    // The tests search one text for the program's messages, whichever of the two channels they
    // came on.
    run.output += run.errors; // messages go to either
    return run;
}

// A path that cannot be opened gives the same empty result as an empty file; callers compare bytes
// and do not tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate drops any longer old content; success needs both the open and a write of every
    // byte.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Paths (relative, hidden ones and folders included) and contents of everything under `folder`.
QMap<QString, QByteArray> contents(const QString &folder)
{
    // Keyed by relative path, so two trees compare equal only when they hold the same names with
    // the same kind and bytes under each.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // next() must come first; only after it do filePath() and fileInfo() describe the current
        // entry.
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        const QFileInfo info = it.fileInfo();
        // The symbolic-link test comes first, so a link records its target and is never read
        // through. A FIFO or other special entry is tagged, not opened. Swapping a file for a link
        // or a FIFO therefore shows up as a changed value.
        files.insert(relative, info.isSymLink() ? "link:" + info.symLinkTarget().toUtf8()
                               : info.isDir()   ? QByteArray("folder")
                               : info.isFile()  ? readFile(it.filePath())
                                                : QByteArray("special"));
    }
    return files;
}

// Encodes a single-colour image of `size` in `format` in memory. The result is empty when the
// buffer cannot open or the format cannot be written.
QByteArray picture(const char *format, Qt::GlobalColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, format) ? buffer.data() : QByteArray();
}

// Adds a record to `file` filled by `fill`; its automatic number (or 1
// without one), 0 on failure.
template <typename Fill>
qint32 add(FileManager &file, Fill fill)
{
    // Read before inserting. A negative key means the table has no automatic number, and then 1
    // stands for success.
    const int key = file.def().autoNumberKey();
    if (file.primeForInsert() != StoreStatus::Ok)
        return 0;
    fill(file.buffer());
    if (file.insert() != StoreStatus::Ok) {
        // A failed insert is cancelled before 0 is returned; callers test the result with `!` or
        // `&&`.
        file.cancelInsert();
        return 0;
    }
    // Read from the buffer after the insert, from the first field of the auto-number key.
    return key < 0 ? 1 : file.buffer().number(file.def().keys[size_t(key)].fields.front());
}

// Texts the store must give back exactly.
const QString kControl = u"tab\there, bell\a, escape\x1b, unit\x1f, del\x7f, cr\rlf\n, quote \" backslash \\"_s;
const QString kRightToLeft = u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u202Eabc\u202C"_s;
const QString kAstral = u"emoji \U0001F600 and \U00010348, line\u2028separator"_s;

// Only the picture bytes are kept, keyed by format name ("JPEG", "PNG", "GIF"), for comparing with
// the exported blob files.
struct Fixture {
    QMap<QString, QByteArray> blobs; // picture bytes as stored
};

// A store in `folder` holding every kind of record, odd texts, a 1 MB
// annotation and pictures in three formats.
bool makeFixture(const QString &folder, Fixture *fixture)
{
    QDir().mkpath(folder);
    DataContext context(folder);
    context.relation(TableId::Persons).open(true);
    // In the fresh store Anna is the first person, which the round trip checks as id_person 1.
    // `formula` exercises the CSV defusing and `odd` the JSON escaping of control characters.
    const qint32 anna = add(context.persons(), [](Record &r) { r.setText(Per::TITLE, u"Anna "_s + kRightToLeft); });
    const qint32 formula = add(context.persons(), [](Record &r) { r.setText(Per::TITLE, u"=HYPERLINK(\"x\",1)"_s); });
    const qint32 odd = add(context.persons(), [](Record &r) { r.setText(Per::TITLE, kControl + kAstral); });
    if (!anna || !formula || !odd)
        return false;
    const struct {
        const char *format;
        Qt::GlobalColor colour;
    } kinds[] = {{"JPEG", Qt::red}, {"PNG", Qt::green}, {"GIF", Qt::blue}};
    // Ids of the three pictures in insertion order. The JPEG's gets the huge annotation and the
    // metadata. The PNG's gets the pin, its region and the read text. The GIF's gets a second
    // annotation.
    std::vector<qint32> pictures;
    // Counts 1, 2, 3 for JPEG, PNG and GIF inside the lambda, so type == 1 after the add marks the
    // first picture.
    int type = 0;
    for (const auto &kind : kinds) {
        const QByteArray bytes = picture(kind.format, kind.colour, QSize(64, 48));
        // Thumbnails are always JPEG of 16 by 12, whatever the main picture's format.
        const QByteArray thumbnail = picture("JPEG", kind.colour, QSize(16, 12));
        const qint32 id = add(context.pictures(), [&](Record &r) {
            r.setNumber(Pic::ID_PERSON, anna);
            r.setNumber(Pic::TYPE_OF_FILE, ++type);
            r.setText(Pic::PATH, u"/home/\u05E9/pictures/"_s + QString::fromLatin1(kind.format).toLower());
            r.setBlob(Pic::BLOB, bytes);
            r.setBlob(Pic::BLOB_TN, thumbnail);
        });
        // Any failed add ends the fixture at once with false.
        if (!id)
            return false;
        pictures.push_back(id);
        fixture->blobs.insert(QString::fromLatin1(kind.format), bytes);
        // The first picture's hash, as storing it records it.
        if (type == 1
            && PictureHash::recordStored(context, context.pictures().buffer(), PictureHash::of(bytes)) != StoreStatus::Ok)
            return false;
    }
    // A picture row without any bytes.
    if (!add(context.pictures(), [&](Record &r) { r.setNumber(Pic::ID_PERSON, odd); }))
        return false;
    // The three odd texts are repeated until the string holds at least 1 << 20 = 1048576 UTF-16
    // units.
    QString huge;
    while (huge.size() < (1 << 20))
        huge += kControl + kRightToLeft + kAstral;
    // The adds are chained with &&, so the first failure skips the rest. The persons relation
    // below is still closed before `ok` is returned.
    const bool ok =
        add(context.information(), [&](Record &r) {
            r.setNumber(Inf::ID_PERSON, anna);
            r.setText(Inf::INFORMATION, kRightToLeft + u"\n"_s + kControl);
        }) &&
        add(context.picsInformation(), [&](Record &r) {
            r.setNumber(PicInf::ID_PICTURE, pictures[0]);
            r.setText(PicInf::TITLE, u"+1 sum"_s);
            r.setText(PicInf::INFORMATION, huge); // kept up to the field's width
        }) &&
        add(context.picsInformation(), [&](Record &r) {
            r.setNumber(PicInf::ID_PICTURE, pictures[2]);
            r.setText(PicInf::TITLE, kAstral);
        }) &&
        add(context.events(), [&](Record &r) {
            r.setNumber(Eve::ID_PERSON, anna);
            // The time's 120 milliseconds later show in events.csv as 23:59:58.12.
            r.setNumber(Eve::DATE, storeDate(QDate(1999, 12, 31)));
            r.setNumber(Eve::TIME, storeTime(QTime(23, 59, 58, 120)));
            // Starts with '-', one of the leading characters the CSV defuses; it is checked there
            // as '-Birth.
            r.setText(Eve::KIND, u"-Birth"_s);
            // CR LF, a comma, quotes and an '@' after a newline test CSV quoting inside one field.
            r.setText(Eve::DESCRIPTION, u"line one\r\nline, \"two\"\n@three"_s);
        }) &&
        add(context.events(), [&](Record &r) {
            r.setNumber(Eve::ID_PERSON, anna);
            // Zero date and time. As the second event added, this is checked in events.jsonl as
            // "date":0 on the second line.
            r.setNumber(Eve::DATE, 0);
            r.setNumber(Eve::TIME, 0);
            r.setText(Eve::KIND, kRightToLeft.left(10));
        }) &&
        add(context.events(), [&](Record &r) {
            r.setNumber(Eve::ID_PERSON, odd);
            r.setText(Eve::DESCRIPTION, kControl);
        }) &&
        add(context.relationships(), [&](Record &r) {
            r.setNumber(Rel::ID_PERSON, anna);
            r.setNumber(Rel::ID_RELATED, odd);
            r.setText(Rel::KIND, u"Friend"_s);
            r.setText(Rel::PARENT, u"Friend"_s);
            r.setText(Rel::CHILD, u"Friend"_s);
            r.setText(Rel::TITLE, kControl + kAstral);
            r.setText(Rel::TITLE_PARENT, u"Anna "_s + kRightToLeft);
        }) &&
        add(context.pins(), [&](Record &r) {
            r.setNumber(Pin::ID_PERSON, odd);
            r.setNumber(Pin::ID_PICTURE, pictures[1]);
        }) &&
        // The text read from a picture, with its word boxes.
        add(context.file(TableId::PictureText), [&](Record &r) {
            r.setNumber(PicTxt::ID_PICTURE, pictures[1]);
            r.setNumber(PicTxt::CONFIDENCE, 91);
            r.setText(PicTxt::LANGUAGE, u"eng"_s);
            r.setText(PicTxt::TEXT, u"Quarterly Invoice"_s);
            r.setText(PicTxt::WORDS, u"10 20 90 30 Quarterly\n110 20 70 30 Invoice\n"_s);
        }) &&
        add(context.file(TableId::PictureMetadata), [&](Record &r) {
            r.setNumber(Meta::ID_PICTURE, pictures[0]);
            r.setNumber(Meta::FOUND, 1);
            r.setText(Meta::TAKEN, u"2023-07-14 09:30:15"_s);
            r.setText(Meta::MAKE, kRightToLeft.left(10));
            r.setText(Meta::LATITUDE, u"-33.867867"_s);
            r.setText(Meta::LONGITUDE, u"151.208500"_s);
            r.setNumber(Meta::WIDTH, 64);
            r.setNumber(Meta::HEIGHT, 48);
        }) &&
        // The pin's region, in millionths of the picture.
        add(context.file(TableId::PinRegions), [&](Record &r) {
            r.setNumber(PinReg::PIN_ID, 1);
            r.setNumber(PinReg::ID_PICTURE, pictures[1]);
            // X + WIDTH = 250000 + 749999 = 999999, and HEIGHT is the full 1000000. These values
            // sit at both ends of the range and must come back exact.
            r.setNumber(PinReg::X, 250000);
            r.setNumber(PinReg::Y, 1);
            r.setNumber(PinReg::WIDTH, 749999);
            r.setNumber(PinReg::HEIGHT, 1000000);
        });
    context.relation(TableId::Persons).close(true);
    return ok;
}

// Writes the manifest of `folder` anew from the files there.
bool rewriteManifest(const QString &folder)
{
    // Collects regular files only. Symbolic links and the manifest itself are left out, so a link
    // in the export is never hashed or listed.
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        if (relative != u"manifest.sha256"_s && !it.fileInfo().isSymLink())
            paths << relative;
    }
    // Sorted by UTF-8 bytes rather than by QString's order, so names with characters outside ASCII
    // get a fixed place.
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QByteArray manifest;
    for (const QString &path : paths)
        manifest += QCryptographicHash::hash(readFile(folder + u'/' + path), QCryptographicHash::Sha256).toHex() +
                    "  " + path.toUtf8() + '\n';
    return writeFile(folder + u"/manifest.sha256"_s, manifest);
}

bool appendLine(const QString &path, const QByteArray &line)
{
    QFile file(path);
    // The newline is added here; success needs all line.size() + 1 bytes written.
    return file.open(QIODevice::Append) && file.write(line + '\n') == line.size() + 1;
}

} // namespace

class TestExportImport : public QObject {
    Q_OBJECT

private:
    // Filled once in initTestCase and never changed afterwards. Each test works on its own copy,
    // so harm done in one cannot reach the next.
    QTemporaryDir m_made; // the fixture's store in data/ and its export in export/, made once
    Fixture m_fixture;

    // `home` gets a copy of the fixture's store in data/ and of its export in export/.
    bool copyFixture(const QString &home)
    {
        QProcess copy;
        // cp -a copies data/ and export/ into `home` recursively, keeping links and modes.
        copy.start(u"cp"_s, {u"-a"_s, m_made.filePath(u"data"_s), m_made.filePath(u"export"_s), home});
        // Waits with the default timeout; success only when cp exits normally with status 0.
        return copy.waitForFinished() && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
    }

private Q_SLOTS:
    // The fixture's store, exported from the command line.
    void initTestCase()
    {
        QVERIFY(m_made.isValid());
        QVERIFY(makeFixture(m_made.filePath(u"data"_s), &m_fixture));
        // The store is built in-process by makeFixture, but the export runs as a child with the
        // same command line a user would give.
        const Run run = runProgram({u"--data"_s, u"data"_s, u"--export"_s, u"export"_s}, m_made.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(u"Exported the store to "_s + m_made.filePath(u"export"_s)), qPrintable(run.output));
    }

    // Export, import into an empty folder and export again: the same files,
    // byte for byte; the pictures are the bytes stored, the texts exact.
    void roundTripIsByteIdentical()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(copyFixture(home.path()));
        const QString exported = home.filePath(u"export"_s);
        const QMap<QString, QByteArray> first = contents(exported);

        // "again" does not exist yet, so the import goes into an empty store.
        const Run import = runProgram({u"--data"_s, u"again"_s, u"--import"_s, u"export"_s}, home.path());
        QVERIFY2(import.exitCode == 0, qPrintable(import.output));
        // 19 is the sum of the rows makeFixture adds: 3 persons, 4 pictures and 1 picture hash.
        // Then 1 information, 2 picture informations, 3 events, 1 relationship and 1 pin. Then 1
        // picture text, 1 picture metadata and 1 pin region.
        QVERIFY2(import.output.contains(u"Imported 19 records"_s), qPrintable(import.output));
        const Run second = runProgram({u"--data"_s, u"again"_s, u"--export"_s, u"second"_s}, home.path());
        QVERIFY2(second.exitCode == 0, qPrintable(second.output));
        // Comparing the whole map also covers folder entries and hidden files, not only the table
        // files.
        QCOMPARE(contents(home.filePath(u"second"_s)), first);
        // Nothing is left beside the export.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{u"again"_s, u"data"_s, u"export"_s, u"second"_s}));

        // The pictures as their own bytes, named for their format.
        QCOMPARE(first.value(u"pictures/blob/1.jpg"_s), m_fixture.blobs.value(u"JPEG"_s));
        // Ids follow insertion order, so picture 1 is the JPEG, 2 the PNG and 3 the GIF, each
        // named with its format's extension.
        QCOMPARE(first.value(u"pictures/blob/2.png"_s), m_fixture.blobs.value(u"PNG"_s));
        QCOMPARE(first.value(u"pictures/blob/3.gif"_s), m_fixture.blobs.value(u"GIF"_s));
        QVERIFY(first.contains(u"pictures/blob_tn/1.jpg"_s));
        // The hash recorded when the picture was stored travels with it.
        const QByteArray hashes = first.value(u"picture_hashes.jsonl"_s);
        // The expected hash is computed here straight from the stored JPEG bytes, independently of
        // PictureHash.
        const QByteArray hashLine = "{\"id_picture\":1,\"sha256\":\""
            + QCryptographicHash::hash(m_fixture.blobs.value(u"JPEG"_s), QCryptographicHash::Sha256).toHex() + "\"}";
        QVERIFY2(hashes.contains(hashLine),
                 hashes.constData());
        // The texts exactly, control characters escaped.
        const QByteArray persons = first.value(u"persons.jsonl"_s);
        QVERIFY2(persons.contains(QByteArray("{\"id_person\":1,\"title\":\"Anna " + kRightToLeft.toUtf8() + "\"}\n")),
                 persons.constData());
        QVERIFY2(persons.contains("\"title\":\"tab\\there, bell\\u0007, escape\\u001b, unit\\u001f, del\x7f, "
                                  "cr\\rlf\\n, quote \\\" backslash \\\\emoji \xF0\x9F\x98\x80"),
                 persons.constData());
        const QByteArray pictures = first.value(u"pictures.jsonl"_s);
        QVERIFY2(pictures.contains("\"blob\":\"pictures/blob/1.jpg\",\"blob_tn\":\"pictures/blob_tn/1.jpg\"}"),
                 pictures.constData());
        // The fourth picture, added without bytes, has null in both blob fields rather than a
        // path.
        QVERIFY2(pictures.contains("\"blob\":null,\"blob_tn\":null}"), pictures.constData());
        // The text read from a picture goes along.
        const QByteArray texts = first.value(u"picture_text.jsonl"_s);
        QVERIFY2(texts.contains("\"id_picture\":2,") && texts.contains("\"text\":\"Quarterly Invoice\"") &&
                     texts.contains("110 20 70 30 Invoice"),
                 texts.constData());
        // The program's own table of picture metadata goes with its pictures.
        const QByteArray metadata = first.value(u"picture_metadata.jsonl"_s);
        QVERIFY2(metadata.startsWith("{\"id_picture\":1,\"found\":1,\"taken\":\"2023-07-14 09:30:15\""),
                 metadata.constData());
        QVERIFY2(metadata.contains("\"latitude\":\"-33.867867\",\"longitude\":\"151.208500\""), metadata.constData());
        // The pin's region, exact.
        const QByteArray regions = first.value(u"pin_regions.jsonl"_s);
        QVERIFY2(regions.startsWith("{\"pin_id\":1,\"id_picture\":2,\"x\":250000,\"y\":1,\"width\":749999,"
                                    "\"height\":1000000}\n"),
                 regions.constData());
        // Events of a person in the order they were added.
        const QList<QByteArray> events = first.value(u"events.jsonl"_s).split('\n');
        // Three events split on '\n' give four parts, the last one empty after the final newline.
        // The first is the -Birth event and the second the one with zero date.
        QVERIFY2(events.size() == 4 && events[0].contains("\"kind\":\"-Birth") && events[1].contains("\"date\":0"),
                 first.value(u"events.jsonl"_s).constData());

        // The spreadsheet files: quoted as RFC 4180 has it, formulas defused.
        const QByteArray personsCsv = first.value(u"persons.csv"_s);
        // CSV lines end in CR LF, and the header names the fields as the JSON does.
        QVERIFY2(personsCsv.startsWith("id_person,title\r\n1,Anna "), personsCsv.constData());
        // The title starting with '=' gets an apostrophe in front. The field is quoted because it
        // holds quotes, each doubled.
        QVERIFY2(personsCsv.contains("\r\n2,\"'=HYPERLINK(\"\"x\"\",1)\"\r\n"), personsCsv.constData());
        const QByteArray eventsCsv = first.value(u"events.csv"_s);
        QVERIFY2(eventsCsv.contains(",1999-12-31,23:59:58.12,'-Birth"), eventsCsv.constData());
        // The raw CR LF and LF stay inside one quoted field. Only a field's first character is
        // defused, so the '@' after a newline stays as it is.
        QVERIFY2(eventsCsv.contains(",\"line one\r\nline, \"\"two\"\"\n@three\"\r\n"), eventsCsv.constData());

        // The manifest holds every file but itself, with its SHA-256.
        const QList<QByteArray> manifest = first.value(u"manifest.sha256"_s).split('\n');
        int listed = 0;
        for (const QByteArray &line : manifest) {
            if (line.isEmpty())
                continue;
            // 64 hex digits and two spaces come first, so the path starts at byte 66.
            const QString path = QString::fromUtf8(line.mid(66));
            QCOMPARE(line.left(64),
                     QCryptographicHash::hash(first.value(path), QCryptographicHash::Sha256).toHex());
            ++listed;
        }
        // Every entry not tagged "folder" counts as a file. The manifest lists all of them except
        // itself, hence listed == files - 1.
        qsizetype files = 0;
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            files += it.value() != "folder" ? 1 : 0;
        QCOMPARE(listed, files - 1);
    }

    // A title the store holds already (in any case) refuses the import,
    // and nothing is written; so does a number it holds already.
    void importRefusesWhatIsThere_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reason");
        QTest::newRow("title in another case") << u"ANNA "_s + kRightToLeft
                                               << u"persons.jsonl: line 1: a person titled \"ANNA "_s;
        QTest::newRow("number") << u"Someone else"_s << u"persons.jsonl: line 1: the id_person 1 is in the store already"_s;
    }

    void importRefusesWhatIsThere()
    {
        QFETCH(QString, title);
        QFETCH(QString, reason);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(copyFixture(home.path()));
        const QString target = home.filePath(u"target"_s);
        QVERIFY(QDir().mkpath(target));
        {
            // The target store holds one person, numbered 1 as the first in a new store. In the
            // "number" row that clashes with id_person 1 in the export. In the other row the title
            // differs from Anna's only by case.
            DataContext context(target);
            QVERIFY(add(context.persons(), [&](Record &r) { r.setText(Per::TITLE, title); }));
        }
        // Taken before the import, so the comparison after it shows that the refusal changed no
        // file of the target.
        const QMap<QString, QByteArray> before = contents(target);
        const Run import = runProgram({u"--data"_s, u"target"_s, u"--import"_s, u"export"_s}, home.path());
        // Status 1 marks a refused import; a command-line mistake gives 2.
        QCOMPARE(import.exitCode, 1);
        QVERIFY2(import.output.contains(u"The export "_s + home.filePath(u"export"_s) +
                                        u" is refused, nothing was imported: "_s + reason),
                 qPrintable(import.output));
        QCOMPARE(contents(target), before);
    }

    void hostileExportRefused_data()
    {
        QTest::addColumn<QString>("harm");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("reason");
        QTest::newRow("path climbs out") << u"climb"_s << u"../outside.jsonl"_s << u"leads out of the export folder"_s;
        QTest::newRow("absolute path") << u"absolute"_s << u"/etc/passwd"_s << u"absolute path"_s;
        QTest::newRow("symbolic link") << u"link"_s << u"pictures/blob/1.jpg"_s << u"it is a symbolic link"_s;
        QTest::newRow("not a plain file") << u"fifo"_s << u"pins.jsonl"_s << u"it is not a plain file"_s;
        QTest::newRow("hash differs") << u"hash"_s << u"pictures/blob/2.png"_s
                                      << u"its SHA-256 does not match the manifest"_s;
        QTest::newRow("manifest missing") << u"nomanifest"_s << u"manifest.sha256"_s << u"it is missing"_s;
        QTest::newRow("file not in manifest") << u"unlisted"_s << u"notes.txt"_s << u"not named in the manifest"_s;
        QTest::newRow("file missing") << u"missing"_s << u"pins.jsonl"_s << u"but it is missing"_s;
        // The reason names 1048576 bytes, the 1 << 20 line limit, while the harmed file is 1 << 30
        // bytes.
        QTest::newRow("line of 1 GB") << u"hugeline"_s << u"events.jsonl"_s << u"line 1 is longer than 1048576 bytes"_s;
        QTest::newRow("truncated line") << u"truncated"_s << u"events.jsonl"_s << u"is cut off"_s;
        QTest::newRow("unknown table") << u"table"_s << u"secrets.jsonl"_s << u"it is an unknown table"_s;
        QTest::newRow("stray file") << u"stray"_s << u"pictures/other/x.bin"_s << u"no part of an export"_s;
        QTest::newRow("not JSON") << u"notjson"_s << u"pins.jsonl"_s << u"line 2: it is not JSON"_s;
        QTest::newRow("not an object") << u"array"_s << u"pins.jsonl"_s << u"line 2: it is not a JSON object"_s;
        QTest::newRow("text for a number") << u"type"_s << u"pins.jsonl"_s
                                           << u"line 2: the field \"id_person\" is not a whole number of 32 bits"_s;
        QTest::newRow("number too large") << u"range"_s << u"pins.jsonl"_s
                                          << u"line 2: the field \"pin_id\" is not a whole number of 32 bits"_s;
        QTest::newRow("number for a text") << u"texttype"_s << u"persons.jsonl"_s
                                           << u"line 4: the field \"title\" is not a text"_s;
        QTest::newRow("text too long") << u"long"_s << u"persons.jsonl"_s
                                       << u"line 4: the field \"title\" does not fit its 1024 characters"_s;
        QTest::newRow("field missing") << u"nofield"_s << u"pins.jsonl"_s
                                       << u"line 2: the field \"id_picture\" is missing"_s;
        QTest::newRow("unknown field") << u"extrafield"_s << u"pins.jsonl"_s
                                       << u"line 2: \"secret\" is not a field of the table"_s;
        QTest::newRow("blob outside its folder") << u"blobpath"_s << u"pictures.jsonl"_s
                                                 << u"line 5: the field \"blob\" names \"persons.jsonl\""_s;
        QTest::newRow("number twice") << u"collision"_s << u"pins.jsonl"_s << u"line 2: the pin_id 1 is on line 1 already"_s;
        QTest::newRow("title twice") << u"sametitle"_s << u"persons.jsonl"_s
                                     << u"line 4: the title \"anna "_s;
        QTest::newRow("owner missing") << u"owner"_s << u"pins.jsonl"_s
                                       << u"line 2: the person 99 it belongs to is neither in the export nor in the store"_s;
    }

    // A damaged or hostile export is refused with a message naming the file
    // and the reason; the data folder stays as it was (here: not made).
    void hostileExportRefused()
    {
        QFETCH(QString, harm);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(copyFixture(home.path()));
        const QString dir = home.filePath(u"export"_s);
        const QString pins = dir + u"/pins.jsonl"_s;
        // When set, the copied manifest is kept as it is, because rewriting it from the files
        // would undo the harm. A rewrite would drop an added entry, record a changed hash, list an
        // extra file, drop a removed one, recreate a deleted manifest, or open the FIFO.
        bool manifestStays = false;
        if (harm == u"climb"_s || harm == u"absolute"_s) {
            // A manifest line naming a path outside the folder, with 64 'a' characters in place of
            // a hash; no such file is made.
            QVERIFY(appendLine(dir + u"/manifest.sha256"_s, QByteArray(64, 'a') + "  " + named.toUtf8()));
            manifestStays = true;
        } else if (harm == u"link"_s) {
            QVERIFY(QFile::remove(dir + u'/' + named));
            // The link points at a system file. rewriteManifest below leaves links out, so the
            // manifest no longer lists 1.jpg.
            QVERIFY(QFile::link(u"/etc/passwd"_s, dir + u'/' + named));
        } else if (harm == u"fifo"_s) {
            QVERIFY(QFile::remove(pins));
            // A FIFO with mode 0600 takes the place of pins.jsonl, under the same name the kept
            // manifest lists.
            QCOMPARE(::mkfifo(QFile::encodeName(pins).constData(), 0600), 0);
            manifestStays = true;
        } else if (harm == u"hash"_s) {
            QByteArray bytes = readFile(dir + u'/' + named);
            // The lowest bit of the middle byte is flipped, so the size stays the same and only
            // the SHA-256 differs.
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
            QVERIFY(writeFile(dir + u'/' + named, bytes));
            manifestStays = true;
        } else if (harm == u"nomanifest"_s) {
            QVERIFY(QFile::remove(dir + u"/manifest.sha256"_s));
            manifestStays = true;
        } else if (harm == u"unlisted"_s) {
            QVERIFY(writeFile(dir + u'/' + named, "hello"));
            manifestStays = true;
        } else if (harm == u"missing"_s) {
            QVERIFY(QFile::remove(pins));
            manifestStays = true;
        } else if (harm == u"hugeline"_s) {
            QFile file(dir + u'/' + named);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Only 14 bytes are written before resize grows the file to 1 << 30 bytes. The rest
            // reads as zeros, so the first line never reaches a newline within the limit.
            QVERIFY(file.write("{\"id_person\":\"") && file.resize(qint64(1) << 30)); // sparse: no disk taken
        } else if (harm == u"truncated"_s) {
            QByteArray bytes = readFile(dir + u'/' + named);
            // Cutting the last three bytes takes the final newline and the end of the last record.
            QVERIFY(writeFile(dir + u'/' + named, bytes.left(bytes.size() - 3)));
        } else if (harm == u"table"_s || harm == u"stray"_s) {
            // mkpath makes pictures/other for the stray row; for the unknown table the folder is
            // the export itself.
            QVERIFY(QDir().mkpath(QFileInfo(dir + u'/' + named).absolutePath()));
            QVERIFY(writeFile(dir + u'/' + named, "{}\n"));
        } else if (harm == u"blobpath"_s) {
            QVERIFY(appendLine(dir + u"/pictures.jsonl"_s,
                               "{\"id_person\":1,\"id_picture\":50,\"type_of_file\":0,\"path\":\"\","
                               "\"blob\":\"persons.jsonl\",\"blob_tn\":null}"));
        } else if (harm == u"texttype"_s || harm == u"long"_s || harm == u"sametitle"_s) {
            const QByteArray title = harm == u"texttype"_s ? QByteArray("7")
                                     : harm == u"long"_s   ? QByteArray('"' + QByteArray(1025, 'x') + '"')
                                                           : QByteArray("\"anna " + kRightToLeft.toUtf8() + '"');
            QVERIFY(appendLine(dir + u"/persons.jsonl"_s, "{\"id_person\":40,\"title\":" + title + "}"));
        } else {
            const QMap<QString, QByteArray> lines = {
                {u"notjson"_s, "{\"id_person\":1,"},
                {u"array"_s, "[1,2,3]"},
                {u"type"_s, "{\"id_person\":\"3\",\"pin_id\":2,\"id_picture\":2}"},
                {u"range"_s, "{\"id_person\":3,\"pin_id\":4294967296,\"id_picture\":2}"},
                {u"nofield"_s, "{\"id_person\":3,\"pin_id\":2}"},
                {u"extrafield"_s, "{\"id_person\":3,\"pin_id\":2,\"id_picture\":2,\"secret\":1}"},
                {u"collision"_s, "{\"id_person\":3,\"pin_id\":1,\"id_picture\":2}"},
                {u"owner"_s, "{\"id_person\":99,\"pin_id\":2,\"id_picture\":2}"},
            };
            QVERIFY2(lines.contains(harm), qPrintable(harm));
            QVERIFY(appendLine(pins, lines.value(harm)));
        }
        // Every other harm gets a fresh manifest, so the checksums pass and the refusal comes from
        // the check of the content.
        if (!manifestStays)
            QVERIFY(rewriteManifest(dir));

        // Taken over the whole of `home`, export included, so the import is shown to change
        // nothing anywhere, not only in the data folder.
        const QMap<QString, QByteArray> beside = contents(home.path());
        const Run import = runProgram({u"--data"_s, u"target"_s, u"--import"_s, u"export"_s}, home.path());
        QCOMPARE(import.exitCode, 1);
        QVERIFY2(import.output.contains(u"The export "_s + dir + u" is refused, nothing was imported: "_s + named +
                                        u": "_s),
                 qPrintable(import.output));
        QVERIFY2(import.output.contains(reason), qPrintable(import.output));
        // The data folder "target" did not exist before, and a refused import must not even create
        // it.
        QVERIFY(!QFileInfo::exists(home.filePath(u"target"_s)));
        QCOMPARE(contents(home.path()), beside);
    }

    // An export is written whole or not at all: over a folder that holds
    // anything it is refused, and nothing is left behind.
    void exportRefusesAFolderInUse()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        Fixture fixture;
        QVERIFY(makeFixture(home.filePath(u"data"_s), &fixture));
        // The export folder already holds a file; after the refusal, keep.txt and everything else
        // must be as before.
        QVERIFY(QDir().mkpath(home.filePath(u"export"_s)));
        QVERIFY(writeFile(home.filePath(u"export/keep.txt"_s), "mine"));
        const QMap<QString, QByteArray> before = contents(home.path());
        const Run run = runProgram({u"--data"_s, u"data"_s, u"--export"_s, u"export"_s}, home.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(u"Cannot export the store to "_s + home.filePath(u"export"_s) +
                                     u": it already exists and is not an empty folder."_s),
                 qPrintable(run.output));
        QCOMPARE(contents(home.path()), before);
    }

    void commandLineMistake_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("mistake");
        QTest::newRow("export without folder") << QStringList{u"--export"_s} << u"--export needs the name of a folder"_s;
        // An empty argument counts the same as no folder at all.
        QTest::newRow("import without folder") << QStringList{u"--import"_s, u""_s}
                                               << u"--import needs the name of a folder"_s;
        // Only one of the four actions is allowed per run, whatever the order of the arguments.
        QTest::newRow("export and import") << QStringList{u"--export"_s, u"a"_s, u"--import"_s, u"b"_s}
                                           << u"only one of --backup, --restore, --export and --import"_s;
        QTest::newRow("backup and export") << QStringList{u"--backup"_s, u"a.tar"_s, u"--export"_s, u"b"_s}
                                           << u"only one of --backup, --restore, --export and --import"_s;
    }

    // A command line that cannot be followed ends at once with the mistake
    // named, writing nothing.
    void commandLineMistake()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, mistake);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const Run run = runProgram(arguments, home.path());
        // Status 2 means a command line that cannot be followed, as opposed to 1 for a refused
        // export or import.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.output.contains(mistake), qPrintable(run.output));
        // An empty map: not even the config or share folders under `home` are created.
        QCOMPARE(contents(home.path()), (QMap<QString, QByteArray>()));
    }

    // The export goes onto a database server and comes back from it the same.
    void roundTripThroughTheServer()
    {
        // Without the server binaries the test is skipped rather than failed.
        if (!QFileInfo::exists(test::PgTestServer::binFolder() + u"/postgres"_s))
            QSKIP("no PostgreSQL server binaries");
        test::PgTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // A fresh database for this run, so the first import finds it empty.
        const QString database = server.createDatabase();
        QVERIFY2(!database.isEmpty(), qPrintable(server.errorString()));
        const QString cs = server.connectionString(database);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(copyFixture(home.path()));
        // There is no --data here; with TRELVANE_SERVER set by runProgram, the server's database
        // is the store, and the second import below finds the titles there.
        const Run import = runProgram({u"--import"_s, u"export"_s}, home.path(), cs);
        QVERIFY2(import.exitCode == 0, qPrintable(import.output));
        // A second import of the same is refused: every title is there.
        const Run twice = runProgram({u"--import"_s, u"export"_s}, home.path(), cs);
        QCOMPARE(twice.exitCode, 1);
        QVERIFY2(twice.output.contains(u"nothing was imported: persons.jsonl: line 1: "_s), qPrintable(twice.output));
        const Run back = runProgram({u"--export"_s, u"back"_s}, home.path(), cs);
        QVERIFY2(back.exitCode == 0, qPrintable(back.output));
        // The export taken back from the server must match the fixture's own export, file for file
        // and byte for byte.
        QCOMPARE(contents(home.filePath(u"back"_s)), contents(home.filePath(u"export"_s)));
    }
};

int main(int argc, char **argv)
{
    // A child started by runProgram has TRELVANE_EXPORT_CHILD set to "program" and runs the
    // program's entry with its arguments. Any other start runs the tests.
    if (qgetenv("TRELVANE_EXPORT_CHILD") == "program")
        return test::runProgramPrinting(argc, argv);
    QApplication app(argc, argv);
    TestExportImport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exportimport.moc"
