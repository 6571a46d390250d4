#pragma once
// Reading a picture file whole into memory, safely: only a regular file is
// opened (a pipe, a device or a folder never, so nothing can block or read
// without end), its size is checked against a limit before a byte is read,
// the bytes are read once into one array, and a file that changes size while
// it is read is refused instead of being taken in part.

#include <QByteArray>
#include <QString>

namespace trelvane::PictureFile {

// The largest picture file taken into the store. A picture row holds the
// file and its thumbnail, and the store refuses rows past 1,000,000,000
// bytes; a file of this size is also past what the decoder's memory budget
// can show, so nothing larger is of use.
inline constexpr qint64 LargestBytes = qint64(512) << 20;

struct Contents {
    QByteArray bytes;
    QString error; // why the file cannot be read; empty on success
    bool ok() const { return error.isEmpty(); }
};

// Reads the file at `path` whole (":/name": one of the program's own pictures). `largest` is for tests; callers keep the default.
Contents read(const QString &path, qint64 largest = LargestBytes);

} // namespace trelvane::PictureFile
