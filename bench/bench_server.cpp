// The store on the data files and on a PostgreSQL server side by side, through
// the same file and relation managers: insert 10,000 persons, read them in key
// order, fetch 10,000 by key, and the cascade delete of a person with 1,000
// pictures × 3 annotations, 1,000 events and 1,000 pins. The server is a
// private one on a Unix socket, started for the run (as the tests start it);
// files live in /dev/shm when it exists, else the temporary folder.
// Also the person list's first fuzzy fill over 1,000,000 persons on the
// server, beside `fzf --filter` over the same "<id> <title>" lines.

#include "bench/benchsupport.h"
#include "bench/benchserver.h"
#include "bench/fzfrun.h"
#include "data/datacontext.h"
#include "data/store_p.h"
#include "platform/browse.h"
#include "base/globals.h"
#include "platform/launcher.h"
#include "search/persons_list_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <memory>

using namespace trelvane;

namespace {

// Also the number of fetches and of round trips in the benchmarks below.
constexpr int kPersons = 10000;
// Per cascade: 1,000 pictures, each with 3 annotations, plus 1,000 events and 1,000 pins, 6,000
// child records.
constexpr int kChildren = 1000;
constexpr int kAnnotationsPerPicture = 3;

using bench::Backend;
using bench::Files;
using bench::Server;
using bench::server;

// A fresh, empty store of the given backend; its folder (files) lives as long as the object.
struct Store {
    explicit Store(Backend backend)
    {
        // Files go to the memory-backed /dev/shm when it can be written, so disk speed does not
        // weigh on the files figures.
        const QString root = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/trelvane-bench-XXXXXX"));
        if (backend == Server) {
            // An empty database name leaves ok false and the connection empty; the context is
            // still made.
            const QString database = server()->createDatabase();
            connection = database.isEmpty() ? QString() : server()->connectionString(database);
            // The server setting is made before the context is constructed below, and the files
            // backend sets an empty one, so a server chosen by an earlier Store is not used by a
            // files store.
            DataContext::setServer(connection);
            ok = !database.isEmpty();
        } else {
            DataContext::setServer(QString());
        }
        context = std::make_unique<DataContext>(dir->path());
    }
    // Declared before context, so the context is destroyed before its folder is removed.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<DataContext> context;
    QString connection; // the server's
    bool ok = true;
};

// Titles count down, so the first person inserted gets "Person 10000 of the bench" and title order
// does not follow insertion order.
QString title(int i) { return QStringLiteral("Person %1 of the bench").arg(kPersons - i); }

// Returns the new record's auto-numbered key, 1 for a table without such a key, and 0 when priming
// or inserting fails.
qint32 add(FileManager &file, const std::function<void(Record &)> &fill)
{
    if (file.primeForInsert() != StoreStatus::Ok)
        return 0;
    fill(file.buffer());
    if (file.insert() != StoreStatus::Ok)
        return 0;
    const int key = file.def().autoNumberKey();
    // The key's first field, read back from the buffer after insert, holds the number the store
    // assigned.
    return key < 0 ? 1 : file.buffer().number(file.def().keys[size_t(key)].fields.front());
}

void insertPersons(DataContext &context)
{
    for (int i = 0; i < kPersons; ++i)
        add(context.persons(), [&](Record &r) { r.setText(Per::TITLE, title(i)); });
}

// Skips only the server case when the server is not running, passing on the server's own error
// text.
bool checkServer(benchmark::State &state, Backend backend)
{
    if (backend == Server && !server()->isRunning()) {
        state.SkipWithError(server()->errorString().toUtf8().constData());
        return false;
    }
    return true;
}

void BM_Insert10000Persons(benchmark::State &state)
{
    const Backend backend = Backend(state.range(0));
    if (!checkServer(state, backend))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        Store store(backend);
        // The first count on a fresh store is made while timing is paused, so whatever setup it
        // does stays out of the insert figure.
        store.context->persons().count();
        state.ResumeTiming();
        insertPersons(*store.context);
        state.PauseTiming();
        if (store.context->persons().count() != kPersons)
            state.SkipWithError("persons missing");
        // Closing the context also happens with timing paused.
        store.context.reset();
        state.ResumeTiming();
    }
    state.SetLabel(backend == Server ? "server" : "files");
}
BENCHMARK(BM_Insert10000Persons)->Arg(Files)->Arg(Server)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadInKeyOrder(benchmark::State &state)
{
    const Backend backend = Backend(state.range(0));
    if (!checkServer(state, backend))
        return;
    // The persons are inserted once, outside the timed loop, and every iteration reads the same
    // 10,000.
    Store store(backend);
    insertPersons(*store.context);
    ScanOptions order;
    order.key = Per::Person_Title_Key;
    for (auto _ : state) {
        qint64 rows = 0;
        store.context->persons().scan(order, [&](const Record &r) {
            benchmark::DoNotOptimize(r.text(Per::TITLE).size());
            ++rows;
            return true;
        });
        if (rows != kPersons)
            state.SkipWithError("rows missing");
    }
    state.SetLabel(backend == Server ? "server" : "files");
}
BENCHMARK(BM_ReadInKeyOrder)->Arg(Files)->Arg(Server)->Unit(benchmark::kMillisecond);

void BM_Fetch10000ByKey(benchmark::State &state)
{
    const Backend backend = Backend(state.range(0));
    if (!checkServer(state, backend))
        return;
    Store store(backend);
    insertPersons(*store.context);
    FileManager &persons = store.context->persons();
    for (auto _ : state) {
        // Keys 1 to 10,000 are looked up in turn, the numbers add gives persons in a fresh store.
        for (int i = 1; i <= kPersons; ++i) {
            persons.buffer().setNumber(Per::ID_PERSON, i);
            if (persons.fetch(Per::ID_Persons_Key) != StoreStatus::Ok)
                state.SkipWithError("person missing");
        }
    }
    state.SetLabel(backend == Server ? "server" : "files");
}
BENCHMARK(BM_Fetch10000ByKey)->Arg(Files)->Arg(Server)->Unit(benchmark::kMillisecond);

// The floor under every fetch: 10,000 round trips of a prepared "SELECT 1"
// on the same socket, through libpq alone.
void BM_ServerRoundTrip10000(benchmark::State &state)
{
    if (!checkServer(state, Server))
        return;
    Store store(Server);
    // A Store is made only for its fresh database and connection string; the query is prepared
    // once, then each call is one network round trip.
    PGconn *conn = PQconnectdb(store.connection.toUtf8().constData());
    PQclear(PQprepare(conn, "one", "SELECT 1", 0, nullptr));
    for (auto _ : state) {
        for (int i = 0; i < kPersons; ++i) {
            // The final 1 asks libpq for the result in binary format.
            PGresult *answer = PQexecPrepared(conn, "one", 0, nullptr, nullptr, nullptr, 1);
            if (PQresultStatus(answer) != PGRES_TUPLES_OK)
                state.SkipWithError(PQerrorMessage(conn));
            PQclear(answer);
        }
    }
    PQfinish(conn);
}
BENCHMARK(BM_ServerRoundTrip10000)->Unit(benchmark::kMillisecond);

void BM_CascadeDelete(benchmark::State &state)
{
    const Backend backend = Backend(state.range(0));
    if (!checkServer(state, backend))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        Store store(backend);
        DataContext &c = *store.context;
        // All setup is done while paused; only the single cascading delete below is timed.
        const qint32 anna = add(c.persons(), [](Record &r) { r.setText(Per::TITLE, QStringLiteral("Anna")); });
        for (int i = 0; i < kChildren; ++i) {
            const qint32 picture = add(c.pictures(), [&](Record &r) {
                r.setNumber(Pic::ID_PERSON, anna);
                r.setBlob(Pic::BLOB_TN, QByteArray(2000, 'x'));
            });
            for (int a = 0; a < kAnnotationsPerPicture; ++a)
                add(c.picsInformation(), [&](Record &r) {
                    r.setNumber(PicInf::ID_PICTURE, picture);
                    r.setText(PicInf::TITLE, QStringLiteral("note"));
                });
            add(c.events(), [&](Record &r) { r.setNumber(Eve::ID_PERSON, anna); });
            add(c.pins(), [&](Record &r) {
                r.setNumber(Pin::ID_PERSON, anna);
                r.setNumber(Pin::ID_PICTURE, picture);
            });
        }
        // These two tables are counted while paused, so any first-use work on them stays out of
        // the timed delete.
        c.information().count();
        c.relationships().count();
        // Anna is fetched into the persons buffer so the relation delete acts on her record.
        c.persons().buffer().setNumber(Per::ID_PERSON, anna);
        c.persons().fetch(Per::ID_Persons_Key);
        state.ResumeTiming();
        if (c.relation(TableId::Persons).deleteRecord(false) != StoreStatus::Ok)
            state.SkipWithError("delete failed");
        state.PauseTiming();
        // Only pictures and annotations are checked for leftovers after the delete.
        if (c.pictures().count() != 0 || c.picsInformation().count() != 0)
            state.SkipWithError("children left");
        store.context.reset();
        state.ResumeTiming();
    }
    state.SetLabel(backend == Server ? "server" : "files");
}
BENCHMARK(BM_CascadeDelete)->Arg(Files)->Arg(Server)->Unit(benchmark::kMillisecond)->Iterations(3);

// A million persons on the server, loaded once per run (through COPY: the
// store's own inserts would take many minutes), and the same persons as
// "<id> <title>" lines for fzf.
constexpr int kMillion = 1'000'000;

struct MillionOnServer {
    std::unique_ptr<Store> store;
    QString lines;
    QString error;
};

MillionOnServer &millionOnServer()
{
    // Built once per process: later calls return the same object, whether it holds the store or an
    // error, so a failed load is not retried.
    static MillionOnServer million;
    if (million.store || !million.error.isEmpty())
        return million;
    auto store = std::make_unique<Store>(Server);
    if (!store->ok) {
        million.error = QStringLiteral("no database");
        return million;
    }
    store->context->persons().count(); // creates the table
    static const char *const given[] = {"Ada", "Basil", "Cora", "Dorian", "Edith", "Felix", "Greta", "Hugo",
                                        "Iris", "Jasper", "Katya", "Leon", "Mabel", "Nolan", "Opal", "Piers",
                                        "Quinn", "Rose", "Silas", "Thea", "Ulric", "Vesna", "Wren", "Zeno"};
    static const char *const family[] = {"Hill", "Mills", "Thornton", "Ashby", "Okafor", "Lindqvist", "Moreau",
                                         "Rossi", "Kowalski", "Nakamura", "Fairweather", "Brook", "Castellano",
                                         "Dunmore", "Eriksen", "Vance", "Holloway", "Keane", "Northcott", "Pell"};
    static const char *const extra[] = {"case", "witness", "junior", "senior", "north", "harbour", "old-town"};
    const trelvane::FieldDef &titleField = tableDef(TableId::Persons).fields[Per::TITLE];
    // The fold column is filled by the COPY itself, because COPY skips the store's own insert path
    // that would fill it.
    const QByteArray copy = "COPY " + store::quoted("Persons").toUtf8() + "(" + store::quoted("ID_PERSON").toUtf8() +
                            "," + store::quoted("TITLE").toUtf8() + "," + store::quoted(store::foldColumn(titleField)).toUtf8() +
                            ") FROM STDIN";
    // Despite its name this is the path of the lines file for fzf, kept in the store's temporary
    // folder.
    const QString database = QDir(store->dir->path()).filePath(QStringLiteral("persons.txt"));
    QFile lines(database);
    PGconn *conn = PQconnectdb(store->connection.toUtf8().constData());
    PGresult *started = PQexec(conn, copy.constData());
    const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
    PQclear(started);
    if (!copying || !lines.open(QIODevice::WriteOnly)) {
        million.error = QString::fromUtf8(PQerrorMessage(conn));
        PQfinish(conn);
        return million;
    }
    QByteArray rows;
    QByteArray text;
    for (int i = 1; i <= kMillion; ++i) {
        // Names cycle every 3,360 persons (24 × 20 × 7), and the trailing number keeps each title
        // unique: i = 1000 gives "Quinn Mills junior 1000".
        const QString title = QString::fromLatin1(given[i % 24]) + u' ' + QString::fromLatin1(family[(i / 24) % 20]) +
                              u' ' + QString::fromLatin1(extra[(i / 480) % 7]) + u' ' + QString::number(i);
        // Text COPY format: tab between columns, newline after each row; the key is given
        // explicitly, from 1 to 1,000,000.
        rows += QByteArray::number(i) + '\t' + title.toUtf8() + '\t' + store::fold(title).toUtf8() + '\n';
        text += QByteArray::number(i) + ' ' + title.toUtf8() + '\n';
        // Rows go to the server in chunks of just over 1 MiB, with the final partial chunk sent at
        // i == kMillion; the fzf lines are written in the same chunks.
        if (rows.size() > (1 << 20) || i == kMillion) {
            PQputCopyData(conn, rows.constData(), int(rows.size()));
            lines.write(text);
            rows.clear();
            text.clear();
        }
    }
    PQputCopyEnd(conn, nullptr);
    PGresult *done = PQgetResult(conn);
    if (PQresultStatus(done) != PGRES_COMMAND_OK)
        million.error = QString::fromUtf8(PQerrorMessage(conn));
    PQclear(done);
    // ANALYZE after the bulk load gives the planner fresh statistics for the scans that follow.
    PQclear(PQexec(conn, "ANALYZE \"Persons\""));
    PQfinish(conn);
    million.lines = database;
    million.store = std::move(store);
    return million;
}

// The million persons, made the store of the contexts made next; null (the
// benchmark skipped) when there is no server or no persons.
MillionOnServer *readyMillion(benchmark::State &state)
{
    if (!checkServer(state, Server))
        return nullptr;
    MillionOnServer &million = millionOnServer();
    if (!million.error.isEmpty()) {
        state.SkipWithError(million.error.toUtf8().constData());
        return nullptr;
    }
    // Other Stores change the server setting, so each benchmark points it back at the million's
    // database before it makes its contexts.
    DataContext::setServer(million.store->connection);
    return &million;
}

const QString kQueries[] = {QStringLiteral("rose hill"), QStringLiteral("mills"), QStringLiteral("katya north case")};

// The list just opened in a fresh window context, a query typed: every
// person read from the server and scored, best first, the first page shown.
void BM_FuzzyFillMillionOnServer(benchmark::State &state)
{
    MillionOnServer *ready = readyMillion(state);
    if (!ready)
        return;
    MillionOnServer &million = *ready;
    const QString query = kQueries[state.range(0)];
    state.SetLabel(query.toStdString());
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration builds a fresh context and dialog with timing paused, so only fuzzyGo and
        // the row count are measured.
        Glo::setFuzzyState(false);
        // A fresh context: no persons kept from an earlier fill.
        auto ctx = std::make_unique<DataContext>(million.store->dir->path());
        // The list is opened in record-selection mode.
        ctx->request = SelectRecord;
        auto list = std::make_unique<PersonsListDialog>(*ctx, nullptr);
        list->findChild<QLineEdit *>(QStringLiteral("FUZZYQUERY"))->setText(query);
        state.ResumeTiming();
        list->fuzzyGo();
        rows = list->browse()->model()->computedCount();
        state.PauseTiming();
        // The dialog is released before the context it was given.
        list.reset();
        ctx.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    Glo::setFuzzyState(false);
}
BENCHMARK(BM_FuzzyFillMillionOnServer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The reading under that fill: the million persons in the list's stored
// order (record position), and in title order, no scoring.
void BM_ScanMillionOnServer(benchmark::State &state)
{
    MillionOnServer *million = readyMillion(state);
    if (!million)
        return;
    DataContext ctx(million->store->dir->path());
    ScanOptions order;
    // The argument is -1 for stored order or the title key's number, as the two registrations
    // pass.
    order.key = int(state.range(0));
    state.SetLabel(order.key < 0 ? "stored order" : "title order");
    qint64 rows = 0;
    for (auto _ : state) {
        rows = 0;
        ctx.persons().scan(order, [&](const Record &r) {
            benchmark::DoNotOptimize(r.text(Per::TITLE).size());
            ++rows;
            return true;
        });
    }
    // Only the last iteration's row count is checked.
    if (rows != kMillion)
        state.SkipWithError("persons missing");
}
BENCHMARK(BM_ScanMillionOnServer)->Arg(-1)->Arg(Per::Person_Title_Key)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same query through `fzf --filter` over the same million lines.
void BM_FzfFilterMillion(benchmark::State &state)
{
    if (!checkServer(state, Server))
        return;
    MillionOnServer &million = millionOnServer();
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    if (!million.error.isEmpty() || fzf.isEmpty()) {
        // When both checks fail the fzf message wins; "no persons" is shown whenever the million
        // could not be loaded.
        state.SkipWithError(fzf.isEmpty() ? "fzf is not installed (bench/run.sh installs it)" : "no persons");
        return;
    }
    bench::timeFzfFilter(state, fzf, million.lines, kQueries[state.range(0)]);
}
BENCHMARK(BM_FzfFilterMillion)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return trelvane::bench::runWindowBenchmarks(argc, argv);
}
