#pragma once
// What the benchmarks share: data sets built once and kept between runs,
// stores written without syncing while they are built, and the main() of a
// benchmark that drives windows.

#include "data/datacontext.h"
#include "data/filemanager.h"
#include "platform/launcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace trelvane::bench {

// A data set kept in `dir` between runs. ready() is true when an earlier run
// completed it; otherwise the folder is emptied for building and complete()
// marks it done at the end.
class DataSet {
public:
    DataSet(const QString &dir, const char *what, int count) : m_dir(dir)
    {
        m_ready = QFile::exists(m_dir.filePath(QStringLiteral("complete")));
        if (m_ready)
            return;
        m_dir.removeRecursively();
        QDir().mkpath(m_dir.path());
        std::fprintf(stderr, "building %d %s in %s (once)...\n", count, what, qPrintable(m_dir.path()));
    }
    bool ready() const { return m_ready; }
    bool complete()
    {
        QFile marker(m_dir.filePath(QStringLiteral("complete")));
        return marker.open(QIODevice::WriteOnly);
    }

private:
    QDir m_dir;
    bool m_ready = false;
};

// Opens `file` for building a data set: writes are not synced and the
// journal stays in memory (never for the program's own files).
inline bool writeFast(DataContext &ctx, FileManager &file)
{
    if (!file.ensureOpened())
        return false;
    const QByteArray schema = file.schema().toUtf8();
    for (const char *pragma : {"synchronous=OFF", "journal_mode=MEMORY"}) {
        const QByteArray sql = "PRAGMA \"" + schema + "\"." + pragma;
        sqlite3_exec(ctx.connection(), sql.constData(), nullptr, nullptr, nullptr);
    }
    return true;
}

// main() of a benchmark that drives windows: on the offscreen platform unless
// another is named, and without starting programs (closing a list hides the
// on-screen keyboard).
inline int runWindowBenchmarks(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Launcher::setProgramStarter([](const QString &, const QStringList &) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace trelvane::bench
