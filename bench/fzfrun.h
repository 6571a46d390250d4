#pragma once
// The yardstick of the fuzzy fills: `fzf --filter <query>` over a file of
// lines, timed by the benchmark's loop.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

namespace trelvane::bench {

// Runs fzf once per iteration of `state`; the lines it matched (last run) go
// into the "rows" counter.
inline void timeFzfFilter(benchmark::State &state, const QString &fzf, const QString &linesFile, const QString &query)
{
    state.SetLabel(query.toStdString());
    qint64 lines = 0;
    for (auto _ : state) {
        QProcess process;
        process.setStandardInputFile(linesFile);
        process.start(fzf, {QStringLiteral("--filter"), query});
        process.waitForFinished(-1);
        lines = process.readAllStandardOutput().count('\n');
    }
    state.counters["rows"] = double(lines);
}

} // namespace trelvane::bench
