#include "data/filemanager.h"

#include "data/datacontext.h"
#include "data/datacontext_p.h"
#include "data/datetime.h"
#include "data/filetable_p.h"
#include "data/hooks.h"
#include "data/reservations.h"
#include "data/server_p.h"
#include "platform/core/errormanager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStore, "trelvane.store", QtWarningMsg)

namespace trelvane {

namespace {

// Whether `def` is one of the program's ten tables and aliases (a layout the
// upgrade builds for itself is not, and asks for no upgrade check).
bool isRegistered(const TableDef &def)
{
    for (int i = 0; i < TableCount; ++i) {
        if (&tableDef(TableId(i)) == &def)
            return true;
    }
    return false;
}

bool isDuplicate(int rc) { return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY; }

const QString kNumbersUsedUpText =
    QStringLiteral("the highest number, 2147483647, is in use, and numbers cannot go higher");

// What a new record belongs to: a person, or (an annotation) a picture. The
// store adds a record only while its owner exists, so that nothing is added
// for a person or picture deleted meanwhile, which a later record would
// otherwise inherit with the freed number. A relationship belongs to its
// first person; the person it names and the picture a pin names are not
// checked (a typed identifier is stored as typed, and a pin may outlive its
// picture).
struct OwnerLink {
    TableId table;
    int field;
    TableId owner;
    int ownerField;
    const char *what; // in the message: "the person 7 it belongs to does not exist"
};

const OwnerLink kOwners[] = {
    {TableId::Pictures, Pic::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::Information, Inf::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::PicsInformation, PicInf::ID_PICTURE, TableId::Pictures, Pic::ID_PICTURE, "picture"},
    {TableId::Events, Eve::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::Relationships, Rel::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::Pins, Pin::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
};

// The owner link of `def`'s table (an alias shares its table's); null for none.
const OwnerLink *ownerLinkOf(const TableDef &def)
{
    for (const OwnerLink &link : kOwners) {
        if (&tableDef(link.table) == &def.table())
            return &link;
    }
    return nullptr;
}

} // namespace

struct FileManager::OpenOutcome {
    StoreError error = StoreError::None;
    QString text;
    bool ok() const { return error == StoreError::None; }
};

struct FileManager::Impl {
    explicit Impl(const TableDef &def)
        : layout(store::layoutText(def))
    {
    }

    FileState *file = nullptr;
    QString layout;
    // Where the table is kept, chosen once: a data file or the database server.
    std::unique_ptr<store::TableBackend> backend;
};

FileManager::FileManager(DataContext &context, const TableDef &def)
    : m_context(context)
    , m_def(def)
    , m_buffer(def)
    , m_impl(std::make_unique<Impl>(def))
{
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
    return m_opened && m_impl->file ? m_impl->file->schema : QString();
}

FileManager::ChangeStamp FileManager::changeStamp()
{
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
    if (m_setUp)
        return;
    m_setUp = true;
    m_impl->file = &m_context.m_impl->file(m_context.filePath(m_def));
    if (isRegistered(m_def) && backend().mayHoldEarlierLayout())
        StoreHooks::runUpgradeCheck(m_def, m_impl->file->path);
}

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
    if (m_useCount > 0)
        --m_useCount;
}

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
    if (key < 0 || key >= int(m_def.keys.size())) {
        setError(StoreError::InvalidKeyLength, QStringLiteral("no such key"));
        return StoreStatus::Failed;
    }
    if (!ensureOpened())
        return StoreStatus::Failed;
    const int rc = backend().readKey(key, m_buffer);
    if (rc == SQLITE_ROW)
        return StoreStatus::Ok;
    if (rc == SQLITE_DONE) {
        setError(StoreError::None, QString());
        if (clearWhenMissing)
            m_buffer.clear();
        return StoreStatus::NotFound;
    }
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
    const int rc = backend().readPosition(position, m_buffer);
    if (rc == SQLITE_ROW)
        return StoreStatus::Ok;
    return rc == SQLITE_DONE ? StoreStatus::NotFound : readFailed(rc);
}

StoreStatus FileManager::readBlob(qint64 position, int field, QByteArray &bytes)
{
    bytes.clear();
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
    setError(errorOf(rc), errorTextOf(rc));
    return StoreStatus::Failed;
}

StoreStatus FileManager::scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit)
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    const int rc = backend().scan(options, visit);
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
    if (rc != SQLITE_ROW) {
        readFailed(rc);
        return 0;
    }
    return options.limit >= 0 ? std::min<qint64>(rows, options.limit) : rows;
}

// ---------------------------------------------------------------------------
// Writing

QString FileManager::duplicatedKey(const Record &record, qint64 ownPosition)
{
    QString first;
    for (size_t k = 0; k < m_def.keys.size(); ++k) {
        const KeyDef &key = m_def.keys[k];
        if (!key.unique)
            continue;
        if (first.isEmpty())
            first = QString::fromLatin1(key.description);
        if (backend().keyTaken(int(k), record, ownPosition))
            return QString::fromLatin1(key.description);
    }
    return first;
}

StoreStatus FileManager::reportWriteFailure(int rc, qint64 ownPosition, bool inserting)
{
    if (isDuplicate(rc)) {
        const QString text = errorTextOf(rc);
        setError(StoreError::None, text);
        const QString key = duplicatedKey(m_buffer, ownPosition);
        ErrorManager::instance().throwMessage(Msg::DuplicateKey,
                                              {QString::fromLatin1(m_def.messageName), text, key, key});
        return StoreStatus::Duplicate;
    }
    messageFor(rc, inserting ? Msg::AddError : Msg::PutError);
    return StoreStatus::Failed;
}

StoreStatus FileManager::numberingFailed(int rc, bool nameKey)
{
    const int key = m_def.autoNumberKey();
    QString text;
    if (rc == store::TableBackend::kNumbersUsedUp) {
        text = kNumbersUsedUpText;
        setError(StoreError::None, text);
        nameKey = true;
    } else {
        text = errorTextOf(rc);
        setError(errorOf(rc), text);
        nameKey = nameKey && isDuplicate(rc);
    }
    const QString keyName = nameKey ? QString::fromLatin1(m_def.keys[size_t(key)].description) : QString();
    const MessageButton answer = ErrorManager::instance().throwMessage(
        Msg::RetryAutoInc, {QString::fromLatin1(m_def.messageName), text, keyName, keyName});
    return answer == MessageButton::Yes ? StoreStatus::Ok : StoreStatus::Failed;
}

StoreStatus FileManager::reserveNumber()
{
    const int key = m_def.autoNumberKey();
    const int autoField = m_def.keys[size_t(key)].fields.front();
    for (;;) {
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 3; ++attempt) {
            qint64 position = 0;
            qint32 number = 0;
            rc = backend().insertNumbered(m_buffer, true, &position, &number, nullptr);
            if (rc == SQLITE_OK) {
                m_buffer.setNumber(autoField, number);
                m_buffer.setPosition(position);
                m_reservedPosition = position;
                markReserved(position, true);
                return StoreStatus::Ok;
            }
        }
        if (numberingFailed(rc, true) != StoreStatus::Ok)
            return StoreStatus::Failed;
    }
}

void FileManager::removeLeftReservations()
{
    // Not inside another's transaction: a roll-back would bring the records back unseen.
    if (m_leftReservations.empty() || !m_opened || isDamaged() || backend().inTransaction())
        return;
    std::vector<qint64> still;
    for (qint64 position : m_leftReservations) {
        bool found = false;
        if (backend().deleteRow(position, &found) != SQLITE_OK)
            still.push_back(position);
        else
            markReserved(position, false);
    }
    m_leftReservations = std::move(still);
}

StoreStatus FileManager::primeForInsert()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (hasReservation())
        dropReservation(); // a new insert gives up the number of the one before
    removeLeftReservations();
    m_buffer.clear();
    if (&m_def.table() == &tableDef(TableId::Events))
        m_buffer.setNumber(Eve::DATE, storeToday());
    if (refuseDamaged(Msg::AddError))
        return StoreStatus::Failed;
    if (m_def.autoNumberKey() < 0)
        return StoreStatus::Ok;
    return reserveNumber();
}

std::optional<store::Owner> FileManager::ownerOfBuffer(bool *failed)
{
    *failed = false;
    const OwnerLink *link = ownerLinkOf(m_def);
    if (!link)
        return std::nullopt;
    // Opened (or created) before the insert's transaction begins.
    FileManager &owner = m_context.file(link->owner);
    if (!owner.ensureOpened()) {
        setError(owner.lastError(), owner.lastErrorText());
        *failed = true;
        return std::nullopt;
    }
    return store::Owner{store::tableName(owner), store::quoted(tableDef(link->owner).fields[size_t(link->ownerField)].name),
                        m_buffer.number(link->field)};
}

StoreStatus FileManager::ownerMissing()
{
    const OwnerLink *link = ownerLinkOf(m_def);
    const QLatin1String what(link ? link->what : "record");
    const qint32 value = link ? m_buffer.number(link->field) : 0;
    setError(StoreError::None, value == 0 ? QStringLiteral("it belongs to no %1").arg(what)
                                          : QStringLiteral("the %1 %2 it belongs to does not exist").arg(what).arg(value));
    ErrorManager::instance().throwMessage(Msg::AddError,
                                          {QString::fromLatin1(m_def.messageName), m_lastErrorText, {}, {}});
    return StoreStatus::Failed;
}

StoreStatus FileManager::insert()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (refuseDamaged(Msg::AddError))
        return StoreStatus::Failed;
    bool ownerFailed = false;
    const std::optional<store::Owner> ownerOf = ownerOfBuffer(&ownerFailed);
    if (ownerFailed)
        return StoreStatus::Failed;
    const store::Owner *owner = ownerOf ? &*ownerOf : nullptr;
    removeLeftReservations();
    const int key = m_def.autoNumberKey();
    if (hasReservation()) {
        bool found = false;
        const qint64 reserved = m_reservedPosition;
        const int rc = backend().updateRow(m_buffer, reserved, &found, owner);
        if (rc == store::TableBackend::kOwnerMissing)
            return ownerMissing();
        if (rc != SQLITE_OK)
            return reportWriteFailure(rc, reserved, true);
        m_reservedPosition = 0;
        markReserved(reserved, false);
        if (found) {
            m_buffer.setPosition(reserved);
            return StoreStatus::Ok;
        }
        // The reserved record was removed by another window or program. The
        // record is added afresh under its number while that number is free;
        // it never takes the place of a record added meanwhile.
        m_buffer.setPosition(0);
        qint64 position = 0;
        const int added = backend().insertPlain(m_buffer, &position, owner);
        if (added == store::TableBackend::kOwnerMissing)
            return ownerMissing();
        if (added == SQLITE_OK) {
            m_buffer.setPosition(position);
            return StoreStatus::Ok;
        }
        if (isDuplicate(added) && key >= 0 &&
            duplicatedKey(m_buffer, 0) == QLatin1String(m_def.keys[size_t(key)].description)) {
            setError(StoreError::None,
                     QStringLiteral("the number reserved for this record was removed and given to another record"));
            ErrorManager::instance().throwMessage(Msg::AddError,
                                                  {QString::fromLatin1(m_def.messageName), m_lastErrorText, {}, {}});
            return StoreStatus::Failed;
        }
        return reportWriteFailure(added, 0, true);
    }
    if (key >= 0 && m_buffer.number(m_def.keys[size_t(key)].fields.front()) == 0) {
        const int autoField = m_def.keys[size_t(key)].fields.front();
        for (;;) {
            int rc = SQLITE_OK;
            for (int attempt = 0; attempt < 3; ++attempt) {
                qint64 position = 0;
                qint32 number = 0;
                rc = backend().insertNumbered(m_buffer, false, &position, &number, owner);
                if (rc == SQLITE_OK) {
                    m_buffer.setNumber(autoField, number);
                    m_buffer.setPosition(position);
                    return StoreStatus::Ok;
                }
                if (rc == store::TableBackend::kOwnerMissing)
                    return ownerMissing();
                if (isDuplicate(rc))
                    return reportWriteFailure(rc, 0, true); // another unique key: numbering again cannot help
            }
            if (numberingFailed(rc, false) != StoreStatus::Ok)
                return StoreStatus::Failed;
        }
    }
    qint64 position = 0;
    const int rc = backend().insertPlain(m_buffer, &position, owner);
    if (rc == store::TableBackend::kOwnerMissing)
        return ownerMissing();
    if (rc != SQLITE_OK)
        return reportWriteFailure(rc, 0, true);
    m_buffer.setPosition(position);
    return StoreStatus::Ok;
}

StoreStatus FileManager::update()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    const QString name = QString::fromLatin1(m_def.messageName);
    if (refuseDamaged(Msg::PutError))
        return StoreStatus::Failed;
    removeLeftReservations();
    if (m_buffer.position() == 0) {
        setError(StoreError::None, QStringLiteral("Record Not Available"));
        ErrorManager::instance().throwMessage(Msg::PutError, {name, m_lastErrorText, {}, {}});
        return StoreStatus::Failed;
    }
    bool found = false;
    const int rc = backend().updateRow(m_buffer, m_buffer.position(), &found, nullptr);
    if (rc != SQLITE_OK)
        return reportWriteFailure(rc, m_buffer.position(), false);
    if (!found) {
        // Positions are never given twice: the record read has been deleted.
        setError(StoreError::None, QStringLiteral("Record Not Found"));
        ErrorManager::instance().throwMessage(Msg::PutError, {name, m_lastErrorText, {}, {}});
        return StoreStatus::NotFound;
    }
    return StoreStatus::Ok;
}

void FileManager::markReserved(qint64 position, bool held)
{
    if (m_context.m_impl->server) {
        // On the server the reserving insert marks its record itself.
        if (!held)
            backend().forgetReservation(position);
        return;
    }
    const QString folder = m_context.directory();
    const QString fileName = QString::fromLatin1(m_def.table().fileName);
    held ? Reservations::hold(folder, fileName, position) : Reservations::release(folder, fileName, position);
}

void FileManager::dropReservation()
{
    if (!hasReservation() || !m_opened)
        return;
    bool found = false;
    if (isDamaged() || backend().deleteRow(m_reservedPosition, &found) != SQLITE_OK) {
        qCWarning(lcStore) << "could not remove the reserved record of" << m_def.messageName << errorTextOf(SQLITE_ERROR);
        m_leftReservations.push_back(m_reservedPosition); // removed at the next chance
    } else {
        markReserved(m_reservedPosition, false);
    }
    if (m_buffer.position() == m_reservedPosition)
        m_buffer.setPosition(0);
    m_reservedPosition = 0;
}

StoreStatus FileManager::cancelInsert()
{
    if (!hasReservation())
        return StoreStatus::Ok;
    if (!ensureOpened())
        return StoreStatus::Failed;
    const qint64 reserved = m_reservedPosition;
    if (m_buffer.position() == reserved)
        m_buffer.setPosition(0);
    m_reservedPosition = 0;
    if (refuseDamaged(Msg::DeleteError))
        return StoreStatus::Failed;
    bool found = false;
    const int rc = backend().deleteRow(reserved, &found);
    if (rc != SQLITE_OK) {
        // The insert is abandoned all the same; its record goes at the next chance.
        m_leftReservations.push_back(reserved);
        messageFor(rc, Msg::DeleteError);
        return StoreStatus::Failed;
    }
    markReserved(reserved, false);
    removeLeftReservations();
    return StoreStatus::Ok;
}

StoreStatus FileManager::removeReservedRecord(qint64 position)
{
    if (!ensureOpened() || isDamaged())
        return StoreStatus::Failed;
    Record row(m_def);
    int rc = backend().readPosition(position, row);
    if (rc == SQLITE_DONE)
        return StoreStatus::NotFound;
    if (rc != SQLITE_ROW) {
        setError(errorOf(rc), errorTextOf(rc));
        return StoreStatus::Failed;
    }
    // A reserved record is a cleared record holding its number.
    Record reserved(m_def);
    reserved.clear();
    if (const int key = m_def.autoNumberKey(); key >= 0) {
        const int field = m_def.keys[size_t(key)].fields.front();
        reserved.setNumber(field, row.number(field));
    }
    if (!row.sameValues(reserved))
        return StoreStatus::NotFound; // its insert was finished after all
    bool found = false;
    rc = backend().deleteRow(position, &found);
    if (rc != SQLITE_OK) {
        setError(errorOf(rc), errorTextOf(rc));
        return StoreStatus::Failed;
    }
    return found ? StoreStatus::Ok : StoreStatus::NotFound;
}

StoreStatus FileManager::deleteCurrent()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (refuseDamaged(Msg::ConfirmCancel))
        return StoreStatus::Failed;
    const qint64 position = m_buffer.position();
    if (position == 0) {
        setError(StoreError::None, QStringLiteral("Record Not Available"));
        return StoreStatus::NotFound;
    }
    bool found = false;
    const int rc = backend().deleteRow(position, &found);
    if (rc != SQLITE_OK) {
        setError(errorOf(rc), errorTextOf(rc));
        if (store::isDamage(rc) && m_impl->file->damage.isEmpty())
            m_impl->file->damage = m_lastErrorText;
        return StoreStatus::Failed;
    }
    if (position == m_reservedPosition) {
        m_reservedPosition = 0;
        markReserved(position, false);
    }
    m_buffer.setPosition(0);
    if (!found) {
        // Positions are never given twice: the record read has been deleted.
        setError(StoreError::None, QStringLiteral("Record Not Found"));
        return StoreStatus::NotFound;
    }
    return StoreStatus::Ok;
}

} // namespace trelvane
