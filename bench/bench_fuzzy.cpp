// Speed of the fuzzy score and of ranking a million persons, side by side
// with `fzf --filter` over the same records (when fzf is installed).
//
// Persons: 1,000,000 titles of two to four words drawn deterministically from
// word lists in mixed case; record text "<id> <title>".

#include "search/core/fuzzymatch.h"
#include "search/core/fuzzymatcher.h"
#include "search/core/fuzzyranker.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>
#include <vector>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

// Sizes the person list and is also the item count reported for the fzf run, whose input file
// holds one line per person.
constexpr int PersonCount = 1'000'000;
const char16_t *const TwoWordQuery = u"anna berg";
const char16_t *const OneWordQuery = u"mill";

// Builds the list once, on first call, as a function-local static. The fixed seed 4242 gives the
// same titles on every run, so the benchmarks here and the fzf file all see identical records.
const std::vector<FuzzyCandidate> &persons()
{
    static const std::vector<FuzzyCandidate> rows = [] {
        const QStringList first{u"anna"_s,  u"bernd"_s,  u"clara"_s,  u"dieter"_s, u"elif"_s,   u"frank"_s,
                                u"greta"_s, u"hannes"_s, u"ilse"_s,   u"jonas"_s,  u"karin"_s,  u"lukas"_s,
                                u"maria"_s, u"nils"_s,   u"olga"_s,   u"paul"_s,   u"rosa"_s,   u"stefan"_s,
                                u"tina"_s,  u"uwe"_s,    u"vera"_s,   u"walter"_s, u"yusuf"_s,  u"zoe"_s,
                                u"jean-luc"_s, u"renée"_s, u"søren"_s, u"o'brien"_s};
        const QStringList last{u"berger"_s,  u"müller"_s,  u"schmidt"_s, u"schneider"_s, u"fischer"_s,
                               u"weber"_s,   u"meyer"_s,   u"wagner"_s,  u"becker"_s,    u"schulz"_s,
                               u"hoffmann"_s, u"koch"_s,   u"richter"_s, u"klein"_s,     u"wolf"_s,
                               u"neumann"_s, u"schwarz"_s, u"braun"_s,   u"zimmermann"_s, u"krüger"_s,
                               u"hartmann"_s, u"lange"_s,  u"werner"_s,  u"krause"_s,    u"lehmann"_s,
                               u"straße"_s,  u"bergmann"_s, u"annaberg"_s, u"miller"_s,   u"fuchs"_s};
        const QStringList extra{u"case"_s,  u"dossier"_s, u"witness"_s, u"senior"_s, u"junior"_s,
                                u"(old)"_s, u"file-2"_s,  u"north"_s,   u"south"_s,  u"red"_s};
        // Styles 0 and 1 give lower and upper case, and 2 and 3 capitalise the first letter, so
        // with bounded(4) about half the words start with a capital. The default case indexes
        // w[0], which relies on every list word being non-empty.
        auto styled = [](QString w, quint32 style) {
            switch (style) {
            case 0:
                return w;
            case 1:
                return w.toUpper();
            default:
                w[0] = w[0].toUpper();
                return w;
            }
        };
        QRandomGenerator random(4242);
        std::vector<FuzzyCandidate> out;
        out.reserve(PersonCount);
        for (int i = 0; i < PersonCount; ++i) {
            // bounded(3) yields 0 to 2, so titles have 2 to 4 words. For example, words = 4 runs
            // the extra loop for w = 2 and 3, appending two extras after the first and last names.
            const int words = 2 + int(random.bounded(3));
            QString title = styled(first.at(random.bounded(int(first.size()))), random.bounded(4));
            title += u' ' + styled(last.at(random.bounded(int(last.size()))), random.bounded(4));
            for (int w = 2; w < words; ++w)
                title += u' ' + styled(extra.at(random.bounded(int(extra.size()))), random.bounded(4));
            // Ids run from 1 to PersonCount, not from 0.
            out.push_back(FuzzyCandidate{i + 1, title});
        }
        return out;
    }();
    return rows;
}

// (a) One score: the split query is cached, so this is the per-record cost
// inside a list fill.
void BM_FuzzyMatchPerCall(benchmark::State &state)
{
    // Called before any FuzzyMatch in each benchmark, since the benchmarks may run in any
    // selection.
    FuzzyMatcher::initialize();
    // Arg(2) selects the two-word query and Arg(1) selects the one-word query.
    const QString query = QString::fromUtf16(state.range(0) == 2 ? TwoWordQuery : OneWordQuery);
    const auto &rows = persons();
    std::vector<QString> texts;
    // The 1024 record texts are built before the timed loop, so only scoring is measured.
    for (int i = 0; i < 1024; ++i)
        texts.push_back(fuzzyRecordText(rows[size_t(i)].id, rows[size_t(i)].title));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FuzzyMatch(query, texts[i]));
        // Because 1024 is a power of two, the mask wraps the index: 1023 + 1 = 1024, and 1024 &
        // 1023 = 0.
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FuzzyMatchPerCall)->Arg(1)->Arg(2);

// The same with the record text built per call, as a list would without the ranker.
void BM_FuzzyMatchWithRecordText(benchmark::State &state)
{
    FuzzyMatcher::initialize();
    const QString query = QString::fromUtf16(TwoWordQuery);
    const auto &rows = persons();
    size_t i = 0;
    for (auto _ : state) {
        // Builds the record text inside the timed loop, so its cost is counted. The index walks
        // all million rows and wraps by modulo.
        benchmark::DoNotOptimize(FuzzyMatch(query, fuzzyRecordText(rows[i].id, rows[i].title)));
        i = (i + 1) % rows.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FuzzyMatchWithRecordText);

// An annotation-sized text: a title, a picture number, 64,000 characters of
// blank-padded annotation and its number; the words sit near the start.
void BM_FuzzyMatchLongText(benchmark::State &state)
{
    FuzzyMatcher::initialize();
    const QString query = QString::fromUtf16(TwoWordQuery);
    QString annotation = u"Anna at the lake with Berger and friends"_s;
    // Pads with spaces to exactly 64,000 characters. With the 16-character prefix and the
    // 4-character suffix, the text is 64,020 characters long.
    annotation = annotation.leftJustified(64000, u' ');
    const QString text = u"Holiday 1998 12 "_s + annotation + u" 345"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(FuzzyMatch(query, text));
    // Counts UTF-16 units at two bytes each, so each iteration covers 64,020 × 2 = 128,040 bytes.
    state.SetBytesProcessed(state.iterations() * text.size() * qint64(sizeof(char16_t)));
}
BENCHMARK(BM_FuzzyMatchLongText)->Unit(benchmark::kMicrosecond);

// (b) Ranking all persons: arg 0 = every core, 1 = the calling thread only.
void BM_RankMillion(benchmark::State &state)
{
    FuzzyMatcher::initialize();
    const QString query = QString::fromUtf16(TwoWordQuery);
    const auto &rows = persons();
    // The benchmark argument becomes the thread count. Argument 0 means every core and 1 means the
    // calling thread only, as the comment above states.
    const FuzzyRankOptions options{.minScore = PersonListMinScore, .threads = int(state.range(0))};
    size_t hits = 0;
    for (auto _ : state) {
        const auto ranked = rankFuzzy(query, rows, options);
        hits = ranked.size();
        // Passing the data pointer keeps the ranking result from being optimised away.
        benchmark::DoNotOptimize(ranked.data());
    }
    // Holds the hit count of the last iteration only.
    state.counters["hits"] = double(hits);
    // When threads is 0, the counter reports QThread::idealThreadCount() instead.
    state.counters["threads"] = options.threads > 0 ? options.threads : QThread::idealThreadCount();
    state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}
// Uses real time because Google Benchmark otherwise reports the main thread's CPU time, which
// would leave out the work of other threads.
BENCHMARK(BM_RankMillion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// (c) fzf --filter over the same records written one per line: the whole
// process (start, reading the file, matching, sorting, printing to /dev/null).
QString fzfProgram() { return QStandardPaths::findExecutable(u"fzf"_s); }

// Skips with an error, rather than failing, when fzf is not found on the PATH.
void BM_FzfFilterMillion(benchmark::State &state)
{
    const QString fzf = fzfProgram();
    if (fzf.isEmpty()) {
        state.SkipWithError("fzf is not installed (bench/fuzzy_vs_fzf.sh installs it)");
        return;
    }
    // Declared static so the records file survives between runs of this benchmark within the
    // process. The directory is removed when the static is destroyed at exit.
    static QTemporaryDir dir;
    const QString input = dir.filePath(u"persons.txt"_s);
    // Writes the file only if it does not already exist, so the million lines are generated once
    // per process.
    if (!QFile::exists(input)) {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the records file");
            return;
        }
        QByteArray chunk;
        for (const FuzzyCandidate &p : persons()) {
            chunk += QByteArray::number(p.id) + ' ' + p.title.toUtf8() + '\n';
            // Flushes the buffer each time it exceeds 1 << 20 = 1,048,576 bytes, which bounds
            // memory use. The final write after the loop writes the remainder.
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
    }
    const QString query = QString::fromUtf16(TwoWordQuery);
    const QString output = dir.filePath(u"fzf-out.txt"_s);
    bool first = true;
    for (auto _ : state) {
        QProcess process;
        process.setStandardInputFile(input);
        // The first run keeps its output to count the matches.
        process.setStandardOutputFile(first ? output : QProcess::nullDevice());
        first = false;
        // Manual time covers everything from process start to exit, and it is the only time
        // reported.
        const auto start = std::chrono::steady_clock::now();
        process.start(fzf, {u"--filter"_s, query});
        // A timeout of -1 waits without limit.
        process.waitForFinished(-1);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Only an abnormal exit, such as a crash, stops the benchmark. The exit code is not
        // inspected.
        if (process.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("fzf did not finish normally");
            return;
        }
    }
    QFile result(output);
    if (result.open(QIODevice::ReadOnly))
        state.counters["hits"] = double(result.readAll().count('\n'));
    state.SetItemsProcessed(state.iterations() * qint64(PersonCount));
}
// A fixed five iterations, because each one starts fzf over a million lines.
BENCHMARK(BM_FzfFilterMillion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Constructed before the benchmarks run and kept alive until main returns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Checked after Initialize has removed the flags it knows, so any argument left over makes the
    // program exit with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
