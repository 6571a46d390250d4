#pragma once
// Set-up shared by the tests of windows.

#include <QList>
#include <QStringList>

namespace trelvane::test {

// A fatal message fails the case: its caption and text are printed and it
// is thrown, as the program's own fatal handler would end the program.
void failOnFatalMessages();

// The programs the launcher is asked to start (program, then arguments)
// are appended to `started` instead of being started, until
// Launcher::setProgramStarter({}) is called.
void recordStartedPrograms(QList<QStringList> *started);

} // namespace trelvane::test
