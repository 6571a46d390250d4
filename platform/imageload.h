#pragma once
// Decoding pictures for the program's views and thumbnails.
//
// The format is recognised from the content, never from a file name. Qt's
// readers go first (EXIF orientation applied, an embedded colour profile
// converted to sRGB); what they cannot read is
// decoded by ImageMagick from the bytes in memory (never from a file name,
// whose prefixes ImageMagick would interpret), limited to a fixed set of
// picture coders. PostScript, EPS and PDF are never interpreted.
//
// Limits against hostile files, set once before the first decode: Qt's
// allocation limit and ImageMagick's resource limits (memory, map, area,
// width, height, disk, list length). A picture whose decode would take more
// memory than the budget (the picture, the decoder's working copy, a JPEG's
// coefficients) is refused before its pixels are read, and so is a JPEG of
// more scans than MaxJpegScans. Files are read through PictureFile. Of a
// multi-picture file only the first picture is decoded.
//
// Any thread, several at once, once setUpLimits() has run: every decode has
// readers of its own (the picture import decodes on the worker threads).

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace trelvane::ImageLoad {

// Memory budget of one decode, in megabytes; the largest picture accepted
// is this many megabytes of 32-bit pixels.
inline constexpr int AllocationLimitMb = 512;
// Largest width or height accepted, in pixels.
inline constexpr int MaxSide = 65500;
// Most scans of a JPEG accepted: every scan passes over the whole picture,
// and common encoders write at most a few dozen.
inline constexpr int MaxJpegScans = 100;

// Installs the limits (idempotent; every decode calls it).
void setUpLimits();

// Whether decoding `bytes` stays within the limits as far as their first
// bytes tell: a JPEG's scans and memory, a GIF's screen (which the decoder
// allocates whole, however small the picture drawn on it). Every decode
// checks it first, and a refusal is final: no other decoder is tried.
bool withinLimits(const QByteArray &bytes);

// Returns a null image when the file is missing, unreadable, not a picture
// that can be decoded, or too large. Never reports anything.
// `hint`: when valid, the picture may be decoded at a reduced size that still
// covers `hint` with its proportions (JPEG decodes at 1/2, 1/4, 1/8 size).
QImage fromFile(const QString &path, QSize hint = QSize());
// The same for bytes held in memory (a blob of the store).
QImage fromData(const QByteArray &bytes, QSize hint = QSize());

// A picture carrying a colour profile other than sRGB converted to sRGB in
// place (the screen and the thumbnails are sRGB); others are left as they
// are. Every decode of the program passes through it.
void toSrgb(QImage &image);

// Which decoder reads `bytes`: a Qt format name ("jpeg", "png"...), an
// ImageMagick coder prefixed with "magick:" ("magick:PCX"), or empty when
// none does. Decides from the content only.
QByteArray formatOf(const QByteArray &bytes);

// Thumbnail settings.
struct ThumbnailSettings {
    QSize size{570, 320};
    QColor background{255, 255, 255};
    int quality = 95;
};

// The whole picture scaled to the largest size that fits `settings.size`
// with its proportions, centred on a canvas of that size filled with the
// background (also where the picture is transparent). Null for a null image.
QImage thumbnail(const QImage &image, const ThumbnailSettings &settings = {});

// The picture encoded as JPEG with `quality`; empty on failure.
QByteArray toJpeg(const QImage &image, int quality);

// Loads the file (decoded at a reduced size when that suffices) and returns
// its thumbnail encoded as JPEG; empty when the file cannot be decoded.
QByteArray thumbnailJpegOfFile(const QString &path, const ThumbnailSettings &settings = {});

} // namespace trelvane::ImageLoad
