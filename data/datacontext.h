#pragma once
// Everything one window context owns of the store: its SQLite connection, a
// file manager and a relation manager for every table and alias, and the
// context's request and response values. A dossier or search window creates
// one when it starts and releases it when it closes; modal windows use their
// opener's. Not thread-safe: use a context from one thread only.

#include "data/filemanager.h"
#include "data/relationmanager.h"
#include "data/tables.h"

#include <QString>
#include <array>
#include <map>
#include <memory>
#include <string>

struct sqlite3;

namespace trelvane {

class DataContext;
class StoreTransaction;

namespace store {
class FileTable;
int removeAbandonedReservations(DataContext &context);
}

// Request codes of windows and their responses.
enum Request { NoRequest = 0, InsertRecord = 1, ChangeRecord = 2, DeleteRecord = 3, SelectRecord = 4, ViewRecord = 6 };
enum Response { NoResponse = 0, RequestCompleted = 1, RequestCancelled = 2 };

class DataContext {
public:
    // Creates the managers; opens no file. `directory` holds the data files.
    explicit DataContext(const QString &directory = QString()); // empty: the working directory
    ~DataContext();
    DataContext(const DataContext &) = delete;
    DataContext &operator=(const DataContext &) = delete;

    // Where contexts created from now on keep their tables: a PostgreSQL
    // connection string (libpq's keyword/value or URI form) selects that
    // database server; empty (the default) selects the data files in each
    // context's directory. Set once at start, before the first context.
    static void setServer(const QString &connectionString);
    static QString server();
    // How long a database server's answer is waited for before a notice
    // with Cancel comes up, and before the statement is given up (2 s and
    // 30 s unless changed; tests shorten them).
    static constexpr int kServerNoticeAfterMs = 2000;
    static constexpr int kServerGiveUpAfterMs = 30000;
    static void setServerWaitLimits(int noticeAfterMs, int giveUpAfterMs);

    QString directory() const { return m_directory; }
    QString filePath(const TableDef &def) const;

    FileManager &file(TableId id) { return *m_files[size_t(id)]; }
    RelationManager &relation(TableId id) { return *m_relations[size_t(id)]; }

    FileManager &persons() { return file(TableId::Persons); }
    FileManager &pictures() { return file(TableId::Pictures); }
    FileManager &information() { return file(TableId::Information); }
    FileManager &picsInformation() { return file(TableId::PicsInformation); }
    FileManager &events() { return file(TableId::Events); }
    FileManager &relationships() { return file(TableId::Relationships); }
    FileManager &pins() { return file(TableId::Pins); }
    FileManager &aliasRelationships() { return file(TableId::AliasRelationships); }
    FileManager &aliasPersons() { return file(TableId::AliasPersons); }
    FileManager &aliasPictures() { return file(TableId::AliasPictures); }

    // The context's request to the next window it opens, and that window's response.
    int request = NoRequest;
    int response = NoResponse;

    // The context's connection, created on first use (opening Persons when no
    // file is open yet: the connection's main database is always a data
    // file, so that a transaction over several files commits atomically).
    // Schema names of the files: FileManager::schema(). Tests use it to inject
    // faults. Null when the tables are kept on a database server.
    sqlite3 *connection();

    // What a layer above keeps for as long as the context lives (a list's
    // copy of a table it read, for every later opening of that list), under
    // a name of its own. Kept values go with the context.
    class Keepsake {
    public:
        virtual ~Keepsake() = default;
    };
    Keepsake *keepsake(const std::string &name) const;
    void keep(const std::string &name, std::unique_ptr<Keepsake> value);

private:
    friend class FileManager;
    friend class RelationManager;
    friend class StoreTransaction;
    friend class store::FileTable;
    friend int store::removeAbandonedReservations(DataContext &context);
    struct Impl;

    QString m_directory;
    std::unique_ptr<Impl> m_impl;
    std::array<std::unique_ptr<FileManager>, TableCount> m_files;
    std::array<std::unique_ptr<RelationManager>, TableCount> m_relations;
    std::map<std::string, std::unique_ptr<Keepsake>> m_keepsakes;
};

} // namespace trelvane
