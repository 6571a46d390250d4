#include "platform/imageload.h"

#include <QBuffer>
#include <QImageReader>

namespace trelvane::ImageLoad {

namespace {

QImage decode(QImageReader &reader)
{
    // Qt's own limit is process-wide; keep it at least as large as ours so
    // that our explicit size check below is the one that decides.
    if (QImageReader::allocationLimit() < AllocationLimitMb)
        QImageReader::setAllocationLimit(AllocationLimitMb);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        const qint64 bytes = qint64(size.width()) * qint64(size.height()) * 4;
        if (bytes > qint64(AllocationLimitMb) * 1024 * 1024)
            return {};
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace

QImage fromFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    return decode(reader);
}

QImage fromData(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QByteArray copy = bytes; // QBuffer needs a non-const array; shares the data
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return decode(reader);
}

} // namespace trelvane::ImageLoad
