// PNG pictures of every colour type and bit depth, interlaced or not, with
// and without a transparency chunk, a gamma chunk and a background chunk,
// written at test time with libpng: what the views show (the decoded
// picture) and what a thumbnail holds (the picture on white) must agree,
// pixel by pixel, with libpng's own decoding of the same file.

#include "platform/imageload.h"
#include "support/pictures.h"

#include <png.h>

#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <vector>

using namespace trelvane;
using namespace trelvane::test;

namespace {

constexpr int Width = 37; // odd sizes leave partial blocks in every interlace pass
constexpr int Height = 23;

enum Chunk { Transparency = 1, Gamma = 2, Background = 4, Interlaced = 8 };

int channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 4;
    }
}

// The transparent colour of a file with the transparency chunk, per channel.
int keySample(int colourType, int depth, int channel)
{
    const int top = (1 << depth) - 1;
    if (colourType == PNG_COLOR_TYPE_GRAY)
        return top / 3;
    static constexpr int divisors[] = {3, 5, 7};
    return top / divisors[channel];
}

// Sample `channel` of pixel (x, y). Every fourth pixel is the transparent
// colour; the ones beside them differ from it in the lowest bit of one
// sample only (at 16 bits: in the low byte), so they must stay opaque.
int sampleAt(int colourType, int depth, bool keyed, int x, int y, int channel)
{
    const int top = (1 << depth) - 1;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        return (x + 3 * y) % (1 << depth);
    const bool colour = channel < (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 1 : 3);
    if (keyed && colour && (x + y) % 4 == 0)
        return keySample(colourType, depth, channel);
    if (keyed && colour && (x + y) % 4 == 1)
        return keySample(colourType, depth, channel) ^ (channel == 0 ? 1 : 0);
    return int((qint64(x) * 7919 + qint64(y) * 104729 + channel * 31337 + qint64(x) * y * 17) % (top + 1));
}

void appendTo(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void flushNothing(png_structp) {}

// Everything libpng is given to write one file, made before it starts.
struct PngSource {
    int colourType = 0;
    int depth = 8;
    int chunks = 0;
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> rowPointers;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    png_color_16 key{};
    png_color_16 background{};
};

PngSource sourceOf(int colourType, int depth, int chunks)
{
    PngSource source;
    source.colourType = colourType;
    source.depth = depth;
    source.chunks = chunks;
    const int channels = channelsOf(colourType);
    const int bytesPerSample = depth == 16 ? 2 : 1;
    const bool keyed = (chunks & Transparency) && colourType != PNG_COLOR_TYPE_PALETTE;
    source.rows.assign(Height, std::vector<png_byte>(size_t(Width * channels * bytesPerSample)));
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int v = sampleAt(colourType, depth, keyed, x, y, c);
                png_bytep at = source.rows[size_t(y)].data() + (x * channels + c) * bytesPerSample;
                if (bytesPerSample == 2) {
                    at[0] = png_byte(v >> 8);
                    at[1] = png_byte(v & 0xff);
                } else {
                    at[0] = png_byte(v);
                }
            }
        }
    }
    for (auto &row : source.rows)
        source.rowPointers.push_back(row.data());
    const int top = (1 << depth) - 1;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int k = 0; k < (1 << depth); ++k) {
            source.palette.push_back(png_color{png_byte(k * 37), png_byte(255 - k * 11), png_byte(k * 5)});
            source.paletteAlpha.push_back(png_byte(k == 1 ? 0 : (k * 50 + 3) & 0xff));
        }
    }
    source.key.gray = png_uint_16(keySample(PNG_COLOR_TYPE_GRAY, depth, 0));
    source.key.red = png_uint_16(keySample(PNG_COLOR_TYPE_RGB, depth, 0));
    source.key.green = png_uint_16(keySample(PNG_COLOR_TYPE_RGB, depth, 1));
    source.key.blue = png_uint_16(keySample(PNG_COLOR_TYPE_RGB, depth, 2));
    source.background.index = 1;
    source.background.gray = png_uint_16(top / 2);
    source.background.red = png_uint_16(top);
    source.background.green = png_uint_16(top / 2);
    return source;
}

// libpng's calls only: nothing here lives across its error jump.
bool encode(PngSource &source, QByteArray *out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendTo, flushNothing);
    png_set_IHDR(png, info, Width, Height, source.depth, source.colourType,
                 (source.chunks & Interlaced) ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (source.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, source.palette.data(), int(source.palette.size()));
        if (source.chunks & Transparency)
            png_set_tRNS(png, info, source.paletteAlpha.data(), int(source.paletteAlpha.size()), nullptr);
    } else if (source.chunks & Transparency) {
        png_set_tRNS(png, info, nullptr, 0, &source.key);
    }
    if (source.chunks & Gamma)
        png_set_gAMA(png, info, 1.0 / 2.2);
    if (source.chunks & Background)
        png_set_bKGD(png, info, &source.background);
    png_write_info(png, info);
    if (source.depth < 8)
        png_set_packing(png);
    png_write_image(png, source.rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

QByteArray writePng(int colourType, int depth, int chunks)
{
    QByteArray out;
    PngSource source = sourceOf(colourType, depth, chunks);
    return encode(source, &out) ? out : QByteArray();
}

struct Reading {
    const QByteArray *bytes;
    qsizetype at;
};

void readFrom(png_structp png, png_bytep data, png_size_t length)
{
    auto *reading = static_cast<Reading *>(png_get_io_ptr(png));
    if (reading->at + qsizetype(length) > reading->bytes->size())
        png_error(png, "read past the end");
    std::memcpy(data, reading->bytes->constData() + reading->at, length);
    reading->at += qsizetype(length);
}

// Room for the decoded rows, kept out of the function that libpng may jump in.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rowPointers;
};

[[gnu::noinline]] void makeRoom(Decoded *decoded, int width, int height, size_t rowBytes)
{
    decoded->width = width;
    decoded->height = height;
    decoded->pixels.resize(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y)
        decoded->rowPointers.push_back(decoded->pixels.data() + rowBytes * size_t(y));
}

// libpng's calls only: nothing here lives across its error jump.
bool decode(Reading *reading, Decoded *decoded)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, reading, readFrom);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    png_set_expand_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    makeRoom(decoded, int(png_get_image_width(png, info)), int(png_get_image_height(png, info)),
             png_get_rowbytes(png, info));
    png_read_image(png, decoded->rowPointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// libpng's decoding: every file expanded to 16-bit RGBA (the transparent
// colour becoming alpha 0, no gamma applied, the background not composed),
// then rounded to 8 bits per sample.
QImage referenceDecode(const QByteArray &bytes)
{
    Reading reading{&bytes, 0};
    Decoded decoded;
    if (!decode(&reading, &decoded))
        return {};
    QImage image(decoded.width, decoded.height, QImage::Format_ARGB32);
    for (int y = 0; y < decoded.height; ++y) {
        for (int x = 0; x < decoded.width; ++x) {
            const png_bytep p = decoded.rowPointers[size_t(y)] + x * 8;
            auto sample = [p](int k) { return ((p[2 * k] << 8 | p[2 * k + 1]) * 255 + 32767) / 65535; };
            image.setPixel(x, y, qRgba(sample(0), sample(1), sample(2), sample(3)));
        }
    }
    return image;
}

// The first pixel (as "x,y shown/expected") where `shown` and `expected`
// differ by more than `tolerance` in a premultiplied sample; empty when none.
QString firstDifference(const QImage &shown, const QImage &expected, int tolerance)
{
    if (shown.size() != expected.size())
        return QStringLiteral("size %1x%2").arg(shown.width()).arg(shown.height());
    const QImage a = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance ||
                qAbs(qBlue(p) - qBlue(q)) > tolerance || qAbs(qAlpha(p) - qAlpha(q)) > tolerance)
                return QStringLiteral("%1,%2 %3/%4").arg(x).arg(y).arg(p, 8, 16).arg(q, 8, 16);
        }
    }
    return {};
}

// The mean difference of the colour samples of two opaque pictures of one size.
double meanDifference(const QImage &shown, const QImage &expected)
{
    if (shown.size() != expected.size())
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            const QRgb q = expected.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return double(sum) / (3.0 * shown.width() * shown.height());
}

// The reference picture on white, as a thumbnail of its own size holds it.
QImage onWhite(const QImage &picture)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            auto over = [a = qAlpha(p)](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            out.setPixel(x, y, qRgb(over(qRed(p)), over(qGreen(p)), over(qBlue(p))));
        }
    }
    return out;
}

} // namespace

class TestPngDecode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesTheReference_data();
    void matchesTheReference();

private:
    QTemporaryDir m_dir;
};

void TestPngDecode::matchesTheReference_data()
{
    QTest::addColumn<int>("colourType");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("chunks");
    struct Kind {
        int type;
        const char *name;
        std::vector<int> depths;
    };
    const Kind kinds[] = {
        {PNG_COLOR_TYPE_GRAY, "grey", {1, 2, 4, 8, 16}},
        {PNG_COLOR_TYPE_RGB, "rgb", {8, 16}},
        {PNG_COLOR_TYPE_PALETTE, "palette", {1, 2, 4, 8}},
        {PNG_COLOR_TYPE_GRAY_ALPHA, "grey+alpha", {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, "rgba", {8, 16}},
    };
    for (const Kind &kind : kinds) {
        const bool alpha = kind.type & PNG_COLOR_MASK_ALPHA; // no transparency chunk with an alpha channel
        for (const int depth : kind.depths) {
            for (int chunks = 0; chunks < 16; ++chunks) {
                if (alpha && (chunks & Transparency))
                    continue;
                const QString tag = QStringLiteral("%1 %2%3%4%5%6")
                                        .arg(QLatin1String(kind.name))
                                        .arg(depth)
                                        .arg((chunks & Transparency) ? QStringLiteral(" tRNS") : QString(),
                                             (chunks & Gamma) ? QStringLiteral(" gAMA") : QString(),
                                             (chunks & Background) ? QStringLiteral(" bKGD") : QString(),
                                             (chunks & Interlaced) ? QStringLiteral(" interlaced") : QString());
                QTest::newRow(qPrintable(tag)) << kind.type << depth << chunks;
            }
        }
    }
}

void TestPngDecode::matchesTheReference()
{
    QFETCH(int, colourType);
    QFETCH(int, depth);
    QFETCH(int, chunks);
    QVERIFY(m_dir.isValid());
    const QByteArray bytes = writePng(colourType, depth, chunks);
    QVERIFY(!bytes.isEmpty());
    const QImage expected = referenceDecode(bytes);
    QCOMPARE(expected.size(), QSize(Width, Height));
    if (chunks & Transparency) // the file really has transparent pixels
        QCOMPARE(qAlpha(expected.pixel(colourType == PNG_COLOR_TYPE_PALETTE ? 1 : 0, 0)), 0);

    // Qt's reader decodes them all but the 16-bit ones with a transparent colour.
    QCOMPARE(ImageLoad::formatOf(bytes),
             QByteArray(depth == 16 && (chunks & Transparency) ? "magick:PNG" : "png"));

    // The name says nothing of the format.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".picture");
    QVERIFY(writeFile(path, bytes));

    // What the viewer and the picture form's views decode, from a file and from the store's blob.
    const QImage fromFile = ImageLoad::fromFile(path);
    const QImage fromData = ImageLoad::fromData(bytes);
    const QString fileDiff = firstDifference(fromFile, expected, 1);
    QVERIFY2(fileDiff.isEmpty(), qPrintable(QStringLiteral("from the file: ") + fileDiff));
    const QString dataDiff = firstDifference(fromData, expected, 1);
    QVERIFY2(dataDiff.isEmpty(), qPrintable(QStringLiteral("from the blob: ") + dataDiff));

    // The thumbnail: the picture decoded for the thumbnail's size, on white.
    ImageLoad::ThumbnailSettings settings;
    settings.size = QSize(Width, Height);
    const QImage thumbnail = ImageLoad::thumbnail(ImageLoad::fromData(bytes, settings.size), settings);
    const QString thumbDiff = firstDifference(thumbnail, onWhite(expected), 2);
    QVERIFY2(thumbDiff.isEmpty(), qPrintable(QStringLiteral("thumbnail: ") + thumbDiff));
    // As stored: the JPEG of the thumbnail is the JPEG of the right pixels.
    const QImage jpegThumbnail = QImage::fromData(ImageLoad::thumbnailJpegOfFile(path, settings));
    const QImage expectedJpeg = QImage::fromData(ImageLoad::toJpeg(onWhite(expected), settings.quality));
    const double jpegDiff = meanDifference(jpegThumbnail, expectedJpeg);
    QVERIFY2(jpegDiff < 2, qPrintable(QStringLiteral("JPEG thumbnail differs by %1 on average").arg(jpegDiff)));
}

QTEST_MAIN(TestPngDecode)
#include "tst_pngdecode.moc"
