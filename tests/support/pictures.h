#pragma once
// Small helpers of the picture tests: whole files, colours compared with
// the tolerance a lossy format needs, and small files costly to decode.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>

namespace trelvane::test {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool nearColour(QColor a, QColor b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// A picture written by Qt's JPEG writer in progressive scans.
inline QByteArray progressiveJpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}

// `jpeg` with its last scan (header and coded data) repeated until it has `scans` more.
inline QByteArray withRepeatedScan(const QByteArray &jpeg, int scans)
{
    const qsizetype last = jpeg.lastIndexOf(QByteArray::fromHex("ffda"));
    const qsizetype end = jpeg.lastIndexOf(QByteArray::fromHex("ffd9"));
    if (last < 0 || end < last)
        return {};
    return jpeg.left(end) + jpeg.mid(last, end - last).repeated(scans) + jpeg.mid(end);
}

inline void putLittle(QByteArray &bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

// A GIF of one pixel on a logical screen of side x side.
inline QByteArray gifOnHugeScreen(int side)
{
    QByteArray bytes("GIF89a");
    putLittle(bytes, quint32(side), 2);
    putLittle(bytes, quint32(side), 2);
    bytes.append(QByteArray::fromHex("800000" "000000" "ffffff")); // a colour table of two
    bytes.append(QByteArray::fromHex("2c" "00000000" "01000100" "00")); // the picture: 1 x 1 at 0, 0
    bytes.append(QByteArray::fromHex("02" "024401" "00" "3b")); // clear, pixel 0, end; trailer
    return bytes;
}

// A black-and-white TIFF of side x side pixels, all white, in one strip
// packed with deflate: a few kilobytes that claim a huge picture.
inline QByteArray deflateTiff(int side)
{
    const qsizetype rowBytes = (side + 7) / 8;
    const QByteArray strip = qCompress(QByteArray(rowBytes * side, '\0'), 9).mid(4); // a zlib stream
    QByteArray bytes("II*\0", 4);
    putLittle(bytes, 8, 4);
    const quint32 entries[][3] = {
        {256, 4, quint32(side)}, {257, 4, quint32(side)}, {258, 3, 1}, {259, 3, 8},  {262, 3, 0},
        {273, 4, 0},             {277, 3, 1},             {278, 4, quint32(side)}, {279, 4, quint32(strip.size())},
    };
    const quint32 stripAt = 8 + 2 + 9 * 12 + 4;
    putLittle(bytes, 9, 2);
    for (const auto &entry : entries) {
        putLittle(bytes, entry[0], 2);
        putLittle(bytes, entry[1], 2);
        putLittle(bytes, 1, 4);
        putLittle(bytes, entry[0] == 273 ? stripAt : entry[2], 4);
    }
    putLittle(bytes, 0, 4); // no next directory
    return bytes + strip;
}

} // namespace trelvane::test
