/*
 * Drives one table's file manager. setUp finds the FileState for the table's path in the context,
 * and managers that resolve to the same path share it. ensureOpened runs the open attempts with
 * their messages, and the reads go through the backend chosen at construction: a server table or a
 * data file. Backend results use SQLite codes: SQLITE_ROW for a row, SQLITE_DONE for none or a
 * finished scan, and anything else is a failure, mapped to a StoreError and usually reported.
 * Damage found by a read is recorded in the shared FileState, so it is reported once per context
 * and later writes are refused.
 */
#include "data/filemanager.h"

#include "data/datacontext.h"
#include "data/datacontext_p.h"
#include "data/filemanager_p.h"
#include "data/hooks.h"
#include "data/reservations.h"
#include "data/server_p.h"
#include "base/errormanager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStore, "trelvane.store", QtWarningMsg)

namespace trelvane {

namespace {

// Whether `def` is one of the program's tables and aliases (a layout the
// upgrade builds for itself is not, and asks for no upgrade check).
bool isRegistered(const TableDef &def)
{
    for (int i = 0; i < TableCount; ++i) {
        // Compares addresses, not contents, so a TableDef copy with identical fields counts as
        // unregistered.
        if (&tableDef(TableId(i)) == &def)
            return true;
    }
    return false;
}

} // namespace

struct FileManager::OpenOutcome {
    StoreError error = StoreError::None;
    QString text;
    bool ok() const { return error == StoreError::None; }
};

FileManager::FileManager(DataContext &context, const TableDef &def)
    : m_context(context)
    , m_def(def)
    , m_buffer(def)
    , m_impl(std::make_unique<Impl>(def))
{
    // The backend is fixed here, by whether the context already holds a server link when the
    // manager is built.
    if (context.m_impl->server)
        m_impl->backend = std::make_unique<store::ServerTable>(*context.m_impl->server, def);
    else
        m_impl->backend = std::make_unique<store::FileTable>(context, def);
}

FileManager::~FileManager() = default;

store::TableBackend &FileManager::backend() const { return *m_impl->backend; }

// The store's error code for a failed result: the same mapping for both backends.
StoreError FileManager::errorOf(int rc) const { return store::errorFor(nullptr, rc); }

QString FileManager::errorTextOf(int rc) const { return backend().errorText(rc); }

QString FileManager::schema() const
{
    // Empty until this manager has opened the file, even when another manager of the context
    // attached it.
    return m_opened && m_impl->file ? m_impl->file->schema : QString();
}

FileManager::ChangeStamp FileManager::changeStamp()
{
    // Returns the default stamp (fileVersion -1, invalid) until this manager has opened the file.
    if (!m_opened || !m_impl->file)
        return {};
    return backend().changeStamp();
}

void FileManager::setError(StoreError error, const QString &text)
{
    m_lastError = error;
    m_lastErrorText = text;
}

// ---------------------------------------------------------------------------
// Set-up and opening

void FileManager::setUp()
{
    // Runs once per manager. The upgrade check runs only for registered definitions whose backend
    // may hold an earlier layout.
    if (m_setUp)
        return;
    m_setUp = true;
    m_impl->file = &m_context.m_impl->file(m_context.filePath(m_def));
    if (isRegistered(m_def) && backend().mayHoldEarlierLayout())
        StoreHooks::runUpgradeCheck(m_def, m_impl->file->path);
}

// Only counts uses and never opens the file. Once the manager is set up, the upgrade check is
// repeated while the file is still unattached.
void FileManager::open()
{
    if (!m_setUp)
        setUp();
    else if (!m_impl->file->attached && isRegistered(m_def) && backend().mayHoldEarlierLayout())
        StoreHooks::runUpgradeCheck(m_def, m_impl->file->path); // the trial open answers "no" for an open file
    ++m_useCount;
}

void FileManager::close()
{
    // Extra calls leave the count at zero, and the file stays attached.
    if (m_useCount > 0)
        --m_useCount;
}

// Only a successful open marks the shared FileState attached and records the layout it was opened
// with. ensureOpened and probe compare that layout to decide whether to validate.
FileManager::OpenOutcome FileManager::physicalOpen(bool write, int busyWaitMs)
{
    OpenOutcome outcome;
    outcome.error = backend().open(write, busyWaitMs, &outcome.text);
    if (!outcome.ok())
        return outcome;
    FileState &file = *m_impl->file;
    file.attached = true;
    file.readOnly = !write; // a writing open of a table this user may not write fails
    file.layout = m_impl->layout;
    return outcome;
}

FileManager::OpenOutcome FileManager::validate()
{
    OpenOutcome outcome;
    outcome.error = backend().validate(&outcome.text);
    return outcome;
}

FileManager::OpenOutcome FileManager::create()
{
    OpenOutcome outcome;
    outcome.error = backend().create(&outcome.text);
    return outcome;
}

FileManager::OpenOutcome FileManager::rebuildKeys()
{
    OpenOutcome outcome;
    outcome.error = backend().rebuildKeys(&outcome.text);
    return outcome;
}

bool FileManager::ensureOpened()
{
    if (m_opened)
        return true;
    setUp();
    FileState &file = *m_impl->file;
    ErrorManager &errors = ErrorManager::instance();
    const QString name = QString::fromLatin1(m_def.messageName);

    if (file.attached) {
        // Another manager of this context (the table or its alias) opened the file.
        if (file.layout != m_impl->layout) {
            const OpenOutcome outcome = validate();
            if (!outcome.ok()) {
                setError(outcome.error, outcome.text);
                errors.throwMessage(Msg::OpenError, {name, outcome.text, {}, {}});
                return false;
            }
        }
        m_opened = true;
        m_readOnly = file.readOnly;
        return true;
    }

    // At most two rounds. A denied write open is retried after kRecoverWaitMs; if it is still
    // denied, the message is shown and round two opens read-only. A missing file is created, and
    // keys that must be rebuilt are rebuilt, and round two opens the result. A failure that recurs
    // in round two ends the loop and is reported below with the open's error text.
    bool write = true;
    OpenOutcome outcome;
    for (int attempt = 0; attempt < 2; ++attempt) {
        outcome = physicalOpen(write, 0);
        if (outcome.error == StoreError::AccessDenied) {
            // "Recover=10": wait for the other program's lock and try once more.
            outcome = physicalOpen(write, store::kRecoverWaitMs);
        }
        if (outcome.ok()) {
            m_opened = true;
            m_readOnly = file.readOnly;
            setError(StoreError::None, QString());
            return true;
        }
        setError(outcome.error, outcome.text);
        // Only a denied write open falls back to reading; a denied read-only open breaks out.
        if (outcome.error == StoreError::AccessDenied && write) {
            write = false;
            errors.throwMessage(Msg::AccessDenied, {name, outcome.text, {}, {}});
            continue;
        }
        if (outcome.error == StoreError::FileNotFound) {
            const OpenOutcome created = create();
            if (!created.ok()) {
                setError(created.error, created.text);
                qCWarning(lcStore) << "could not create" << name << created.text;
                errors.throwMessage(Msg::CreateError, {name, created.text, {}, {}});
                return false;
            }
            continue;
        }
        if (outcome.error == StoreError::KeysMustBeRebuilt) {
            errors.throwMessage(Msg::InvalidKey, {name, outcome.text, {}, {}});
            const OpenOutcome rebuilt = rebuildKeys();
            if (!rebuilt.ok()) {
                setError(rebuilt.error, rebuilt.text);
                errors.throwMessage(Msg::RebuildError, {name, rebuilt.text, {}, {}});
                return false;
            }
            continue;
        }
        break;
    }
    qCWarning(lcStore) << "could not open" << name << m_lastErrorText;
    // A database server out of reach is no fault of the table: the work at
    // hand fails (a form keeps what was typed) and the program goes on.
    if (const store::TableBackend::Reach reach = backend().reach(); reach != store::TableBackend::Reach::Fine) {
        errors.throwMessage(reach == store::TableBackend::Reach::Lost ? Msg::ConnectionLost : Msg::ReadError,
                            {name, m_lastErrorText, {}, {}});
        return false;
    }
    errors.throwMessage(Msg::OpenError, {name, m_lastErrorText, {}, {}});
    return false;
}

// Sets up without the upgrade check and touches neither the use count nor m_opened. An attached
// file is validated only when its recorded layout differs. A file opened here is detached again at
// once, and a failed open leaves the FileState unattached.
StoreError FileManager::probe(bool write)
{
    if (!m_setUp) {
        m_setUp = true; // a probe is the trial open itself: no upgrade check
        m_impl->file = &m_context.m_impl->file(m_context.filePath(m_def));
    }
    FileState &file = *m_impl->file;
    if (file.attached) {
        const OpenOutcome outcome = file.layout == m_impl->layout ? OpenOutcome{} : validate();
        return outcome.error;
    }
    const OpenOutcome outcome = physicalOpen(write, 0);
    if (outcome.ok())
        m_context.m_impl->detach(file);
    return outcome.error;
}

// ---------------------------------------------------------------------------
// Failures

StoreStatus FileManager::readFailed(int rc)
{
    const QString text = errorTextOf(rc);
    setError(errorOf(rc), text);
    qCWarning(lcStore) << "reading" << m_def.messageName << "failed:" << text;
    FileState &file = *m_impl->file;
    // The first damaged read through any manager of the file records the text and reports it.
    // Every later one returns Failed silently. Failures that are not damage are reported each
    // time.
    if (store::isDamage(rc)) {
        // Reported once per context; from now on nothing is written into the file.
        if (!file.damage.isEmpty())
            return StoreStatus::Failed;
        file.damage = text;
    }
    // A lost connection is no fault of the table: it is named for what it is.
    const Msg message = backend().reach() == store::TableBackend::Reach::Lost ? Msg::ConnectionLost : Msg::ReadError;
    ErrorManager::instance().throwMessage(message, {QString::fromLatin1(m_def.messageName), text, {}, {}});
    return StoreStatus::Failed;
}

bool FileManager::refuseDamaged(Msg message)
{
    const QString &damage = m_impl->file->damage;
    // Sets InvalidFile with the recorded damage text behind a prefix. ConfirmCancel suppresses the
    // message but still refuses.
    if (damage.isEmpty())
        return false;
    setError(StoreError::InvalidFile, QStringLiteral("the file is damaged: ") + damage);
    if (message != Msg::ConfirmCancel) // ConfirmCancel: the caller words the failure
        ErrorManager::instance().throwMessage(message, {QString::fromLatin1(m_def.messageName), m_lastErrorText, {}, {}});
    return true;
}

bool FileManager::isDamaged() const { return m_impl->file && !m_impl->file->damage.isEmpty(); }

void FileManager::messageFor(int rc, Msg message)
{
    // Unlike readFailed, this always shows `message`, even for a file already marked damaged; it
    // only records the damage the first time.
    const QString text = errorTextOf(rc);
    setError(errorOf(rc), text);
    if (store::isDamage(rc) && m_impl->file->damage.isEmpty())
        m_impl->file->damage = text;
    ErrorManager::instance().throwMessage(message, {QString::fromLatin1(m_def.messageName), text, {}, {}});
}

// ---------------------------------------------------------------------------
// Reading

StoreStatus FileManager::readByKey(int key, bool clearWhenMissing)
{
    // The key index is checked before opening, so a bad index never opens the file. It reports
    // nothing and sets InvalidKeyLength.
    if (key < 0 || key >= int(m_def.keys.size())) {
        setError(StoreError::InvalidKeyLength, QStringLiteral("no such key"));
        return StoreStatus::Failed;
    }
    if (!ensureOpened())
        return StoreStatus::Failed;
    const int rc = backend().readKey(key, m_buffer);
    if (rc == SQLITE_ROW)
        return StoreStatus::Ok;
    // Not found is not a failure, so the error is cleared. With clearWhenMissing (fetch) the
    // buffer is emptied; with tryFetch it keeps the values the caller searched with.
    if (rc == SQLITE_DONE) {
        setError(StoreError::None, QString());
        if (clearWhenMissing)
            m_buffer.clear();
        return StoreStatus::NotFound;
    }
    // A failed read clears the buffer under the same flag before it is reported.
    if (clearWhenMissing)
        m_buffer.clear();
    return readFailed(rc);
}

StoreStatus FileManager::fetch(int key) { return readByKey(key, true); }

StoreStatus FileManager::tryFetch(int key) { return readByKey(key, false); }

StoreStatus FileManager::fetchPosition(qint64 position)
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    // Nothing clears the buffer here on NotFound or on failure, unlike fetch.
    const int rc = backend().readPosition(position, m_buffer);
    if (rc == SQLITE_ROW)
        return StoreStatus::Ok;
    return rc == SQLITE_DONE ? StoreStatus::NotFound : readFailed(rc);
}

StoreStatus FileManager::readBlob(qint64 position, int field, QByteArray &bytes)
{
    bytes.clear();
    // The field must exist and be a Blob column.
    if (field < 0 || field >= int(m_def.fields.size()) || m_def.fields[size_t(field)].type != FieldType::Blob) {
        setError(StoreError::InvalidKeyLength, QStringLiteral("no such blob"));
        return StoreStatus::Failed;
    }
    if (!ensureOpened())
        return StoreStatus::Failed;
    const int rc = backend().readBlob(position, field, bytes);
    if (rc == SQLITE_ROW)
        return StoreStatus::Ok;
    if (rc == SQLITE_DONE)
        return StoreStatus::NotFound;
    // A backend failure sets the error but shows no message and records no damage, unlike
    // readFailed.
    setError(errorOf(rc), errorTextOf(rc));
    return StoreStatus::Failed;
}

StoreStatus FileManager::scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit)
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    const int rc = backend().scan(options, visit);
    // Only SQLITE_DONE from the backend counts as Ok; anything else goes through readFailed.
    return rc == SQLITE_DONE ? StoreStatus::Ok : readFailed(rc);
}

StoreStatus FileManager::scanNumberAndText(int numberField, int textField, qint64 afterPosition,
                                           const NumberTextVisit &visit)
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    const int rc = backend().scanNumberAndText(numberField, textField, afterPosition, visit);
    return rc == SQLITE_DONE ? StoreStatus::Ok : readFailed(rc);
}

qint64 FileManager::count(const ScanOptions &options)
{
    if (!ensureOpened())
        return 0;
    qint64 rows = 0;
    const int rc = backend().count(options, &rows);
    // The backend answers with SQLITE_ROW. A failure is reported and returns 0, which looks like
    // an empty table unless the caller checks lastError.
    if (rc != SQLITE_ROW) {
        readFailed(rc);
        return 0;
    }
    // The limit caps the result: 500 rows with limit 100 gives 100, and limit -1 gives 500.
    return options.limit >= 0 ? std::min<qint64>(rows, options.limit) : rows;
}

} // namespace trelvane
