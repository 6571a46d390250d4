#pragma once
// How a picture file becomes a picture item of a dossier, as the picture
// form and the bulk import both take it in: the file's bytes unchanged into
// PIC:BLOB (read whole through PictureFile, with its size limit), and the
// thumbnail (the whole picture on a white 570 x 320 canvas, JPEG quality 95)
// into PIC:BLOB_TN, the picture decoded within ImageLoad's limits.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace trelvane {

class Record;

namespace PictureIntake {

// The thumbnail of a decoded picture, JPEG encoded; empty for a null one.
// Thread-safe.
QByteArray thumbnailOf(const QImage &picture);

// Fills `record` (a Pictures record) as a picture item of `person` holding
// `bytes` and `thumbnail`.
void fill(Record &record, qint32 person, const QByteArray &bytes, const QByteArray &thumbnail);

// A file read and thumbnailed, ready to be stored.
struct Taken {
    QByteArray bytes;     // the file as read
    QByteArray thumbnail; // its thumbnail
    QString hash;         // SHA-256 of `bytes` (see data/picturehash.h)
    QString error;        // why the file is refused; empty when it is taken
    bool ok() const { return error.isEmpty(); }
};

// Reads the file at `path` and makes its thumbnail. A file that cannot be
// read, is larger than the limit, is no picture that can be decoded, or
// whose decoding would pass the memory budget (a decompression bomb) is
// refused with the reason. Thread-safe after ImageLoad::setUpLimits() ran
// once: meant for worker threads.
Taken take(const QString &path);

} // namespace PictureIntake

} // namespace trelvane
