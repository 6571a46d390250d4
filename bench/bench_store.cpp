// The store against bare SQLite: the same SQL statements, pragmas and
// durability, issued once through the file and relation managers and once by
// hand-written sqlite3 calls, so that the difference is the store's own work
// (record buffers, text conversion, statement lookup, checks).
//
// Files live in $TRELVANE_BENCH_DIR, else /dev/shm when it exists (so the
// figures show that work rather than the disk), else the temporary folder.
// The *_Disk cascade runs in the temporary folder with real syncs.
//
// Every bare benchmark first checks that each of its statements is one the
// store prepared for the same work, word for word.

#include "data/datacontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace trelvane;

namespace {

constexpr int kPersons = 10000;
constexpr int kChildren = 1000; // pictures, events and pins of the person deleted
constexpr int kAnnotationsPerPicture = 3;

// An empty TRELVANE_BENCH_DIR counts as unset, and a set one is used as given, without checking
// that it exists or can be written; /dev/shm is taken only when it is writable.
QString benchRoot()
{
    const QByteArray configured = qgetenv("TRELVANE_BENCH_DIR");
    if (!configured.isEmpty())
        return QString::fromLocal8Bit(configured);
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        return QStringLiteral("/dev/shm");
    return QDir::tempPath();
}

// The default root is evaluated at each call, so the environment is read again for every
// directory. QTemporaryDir fills in the XXXXXX and deletes the whole directory when destroyed, so
// resetting the pointer removes every file in it.
std::unique_ptr<QTemporaryDir> freshDir(const QString &root = benchRoot())
{
    return std::make_unique<QTemporaryDir>(root + QStringLiteral("/trelvane-bench-XXXXXX"));
}

QString fileIn(const QString &dir, TableId table)
{
    return QDir(dir).filePath(QString::fromLatin1(tableDef(table).fileName));
}

// Titles count down as i counts up: i=0 gives "Person 10000 of the bench" and i=9999 gives "Person
// 1 of the bench", so insertion order differs from title order.
std::string title(int i) { return "Person " + std::to_string(kPersons - i) + " of the bench"; }
// Gives the bare side the value it writes to fold_TITLE, for example "Person 7 of the bench"
// becomes "person 7 of the bench"; bytes outside A to Z are left alone.
std::string folded(std::string text)
{
    for (char &c : text)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); // the titles are ASCII
    return text;
}

// Every SQL text the connection has prepared.
QSet<QString> preparedBy(sqlite3 *db)
{
    QSet<QString> texts;
    // sqlite3_next_stmt walks the statements the connection still holds, and sqlite3_sql gives
    // their text exactly as prepared, so the comparison is word for word; a statement already
    // finalized is not listed.
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        texts.insert(QString::fromUtf8(sqlite3_sql(s)));
    return texts;
}

// Bare SQLite: one connection with the store's flags and pragmas.
class Bare {
public:
    // `files`: the main file first, then the attached ones with their schema names.
    explicit Bare(const std::vector<std::pair<QString, QString>> &files)
    {
        for (size_t i = 0; i < files.size(); ++i) {
            // The first of each pair is the schema name and the second the path. Percent-encoding
            // keeps '/' so the path stays a path, while characters such as '?', '#' or '%' cannot
            // end it early; mode=rw opens an existing file for writing, so the file has to exist
            // before a Bare is made.
            const QByteArray uri = "file:" + QUrl::toPercentEncoding(files[i].second, "/") + "?mode=rw";
            if (i == 0) {
                sqlite3_open_v2(uri.constData(), &m_db,
                                SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                nullptr);
                // Extended codes and the busy timeout are per connection, so they are set once, on
                // the main file; the timeout waits up to 2000 ms on a lock instead of failing at
                // once.
                sqlite3_extended_result_codes(m_db, 1);
                sqlite3_busy_timeout(m_db, 2000);
                sqlite3_exec(m_db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr);
            } else {
                sqlite3_stmt *attach = nullptr;
                // The path goes in as the bound parameter, but the schema name is an identifier
                // that cannot be bound, so it is quoted into the text. SQLITE_STATIC holds because
                // uri lives until after the finalize.
                const QByteArray sql = "ATTACH DATABASE ?1 AS \"" + files[i].first.toUtf8() + "\"";
                sqlite3_prepare_v2(m_db, sql.constData(), -1, &attach, nullptr);
                sqlite3_bind_text(attach, 1, uri.constData(), int(uri.size()), SQLITE_STATIC);
                sqlite3_step(attach);
                sqlite3_finalize(attach);
            }
            // Journal mode and synchronous are per schema, so both are set for main and for each
            // attached file; with FULL, every commit syncs the file, which is what the *_Disk
            // cascade measures.
            const QByteArray prefix = "PRAGMA \"" + files[i].first.toUtf8() + "\".";
            sqlite3_exec(m_db, QByteArray(prefix + "journal_mode=DELETE").constData(), nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, QByteArray(prefix + "synchronous=FULL").constData(), nullptr, nullptr, nullptr);
        }
    }
    // Every statement is finalized before the close, so the connection closes fully here rather
    // than lingering until its statements are gone.
    ~Bare()
    {
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close_v2(m_db);
    }
    // Returns nullptr when preparing fails, and such a statement is not tracked; PERSISTENT tells
    // SQLite the statement is reused many times.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            return nullptr;
        m_statements.push_back(s);
        return s;
    }
    sqlite3 *db() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
    // Statements owned by this connection and finalized in the destructor.
    std::vector<sqlite3_stmt *> m_statements;
};

// True when the store prepared every one of `texts` while doing the same work.
bool sameStatements(sqlite3 *store, std::initializer_list<const char *> texts, benchmark::State &state)
{
    // Only presence is checked, not order or how often a text was used; the first missing text
    // names itself in the skip message.
    const QSet<QString> prepared = preparedBy(store);
    for (const char *text : texts) {
        if (!prepared.contains(QString::fromUtf8(text))) {
            state.SkipWithError((std::string("the store does not issue: ") + text).c_str());
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Insert 10,000 persons with automatic numbering: reserve, then rewrite.

const char *kReserve =
    "INSERT INTO \"main\".\"Persons\"(\"ID_PERSON\",\"TITLE\",\"fold_TITLE\") SELECT "
    "next_number,?2,CASE WHEN ?3 IS NULL THEN char(0)||next_number ELSE ?3 END FROM (SELECT "
    "coalesce((SELECT max(\"ID_PERSON\") FROM \"main\".\"Persons\"),0)+1 AS next_number) WHERE "
    "next_number<=2147483647 RETURNING rowid,\"ID_PERSON\"";
// kReserve numbers the row max(ID_PERSON)+1: an empty table gives 1, and after 1..9 it gives 10.
// Above 2147483647 the WHERE drops the row, so nothing is inserted and RETURNING gives no row. A
// null ?3 stores char(0) followed by the number as the fold. kRewrite then writes the final
// number, title and fold by rowid. Both texts have to match the store's byte for byte.
const char *kRewrite = "UPDATE \"main\".\"Persons\" SET \"ID_PERSON\"=?1,\"TITLE\"=?2,\"fold_TITLE\"=?3 WHERE rowid=?4";

// The store's statements, recorded from a small run of the same work.
QSet<QString> g_storeInsertSql;

// Records g_storeInsertSql, which BM_Insert_Bare requires, so this benchmark has to run first in
// the same process; with only the bare one selected, the bare one is skipped.
void BM_Insert_Store(benchmark::State &state)
{
    std::vector<QString> titles;
    for (int i = 0; i < kPersons; ++i)
        titles.push_back(QString::fromStdString(title(i)));
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = freshDir();
        auto context = std::make_unique<DataContext>(dir->path());
        // The count is made before timing, so its one-time work on the new file stays outside the
        // measurement.
        context->persons().count();
        FileManager &persons = context->persons();
        state.ResumeTiming();
        // Only these 10,000 prime, set and insert rounds are timed; making and removing the
        // directory and the store are paused.
        for (int i = 0; i < kPersons; ++i) {
            persons.primeForInsert();
            persons.buffer().setText(Per::TITLE, titles[size_t(i)]);
            persons.insert();
        }
        state.PauseTiming();
        if (persons.count() != kPersons)
            state.SkipWithError("not every person was stored");
        // Holds the statements of the last iteration; all iterations do the same work.
        g_storeInsertSql = preparedBy(context->connection());
        // The context goes before the directory, so the connection is closed before its files are
        // deleted.
        context.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPersons);
}

void BM_Insert_Bare(benchmark::State &state)
{
    std::vector<std::string> titles;
    std::vector<std::string> folds;
    for (int i = 0; i < kPersons; ++i) {
        titles.push_back(title(i));
        folds.push_back(folded(titles.back()));
    }
    if (!g_storeInsertSql.contains(QString::fromUtf8(kReserve)) || !g_storeInsertSql.contains(QString::fromUtf8(kRewrite))) {
        state.SkipWithError("the bare statements differ from the store's (run BM_Insert_Store first)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = freshDir();
        {
            DataContext creator(dir->path());
            creator.persons().count();
        }
        auto bare = std::make_unique<Bare>(std::vector<std::pair<QString, QString>>{
            {QStringLiteral("main"), fileIn(dir->path(), TableId::Persons)}});
        sqlite3_stmt *reserve = bare->prepare(kReserve);
        sqlite3_stmt *rewrite = bare->prepare(kRewrite);
        state.ResumeTiming();
        // No BEGIN is issued, so each step commits on its own, with a full sync.
        for (int i = 0; i < kPersons; ++i) {
            // Reserve: the primed record (empty title) under a fresh number.
            sqlite3_bind_int(reserve, 1, 0);
            // Each round reserves with an empty title and a null fold, as the store does for its
            // primed record.
            sqlite3_bind_text(reserve, 2, "", 0, SQLITE_STATIC);
            sqlite3_bind_null(reserve, 3);
            sqlite3_int64 rowid = 0;
            int id = 0;
            // RETURNING gives one row, and the second step runs the statement to its end before
            // the reset. When no row comes back, id and rowid stay 0.
            if (sqlite3_step(reserve) == SQLITE_ROW) {
                rowid = sqlite3_column_int64(reserve, 0);
                id = sqlite3_column_int(reserve, 1);
                sqlite3_step(reserve);
            }
            sqlite3_reset(reserve);
            // Rewrite it with the final values.
            const std::string &t = titles[size_t(i)];
            const std::string &f = folds[size_t(i)];
            sqlite3_bind_int(rewrite, 1, id);
            // SQLITE_STATIC holds because titles and folds outlive every step.
            sqlite3_bind_text(rewrite, 2, t.data(), int(t.size()), SQLITE_STATIC);
            sqlite3_bind_text(rewrite, 3, f.data(), int(f.size()), SQLITE_STATIC);
            sqlite3_bind_int64(rewrite, 4, rowid);
            sqlite3_step(rewrite);
            sqlite3_reset(rewrite);
        }
        state.PauseTiming();
        bare.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPersons);
}

// ---------------------------------------------------------------------------
// Reading 10,000 persons: all in title order, and one by one by number.

struct PersonsFile {
    PersonsFile()
    {
        // dir is set by its member initializer before this body runs, so its path is ready here.
        // The store creates the table, and the rows then go in by plain SQL in one transaction,
        // numbered 1 to 10,000.
        DataContext creator(dir->path());
        creator.persons().count();
        sqlite3 *db = creator.connection();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Persons(ID_PERSON,TITLE,fold_TITLE) VALUES(?1,?2,?3)", -1, &insert, nullptr);
        for (int i = 0; i < kPersons; ++i) {
            const std::string t = title(i);
            const std::string f = folded(t);
            sqlite3_bind_int(insert, 1, i + 1);
            // SQLITE_TRANSIENT makes SQLite copy the text, since t and f are destroyed at the end
            // of each round.
            sqlite3_bind_text(insert, 2, t.data(), int(t.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, f.data(), int(f.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    QString path() const { return fileIn(dir->path(), TableId::Persons); }
    // One file shared by the four read benchmarks; it lives until the program exits.
    std::unique_ptr<QTemporaryDir> dir = freshDir();
};

PersonsFile &personsFile()
{
    // Built on the first call, which each read benchmark makes before its timed loop, so the
    // 10,000 inserts are never timed.
    static PersonsFile file;
    return file;
}

// Title order is fold_TITLE with rowid as the tie-break, so text order puts "person 1 of the
// bench" before "person 10 of the bench" and "person 100 of the bench".
const char *kScan = "SELECT rowid,\"ID_PERSON\",\"TITLE\" FROM \"main\".\"Persons\" ORDER BY \"fold_TITLE\",rowid";
// LIMIT 1 gives at most one row per number.
const char *kFetch = "SELECT rowid,\"ID_PERSON\",\"TITLE\" FROM \"main\".\"Persons\" WHERE \"ID_PERSON\"=?1 ORDER BY "
                     "\"ID_PERSON\",rowid LIMIT 1";

void BM_ScanInKeyOrder_Store(benchmark::State &state)
{
    DataContext context(personsFile().dir->path());
    ScanOptions options;
    options.key = Per::Person_Title_Key;
    qint64 sum = 0;
    context.persons().scan(options, [&](const Record &) { return true; }); // opens the file
    for (auto _ : state) {
        int rows = 0;
        context.persons().scan(options, [&](const Record &row) {
            // Summing the number and title length uses each row, so the reads cannot be optimized
            // away.
            sum += row.number(Per::ID_PERSON) + row.text(Per::TITLE).size();
            ++rows;
            return true;
        });
        if (rows != kPersons)
            state.SkipWithError("not every person was read");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kPersons);
}

void BM_ScanInKeyOrder_Bare(benchmark::State &state)
{
    {
        DataContext store(personsFile().dir->path());
        ScanOptions options;
        options.key = Per::Person_Title_Key;
        // The callback returns false, and the scan runs only so the store prepares its statement;
        // the store is closed at the end of the block, before Bare opens the same file.
        store.persons().scan(options, [](const Record &) { return false; });
        if (!sameStatements(store.connection(), {kScan}, state))
            return;
    }
    Bare bare({{QStringLiteral("main"), personsFile().path()}});
    sqlite3_stmt *scan = bare.prepare(kScan);
    qint64 sum = 0;
    for (auto _ : state) {
        int rows = 0;
        while (sqlite3_step(scan) == SQLITE_ROW) {
            // Comparing the rowid with 0 adds 0 for every stored row but still reads the column.
            sum += sqlite3_column_int64(scan, 0) == 0;
            sum += sqlite3_column_int(scan, 1);
            const unsigned char *text = sqlite3_column_text(scan, 2);
            // Reading the first byte makes SQLite hand over the text itself, not just its length.
            sum += sqlite3_column_bytes(scan, 2) + (text ? text[0] : 0);
            ++rows;
        }
        // The reset lets the next iteration run the scan again from the start.
        sqlite3_reset(scan);
        if (rows != kPersons)
            state.SkipWithError("not every person was read");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kPersons);
}

void BM_FetchByKey_Store(benchmark::State &state)
{
    DataContext context(personsFile().dir->path());
    FileManager &persons = context.persons();
    qint64 sum = 0;
    for (auto _ : state) {
        for (int i = 1; i <= kPersons; ++i) {
            // The number goes into the record buffer, and fetch on the ID key fills that buffer
            // with the matching person.
            persons.buffer().setNumber(Per::ID_PERSON, i);
            if (persons.fetch(Per::ID_Persons_Key) != StoreStatus::Ok)
                state.SkipWithError("a person was not found");
            sum += persons.buffer().text(Per::TITLE).size();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kPersons);
}

void BM_FetchByKey_Bare(benchmark::State &state)
{
    {
        DataContext store(personsFile().dir->path());
        store.persons().buffer().setNumber(Per::ID_PERSON, 1);
        store.persons().fetch(Per::ID_Persons_Key);
        if (!sameStatements(store.connection(), {kFetch}, state))
            return;
    }
    Bare bare({{QStringLiteral("main"), personsFile().path()}});
    sqlite3_stmt *fetch = bare.prepare(kFetch);
    qint64 sum = 0;
    for (auto _ : state) {
        for (int i = 1; i <= kPersons; ++i) {
            // The same numbers, 1 to 10,000, that the store fetches, bound to ?1.
            sqlite3_bind_int64(fetch, 1, i);
            if (sqlite3_step(fetch) != SQLITE_ROW)
                state.SkipWithError("a person was not found");
            sum += sqlite3_column_int64(fetch, 0) == 0;
            sum += sqlite3_column_int(fetch, 1);
            const unsigned char *text = sqlite3_column_text(fetch, 2);
            sum += sqlite3_column_bytes(fetch, 2) + (text ? text[0] : 0);
            sqlite3_reset(fetch);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kPersons);
}

// ---------------------------------------------------------------------------
// Deleting one person with 1,000 pictures of 3 annotations, 1,000 events and
// 1,000 pins (and a second person whose records stay).

// The files in the order the cascade opens them, with their schema names.
const TableId kCascadeFiles[] = {TableId::Persons, TableId::Information, TableId::Pictures,     TableId::PicsInformation,
                                 TableId::Pins,    TableId::Events,      TableId::Relationships};
// Paired by index with kCascadeFiles, so Persons is main and the others are f1 to f6; the names
// have to be the store's, since the statements are compared as text.
const char *kCascadeSchemas[] = {"main", "f1", "f2", "f3", "f4", "f5", "f6"};

// Each layout UPDATE matches no row, but as a write statement it starts the write transaction on
// its file, so all seven files are locked for writing before any delete. Pins and Pics_Information
// go before Pictures because their subqueries read Pictures, and Persons goes last because every
// subquery finds the person by rowid. For example, pin 5000 of person 2 points at picture 1 of
// person 1, so it is deleted too.
const char *kCascadeSql[] = {
    "BEGIN",
    "UPDATE \"main\".\"trelvane_layout\" SET version=version WHERE 0",
    "UPDATE \"f1\".\"trelvane_layout\" SET version=version WHERE 0",
    "UPDATE \"f2\".\"trelvane_layout\" SET version=version WHERE 0",
    "UPDATE \"f3\".\"trelvane_layout\" SET version=version WHERE 0",
    "UPDATE \"f4\".\"trelvane_layout\" SET version=version WHERE 0",
    "UPDATE \"f5\".\"trelvane_layout\" SET version=version WHERE 0",
    "UPDATE \"f6\".\"trelvane_layout\" SET version=version WHERE 0",
    "DELETE FROM \"f4\".\"Pins\" WHERE \"ID_PICTURE\" IN (SELECT \"ID_PICTURE\" FROM \"f2\".\"Pictures\" WHERE "
    "\"ID_PERSON\" IN (SELECT \"ID_PERSON\" FROM \"main\".\"Persons\" WHERE rowid=?1))",
    "DELETE FROM \"f6\".\"Relationships\" WHERE \"ID_PERSON\" IN (SELECT \"ID_PERSON\" FROM \"main\".\"Persons\" "
    "WHERE rowid=?1) OR \"ID_RELATED\" IN (SELECT \"ID_PERSON\" FROM \"main\".\"Persons\" WHERE rowid=?1)",
    "DELETE FROM \"f1\".\"Information\" WHERE \"ID_PERSON\" IN (SELECT \"ID_PERSON\" FROM \"main\".\"Persons\" WHERE "
    "rowid=?1)",
    "DELETE FROM \"f3\".\"Pics_Information\" WHERE \"ID_PICTURE\" IN (SELECT \"ID_PICTURE\" FROM \"f2\".\"Pictures\" "
    "WHERE \"ID_PERSON\" IN (SELECT \"ID_PERSON\" FROM \"main\".\"Persons\" WHERE rowid=?1))",
    "DELETE FROM \"f2\".\"Pictures\" WHERE \"ID_PERSON\" IN (SELECT \"ID_PERSON\" FROM \"main\".\"Persons\" WHERE "
    "rowid=?1)",
    "DELETE FROM \"f4\".\"Pins\" WHERE \"ID_PERSON\" IN (SELECT \"ID_PERSON\" FROM \"main\".\"Persons\" WHERE rowid=?1)",
    "DELETE FROM \"f5\".\"Events\" WHERE \"ID_PERSON\" IN (SELECT \"ID_PERSON\" FROM \"main\".\"Persons\" WHERE "
    "rowid=?1)",
    "DELETE FROM \"main\".\"Persons\" WHERE rowid=?1",
    "COMMIT",
};

// A directory holding the two persons and the first one's records; returns its rowid in Persons.
qint64 buildFamily(const QString &dir)
{
    DataContext creator(dir);
    // Opens every cascade file through the store so each table exists, attached under the schema
    // name the store gives it.
    for (TableId table : kCascadeFiles)
        creator.file(table).count();
    sqlite3 *db = creator.connection();
    auto schemaOf = [&](TableId table) { return creator.file(table).schema().toStdString(); };
    std::string sql = "BEGIN;";
    sql += "INSERT INTO " + schemaOf(TableId::Persons) + ".Persons(ID_PERSON,TITLE,fold_TITLE) VALUES(1,'Anna','anna'),(2,'Bert','bert');";
    // A recursive CTE counts 1 to 1000, giving one row per i.
    sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(kChildren) + ") ";
    // Each picture carries 16,000 and 2,000 random bytes, so the delete frees real pages.
    sql += "INSERT INTO " + schemaOf(TableId::Pictures) +
           ".Pictures(ID_PERSON,ID_PICTURE,TYPE_OF_FILE,PATH,BLOB,BLOB_TN) SELECT 1, i, 0, 'picture.jpg', "
           "randomblob(16000), randomblob(2000) FROM n;";
    sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
           std::to_string(kChildren * kAnnotationsPerPicture) + ") ";
    // (i-1)/3+1 puts three annotations on each picture: i=1 to 3 go to picture 1, and i=3000 goes
    // to picture 1000.
    sql += "INSERT INTO " + schemaOf(TableId::PicsInformation) + ".Pics_Information(ID_PICTURE,ID_INFORMATION,TITLE,INFORMATION) SELECT (i-1)/" +
           std::to_string(kAnnotationsPerPicture) + "+1, i, 'note ' || i, 'what the note says' FROM n;";
    sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(kChildren) + ") ";
    sql += "INSERT INTO " + schemaOf(TableId::Events) + ".Events(ID_PERSON,DATE,TIME,KIND,DESCRIPTION) SELECT 1, 80000+i, 0, 'Kind', 'an event' FROM n;";
    sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(kChildren) + ") ";
    sql += "INSERT INTO " + schemaOf(TableId::Pins) + ".Pins(ID_PERSON,PIN_ID,ID_PICTURE) SELECT 1, i, i FROM n;";
    // The rows for person 2 stay, apart from pin 5000. Both relationships name person 1, so both
    // go.
    sql += "INSERT INTO " + schemaOf(TableId::Information) + ".Information(ID_INFORMATION,ID_PERSON,INFORMATION) VALUES(1,1,'note'),(2,2,'other');";
    sql += "INSERT INTO " + schemaOf(TableId::Pictures) + ".Pictures(ID_PERSON,ID_PICTURE,TYPE_OF_FILE,PATH,BLOB,BLOB_TN) VALUES(2, 5000, 0, 'b.jpg', x'', x'');";
    sql += "INSERT INTO " + schemaOf(TableId::Relationships) +
           ".Relationships(ID_PERSON,ID_RELATED,ID_RELATIONSHIP,KIND) VALUES(1, 2, 1, 'Friend'), (2, 1, 2, 'Friend');";
    sql += "INSERT INTO " + schemaOf(TableId::Pins) + ".Pins(ID_PERSON,PIN_ID,ID_PICTURE) VALUES(2, 5000, 1), (2, 5001, 5000);";
    sql += "COMMIT;";
    // 0 signals failure; on success the rowid of person 1 comes from fetching it through the
    // store.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return 0;
    creator.persons().buffer().setNumber(Per::ID_PERSON, 1);
    creator.persons().fetch(Per::ID_Persons_Key);
    return creator.persons().buffer().position();
}

bool familyGone(const QString &dir)
{
    DataContext reader(dir);
    ScanOptions byPerson;
    byPerson.range = 1;
    byPerson.key = Pic::ID_Person_Key;
    const bool picturesGone = reader.pictures().count(byPerson) == 0;
    byPerson.key = Eve::Events_ID_Person_Key;
    const bool eventsGone = reader.events().count(byPerson) == 0;
    // Expected after the delete: no annotations, one pin (5001), no relationships, one person and
    // one picture, all of them person 2's.
    return picturesGone && eventsGone && reader.picsInformation().count() == 0 && reader.pins().count() == 1 && reader.relationships().count() == 0 &&
           reader.persons().count() == 1 && reader.pictures().count() == 1;
}

void cascadeStore(benchmark::State &state, const QString &root)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = freshDir(root);
        if (buildFamily(dir->path()) == 0)
            state.SkipWithError("could not build the records");
        // All seven files are opened and person 1 is fetched before timing, so the timed part is
        // the delete alone.
        auto context = std::make_unique<DataContext>(dir->path());
        for (TableId table : kCascadeFiles)
            context->file(table).count();
        context->persons().buffer().setNumber(Per::ID_PERSON, 1);
        context->persons().fetch(Per::ID_Persons_Key);
        state.ResumeTiming();
        // With the timing paused around it, only this delete is measured.
        const StoreStatus status = context->relation(TableId::Persons).deleteRecord(false);
        state.PauseTiming();
        if (status != StoreStatus::Ok || !familyGone(dir->path()))
            state.SkipWithError("the cascade did not delete the records");
        context.reset();
        dir.reset();
        state.ResumeTiming();
    }
}

void cascadeBare(benchmark::State &state, const QString &root)
{
    {
        // The store's statements for the same delete.
        auto dir = freshDir(root);
        // A throwaway family is deleted once through the store, only to collect the statements it
        // prepares.
        buildFamily(dir->path());
        DataContext store(dir->path());
        for (TableId table : kCascadeFiles)
            store.file(table).count();
        store.persons().buffer().setNumber(Per::ID_PERSON, 1);
        store.persons().fetch(Per::ID_Persons_Key);
        store.relation(TableId::Persons).deleteRecord(false);
        const QSet<QString> prepared = preparedBy(store.connection());
        for (const char *sql : kCascadeSql) {
            const QString text = QString::fromUtf8(sql);
            // BEGIN and COMMIT are run through sqlite3_exec on the bare side, so they are not
            // looked for in the store's list.
            if (text != QLatin1String("BEGIN") && text != QLatin1String("COMMIT") && !prepared.contains(text)) {
                state.SkipWithError((std::string("the store does not issue: ") + sql).c_str());
                return;
            }
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = freshDir(root);
        const qint64 position = buildFamily(dir->path());
        std::vector<std::pair<QString, QString>> files;
        for (size_t i = 0; i < std::size(kCascadeFiles); ++i)
            files.push_back({QString::fromLatin1(kCascadeSchemas[i]), fileIn(dir->path(), kCascadeFiles[i])});
        auto bare = std::make_unique<Bare>(files);
        std::vector<sqlite3_stmt *> statements;
        for (const char *sql : kCascadeSql) {
            const bool plain = qstrcmp(sql, "BEGIN") == 0 || qstrcmp(sql, "COMMIT") == 0;
            // A null slot marks a text to run through sqlite3_exec instead of a prepared
            // statement.
            statements.push_back(plain ? nullptr : bare->prepare(sql));
        }
        state.ResumeTiming();
        for (size_t i = 0; i < std::size(kCascadeSql); ++i) {
            if (!statements[i]) {
                sqlite3_exec(bare->db(), kCascadeSql[i], nullptr, nullptr, nullptr);
                continue;
            }
            // Only the deletes have ?1, which gets person 1's rowid; the layout updates have no
            // parameters.
            if (sqlite3_bind_parameter_count(statements[i]) > 0)
                sqlite3_bind_int64(statements[i], 1, position);
            sqlite3_step(statements[i]);
            sqlite3_reset(statements[i]);
        }
        state.PauseTiming();
        // The bare connection is closed before a new store reads the files to check them.
        bare.reset();
        if (!familyGone(dir->path()))
            state.SkipWithError("the cascade did not delete the records");
        dir.reset();
        state.ResumeTiming();
    }
}

void BM_CascadeDelete_Store(benchmark::State &state) { cascadeStore(state, benchRoot()); }
void BM_CascadeDelete_Bare(benchmark::State &state) { cascadeBare(state, benchRoot()); }
// The temporary folder ignores TRELVANE_BENCH_DIR and /dev/shm.
void BM_CascadeDelete_Store_Disk(benchmark::State &state) { cascadeStore(state, QDir::tempPath()); }
void BM_CascadeDelete_Bare_Disk(benchmark::State &state) { cascadeBare(state, QDir::tempPath()); }

} // namespace

// Reads first: run after the inserts in the same process, the scans of
// either side were seen to vary by up to 1.8 times from one process to the
// next (same statements, same page cache hits; the time goes to copies
// inside SQLite), which hides the store's own share.
BENCHMARK(BM_ScanInKeyOrder_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanInKeyOrder_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchByKey_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchByKey_Bare)->Unit(benchmark::kMillisecond);
// A fixed three iterations, since each one builds and removes a fresh directory; the store's
// insert is listed before the bare one, which needs its statements.
BENCHMARK(BM_Insert_Store)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Insert_Bare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CascadeDelete_Store)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CascadeDelete_Bare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CascadeDelete_Store_Disk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CascadeDelete_Bare_Disk)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // A Qt application object exists for the whole run of the benchmarks.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Skipped benchmarks show up in the library's report, not in the exit code.
    return 0;
}
