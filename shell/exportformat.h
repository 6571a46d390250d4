#pragma once
// The open format the whole store is exported in and imported from: a folder
// holding one JSON Lines file per table, the blobs (pictures, thumbnails) as
// files of their own bytes, CSV files of persons and events for
// spreadsheets, and a manifest with the SHA-256 of every other file.
//
//   manifest.sha256          "<sha-256 in hex>  <path>" per file, sorted by path
//                            (the form sha256sum -c reads)
//   persons.jsonl ...        one JSON object per record, the fields under their
//                            names in lower case, in key order
//   pictures/blob/7.jpg      the bytes of the BLOB field of picture 7
//   persons.csv, events.csv  for spreadsheets only; an import ignores them
//
// Numbers are written as stored (a date is a day number, a time hundredths of
// a second since midnight plus one; 0 is none); texts exactly as stored; a
// blob field holds the path of its file, or null when the blob is empty.

#include "data/tables.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace trelvane {

class Record;

namespace exportformat {

// A table of the store that holds user data, as the export writes it.
struct Table {
    TableId id;
    const char *name; // "persons": the file is persons.jsonl, blobs go under persons/
    int orderKey;     // the key the records are written in the order of
};

// Every table an export holds, in the order an import writes them (a
// table's owners first). A table added to the store joins here.
const std::vector<Table> &tables();
// The table named `name` ("persons"); null when there is none.
const Table *tableNamed(const QString &name);

inline constexpr char kManifest[] = "manifest.sha256";
inline constexpr char kPersonsCsv[] = "persons.csv";
inline constexpr char kEventsCsv[] = "events.csv";
// The longest line an import reads from a table file or the manifest.
// Every record of the store fits many times over (its longest texts
// written with every character escaped).
inline constexpr qint64 kLongestLine = qint64(1) << 20;
inline constexpr qint64 kLongestManifestLine = 4096;

// The name of `field` in the table files: the layout's name in lower case.
QString fieldName(const FieldDef &field);
// The JSON Lines file of `table`.
QString tableFile(const Table &table);
// The folder that holds the blobs of `field` of `table`: "pictures/blob".
QString blobFolder(const Table &table, const FieldDef &field);
// The file name extension for the bytes of a blob: "jpg", "png", "gif",
// ... by their first bytes, "bin" when unknown.
QString blobExtension(const QByteArray &bytes);

// Whether a row read from a table is only a reserved record (an insert under
// way somewhere holds its automatic number): nothing but the number is
// filled in. Such rows are no data and are left out.
bool isReservation(const Record &row);

// The state of a long export or import: `done` of `total`; answering false
// cancels it.
using Progress = std::function<bool(qint64 done, qint64 total)>;

} // namespace exportformat
} // namespace trelvane
