#include "shell/startup.h"

#include "data/datacontext.h"
#include "data/hooks.h"
#include "base/errormanager.h"
#include "base/messages.h"
#include "platform/mediaplayer.h"
#include "search/core/fuzzymatcher.h"
#include "shell/metadatabackfill.h"
#include "shell/storeserver.h"
#include "upgrade/upgradecheck.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <dlfcn.h>
#include <link.h>
#include <vlc/vlc.h>

namespace trelvane {

namespace {

// `path` with its folder's symbolic links resolved, its file name kept.
QString withRealFolder(const QString &path)
{
    const QFileInfo file(path);
    const QString folder = file.dir().canonicalPath();
    return folder.isEmpty() ? path : folder + QLatin1Char('/') + file.fileName();
}

// The file the loader took the object holding `symbol` from.
QString loadedFileOf(void *symbol)
{
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return QString();
    return withRealFolder(QFile::decodeName(info.dli_fname));
}

// The loaded library whose file name starts with `stem` ("libvlccore.so"),
// empty when none is loaded.
QString loadedLibrary(const char *stem)
{
    struct Search {
        QByteArray stem;
        QString found;
    } search{stem, QString()};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const QByteArray name(info->dlpi_name ? info->dlpi_name : "");
            if (!name.mid(name.lastIndexOf('/') + 1).startsWith(s->stem))
                return 0;
            s->found = withRealFolder(QFile::decodeName(name));
            return 1;
        },
        &search);
    return search.found;
}

// The wait cursor while the store works through a long cascade.
void showWaitCursor(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
} // namespace

Startup::Startup(const QStringList &arguments)
    : m_arguments(arguments)
    , m_mediaChecks(defaultMediaChecks())
{
}

Startup::~Startup()
{
    if (m_started && !m_shutDown)
        shutdown();
}

QList<MediaFileCheck> Startup::defaultMediaChecks()
{
    // The loader knows which engine files this program runs with, whatever
    // the machine's architecture, library folder or engine version.
    const QString library = loadedFileOf(reinterpret_cast<void *>(&libvlc_new));
    QString core = loadedLibrary("libvlccore.so");
    if (core.isEmpty())
        core = QFileInfo(library).path() + QStringLiteral("/libvlccore.so");
    // The engine's plugins sit in "vlc/plugins" beside its core library.
    const QString plugins = QFileInfo(core).path() + QStringLiteral("/vlc/plugins");
    return {
        {library, library},
        {core, core},
        {plugins + QStringLiteral("/demux/libavi_plugin.so"), plugins},
    };
}

void Startup::setCloseDownHandler(KeySenderClass::CloseDownHandler handler)
{
    m_keySender.setCloseDownHandler(std::move(handler));
}

bool Startup::start()
{
    if (m_started)
        return !m_shutDown;
    m_started = true;

    step(QStringLiteral("error manager"));
    ErrorManager::instance();
    StoreHooks::setBusyIndicator(showWaitCursor);
    UpgradeCheck::install(); // a file manager opening an old annotation or event file converts it first

    step(QStringLiteral("fuzzy matcher"));
    FuzzyMatcher::initialize();

    step(QStringLiteral("settings"));
    m_settings.open(); // restores the tablet mode

    step(QStringLiteral("store"));
    if (!chooseStore(chosenServer(m_settings))) {
        abandon();
        return false;
    }

    step(QStringLiteral("data context"));
    m_context = std::make_unique<DataContext>();

    step(QStringLiteral("application icon"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lens.ico")));

    step(QStringLiteral("key sender"));
    m_keySender.start(3, QStringLiteral("[]"), m_arguments);

    // The player needs no registration on this system; the engine is
    // started once here, so a dossier's player is ready when it opens.
    step(QStringLiteral("media engine"));
    MediaEngine::setUp();

    step(QStringLiteral("media checks"));
    checkMediaFiles();

    // Pictures stored before their metadata was kept get it now, in the
    // background; nothing is read twice.
    step(QStringLiteral("picture metadata"));
    m_backfill = std::make_unique<MetadataBackfill>();
    m_backfill->start();
    return true;
}

// Releases what start() had set up before the store failed; nothing is
// written back.
void Startup::abandon()
{
    m_shutDown = true;
    step(QStringLiteral("abandon start"));
    m_settings.close();
    FuzzyMatcher::release();
    StoreHooks::setBusyIndicator(nullptr);
    UpgradeCheck::uninstall();
}

void Startup::checkMediaFiles()
{
    for (const MediaFileCheck &check : std::as_const(m_mediaChecks)) {
        if (QFileInfo::exists(check.file))
            continue;
        Messages::show(QStringLiteral("J-Media Error"), QStringLiteral("Cannot find ") + check.reported,
                       MessageIcon::Exclamation, int(MessageButton::Ok));
    }
}

void Startup::shutdown()
{
    if (!m_started || m_shutDown)
        return;
    m_shutDown = true;

    step(QStringLiteral("stop picture metadata"));
    if (m_backfill)
        m_backfill->cancel();
    m_backfill.reset();

    step(QStringLiteral("save setting"));
    m_settings.savePreserved();

    step(QStringLiteral("stop key sender"));
    m_keySender.stop();

    step(QStringLiteral("close settings"));
    m_settings.close();

    step(QStringLiteral("release fuzzy matcher"));
    FuzzyMatcher::release();

    step(QStringLiteral("release media engine"));
    MediaEngine::release();

    step(QStringLiteral("release data context"));
    m_context.reset();
    StoreHooks::setBusyIndicator(nullptr);
    UpgradeCheck::uninstall();
}

} // namespace trelvane
