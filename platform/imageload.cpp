#include "platform/imageload.h"

#include "base/largememory.h"
#include "platform/picturefile.h"

#include <Magick++.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <mutex>
#include <new>
#include <optional>
#include <string>

Q_LOGGING_CATEGORY(lcImage, "trelvane.image", QtWarningMsg)

namespace trelvane::ImageLoad {

namespace {

constexpr qint64 Megabyte = 1024 * 1024;
constexpr qint64 AllocationLimitBytes = qint64(AllocationLimitMb) * Megabyte;

// Qt formats read from the content. Left out: "wbmp" (no signature, so
// random bytes pass for one), "svg"/"svgz" (a drawing that may pull in other
// files, not a picture of its own).
bool qtFormatAccepted(const QByteArray &format)
{
    static const QByteArray accepted[] = {"bmp", "png", "jpeg", "jpg", "gif", "tiff", "tif", "ppm", "pgm", "pbm",
                                          "ico", "cur", "tga", "webp", "xpm", "xbm", "icns", "mng"};
    for (const QByteArray &f : accepted) {
        if (format == f)
            return true;
    }
    return false;
}

// ImageMagick coders allowed, by the name its signature table gives.
bool magickCoderAccepted(const std::string &coder)
{
    static const char *const accepted[] = {"PCX", "DCX", "SGI", "PSD", "PSB", "PCD", "PCDS", "JP2", "J2K", "JPC",
                                           "J2C", "JPT", "WMF", "TGA", "ICB", "VDA", "VST", "CUT", "RLA", "RLE",
                                           "BMP", "PNM", "PBM", "PGM", "PPM", "TIFF", "TIF", "GIF", "PNG", "JPEG",
                                           "ICO", "ICON"};
    for (const char *c : accepted) {
        if (coder == c)
            return true;
    }
    return false;
}

// Coders of formats without a signature, tried in this order when neither Qt
// nor ImageMagick's signature table recognises the bytes. Each checks its
// header before it reads pixels.
constexpr const char *UnsignedCoders[] = {"TGA", "PCD", "RLA", "CUT"};

// Bytes a decode takes per pixel of the picture. Qt's readers other than
// JPEG may hold a working copy as large as the picture beside it (a GIF's
// screen, a TIFF's strips turned into the picture's format); ImageMagick
// keeps its own pixels (four channels and an index, of its quantum size)
// until they are copied into the 32-bit picture.
constexpr qint64 PictureBytesPerPixel = 4;
constexpr qint64 QtBytesPerPixel = 2 * PictureBytesPerPixel;
constexpr qint64 MagickBytesPerPixel = 5 * qint64(sizeof(MagickCore::Quantum)) + PictureBytesPerPixel;

bool sizeAccepted(qint64 width, qint64 height, qint64 bytesPerPixel = PictureBytesPerPixel)
{
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
        return false;
    return width * height * bytesPerPixel <= AllocationLimitBytes;
}

// What decoding a JPEG costs, read from its markers before any pixel is.
struct JpegCost {
    qint64 bytes = 0; // the picture and, when it comes in several scans, every coefficient of it
    int scans = 0;
};

quint16 big16(const QByteArray &bytes, qsizetype at) { return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1])); }

// Walks the markers of a JPEG; nullopt when `bytes` is not one. A picture in
// several scans (progressive or not) is decoded with all its coefficients
// held, two bytes each, and every scan passes over them.
std::optional<JpegCost> jpegCost(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xff\xd8"))
        return std::nullopt;
    JpegCost cost;
    qint64 pixels = 0;
    qint64 coefficients = 0;
    const qsizetype end = bytes.size();
    qsizetype at = 2;
    while (at + 4 <= end) {
        if (quint8(bytes[at]) != 0xff || quint8(bytes[at + 1]) == 0xff) {
            ++at; // fill bytes, or garbage the decoder skips as well
            continue;
        }
        const int marker = quint8(bytes[at + 1]);
        if (marker == 0xd9)
            break; // end of the picture
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        const int length = big16(bytes, at + 2);
        if (length < 2)
            break;
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame && pixels == 0 && at + 10 <= end) {
            const qint64 height = big16(bytes, at + 5);
            const qint64 width = big16(bytes, at + 7);
            const int components = quint8(bytes[at + 9]);
            pixels = width * height;
            int hMax = 1;
            int vMax = 1;
            for (int c = 0; c < components && at + 12 + 3 * c <= end; ++c) {
                hMax = qMax(hMax, quint8(bytes[at + 11 + 3 * c]) >> 4);
                vMax = qMax(vMax, quint8(bytes[at + 11 + 3 * c]) & 15);
            }
            for (int c = 0; c < components && at + 12 + 3 * c <= end; ++c) {
                const int h = qMax(1, quint8(bytes[at + 11 + 3 * c]) >> 4);
                const int v = qMax(1, quint8(bytes[at + 11 + 3 * c]) & 15);
                const qint64 blocksWide = (width * h / hMax + 7) / 8 + h;
                const qint64 blocksHigh = (height * v / vMax + 7) / 8 + v;
                coefficients += blocksWide * blocksHigh * 64;
            }
        }
        at += 2 + length;
        if (marker == 0xda) {
            ++cost.scans;
            // The scan's coded data runs to the next marker other than a restart.
            for (;;) {
                at = bytes.indexOf(char(0xff), at);
                if (at < 0 || at + 1 >= end) {
                    at = end;
                    break;
                }
                const int next = quint8(bytes[at + 1]);
                if (next != 0 && !(next >= 0xd0 && next <= 0xd7))
                    break;
                at += 2;
            }
        }
    }
    cost.bytes = pixels * PictureBytesPerPixel + (cost.scans > 1 ? coefficients * 2 : 0);
    return cost;
}

} // namespace

bool withinLimits(const QByteArray &bytes)
{
    if (const std::optional<JpegCost> cost = jpegCost(bytes))
        return cost->scans <= MaxJpegScans && cost->bytes <= AllocationLimitBytes;
    if (bytes.size() >= 10 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))) {
        const qint64 width = quint8(bytes[6]) | quint8(bytes[7]) << 8;
        const qint64 height = quint8(bytes[8]) | quint8(bytes[9]) << 8;
        return width * height * QtBytesPerPixel <= AllocationLimitBytes;
    }
    return true;
}

namespace {

// Size to decode at: the smallest that covers `hint` keeping `full`'s proportions.
QSize reducedSize(QSize full, QSize hint)
{
    if (!hint.isValid() || hint.isEmpty() || (full.width() <= hint.width() && full.height() <= hint.height()))
        return full;
    QSize covered = full.scaled(hint, Qt::KeepAspectRatioByExpanding);
    return covered.boundedTo(full);
}

quint32 big32(const QByteArray &bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 | quint32(quint8(bytes[at + 2])) << 8
        | quint32(quint8(bytes[at + 3]));
}

// Qt's PNG reader turns a 16-bit picture with a transparent colour (a tRNS
// chunk) into garbage: such files go to ImageMagick. Reads the chunks before
// the first image data.
bool qtMisreadsPng(QIODevice *device)
{
    if (!device->seek(8)) // the signature
        return false;
    bool sixteenBits = false;
    for (;;) {
        const qint64 at = device->pos();
        const QByteArray header = device->read(8);
        if (header.size() < 8)
            return false;
        const quint32 length = big32(header, 0);
        const QByteArray type = header.mid(4, 4);
        if (type == "IHDR") {
            const QByteArray fields = device->read(13);
            if (fields.size() < 13)
                return false;
            sixteenBits = quint8(fields[8]) == 16; // the bit depth
        } else if (type == "tRNS") {
            return sixteenBits;
        } else if (type == "IDAT" || type == "IEND") {
            return false;
        }
        if (!device->seek(at + 12 + qint64(length))) // header, data and check sum
            return false;
    }
}

// Pictures of at least this many bytes are decoded into memory of their
// own from the system (see base/largememory.h).
constexpr size_t LargePictureBytes = size_t(4) << 20;

// An empty picture of `size` and `format` for a decoder to fill, its pixels
// in memory from LargeMemory; null when small (the decoder's own is as
// good) or when the system has no memory left.
QImage largePicture(QSize size, QImage::Format format)
{
    if (!size.isValid() || size.isEmpty() || format == QImage::Format_Invalid)
        return {};
    const qsizetype depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype lineBytes = (qsizetype(size.width()) * depth + 31) / 32 * 4; // as QImage aligns lines
    const size_t bytes = size_t(lineBytes) * size_t(size.height());
    if (bytes < LargePictureBytes)
        return {};
    struct Mapping {
        void *memory;
        size_t bytes;
    };
    Mapping *mapping = nullptr;
    try {
        mapping = new Mapping{LargeMemory::map(bytes), bytes};
    } catch (const std::bad_alloc &) {
        return {};
    }
    QImage image(static_cast<uchar *>(mapping->memory), size.width(), size.height(), lineBytes, format,
                 [](void *info) {
                     auto *m = static_cast<Mapping *>(info);
                     LargeMemory::unmap(m->memory, m->bytes);
                     delete m;
                 },
                 mapping);
    return image;
}

QImage decodeWithQt(QIODevice *device, QSize hint)
{
    device->seek(0);
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!qtFormatAccepted(reader.format()))
        return {};
    if (reader.format() == "png") {
        const bool misread = qtMisreadsPng(device);
        device->seek(0);
        if (misread)
            return {};
    }
    const QSize size = reader.size();
    // A JPEG's cost was reckoned from its markers before it came here.
    const qint64 perPixel = reader.format() == "jpeg" ? PictureBytesPerPixel : QtBytesPerPixel;
    if (size.isValid() && !sizeAccepted(size.width(), size.height(), perPixel))
        return {};
    if (size.isValid() && hint.isValid()) {
        // The hint is in the orientation shown; the reader scales before it turns.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shownHint = turned ? hint.transposed() : hint;
        const QSize wanted = reducedSize(size, shownHint);
        if (wanted != size)
            reader.setScaledSize(wanted);
    }
    // The reader fills a picture of its size and format as it is.
    QImage image = largePicture(reader.scaledSize().isValid() ? reader.scaledSize() : size, reader.imageFormat());
    if (!reader.read(&image))
        return {};
    toSrgb(image);
    return image;
}

void setUpMagick()
{
    Magick::InitializeMagick(nullptr);
    // Heap and mapped memory together within the budget; no pixels on disk.
    Magick::ResourceLimits::memory(MagickCore::MagickSizeType(AllocationLimitBytes / 2));
    Magick::ResourceLimits::map(MagickCore::MagickSizeType(AllocationLimitBytes / 2));
    Magick::ResourceLimits::area(MagickCore::MagickSizeType(AllocationLimitBytes / MagickBytesPerPixel));
    Magick::ResourceLimits::width(MagickCore::MagickSizeType(MaxSide));
    Magick::ResourceLimits::height(MagickCore::MagickSizeType(MaxSide));
    Magick::ResourceLimits::disk(0); // no pixel cache on disk
    Magick::ResourceLimits::listLength(MagickCore::MagickSizeType(16));
}

// The coder ImageMagick's signature table names for the bytes; empty when none.
std::string magickSignature(const QByteArray &bytes)
{
    MagickCore::ExceptionInfo *exception = MagickCore::AcquireExceptionInfo();
    const MagickCore::MagicInfo *info = MagickCore::GetMagicInfo(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                         size_t(qMin<qsizetype>(bytes.size(), 4096)), exception);
    MagickCore::DestroyExceptionInfo(exception);
    const char *name = info ? MagickCore::GetMagicName(info) : nullptr;
    return name ? std::string(name) : std::string();
}

QImage toQImage(Magick::Image &image)
{
    const size_t width = image.columns();
    const size_t height = image.rows();
    if (!sizeAccepted(qint64(width), qint64(height)))
        return {};
    if (image.colorSpace() != Magick::sRGBColorspace && image.colorSpace() != Magick::RGBColorspace
        && image.colorSpace() != Magick::GRAYColorspace)
        image.colorSpace(Magick::sRGBColorspace);
    QImage out(int(width), int(height), QImage::Format_ARGB32);
    if (out.isNull())
        return {};
    // ARGB32 is stored as B, G, R, A bytes on a little-endian machine.
    const char *map = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "BGRA" : "ARGB";
    for (int y = 0; y < out.height(); ++y)
        image.write(0, ssize_t(y), width, 1, map, Magick::CharPixel, out.scanLine(y));
    return image.matte() ? out : out.convertToFormat(QImage::Format_RGB32);
}

// Reads the first picture of `bytes` with `coder`; null on any failure.
QImage readWithMagick(const Magick::Blob &blob, const std::string &coder)
{
    try {
        Magick::Image probe;
        probe.quiet(true);
        probe.subRange(1);
        probe.magick(coder);
        probe.ping(blob);
        if (!sizeAccepted(qint64(probe.columns()), qint64(probe.rows()), MagickBytesPerPixel))
            return {};
        Magick::Image image;
        image.quiet(true);
        image.subRange(1);
        image.magick(coder);
        image.read(blob);
        image.autoOrient();
        return toQImage(image);
    } catch (const std::exception &e) {
        qCDebug(lcImage) << "cannot decode as" << coder.c_str() << e.what();
        return {};
    }
}

QImage decodeWithMagick(const QByteArray &bytes, QByteArray *usedCoder = nullptr)
{
    if (bytes.size() < 16)
        return {};
    const Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
    const std::string signature = magickSignature(bytes);
    if (!signature.empty()) {
        if (!magickCoderAccepted(signature))
            return {}; // PostScript, PDF, drawing scripts...: never interpreted
        QImage image = readWithMagick(blob, signature);
        if (usedCoder && !image.isNull())
            *usedCoder = QByteArray("magick:") + signature.c_str();
        return image;
    }
    for (const char *coder : UnsignedCoders) {
        QImage image = readWithMagick(blob, coder);
        if (!image.isNull()) {
            if (usedCoder)
                *usedCoder = QByteArray("magick:") + coder;
            return image;
        }
    }
    return {};
}

QImage scaledToHint(QImage image, QSize hint)
{
    if (image.isNull() || !hint.isValid())
        return image;
    const QSize wanted = reducedSize(image.size(), hint);
    if (wanted == image.size())
        return image;
    return image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage decodeBytes(const QByteArray &bytes, QSize hint)
{
    if (bytes.isEmpty() || !withinLimits(bytes))
        return {};
    QByteArray shared = bytes; // QBuffer needs a non-const array; shares the data
    QBuffer buffer(&shared);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImage image = decodeWithQt(&buffer, hint);
    if (image.isNull())
        image = scaledToHint(decodeWithMagick(bytes), hint);
    return image;
}

} // namespace

void setUpLimits()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt's limit is process-wide; keep it at least as large as ours so
        // that the explicit size check is the one that decides.
        if (QImageReader::allocationLimit() < AllocationLimitMb)
            QImageReader::setAllocationLimit(AllocationLimitMb);
        setUpMagick();
    });
}

void toSrgb(QImage &image)
{
    const QColorSpace space = image.colorSpace();
    if (image.isNull() || !space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return;
    // A PNG's gAMA chunk alone gives sRGB primaries with a plain gamma: no
    // embedded profile, and shown as stored, as before profiles were honoured.
    if (space.primaries() == QColorSpace::Primaries::SRgb
        && space.transferFunction() == QColorSpace::TransferFunction::Gamma)
        return;
    // Grey pictures hold no colours for an RGB profile to act on.
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16)
        return;
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
}

QImage fromFile(const QString &path, QSize hint)
{
    setUpLimits();
    if (path.isEmpty())
        return {};
    return decodeBytes(PictureFile::read(path).bytes, hint);
}

QImage fromData(const QByteArray &bytes, QSize hint)
{
    setUpLimits();
    return decodeBytes(bytes, hint);
}

QByteArray formatOf(const QByteArray &bytes)
{
    setUpLimits();
    if (bytes.isEmpty() || !withinLimits(bytes))
        return {};
    QByteArray shared = bytes;
    QBuffer buffer(&shared);
    buffer.open(QIODevice::ReadOnly);
    if (!decodeWithQt(&buffer, QSize(16, 16)).isNull()) {
        buffer.seek(0);
        return QImageReader::imageFormat(&buffer);
    }
    QByteArray coder;
    decodeWithMagick(bytes, &coder);
    return coder;
}

QImage thumbnail(const QImage &image, const ThumbnailSettings &settings)
{
    if (image.isNull() || settings.size.isEmpty())
        return {};
    QImage canvas(settings.size, QImage::Format_RGB32);
    canvas.fill(settings.background);
    const QSize fitted = image.size().scaled(settings.size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QRect target(QPoint((settings.size.width() - fitted.width()) / 2,
                              (settings.size.height() - fitted.height()) / 2),
                       fitted);
    const QImage scaled = image.size() == fitted
        ? image
        : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    painter.drawImage(target.topLeft(), scaled);
    return canvas;
}

QByteArray toJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

QByteArray thumbnailJpegOfFile(const QString &path, const ThumbnailSettings &settings)
{
    const QImage image = fromFile(path, settings.size);
    if (image.isNull())
        return {};
    return toJpeg(thumbnail(image, settings), settings.quality);
}

} // namespace trelvane::ImageLoad
