// The person list on 1,000,000 persons: opening in stored order (first page
// shown), and filling the fuzzy order, timed side by side with
// `fzf --filter` over the same records ("<id> <title>" lines).
//
// The persons file is built once (titles of two to four words drawn
// deterministically) in <temp>/trelvane-bench-personslist and reused by
// later runs; delete that folder to rebuild it.

#include "bench/fzfrun.h"
#include "data/datacontext.h"
#include "platform/browse.h"
#include "platform/core/globals.h"
#include "platform/launcher.h"
#include "search/core/fuzzyranker.h"
#include "search/persons_list_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdio>

using namespace trelvane;

namespace {

constexpr int PersonCount = 1'000'000;

QString dataDir()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("trelvane-bench-personslist"));
}

QString linesFile() { return QDir(dataDir()).filePath(QStringLiteral("persons.txt")); }

QString makeTitle(QRandomGenerator &random)
{
    static const QStringList given{
        QStringLiteral("Ada"),    QStringLiteral("Basil"),  QStringLiteral("Cora"),   QStringLiteral("Dorian"),
        QStringLiteral("Edith"),  QStringLiteral("Felix"),  QStringLiteral("Greta"),  QStringLiteral("Hugo"),
        QStringLiteral("Iris"),   QStringLiteral("Jasper"), QStringLiteral("Katya"),  QStringLiteral("Leon"),
        QStringLiteral("Mabel"),  QStringLiteral("Nolan"),  QStringLiteral("Opal"),   QStringLiteral("Piers"),
        QStringLiteral("Quinn"),  QStringLiteral("Rose"),   QStringLiteral("Silas"),  QStringLiteral("Thea"),
        QStringLiteral("Ulric"),  QStringLiteral("Vesna"),  QStringLiteral("Wren"),   QStringLiteral("Xavi"),
        QStringLiteral("Yara"),   QStringLiteral("Zeno"),   QStringLiteral("Anneke"), QStringLiteral("Bo")};
    static const QStringList family{
        QStringLiteral("Hill"),      QStringLiteral("Mills"),     QStringLiteral("Thornton"), QStringLiteral("Ashby"),
        QStringLiteral("Okafor"),    QStringLiteral("Lindqvist"), QStringLiteral("Moreau"),   QStringLiteral("Rossi"),
        QStringLiteral("Kowalski"),  QStringLiteral("Nakamura"),  QStringLiteral("Fairweather"), QStringLiteral("Brook"),
        QStringLiteral("Castellano"), QStringLiteral("Dunmore"),  QStringLiteral("Eriksen"),  QStringLiteral("Vance"),
        QStringLiteral("Holloway"),  QStringLiteral("Iverson"),   QStringLiteral("Jaramillo"), QStringLiteral("Keane"),
        QStringLiteral("Larkspur"),  QStringLiteral("Mirren"),    QStringLiteral("Northcott"), QStringLiteral("Pell")};
    static const QStringList extra{QStringLiteral("case"),    QStringLiteral("witness"), QStringLiteral("junior"),
                                   QStringLiteral("senior"),  QStringLiteral("(file)"),  QStringLiteral("north"),
                                   QStringLiteral("harbour"), QStringLiteral("old-town")};
    auto pick = [&random](const QStringList &words) { return words.at(int(random.bounded(quint32(words.size())))); };
    QString title = pick(given) + u' ' + pick(family);
    const quint32 words = 2 + random.bounded(3u); // two to four words
    if (words >= 3)
        title += u' ' + pick(random.bounded(2u) ? family : extra);
    if (words >= 4)
        title += u' ' + pick(extra);
    return title;
}

// Builds the persons file and the lines file once.
bool ensureData()
{
    QDir dir(dataDir());
    if (QFile::exists(dir.filePath(QStringLiteral("complete"))))
        return true;
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    std::fprintf(stderr, "building %d persons in %s (once)...\n", PersonCount, qPrintable(dir.path()));
    QElapsedTimer timer;
    timer.start();

    DataContext ctx(dir.path());
    FileManager &persons = ctx.persons();
    if (!persons.ensureOpened())
        return false;
    const QByteArray schema = persons.schema().toUtf8();
    for (const char *pragma : {"synchronous=OFF", "journal_mode=MEMORY"}) {
        const QByteArray sql = "PRAGMA \"" + schema + "\"." + pragma;
        sqlite3_exec(ctx.connection(), sql.constData(), nullptr, nullptr, nullptr);
    }

    QFile lines(linesFile());
    if (!lines.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&lines);
    QRandomGenerator random(20240601);
    QSet<QString> used;
    for (int i = 0; i < PersonCount; ++i) {
        QString title = makeTitle(random);
        // Titles are unique regardless of case: number the repeats.
        if (used.contains(title.toCaseFolded()))
            title += u' ' + QString::number(i);
        used.insert(title.toCaseFolded());
        if (persons.primeForInsert() != StoreStatus::Ok)
            return false;
        persons.buffer().setText(Per::TITLE, title);
        if (persons.insert() != StoreStatus::Ok)
            return false;
        out << persons.buffer().number(Per::ID_PERSON) << ' ' << title << '\n';
        if (i % 100000 == 99999)
            std::fprintf(stderr, "  %d persons, %lld s\n", i + 1, timer.elapsed() / 1000);
    }
    out.flush();
    lines.close();
    QFile marker(dir.filePath(QStringLiteral("complete")));
    return marker.open(QIODevice::WriteOnly);
}

const QString kQueries[] = {QStringLiteral("rose hill"), QStringLiteral("mills"), QStringLiteral("katya north case")};

// Opening the list in order 1: a fresh context, the window and its first page.
void BM_OpenStoredOrder(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    Glo::setFuzzyState(false);
    for (auto _ : state) {
        DataContext ctx(dataDir());
        ctx.request = SelectRecord;
        PersonsListDialog list(ctx, nullptr);
        benchmark::DoNotOptimize(list.browse()->model()->rowCount());
        if (list.browse()->model()->rowCount() != BrowseModel::PageSize)
            state.SkipWithError("first page not shown");
    }
}
BENCHMARK(BM_OpenStoredOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling on in order 1: the next page.
void BM_StoredOrderNextPage(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    DataContext ctx(dataDir());
    BrowseModel model(ctx, TableId::Persons);
    model.addColumn({Per::ID_PERSON, {}, QStringLiteral("@P###-###P"), 46, {}, {}});
    model.addOrder({});
    model.refill();
    for (auto _ : state) {
        if (!model.canFetchMore(QModelIndex())) {
            state.PauseTiming();
            model.refill();
            state.ResumeTiming();
        }
        model.fetchMore(QModelIndex());
    }
}
BENCHMARK(BM_StoredOrderNextPage)->Unit(benchmark::kMicrosecond);

// Filling order 2 for a query in a list just opened: every person read from
// the store and scored (on worker threads while reading), best first, the
// first page shown. Comparable to fzf, which reads its input every time.
void BM_FuzzyOrderFillCold(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    const QString query = kQueries[state.range(0)];
    state.SetLabel(query.toStdString());
    Glo::setFuzzyState(false);
    DataContext ctx(dataDir());
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Glo::setFuzzyState(false);
        ctx.request = SelectRecord;
        auto list = std::make_unique<PersonsListDialog>(ctx, nullptr);
        list->findChild<QLineEdit *>(QStringLiteral("FUZZYQUERY"))->setText(query);
        state.ResumeTiming();
        list->fuzzyGo();
        rows = list->browse()->model()->computedCount();
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    Glo::setFuzzyState(false);
}
BENCHMARK(BM_FuzzyOrderFillCold)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The next query in the same opening: the persons already read are scored again.
void BM_FuzzyOrderFillWarm(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    const QString query = kQueries[state.range(0)];
    state.SetLabel(query.toStdString());
    Glo::setFuzzyState(false);
    DataContext ctx(dataDir());
    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    list.findChild<QLineEdit *>(QStringLiteral("FUZZYQUERY"))->setText(query);
    list.fuzzyGo(); // reads the persons once
    qint64 rows = 0;
    for (auto _ : state) {
        list.fuzzyGo();
        rows = list.browse()->model()->computedCount();
    }
    state.counters["rows"] = double(rows);
    Glo::setFuzzyState(false);
}
BENCHMARK(BM_FuzzyOrderFillWarm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of filling order 2: reading every person from the store...
void BM_ScanAllPersons(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    DataContext ctx(dataDir());
    for (auto _ : state) {
        std::vector<FuzzyCandidate> candidates;
        candidates.reserve(PersonCount);
        ctx.persons().scan({}, [&](const Record &r) {
            candidates.push_back({r.number(Per::ID_PERSON), r.text(Per::TITLE)});
            return true;
        });
        benchmark::DoNotOptimize(candidates.data());
    }
}
BENCHMARK(BM_ScanAllPersons)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... and scoring them.
void BM_RankAllPersons(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    const QString query = kQueries[state.range(0)];
    state.SetLabel(query.toStdString());
    DataContext ctx(dataDir());
    std::vector<FuzzyCandidate> candidates;
    ctx.persons().scan({}, [&](const Record &r) {
        candidates.push_back({r.number(Per::ID_PERSON), r.text(Per::TITLE)});
        return true;
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(rankFuzzy(query, candidates).size());
}
BENCHMARK(BM_RankAllPersons)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same query through `fzf --filter` over the same million lines.
void BM_FzfFilter(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    if (fzf.isEmpty()) {
        state.SkipWithError("fzf is not installed (bench/fuzzy_vs_fzf.sh installs it): figure skipped");
        return;
    }
    bench::timeFzfFilter(state, fzf, linesFile(), kQueries[state.range(0)]);
}
BENCHMARK(BM_FzfFilter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Closing the list hides the on-screen keyboard: no program is started here.
    Launcher::setProgramStarter([](const QString &, const QStringList &) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
