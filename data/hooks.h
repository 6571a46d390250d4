#pragma once
// Points where the store calls out to layers above it without depending on them.

#include <QString>
#include <functional>

namespace trelvane {

class Record;
struct TableDef;

namespace StoreHooks {
// Called when a table is set up or opened in a context, before its file is
// touched: the layout upgrade's trial open and conversion (label, full path).
using UpgradeCheck = std::function<void(const TableDef &table, const QString &path)>;
void setUpgradeCheck(UpgradeCheck check);
void runUpgradeCheck(const TableDef &table, const QString &path);

// Shows (true) or hides (false) the wait cursor around long store work.
using BusyIndicator = std::function<void(bool busy)>;
void setBusyIndicator(BusyIndicator indicator);
void setBusy(bool busy);

// Called after a record was inserted or rewritten through a file manager
// (the folder of its context, empty for the working directory; the table,
// never an alias; the record as written), on the thread that wrote it.
using RecordWritten = std::function<void(const QString &directory, const TableDef &table, const Record &record)>;
void setRecordWritten(RecordWritten written);
void recordWritten(const QString &directory, const TableDef &table, const Record &record);
} // namespace StoreHooks

} // namespace trelvane
