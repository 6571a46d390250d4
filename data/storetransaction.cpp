/*
 * Runs one transaction over a DataContext's tables through a cascade runner chosen once, at
 * construction, for either the server link or the data files. begin opens and checks each named
 * table before the runner locks them for writing, beginReading starts a read-only snapshot, and
 * commit or rollback end either one. m_open records whether a transaction is running, so commit
 * and rollback do nothing without one, and the destructor rolls back whatever was not committed.
 */
#include "data/storetransaction.h"

#include "data/cascade_p.h"
#include "data/datacontext.h"
#include "data/datacontext_p.h"

namespace trelvane {

StoreTransaction::StoreTransaction(DataContext &context) : m_context(context)
{
    if (context.m_impl->server)
        m_runner = store::serverCascade(*context.m_impl->server);
    else
        m_runner = store::fileCascade(context);
}

StoreTransaction::~StoreTransaction() { rollback(); }

bool StoreTransaction::begin(const std::vector<TableId> &tables, QString *error)
{
    std::vector<FileManager *> files;
    for (const TableId id : tables) {
        FileManager &file = m_context.file(id);
        const QString name = QString::fromLatin1(file.def().messageName);
        // Every table is opened and checked before any lock is taken, so a failure here leaves no
        // transaction to undo.
        if (!file.ensureOpened()) {
            *error = name + QStringLiteral(" cannot be opened: ") + file.lastErrorText();
            return false;
        }
        if (file.isDamaged()) {
            *error = name + QStringLiteral(" is damaged");
            return false;
        }
        files.push_back(&file);
    }
    // An empty list begins nothing and leaves m_open false, so a later commit succeeds at once.
    if (files.empty())
        return true;
    FileManager *failed = nullptr;
    const int rc = m_runner->begin(files, &failed);
    if (rc != SQLITE_OK) {
        *error = QString::fromLatin1(failed ? failed->def().messageName : "The store") +
                 QStringLiteral(" cannot be locked for writing: ") + m_runner->errorText(rc);
        m_runner->rollback();
        return false;
    }
    m_open = true;
    return true;
}

bool StoreTransaction::beginReading(QString *error)
{
    int rc = SQLITE_OK;
    if (store::ServerLink *link = m_context.m_impl->server.get()) {
        rc = link->begin();
        if (rc == SQLITE_OK)
            rc = link->run(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"), {});
        // Setting the isolation level may answer SQLITE_ROW, which counts as success.
        if (rc == SQLITE_ROW)
            rc = SQLITE_OK;
    } else {
        rc = store::exec(m_context.connection(), QStringLiteral("BEGIN"));
    }
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("the store cannot be read: ") + m_runner->errorText(rc);
        m_runner->rollback();
        return false;
    }
    m_open = true;
    return true;
}

bool StoreTransaction::commit(QString *error)
{
    if (!m_open)
        return true;
    const int rc = m_runner->commit();
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("the writes cannot be committed: ") + m_runner->errorText(rc);
        // A failed commit is rolled back so no partial writes remain, which also clears m_open.
        rollback();
        return false;
    }
    m_open = false;
    return true;
}

void StoreTransaction::rollback()
{
    if (!m_open)
        return;
    m_runner->rollback();
    m_open = false;
}

} // namespace trelvane
