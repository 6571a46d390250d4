// The store on the data files and on a PostgreSQL server side by side, through
// the same file and relation managers: insert 10,000 persons, read them in key
// order, fetch 10,000 by key, and the cascade delete of a person with 1,000
// pictures × 3 annotations, 1,000 events and 1,000 pins. The server is a
// private one on a Unix socket, started for the run (as the tests start it);
// files live in /dev/shm when it exists, else the temporary folder.

#include "data/datacontext.h"
#include "support/pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace trelvane;

namespace {

constexpr int kPersons = 10000;
constexpr int kChildren = 1000;
constexpr int kAnnotationsPerPicture = 3;

enum Backend { Files = 0, Server = 1 };

test::PgTestServer *server()
{
    static std::unique_ptr<test::PgTestServer> instance;
    if (!instance) {
        instance = std::make_unique<test::PgTestServer>();
        qAddPostRoutine([] { instance.reset(); });
    }
    return instance.get();
}

// A fresh, empty store of the given backend; its folder (files) lives as long as the object.
struct Store {
    explicit Store(Backend backend)
    {
        const QString root = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/trelvane-bench-XXXXXX"));
        if (backend == Server) {
            const QString database = server()->createDatabase();
            DataContext::setServer(database.isEmpty() ? QString() : server()->connectionString(database));
            ok = !database.isEmpty();
        } else {
            DataContext::setServer(QString());
        }
        context = std::make_unique<DataContext>(dir->path());
    }
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<DataContext> context;
    bool ok = true;
};

QString title(int i) { return QStringLiteral("Person %1 of the bench").arg(kPersons - i); }

qint32 add(FileManager &file, const std::function<void(Record &)> &fill)
{
    if (file.primeForInsert() != StoreStatus::Ok)
        return 0;
    fill(file.buffer());
    if (file.insert() != StoreStatus::Ok)
        return 0;
    const int key = file.def().autoNumberKey();
    return key < 0 ? 1 : file.buffer().number(file.def().keys[size_t(key)].fields.front());
}

void insertPersons(DataContext &context)
{
    for (int i = 0; i < kPersons; ++i)
        add(context.persons(), [&](Record &r) { r.setText(Per::TITLE, title(i)); });
}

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
        store.context->persons().count();
        state.ResumeTiming();
        insertPersons(*store.context);
        state.PauseTiming();
        if (store.context->persons().count() != kPersons)
            state.SkipWithError("persons missing");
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
        for (int i = 1; i <= kPersons; ++i) {
            persons.buffer().setNumber(Per::ID_PERSON, i);
            if (persons.fetch(Per::ID_Persons_Key) != StoreStatus::Ok)
                state.SkipWithError("person missing");
        }
    }
    state.SetLabel(backend == Server ? "server" : "files");
}
BENCHMARK(BM_Fetch10000ByKey)->Arg(Files)->Arg(Server)->Unit(benchmark::kMillisecond);

void BM_CascadeDelete(benchmark::State &state)
{
    const Backend backend = Backend(state.range(0));
    if (!checkServer(state, backend))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        Store store(backend);
        DataContext &c = *store.context;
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
        c.information().count();
        c.relationships().count();
        c.persons().buffer().setNumber(Per::ID_PERSON, anna);
        c.persons().fetch(Per::ID_Persons_Key);
        state.ResumeTiming();
        if (c.relation(TableId::Persons).deleteRecord(false) != StoreStatus::Ok)
            state.SkipWithError("delete failed");
        state.PauseTiming();
        if (c.pictures().count() != 0 || c.picsInformation().count() != 0)
            state.SkipWithError("children left");
        store.context.reset();
        state.ResumeTiming();
    }
    state.SetLabel(backend == Server ? "server" : "files");
}
BENCHMARK(BM_CascadeDelete)->Arg(Files)->Arg(Server)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
