#include "viewer/imagefile.h"

#include "platform/imageload.h"

#include <QImageReader>

namespace trelvane::ImageFile {

int imageCount(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return std::max(1, reader.imageCount());
}

QImage read(const QString &path, int index)
{
    if (index < 0)
        return {};
    if (index == 0 && imageCount(path) == 1)
        return ImageLoad::fromFile(path);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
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
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(ImageLoad::AllocationLimitMb) * 1024 * 1024)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace trelvane::ImageFile
