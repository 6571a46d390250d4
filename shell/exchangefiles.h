#pragma once
// The files of an export folder: written with their SHA-256 taken as they
// are written, into a hidden folder beside the target that takes the
// target's name only once the manifest is written and everything is on the
// disk; read back with no link followed and no line read past its cap.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTemporaryDir>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace trelvane {

// A SHA-256 taken piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void addData(QByteArrayView bytes);
    // The hash in lower-case hexadecimal; ends the hashing.
    QByteArray hex();
    static QByteArray hexOf(QByteArrayView bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// One file being written into an export folder.
class ExchangeFile {
public:
    // `record` gets the file's name and hash once it is finished.
    using Record = std::function<void(const QString &name, const QByteArray &hash)>;
    ExchangeFile(const QString &name, int fd, Record record) : m_name(name), m_fd(fd), m_record(std::move(record)) {}
    ~ExchangeFile();
    ExchangeFile(const ExchangeFile &) = delete;
    ExchangeFile &operator=(const ExchangeFile &) = delete;

    QString name() const { return m_name; }
    // Appends; a failure is kept (ok() false) and later writes do nothing.
    void write(const QByteArray &bytes);
    bool ok() const { return m_error.isEmpty(); }
    QString errorText() const { return m_error; }
    // Closes the file; false with `error` when a write failed. The hash is
    // then known.
    bool finish(QString *error);

private:
    QString m_name;
    int m_fd;
    Record m_record;
    Sha256 m_hash;
    QString m_error;
};

// The folder an export is written into.
class ExchangeFolder {
public:
    ExchangeFolder();
    ~ExchangeFolder();
    ExchangeFolder(const ExchangeFolder &) = delete;
    ExchangeFolder &operator=(const ExchangeFolder &) = delete;

    // Checks that `target` (absolute) does not exist or is an empty folder,
    // and makes the hidden folder beside it.
    bool begin(const QString &target, QString *error);
    // A new file at `relative` (folders made as needed); null with `error`.
    std::unique_ptr<ExchangeFile> create(const QString &relative, QString *error);
    // Writes a whole file at once.
    bool writeWhole(const QString &relative, const QByteArray &bytes, QString *error);
    // The same on a thread of its own while the caller goes on (a few files
    // wait at most); false with `error` once an earlier one failed.
    bool writeWholeSoon(const QString &relative, const QByteArray &bytes, QString *error);
    // Waits until every file given to writeWholeSoon is written.
    bool waitForWrites(QString *error);
    // A hidden folder beside the target for working copies, removed with
    // this object; empty with `error` when it cannot be made.
    QString scratchFolder(QString *error);
    QString scratchPath() const;
    // Writes the manifest, puts everything on the disk and gives the folder
    // the target's name.
    bool finish(QString *error);

private:
    QString m_target;
    std::unique_ptr<QTemporaryDir> m_staging;
    std::unique_ptr<QTemporaryDir> m_scratch;
    void writeWaiting();
    void stopWriter();

    std::mutex m_mutex; // guards what follows
    std::map<QByteArray, QByteArray> m_hashes; // path (UTF-8) -> hex SHA-256
    std::deque<std::pair<QString, QByteArray>> m_waiting; // files for the writer
    bool m_writing = false;                               // the writer has a file in hand
    bool m_stop = false;
    QString m_writeError;
    std::condition_variable m_changed;
    std::thread m_writer;
};

// The SHA-256 (hex) of the regular file `path`, opened without following a
// link; empty with `error` when it cannot be read.
QByteArray sha256OfFile(const QString &path, QString *error);

} // namespace trelvane
