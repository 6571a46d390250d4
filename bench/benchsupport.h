#pragma once
// What the benchmarks share: programs run to their end and measured, data
// sets built once and kept between runs, stores written without syncing
// while they are built, and the main() of a benchmark that drives windows.

#include "data/datacontext.h"
#include "data/filemanager.h"
#include "platform/launcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <QStringList>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace trelvane::bench {

struct ChildRun {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs a program to its end: wall time, and with `measure` its peak resident
// memory as /usr/bin/time reports it (the kernel's figure for a process
// spawned from this one would include this process's own peak).
inline ChildRun runChild(const QStringList &arguments, bool measure = false)
{
    const QString report = QDir::current().filePath(QStringLiteral("peak.txt"));
    const QStringList command = measure ? QStringList{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"),
                                                      QStringLiteral("%M"), QStringLiteral("-o"), report} +
                                              arguments
                                        : arguments;
    std::vector<QByteArray> bytes;
    for (const QString &a : command)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (measure) {
        QFile peak(report);
        run.ok = run.ok && peak.open(QIODevice::ReadOnly);
        run.peakMb = peak.readAll().trimmed().toDouble() / 1024.0;
    }
    return run;
}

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
