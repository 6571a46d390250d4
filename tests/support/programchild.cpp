/*
 * Runs the program inside a child of the test program and reports what it printed. runChildToEnd
 * starts this same executable again and collects its output, runProgramPrinting runs the program's
 * entry with every message printed to standard output, and closeFrameOnceOpened ends the child's
 * run through the frame's own close once it has opened.
 */
#include "support/programchild.h"

#include "shell/bg.h"
#include "shell/entry.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <cstdio>

namespace trelvane::test {

MessageButton PrintingPresenter::present(const Message &message)
{
    std::printf("message: %s: %s\n", qPrintable(message.caption), qPrintable(message.displayText()));
    std::fflush(stdout);
    // A message with no default button is answered Ok.
    return message.defaultButton != MessageButton::None ? message.defaultButton : MessageButton::Ok;
}

ChildRun runChildToEnd(const QStringList &arguments, const QString &home, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(home);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildRun run;
    // Waits at most 300000 ms; a child that fails to start or runs over is killed and reaped, and
    // its output gets a prefix.
    if (!child.waitForStarted() || !child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        run.output = QStringLiteral("the child did not end: ");
    }
    // Standard error is appended after standard output, so both end up in output.
    run.output += QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    // A crash or kill gives -1 instead of an exit code.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

int runProgramPrinting(int argc, char **argv)
{
    PrintingPresenter presenter;
    Messages::setPresenter(&presenter);
    const int status = runTrelvane(argc, argv);
    Messages::setPresenter(nullptr);
    return status;
}

void closeFrameOnceOpened()
{
    // Parented to the application so it goes with it; it polls every 20 ms because the frame may
    // not exist yet.
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (Bg *frame = Bg::current(); frame && frame->isOpened()) {
            std::printf("opened\n");
            std::fflush(stdout);
            // Stopped before closing, so closeDown runs only once.
            timer->stop();
            frame->closeDown();
        }
    });
    timer->start(20);
}

} // namespace trelvane::test
