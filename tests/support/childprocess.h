#pragma once
// The test binary started again in a child mode: "<test> --child <mode>
// ...", directly or through a wrapper program (such as setpriv, to run as
// another user). Its output is read line by line; it is killed when it goes
// out of scope.

#include <QProcess>
#include <QStringList>

namespace trelvane::test {

class ChildProcess {
public:
    explicit ChildProcess(const QStringList &arguments, const QStringList &wrapper = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Waits until the child writes a line starting with `prefix` (returned in
    // `line`); false when the child ends first. The limit only guards against a hang.
    bool waitForLine(const QString &prefix, QString *line = nullptr, int guardMs = 120000);
    // Waits for the child to end; its exit code, or -1 when it did not end normally.
    int finish(int guardMs = 120000);
    void kill();
    void write(const QByteArray &data);
    QStringList lines() const { return m_lines; }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    void collect();     // the whole lines written so far
    void collectRest(); // and what follows the last one, once the child has ended
    QProcess m_process;
    QStringList m_lines;
};

// Writes `line` on stdout and flushes it: how a child mode tells its test.
void say(const QString &line);

} // namespace trelvane::test
