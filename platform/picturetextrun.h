#pragma once
// The background reading of the text in the stored pictures: once over the
// pictures that have no text yet, then every picture written (added or
// changed) while the run lives. Each picture's result goes into the
// PictureText table; a picture whose reading failed or took too long gets an
// empty result marked as such, so it is not read again at the next start.
//
// The engines work on threads of their own (one engine per thread, one
// thread by default); the run itself lives on the GUI thread, reads the
// pictures and writes the results through a data context of its own, and
// never waits for an engine. It can be paused (the picture in work is
// finished), resumed and cancelled (the picture in work is dropped and
// nothing more is read until start() is called again).

#include "platform/textrecognition.h"

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

namespace trelvane {

class DataContext;

struct PictureTextSettings {
    QString language = QString::fromUtf16(TextRecognition::DefaultLanguage); // "eng", "eng+deu"
    int workers = 1;
    int timeLimitMs = TextRecognition::DefaultTimeLimitMs;
};

class PictureTextRun : public QObject {
    Q_OBJECT
public:
    using Settings = PictureTextSettings;
    enum class State { Idle, Running, Paused, Cancelled };

    // `directory` holds the data files (empty: the working directory).
    explicit PictureTextRun(const QString &directory = QString(), const Settings &settings = Settings(),
                            QObject *parent = nullptr);
    ~PictureTextRun() override; // cancels and waits for the engines

    // The run the program started (the latest alive), or null.
    static PictureTextRun *current();

    // Queues every picture without text and starts (again after a cancel).
    void start();
    // Queues one picture (read again when it has text already).
    void add(qint32 idPicture);
    void pause();
    void resume();
    void cancel();

    State state() const { return m_state; }
    // Pictures finished and pictures taken in since the run last started.
    int done() const { return m_done; }
    int total() const { return m_total; }
    // Nothing queued and no picture in work.
    bool isFinished() const;
    QString directory() const { return m_directory; }
    const Settings &settings() const { return m_settings; }

Q_SIGNALS:
    void progress(int done, int total);
    void stateChanged();
    // The last queued picture is finished (also after a cancel).
    void finished();
    // A picture's result was stored.
    void pictureDone(qint32 idPicture, int status);

private:
    struct Worker;

    void setState(State state);
    void dispatch();
    void store(qint32 idPicture, const RecognisedText &result);
    void workerDone(Worker *worker, qint32 idPicture, const RecognisedText &result);
    void checkFinished();
    bool sameFolder(const QString &directory) const;

    QString m_directory;
    Settings m_settings;
    std::unique_ptr<DataContext> m_ctx;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::deque<qint32> m_queue;
    State m_state = State::Idle;
    int m_done = 0;
    int m_total = 0;
};

} // namespace trelvane
