/*
 * Reads a picture file's bytes on each call and decodes them from memory with QImageReader.
 * imageCount counts the images, and read decodes one of them: a lone first image goes to
 * ImageLoad::fromData, and any other is read under the same size checks.
 */
#include "viewer/imagefile.h"

#include "platform/imageload.h"
#include "platform/picturefile.h"

#include <QBuffer>
#include <QImageReader>

namespace trelvane::ImageFile {

namespace {

// The file's bytes read safely (a regular file within the size limit), or none.
QByteArray bytesOf(const QString &path)
{
    return PictureFile::read(path).bytes;
}

int countIn(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A reader that cannot tell gives a count below 1, which becomes 1.
    return std::max(1, reader.imageCount());
}

} // namespace

int imageCount(const QString &path) { return countIn(bytesOf(path)); }

QImage read(const QString &path, int index)
{
    if (index < 0)
        return {};
    QByteArray bytes = bytesOf(path);
    if (index == 0 && countIn(bytes) == 1)
        return ImageLoad::fromData(bytes);
    if (!ImageLoad::withinLimits(bytes))
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The limit is static in QImageReader, so raising it here holds for every later reader in the
    // process.
    if (QImageReader::allocationLimit() < ImageLoad::AllocationLimitMb)
        QImageReader::setAllocationLimit(ImageLoad::AllocationLimitMb);
    if (index > 0 && !reader.jumpToImage(index)) {
        // Readers that only go forward: step over the images before it.
        QImage skipped;
        for (int i = 0; i < index; ++i) {
            if (!reader.read(&skipped))
                return {};
        }
    }
    const QSize size = reader.size();
    // Compares width · height · 4 bytes with the limit in MiB: 1000 × 1000 needs 4,000,000 bytes.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(ImageLoad::AllocationLimitMb) * 1024 * 1024)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    ImageLoad::toSrgb(image);
    return image;
}

} // namespace trelvane::ImageFile
