#pragma once
// Pictures of the files the viewer opens: how many images a file holds (TIFF
// pages, GIF and WebP frames, ICO entries) and one of them by number. A file
// of a single image is read like every other picture of the program; the
// same allocation limit refuses a hostile file.

#include <QImage>
#include <QString>

namespace trelvane::ImageFile {

// Number of images in the file; 1 when the reader cannot tell (or the file is
// not a picture at all: reading it will then fail).
int imageCount(const QString &path);

// Image `index` (0-based) of the file, with its EXIF orientation applied; a
// null image when it cannot be read or is past the limit.
QImage read(const QString &path, int index);

} // namespace trelvane::ImageFile
