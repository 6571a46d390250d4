/*
 * Installs test hooks in the error manager and the launcher.
 */
#include "support/windowcase.h"

#include "base/errormanager.h"
#include "platform/launcher.h"

#include <QtGlobal>

namespace trelvane::test {

void failOnFatalMessages()
{
    ErrorManager::instance().setFatalHandler([](const Message &m) {
        // The message is logged before the throw, so its caption and text reach the test output.
        qWarning("fatal message: %s: %s", qPrintable(m.caption), qPrintable(m.text));
        ErrorManager::throwingFatalHandler(m);
    });
}

void recordStartedPrograms(QList<QStringList> *started)
{
    Launcher::setProgramStarter([started](const QString &program, const QStringList &args) {
        // The lambda keeps the raw pointer, so the list must outlive the starter.
        started->append(QStringList{program} + args);
    });
}

} // namespace trelvane::test
