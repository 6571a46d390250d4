#pragma once
// Pieces the fuzz harnesses share: a scratch folder and quiet Qt warnings.

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

namespace trelvane::fuzz {

// A scratch folder for the whole run, in memory when the system offers a
// memory file system: files there are written through at no cost, so the
// fuzzer spends its time in the parsers rather than waiting for the disk.
inline QTemporaryDir &scratchFolder()
{
    static QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm/trelvane-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/trelvane-fuzz-XXXXXX"));
    return folder;
}

// Qt's warnings about malformed input (there are many) are not failures.
inline void quietQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

} // namespace trelvane::fuzz
