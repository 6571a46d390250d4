#pragma once
// Reading Pictures rows for the dossier without their pictures: the lists
// and views of the dossier show thumbnails only, so a row is read without
// its blobs and the thumbnail alone is read on demand. The full picture
// (PIC:BLOB) is read only by whoever shows it whole, through
// FileManager::readBlob on the row's position.

#include <QByteArray>
#include <QtGlobal>

namespace trelvane {

class DataContext;

namespace PictureRows {

// Reads the row of picture `pictureId` into the Alias_Pictures buffer with
// its thumbnail PIC:BLOB_TN and without PIC:BLOB (left empty; the buffer's
// position names the row). Without such a row the buffer is cleared
// (position 0) and false is returned.
bool readShown(DataContext &ctx, qint32 pictureId);

// The thumbnail of picture `pictureId` read through Alias_Pictures, the
// buffer left untouched; empty when there is none. `kind`, when given,
// receives the row's PIC:TYPE_OF_FILE (0 when there is no such row).
QByteArray thumbnail(DataContext &ctx, qint32 pictureId, qint32 *kind = nullptr);

} // namespace PictureRows

} // namespace trelvane
