#include "shell/storeserver.h"

#include "data/datacontext.h"
#include "data/serverprobe.h"
#include "base/messages.h"
#include "shell/commandline.h"
#include "shell/settingsmanager.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QEventLoop>
#include <QLabel>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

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

// A trial connection longer than this shows what the program waits for.
constexpr int kWaitWindowAfterMs = 300;

std::unique_ptr<QDialog> waitWindow(const QString &connectionString)
{
    const QString host = writtenHost(connectionString);
    auto window = std::make_unique<QDialog>();
    window->setObjectName(QStringLiteral("ConnectingWindow"));
    window->setWindowTitle(QString::fromUtf16(applicationName));
    auto *label = new QLabel(host.isEmpty() ? QStringLiteral("Connecting to the database server\u2026")
                                            : QStringLiteral("Connecting to the database server on ") + host +
                                                  QStringLiteral("\u2026"),
                             window.get());
    label->setObjectName(QStringLiteral("CONNECTING"));
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(label);
    window->show();
    return window;
}

// The trial connection runs on a thread of its own while the event loop
// goes on, so that a server slow to answer (up to the connection timeout)
// leaves a window saying so rather than nothing at all.
ServerProbe probeWhileShowingWait(const QString &connectionString)
{
    ServerProbe probe;
    std::unique_ptr<QThread> thread(QThread::create([&] { probe = probeServer(connectionString); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    std::unique_ptr<QDialog> window;
    QTimer showWait;
    showWait.setSingleShot(true);
    QObject::connect(&showWait, &QTimer::timeout, &loop, [&] {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            window = waitWindow(connectionString);
    });
    showWait.start(kWaitWindowAfterMs);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    return probe;
}
// Asks for the password the server wants; empty when the user cancels.
QString askPassword(const QString &connectionString)
{
    const QString host = writtenHost(connectionString);
    QDialog window(QApplication::activeWindow());
    window.setObjectName(QStringLiteral("PasswordWindow"));
    window.setWindowTitle(QString::fromUtf16(applicationName));
    auto *label = new QLabel(host.isEmpty() ? QStringLiteral("Password for the database server:")
                                            : QStringLiteral("Password for the database server on ") + host +
                                                  QLatin1Char(':'),
                             &window);
    auto *field = new QLineEdit(&window);
    field->setObjectName(QStringLiteral("PASSWORD"));
    field->setEchoMode(QLineEdit::Password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(buttons);
    return window.exec() == QDialog::Accepted ? field->text() : QString();
}
} // namespace

QString chosenServer(const SettingsManager &settings)
{
    const QString fromEnvironment = qEnvironmentVariable("TRELVANE_SERVER").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return settings.fetch(SettingsManager::storeSection(), SettingsManager::serverName()).trimmed();
}

bool chooseStore(const QString &connectionString)
{
    QString chosen = connectionString;
    if (!connectionString.isEmpty()) {
        ServerProbe probe = probeWhileShowingWait(connectionString);
        // The server wants a password that neither the setting, ~/.pgpass nor
        // PGPASSWORD gave: the user types it; it is kept for this run only.
        if (probe.needsPassword && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            if (const QString password = askPassword(connectionString); !password.isEmpty()) {
                chosen = withPasswordSetting(connectionString, password);
                probe = probeWhileShowingWait(chosen);
            }
        }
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
    DataContext::setServer(chosen);
    return true;
}

} // namespace trelvane
