/*
 * Writes a person's dossier PDF from the command line without a display. It makes an offscreen
 * application object when none exists, chooses the store the way the program does (a server from
 * the settings, else the folder's data files), looks the person up by title and writes the report.
 * Every failure goes through fail, which prints one prefixed line to standard error and yields
 * exit status 1.
 */
#include "shell/reportcommand.h"

#include "data/datacontext.h"
#include "dossier/dossier_report.h"
#include "shell/settingsmanager.h"
#include "shell/storeserver.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

namespace trelvane {

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

int fail(const QString &text)
{
    // The message is converted to the local 8-bit encoding for the terminal.
    std::fprintf(stderr, "trelvane: %s\n", text.toLocal8Bit().constData());
    return 1;
}

} // namespace

int writeReportFromCommandLine(const QString &title, const QString &output, const QString &folder, int argc,
                               char **argv)
{
    // Text and pictures are drawn without any display.
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        // Must be set before the application object is built, since the platform plugin is chosen
        // when it is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    // The store the program itself would work on: a database server named
    // in the environment or the settings, else the data files of `folder`.
    SettingsManager settings;
    settings.open();
    // The settings are open only long enough to read the server choice.
    const QString server = chosenServer(settings);
    settings.close();
    // Without a server, the folder must hold the persons table file; its absence is reported
    // before any context is made.
    if (!server.isEmpty()) {
        if (!chooseStore(server)) // the reason went to the log
            return fail(QStringLiteral("the database server cannot be used; no report was written"));
    } else if (!QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(tableDef(TableId::Persons).fileName))))
        return fail(QStringLiteral("%1 holds no persons; no report was written").arg(native(folder)));
    DataContext context(folder);
    const qint32 person = DossierReport::findPerson(context, title);
    // A 0 from findPerson means no person matched; the message names the database or the folder
    // accordingly.
    if (person == 0)
        return fail(QStringLiteral("no person is titled \"%1\" in %2; no report was written")
                        .arg(title, server.isEmpty() ? native(folder) : QStringLiteral("the database")));
    const DossierReport::Outcome outcome = DossierReport::writePdf(context, person, output);
    if (!outcome.written())
        return fail(QStringLiteral("the report could not be written to %1: %2").arg(native(output), outcome.reason));
    // Success prints the page count that the report outcome gives.
    std::fprintf(stdout, "Wrote the dossier of %s to %s (%d pages)\n", title.toLocal8Bit().constData(),
                 native(output).toLocal8Bit().constData(), outcome.pages);
    return 0;
}

} // namespace trelvane
