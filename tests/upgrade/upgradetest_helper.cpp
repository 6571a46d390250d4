/*
 * Builds store files in a chosen old layout and reads them back through plain SQLite queries, so
 * tests can check files without the program's own store code. It also runs the child modes that
 * runChild picks by its first argument. Writing goes through LayoutFile, one write transaction per
 * file, and reading goes through rawQuery, which opens the file read-only and waits on locks.
 * While an upgrade runs, a ReportingPresenter answers every message and the convert mode counts
 * file changes through two hooks that share one counter. The convert mode, once it reaches its
 * pause, and the hold mode both sleep until the process is killed.
 */
#include "upgradetest.h"

#include "data/faultvfs.h"
#include "base/messages.h"
#include "upgrade/core/datafiles.h"
#include "upgrade/core/layoutfile.h"
#include "upgrade/core/layoutupgrade.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <sqlite3.h>

namespace trelvane::test {

// Layout 4 puts a title between the id and the text; every other layout has no title column, and
// the title passed in is dropped. For example layout 2, picture 1003, id 3 gives {1003, 3, text}.
Row annotationRow(int layout, qint32 picture, qint32 id, const QString &text, const QString &title)
{
    if (layout == 4)
        return {picture, id, title, text};
    return {picture, id, text};
}

Row eventRow(qint32 person, qint32 date, qint32 time, const QString &kind, const QString &description)
{
    return {person, date, time, kind, description};
}

// Layout numbers start at 1: layout 1 takes the first entry of layoutVersions(table), so layout
// must lie between 1 and the number of versions. All rows go into one write transaction, committed
// only after every add has succeeded; the first failing step returns false.
bool writeLayoutFile(const QString &path, UpgradeTable table, int layout, const std::vector<Row> &rows)
{
    LayoutFile file(*layoutVersions(table)[size_t(layout - 1)].def);
    // A file that cannot be created or locked for writing ends here, before any row is added.
    if (file.create(path) != StoreError::None || file.begin(LayoutFile::Lock::Write, 1000) != StoreError::None)
        return false;
    for (const Row &row : rows) {
        if (file.add(row) != StoreError::None)
            return false;
    }
    // True only when the commit succeeds, not merely the adds.
    return file.commit() == StoreError::None;
}

// Ids run from 1 to count, and the pictures cycle through 1000 to 1006 as 1000 + i % 7, so id 7
// falls on picture 1000 and id 8 on 1001.
bool writeAnnotations(const QString &path, int layout, int count, int textSize)
{
    std::vector<Row> rows;
    rows.reserve(size_t(count));
    for (int i = 1; i <= count; ++i) {
        QString text = QStringLiteral("Annotation %1 ").arg(i);
        // Pads with 'x' up to textSize characters: for i = 3 and textSize 20, the prefix
        // "Annotation 3 " has 13 characters and 7 are added. When the prefix is already longer,
        // max keeps the count at 0 and the text stays longer than textSize.
        text += QString(std::max<qsizetype>(0, textSize - text.size()), QLatin1Char('x'));
        rows.push_back(annotationRow(layout, 1000 + i % 7, i, text));
    }
    return writeLayoutFile(path, UpgradeTable::PicsInformation, layout, rows);
}

namespace {

// Runs one statement and hands each result row to row. The result is the last SQLite code:
// SQLITE_DONE once every row was read, otherwise the code of the open, prepare or step that
// failed.
template<typename RowFn>
int rawQuery(const QString &path, const QString &sql, RowFn row, int waitMs = 5000)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        // A locked file is retried for up to waitMs milliseconds before a step gives SQLITE_BUSY.
        sqlite3_busy_timeout(db, waitMs);
        sqlite3_stmt *statement = nullptr;
        rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
                row(statement);
        }
        // Finalizing a null statement is a no-op in SQLite, so this also runs when prepare failed.
        sqlite3_finalize(statement);
    }
    // Closed even when the open failed, since SQLite can hand back a connection handle on failure;
    // closing a null handle does nothing.
    sqlite3_close_v2(db);
    return rc;
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    // sqlite3_column_bytes is read after sqlite3_column_text, the order in which SQLite gives the
    // byte count of the text just returned. An SQL NULL gives a null QString.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

} // namespace

// Each row becomes its columns joined by '|', in rowid order, with NULL as an empty field: columns
// "id, text" give rows like "1|Annotation 1 xxx". The table name is put in double quotes and the
// columns go in as written. When the query fails, a last entry "<failed: message>" follows
// whatever rows were read, so a comparison with the expected list fails visibly.
QStringList rawRows(const QString &path, const QString &table, const QString &columns)
{
    QStringList rows;
    const int rc = rawQuery(path, QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY rowid").arg(columns, table),
                            [&](sqlite3_stmt *s) {
                                QStringList values;
                                for (int i = 0; i < sqlite3_column_count(s); ++i)
                                    values.append(columnText(s, i));
                                rows.append(values.join(QLatin1Char('|')));
                            });
    if (rc != SQLITE_DONE)
        rows.append(QStringLiteral("<failed: %1>").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    return rows;
}

// The last row read wins. A missing or empty table gives an empty string, since the result code is
// not checked.
QString rawLayout(const QString &path)
{
    QString layout;
    rawQuery(path, QStringLiteral("SELECT fields FROM trelvane_layout"),
             [&](sqlite3_stmt *s) { layout = columnText(s, 0); });
    return layout;
}

// Takes the first column of each row, the last row winning; -1 when the query fails or returns no
// row.
qint64 rawNumber(const QString &path, const QString &sql, int waitMs)
{
    qint64 number = -1;
    const int rc = rawQuery(path, sql, [&](sqlite3_stmt *s) { number = sqlite3_column_int64(s, 0); }, waitMs);
    return rc == SQLITE_DONE ? number : -1;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const QString &folder)
{
    // Hidden names are listed too; QDir::Files leaves folders out.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Sorted case-sensitively, so two listings compare the same whatever order the folder gives.
    names.sort();
    return names;
}

// ---------------------------------------------------------------------------
// Child modes

namespace {

// Reports every message on stdout and answers it with its default button.
class ReportingPresenter : public MessagePresenter {
public:
    // Registered for the object's whole lifetime, so it must live across the upgrade call it
    // reports on.
    ReportingPresenter() { Messages::setPresenter(this); }
    ~ReportingPresenter() override { Messages::setPresenter(nullptr); }
    // A Retry default is answered with Abort, and any other default is returned as it is. With no
    // default, Abort is chosen when the message offers it, otherwise Ok.
    MessageButton present(const Message &message) override
    {
        say(QStringLiteral("MSG ") + message.caption + QStringLiteral(": ") + message.text);
        if (message.defaultButton != MessageButton::None)
            return message.defaultButton == MessageButton::Retry ? MessageButton::Abort : message.defaultButton;
        return (message.buttons & int(MessageButton::Abort)) ? MessageButton::Abort : MessageButton::Ok;
    }
};

// upgrade <folder>: upgrades both files without a window, writing "DONE <result>".
int upgradeFolder(const QStringList &arguments)
{
    // 2 marks missing arguments, as in runChild.
    if (arguments.isEmpty())
        return 2;
    ReportingPresenter presenter;
    // Empty names where convert passes the annotation table and file.
    const int result = LayoutUpgrade::upgrade(QString(), QString(), arguments[0], LayoutUpgrade::runWithoutWindow);
    say(QStringLiteral("DONE ") + QString::number(result));
    // The exit code is 0 whatever the upgrade returned; the outcome is in the DONE line.
    return 0;
}

// convert <folder> <pauseAt>: upgrades the annotations and stops for good
// before the <pauseAt>-th change of a file (SQLite's writes, syncs, truncates
// and deletes, and the conversion's own removes, links, renames and folder
// syncs), writing "PAUSE <what>"; writes "DONE <result>" when it ends first.
int convertAndPause(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return 2;
    // Installed before the upgrade opens any file, so SQLite's file operations pass through the
    // I/O hook set below.
    FaultVfs::install();
    ReportingPresenter presenter;
    // A non-number gives 0, which the counter never equals after its first increment, so the run
    // never pauses and ends with DONE.
    const int pauseAt = arguments[1].toInt();
    // Static, so the lambdas can use it without capturing it; atomic, so each increment from any
    // thread running a hook is counted.
    static std::atomic<int> operations{0};
    auto before = [pauseAt](const QString &what) {
        // Counts before each change: pauseAt 3 lets two changes through and stops before the
        // third, which is never made. The loop never returns, so the child stays paused until
        // killed.
        if (++operations == pauseAt) {
            say(QStringLiteral("PAUSE ") + what);
            for (;;)
                QThread::sleep(60);
        }
    };
    // The integer the hook receives is not used. SQLite's operations and DataFiles' own changes
    // advance the same counter, giving one sequence of change numbers.
    FaultVfs::setIoHook([before](int, const QString &what) { before(what); });
    DataFiles::setHook(before);
    const int result = LayoutUpgrade::upgrade(QStringLiteral("Pics_Information"), QStringLiteral("Pic_Inf.tps"),
                                              arguments[0], LayoutUpgrade::runWithoutWindow);
    FaultVfs::setIoHook(nullptr);
    DataFiles::setHook(nullptr);
    // Reports how many changes the whole run made; any pauseAt above that number ends with this
    // line.
    say(QStringLiteral("DONE ") + QString::number(result) + QStringLiteral(" after ") +
        QString::number(operations.load()));
    return 0;
}

// hold <file>: keeps every other program out of a file until killed, after writing "HELD".
int holdFile(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    sqlite3 *db = nullptr;
    // BEGIN EXCLUSIVE takes SQLite's exclusive lock at once. The connection is never closed, so
    // the lock lasts until the process ends. Failure to open or lock returns 3, apart from the
    // usage code 2.
    if (sqlite3_open_v2(arguments[0].toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 3;
    // Written only after the lock is taken, so a reader that sees HELD knows the file is locked.
    say(QStringLiteral("HELD"));
    for (;;)
        QThread::sleep(60);
}

// write <path> <layout> <count>: writes an annotation file in an old layout
// (for looking at a conversion by hand).
int writeFile(const QStringList &arguments)
{
    if (arguments.size() < 3)
        return 2;
    // The text size is fixed at 1000 characters; exit 1 when writing fails.
    return writeAnnotations(arguments[0], arguments[1].toInt(), arguments[2].toInt(), 1000) ? 0 : 1;
}

} // namespace

// The first argument picks the mode and the rest go to it. A missing or unknown mode returns 2,
// the code the modes use for missing arguments.
int runChild(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    const QString mode = arguments.first();
    if (mode == QLatin1String("upgrade"))
        return upgradeFolder(arguments.mid(1));
    if (mode == QLatin1String("convert"))
        return convertAndPause(arguments.mid(1));
    if (mode == QLatin1String("hold"))
        return holdFile(arguments.mid(1));
    if (mode == QLatin1String("write"))
        return writeFile(arguments.mid(1));
    return 2;
}

} // namespace trelvane::test
