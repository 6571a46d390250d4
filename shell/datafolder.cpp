#include "shell/datafolder.h"

#include "data/tables.h"
#include "platform/core/messages.h"
#include "shell/commandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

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

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        return refuse(path, QStringLiteral("It cannot be created: ") + QString::fromLocal8Bit(error.message()));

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
