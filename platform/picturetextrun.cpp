/*
 * Keeps a queue of picture ids on the GUI thread and hands them to worker threads, each with its
 * own text engine. dispatch gives one id to each idle worker: it reads the picture's bytes through
 * the run's own data context and posts them to the worker's anchor object, so recognition runs on
 * that worker's thread. The result is posted back through the application object, and workerDone
 * stores it, counts it and dispatches again. checkFinished ends the round once the queue is empty
 * and no worker holds a picture, and a store hook adds each picture written to the same folder
 * while the run lives.
 */
#include "platform/picturetextrun.h"

#include "data/datacontext.h"
#include "data/hooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <atomic>

namespace trelvane {

namespace {
// A QPointer, so current() gives null once the latest run is destroyed; each constructor
// overwrites it, so the newest run wins.
QPointer<PictureTextRun> g_current; // GUI thread only
}

// One engine on a thread of its own; the engine is made on that thread at
// its first picture and goes after the thread has ended.
struct PictureTextRun::Worker {
    QThread thread;
    QObject *anchor = nullptr; // lives on `thread`: what jobs are queued to
    std::unique_ptr<TextEngine> engine;
    // Atomic because cancel() sets it on the GUI thread while the engine reads it on the worker
    // thread.
    std::atomic_bool cancel{false};
    // Nonzero marks the worker busy; dispatch, start, cancel and isFinished all test it.
    qint32 picture = 0; // the picture in work, 0 when idle

    ~Worker()
    {
        // The flag is set first so an engine in the middle of a picture can stop early, and the
        // anchor is deleted only after wait, once nothing runs on its thread.
        cancel = true;
        thread.quit();
        thread.wait();
        delete anchor; // with its thread ended: jobs still queued go with it
    }
};

PictureTextRun::PictureTextRun(const QString &directory, const Settings &settings, QObject *parent)
    : QObject(parent), m_directory(directory), m_settings(settings), m_ctx(std::make_unique<DataContext>(directory))
{
    // Clamped to one through eight: 0 becomes 1 and 20 becomes 8.
    m_settings.workers = qBound(1, m_settings.workers, 8);
    for (int i = 0; i < m_settings.workers; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->thread.setObjectName(QStringLiteral("PictureText"));
        worker->thread.start();
        worker->anchor = new QObject;
        // Jobs queued to the anchor with invokeMethod run on the thread it was moved to.
        worker->anchor->moveToThread(&worker->thread);
        m_workers.push_back(std::move(worker));
    }
    for (TableId table : {TableId::Pictures, TableId::PictureText})
        m_ctx->file(table).open();
    g_current = this;
    // Pictures written in this folder from now on are read too; the call may
    // come on any thread, so it is passed on through the event loop.
    QPointer<PictureTextRun> self(this);
    // Only rows of the Pictures table with TYPE_OF_FILE 0 are passed on; the destructor sets the
    // hook to null.
    StoreHooks::setRecordWritten([self](const QString &folder, const TableDef &table, const Record &record) {
        if (&table != &tableDef(TableId::Pictures) || record.number(Pic::TYPE_OF_FILE) != 0)
            return;
        const qint32 id = record.number(Pic::ID_PICTURE);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, folder, id] {
                // Checked again on the GUI thread: the run may be gone, it may use another folder,
                // or it may have been cancelled.
                if (self && self->sameFolder(folder) && self->m_state != State::Cancelled)
                    self->add(id);
            },
            Qt::QueuedConnection);
    });
}

PictureTextRun::~PictureTextRun()
{
    StoreHooks::setRecordWritten(nullptr);
    m_workers.clear(); // cancels and waits
    for (TableId table : {TableId::PictureText, TableId::Pictures})
        m_ctx->file(table).close();
}

PictureTextRun *PictureTextRun::current() { return g_current.data(); }

bool PictureTextRun::sameFolder(const QString &directory) const
{
    const auto absolute = [](const QString &folder) {
        // An empty folder means "."; both sides are made absolute against the current directory
        // and cleaned, so "data/" and "./data" compare equal.
        return QDir::cleanPath(QDir::current().absoluteFilePath(folder.isEmpty() ? QStringLiteral(".") : folder));
    };
    return absolute(directory) == absolute(m_directory);
}

void PictureTextRun::start()
{
    m_done = 0;
    m_total = 0;
    m_queue.clear();
    for (auto &worker : m_workers) {
        worker->cancel = false;
        // A picture still in work from before counts in the total, since its workerDone still adds
        // to m_done: one busy worker and three queued pictures give a total of 4.
        if (worker->picture != 0)
            ++m_total; // still finishing from before
    }
    QSet<qint32> read;
    // The ids that already have a text row are collected first; then pictures of type 0 without
    // one are queued in id order.
    m_ctx->file(TableId::PictureText).scan({}, [&](const Record &row) {
        read.insert(row.number(PicTxt::ID_PICTURE));
        return true;
    });
    ScanOptions byNumber;
    byNumber.key = Pic::ID_Picture_Key;
    m_ctx->pictures().scan(byNumber, [&](const Record &row) {
        const qint32 id = row.number(Pic::ID_PICTURE);
        if (row.number(Pic::TYPE_OF_FILE) == 0 && !read.contains(id))
            m_queue.push_back(id);
        return true;
    });
    m_total += int(m_queue.size());
    setState(State::Running);
    Q_EMIT progress(m_done, m_total);
    dispatch();
    checkFinished();
}

void PictureTextRun::add(qint32 idPicture)
{
    if (idPicture == 0 || std::find(m_queue.begin(), m_queue.end(), idPicture) != m_queue.end())
        return;
    m_queue.push_back(idPicture);
    ++m_total;
    // A paused run stays paused: the id is queued, but dispatch hands nothing out until resume.
    if (m_state == State::Idle || m_state == State::Cancelled)
        setState(State::Running);
    Q_EMIT progress(m_done, m_total);
    dispatch();
}

void PictureTextRun::pause()
{
    if (m_state == State::Running)
        setState(State::Paused);
}

void PictureTextRun::resume()
{
    if (m_state != State::Paused)
        return;
    setState(State::Running);
    dispatch();
    checkFinished();
}

void PictureTextRun::cancel()
{
    // Queued ids leave the total; pictures in work still count and end through workerDone, which
    // stores no result the engine returns as Cancelled.
    m_total -= int(m_queue.size());
    m_queue.clear();
    for (auto &worker : m_workers) {
        if (worker->picture != 0)
            worker->cancel = true;
    }
    setState(State::Cancelled);
    Q_EMIT progress(m_done, m_total);
    checkFinished();
}

bool PictureTextRun::isFinished() const
{
    // A paused run with pictures still queued is not finished; a cancelled one is finished once
    // every worker is idle.
    if (!m_queue.empty() && m_state == State::Running)
        return false;
    for (const auto &worker : m_workers) {
        if (worker->picture != 0)
            return false;
    }
    return m_queue.empty();
}

void PictureTextRun::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void PictureTextRun::dispatch()
{
    for (auto &slot : m_workers) {
        Worker *worker = slot.get();
        // A while loop because a skipped picture (deleted, or not of type 0) leaves the worker
        // idle, so the next id is tried for the same worker.
        while (m_state == State::Running && worker->picture == 0 && !m_queue.empty()) {
            const qint32 id = m_queue.front();
            m_queue.pop_front();
            // The full picture, read here; the engine gets its bytes only.
            FileManager &pictures = m_ctx->pictures();
            Record &row = pictures.buffer();
            // The context's shared buffer is cleared before the key is set and again after the
            // blob is taken, so no stale fields carry over.
            row.clear();
            row.setNumber(Pic::ID_PICTURE, id);
            QByteArray bytes;
            if (pictures.tryFetch(Pic::ID_Picture_Key) != StoreStatus::Ok || row.number(Pic::TYPE_OF_FILE) != 0) {
                ++m_done; // deleted meanwhile, or a media item: nothing to read
                Q_EMIT progress(m_done, m_total);
                continue;
            }
            bytes = row.blob(Pic::BLOB);
            row.clear();
            // Marked busy before the job is posted, so this loop and later dispatch calls give
            // this worker nothing more.
            worker->picture = id;
            worker->cancel = false;
            const QString language = m_settings.language;
            const int limit = m_settings.timeLimitMs;
            QPointer<PictureTextRun> self(this);
            QMetaObject::invokeMethod(
                worker->anchor,
                [self, worker, id, bytes, language, limit] {
                    // The engine is made on the worker thread at its first picture, with the
                    // language passed in that job.
                    if (!worker->engine)
                        worker->engine = std::make_unique<TextEngine>(language);
                    // An empty blob gives a default result without calling the engine.
                    RecognisedText result = bytes.isEmpty() ? RecognisedText{}
                                                            : worker->engine->recognise(bytes, limit, &worker->cancel);
                    // Back on the run's thread; dropped when the run is gone.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, worker, id, result = std::move(result)] {
                            if (self)
                                self->workerDone(worker, id, result);
                        },
                        Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        }
    }
}

void PictureTextRun::workerDone(Worker *worker, qint32 idPicture, const RecognisedText &result)
{
    // Freed before dispatch so this worker can take the next picture at once.
    worker->picture = 0;
    if (result.status != RecognisedText::Cancelled)
        store(idPicture, result);
    ++m_done;
    Q_EMIT progress(m_done, m_total);
    dispatch();
    checkFinished();
}

void PictureTextRun::store(qint32 idPicture, const RecognisedText &result)
{
    // The picture may have been deleted while it was read: its text is not kept.
    Record &picture = m_ctx->pictures().buffer();
    picture.clear();
    picture.setNumber(Pic::ID_PICTURE, idPicture);
    // A scan limited to one row checks that the picture still exists; found stays 0 when no row
    // lies in the range.
    qint64 found = 0;
    ScanOptions only;
    only.key = Pic::ID_Picture_Key;
    only.range = QVariant(idPicture);
    only.limit = 1;
    m_ctx->pictures().scan(only, [&](const Record &row) {
        found = row.position();
        return false;
    });
    picture.clear();
    if (found == 0)
        return;

    FileManager &texts = m_ctx->file(TableId::PictureText);
    Record &row = texts.buffer();
    row.clear();
    row.setNumber(PicTxt::ID_PICTURE, idPicture);
    // An existing text row is updated and a missing one inserted; after a failed fetch the buffer
    // is cleared and the key set again before the fields are filled.
    const bool exists = texts.tryFetch(PicTxt::ID_Picture_Key) == StoreStatus::Ok;
    if (!exists) {
        row.clear();
        row.setNumber(PicTxt::ID_PICTURE, idPicture);
    }
    row.setNumber(PicTxt::STATUS, result.status);
    row.setNumber(PicTxt::CONFIDENCE, result.confidence);
    row.setText(PicTxt::LANGUAGE, result.language);
    row.setText(PicTxt::TEXT, result.text);
    row.setText(PicTxt::WORDS, TextRecognition::wordsToText(result.words));
    const StoreStatus written = exists ? texts.update() : texts.insert();
    row.clear();
    // pictureDone is emitted only for a result actually written.
    if (written == StoreStatus::Ok)
        Q_EMIT pictureDone(idPicture, result.status);
}

void PictureTextRun::checkFinished()
{
    if (isFinished()) {
        // Only Running turns Idle; Paused and Cancelled keep their state. finished is emitted at
        // every call that finds the run finished, so start on an empty table and a later cancel
        // emit it twice.
        if (m_state == State::Running)
            setState(State::Idle);
        Q_EMIT finished();
    }
}

} // namespace trelvane
