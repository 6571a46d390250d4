#pragma once
// The whole program in a child process of a test: the test program starts
// itself again with a variable of its own set, and the child runs the
// program's entry as main() does, printing every message it is shown.

#include "base/messages.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace trelvane::test {

// Prints every message ("message: caption: text", lines as displayed) and
// answers it with its default button.
class PrintingPresenter : public MessagePresenter {
public:
    MessageButton present(const Message &message) override;
};

// Runs the program's entry with a PrintingPresenter installed; its status.
int runProgramPrinting(int argc, char **argv);

// A run of this test program as a child, to its end.
struct ChildRun {
    int exitCode = -1; // -1: it crashed or did not end
    QString output;    // standard output (after "the child did not end: " when it was killed)
    QString errors;    // standard error
};

// Starts this test program again with `arguments` and the environment `env`
// in `workingDirectory`, as the ordinary user 65534 (through setpriv) when
// `asUser`, and waits at most `waitMs` for it to end; then it is killed.
ChildRun runThisProgram(const QStringList &arguments, const QProcessEnvironment &env,
                        const QString &workingDirectory, bool asUser = false, int waitMs = 300000);

// Once the frame has opened its first dossier, prints "opened" and closes
// the frame, so the program ends through its normal path. Call from a
// Q_COREAPP_STARTUP_FUNCTION in the child (the program makes the application).
void closeFrameOnceOpened();


} // namespace trelvane::test
