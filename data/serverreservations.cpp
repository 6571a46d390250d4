// The records reserved for inserts on a database server, marked so that a
// later start can remove those whose program copy ended with its insert
// form open (killed, crashed, its machine switched off).

#include "data/datacontext_p.h"
#include "data/server_p.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace trelvane::store {

namespace {

bool ok(int rc) { return rc == SQLITE_OK || rc == SQLITE_ROW; }

// The statement taking the lock of an owner key when it is free (a row when taken).
const QString kTryOwnerLock = QStringLiteral("SELECT 1 WHERE pg_try_advisory_lock(?1::int4, ?2::int4)");

} // namespace

qint32 ServerLink::reservationOwner()
{
    if (ensureConnected() != SQLITE_OK)
        return 0;
    if (m_ownerHeld)
        return m_owner;
    // A key another live connection holds is refused by its lock: another is drawn.
    for (int attempt = 0; attempt < 16; ++attempt) {
        qint32 candidate = attempt == 0 ? m_owner : 0;
        while (candidate == 0)
            candidate = qint32(QRandomGenerator::global()->generate());
        const int rc = run(kTryOwnerLock, {Bound::of(kReservationLockClass), Bound::of(candidate)});
        if (rc == SQLITE_ROW) {
            m_owner = candidate;
            m_ownerHeld = true;
            return m_owner;
        }
        if (rc != SQLITE_OK)
            return 0;
    }
    return 0;
}

void ServerTable::markReservation(qint64 position)
{
    const qint32 owner = m_link.reservationOwner();
    if (!owner)
        return;
    int rc = SQLITE_OK;
    if (!m_link.marksTableReady()) {
        // Made beside the tables on first use (a database made by an earlier
        // build has none), one station at a time.
        ServerResult result;
        rc = m_link.run(QStringLiteral("SELECT 1 WHERE to_regclass('trelvane_reserved') IS NULL"), {}, &result);
        if (rc == SQLITE_ROW) {
            rc = m_link.run(QStringLiteral("SAVEPOINT trelvane_marks"), {});
            if (rc == SQLITE_OK)
                rc = m_link.run(QStringLiteral("SELECT pg_advisory_xact_lock(?1::int4, 0)"), {Bound::of(kLockClass)});
            if (ok(rc))
                rc = m_link.run(QStringLiteral("CREATE TABLE IF NOT EXISTS trelvane_reserved(label text NOT NULL, "
                                               "record_position bigint NOT NULL, owner integer NOT NULL, "
                                               "PRIMARY KEY(label, record_position))"),
                                {});
            if (!ok(rc))
                m_link.run(QStringLiteral("ROLLBACK TO SAVEPOINT trelvane_marks"), {});
            m_link.run(QStringLiteral("RELEASE SAVEPOINT trelvane_marks"), {});
        }
        if (ok(rc))
            m_link.setMarksTableReady();
    }
    if (ok(rc))
        rc = runWrite(m_link,
                      QStringLiteral("INSERT INTO trelvane_reserved(label, record_position, owner) "
                                     "VALUES(?1, ?2, ?3::int4)"),
                      {Bound::text(QString::fromLatin1(m_def.sqlTable)), Bound::of(position), Bound::of(owner)},
                      nullptr);
    if (!ok(rc))
        qCWarning(lcStore) << "could not mark the reserved record of" << m_def.messageName << m_link.lastError();
}

void ServerTable::forgetReservation(qint64 position)
{
    if (!m_link.marksTableReady())
        return; // this connection marked none
    const int rc = runWrite(m_link, QStringLiteral("DELETE FROM trelvane_reserved WHERE label=?1 AND record_position=?2"),
                            {Bound::text(QString::fromLatin1(m_def.sqlTable)), Bound::of(position)}, nullptr);
    if (!ok(rc)) // left: the next start finds the record finished or gone and drops the mark
        qCWarning(lcStore) << "could not unmark the reserved record of" << m_def.messageName << m_link.lastError();
}

int removeAbandonedReservations(DataContext &context)
{
    ServerLink *link = context.m_impl->server.get();
    if (!link)
        return -1;
    ServerResult result;
    if (link->connect() != SQLITE_OK ||
        link->run(QStringLiteral("SELECT 1 WHERE to_regclass('trelvane_reserved') IS NOT NULL"), {}) != SQLITE_ROW ||
        link->run(QStringLiteral("SELECT DISTINCT owner FROM trelvane_reserved ORDER BY owner"), {}, &result) !=
            SQLITE_ROW)
        return 0;
    std::vector<qint64> owners;
    for (int row = 0; row < result.rows(); ++row) {
        if (const qint64 owner = result.integer(row, 0); owner != link->ownerHeld())
            owners.push_back(owner);
    }
    int removed = 0;
    for (const qint64 owner : owners) {
        // Held: its connection lives. Taken: it is gone, and no new
        // connection can take its key while its records are removed.
        const std::vector<Bound> key{Bound::of(kReservationLockClass), Bound::of(owner)};
        if (link->run(kTryOwnerLock, key) != SQLITE_ROW)
            continue;
        std::vector<std::pair<TableId, qint64>> marks;
        const int read = link->run(
            QStringLiteral("SELECT label, record_position FROM trelvane_reserved WHERE owner=?1::int4"), {Bound::of(owner)},
            &result);
        bool named = ok(read); // none: another start has just removed them
        for (int row = 0; read == SQLITE_ROW && row < result.rows(); ++row) {
            TableId id;
            if (tableNamed(&TableDef::sqlTable, result.text(row, 0), &id))
                marks.emplace_back(id, result.integer(row, 1));
        }
        // The tables are opened before the transaction (opening may write a layout record of its own).
        for (const auto &[id, position] : marks)
            named = named && context.file(id).ensureOpened();
        int done = 0;
        int rc = named ? link->begin() : SQLITE_ERROR;
        for (const auto &[id, position] : marks) {
            if (!ok(rc))
                break;
            // The record is locked before it is judged: a station editing it
            // meanwhile is either waited for or waits.
            rc = link->run(QLatin1String("SELECT 1 FROM ") + quoted(tableDef(id).sqlTable) + QLatin1String(" WHERE ") +
                               QLatin1String(kServerPosition) + QLatin1String("=?1 FOR UPDATE"),
                           {Bound::of(position)});
            if (!ok(rc))
                break;
            switch (context.file(id).removeReservedRecord(position)) {
            case StoreStatus::Ok:
                ++done;
                break;
            case StoreStatus::NotFound:
                break;
            default:
                rc = SQLITE_ERROR;
                break;
            }
        }
        if (ok(rc))
            rc = link->run(QStringLiteral("DELETE FROM trelvane_reserved WHERE owner=?1::int4"), {Bound::of(owner)});
        if (ok(rc))
            rc = link->commit();
        if (ok(rc)) {
            removed += done;
        } else {
            // Left for the next start.
            qCWarning(lcStore) << "could not remove the records a closed connection reserved:" << link->lastError();
            link->rollback();
        }
        link->run(QStringLiteral("SELECT pg_advisory_unlock(?1::int4, ?2::int4)"), key);
    }
    return removed;
}

} // namespace trelvane::store
