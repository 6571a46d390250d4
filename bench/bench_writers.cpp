// Two stations inserting persons into the same store at once, each with two
// windows (window contexts) inserting by turns, with automatic numbering
// (reserve, then rewrite), as two copies of the program do: on the data
// files of one folder, and on a PostgreSQL server. Counted: inserts refused
// by the store (any message shown), blank persons left behind, persons lost
// (reported stored but absent), numbers given twice and titles stored twice;
// all five must stay 0.
//
// Persons per station: $TRELVANE_WRITERS (default 10000). Files live in
// $TRELVANE_BENCH_DIR, else the temporary folder (real syncs, so the lock is
// held for most of every commit). The server is a private one on a Unix
// socket, started for the run as the tests start it (fsync off).

#include "bench/benchserver.h"
#include "data/datacontext.h"
#include "base/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace trelvane;

namespace {

int writersCount()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("TRELVANE_WRITERS", &ok);
    return ok && configured > 0 ? configured : 10000;
}

// Counts every message and answers No, so a question never repeats an insert.
class CountingPresenter : public MessagePresenter {
public:
    MessageButton present(const Message &) override
    {
        ++shown;
        return MessageButton::No;
    }
    int shown = 0;
};

struct WriterResult {
    int stored = 0;  // inserts the store reported done
    int refused = 0; // messages shown
};

using bench::Backend;
using bench::Files;
using bench::Server;
using bench::server;

// In the child: inserts `count` persons through two windows by turns, writes
// the result to `fd`.
void writer(const QString &dir, int count, char tag, int fd)
{
    CountingPresenter presenter;
    Messages::setPresenter(&presenter);
    WriterResult result;
    {
        DataContext first(dir);
        DataContext second(dir);
        for (int i = 0; i < count; ++i) {
            FileManager &persons = (i % 2 ? second : first).persons();
            if (persons.primeForInsert() != StoreStatus::Ok)
                continue;
            persons.buffer().setText(Per::TITLE, QStringLiteral("%1-%2").arg(QLatin1Char(tag)).arg(i));
            if (persons.insert() == StoreStatus::Ok)
                ++result.stored;
            else
                persons.cancelInsert();
        }
    }
    result.refused = presenter.shown;
    Messages::setPresenter(nullptr);
    if (::write(fd, &result, sizeof result) != ssize_t(sizeof result))
        std::_Exit(3);
}

// One number the store answers, from the data file or from the server; -1 on failure.
qint64 fileNumber(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    qint64 value = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return value;
}

qint64 serverNumber(const QString &connection, const char *sql)
{
    PGconn *conn = PQconnectdb(connection.toUtf8().constData());
    PGresult *result = PQexec(conn, sql);
    const qint64 value = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                             ? QByteArray(PQgetvalue(result, 0, 0)).toLongLong()
                             : -1;
    PQclear(result);
    PQfinish(conn);
    return value;
}

void BM_TwoWriters(benchmark::State &state)
{
    const Backend backend = Backend(state.range(0));
    state.SetLabel(backend == Server ? "server" : "files");
    if (backend == Server && !server()->isRunning()) {
        state.SkipWithError(server()->errorString().toUtf8().constData());
        return;
    }
    const int count = writersCount();
    const QByteArray root = qgetenv("TRELVANE_BENCH_DIR");
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir((root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root)) +
                          QStringLiteral("/trelvane-writers-XXXXXX"));
        QString connection;
        if (backend == Server) {
            const QString database = server()->createDatabase();
            if (database.isEmpty()) {
                state.SkipWithError(server()->errorString().toUtf8().constData());
                return;
            }
            connection = server()->connectionString(database);
        }
        DataContext::setServer(connection);
        {
            DataContext creator(dir.path());
            creator.persons().count(); // the table exists before both start
        }
        state.ResumeTiming();
        WriterResult results[2];
        pid_t children[2];
        int pipes[2][2];
        for (int i = 0; i < 2; ++i) {
            if (::pipe(pipes[i]) != 0) {
                state.SkipWithError("no pipe");
                return;
            }
            children[i] = ::fork();
            if (children[i] == 0) {
                ::close(pipes[i][0]);
                writer(dir.path(), count, char('a' + i), pipes[i][1]);
                std::_Exit(0);
            }
            ::close(pipes[i][1]);
        }
        for (int i = 0; i < 2; ++i) {
            if (::read(pipes[i][0], &results[i], sizeof results[i]) != ssize_t(sizeof results[i]))
                state.SkipWithError("a writer ended without its result");
            ::close(pipes[i][0]);
            ::waitpid(children[i], nullptr, 0);
        }
        state.PauseTiming();
        const QString file = QDir(dir.path()).filePath(QStringLiteral("Persons.tps"));
        auto number = [&](const char *sql) {
            return backend == Server ? serverNumber(connection, sql) : fileNumber(file, sql);
        };
        const qint64 rows = number("SELECT count(*) FROM \"Persons\"");
        const qint64 distinct = number("SELECT count(DISTINCT \"ID_PERSON\") FROM \"Persons\"");
        const qint64 titles = number("SELECT count(DISTINCT \"TITLE\") FROM \"Persons\"");
        const qint64 blank = number("SELECT count(*) FROM \"Persons\" WHERE \"TITLE\"=''");
        const int stored = results[0].stored + results[1].stored;
        if (rows < 0 || distinct < 0 || titles < 0 || blank < 0)
            state.SkipWithError("the store could not be counted");
        state.counters["inserts"] = 2.0 * count;
        state.counters["refused"] = results[0].refused + results[1].refused;
        state.counters["blank"] = double(blank);
        state.counters["lost"] = double(stored - (rows - blank));
        state.counters["numbers_given_twice"] = double(rows - distinct);
        state.counters["titles_stored_twice"] = double(rows - blank - titles);
        state.counters["inserts_per_s"] = benchmark::Counter(2.0 * count, benchmark::Counter::kIsRate);
        DataContext::setServer(QString());
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_TwoWriters)->Arg(Files)->Arg(Server)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
