// The layout upgrade without its window: recognition from the newest layout
// down, the stage files, the carry-over through every layout, the backup and
// the replacement, the lock question, the messages and the trial open.

#include "data/datacontext.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"
#include "upgrade/core/layoutupgrade.h"
#include "upgradetest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

// Registering UpgradeTable as a metatype lets QTest data columns hold it and lets QFETCH read it
// back, as the data functions below need.
Q_DECLARE_METATYPE(trelvane::UpgradeTable)

namespace {

// The caption expected on every message the upgrade shows. The lock question, the
// impossible-conversion message and the child's "MSG" line in the permission test all carry it.
const QString kCaption = u"Conversion Error"_s;

// The schema of a file as SQLite keeps it: every object with its statement.
QStringList schemaOf(const QString &path)
{
    // The rows are sorted so that two files holding the same objects compare equal even when
    // SQLite lists them in a different order.
    QStringList schema = rawRows(path, u"sqlite_schema"_s, u"type, name, tbl_name, sql"_s);
    schema.sort();
    return schema;
}

// A current file made by the store itself, for comparison.
QString storeMadeFile(const QString &folder, TableId table)
{
    // Counting the table's rows makes the store open that table's file. The tests rely on this to
    // get a current file created in the folder, and the returned path is where the store keeps it.
    QDir().mkpath(folder);
    DataContext context(folder);
    context.file(table).count();
    return context.filePath(tableDef(table));
}

// "name=LABEL" for a stage file held by the conversion (no one else may
// read it), LABEL being the layout it was made in.
QString stageSeen(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // With no wait for a lock, a failed count (-1) means the conversion still holds the file. A
    // file the test's own connection can read is reported as such, since a stage should not be
    // open to others.
    if (rawNumber(path, u"SELECT count(*) FROM sqlite_schema"_s, 0) != -1)
        return name + u"=readable by others"_s;
    const QByteArray bytes = fileBytes(path);
    // The file can't be queried while it is held, so its raw bytes are searched for the layout
    // labels instead. The first label in this list that occurs names the stage.
    for (const char *label : {"PICS_INFORMATIONVER1", "PICS_INFORMATIONVER2", "PICS_INFORMATIONVER3",
                              "EVENTSVER1", "EVENTSVER2"}) {
        if (bytes.contains(label))
            return name + u'=' + QLatin1String(label);
    }
    return name + u"=unknown"_s;
}

// A memo of exactly `size` copies of `fill`. The tests use it to hit the width limits of each
// layout and to check cutting by length.
QString memoOf(int size, QChar fill) { return QString(size, fill); }

// Input rows written in an old layout, paired with the rows the converted file must then hold.
struct Case {
    std::vector<Row> rows;     // in the old layout
    QStringList expected;      // rows of the new file as rawRows gives them
};

// Annotations of every kind the carry-over meets, in `layout`.
Case annotations(int layout)
{
    // The widest memo each old layout is fed: 65535 in layout 1, 65000 in layout 2, 64000 in
    // layout 3. Each one is expected back at 64000 characters.
    const int widest = layout == 1 ? 65535 : layout == 2 ? 65000 : 64000;
    Case c;
    c.rows = {annotationRow(layout, 7, 1, u"short"_s),
              annotationRow(layout, 7, 2, memoOf(widest, u'a')),
              annotationRow(layout, 8, 0, u"without an identifier"_s),
              annotationRow(layout, 9, 5, u"Grüße ✓ 𝄞"_s)};
    // The row with identifier 0 has no expected row, so the carry-over drops it. The title column
    // comes out empty. "Grüße ✓ 𝄞" keeps length 9, because SQLite's length counts characters and
    // the final symbol counts as one although it takes two QChars.
    c.expected = {u"7|1||5|short"_s, u"7|2||64000|aaaaaaaaaa"_s, u"9|5||9|Grüße ✓ 𝄞"_s};
    return c;
}

Case events(int layout)
{
    Case c;
    // Unlike an annotation without an identifier, an event with zero date, zero time and empty
    // texts is kept.
    c.rows = {eventRow(1, 80000, 360001, u"Birthday"_s, memoOf(1025, u'd')),
              eventRow(1, 0, 0, u""_s, u""_s),
              eventRow(2, 81234, 1, u"Move"_s, u"Straße"_s)};
    // The kind is expected back padded with blanks to a fixed width. The memo columns are its
    // length in characters (6 for "Straße") and its first six characters.
    c.expected = {u"1|80000|360001|Birthday                           |1025|dddddd"_s,
                  u"1|0|0|                                   |0|"_s,
                  u"2|81234|1|Move                               |6|Straße"_s};
    // Only layout 1 gets these rows. A 5000-character description comes back whole, while 65535
    // characters are cut to 64000.
    if (layout == 1) {
        // Longer than layout 2 holds: carried on whole up to the current 64000.
        c.rows.push_back(eventRow(3, 1, 1, u"Long"_s, memoOf(5000, u'l')));
        c.rows.push_back(eventRow(3, 2, 2, u"Longest"_s, memoOf(65535, u'x')));
        c.expected << u"3|1|1|Long                               |5000|llllll"_s
                   << u"3|2|2|Longest                            |64000|xxxxxx"_s;
    }
    return c;
}

QStringList convertedRows(UpgradeTable table, const QString &path)
{
    // Only the memo's length and first characters are selected, so the expected strings stay short
    // while still proving widths and cutting.
    return table == UpgradeTable::Events
               ? rawRows(path, u"Events"_s, u"ID_PERSON, DATE, TIME, KIND, length(DESCRIPTION), substr(DESCRIPTION,1,6)"_s)
               : rawRows(path, u"Pics_Information"_s,
                         u"ID_PICTURE, ID_INFORMATION, TITLE, length(INFORMATION), substr(INFORMATION,1,10)"_s);
}

// The file name each table has on disk. Backups and stages are named from its stem, e.g.
// "Pic_Inf$001.tps".
QString diskFile(UpgradeTable table) { return table == UpgradeTable::Events ? u"Events.tps"_s : u"Pic_Inf.tps"_s; }

} // namespace

// Drives LayoutUpgrade without a window. A ScriptedPresenter records each message and scripts the
// answers, and TestDir gives each case a folder of its own.
class TestLayoutUpgrade : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convertsEveryOldLayout_data()
    {
        QTest::addColumn<UpgradeTable>("table");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("backup");
        // filesIn sorts by name, so stages are listed in name order rather than the order they are
        // made. Annotations from layout 1 pass through $m2 (made in layout 2) and $m1 (made in
        // layout 3). One layout below current needs no stage, and the backup number is the old
        // layout.
        QTest::addColumn<QStringList>("stages"); // stage file = layout it is made in, while the records pass
        QTest::newRow("annotations 1") << UpgradeTable::PicsInformation << 1 << u"Pic_Inf$001.tps"_s
                                       << QStringList{u"Pic_Inf$m1.tps=PICS_INFORMATIONVER3"_s,
                                                      u"Pic_Inf$m2.tps=PICS_INFORMATIONVER2"_s};
        QTest::newRow("annotations 2") << UpgradeTable::PicsInformation << 2 << u"Pic_Inf$002.tps"_s
                                       << QStringList{u"Pic_Inf$m1.tps=PICS_INFORMATIONVER3"_s};
        QTest::newRow("annotations 3") << UpgradeTable::PicsInformation << 3 << u"Pic_Inf$003.tps"_s << QStringList();
        QTest::newRow("events 1") << UpgradeTable::Events << 1 << u"Events$001.tps"_s
                                  << QStringList{u"Events$m1.tps=EVENTSVER2"_s};
        QTest::newRow("events 2") << UpgradeTable::Events << 2 << u"Events$002.tps"_s << QStringList();
    }

    void convertsEveryOldLayout()
    {
        QFETCH(UpgradeTable, table);
        QFETCH(int, layout);
        QFETCH(QString, backup);
        QFETCH(QStringList, stages);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString data = dir.file(u"data"_s);
        QVERIFY(QDir().mkpath(data));
        const QString path = QDir(data).filePath(diskFile(table));
        // Events and annotations each get the rows of the layout under test. These rows feed the
        // expected rows compared below.
        const Case c = table == UpgradeTable::Events ? events(layout) : annotations(layout);
        QVERIFY(writeLayoutFile(path, table, layout, c.rows));
        const QByteArray old = fileBytes(path);

        QStringList seenStages;
        int runs = 0;
        // The runner is handed the conversion after the stage files exist and while the conversion
        // holds them. The lambda records what it sees before it lets runWithoutWindow carry the
        // records through.
        const int result = LayoutUpgrade::upgrade(tableLabel(table), defaultFileName(table), data,
                                                  [&](Conversion &conversion) {
                                                      ++runs;
                                                      for (const QString &name : filesIn(data)) {
                                                          if (name.contains(u"$m"_s))
                                                              seenStages.append(stageSeen(QDir(data).filePath(name)));
                                                      }
                                                      return LayoutUpgrade::runWithoutWindow(conversion);
                                                  });
        QCOMPARE(result, 0);
        // The conversion runs once per table even when it passes through several stages.
        QCOMPARE(runs, 1);
        QCOMPARE(presenter.captions(), QStringList());
        QCOMPARE(seenStages, stages);
        // The converted file, the old file as its backup, nothing else.
        QCOMPARE(filesIn(data), (QStringList{backup, diskFile(table)}));
        // The backup must hold the old file byte for byte, so it is a copy and not a rewrite.
        QCOMPARE(fileBytes(QDir(data).filePath(backup)), old);
        QCOMPARE(convertedRows(table, path), c.expected);
        // Made as the store makes a current file, and the store opens it.
        const TableId id = table == UpgradeTable::Events ? TableId::Events : TableId::PicsInformation;
        const QString reference = storeMadeFile(dir.file(u"reference"_s), id);
        // Schema and the trelvane_layout rows must match a file the store made itself, so the
        // store treats the converted file as current. Opening it through DataContext must then
        // show the same row count with no message.
        QCOMPARE(schemaOf(path), schemaOf(reference));
        QCOMPARE(rawRows(path, u"trelvane_layout"_s, u"*"_s), rawRows(reference, u"trelvane_layout"_s, u"*"_s));
        DataContext context(data);
        QCOMPARE(context.file(id).count(), qint64(c.expected.size()));
        QCOMPARE(presenter.captions(), QStringList());
    }

    void currentOrMissingFileIsLeftAlone_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("current") << true;
        QTest::newRow("missing") << false;
    }

    void currentOrMissingFileIsLeftAlone()
    {
        QFETCH(bool, present);
        TestDir dir;
        ScriptedPresenter presenter;
        if (present) {
            // Counting both tables makes the store create current files for them, which the
            // upgrade must then leave untouched.
            DataContext context(dir.path());
            context.events().count();
            context.picsInformation().count();
        }
        const QStringList files = filesIn(dir.path());
        const QByteArray events = fileBytes(dir.file(u"Events.tps"_s));
        int runs = 0;
        // This runner fails if it is ever called. The test expects no run at all, because there is
        // neither an old file nor a missing one to convert.
        const int result = LayoutUpgrade::upgrade(QString(), QString(), dir.path(), [&](Conversion &) {
            ++runs;
            return 1;
        });
        QCOMPARE(result, 0);
        QCOMPARE(runs, 0);
        QCOMPARE(presenter.captions(), QStringList());
        QCOMPARE(filesIn(dir.path()), files);
        QCOMPARE(fileBytes(dir.file(u"Events.tps"_s)), events);
    }

    void emptyFileIsConverted()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        // A layout-1 file with no rows still goes through the conversion: it gets a $001 backup
        // and a current layout with zero rows.
        QVERIFY(writeLayoutFile(dir.file(u"Pic_Inf.tps"_s), UpgradeTable::PicsInformation, 1, {}));
        const QByteArray old = fileBytes(dir.file(u"Pic_Inf.tps"_s));
        QCOMPARE(LayoutUpgrade::upgrade(u"Pics_Information"_s, u"Pic_Inf.tps"_s, dir.path(),
                                        LayoutUpgrade::runWithoutWindow),
                 0);
        QCOMPARE(filesIn(dir.path()), (QStringList{u"Pic_Inf$001.tps"_s, u"Pic_Inf.tps"_s}));
        QCOMPARE(fileBytes(dir.file(u"Pic_Inf$001.tps"_s)), old);
        QCOMPARE(rawLayout(dir.file(u"Pic_Inf.tps"_s)), rawLayout(storeMadeFile(dir.file(u"ref"_s),
                                                                                   TableId::PicsInformation)));
        QCOMPARE(rawNumber(dir.file(u"Pic_Inf.tps"_s), u"SELECT count(*) FROM Pics_Information"_s), 0);
        QCOMPARE(presenter.captions(), QStringList());
    }

    void leftoversOfAnEarlierAttemptAreReplaced()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        QVERIFY(writeAnnotations(dir.file(u"Pic_Inf.tps"_s), 1, 30));
        const QByteArray old = fileBytes(dir.file(u"Pic_Inf.tps"_s));
        // Names the upgrade itself uses: the temporary file and its journal, a backup, a stage and
        // a stage journal. Each holds text that is not a database, so reusing any of them would
        // fail or show up in the checks below.
        for (const QString &name : {u"Pic_Inf$tmp.tps"_s, u"Pic_Inf$tmp.tps-journal"_s, u"Pic_Inf$001.tps"_s,
                                    u"Pic_Inf$m1.tps"_s, u"Pic_Inf$m2.tps-journal"_s}) {
            QFile file(dir.file(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("left over from an earlier attempt");
        }
        QCOMPARE(LayoutUpgrade::upgrade(u"Pics_Information"_s, u"Pic_Inf.tps"_s, dir.path(),
                                        LayoutUpgrade::runWithoutWindow),
                 0);
        QCOMPARE(presenter.captions(), QStringList());
        QCOMPARE(filesIn(dir.path()), (QStringList{u"Pic_Inf$001.tps"_s, u"Pic_Inf.tps"_s}));
        // The backup holds the real old file, not the leftover text written under the same name.
        QCOMPARE(fileBytes(dir.file(u"Pic_Inf$001.tps"_s)), old);
        QCOMPARE(rawNumber(dir.file(u"Pic_Inf.tps"_s), u"SELECT count(*) FROM Pics_Information"_s), 30);
    }

    void fileHeldByAnotherProgram_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("retry after it lets go") << true;
        QTest::newRow("abort") << false;
    }

    void fileHeldByAnotherProgram()
    {
        QFETCH(bool, retry);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = dir.file(u"Pic_Inf.tps"_s);
        QVERIFY(writeAnnotations(path, 2, 40));
        const QByteArray old = fileBytes(path);
        // The child holds the file until it is destroyed. Waiting for "HELD" makes sure the lock
        // is in place before the upgrade starts.
        auto other = std::make_unique<ChildProcess>(QStringList{u"hold"_s, path});
        QVERIFY(other->waitForLine(u"HELD"_s));
        // The handler runs while the lock question is up. On a retry it ends the child, so the
        // second attempt finds the file free.
        presenter.onMessage([&](const Message &) {
            if (retry)
                other.reset(); // the other program lets go while the question is up
        });
        presenter.answer(retry ? MessageButton::Retry : MessageButton::Abort);
        const int result = LayoutUpgrade::upgrade(QString(), QString(), dir.path(), LayoutUpgrade::runWithoutWindow);
        // Ending the child here releases the lock in the abort case too, before the files are
        // checked.
        other.reset();

        QCOMPARE(presenter.shown().size(), 1);
        const Message &lock = presenter.shown().first();
        QCOMPARE(lock.caption, kCaption);
        QCOMPARE(lock.text, u"Converting can not be finished because data file|\"Pic_Inf.tps\"|is locked by other "
                            u"station.|Ask users to quit all programs, which uses file|\"Pic_Inf.tps\"|and try again."_s);
        // A Question icon with Abort and Retry, and Retry as the default. On abort the result is 1
        // and only the untouched original remains, with no backup.
        QCOMPARE(lock.icon, MessageIcon::Question);
        QCOMPARE(lock.buttons, int(MessageButton::Abort) | int(MessageButton::Retry));
        QCOMPARE(lock.defaultButton, MessageButton::Retry);
        if (retry) {
            QCOMPARE(result, 0);
            QCOMPARE(filesIn(dir.path()), (QStringList{u"Pic_Inf$002.tps"_s, u"Pic_Inf.tps"_s}));
            QCOMPARE(rawNumber(path, u"SELECT count(*) FROM Pics_Information"_s), 40);
        } else {
            QCOMPARE(result, 1);
            QCOMPARE(filesIn(dir.path()), QStringList{u"Pic_Inf.tps"_s});
            QCOMPARE(fileBytes(path), old);
        }
    }

    void damagedKeysAreRebuilt_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("current") << 4 << QStringList{u"Pic_Inf.tps"_s};
        QTest::newRow("old") << 2 << QStringList{u"Pic_Inf$002.tps"_s, u"Pic_Inf.tps"_s};
    }

    void damagedKeysAreRebuilt()
    {
        QFETCH(int, layout);
        QFETCH(QStringList, files);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = dir.file(u"Pic_Inf.tps"_s);
        QVERIFY(writeAnnotations(path, layout, 12));
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The index name differs in case between the current layout 4 and the old layouts, so each
        // is dropped by the name its layout gives it.
        const char *drop = layout == 4 ? "DROP INDEX ID_Picture_Key" : "DROP INDEX ID_PICTURE_KEY";
        QCOMPARE(sqlite3_exec(db, drop, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close_v2(db);
        int runs = 0;
        QCOMPARE(LayoutUpgrade::upgrade(u"Pics_Information"_s, u"Pic_Inf.tps"_s, dir.path(),
                                        [&](Conversion &conversion) {
                                            ++runs;
                                            return LayoutUpgrade::runWithoutWindow(conversion);
                                        }),
                 0);
        // A current file with a missing key is repaired without the runner. An old file is
        // converted and gets a backup. Either way the current index ID_Picture_Key must exist once
        // afterwards.
        QCOMPARE(runs, layout == 4 ? 0 : 1);
        QCOMPARE(filesIn(dir.path()), files);
        QCOMPARE(presenter.captions(), QStringList());
        QCOMPARE(rawNumber(path, u"SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND "
                                 u"name = 'ID_Picture_Key'"_s), 1);
        DataContext context(dir.path());
        QCOMPARE(context.picsInformation().count(), 12);
        QCOMPARE(presenter.captions(), QStringList());
    }

    void fileInNoKnownLayout_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a data file of another table
        QTest::addColumn<QString>("text");
        QTest::newRow("another table's file")
            << QByteArray() << u"Conversion impossible!|No match file structure|File: Pic_Inf.tps"_s;
        QTest::newRow("not a data file") << QByteArray("plain text, no database at all, long enough to be read")
                                         << u"Conversion impossible!|Error: file is not a database|Error File: "
                                            u"Pic_Inf.tps"_s;
    }

    void fileInNoKnownLayout()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = dir.file(u"Pic_Inf.tps"_s);
        if (content.isEmpty()) {
            // An empty content stands for a real store file of another table, Pins, placed under
            // the annotations' name.
            QVERIFY(QFile::copy(storeMadeFile(dir.file(u"other"_s), TableId::Pins), path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.repeated(100));
        }
        // An old events file is added to show that a failed annotations conversion stops the whole
        // upgrade before the events are tried.
        QVERIFY(writeLayoutFile(dir.file(u"Events.tps"_s), UpgradeTable::Events, 2, {}));
        const QByteArray old = fileBytes(path);
        const QByteArray events = fileBytes(dir.file(u"Events.tps"_s));

        // The result is 1 with a single Exclamation message offering only Abort.
        QCOMPARE(LayoutUpgrade::upgrade(QString(), QString(), dir.path(), LayoutUpgrade::runWithoutWindow), 1);
        QCOMPARE(presenter.shown().size(), 1);
        QCOMPARE(presenter.shown().first().caption, kCaption);
        QCOMPARE(presenter.shown().first().text, text);
        QCOMPARE(presenter.shown().first().icon, MessageIcon::Exclamation);
        QCOMPARE(presenter.shown().first().buttons, int(MessageButton::Abort));
        // The text has three parts separated by '|', and they are shown as three lines, i.e. two
        // line breaks.
        QCOMPARE(presenter.shown().first().displayText().count(u'\n'), 2);
        QCOMPARE(fileBytes(path), old);
        // The annotations failed: the events are not attempted now.
        QCOMPARE(fileBytes(dir.file(u"Events.tps"_s)), events);
        QCOMPARE(filesIn(dir.path()), (QStringList{u"Events.tps"_s, u"Pic_Inf.tps"_s}));
    }

    void labelChoosesTheTable_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("converted");
        // The label picks the table after trimming blanks and ignoring case. An empty label or an
        // empty file name converts both tables, while a label of neither table with a file name
        // converts none.
        QTest::newRow("other table") << u"Persons"_s << u"Persons"_s << QStringList();
        QTest::newRow("events, any case, trailing blanks") << u"eVeNtS  "_s << u"Events"_s << QStringList{u"Events"_s};
        QTest::newRow("annotations") << u"PICS_INFORMATION"_s << u"Pic_Inf.tps"_s << QStringList{u"Pic_Inf"_s};
        QTest::newRow("no label: both") << QString() << QString() << QStringList{u"Events"_s, u"Pic_Inf"_s};
        QTest::newRow("no file name: both") << u"Persons"_s << QString() << QStringList{u"Events"_s, u"Pic_Inf"_s};
    }

    void labelChoosesTheTable()
    {
        QFETCH(QString, label);
        QFETCH(QString, fileName);
        QFETCH(QStringList, converted);
        TestDir dir;
        ScriptedPresenter presenter;
        QVERIFY(writeLayoutFile(dir.file(u"Events.tps"_s), UpgradeTable::Events, 1, events(1).rows));
        QVERIFY(writeAnnotations(dir.file(u"Pic_Inf.tps"_s), 3, 5));
        QCOMPARE(LayoutUpgrade::upgrade(label, fileName, dir.path(), LayoutUpgrade::runWithoutWindow), 0);
        // Each converted table leaves a backup with "$" in its name. Cutting from "$" onwards
        // leaves the stem, and filesIn's sort puts Events before Pic_Inf.
        QStringList backups = filesIn(dir.path()).filter(u"$"_s);
        backups.replaceInStrings(QRegularExpression(u"\\$.*"_s), QString());
        QCOMPARE(backups, converted);
        QCOMPARE(presenter.captions(), QStringList());
    }

    void trialOpen_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("needed");
        QTest::newRow("current") << u"current"_s << false;
        QTest::newRow("missing") << u"missing"_s << true;
        QTest::newRow("old layout") << u"old"_s << true;
        QTest::newRow("not a data file") << u"garbage"_s << true;
        QTest::newRow("memo missing") << u"memo"_s << true;
    }

    void trialOpen()
    {
        QFETCH(QString, state);
        QFETCH(bool, needed);
        TestDir dir;
        ScriptedPresenter presenter;
        const QString path = dir.file(u"Events.tps"_s);
        // The store writes a current Events.tps straight into the test folder, at `path`.
        if (state == u"current"_s || state == u"memo"_s)
            storeMadeFile(dir.path(), TableId::Events);
        if (state == u"memo"_s) { // a current file whose memo column is gone
            sqlite3 *db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            // This leaves a file whose other columns are current but whose memo column is gone,
            // which must still count as needing an upgrade.
            QCOMPARE(sqlite3_exec(db, "ALTER TABLE Events DROP COLUMN DESCRIPTION", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close_v2(db);
        }
        if (state == u"old"_s)
            QVERIFY(writeLayoutFile(path, UpgradeTable::Events, 2, {}));
        if (state == u"garbage"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'z'));
        }
        // needsUpgrade is false only for the current file. A missing file, an old layout, bytes
        // that are no database and a file without its memo all report true.
        QCOMPARE(LayoutUpgrade::needsUpgrade(tableDef(TableId::Events), path), needed);
        QCOMPARE(QFile::exists(path), state != u"missing"_s); // the trial open creates nothing
        QCOMPARE(presenter.captions(), QStringList());
    }

    // A folder the user may not write to: the new file cannot be made. Run
    // as an ordinary user (the tests run as root, which ignores modes).
    void folderWithoutWriteAccess()
    {
        // setpriv is needed to run the child under other ids, so the test is skipped without it.
        if (QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("setpriv is not installed");
        QTemporaryDir root(QDir::tempPath() + u"/trelvane-upgrade-XXXXXX"_s);
        QVERIFY(root.isValid());
        const QString data = root.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(data));
        const QString path = QDir(data).filePath(u"Pic_Inf.tps"_s);
        QVERIFY(writeAnnotations(path, 3, 10));
        const QByteArray old = fileBytes(path);
        // The root stays traversable and the file stays writable for anyone, but the data folder
        // loses its write bit. The upgrade can open the old file, yet it cannot create anything
        // beside it.
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0555) == 0);
        // The child runs the upgrade mode of this same binary under setpriv with other user and
        // group ids and no groups. It reports each message as a "MSG" line and its result in
        // "DONE".
        ChildProcess child({u"upgrade"_s, data},
                    {u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s});
        QVERIFY(child.waitForLine(u"DONE"_s));
        QCOMPARE(child.finish(), 0);
        ::chmod(QFile::encodeName(data).constData(), 0755);
        // The failure is reported against the temporary file, the first new file the upgrade tries
        // to create in the folder. Nothing is left behind, and the old file is unchanged.
        QCOMPARE(child.lines(),
                 (QStringList{u"MSG Conversion Error: Conversion impossible!|Error: Permission denied|Error File: "
                              u"Pic_Inf$tmp.tps"_s,
                              u"DONE 1"_s}));
        QCOMPARE(filesIn(data), QStringList{u"Pic_Inf.tps"_s});
        QCOMPARE(fileBytes(path), old);
    }
};

// The same binary also serves as the child of the hold and upgrade modes: started with "--child",
// it runs that mode in place of the tests.
TRELVANE_UPGRADE_TEST_MAIN(TestLayoutUpgrade)
#include "tst_layoutupgrade.moc"
