/*
 * Turns a picture file into what a Pictures record keeps of it and fills that record. take reads
 * the file through PictureFile, decodes it only at the thumbnail's size, makes the JPEG thumbnail
 * through thumbnailOf, then hashes the original bytes; the first step that fails sets the refusal
 * reason and ends it. Every thumbnail here uses the one ThumbnailSettings from settings().
 */
#include "forms/picture_intake.h"

#include "data/picturehash.h"
#include "data/record.h"
#include "platform/imageload.h"
#include "platform/picturefile.h"

#include <QBuffer>
#include <QImageReader>

namespace trelvane::PictureIntake {

namespace {

const ImageLoad::ThumbnailSettings &settings()
{
    // A function-local static, built once even when several threads call first.
    static const ImageLoad::ThumbnailSettings fixed{};
    return fixed;
}

// Why `bytes`, which did not decode, are refused: a picture too large to
// decode within the budget, or no picture at all.
QString undecodableReason(const QByteArray &bytes)
{
    static const QString bomb =
        QStringLiteral("Its picture would take more memory to decode than allowed (a decompression bomb).");
    if (!ImageLoad::withinLimits(bytes))
        return bomb;
    // QBuffer needs a non-const array, so a copy is wrapped and opened read-only.
    QByteArray shared = bytes;
    QBuffer buffer(&shared);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Only the header is read; an unknown format gives an invalid size and so the "not a picture"
    // reason.
    const QSize size = reader.size();
    // The 64-bit product keeps a 50000 x 50000 picture (10,000,000,000 bytes at 4 per pixel) from
    // overflowing int; the limit is turned from megabytes into bytes by the shift.
    if (size.isValid()
        && (size.width() > ImageLoad::MaxSide || size.height() > ImageLoad::MaxSide
            || qint64(size.width()) * size.height() * 4 > qint64(ImageLoad::AllocationLimitMb) << 20))
        return bomb;
    return QStringLiteral("It is not a picture that can be read.");
}

} // namespace

QByteArray thumbnailOf(const QImage &picture)
{
    if (picture.isNull())
        return {};
    return ImageLoad::toJpeg(ImageLoad::thumbnail(picture, settings()), settings().quality);
}

void fill(Record &record, qint32 person, const QByteArray &bytes, const QByteArray &thumbnail)
{
    // Kind 0 marks a picture, as against the media kind 1; only these four fields change.
    record.setNumber(Pic::ID_PERSON, person);
    record.setNumber(Pic::TYPE_OF_FILE, 0);
    record.setBlob(Pic::BLOB, bytes);
    record.setBlob(Pic::BLOB_TN, thumbnail);
}

Taken take(const QString &path)
{
    Taken taken;
    PictureFile::Contents file = PictureFile::read(path);
    if (!file.ok()) {
        taken.error = file.error;
        return taken;
    }
    // Decoded only as large as the thumbnail needs (a JPEG at 1/2 to 1/8).
    const QImage picture = ImageLoad::fromData(file.bytes, settings().size);
    if (picture.isNull()) {
        taken.error = undecodableReason(file.bytes);
        return taken;
    }
    taken.thumbnail = thumbnailOf(picture);
    if (taken.thumbnail.isEmpty()) {
        taken.error = QStringLiteral("Its thumbnail cannot be made.");
        return taken;
    }
    // Hashed before the move, which leaves file.bytes empty.
    taken.hash = PictureHash::of(file.bytes);
    taken.bytes = std::move(file.bytes);
    return taken;
}

} // namespace trelvane::PictureIntake
