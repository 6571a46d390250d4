#pragma once
// Decoding pictures for the program's views: the format is recognised from
// the content (never from a file name), the EXIF orientation is applied and
// a picture whose decoded size would pass the allocation limit is refused, so
// a hostile file cannot exhaust memory.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace trelvane::ImageLoad {

// Largest decoded picture accepted, in megabytes of 32-bit pixels.
inline constexpr int AllocationLimitMb = 512;

// Returns a null image when the file is missing, unreadable, not a picture
// Qt can decode, or too large. Never reports anything.
QImage fromFile(const QString &path);
// The same for bytes held in memory (a blob of the store).
QImage fromData(const QByteArray &bytes);

} // namespace trelvane::ImageLoad
