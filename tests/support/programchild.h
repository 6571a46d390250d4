#pragma once
// The whole program in a child process of a test: the test program starts
// itself again with a variable of its own set, and the child runs the
// program's entry as main() does, printing every message it is shown.

#include "base/messages.h"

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

} // namespace trelvane::test
