// The settings file and the store server setting: the input is the settings
// file the program finds in the user's configuration folder. It is opened
// the way start-up opens it (the preserved tablet mode restored), the server
// setting is read and taken apart the way start-up and its messages do
// (host named, password masked), and the preserved setting is written back
// as at shutdown. Writing back must not change what is read next time.

#include "fuzzsupport.h"

#include "data/serverprobe.h"
#include "base/globals.h"
#include "shell/settingsmanager.h"
#include "shell/storeserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

struct Read {
    int tabletMode = 0;
    QString server;
};

Read readSettings()
{
    trelvane::SettingsManager settings;
    settings.open();
    return {trelvane::Glo::tabletMode(), trelvane::chosenServer(settings)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A configuration folder of its own for every input: the settings layer
    // keeps files it read, and a rewritten file of the same size and time
    // could pass for the old one.
    static int run = 0;
    const QString config = trelvane::fuzz::scratchFolder().filePath(QString::number(++run));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    QDir().mkpath(config + QStringLiteral("/Corvantis"));
    {
        QFile file(trelvane::SettingsManager::filePath());
        if (!file.open(QIODevice::WriteOnly))
            fail("cannot write the settings file", file.fileName());
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    trelvane::Glo::setTabletMode(0);
    const Read before = readSettings();
    if (before.tabletMode != 0 && before.tabletMode != 1)
        fail("tablet mode neither on nor off", QString::number(before.tabletMode));
    if (before.server != before.server.trimmed())
        fail("server setting not trimmed", before.server);

    // What messages and the wait window show of the setting.
    const QString host = trelvane::writtenHost(before.server);
    const QString masked = trelvane::withoutPassword(QStringLiteral("connecting with ") + before.server, before.server);
    (void)host;
    (void)masked;

    // Shutdown writes the preserved setting back.
    {
        trelvane::SettingsManager settings;
        settings.open();
        settings.savePreserved();
        settings.close();
    }
    trelvane::Glo::setTabletMode(1 - before.tabletMode);
    const Read after = readSettings();
    if (after.tabletMode != before.tabletMode)
        fail("tablet mode changed by writing it back", QString::number(after.tabletMode));
    // Written back as read, except that a password in it is never written.
    const QString expected = trelvane::withoutPasswordSetting(before.server);
    if (after.server != expected)
        fail("server setting changed by writing the settings back", expected + QStringLiteral(" -> ") + after.server);

    QDir(config).removeRecursively();
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qunsetenv("TRELVANE_SERVER");
    trelvane::fuzz::quietQt();
    return 0;
}
