#pragma once
// The connection of a window context and the files attached to it.
// Internal to the store.

#include "data/datacontext.h"
#include "data/server_p.h"
#include "data/store_p.h"

#include <QString>
#include <memory>
#include <vector>

namespace trelvane {

// One data file as the context's connection sees it.
struct FileState {
    QString path;        // absolute path of the file
    QString schema;      // its schema inside the connection ("main" or "fN") while attached
    bool attached = false;
    bool readOnly = false;
    QString layout;      // the layout text the file was checked against when attached
    // A read found the file damaged: nothing more is written into it through
    // this context (the text says why).
    QString damage;
};

struct AttachResult {
    int rc = SQLITE_OK;
    QString text;
};

struct DataContext::Impl {
    ~Impl();

    sqlite3 *db = nullptr;
    // The context's connection to the database server when the tables are
    // kept there (then no data file is used).
    std::unique_ptr<store::ServerLink> server;
    std::vector<std::unique_ptr<FileState>> files;
    int nextSchema = 1;

    // The state of the file at `path`, created on first request.
    FileState &file(const QString &path);

    // Makes the file part of the connection: the main database when the
    // connection does not exist yet, else an attached one. `mode` is the
    // URI open mode: "rw", "rwc" or "ro". `busyWaitMs` is the lock wait in
    // force while the file is attached (it is set before the file is read);
    // the caller sets the usual wait again when it is done.
    AttachResult attach(FileState &state, const char *mode, int busyWaitMs);
    // Takes the file out of the connection again (closes the connection
    // when it was the main database). Only for files nothing else uses yet.
    void detach(FileState &state);
};

} // namespace trelvane
