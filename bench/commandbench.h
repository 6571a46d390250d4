#pragma once
// What the benchmarks that time whole commands share: running a program as
// a child from its start to its end, with its time and its peak memory, the
// program's own binary beside the benchmarks, and medians.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace trelvane::bench {

struct CommandRun {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0; // with `measure`: the child's largest resident set
};

// Runs `program` with `arguments` in `directory` (empty: this one) to its
// end, its standard output discarded; ok when it exits with status 0. With
// `measure` it runs under /usr/bin/time for its peak memory (the kernel's
// figure for a child spawned from this process would include this
// process's own peak).
inline CommandRun runCommand(const QString &program, const QStringList &arguments, const QString &directory = {},
                             bool measure = false)
{
    const QString report = QDir::temp().filePath(QStringLiteral("trelvane-bench-peak-%1.txt").arg(::getpid()));
    const QStringList command = measure ? QStringList{QStringLiteral("/usr/bin/time"),
                                                      QStringLiteral("-f"),
                                                      QStringLiteral("%M"),
                                                      QStringLiteral("-o"),
                                                      report,
                                                      program} +
                                              arguments
                                        : QStringList{program} + arguments;
    std::vector<QByteArray> texts;
    for (const QString &argument : command)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray where = QFile::encodeName(directory);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, where.constData());
    CommandRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "%s cannot be started: %s\n", argv[0], std::strerror(spawned));
        return run;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (measure) {
        QFile peak(report);
        run.ok = run.ok && peak.open(QIODevice::ReadOnly);
        run.peakMb = peak.readAll().trimmed().toDouble() / 1024.0;
        peak.remove();
    }
    if (!run.ok)
        std::fprintf(stderr, "%s failed\n", qPrintable(command.join(QLatin1Char(' '))));
    return run;
}

// The program's own binary: $TRELVANE_PROGRAM, else the one the build put
// beside the folder of the benchmarks.
inline QString programPath()
{
    const QByteArray configured = qgetenv("TRELVANE_PROGRAM");
    if (!configured.isEmpty())
        return QString::fromLocal8Bit(configured);
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../trelvane"));
}

// Where the benchmark keeps its files: $TRELVANE_BENCH_DIR, else the temporary folder.
inline QString benchRoot()
{
    const QByteArray configured = qgetenv("TRELVANE_BENCH_DIR");
    return configured.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(configured);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Reads every file of `folder` once, so the runs after it start with the
// files in the page cache.
inline void warmUp(const QString &folder)
{
    std::vector<char> buffer(1 << 20);
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            while (file.read(buffer.data(), qint64(buffer.size())) > 0) {
            }
    }
}

} // namespace trelvane::bench
