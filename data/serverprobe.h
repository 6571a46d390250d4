#pragma once
// One trial connection to a PostgreSQL server, made at start before the
// store is pointed at it: whether the server answers and lets the user in,
// which host was tried and, when not, the server's (or libpq's) reason.
// Neither the host nor the reason ever holds the password.

#include <QString>

namespace trelvane {

struct ServerProbe {
    bool ok = false;
    bool needsPassword = false; // the server asked for one and none was found
    QString host;   // the host tried, or the socket folder
    QString reason; // empty when ok
};

// Connects with libpq (keyword/value or URI form; libpq's password file and
// PG* environment apply), waiting at most 10 s unless the string or
// PGCONNECT_TIMEOUT says otherwise, and disconnects.
ServerProbe probeServer(const QString &connectionString);

// The host (or host address) written in `connectionString`, without its
// password; empty when none is written (libpq's default socket) or the
// string cannot be read.
QString writtenHost(const QString &connectionString);

// `text` with every occurrence of the password given in `connectionString`
// (as written or percent-encoded) replaced by "****".
QString withoutPassword(const QString &text, const QString &connectionString);

// `connectionString` without the password written in it (keyword or URI
// form); the string itself when it holds none.
QString withoutPasswordSetting(const QString &connectionString);

// `connectionString` with `password` added (keyword or URI form).
QString withPasswordSetting(const QString &connectionString, const QString &password);

} // namespace trelvane
