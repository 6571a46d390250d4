#pragma once
// Reading the metadata of pictures stored before the program kept it: once,
// in the background, after the start. A picture that already has its
// metadata row is not read again, so a run that is cancelled or cut short
// by the program's end goes on where it stopped at the next start, and a
// start with nothing left to read does nothing. The pictures' files are
// read on a worker thread one at a time; the store is read and written on
// the thread that owns the run, one small step per event, so no window
// waits for it.

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "data/picturemetadata.h"

namespace trelvane {

class DataContext;

class MetadataBackfill : public QObject {
    Q_OBJECT
public:
    // Reads the store of the working directory (or the chosen server)
    // through a context of its own.
    explicit MetadataBackfill(QObject *parent = nullptr);
    ~MetadataBackfill() override;

    // Lists the pictures without metadata and starts reading them after
    // the current event. Does nothing when already started.
    void start();
    // Stops after the picture being read (whose result is dropped); what
    // has been stored stays. finished() follows.
    void cancel();

    bool isRunning() const { return m_running; }
    int total() const { return int(m_pending.size()); }
    int done() const { return m_done; }
    bool wasCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void progress(int done, int total);
    void finished();

private:
    void next();
    void readDone();
    void finish();

    std::unique_ptr<DataContext> m_context;
    std::vector<std::pair<qint32, qint64>> m_pending; // picture number, row position
    size_t m_at = 0;
    int m_done = 0;
    bool m_started = false;
    bool m_running = false;
    bool m_cancelled = false;
    QFutureWatcher<PictureMetadata> m_watcher;
};

} // namespace trelvane
