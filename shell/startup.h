#pragma once
// The program's services, set up in a fixed order at start and released in
// a fixed order at the end: error manager, fuzzy matcher, settings (with the
// preserved tablet mode), the first data context, the application icon, the
// sender thread, the media engine and its file checks, and the background
// reading of the metadata of pictures stored without it; at the end that
// reading is stopped, the preserved setting written, the sender stopped, the
// settings closed, the fuzzy matcher, the media engine and the data context
// released.

#include "input/keysenderclass.h"
#include "shell/settingsmanager.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace trelvane {

class DataContext;
class MetadataBackfill;

// A file the media engine needs, and the path named when it is missing.
struct MediaFileCheck {
    QString file;
    QString reported;
};

class Startup {
public:
    explicit Startup(const QStringList &arguments = {});
    ~Startup(); // shutdown() when started and not yet shut down

    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // The media engine's own files as this process loaded them: the engine
    // library, its core library and the plugin folder beside the core.
    static QList<MediaFileCheck> defaultMediaChecks();
    void setMediaChecks(QList<MediaFileCheck> checks) { m_mediaChecks = std::move(checks); }

    // Runs on the sender thread when the session ends; must only post to the
    // main thread.
    void setCloseDownHandler(KeySenderClass::CloseDownHandler handler);

    // Start-up steps 1 to 8. Requires a QApplication. False when the
    // database server named in the settings cannot be used: the message has
    // been shown, what was set up is released again, and the program ends.
    bool start();
    // The shutdown steps; runs once.
    void shutdown();

    // The steps as they ran, in order.
    QStringList trace() const { return m_trace; }

    SettingsManager &settings() { return m_settings; }
    KeySenderClass &keySender() { return m_keySender; }
    DataContext *context() const { return m_context.get(); }
    // The background reading of older pictures' metadata (null before start).
    MetadataBackfill *metadataBackfill() const { return m_backfill.get(); }

private:
    void checkMediaFiles();
    void abandon();
    void step(const QString &name) { m_trace.append(name); }

    QStringList m_arguments;
    QList<MediaFileCheck> m_mediaChecks;
    SettingsManager m_settings;
    KeySenderClass m_keySender;
    std::unique_ptr<DataContext> m_context;
    std::unique_ptr<MetadataBackfill> m_backfill;
    bool m_started = false;
    bool m_shutDown = false;
    QStringList m_trace;
};

} // namespace trelvane
