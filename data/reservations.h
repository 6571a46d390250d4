#pragma once
// The records this program copy has reserved for inserts still open, kept
// where a later start can find them: a copy that ends without finishing its
// inserts (killed, crashed, the machine switched off) would otherwise leave
// each reserved record behind for good, a blank person in the list or a
// picture row that belongs to nobody.
//
// Each copy keeps a small marks file of its own in the data folder
// (".trelvane-reserved-<pid>-<serial>", for this user alone, there only
// while the copy holds reservations in that folder) and holds an
// exclusive lock (flock) on it for as long as it runs. The lock dies with
// the process, so a marks file that nobody holds locked belongs to a copy
// that no longer runs; a start removes the records it names. A copy that
// still runs is never touched. On a database server the marks are kept
// there instead (see removeAbandoned). Thread-safe.

#include <QString>

namespace trelvane {

class DataContext;

namespace Reservations {

// This copy holds / no longer holds the reserved record at `position` of
// the data file `fileName` ("Persons.tps") in `folder`.
void hold(const QString &folder, const QString &fileName, qint64 position);
void release(const QString &folder, const QString &fileName, qint64 position);

// Removes, through the managers of `context`, the records reserved in its
// folder (or on its database server, by connections that are gone) by
// copies that no longer run. A record that was completed after
// all (anything but its number filled in) is kept. Returns how many were
// removed; a record that could not be removed stays marked for the next start.
int removeAbandoned(DataContext &context);

} // namespace Reservations

} // namespace trelvane
