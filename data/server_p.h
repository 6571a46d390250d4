#pragma once
// The tables kept on a PostgreSQL server: the connection of one window
// context and the row operations of one table over it. Results are given in
// the same result codes as the data files' (SQLite's), so that the file and
// relation managers decide once for both: duplicates, lock waits, damage and
// lost connections map onto the codes the managers already tell apart.
// Every statement is prepared with bound values; identifiers come only from
// the program's fixed table layouts. Internal to the store.

#include "data/datacontext.h"
#include "data/filemanager.h"
#include "data/store_p.h"
#include "data/tablebackend_p.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace trelvane::store {

// The column holding a record's position on the server (never given twice).
inline constexpr const char *kServerPosition = "record_position";

// The class of the session advisory locks that tell which connections still
// live: each connection that reserves a record for an insert holds the lock
// (this class, its owner key) for as long as it lives, and marks the record
// with that key in trelvane_reserved(label, record_position, owner). A lock
// nobody holds means its connection is gone (the program copy was killed or
// crashed); a start removes the records it left.
inline constexpr qint64 kReservationLockClass = 0x74727376; // "trsv"
// The class of the advisory locks taken for one transaction: table creation
// (0) and the numbering of each table (1 + its place in the registry).
inline constexpr qint64 kLockClass = 0x7472656c; // "trel"

// One value bound to a statement.
struct Bound {
    enum Kind { Null, Integer, Text, Bytes } kind = Null;
    qint64 integer = 0;
    QByteArray bytes; // UTF-8 for texts
    static Bound of(qint64 value) { return {Integer, value, {}}; }
    static Bound text(const QString &value) { return {Text, 0, value.toUtf8()}; }
    static Bound blob(const QByteArray &value) { return {Bytes, 0, value}; }
};

// A result of the server, freed when it goes.
class ServerResult {
public:
    ServerResult() = default;
    explicit ServerResult(pg_result *result) : m_result(result) {}
    ~ServerResult();
    ServerResult(ServerResult &&other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    ServerResult &operator=(ServerResult &&other) noexcept;
    ServerResult(const ServerResult &) = delete;
    ServerResult &operator=(const ServerResult &) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    qint64 integer(int row, int column) const; // int2, int4 or int8 column
    QString text(int row, int column) const;
    void readText(int row, int column, QString &target) const;
    QByteArray bytes(int row, int column) const;
    qint64 affected() const; // rows a write changed
    qint64 size() const;     // the bytes of all values given

private:
    pg_result *m_result = nullptr;
};

// The connection of one window context to the server.
class ServerLink {
public:
    explicit ServerLink(const QString &connectionString);
    ~ServerLink();
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    // Connects when there is no working connection (again after a loss,
    // never inside a transaction). SQLITE_OK, or SQLITE_CANTOPEN with the
    // server's reason in lastError().
    int connect();

    // Runs one statement with bound values; "?N" in `sql` stands for the
    // N-th value. The statement is prepared once per connection. Returns
    // SQLITE_OK (SQLITE_ROW when it gave rows) or the code of the failure.
    int run(const QString &sql, const std::vector<Bound> &values, ServerResult *result = nullptr);

    // The same in two halves, so that the server works on a statement while
    // the caller reads the answer before it: send() returns once the
    // statement is on its way (SQLITE_OK and its ticket, or the failure);
    // receive() waits for the ticket's answer and returns what run() would.
    // Every statement run or sent meanwhile (by a scan's visitor, even
    // another scan) takes the answer on its way first and keeps it for its
    // receive(). Every ticket must be received; an answer nobody wants is
    // taken with a null result.
    int send(const QString &sql, const std::vector<Bound> &values, quint64 *ticket);
    int receive(quint64 ticket, ServerResult *result);

    bool inTransaction();
    int begin();
    int commit();
    void rollback();

    // The owner key of this connection's reservations, its lock taken first
    // (again after a reconnection, the same key when it is free); 0 when it
    // cannot be taken. ownerHeld(): the key held now, 0 when none.
    qint32 reservationOwner();
    qint32 ownerHeld() const { return m_ownerHeld && !lost() ? m_owner : 0; }
    // Whether the table of reservation marks is known to exist on the server.
    bool marksTableReady() const { return m_marksTableReady; }
    void setMarksTableReady() { m_marksTableReady = true; }

    // The server's text for the last failure.
    QString lastError() const { return m_lastError; }
    void setLastError(const QString &text) { m_lastError = text; }
    // There is no working connection: it broke (the server or the network
    // went, the session was ended) or was given up after a wait.
    bool lost() const;
    // The connection was given up after a wait (Cancel, or the longest wait over).
    bool gaveUp() const { return m_gaveUp; }

    // How long a statement's answer is waited for: after kNoticeAfterMs a
    // notice with Cancel tells the user what the program waits for; Cancel,
    // or kGiveUpAfterMs without an answer, cancels the statement, gives the
    // connection up and fails with SQLITE_INTERRUPT (the next statement
    // connects again). Tests shorten both.
    static constexpr int kNoticeAfterMs = DataContext::kServerNoticeAfterMs;
    static constexpr int kGiveUpAfterMs = DataContext::kServerGiveUpAfterMs;
    static void setWaitLimits(int noticeAfterMs, int giveUpAfterMs);

    // The connection parameters added to the user's connection string where
    // it (or the PG* environment) sets none: a connection timeout, TCP
    // keepalives and a TCP user timeout, so that a server that went away
    // without a word is noticed. Keyword/value pairs.
    static std::vector<std::pair<QByteArray, QByteArray>> defaultParameters(const QByteArray &connectionString);

private:
    int failure(pg_result *result);
    // Waits until the connection has sent what it holds and the answer of
    // the statement on its way can be taken without blocking (see the
    // limits above). SQLITE_OK, or the failure with lastError() set.
    int await();
    // Gives the connection up after a wait that did not end: the statement
    // is cancelled on the server, the connection closed.
    int abandon(const QString &why);
    // Takes all results of the statement on its way; the first is returned
    // in `first` (may be null), the rest freed. SQLITE_OK or the failure.
    int takeResults(pg_result **first);
    // takeResults() of a statement that must succeed: its answer (kept by
    // the caller) and whether it holds rows; a failed statement is reported.
    int takeAnswer(pg_result **answer, bool *gaveRows);
    // Runs a statement without values (set-up of a new connection); `gaveRow`
    // (when given) tells whether it answered a row.
    int runPlain(const char *sql, bool *gaveRow = nullptr);
    // A statement is being waited for: no other may start on this connection.
    bool refuseNested();
    int ensureConnected();
    // Sends `sql` (prepared on this connection the first time) with its values.
    int dispatch(const QString &sql, const std::vector<Bound> &values);
    // Waits for the answer of the statement sent last.
    int collect(ServerResult *result);
    // Takes the answer of a statement still on its way and keeps it for receive().
    void settle();

    QByteArray m_connectionString;
    pg_conn *m_conn = nullptr;
    QHash<QString, QByteArray> m_prepared; // statement text -> prepared name
    QString m_lastError;
    // A transaction of ours is open: a lost connection is not taken up again
    // until it is ended, so no statement of it runs outside it.
    bool m_transaction = false;
    // The ticket of the statement on its way (0: none), and the answers
    // taken before their receive().
    struct Kept {
        int code = SQLITE_OK;
        ServerResult result;
    };
    quint64 m_tickets = 0;
    quint64 m_onItsWay = 0;
    std::map<quint64, Kept> m_kept;
    bool m_waiting = false;
    bool m_gaveUp = false;
    // The owner key of this connection's reservations and whether the
    // current connection holds its lock.
    qint32 m_owner = 0;
    bool m_ownerHeld = false;
    bool m_marksTableReady = false;
};

// The row operations of one table on the server.
class ServerTable final : public TableBackend {
public:
    ServerTable(ServerLink &link, const TableDef &def);

    // Connects and checks the table against its layout. FileNotFound when
    // the table does not exist yet; AccessDenied when `write` is asked and
    // the role may not write it. Locks are waited for by the server's own
    // lock timeout, so `lockWaitMs` is not used.
    StoreError open(bool write, int lockWaitMs, QString *text) override;
    StoreError validate(QString *text) override { return open(false, 0, text); }
    // Creates the table with its keys (and the layout and change records),
    // unless another station did so first.
    StoreError create(QString *text) override;
    StoreError rebuildKeys(QString *text) override;
    // Tables on the server are made in the current layout.
    bool mayHoldEarlierLayout() const override { return false; }

    QString table() const; // the quoted table name
    int readKey(int key, Record &record) override;
    int readPosition(qint64 position, Record &record) override;
    int readBlob(qint64 position, int field, QByteArray &bytes) override;
    int scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit) override;
    int count(const ScanOptions &options, qint64 *rows) override;
    int scanNumberAndText(int numberField, int textField, qint64 afterPosition,
                          const FileManager::NumberTextVisit &visit) override;
    int insertNumbered(const Record &record, bool reserving, qint64 *position, qint32 *number,
                       const Owner *owner) override;
    int insertPlain(const Record &record, qint64 *position, const Owner *owner) override;
    int updateRow(const Record &record, qint64 position, bool *found, const Owner *owner) override;
    int deleteRow(qint64 position, bool *found) override;
    bool keyTaken(int key, const Record &record, qint64 ownPosition) override;
    void forgetReservation(qint64 position) override;
    // The table's change counter, bumped by every committed write; -1 on failure.
    qint64 changeCounter();
    // The change counter alone: its trigger counts this context's own
    // writes too, so none are counted apart.
    FileManager::ChangeStamp changeStamp() override { return {changeCounter(), 0}; }
    bool inTransaction() const override { return m_link.inTransaction(); }
    QString errorText(int) const override { return m_link.lastError(); }
    Reach reach() const override
    {
        return !m_link.lost() ? Reach::Fine : m_link.gaveUp() ? Reach::GaveUp : Reach::Lost;
    }

    ServerLink &link() { return m_link; }

    // A scan reads its first page of kScanPage rows; later pages grow (up to
    // kScanPageMost rows) while their rows take less than kScanPageBytes.
    static constexpr qint64 kScanPage = 1000;
    static constexpr qint64 kScanPageMost = 16000;
    static constexpr qint64 kScanPageBytes = 4 << 20;

private:
    void bindRecord(const Record &record, std::vector<Bound> &values) const;
    void readRow(const ServerResult &result, int row, Record &record, bool withBlobs) const;
    QString selectList(bool withBlobs) const;
    StoreError check(bool write, QString *text);
    // Whether the table's columns are exactly the layout's (names and types).
    bool hasLayoutColumns();
    // Writes the table's layout and change-counter records where missing:
    // inside the caller's transaction, or in one of their own.
    int insertLayoutRecords();
    int writeLayoutRecords();
    // Inside a transaction: takes this table's write lock, then reads the
    // owner. SQLITE_OK when it exists, kOwnerMissing when not, else the failure.
    int ownerExists(const Owner &owner);
    // Runs `write` (a runWrite of this table) after the owner check, in one
    // transaction begun here when none is open.
    int writeOwned(const Owner *owner, const std::function<int()> &write);
    // Inside the reserving insert's transaction: marks the record at
    // `position` as this connection's reservation. A mark that cannot be
    // written leaves the reservation working all the same (only a crash
    // would then leave its record behind).
    void markReservation(qint64 position);

    ServerLink &m_link;
    const TableDef &m_def;
};

// Runs a write; inside a transaction of the context it runs under a save
// point, so that its failure (a duplicate key) leaves the transaction usable.
int runWrite(ServerLink &link, const QString &sql, const std::vector<Bound> &values, ServerResult *result);

// Removes the records reserved for inserts by connections that are gone
// (their lock free), each owner's in one transaction; a record completed
// after all (anything but its number filled in) is kept. Marks of live
// connections are never touched. Returns how many records were removed, or
// -1 when `context` keeps its tables in data files.
int removeAbandonedReservations(DataContext &context);

} // namespace trelvane::store
