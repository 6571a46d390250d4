#include "shell/storeserver.h"

#include "data/datacontext.h"
#include "data/serverprobe.h"
#include "platform/core/messages.h"
#include "shell/commandline.h"
#include "shell/settingsmanager.h"

#include <QStringList>

namespace trelvane {

namespace {
// libpq's reason over several lines becomes message lines; a missing or
// wrong password gets a word on where it belongs.
QString messageLines(const QString &reason)
{
    QStringList lines;
    for (const QString &line : reason.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (const QString trimmed = line.trimmed(); !trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (reason.contains(QStringLiteral("no password supplied")) ||
        reason.contains(QStringLiteral("password authentication failed")))
        lines.append(QStringLiteral("The password is read from ~/.pgpass or PGPASSWORD."));
    return lines.join(QLatin1Char('|'));
}
} // namespace

QString chosenServer(const SettingsManager &settings)
{
    const QString fromEnvironment = qEnvironmentVariable("TRELVANE_SERVER").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return settings.fetch(QStringLiteral("Store"), QStringLiteral("Server")).trimmed();
}

bool chooseStore(const QString &connectionString)
{
    if (!connectionString.isEmpty()) {
        const ServerProbe probe = probeServer(connectionString);
        if (!probe.ok) {
            const QString server = probe.host.isEmpty() ? QStringLiteral("the database server")
                                                        : QStringLiteral("the database server on ") + probe.host;
            Messages::show(QString::fromUtf16(applicationName),
                           QStringLiteral("Cannot connect to ") + server + QLatin1Char('|') + messageLines(probe.reason) +
                               QStringLiteral("  Press OK to end this application"),
                           MessageIcon::Critical, int(MessageButton::Ok));
            return false;
        }
    }
    DataContext::setServer(connectionString);
    return true;
}

} // namespace trelvane
