/*
 * Locates a Pictures row by a one-record scan of the picture-id key and reads only its thumbnail
 * blob by position. readShown fills the Alias_Pictures buffer with the scanned row plus its
 * thumbnail, while thumbnail copies into a local record and leaves that buffer alone.
 */
#include "data/picturerows.h"

#include "data/datacontext.h"

namespace trelvane::PictureRows {

namespace {

// The position of picture `pictureId`'s row (0 when none), and the row
// without blobs in `row` when given.
qint64 find(FileManager &pictures, qint32 pictureId, Record *row)
{
    qint64 position = 0;
    // Id 0 is never looked up and counts as no row.
    if (pictureId == 0)
        return 0;
    ScanOptions options;
    options.key = Pic::ID_Picture_Key;
    options.range = QVariant(pictureId);
    options.limit = 1;
    pictures.scan(options, [&](const Record &found) {
        position = found.position();
        if (row)
            *row = found;
        // Returning false stops after the first matching row.
        return false;
    });
    return position;
}

} // namespace

bool readShown(DataContext &ctx, qint32 pictureId)
{
    FileManager &pictures = ctx.aliasPictures();
    Record &buffer = pictures.buffer();
    const qint64 position = find(pictures, pictureId, &buffer);
    if (position == 0) {
        buffer.clear();
        buffer.setPosition(0);
        return false;
    }
    QByteArray thumb;
    pictures.readBlob(position, Pic::BLOB_TN, thumb);
    buffer.setBlob(Pic::BLOB_TN, thumb);
    return true;
}

QByteArray thumbnail(DataContext &ctx, qint32 pictureId, qint32 *kind)
{
    QByteArray thumb;
    FileManager &pictures = ctx.aliasPictures();
    Record row(pictures.def());
    // The row is copied only when kind is wanted; otherwise the scan records just the position.
    const qint64 position = find(pictures, pictureId, kind ? &row : nullptr);
    if (kind)
        *kind = position != 0 ? row.number(Pic::TYPE_OF_FILE) : 0;
    if (position != 0)
        pictures.readBlob(position, Pic::BLOB_TN, thumb);
    return thumb;
}

} // namespace trelvane::PictureRows
