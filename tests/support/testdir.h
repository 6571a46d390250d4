#pragma once
// A temporary working directory for one test: the data files and the
// settings file land in it, and the previous working directory and
// XDG_CONFIG_HOME come back when it goes.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace trelvane::test {

class TestDir {
public:
    TestDir();
    ~TestDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    QByteArray m_previousConfig;
    bool m_hadConfig = false;
};

} // namespace trelvane::test
