// The person list on 1,000,000 persons: opening in stored order (first page
// shown), opening to the fuzzy order's first page (cold and warm), the
// longest pass of the read-ahead, a refill, and `fzf --filter` over the same
// records ("<id> <title>" lines). bench/run_anchors.sh sets these beside
// fzy and fzf run on the same lines.
//
// The persons file is built once (titles of two to four words drawn
// deterministically) in <temp>/trelvane-bench-personslist and reused by
// later runs; delete that folder to rebuild it.

#include "bench/benchsupport.h"
#include "bench/fzfrun.h"
#include "data/datacontext.h"
#include "platform/browse.h"
#include "base/globals.h"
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
#include <ctime>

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
    bench::DataSet set(dataDir(), "persons", PersonCount);
    if (set.ready())
        return true;
    QElapsedTimer timer;
    timer.start();

    DataContext ctx(dataDir());
    FileManager &persons = ctx.persons();
    if (!bench::writeFast(ctx, persons))
        return false;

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
    return set.complete();
}

// The queries typed (index 3: none, the fuzzy state being set from an
// earlier opening, so the list opens in order 2 on every person).
const QString kQueries[] = {QStringLiteral("rose hill"), QStringLiteral("mills"), QStringLiteral("katya north case"),
                            QString()};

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

// What the user waits for: from opening the person list (the window built
// and shown) to the first filled page of the fuzzy order, with the query
// typed and `?FUZZYGO` pressed at once (no idle time for reading ahead: the
// worst case). Query 3 opens with the fuzzy state set and no query.
//   cold: a new data context each time (a window that has not listed the
//         persons yet; the file itself is in the system's cache);
//   warm: the second and later openings in one context, the file unchanged.
enum class Cache { Cold, Warm };

void openToFirstPage(benchmark::State &state, Cache cache)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    const QString query = kQueries[state.range(0)];
    state.SetLabel((cache == Cache::Cold ? "cache=cold query=" : "cache=warm query=") +
                   (query.isEmpty() ? std::string("(none, fuzzy state set)") : query.toStdString()));
    auto open = [&](DataContext &ctx) {
        Glo::setFuzzyState(query.isEmpty());
        ctx.request = SelectRecord;
        auto list = std::make_unique<PersonsListDialog>(ctx, nullptr);
        list->show();
        if (!query.isEmpty()) {
            list->findChild<QLineEdit *>(QStringLiteral("FUZZYQUERY"))->setText(query);
            list->fuzzyGo();
        }
        return list;
    };
    std::unique_ptr<DataContext> ctx;
    if (cache == Cache::Warm) {
        ctx = std::make_unique<DataContext>(dataDir());
        open(*ctx); // the first opening
    }
    qint64 rows = 0;
    for (auto _ : state) {
        if (cache == Cache::Cold) {
            state.PauseTiming();
            ctx.reset();
            ctx = std::make_unique<DataContext>(dataDir());
            state.ResumeTiming();
        }
        auto list = open(*ctx);
        rows = list->browse()->model()->computedCount();
        if (list->browse()->order() != 2 || list->browse()->model()->rowCount() == 0)
            state.SkipWithError("the fuzzy order's first page is not shown");
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    Glo::setFuzzyState(false);
}

void BM_OpenToFirstPageCold(benchmark::State &state) { openToFirstPage(state, Cache::Cold); }
BENCHMARK(BM_OpenToFirstPageCold)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OpenToFirstPageWarm(benchmark::State &state) { openToFirstPage(state, Cache::Warm); }
BENCHMARK(BM_OpenToFirstPageWarm)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// CPU time of the calling thread (a pass's own work, whatever else the machine runs).
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// While the user types: the list reads the persons ahead between key
// presses. Each pass of the event loop is timed from the window's showing
// until every person is read; the longest is how long a key press may wait
// (its thread CPU time beside it: on a busy machine the wall time includes
// waiting for a core).
void BM_ReadAheadLongestPass(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    state.SetLabel("cache=cold");
    Glo::setFuzzyState(false);
    {
        // The process's first window paint sets up the fonts: not the list's work.
        DataContext ctx(dataDir());
        ctx.request = SelectRecord;
        PersonsListDialog list(ctx, nullptr);
        list.show();
        QCoreApplication::processEvents();
    }
    double longest = 0;
    double longestCpu = 0;
    int passes = 0;
    for (auto _ : state) {
        DataContext ctx(dataDir());
        ctx.request = SelectRecord;
        PersonsListDialog list(ctx, nullptr);
        list.show();
        passes = 0;
        QElapsedTimer pass;
        while (!list.readAheadDone() && passes < 100000) {
            pass.start();
            const double cpu = threadCpuMs();
            QCoreApplication::processEvents();
            longest = std::max(longest, double(pass.nsecsElapsed()) / 1e6);
            longestCpu = std::max(longestCpu, threadCpuMs() - cpu);
            ++passes;
        }
        if (!list.readAheadDone())
            state.SkipWithError("the persons were not read ahead");
    }
    state.counters["longest_pass_ms"] = longest;
    state.counters["longest_pass_cpu_ms"] = longestCpu;
    state.counters["passes"] = passes;
}
BENCHMARK(BM_ReadAheadLongestPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The next query in the same opening (cache warm): the persons already read
// are scored again.
void BM_FuzzyOrderFillWarm(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the persons file");
        return;
    }
    const QString query = kQueries[state.range(0)];
    state.SetLabel("cache=warm query=" + query.toStdString());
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
    return trelvane::bench::runWindowBenchmarks(argc, argv);
}
