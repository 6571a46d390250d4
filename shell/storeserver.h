#pragma once
// Which store the program works on. A database server is named by a libpq
// connection string (keyword/value or postgresql:// URI form), taken from the
// environment variable TRELVANE_SERVER or else from the settings file's
// [Store] Server; when neither names one (or both are empty), the store is
// the data files in the working directory.
//
// The program only reads the setting. Passwords belong in libpq's password
// file (~/.pgpass) or its environment (PGPASSWORD), never in the settings
// file; a password written into the string anyway is never shown.

#include <QString>

namespace trelvane {

class SettingsManager;

// The connection string chosen, or empty for the data files.
QString chosenServer(const SettingsManager &settings);

// Makes `connectionString` the store of every data context created from now
// on (empty: the data files). A server is tried first (a small window says
// so while the trial takes longer than a moment): when it cannot be reached
// or does not let the user in, a message names the host and the server's
// reason, the store is left as it was and false is returned. A server that
// asks for a password nobody gave (not in the string, ~/.pgpass or
// PGPASSWORD) has the user type it in a password field first; it is kept
// in memory for this run only.
bool chooseStore(const QString &connectionString);

} // namespace trelvane
