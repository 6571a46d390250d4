/*
 * After a Pictures record is stored, reads its picture bytes' metadata and writes it as rows under
 * the record's number.
 */
#include "forms/picture_stored.h"

#include "data/datacontext.h"
#include "data/picturemetadata.h"
#include "platform/metadatareader.h"

namespace trelvane::PictureStored {

void afterStore(DataContext &ctx, const Record &picture)
{
    const qint32 id = picture.number(Pic::ID_PICTURE);
    const QByteArray &bytes = picture.blob(Pic::BLOB);
    // Unnumbered records, media kinds and empty blobs are skipped.
    if (id == 0 || picture.number(Pic::TYPE_OF_FILE) != 0 || bytes.isEmpty())
        return;
    PictureMetadataRows::write(ctx, id, MetadataReader::read(bytes));
}

} // namespace trelvane::PictureStored
