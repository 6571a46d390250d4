/*
 * Inserts, updates and deletions for a file manager, all through its backend. For a table with an
 * auto-number key, primeForInsert reserves a number by inserting a placeholder row from the
 * cleared buffer and remembers its position in m_reservedPosition and in the reservation registry.
 * insertBuffer later overwrites that row, adds the record afresh if the row has gone, or numbers a
 * new row when nothing was reserved. cancelInsert and dropReservation delete the placeholder, and
 * a delete that fails is kept in m_leftReservations for removeLeftReservations to retry at the
 * start of later writes. Every insert is tied to its owner through kOwners, and failures become
 * ErrorManager messages.
 */
#include "data/filemanager_p.h"

#include "data/datacontext.h"
#include "data/datacontext_p.h"
#include "data/datetime.h"
#include "data/hooks.h"
#include "data/reservations.h"
#include "data/server_p.h"
#include "base/errormanager.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

// Writing through a file manager: numbered inserts with their reservations,
// updates and deletions, with the messages their failures show.

namespace trelvane {

namespace {

// Unique-index and primary-key violations both count as duplicates; other constraint failures get
// the general add or put message.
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
    // The table whose new records need an owner, matched by the identity of its definition in
    // ownerLinkOf.
    TableId table;
    // The field of the new record that holds the owner's number; its value is taken from the
    // buffer.
    int field;
    // The owner's table and, below, the field in it that the number must match.
    TableId owner;
    int ownerField;
    const char *what; // in the message: "the person 7 it belongs to does not exist"
};

// Ten links; a table not listed here is inserted with no owner check. PinRegions are checked
// against pins, and the others against persons or pictures.
const OwnerLink kOwners[] = {
    {TableId::Pictures, Pic::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::Information, Inf::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::PicsInformation, PicInf::ID_PICTURE, TableId::Pictures, Pic::ID_PICTURE, "picture"},
    {TableId::PictureText, PicTxt::ID_PICTURE, TableId::Pictures, Pic::ID_PICTURE, "picture"},
    {TableId::Events, Eve::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::Relationships, Rel::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::Pins, Pin::ID_PERSON, TableId::Persons, Per::ID_PERSON, "person"},
    {TableId::PictureMetadata, Meta::ID_PICTURE, TableId::Pictures, Pic::ID_PICTURE, "picture"},
    {TableId::PictureHashes, PicHash::ID_PICTURE, TableId::Pictures, Pic::ID_PICTURE, "picture"},
    {TableId::PinRegions, PinReg::PIN_ID, TableId::Pins, Pin::PIN_ID, "pin"},
};

// The owner link of `def`'s table (an alias shares its table's); null for none.
const OwnerLink *ownerLinkOf(const TableDef &def)
{
    for (const OwnerLink &link : kOwners) {
        // Compared by the address of the table definition, so an alias whose table() is the same
        // definition finds the same link.
        if (&tableDef(link.table) == &def.table())
            return &link;
    }
    return nullptr;
}
} // namespace

// Names the unique key that another record already holds with record's values, leaving out the
// record at ownPosition. When no key is found taken, for example because the probe could not be
// prepared, it returns the first unique key's description, or an empty text if the table has no
// unique key.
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
    // A duplicate is set with StoreError::None and shown as DuplicateKey with the table's name,
    // SQLite's text and the key name passed twice; any other code goes through messageFor as an
    // add or put error.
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

// Called once numbering has failed three times in a row. Ok means the user answered Yes and the
// caller loops to try again; anything else gives Failed.
StoreStatus FileManager::numberingFailed(int rc, bool nameKey)
{
    const int key = m_def.autoNumberKey();
    QString text;
    // Numbers used up always names the key. Another code names it only when the caller asked and
    // the code is a duplicate.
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

// Inserts the placeholder with the next number (true selects reserving) and with no owner, so the
// number is held while the record is filled in. There are three attempts per round, and further
// rounds run for as long as numberingFailed returns Ok.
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
                // The position is kept both here and in the registry, so an abandoned insert can
                // find and delete its placeholder.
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
    // Positions whose delete fails stay listed for the next call; found is not looked at, so a row
    // already gone counts as removed.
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

// Order matters: the previous reservation is dropped and leftovers are removed before the buffer
// is cleared, so no placeholder is lost. Only then is the new number reserved from the cleared
// buffer.
StoreStatus FileManager::primeForInsert()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (hasReservation())
        dropReservation(); // a new insert gives up the number of the one before
    removeLeftReservations();
    m_buffer.clear();
    // A new event starts with today's date, set before the reservation, so the reserving insert
    // writes it too.
    if (&m_def.table() == &tableDef(TableId::Events))
        m_buffer.setNumber(Eve::DATE, storeToday());
    if (refuseDamaged(Msg::AddError))
        return StoreStatus::Failed;
    if (m_def.autoNumberKey() < 0)
        return StoreStatus::Ok;
    return reserveNumber();
}

// Gives nullopt both when the table has no owner link and when the owner's file cannot be opened;
// failed tells the two apart. The Owner carries the owner's table, its quoted key column and the
// number in the buffer, which the backend checks within the insert.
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

// Owner number 0 gives "it belongs to no person", and 7 gives "the person 7 it belongs to does not
// exist". A table with no link reads as "record" with the number 0.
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

// Hooks run only on Ok, when the buffer already holds its final position and number.
StoreStatus FileManager::insert()
{
    const StoreStatus status = insertBuffer();
    if (status == StoreStatus::Ok)
        StoreHooks::recordWritten(m_context.directory(), m_def, m_buffer);
    return status;
}

StoreStatus FileManager::update()
{
    const StoreStatus status = updateBuffer();
    if (status == StoreStatus::Ok)
        StoreHooks::recordWritten(m_context.directory(), m_def, m_buffer);
    return status;
}

// There are three paths. A held reservation is filled by updating its placeholder. An auto-number
// field left at 0 gets a numbered insert. Anything else is inserted plainly with the values as
// given.
StoreStatus FileManager::insertBuffer()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (refuseDamaged(Msg::AddError))
        return StoreStatus::Failed;
    bool ownerFailed = false;
    const std::optional<store::Owner> ownerOf = ownerOfBuffer(&ownerFailed);
    if (ownerFailed)
        return StoreStatus::Failed;
    // Points into ownerOf, which lives until the function returns, so every backend call below may
    // use it.
    const store::Owner *owner = ownerOf ? &*ownerOf : nullptr;
    removeLeftReservations();
    const int key = m_def.autoNumberKey();
    if (hasReservation()) {
        bool found = false;
        const qint64 reserved = m_reservedPosition;
        // The owner is checked here because the placeholder was inserted without one.
        const int rc = backend().updateRow(m_buffer, reserved, &found, owner);
        if (rc == store::TableBackend::kOwnerMissing)
            return ownerMissing();
        if (rc != SQLITE_OK)
            return reportWriteFailure(rc, reserved, true);
        // The reservation ends once the update succeeds, whether or not the placeholder row was
        // still there.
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
        // Only a clash on the auto-number key means the reserved number now belongs to another
        // record; a clash on any other key is reported as a normal duplicate.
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
    // A zero number asks the store to choose one. A non-zero number falls through to the plain
    // insert and is stored as it is.
    if (key >= 0 && m_buffer.number(m_def.keys[size_t(key)].fields.front()) == 0) {
        const int autoField = m_def.keys[size_t(key)].fields.front();
        for (;;) {
            int rc = SQLITE_OK;
            for (int attempt = 0; attempt < 3; ++attempt) {
                qint64 position = 0;
                qint32 number = 0;
                // false means a normal insert, not a reservation; the owner is checked within the
                // insert.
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

StoreStatus FileManager::updateBuffer()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    const QString name = QString::fromLatin1(m_def.messageName);
    if (refuseDamaged(Msg::PutError))
        return StoreStatus::Failed;
    removeLeftReservations();
    // Position 0 means the buffer holds no record read from the table, so there is no row to
    // update.
    if (m_buffer.position() == 0) {
        setError(StoreError::None, QStringLiteral("Record Not Available"));
        ErrorManager::instance().throwMessage(Msg::PutError, {name, m_lastErrorText, {}, {}});
        return StoreStatus::Failed;
    }
    bool found = false;
    // Updates pass no owner, so the owner is not checked again.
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

// On the server the backend keeps reservations and only their release is passed on. A local file
// records them in the Reservations registry under the folder and the table's file name.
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
    // A damaged file is not written to; its placeholder is queued for removeLeftReservations in
    // the same way as a failed delete.
    if (isDamaged() || backend().deleteRow(m_reservedPosition, &found) != SQLITE_OK) {
        qCWarning(lcStore) << "could not remove the reserved record of" << m_def.messageName << errorTextOf(SQLITE_ERROR);
        m_leftReservations.push_back(m_reservedPosition); // removed at the next chance
    } else {
        markReserved(m_reservedPosition, false);
    }
    // The buffer stops pointing at the placeholder, so a later update cannot write into it.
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
    // The reservation is given up before anything can fail, so even a failed cancel leaves no
    // reservation held.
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

// Deletes the row at position only if it still looks like a placeholder: every field cleared
// except the auto-number. A row numbered 12 with nothing else is deleted, but one with a name
// written in gives NotFound.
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
        // The first damage text is kept on the shared file state, and later failures do not
        // replace it.
        if (store::isDamage(rc) && m_impl->file->damage.isEmpty())
            m_impl->file->damage = m_lastErrorText;
        return StoreStatus::Failed;
    }
    if (position == m_reservedPosition) {
        m_reservedPosition = 0;
        markReserved(position, false);
    }
    // The buffer loses its position even when the row was already gone.
    m_buffer.setPosition(0);
    if (!found) {
        // Positions are never given twice: the record read has been deleted.
        setError(StoreError::None, QStringLiteral("Record Not Found"));
        return StoreStatus::NotFound;
    }
    return StoreStatus::Ok;
}

} // namespace trelvane
