/*
 * Gives each window context one SQLite connection over its tables' data files, or, when a server
 * connection string is set, a link to the database server instead. The first file opened becomes
 * the connection's main database, and later ones are attached under generated schema names, up to
 * kMaxAttached of them. The server setting is process-wide and is read only when a context is
 * built, so it must be set before construction. The destructor drops unfinished number
 * reservations, then releases the relation managers and then the file managers.
 */
#include "data/datacontext.h"

#include "data/datacontext_p.h"

#include <QDir>
#include <QUrl>

namespace trelvane {

namespace {
// A function-local static shared by every context in the process; an empty string means the data
// files are used.
QString &serverSetting()
{
    static QString connectionString;
    return connectionString;
}

// SQLite's default limit on attached databases; the main database comes on top.
constexpr int kMaxAttached = 10;

// Slashes stay as they are and other unsafe characters are percent-encoded: "/tmp/a b/P.tps" with
// mode "ro" gives "file:/tmp/a%20b/P.tps?mode=ro".
QByteArray uriFor(const QString &path, const char *mode)
{
    return QByteArray("file:") + QUrl::toPercentEncoding(path, "/") + QByteArray("?mode=") + QByteArray(mode);
}
} // namespace

void DataContext::setServer(const QString &connectionString)
{
    serverSetting() = connectionString;
}

QString DataContext::server()
{
    return serverSetting();
}

void DataContext::setServerWaitLimits(int noticeAfterMs, int giveUpAfterMs)
{
    store::ServerLink::setWaitLimits(noticeAfterMs, giveUpAfterMs);
}

DataContext::Impl::~Impl()
{
    if (db)
        sqlite3_close_v2(db);
}

// Searches by exact path. An unknown path gets a new, unattached state that stays listed for the
// context's life, and the unique_ptr keeps the returned reference valid when the vector grows.
FileState &DataContext::Impl::file(const QString &path)
{
    for (const auto &state : files) {
        if (state->path == path)
            return *state;
    }
    auto state = std::make_unique<FileState>();
    state->path = path;
    files.push_back(std::move(state));
    return *files.back();
}

AttachResult DataContext::Impl::attach(FileState &state, const char *mode, int busyWaitMs)
{
    Q_ASSERT(!state.attached);
    const QByteArray uri = uriFor(state.path, mode);
    if (!db) {
        // The URI's mode decides how this file opens; the flags are the most
        // any file of the connection may ask for (files attached later included).
        const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        sqlite3 *opened = nullptr;
        const int rc = sqlite3_open_v2(uri.constData(), &opened, flags, nullptr);
        if (rc != SQLITE_OK) {
            AttachResult result{rc, store::errorTextFor(opened, rc)};
            sqlite3_close_v2(opened);
            return result;
        }
        db = opened;
        sqlite3_extended_result_codes(db, 1);
        store::setBusyWait(db, busyWaitMs);
        // Nothing stored in a file may call functions with side effects.
        store::exec(db, QStringLiteral("PRAGMA trusted_schema=OFF"));
        state.schema = QStringLiteral("main");
        state.attached = true;
        return {};
    }
    // Counts the attached files other than main, so with ten attached the next one is refused
    // before ATTACH is tried.
    int attachedCount = 0;
    for (const auto &other : files)
        attachedCount += other->attached && other->schema != QLatin1String("main") ? 1 : 0;
    if (attachedCount >= kMaxAttached)
        return {SQLITE_ERROR, QStringLiteral("too many files open in one context")};
    // Attaching reads the file: the wait must be in force before.
    store::setBusyWait(db, busyWaitMs);
    // The counter never goes back, so the names f0, f1, … are not reused after a detach.
    const QString schema = QLatin1Char('f') + QString::number(nextSchema++);
    const QByteArray sql = (QLatin1String("ATTACH DATABASE ?1 AS ") + store::quoted(schema)).toUtf8();
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
    if (rc == SQLITE_OK) {
        // SQLITE_STATIC binds without a copy; uri lives until after sqlite3_finalize below.
        sqlite3_bind_text(statement, 1, uri.constData(), int(uri.size()), SQLITE_STATIC);
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    AttachResult result{rc, rc == SQLITE_OK ? QString() : store::errorTextFor(db, rc)};
    sqlite3_finalize(statement);
    if (rc == SQLITE_OK) {
        state.schema = schema;
        state.attached = true;
    }
    return result;
}

void DataContext::Impl::detach(FileState &state)
{
    if (!state.attached)
        return;
    // With a server no SQL runs; only the flags and layout are reset, and the schema name and
    // damage are kept.
    if (server) {
        state.attached = false;
        state.readOnly = false;
        state.layout.clear();
        return;
    }
    // The main database cannot be detached, so its file is released by closing the whole
    // connection; the next attach opens a new one.
    if (state.schema == QLatin1String("main")) {
        sqlite3_close_v2(db);
        db = nullptr;
    } else {
        store::exec(db, QLatin1String("DETACH DATABASE ") + store::quoted(state.schema));
    }
    state.attached = false;
    state.readOnly = false;
    state.damage.clear();
    state.layout.clear();
    state.schema.clear();
}

// An empty directory means the current one, made absolute so later file paths do not depend on a
// changed working directory.
DataContext::DataContext(const QString &directory)
    : m_directory(QDir(directory.isEmpty() ? QDir::currentPath() : directory).absolutePath())
    , m_impl(std::make_unique<Impl>())
{
    if (!server().isEmpty())
        m_impl->server = std::make_unique<store::ServerLink>(server());
    for (int i = 0; i < TableCount; ++i)
        m_files[size_t(i)] = std::make_unique<FileManager>(*this, tableDef(TableId(i)));
    // Runs after every file manager exists, since each relation manager is given a reference to
    // its own.
    for (int i = 0; i < TableCount; ++i)
        m_relations[size_t(i)] = std::make_unique<RelationManager>(*this, *m_files[size_t(i)]);
}

DataContext::Keepsake *DataContext::keepsake(const std::string &name) const
{
    const auto it = m_keepsakes.find(name);
    return it == m_keepsakes.end() ? nullptr : it->second.get();
}

void DataContext::keep(const std::string &name, std::unique_ptr<Keepsake> value)
{
    m_keepsakes[name] = std::move(value);
}

DataContext::~DataContext()
{
    // A number reserved by an insert that was never finished must not stay
    // behind as an empty record.
    for (auto &file : m_files) {
        if (file->hasReservation())
            file->dropReservation();
        file->removeLeftReservations();
    }
    // Statements go before the connection.
    for (auto &relation : m_relations)
        relation.reset();
    for (auto &file : m_files)
        file.reset();
}

QString DataContext::filePath(const TableDef &def) const
{
    return QDir(m_directory).filePath(QString::fromLatin1(def.table().fileName));
}

sqlite3 *DataContext::connection()
{
    // Without a server, opening the persons table creates the connection when none exists yet;
    // with a server the result can be null.
    if (!m_impl->db && !m_impl->server)
        persons().ensureOpened();
    return m_impl->db;
}

} // namespace trelvane
