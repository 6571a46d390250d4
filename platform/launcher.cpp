#include "platform/launcher.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QUrl>

#include <cmath>

Q_LOGGING_CATEGORY(lcLauncher, "trelvane.launcher", QtWarningMsg)

namespace trelvane::Launcher {

namespace {
// Replacements installed by tests; guarded because windows of several
// contexts may start the keyboard.
QMutex g_lock;
ProgramStarter g_starter; // guarded by g_lock
LinkOpener g_opener;      // guarded by g_lock
MapOpener g_mapOpener;    // guarded by g_lock

constexpr qsizetype MaxAddressLength = 255;

QString cleanAddress(const QString &address)
{
    QString cut = address.left(MaxAddressLength);
    qsizetype end = cut.size();
    while (end > 0 && cut.at(end - 1) == QLatin1Char(' '))
        --end;
    cut.truncate(end);
    return cut;
}
} // namespace

void startDetached(const QString &commandLine)
{
    QStringList arguments = QProcess::splitCommand(commandLine);
    if (arguments.isEmpty())
        return;
    const QString program = arguments.takeFirst();
    ProgramStarter starter;
    {
        QMutexLocker lock(&g_lock);
        starter = g_starter;
    }
    if (starter) {
        starter(program, arguments);
        return;
    }
    // The program is started directly, never through a shell; a program
    // that cannot be started is ignored.
    if (!QProcess::startDetached(program, arguments))
        qCDebug(lcLauncher).noquote() << "could not start" << program;
}

void openLink(QWidget *owner, const QString &address)
{
    Q_UNUSED(owner); // the browser chooses its own window
    const QString cleaned = cleanAddress(address);
    if (cleaned.isEmpty())
        return;
    // Only web pages are handed on: an address naming a local file or another
    // scheme would let a stored text start a program.
    const QUrl url = QUrl::fromUserInput(cleaned); // "www.x.example" reads as a web address too
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCDebug(lcLauncher).noquote() << "not a web address:" << cleaned;
        return;
    }
    LinkOpener opener;
    {
        QMutexLocker lock(&g_lock);
        opener = g_opener;
    }
    if (opener) {
        opener(cleaned);
        return;
    }
    if (!QDesktopServices::openUrl(url))
        qCDebug(lcLauncher).noquote() << "could not open" << cleaned;
}

void openMap(QWidget *owner, double latitude, double longitude)
{
    Q_UNUSED(owner);
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0 ||
        std::fabs(longitude) > 180.0)
        return;
    const QString lat = QString::number(latitude, 'f', 6);
    const QString lon = QString::number(longitude, 'f', 6);
    const QString geo = QStringLiteral("geo:") + lat + QLatin1Char(',') + lon;
    const QString web = QStringLiteral("https://www.openstreetmap.org/?mlat=") + lat + QStringLiteral("&mlon=") + lon +
                        QStringLiteral("#map=16/") + lat + QLatin1Char('/') + lon;
    MapOpener opener;
    {
        QMutexLocker lock(&g_lock);
        opener = g_mapOpener;
    }
    if (!opener)
        opener = [](const QString &address) { return QDesktopServices::openUrl(QUrl(address)); };
    if (!opener(geo) && !opener(web))
        qCDebug(lcLauncher).noquote() << "could not open the map at" << geo;
}

void setMapOpener(MapOpener opener)
{
    QMutexLocker lock(&g_lock);
    g_mapOpener = std::move(opener);
}

void setProgramStarter(ProgramStarter starter)
{
    QMutexLocker lock(&g_lock);
    g_starter = std::move(starter);
}

void setLinkOpener(LinkOpener opener)
{
    QMutexLocker lock(&g_lock);
    g_opener = std::move(opener);
}

} // namespace trelvane::Launcher
