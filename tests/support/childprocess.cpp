/*
 * Runs the test binary again as a child with "--child" and the given arguments, optionally behind
 * a wrapper command, and gathers its stdout as trimmed lines in m_lines. waitForLine and finish
 * both fill m_lines through collect or collectRest, and the destructor kills a child that is still
 * running.
 */
#include "support/childprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace trelvane::test {

ChildProcess::ChildProcess(const QStringList &arguments, const QStringList &wrapper)
{
    // With a wrapper, its first element becomes the program and the test binary one of its
    // arguments; with none, the test binary itself is the program.
    const QStringList own = QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--child")} + arguments;
    const QStringList command = wrapper + own;
    m_process.setProgram(command.first());
    m_process.setArguments(command.mid(1));
    m_process.start();
    m_process.waitForStarted();
}

ChildProcess::~ChildProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void ChildProcess::collect()
{
    while (m_process.canReadLine())
        m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
}

void ChildProcess::collectRest()
{
    collect();
    const QByteArray rest = m_process.readAllStandardOutput();
    for (const QByteArray &l : rest.split('\n')) {
        if (!l.trimmed().isEmpty())
            m_lines.append(QString::fromUtf8(l).trimmed());
    }
}

bool ChildProcess::waitForLine(const QString &prefix, QString *line, int guardMs)
{
    QElapsedTimer guard;
    guard.start();
    // seen starts at 0, so lines gathered by earlier calls are searched as well.
    qsizetype seen = 0;
    for (;;) {
        // Once the child has ended or the guard has run out, the unterminated tail is read too,
        // and after one last search the call gives up.
        const bool ended = m_process.state() == QProcess::NotRunning || guard.elapsed() > guardMs;
        if (ended)
            collectRest();
        else
            collect(); // only whole lines: the child flushes each line at once
        for (; seen < m_lines.size(); ++seen) {
            if (m_lines[seen].startsWith(prefix)) {
                if (line)
                    *line = m_lines[seen];
                return true;
            }
        }
        if (ended)
            return false;
        m_process.waitForReadyRead(100);
    }
}

int ChildProcess::finish(int guardMs)
{
    // On a timeout the child is left running and -1 is returned; a crash also gives -1.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(guardMs))
        return -1;
    collectRest();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ChildProcess::kill()
{
    m_process.kill(); // SIGKILL
    m_process.waitForFinished();
}

void ChildProcess::write(const QByteArray &data)
{
    m_process.write(data);
    m_process.waitForBytesWritten();
}

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace trelvane::test
