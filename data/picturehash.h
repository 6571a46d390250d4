#pragma once
// Proof that a stored picture is still the file that was taken in: the
// SHA-256 of a picture item's stored bytes (PIC:BLOB), kept in the program's
// own table PictureHashes ("Pic_Hash.tps"), one row per picture, written
// whenever a picture is stored and removed with it by the cascades.
//
// Verifying re-reads every picture item, one at a time, and compares. A
// picture stored before the table existed has no hash: the first
// verification records the hash of its bytes as they are then, and says how
// many it recorded (nothing earlier can tell whether they had changed).
// Not thread-safe: a context is used from one thread.

#include "data/filemanager.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace trelvane {

class DataContext;

namespace PictureHash {

// The SHA-256 of `bytes` as 64 lower-case hex digits. Thread-safe.
QString of(const QByteArray &bytes);

// Called after a Pictures record has been stored (inserted or changed) with
// `picture` as stored: records the hash of its PIC:BLOB for its
// PIC:ID_PICTURE, replacing an earlier one. A media item (PIC:TYPE_OF_FILE
// 1) holds no bytes and gets none. Runs inside the caller's transaction when
// one is open. Failures are reported by the store.
StoreStatus recordStored(DataContext &ctx, const Record &picture);
// The same with the hash already worked out (`hash` = of(picture's PIC:BLOB)),
// for any kind of row.
StoreStatus recordStored(DataContext &ctx, const Record &picture, const QString &hash);

// The hash recorded for `pictureId`; empty when none is.
QString recorded(DataContext &ctx, qint32 pictureId);

struct Mismatch {
    qint32 pictureId = 0;
    qint32 personId = 0;
    QString personTitle;
};

struct VerifyResult {
    int checked = 0;     // picture items whose bytes were compared or recorded
    int recordedNow = 0; // of these, without a hash before: recorded now
    std::vector<Mismatch> mismatches;
    QString failure;     // the store could not be read; empty when it was
    bool cancelled = false;
    bool allMatch() const { return failure.isEmpty() && !cancelled && mismatches.empty(); }
};

// Called after each picture with (done, total); returns false to stop.
using Progress = std::function<bool(int done, int total)>;

// Re-reads every picture item of the store and compares its bytes with the
// recorded hash (see above for those without one).
VerifyResult verify(DataContext &ctx, const Progress &progress = {});

// The result in words, one line per mismatch ("|" between lines, as the
// message layer and the command line take it).
QString describe(const VerifyResult &result);

} // namespace PictureHash

} // namespace trelvane
