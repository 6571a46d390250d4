#include "shell/metadatabackfill.h"

#include "data/datacontext.h"
#include "platform/metadatareader.h"

#include <QSet>
#include <QTimer>
#include <QtConcurrent>

namespace trelvane {

MetadataBackfill::MetadataBackfill(QObject *parent) : QObject(parent), m_context(std::make_unique<DataContext>())
{
    connect(&m_watcher, &QFutureWatcher<PictureMetadata>::finished, this, &MetadataBackfill::readDone);
}

MetadataBackfill::~MetadataBackfill()
{
    m_cancelled = true;
    // A read under way ends within its time limit; its result is dropped.
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

void MetadataBackfill::start()
{
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    QTimer::singleShot(0, this, [this] {
        if (m_cancelled) {
            finish();
            return;
        }
        // Only the numbers are read here: the pictures (without their blobs),
        // then, when there are any, the pictures that have a row already.
        // Nothing is created or reported here: a store without pictures, or
        // whose pictures cannot be read as they are, is left to the windows.
        if (m_context->pictures().probe(false) != StoreError::None) {
            finish();
            return;
        }
        std::vector<std::pair<qint32, qint64>> pictures;
        m_context->pictures().scan({}, [&pictures](const Record &row) {
            if (row.number(Pic::TYPE_OF_FILE) == 0)
                pictures.emplace_back(row.number(Pic::ID_PICTURE), row.position());
            return true;
        });
        FileManager &metadata = m_context->file(TableId::PictureMetadata);
        // A table that cannot be opened as it is (damaged, held, of another
        // layout) is left for the windows to report; the run does nothing.
        const StoreError state = pictures.empty() ? StoreError::None : metadata.probe(false);
        if (state != StoreError::None && state != StoreError::FileNotFound) {
            finish();
            return;
        }
        QSet<qint32> read;
        if (!pictures.empty() && state == StoreError::None) {
            metadata.scan({}, [&read](const Record &row) {
                read.insert(row.number(Meta::ID_PICTURE));
                return true;
            });
        }
        for (const auto &picture : pictures) {
            if (!read.contains(picture.first))
                m_pending.push_back(picture);
        }
        Q_EMIT progress(0, total());
        next();
    });
}

void MetadataBackfill::cancel()
{
    m_cancelled = true;
    if (m_running && !m_watcher.isRunning())
        QTimer::singleShot(0, this, &MetadataBackfill::finish);
}

void MetadataBackfill::next()
{
    if (m_cancelled || m_at >= m_pending.size()) {
        finish();
        return;
    }
    const auto [id, position] = m_pending[m_at];
    QByteArray bytes;
    if (m_context->pictures().readBlob(position, Pic::BLOB, bytes) != StoreStatus::Ok || bytes.isEmpty()) {
        // Gone meanwhile, or nothing to read: the next picture.
        ++m_at;
        QTimer::singleShot(0, this, &MetadataBackfill::next);
        return;
    }
    m_watcher.setFuture(QtConcurrent::run([bytes] { return MetadataReader::read(bytes); }));
}

void MetadataBackfill::readDone()
{
    if (m_cancelled) {
        finish();
        return;
    }
    const qint32 id = m_pending[m_at].first;
    if (PictureMetadataRows::write(*m_context, id, m_watcher.result()))
        ++m_done;
    ++m_at;
    Q_EMIT progress(int(m_at), total());
    QTimer::singleShot(0, this, &MetadataBackfill::next);
}

void MetadataBackfill::finish()
{
    if (!m_running)
        return;
    m_running = false;
    Q_EMIT finished();
}

} // namespace trelvane
