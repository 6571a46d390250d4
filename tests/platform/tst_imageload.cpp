// Picture decoding: every format the picture form offers, made at test time
// with ImageMagick's command-line tool, decoded from a file whose name says
// nothing of its format; the thumbnail checked pixel by pixel; hostile files.

#include "platform/imageload.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include "support/pictures.h"

using namespace trelvane;
using namespace trelvane::test;

namespace {

constexpr QSize ThumbSize(570, 320);

// 64 x 32: left half `left`, right half `right`.
QImage twoHalves(QColor left, QColor right)
{
    // An opaque format: saving it gives a two-colour picture with no alpha. The halves meet at x =
    // 32.
    QImage image(64, 32, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, left);
    painter.fillRect(32, 0, 32, 32, right);
    return image;
}

// Forwards to the support helper so that the checks below stay short. The tolerance defaults to 0
// unless a caller passes one.
bool near(QColor a, QColor b, int tolerance = 0) { return test::nearColour(a, b, tolerance); }

// Runs ImageMagick's converter; returns whether it wrote `target`.
bool convert(const QStringList &arguments, const QString &target)
{
    QProcess process;
    process.start(QStringLiteral("convert"), arguments);
    // Waits at most 60000 ms. A timeout or a non-zero exit logs the tool's error output and counts
    // as a failure.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << "convert" << arguments << process.readAllStandardError();
        return false;
    }
    // The target may carry a coder prefix, as in "BMP3:/tmp/d/bmp_rle8.picture". The text after
    // the last colon is the path. A missing file has size 0, so it fails just as an empty one
    // does.
    return QFileInfo(target.section(QLatin1Char(':'), -1)).size() > 0;
}



// A Dr. Halo picture (no writer exists for it): 64 x 32, 8 bits, each row
// run-length coded as two runs of 32 pixels.
QByteArray haloCut()
{
    QByteArray bytes;
    // Writes v as two bytes, the low byte first.
    auto put16 = [&bytes](int v) {
        bytes.append(char(v & 0xff));
        bytes.append(char((v >> 8) & 0xff));
    };
    // Header: width, height and a zero field, each little-endian.
    put16(64);
    put16(32);
    put16(0);
    for (int y = 0; y < 32; ++y) {
        const QByteArray row = QByteArray::fromHex("a000a0ff00"); // 32 x 0, 32 x 255, end of row
        // Each row is stored as its byte count followed by its coded bytes.
        put16(int(row.size()));
        bytes.append(row);
    }
    return bytes;
}

quint32 crc32(const QByteArray &bytes)
{
    // Computes the bitwise CRC-32 that PNG chunks carry: start from all ones, shift out one bit at
    // a time, and invert at the end.
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // The byte enters the low end of the register. The loop below XORs in the polynomial only
        // when the bit shifted out is 1, because 0u - (crc & 1u) is all ones for an odd register
        // and zero otherwise.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBig32(QByteArray &bytes, qsizetype at, quint32 value)
{
    // Most significant byte first. Bytes at through at + 3 must already exist in bytes.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

// A JPEG with an EXIF block saying "turn by `orientation`" (1 to 8).
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff = QByteArray::fromHex("49492a0008000000" // little-endian TIFF header, first IFD at 8
                                          "0100"             // one entry
                                          "120103000100000000000000" // Orientation, SHORT, 1, value
                                          "00000000");       // no next IFD
    // Byte 18 holds the orientation value: an 8-byte header, a 2-byte entry count, then 2 bytes of
    // tag, 2 of type and 4 of count give 8 + 2 + 8 = 18.
    tiff[18] = char(orientation);
    // The length is given as 6 so that the two NUL bytes are kept rather than ending the literal.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1 = QByteArray::fromHex("ffe1");
    // A JPEG segment length counts its own two length bytes but not the marker. Here the TIFF
    // block is 26 bytes and the payload 32, so length = 34.
    const int length = int(payload.size()) + 2;
    app1.append(char(length >> 8));
    app1.append(char(length & 0xff));
    app1 += payload;
    // The APP1 segment goes right after the 2-byte start-of-image marker, ahead of every segment
    // Qt wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace

class TestImageLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void formats_data();
    void formats();
    void refused_data();
    void refused();
    void thumbnailKeepsProportionsOnWhite_data();
    void thumbnailKeepsProportionsOnWhite();
    void thumbnailIsJpegOfQuality();
    void jpegDecodesReducedForAHint();
    void exifOrientationIsApplied();
    void largePicturesDecodeAsSmallOnes_data();
    void largePicturesDecodeAsSmallOnes();
    void bombsAreRefusedBeforeDecoding_data();
    void bombsAreRefusedBeforeDecoding();
    void costlyDecodesAreRefusedBeforeDecoding_data();
    void costlyDecodesAreRefusedBeforeDecoding();
    void thousandPageTiffGivesItsFirstPage();
    void truncatedJpegDoesNotCrash();

private:
    // Every file the tests write lives here. The directory is removed with the test object.
    QTemporaryDir m_dir;
    // Paths of the red/blue and black/white 64 x 32 sources, set by initTestCase. formats,
    // thumbnailIsJpegOfQuality and the PSD bomb read them.
    QString m_colour;
    QString m_mono;
};

void TestImageLoad::initTestCase()
{
    // initTestCase runs before any test slot, so the sources exist for every row that converts
    // them.
    QVERIFY(m_dir.isValid());
    m_colour = m_dir.filePath(QStringLiteral("colour.png"));
    m_mono = m_dir.filePath(QStringLiteral("mono.png"));
    QVERIFY(twoHalves(Qt::red, Qt::blue).save(m_colour));
    QVERIFY(twoHalves(Qt::black, Qt::white).save(m_mono));
}

void TestImageLoad::formats_data()
{
    QTest::addColumn<QString>("coder");     // ImageMagick output coder; empty: made by hand
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("colour");       // red/blue source, else black/white
    QTest::addColumn<QByteArray>("decoder"); // expected decoder prefix
    QTest::addColumn<int>("tolerance");

    const QStringList none;
    // Each row: coder, extra converter options, which source, the prefix formatOf must return, and
    // the per-channel colour tolerance.
    QTest::newRow("bmp") << "BMP" << none << true << QByteArray("bmp") << 2;
    QTest::newRow("bmp rle8") << "BMP3" << QStringList{QStringLiteral("-colors"), QStringLiteral("16"),
                                                       QStringLiteral("-compress"), QStringLiteral("RLE")}
                              << true << QByteArray("bmp") << 2;
    QTest::newRow("tiff") << "TIFF" << none << true << QByteArray("tif") << 2;
    QTest::newRow("gif") << "GIF" << none << true << QByteArray("gif") << 2;
    QTest::newRow("png") << "PNG" << none << true << QByteArray("png") << 2;
    // The lossy coders (JPEG, JPEG 2000) get a much wider tolerance than the lossless ones.
    QTest::newRow("jpeg") << "JPEG" << none << true << QByteArray("jp") << 40;
    QTest::newRow("ppm") << "PPM" << none << true << QByteArray("p") << 2;
    QTest::newRow("pgm") << "PGM" << none << false << QByteArray("p") << 2;
    QTest::newRow("pbm") << "PBM" << none << false << QByteArray("p") << 2;
    QTest::newRow("ico") << "ICO" << none << true << QByteArray("ico") << 2;
    // An empty prefix matches any formatOf result, so these rows check the decoded pixels but not
    // which decoder read them.
    QTest::newRow("tga") << "TGA" << none << true << QByteArray("") << 2;
    QTest::newRow("tga rle") << "TGA" << QStringList{QStringLiteral("-compress"), QStringLiteral("RLE")} << true
                             << QByteArray("") << 2;
    QTest::newRow("vst") << "VST" << none << true << QByteArray("") << 2;
    QTest::newRow("pcx") << "PCX" << none << true << QByteArray("magick:PCX") << 2;
    QTest::newRow("dcx") << "DCX" << none << true << QByteArray("magick:DCX") << 2;
    QTest::newRow("sgi") << "SGI" << none << true << QByteArray("magick:SGI") << 2;
    QTest::newRow("psd") << "PSD" << none << true << QByteArray("magick:PSD") << 2;
    QTest::newRow("jp2") << "JP2" << none << true << QByteArray("magick:JP2") << 40;
    // Any formatOf result starting with "magick:J" passes this row.
    QTest::newRow("j2k") << "J2K" << none << true << QByteArray("magick:J") << 40;
    // Photo CD has fixed sizes: the source is made in one of them.
    QTest::newRow("pcd") << "PCD" << QStringList{QStringLiteral("-resize"), QStringLiteral("768x512!")} << true
                         << QByteArray("magick:PCD") << 110;
    // An empty coder makes formats write haloCut() by hand. colour is false, so the halves are
    // checked as black then white.
    QTest::newRow("cut") << QString() << none << false << QByteArray("magick:CUT") << 2;
}

void TestImageLoad::formats()
{
    QFETCH(QString, coder);
    QFETCH(QStringList, options);
    QFETCH(bool, colour);
    QFETCH(QByteArray, decoder);
    QFETCH(int, tolerance);

    // The name carries no extension: the content alone decides.
    const QString made = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".picture");
    if (coder.isEmpty())
        QVERIFY(writeFile(made, haloCut()));
    else
        QVERIFY(convert(QStringList{colour ? m_colour : m_mono} + options + QStringList{coder + u':' + made}, made));

    const QByteArray bytes = readFile(made);
    QVERIFY(ImageLoad::formatOf(bytes).startsWith(decoder));
    const QImage fromFile = ImageLoad::fromFile(made);
    const QImage fromData = ImageLoad::fromData(bytes);
    QVERIFY(!fromFile.isNull());
    // Decoding from a path and from the same bytes in memory must give the same size.
    QCOMPARE(fromData.size(), fromFile.size());
    const QColor left = colour ? QColor(Qt::red) : QColor(Qt::black);
    const QColor right = colour ? QColor(Qt::blue) : QColor(Qt::white);
    // Sampling at w/4 and 3w/4 hits the middle of each half: x = 16 and 48 for 64 x 32, x = 192
    // and 576 for the 768 x 512 Photo CD.
    const int w = fromFile.width();
    const int h = fromFile.height();
    QVERIFY2(near(fromFile.pixelColor(w / 4, h / 2), left, tolerance), qPrintable(fromFile.pixelColor(w / 4, h / 2).name()));
    QVERIFY(near(fromFile.pixelColor(3 * w / 4, h / 2), right, tolerance));

    // Thumbnail: the whole picture fitted with its proportions, white around it.
    const QImage thumb = ImageLoad::thumbnail(fromFile);
    QCOMPARE(thumb.size(), ThumbSize);
    // Example: 64 x 32 fitted into 570 x 320 is 570 x 285, so inside starts at ((570-570)/2,
    // (320-285)/2) = (0, 17).
    const QSize fitted = fromFile.size().scaled(ThumbSize, Qt::KeepAspectRatio);
    const QRect inside(QPoint((570 - fitted.width()) / 2, (320 - fitted.height()) / 2), fitted);
    QVERIFY(near(thumb.pixelColor(inside.left() + inside.width() / 4, inside.center().y()), left, tolerance));
    QVERIFY(near(thumb.pixelColor(inside.left() + 3 * inside.width() / 4, inside.center().y()), right, tolerance));
    // The white bands are checked only when at least 3 pixels wide. For the 570 x 285 case the top
    // band is 17 high, so y = 8 and y = (301+320)/2 = 310 are sampled.
    if (inside.top() > 2) {
        QVERIFY(near(thumb.pixelColor(inside.left() + 5, inside.top() / 2), Qt::white, 2));
        QVERIFY(near(thumb.pixelColor(inside.left() + 5, (inside.bottom() + 320) / 2), Qt::white, 2));
    }
    // A landscape fit touches both side edges (left = 0), so this check runs only for pictures
    // narrower than the thumbnail's shape.
    if (inside.left() > 2)
        QVERIFY(near(thumb.pixelColor(inside.left() / 2, inside.center().y()), Qt::white, 2));
}

void TestImageLoad::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray random(20000, '\0');
    // A fixed seed gives the same 20000 bytes on every run.
    QRandomGenerator generator(7);
    for (char &c : random)
        c = char(generator.bounded(256));
    // One PostScript drawing is shared by the EPS and PS rows. Only their headers differ.
    const QByteArray drawing("newpath 0 0 moveto 64 0 lineto 64 32 lineto closepath 1 0 0 setrgbcolor fill\n"
                             "showpage\n");
    QTest::newRow("eps") << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 64 32\n") + drawing;
    QTest::newRow("ps") << QByteArray("%!PS-Adobe-3.0\n") + drawing;
    QTest::newRow("pdf") << QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                       "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                       "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 64 32] >> endobj\n"
                                       "trailer << /Root 1 0 R >>\n%%EOF\n");
    // An empty array: every entry point must cope with no input at all.
    QTest::newRow("zero bytes") << QByteArray("");
    QTest::newRow("random bytes") << random;
    QTest::newRow("drawing script") << QByteArray("push graphic-context\nviewbox 0 0 64 32\n"
                                                  "fill red rectangle 0,0 64,32\npop graphic-context\n");
    QTest::newRow("svg") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='64' height='32'>"
                                       "<rect width='64' height='32' fill='red'/></svg>");
}

void TestImageLoad::refused()
{
    QFETCH(QByteArray, bytes);
    // Every row is written with a .jpg name whatever its content, so the extension must not lead
    // the loader to accept it.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".jpg");
    QVERIFY(writeFile(path, bytes));
    // Each of the four entry points must give an empty result for the same bytes.
    QVERIFY(ImageLoad::fromFile(path).isNull());
    QVERIFY(ImageLoad::fromData(bytes).isNull());
    QVERIFY(ImageLoad::thumbnailJpegOfFile(path).isEmpty());
    QVERIFY(ImageLoad::formatOf(bytes).isEmpty());
}

void TestImageLoad::thumbnailKeepsProportionsOnWhite_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("inside");
    // Worked fits: 1000x500 gives 570x285 at y 17. 300x600 gives 160x320 at x (570-160)/2 = 205.
    // 1140x640 fills the whole thumbnail.
    QTest::newRow("landscape 2:1") << QSize(1000, 500) << QRect(0, 17, 570, 285);
    QTest::newRow("portrait") << QSize(300, 600) << QRect(205, 0, 160, 320);
    QTest::newRow("same shape") << QSize(1140, 640) << QRect(0, 0, 570, 320);
    // An 8 x 8 picture is enlarged to 320 x 320 and centred at x = 125: small pictures are scaled
    // up, not left at their size.
    QTest::newRow("tiny square") << QSize(8, 8) << QRect(125, 0, 320, 320);
}

void TestImageLoad::thumbnailKeepsProportionsOnWhite()
{
    QFETCH(QSize, size);
    QFETCH(QRect, inside);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0, 128, 0));
    const QImage thumb = ImageLoad::thumbnail(image);
    QCOMPARE(thumb.size(), ThumbSize);
    // Every third pixel in each direction keeps the loop short while still crossing each edge.
    for (int y = 0; y < 320; y += 3) {
        for (int x = 0; x < 570; x += 3) {
            const QPoint p(x, y);
            // One pixel of blending at the picture's edge is allowed.
            if (inside.adjusted(1, 1, -1, -1).contains(p))
                QVERIFY2(near(thumb.pixelColor(p), QColor(0, 128, 0), 2), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            else if (!inside.adjusted(-1, -1, 1, 1).contains(p))
                QVERIFY2(near(thumb.pixelColor(p), Qt::white, 0), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    // Transparent pixels are shown on the background.
    image.fill(Qt::transparent);
    // With tolerance 0, a fully transparent picture must leave the centre pure white.
    QVERIFY(near(ImageLoad::thumbnail(image).pixelColor(inside.center()), Qt::white, 0));
}

void TestImageLoad::thumbnailIsJpegOfQuality()
{
    const QByteArray jpeg = ImageLoad::thumbnailJpegOfFile(m_colour);
    // A JPEG begins with the start-of-image marker FF D8.
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    // The reader reports format and size from the header without decoding the pixels.
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), ThumbSize);
    // Quality 95 against quality 50: the higher quality is the larger file.
    const QImage thumb = ImageLoad::thumbnail(ImageLoad::fromFile(m_colour));
    // The stored bytes must equal those of fromFile, then thumbnail, then toJpeg at quality 95,
    // byte for byte.
    QCOMPARE(jpeg, ImageLoad::toJpeg(thumb, 95));
    QVERIFY(ImageLoad::toJpeg(thumb, 95).size() > ImageLoad::toJpeg(thumb, 50).size());
}

void TestImageLoad::jpegDecodesReducedForAHint()
{
    QImage big(4000, 2000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    const QString path = m_dir.filePath(QStringLiteral("big.jpeg"));
    // 4000 x 2000 at a 2:1 ratio, so a proportional reduction keeps width = 2 * height.
    QVERIFY(big.save(path, "JPEG", 90));
    const QImage reduced = ImageLoad::fromFile(path, ThumbSize);
    // Covers the hint, keeps the proportions, and is far from the full size.
    QVERIFY(reduced.width() >= 570 && reduced.height() >= 320);
    QVERIFY(reduced.width() < 1200);
    QCOMPARE(reduced.width(), 2 * reduced.height());
    // With no hint the file decodes at full size.
    QCOMPARE(ImageLoad::fromFile(path).size(), QSize(4000, 2000));
}

void TestImageLoad::exifOrientationIsApplied()
{
    // A landscape picture stored with "rotate 90" in its EXIF data shows upright as a portrait.
    const QString path = m_dir.filePath(QStringLiteral("turned.jpg"));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The JPEG is made in memory so the EXIF segment can be spliced in before it is written.
    QVERIFY(twoHalves(Qt::red, Qt::blue).save(&buffer, "JPEG", 95));
    QVERIFY(writeFile(path, withExifOrientation(jpeg, 6)));
    const QImage image = ImageLoad::fromFile(path);
    // Orientation 6 swaps the sides: the 64 x 32 source becomes 32 x 64.
    QCOMPARE(image.size(), QSize(32, 64));
    QVERIFY(near(image.pixelColor(16, 16), Qt::red, 40)); // the left half is now on top
    const QImage hinted = ImageLoad::fromFile(path, QSize(16, 32));
    // With a hint the turned picture must still be twice as tall as it is wide.
    QCOMPARE(hinted.width() * 2, hinted.height());
}

void TestImageLoad::bombsAreRefusedBeforeDecoding_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("side");
    // Each row declares side x side pixels in a 16 x 16 file, e.g. 100000 x 100000 for PNG.
    QTest::newRow("png 100000") << "PNG" << 100000;
    QTest::newRow("jpeg 65000") << "JPEG" << 65000;
    QTest::newRow("psd 60000") << "PSD" << 60000;
}

void TestImageLoad::bombsAreRefusedBeforeDecoding()
{
    QFETCH(QString, format);
    QFETCH(int, side);
    // A small file whose header declares side x side pixels.
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::red);
    QString path = m_dir.filePath(QStringLiteral("small.") + format.toLower());
    QByteArray bytes;
    if (format == u"PSD") {
        // The PSD is converted from the 64 x 32 colour source, not from small.
        QVERIFY(convert({m_colour, format + u':' + path}, path));
        bytes = readFile(path);
        putBig32(bytes, 14, quint32(side)); // height, width
        putBig32(bytes, 18, quint32(side));
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(small.save(&buffer, qPrintable(format)));
        if (format == u"PNG") {
            // After the 8-byte signature and the IHDR length and type, width sits at 16 and height
            // at 20.
            putBig32(bytes, 16, quint32(side)); // IHDR width, height, then its checksum
            putBig32(bytes, 20, quint32(side));
            // The checksum covers type plus data, 4 + 13 = 17 bytes from offset 12, and is stored
            // at 12 + 17 = 29. Recomputing it means the file is rejected for its size, not for a
            // bad checksum.
            putBig32(bytes, 29, crc32(bytes.mid(12, 17)));
        } else {
            // The first FF C0 pair is taken as the frame header. It must lie past the
            // start-of-image marker.
            const qsizetype sof = bytes.indexOf(QByteArray::fromHex("ffc0"));
            QVERIFY(sof > 0);
            // After marker (2), length (2) and precision (1), height is at +5 and width at +7.
            for (int at : {5, 7}) { // height, width: big-endian 16-bit
                bytes[sof + at] = char((side >> 8) & 0xff);
                bytes[sof + at + 1] = char(side & 0xff);
            }
        }
    }
    // The bomb gets a .jpg name whatever format it really holds.
    path = m_dir.filePath(QStringLiteral("bomb.jpg"));
    QVERIFY(writeFile(path, bytes));
    QVERIFY(ImageLoad::fromFile(path).isNull());
    QVERIFY(ImageLoad::fromData(bytes).isNull());
    QVERIFY(ImageLoad::thumbnailJpegOfFile(path).isEmpty());
}

void TestImageLoad::costlyDecodesAreRefusedBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("decoded"); // invalid: refused

    const QByteArray progressive = progressiveJpeg({64, 48});
    QByteArray claiming = progressiveJpeg({16, 16});
    // This search uses FF C2, the progressive frame marker. Height and width sit at the same +5
    // and +7.
    const qsizetype sof = claiming.indexOf(QByteArray::fromHex("ffc2"));
    for (int at : {5, 7}) { // height, width: 11000 each
        // 11000 is 0x2AF8: high byte 42, low byte 248. 11000 x 11000 is 121,000,000 pixels.
        claiming[sof + at] = char(11000 >> 8);
        claiming[sof + at + 1] = char(11000 & 0xff);
    }
    // Within the budget as pixels alone, past it with the decoder's own memory.
    QTest::newRow("progressive jpeg of 20000 scans") << withRepeatedScan(progressive, 20000) << QSize();
    QTest::newRow("progressive jpeg claiming 11000 x 11000") << claiming << QSize();
    QTest::newRow("gif on a screen of 11000 x 11000") << gifOnHugeScreen(11000) << QSize();
    QTest::newRow("deflate tiff of 11000 x 11000") << deflateTiff(11000) << QSize();
    // Their ordinary kin are read.
    QTest::newRow("progressive jpeg") << progressive << QSize(64, 48);
    QTest::newRow("progressive jpeg of 90 scans") << withRepeatedScan(progressive, 80) << QSize(64, 48);
    QTest::newRow("gif on a small screen") << gifOnHugeScreen(300) << QSize(300, 300);
    QTest::newRow("deflate tiff") << deflateTiff(600) << QSize(600, 600);
}

void TestImageLoad::costlyDecodesAreRefusedBeforeDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, decoded);
    QVERIFY(!bytes.isEmpty());
    const QString path = m_dir.filePath(QStringLiteral("costly.picture"));
    QVERIFY(writeFile(path, bytes));
    // A refused decode is a null QImage, whose size is 0 x 0.
    QCOMPARE(ImageLoad::fromData(bytes).size(), decoded.isValid() ? decoded : QSize(0, 0));
    QCOMPARE(ImageLoad::fromFile(path).size(), decoded.isValid() ? decoded : QSize(0, 0));
    // A decode reduced for the thumbnail size must be refused exactly when the full decode is.
    QCOMPARE(ImageLoad::fromData(bytes, ThumbSize).isNull(), !decoded.isValid());
    QCOMPARE(ImageLoad::thumbnailJpegOfFile(path).isEmpty(), !decoded.isValid());
    // formatOf must be empty exactly for the refused rows, so it rejects them on its own.
    QCOMPARE(ImageLoad::formatOf(bytes).isEmpty(), !decoded.isValid());
}

void TestImageLoad::thousandPageTiffGivesItsFirstPage()
{
    const QString path = m_dir.filePath(QStringLiteral("pages.tif"));
    // A 24 x 12 red page plus 999 duplicates gives 1000 pages. The .tif path lets the converter
    // choose TIFF.
    QVERIFY(convert({QStringLiteral("-size"), QStringLiteral("24x12"), QStringLiteral("xc:red"),
                     QStringLiteral("-duplicate"), QStringLiteral("999"), path},
                    path));
    const QImage image = ImageLoad::fromFile(path);
    // Only the first page is returned, at its own size.
    QCOMPARE(image.size(), QSize(24, 12));
    QVERIFY(near(image.pixelColor(3, 3), Qt::red, 2));
    QCOMPARE(ImageLoad::thumbnail(image).size(), ThumbSize);
}

void TestImageLoad::truncatedJpegDoesNotCrash()
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    const QString whole = m_dir.filePath(QStringLiteral("whole.jpg"));
    QVERIFY(image.save(whole, "JPEG", 90));
    const QByteArray bytes = readFile(whole);
    // The kept lengths: nothing, the start-of-image marker alone, 200 bytes, half the file, and
    // all but the last two bytes (the end-of-image marker).
    for (const qsizetype keep : {qsizetype(0), qsizetype(2), qsizetype(200), bytes.size() / 2, bytes.size() - 2}) {
        const QByteArray cut = bytes.left(keep);
        const QImage decoded = ImageLoad::fromData(cut);
        // Either refused or a picture of the declared size: never garbage sizes.
        QVERIFY(decoded.isNull() || decoded.size() == QSize(400, 300));
    }
}

// Large pictures are decoded into memory of their own: the same pixels,
// size and format as the reader gives by itself, whatever the format, with a
// reduced decode and with an EXIF turn.
void TestImageLoad::largePicturesDecodeAsSmallOnes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("hint");

    QImage colours(2200, 1100, QImage::Format_RGB32);
    // Each channel varies differently with x and y, so a shifted row or swapped channel shows up
    // in the comparison.
    for (int y = 0; y < colours.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(colours.scanLine(y));
        for (int x = 0; x < colours.width(); ++x)
            line[x] = qRgb((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255);
    }
    auto encoded = [](const QImage &image, const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(90);
        return writer.write(image) ? bytes : QByteArray();
    };
    QImage alpha = colours.convertToFormat(QImage::Format_ARGB32);
    // One pixel in every even row gets alpha 4, so the picture really uses its alpha channel.
    for (int y = 0; y < alpha.height(); y += 2)
        alpha.setPixel(y % alpha.width(), y, qRgba(1, 2, 3, 4));
    // 4400 x 2200 at one byte per pixel is also 9,680,000 bytes, past the 4 MiB threshold.
    const QImage grey = QImage(4400, 2200, QImage::Format_Grayscale8);
    QImage greyFilled = grey;
    greyFilled.fill(77);
    for (int y = 0; y < greyFilled.height(); ++y)
        greyFilled.scanLine(y)[y % greyFilled.width()] = 200;

    QTest::newRow("jpeg") << encoded(colours, "jpeg") << QSize();
    // The file is 4400 x 2200 and the hint 2200 x 1100, so the decode is exactly halved.
    QTest::newRow("jpeg, reduced for a hint") << encoded(colours.scaled(4400, 2200), "jpeg") << QSize(2200, 1100);
    QTest::newRow("jpeg, grey") << encoded(greyFilled, "jpeg") << QSize();
    QTest::newRow("jpeg, turned by EXIF") << withExifOrientation(encoded(colours, "jpeg"), 6) << QSize();
    QTest::newRow("png") << encoded(colours, "png") << QSize();
    QTest::newRow("png, transparency") << encoded(alpha, "png") << QSize();
    QTest::newRow("png, grey") << encoded(greyFilled, "png") << QSize();
    QTest::newRow("png, palette") << encoded(colours.scaled(4400, 2200).convertToFormat(QImage::Format_Indexed8), "png")
                                  << QSize();
}

void TestImageLoad::largePicturesDecodeAsSmallOnes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, hint);
    QVERIFY(!bytes.isEmpty());

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Auto-transform applies the EXIF turn in the expected picture too, matching the EXIF row.
    reader.setAutoTransform(true);
    if (hint.isValid())
        reader.setScaledSize(hint);
    const QImage expected = reader.read();
    QVERIFY(!expected.isNull());
    // Guards that each row is large enough to count as a large picture, at least 4 MiB decoded.
    QVERIFY(expected.sizeInBytes() >= 4 * 1024 * 1024);

    const QImage image = ImageLoad::fromData(bytes, hint);
    QCOMPARE(image.size(), expected.size());
    QCOMPARE(image.format(), expected.format());
    // QImage equality compares every pixel, not just size and format.
    QVERIFY(image == expected);
    // A copy outlives the decode's own picture.
    QImage kept = image.copy();
    QVERIFY(kept == expected);
}

QTEST_MAIN(TestImageLoad)
#include "tst_imageload.moc"
