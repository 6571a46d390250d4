// The conversion copying runs of records by one statement each, against the
// conversion record by record: the same old files give new files holding the
// same records, positions and keys (odd and over-long texts, non-ASCII texts,
// identifiers of 0, empty memos, values the old file holds in another kind,
// every layout that converts), a failure is reported the same way, and the
// user's upgrade through the window copies by statements and completes.

#include "base/messages.h"
#include "shell/upgradedatafiles.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"
#include "upgrade/core/conversion.h"
#include "upgrade/core/layoutupgrade.h"
#include "upgrade/file_conversion.h"
#include "upgradetest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <optional>
#include <sqlite3.h>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

// Conversions set up while it lives copy record by record.
struct RecordByRecord {
    RecordByRecord() { Conversion::setAddFault([](qint64) { return QString(); }); }
    ~RecordByRecord() { Conversion::setAddFault(nullptr); }
};

// Every table of a file (its schema, then every row in position order, each
// value with its kind and bytes) and the file's own check of its keys.
QStringList dump(const QString &path)
{
    QStringList lines;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return {u"cannot open "_s + path};
    }
    auto run = [&](const QString &sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            lines.append(u"cannot run "_s + sql);
            return;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList values;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const int type = sqlite3_column_type(statement, c);
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, c));
                values.append(QString::number(type) + u':' +
                              QString::fromLatin1(QByteArray(bytes, sqlite3_column_bytes(statement, c)).toHex()));
            }
            lines.append(values.join(u'|'));
        }
        sqlite3_finalize(statement);
    };
    QStringList tables;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_schema ORDER BY name", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
        lines.append(type + u' ' + name + u' ' +
                     QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 2))));
        if (type == u"table"_s)
            tables.append(name);
    }
    sqlite3_finalize(statement);
    for (const QString &table : tables)
        run(u"SELECT * FROM \"%1\" ORDER BY rowid"_s.arg(table));
    run(u"PRAGMA integrity_check"_s);
    sqlite3_close_v2(db);
    return lines;
}

// Changes the old file with the test's own connection: values the program
// never writes itself (invalid UTF-8, numbers held as texts, reals, blobs).
bool rawChange(const QString &path, const QStringList &statements)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    for (const QString &sql : statements) {
        if (ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            qWarning() << sql << sqlite3_errmsg(db);
            ok = false;
        }
    }
    sqlite3_close_v2(db);
    return ok;
}

QString fileOf(UpgradeTable table) { return table == UpgradeTable::Events ? u"Events.tps"_s : u"Pic_Inf.tps"_s; }
QString labelOf(UpgradeTable table) { return table == UpgradeTable::Events ? u"Events"_s : u"Pics_Information"_s; }

// Converts the file of `table` in `folder` without the window, `runRecords`
// records a run; tells whether it copied by statements.
int convert(UpgradeTable table, const QString &folder, int runRecords, bool *batched)
{
    const QString file = table == UpgradeTable::Events ? u"Events"_s : u"Pic_Inf.tps"_s;
    return LayoutUpgrade::upgrade(labelOf(table), file, folder, [&](Conversion &conversion) {
        if (!conversion.setUp())
            return 1;
        *batched = conversion.batched();
        for (;;) {
            const Conversion::Progress progress = conversion.copy(runRecords);
            if (progress == Conversion::Progress::Failed)
                return 1;
            if (progress == Conversion::Progress::Done)
                return conversion.finish() ? 0 : 1;
        }
    });
}

const QString kLong = QString(64010, u'a');                        // over the current memo's 64,000
const QString kLongWide = QString(63998, u'b') + u"é€😀😀x"_s;    // the cut falls inside the last emoji pair's range
const QString kFolding = u"Straße İstanbul ΣΊΣΥΦΟΣ ǅemal ﬁx Ⅻ"_s; // texts whose case folding is not ASCII's

std::vector<Row> rowsFor(const QString &set, UpgradeTable table, int layout)
{
    std::vector<Row> rows;
    auto add = [&](qint32 id, const QString &short_, const QString &memo) {
        if (table == UpgradeTable::Events)
            rows.push_back(eventRow(id, qint32(qint64(80000) + id), qint32(qint64(3600) + id), short_, memo)); // wraps for extreme ids
        else
            rows.push_back(annotationRow(layout, 1000 + id % 3, id, memo));
    };
    if (set == u"plain"_s) {
        for (int i = 1; i <= 40; ++i)
            add(i, u"Kind %1"_s.arg(i), u"note %1"_s.arg(i));
    } else if (set == u"zero ids"_s) {
        add(0, u"first"_s, u"no identifier"_s);
        add(5, u"second"_s, u"five"_s);
        add(-7, u"third"_s, u"minus seven"_s);
        add(2147483647, u"fourth"_s, u"largest"_s);
        add(-2147483647 - 1, u"fifth"_s, u"smallest"_s);
        if (table == UpgradeTable::Events)
            add(0, u"sixth"_s, u"a second without identifier"_s);
    } else if (set == u"over-long texts"_s) {
        add(1, QString(40, u'k'), kLong);
        add(2, QString(35, u'k'), kLongWide);
        add(3, QString(36, u'ß'), QString(64000, u'c'));
        add(4, QString(34, u'x') + u"😀"_s, QString(63999, u'd') + u"😀"_s);
    } else if (set == u"non-ASCII"_s) {
        add(1, kFolding.left(20), kFolding);
        add(2, kFolding.toUpper().left(35), kFolding.toCaseFolded());
        add(3, u"ÄÖÜ"_s, u"\uFEFFstarts with a byte order mark"_s);
        add(4, u"日本語の種類"_s, u"表示"_s);
    } else if (set == u"empty and odd texts"_s) {
        add(1, QString(), QString());
        add(2, u"  "_s, u" "_s);
        add(3, u"tab\there"_s, u"line\nbreak\r\n"_s);
        add(4, u"nul\u0000inside"_s, u"memo\u0000with nul"_s);
        add(5, u"'quote\"s"_s, u"%s ?1 :name"_s);
    } else if (set == u"stored oddly"_s) {
        for (int i = 1; i <= 8; ++i)
            add(i, u"k%1"_s.arg(i), u"m%1"_s.arg(i));
    } else if (set == u"many runs"_s) {
        for (int i = 1; i <= 3000; ++i)
            add(i == 1500 ? 0 : i, u"Kind %1"_s.arg(i % 13), u"note %1 "_s.arg(i).repeated(1 + i % 5));
    }
    return rows;
}

// Values the old file may hold that the program never wrote: invalid UTF-8,
// a byte order mark, numbers held as texts or reals or beyond 32 bits, blobs
// in text fields.
QStringList oddStatements(UpgradeTable table)
{
    if (table == UpgradeTable::Events)
        return {u"UPDATE Events SET KIND=CAST(x'41ff42c0af' AS TEXT) WHERE ID_PERSON=1"_s,
                u"UPDATE Events SET DESCRIPTION=CAST(x'efbbbf6f6b' AS TEXT) WHERE ID_PERSON=2"_s,
                u"UPDATE Events SET ID_PERSON='12abc' WHERE ID_PERSON=3"_s,
                u"UPDATE Events SET DATE=3.75, TIME=-2.5 WHERE ID_PERSON=4"_s,
                u"UPDATE Events SET ID_PERSON=4294967301 WHERE ID_PERSON=5"_s,
                u"UPDATE Events SET KIND=x'4b4c', DESCRIPTION=x'00ff' WHERE ID_PERSON=6"_s,
                u"UPDATE Events SET DESCRIPTION=CAST(x'eda080' AS TEXT) WHERE ID_PERSON=7"_s,
                u"UPDATE Events SET KIND=12345 WHERE ID_PERSON=8"_s};
    return {u"UPDATE Pics_Information SET INFORMATION=CAST(x'41ff42c0af' AS TEXT) WHERE ID_INFORMATION=1"_s,
            u"UPDATE Pics_Information SET INFORMATION=CAST(x'efbbbf6f6b' AS TEXT) WHERE ID_INFORMATION=2"_s,
            u"UPDATE Pics_Information SET ID_PICTURE='12abc' WHERE ID_INFORMATION=3"_s,
            u"UPDATE Pics_Information SET ID_PICTURE=3.75 WHERE ID_INFORMATION=4"_s,
            u"UPDATE Pics_Information SET ID_INFORMATION=4294967296 WHERE ID_INFORMATION=5"_s, // 0 in 32 bits: dropped
            u"UPDATE Pics_Information SET INFORMATION=x'00ff' WHERE ID_INFORMATION=6"_s,
            u"UPDATE Pics_Information SET INFORMATION=CAST(x'eda080' AS TEXT) WHERE ID_INFORMATION=7"_s,
            u"UPDATE Pics_Information SET ID_INFORMATION='8.0' WHERE ID_INFORMATION=8"_s};
}

} // namespace

class TestBatchConversion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothCopiesGiveTheSameFile_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("written"); // records in the new file
        const QList<std::pair<QString, std::array<int, 2>>> sets{
            {u"plain"_s, {40, 40}},           {u"zero ids"_s, {4, 6}},           {u"over-long texts"_s, {4, 4}},
            {u"non-ASCII"_s, {4, 4}},         {u"empty and odd texts"_s, {5, 5}}, {u"stored oddly"_s, {7, 8}},
            {u"many runs"_s, {2999, 3000}},   {u"no records"_s, {0, 0}}};
        for (const auto &[set, written] : sets) {
            for (int layout = 1; layout <= 3; ++layout)
                QTest::addRow("annotations %d, %s", layout, qPrintable(set))
                    << int(UpgradeTable::PicsInformation) << layout << set << written[0];
            for (int layout = 1; layout <= 2; ++layout)
                QTest::addRow("events %d, %s", layout, qPrintable(set))
                    << int(UpgradeTable::Events) << layout << set << written[1];
        }
    }

    void bothCopiesGiveTheSameFile()
    {
        QFETCH(int, table);
        QFETCH(int, layout);
        QFETCH(QString, set);
        QFETCH(int, written);
        const auto which = UpgradeTable(table);
        QVERIFY(layout < int(layoutVersions(which).size())); // a layout that converts
        ScriptedPresenter presenter;
        TestDir byRecord;
        TestDir byStatement;
        for (const TestDir *dir : {&byRecord, &byStatement}) {
            const QString path = dir->file(fileOf(which));
            QVERIFY(writeLayoutFile(path, which, layout, rowsFor(set, which, layout)));
            if (set == u"stored oddly"_s)
                QVERIFY(rawChange(path, oddStatements(which)));
        }
        bool batched = true;
        {
            RecordByRecord guard;
            QCOMPARE(convert(which, byRecord.path(), 25, &batched), 0);
        }
        QVERIFY(!batched);
        // Short runs: many run boundaries, the last run to the end of the file.
        QCOMPARE(convert(which, byStatement.path(), 7, &batched), 0);
        QVERIFY(batched);
        QCOMPARE(presenter.captions(), QStringList());

        const QStringList expected = dump(byRecord.file(fileOf(which)));
        const QStringList actual = dump(byStatement.file(fileOf(which)));
        QCOMPARE(expected.last(), u"3:6f6b"_s); // "ok": the keys hold every record
        QCOMPARE(rawNumber(byRecord.file(fileOf(which)), u"SELECT count(*) FROM \"%1\""_s.arg(labelOf(which))),
                 qint64(written));
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(actual[i], expected[i]);
        QCOMPARE(filesIn(byStatement.path()), filesIn(byRecord.path()));
    }

    // Two old identifiers that become the same 32-bit number collide in the
    // new file's unique key: both copies stop with the same message and
    // leave the old file as it was.
    void failureIsReportedAsRecordByRecord()
    {
        QStringList messages[2];
        for (int statements = 0; statements < 2; ++statements) {
            TestDir dir;
            ScriptedPresenter presenter;
            const QString path = dir.file(u"Pic_Inf.tps"_s);
            std::vector<Row> rows;
            for (int i = 1; i <= 50; ++i)
                rows.push_back(annotationRow(1, 3, i, u"note %1"_s.arg(i)));
            QVERIFY(writeLayoutFile(path, UpgradeTable::PicsInformation, 1, rows));
            QVERIFY(rawChange(path, {u"UPDATE Pics_Information SET ID_INFORMATION=4294967301 WHERE ID_INFORMATION=40"_s}));
            const QByteArray old = fileBytes(path);
            bool batched = false;
            std::optional<RecordByRecord> guard;
            if (!statements)
                guard.emplace();
            QCOMPARE(convert(UpgradeTable::PicsInformation, dir.path(), 10, &batched), 1);
            QCOMPARE(batched, statements == 1);
            for (const Message &message : presenter.shown())
                messages[statements].append(message.caption + u'|' + message.text);
            QCOMPARE(filesIn(dir.path()), QStringList{u"Pic_Inf.tps"_s});
            QCOMPARE(fileBytes(path), old);
        }
        QCOMPARE(messages[0].size(), 1);
        QVERIFY2(messages[0].first().startsWith(u"Conversion Error|"_s), qPrintable(messages[0].first()));
        QCOMPARE(messages[1], messages[0]);
    }

    // The user's upgrade as the frame runs it: the window copies by
    // statements, its bar moves through the file, and both files end up
    // converted with the records the copy record by record gives.
    void upgradeThroughTheWindowCompletes()
    {
        FileConversion::setPassRecords(400);
        auto reset = qScopeGuard([] { FileConversion::setPassRecords(0); });
        ScriptedPresenter presenter;
        TestDir reference;
        TestDir dir; // the working directory, whose files the frame converts
        for (const TestDir *folder : {&reference, &dir}) {
            QVERIFY(writeLayoutFile(folder->file(u"Pic_Inf.tps"_s), UpgradeTable::PicsInformation, 1,
                                    rowsFor(u"many runs"_s, UpgradeTable::PicsInformation, 1)));
            QVERIFY(writeLayoutFile(folder->file(u"Events.tps"_s), UpgradeTable::Events, 2,
                                    rowsFor(u"over-long texts"_s, UpgradeTable::Events, 2)));
        }
        bool referenceBatched = true;
        {
            RecordByRecord guard;
            QCOMPARE(convert(UpgradeTable::PicsInformation, reference.path(), 25, &referenceBatched), 0);
            QCOMPARE(convert(UpgradeTable::Events, reference.path(), 25, &referenceBatched), 0);
        }

        // Watches the window between its passes, as the event loop runs them.
        QList<qint64> bar;
        QStringList lines;
        QStringList batched;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *window = qobject_cast<FileConversion *>(widget);
                if (!window || !window->isVisible() || !window->isCopying())
                    continue;
                if (window->conversion().batched() && !batched.contains(window->windowTitle()))
                    batched.append(window->windowTitle());
                if (!window->windowTitle().endsWith(u"Pic_Inf.tps"_s))
                    continue;
                if (bar.isEmpty() || bar.last() != window->bar()->processed())
                    bar.append(window->bar()->processed());
                if (!window->infoString()->text().isEmpty()) // empty until the first pass is over
                    lines.append(window->infoString()->text());
            }
        });
        watch.start();
        bool closedDown = false;
        QVERIFY(upgradeDataFiles(&closedDown));
        watch.stop();
        QVERIFY(!closedDown);
        QCOMPARE(presenter.captions(), QStringList());
        // Both files were converted and replaced, their backups kept.
        QCOMPARE(filesIn(dir.path()),
                 (QStringList{u"Events$002.tps"_s, u"Events.tps"_s, u"Pic_Inf$001.tps"_s, u"Pic_Inf.tps"_s}));
        QCOMPARE(dump(dir.file(u"Pic_Inf.tps"_s)), dump(reference.file(u"Pic_Inf.tps"_s)));
        QCOMPARE(dump(dir.file(u"Events.tps"_s)), dump(reference.file(u"Events.tps"_s)));
        QCOMPARE(rawNumber(dir.file(u"Pic_Inf.tps"_s), u"SELECT count(*) FROM Pics_Information"_s), 2999);
        QCOMPARE(rawNumber(dir.file(u"Events.tps"_s), u"SELECT count(*) FROM Events"_s), 4);
        QCOMPARE(batched, (QStringList{u"File Conversion - Pic_Inf.tps"_s, u"File Conversion - Events"_s}));
        // The bar went up through the file pass by pass (at most 400 records a pass here).
        QVERIFY2(bar.size() >= 5, qPrintable(QString::number(bar.size())));
        QVERIFY(std::is_sorted(bar.begin(), bar.end()));
        QVERIFY(bar.last() <= 3000);
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines)
            QVERIFY2(line.startsWith(u"Records processed "_s) && line.endsWith(u" of 3000"_s), qPrintable(line));
    }
};

TRELVANE_UPGRADE_TEST_MAIN(TestBatchConversion)

#include "tst_batch_conversion.moc"
