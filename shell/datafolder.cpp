#include "shell/datafolder.h"

#include "data/tables.h"
#include "platform/core/messages.h"
#include "shell/commandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cerrno>
#include <sys/stat.h>

namespace trelvane {

namespace {
bool refuse(const QString &folder, const QString &reason)
{
    Messages::show(QString::fromUtf16(applicationName),
                   QStringLiteral("Cannot use the data folder ") + QDir::toNativeSeparators(folder) +
                       QStringLiteral("|") + reason,
                   MessageIcon::Exclamation, int(MessageButton::Ok));
    return false;
}
// Creates `path` with every missing folder above it, each for this user
// alone (the dossiers are nobody else's business, whatever the umask);
// folders that exist keep their mode and group. 0 or the system's error.
int makeFolders(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        const QByteArray folder = native.left(end);
        if (::mkdir(folder.constData(), 0700) == 0)
            continue;
        const int error = errno;
        struct stat info;
        if (error != EEXIST)
            return error;
        if (::stat(folder.constData(), &info) != 0)
            return errno;
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
    }
    return 0;
}
} // namespace

QString defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QString::fromUtf16(applicationName);
}

bool holdsDataFiles(const QString &folder)
{
    const QDir dir(folder);
    for (int id = 0; id < TableCount; ++id) {
        const TableDef &table = tableDef(TableId(id));
        if (!table.isAlias() && QFileInfo::exists(dir.filePath(QString::fromLatin1(table.fileName))))
            return true;
    }
    return false;
}

QString folderWithoutDataOption()
{
    // A terminal started in the home folder must not scatter new data files
    // there, apart from the ones the menu's start uses.
    return holdsDataFiles(QDir::currentPath()) ? QDir::currentPath() : defaultDataFolder();
}

bool enterDataFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));

    if (const int error = makeFolders(path); error != 0)
        return refuse(path, QStringLiteral("It cannot be created: ") + qt_error_string(error));

    // Modes alone do not tell (access lists, read-only mounts): write a file.
    QTemporaryFile probe(path + QStringLiteral("/.trelvane-probe-XXXXXX"));
    if (!probe.open())
        return refuse(path, QStringLiteral("It cannot be written: ") + probe.errorString());
    probe.close();

    if (!QDir::setCurrent(path))
        return refuse(path, QStringLiteral("It cannot be opened."));
    return true;
}

} // namespace trelvane
