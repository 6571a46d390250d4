#pragma once
// The whole program in a child process of a test: the test program starts
// itself again with a variable of its own set, and the child runs the
// program's entry as main() does, printing every message it is shown.

#include "platform/core/messages.h"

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

// Once the frame has opened its first dossier, prints "opened" and closes
// the frame, so the program ends through its normal path. Call from a
// Q_COREAPP_STARTUP_FUNCTION in the child (the program makes the application).
void closeFrameOnceOpened();

// A child run to its end.
struct ChildRun {
    int exitCode = -1; // -1 when it crashed or did not end
    QString output;    // standard output and error
};

// Runs this test program again with `arguments` in the working directory
// `home` and the environment `env`, and waits (5 minutes at most) for its end.
ChildRun runChildToEnd(const QStringList &arguments, const QString &home, const QProcessEnvironment &env);

} // namespace trelvane::test
