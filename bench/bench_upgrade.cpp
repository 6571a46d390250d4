// Converting an annotation file of 100,000 annotations of about 1 KB each
// from the oldest layout, with the "File Conversion" window: the total time
// and the longest pass of the event loop while it copies, against the
// sqlite3 program copying the same rows into a new file of the same schema
// with one INSERT INTO ... SELECT, in the same run.
//
// Files live in $TRELVANE_BENCH_DIR, else the temporary folder (a real disk:
// the conversion syncs at every commit and at the replacement).

#include "upgrade/core/layoutfile.h"
#include "upgrade/core/layoutupgrade.h"
#include "upgrade/file_conversion.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

using namespace trelvane;

namespace {

constexpr int kAnnotations = 100000;
constexpr int kTextSize = 1000;

QString benchRoot()
{
    const QByteArray configured = qgetenv("TRELVANE_BENCH_DIR");
    return configured.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(configured);
}

// The old file, written once: 100,000 annotations in layout 1.
const QString &pristineFile()
{
    static QTemporaryDir dir(benchRoot() + QStringLiteral("/trelvane-bench-upgrade-XXXXXX"));
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("Pic_Inf.tps"));
        LayoutFile old(*layoutVersions(UpgradeTable::PicsInformation).front().def);
        if (old.create(file) != StoreError::None || old.begin(LayoutFile::Lock::Write, 1000) != StoreError::None)
            qFatal("cannot write the old file");
        QString text;
        for (int i = 1; i <= kAnnotations; ++i) {
            text = QStringLiteral("Annotation %1: ").arg(i);
            while (text.size() < kTextSize)
                text += QStringLiteral("a note on the picture, ");
            text.truncate(kTextSize);
            if (old.add({1 + i / 10, i, text}) != StoreError::None)
                qFatal("cannot write the old file");
        }
        if (old.commit() != StoreError::None)
            qFatal("cannot write the old file");
        return file;
    }();
    return path;
}

// CPU time of the calling thread, in milliseconds: the work of a pass, apart
// from the time other processes of a busy machine take.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::unique_ptr<QTemporaryDir> freshCopy()
{
    auto dir = std::make_unique<QTemporaryDir>(benchRoot() + QStringLiteral("/trelvane-bench-XXXXXX"));
    if (!QFile::copy(pristineFile(), dir->filePath(QStringLiteral("Pic_Inf.tps"))))
        qFatal("cannot copy the old file");
    return dir;
}

void BM_ConvertWithWindow(benchmark::State &state)
{
    double longestPassMs = 0;
    double longestPassCpuMs = 0;
    double finishMs = 0;
    int slowPasses = 0;
    int passes = 0;
    for (auto _ : state) {
        auto dir = freshCopy();
        QElapsedTimer total;
        QElapsedTimer pass;
        QElapsedTimer replace;
        double passCpu = -1;
        total.start();
        const int result = LayoutUpgrade::upgrade(
            QStringLiteral("Pics_Information"), QStringLiteral("Pic_Inf.tps"), dir->path(), [&](Conversion &conversion) {
                FileConversion window(conversion);
                // A pass of the event loop: from the end of one batch to the end
                // of the next (the batch itself and whatever else the loop did).
                QObject::connect(&window, &FileConversion::batchDone, &window, [&](int) {
                    if (pass.isValid()) {
                        const double ms = pass.nsecsElapsed() / 1e6;
                        longestPassMs = std::max(longestPassMs, ms);
                        slowPasses += ms > 30 ? 1 : 0;
                        ++passes;
                        longestPassCpuMs = std::max(longestPassCpuMs, threadCpuMs() - passCpu);
                    }
                    pass.start();
                    passCpu = threadCpuMs();
                    if (conversion.processed() == conversion.total() && !replace.isValid())
                        replace.start(); // the end of the file: the last commit and the replacement follow
                });
                return window.runConversion();
            });
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        finishMs = replace.nsecsElapsed() / 1e6;
        if (result != 0)
            state.SkipWithError("the conversion failed");
    }
    state.counters["records"] = kAnnotations;
    state.counters["longest_pass_ms"] = longestPassMs;
    state.counters["longest_pass_cpu_ms"] = longestPassCpuMs;
    state.counters["finish_ms"] = finishMs;
    state.counters["passes"] = passes / double(state.iterations());
    state.counters["passes_over_30ms"] = slowPasses / double(state.iterations());
}

// The yardstick: the sqlite3 program copying the same rows into a new file
// made with the same schema, with the same journal and syncs.
void BM_Sqlite3InsertSelect(benchmark::State &state)
{
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        state.SkipWithError("the sqlite3 program is not installed");
        return;
    }
    for (auto _ : state) {
        auto dir = freshCopy();
        const QString target = dir->filePath(QStringLiteral("Pic_Inf$tmp.tps"));
        {
            LayoutFile made(*layoutVersions(UpgradeTable::PicsInformation).back().def);
            if (made.create(target) != StoreError::None)
                qFatal("cannot make the new file");
        }
        const QString script =
            QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; ATTACH '%1' AS old; "
                           "INSERT INTO main.Pics_Information(ID_PICTURE, ID_INFORMATION, TITLE, INFORMATION) "
                           "SELECT ID_PICTURE, ID_INFORMATION, '', substr(INFORMATION, 1, 64000) "
                           "FROM old.Pics_Information WHERE ID_INFORMATION <> 0 ORDER BY rowid;")
                .arg(dir->filePath(QStringLiteral("Pic_Inf.tps")));
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(sqlite3, {target, script});
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["records"] = kAnnotations;
}

} // namespace

BENCHMARK(BM_ConvertWithWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3InsertSelect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    pristineFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
