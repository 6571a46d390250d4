#pragma once
// Reading what a picture's bytes say of themselves: the EXIF block (date
// taken, camera make and model, GPS position, orientation) and the XMP
// packet, which fills what EXIF leaves blank, with the picture's pixel size.
//
// A read never throws and never fails the caller: a damaged, hostile or
// missing block gives "no metadata" (found false). Only the first
// ScanBytes of the picture are searched for the EXIF block, an XMP packet
// past PacketBytes is ignored, and a read that takes longer than TimeLimitMs
// is abandoned (its result dropped) and counts as no metadata.

#include "data/picturemetadata.h"

#include <QByteArray>

namespace trelvane::MetadataReader {

inline constexpr qsizetype ScanBytes = qsizetype(4) << 20;
inline constexpr qsizetype PacketBytes = qsizetype(1) << 20;
inline constexpr int TimeLimitMs = 10000;

// The metadata of the picture held in `bytes`; any thread.
PictureMetadata read(const QByteArray &bytes);

// The same without the time limit, on the calling thread (what read runs).
PictureMetadata readNow(const QByteArray &bytes);

// The XMP packet's values, for the fields it names; the others stay as they
// are. Exposed for tests.
void applyXmp(const QByteArray &packet, PictureMetadata &metadata);

} // namespace trelvane::MetadataReader
