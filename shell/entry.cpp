#include "shell/entry.h"

#include "data/datacontext.h"
#include "input/keysenderclass.h"
#include "base/messages.h"
#include "platform/messagebox.h"
#include "shell/backup.h"
#include "shell/bg.h"
#include "shell/commandline.h"
#include "shell/datafolder.h"
#include "shell/reportcommand.h"
#include "shell/exportstore.h"
#include "shell/importstore.h"
#include "shell/settingsmanager.h"
#include "shell/picture_text.h"
#include "shell/storeserver.h"
#include "shell/startup.h"
#include "shell/verifycommand.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace trelvane {

namespace {
bool g_closeDownRequested = false; // GUI thread only

// On the GUI thread: the session is ending or the program was told to end.
void closeDownProgram()
{
    g_closeDownRequested = true;
    if (Bg *frame = Bg::current())
        frame->closeDown(); // the frame's closing ends the event loops
    else
        QCoreApplication::exit(0); // not open yet: unwind any message being shown
}
} // namespace

int runTrelvane(int argc, char **argv)
{
    // Before any thread exists, so that only the sender thread takes them.
    KeySenderClass::blockTerminationSignals();

    // --help and --version end here, before any window or display is needed.
    const CommandLine options = CommandLine::parse(argc, argv);
    if (const int printed = options.printAndExit(); printed >= 0)
        return printed;
    // So do a backup and a restore, which need no window either.
    if (options.backup)
        return backUpDataFiles(options.archive, options.chosenDataFolder());
    if (options.restore)
        return restoreDataFiles(options.archive, options.chosenDataFolder());
    // And a dossier report, drawn without a display.
    if (options.report)
        return writeReportFromCommandLine(options.reportTitle, options.output, options.chosenDataFolder(), argc, argv);
    // And an export or an import: of the data files --data names, else of
    // the store the program would work on.
    // And a verification of the pictures, the same way.
    if (options.exportStore || options.importStore || options.verify) {
        QCoreApplication core(argc, argv);
        if (!options.dataGiven) {
            SettingsManager settings;
            settings.open();
            DataContext::setServer(chosenServer(settings));
        }
        if (options.verify)
            return verifyPicturesCommand(options.chosenDataFolder());
        return options.exportStore ? exportStoreCommand(options.exchangeFolder, options.chosenDataFolder())
                                   : importStoreCommand(options.exchangeFolder, options.chosenDataFolder());
    }

    // The window class, which the desktop entry names as StartupWMClass.
    QCoreApplication::setApplicationName(QString::fromUtf16(applicationName));
    QCoreApplication::setApplicationVersion(applicationVersion());
    QGuiApplication::setDesktopFileName(QString::fromUtf16(applicationId));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    MessageBoxPresenter boxes;
    MessagePresenter *previous = Messages::presenter();
    if (!previous)
        Messages::setPresenter(&boxes);

    int status = 0;
    const QString dataFolder = options.chosenDataFolder();
    if (!options.dataGiven) // a start from a terminal says where its data is
        std::fprintf(stderr, "Trelvane uses the data folder %s\n",
                     QDir::toNativeSeparators(dataFolder).toLocal8Bit().constData());
    if (!enterDataFolder(dataFolder))
        status = 1; // named in a message; no window opens
    else {
        Startup startup(app.arguments());
        startup.setCloseDownHandler([] {
            QMetaObject::invokeMethod(qApp, &closeDownProgram, Qt::QueuedConnection);
        });
        if (!startup.start())
            status = 1; // the store cannot be used: named in a message; no window opens
        else if (!g_closeDownRequested) {
            // The text in pictures is read in the background while the program runs.
            SettingsManager settings;
            settings.open();
            PictureTextRun pictureText(QString(), PictureText::settings(settings));
            settings.close();
            PictureText::installOpener();
            QTimer::singleShot(0, &pictureText, &PictureTextRun::start);
            Bg frame;
            // The frame's closing ends every event loop, including those of
            // modal windows still open.
            QObject::connect(&frame, &Bg::closed, &app, [] { QCoreApplication::exit(0); });
            frame.open(); // closed at once when a close-down came while a data file was converted
            if (!frame.isClosed())
                status = app.exec();
            if (!frame.isClosed())
                frame.closeDown(); // the event loop ended some other way
        }
        startup.shutdown();
    }

    if (!previous)
        Messages::setPresenter(nullptr);
    return status;
}

} // namespace trelvane
