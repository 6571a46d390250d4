/*
 * Moves the process into a fresh temporary directory and points XDG_CONFIG_HOME at its config
 * folder; the destructor restores both.
 */
#include "support/testdir.h"

#include <QDir>

namespace trelvane::test {

TestDir::TestDir()
    : m_previousDir(QDir::currentPath())
{
    // Whether the variable is set is kept apart from its value, so a variable that was unset is
    // unset again.
    m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_previousConfig = qgetenv("XDG_CONFIG_HOME");
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QDir(m_dir.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    QDir::setCurrent(m_dir.path());
}

TestDir::~TestDir()
{
    // This runs before m_dir is destroyed, so the folder is no longer current when it is removed.
    QDir::setCurrent(m_previousDir);
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_previousConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace trelvane::test
