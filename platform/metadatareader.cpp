/*
 * Reads a picture's date taken, camera make and model, orientation, GPS position and pixel size
 * from its bytes. readNow applies EXIF through libexif first, then fills only the fields still
 * empty from the XMP packet that ImageMagick pings out. It takes the size from Qt's reader or,
 * failing that, from the same ping. read runs readNow on a two-thread pool and returns empty
 * metadata when TimeLimitMs passes first; an exception anywhere also gives an empty result.
 */
#include "platform/metadatareader.h"

#include "platform/imageload.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThreadPool>
#include <QXmlStreamReader>

#include <Magick++.h>
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <memory>

namespace trelvane::MetadataReader {

namespace {

// "2024:05:01 12:34:56" (EXIF) or "2024-05-01T12:34:56..." (XMP) as
// "2024-05-01 12:34:56"; blank for anything else, a zero date included.
QString takenText(const QString &raw)
{
    // For example, "2024:05:01 12:34" gives "2024-05-01 12:34:00", while "2024-13-01" fails the
    // month check and gives blank. The pattern is anchored only at the start, so a time zone or
    // fraction after the seconds is ignored.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})[:-](\\d{2})[:-](\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?)?"));
    const QRegularExpressionMatch match = pattern.match(raw.trimmed());
    if (!match.hasMatch() || match.captured(1) == QLatin1String("0000"))
        return {};
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return {};
    QString text = match.captured(1) + QLatin1Char('-') + match.captured(2) + QLatin1Char('-') + match.captured(3);
    if (match.hasCaptured(4)) {
        const QString seconds = match.hasCaptured(6) ? match.captured(6) : QStringLiteral("00");
        text += QLatin1Char(' ') + match.captured(4) + QLatin1Char(':') + match.captured(5) + QLatin1Char(':') + seconds;
    }
    return text;
}

// Printable text only, at most 255 characters.
QString cleanText(QString text)
{
    text = text.trimmed();
    // Non-printable characters become spaces, so "Nikon\tD90" becomes "Nikon D90" and the text
    // stays on one line. The cut to 255 comes afterwards, and blanks it leaves at the end are
    // trimmed.
    for (QChar &c : text) {
        if (!c.isPrint())
            c = QLatin1Char(' ');
    }
    return text.left(255).trimmed();
}

bool validLatitude(double v) { return std::isfinite(v) && std::fabs(v) <= 90.0; }
bool validLongitude(double v) { return std::isfinite(v) && std::fabs(v) <= 180.0; }

class Exif {
public:
    explicit Exif(const QByteArray &bytes)
    {
        m_data = exif_data_new();
        if (!m_data)
            return;
        // Read as written: nothing added, nothing "fixed".
        exif_data_unset_option(m_data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        // At most ScanBytes bytes are handed to libexif; a shorter buffer goes in whole.
        const qsizetype size = std::min(bytes.size(), ScanBytes);
        exif_data_load_data(m_data, reinterpret_cast<const unsigned char *>(bytes.constData()), unsigned(size));
        // Values are later decoded in the byte order the data itself declares.
        m_order = exif_data_get_byte_order(m_data);
    }
    ~Exif()
    {
        if (m_data)
            exif_data_unref(m_data);
    }
    Exif(const Exif &) = delete;
    Exif &operator=(const Exif &) = delete;

    ExifEntry *entry(ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components) const
    {
        if (!m_data || !m_data->ifd[ifd])
            return nullptr;
        ExifEntry *e = exif_content_get_entry(m_data->ifd[ifd], tag);
        // Format, count and byte size are all checked, so the readers below never reach past
        // e->data; for example, a RATIONAL entry with 3 components must hold 24 bytes.
        if (!e || e->format != format || !e->data || e->components < components ||
            e->size < exif_format_get_size(format) * components)
            return nullptr;
        return e;
    }

    QString ascii(ExifIfd ifd, ExifTag tag) const
    {
        const ExifEntry *e = entry(ifd, tag, EXIF_FORMAT_ASCII, 1);
        if (!e)
            return {};
        const auto *begin = reinterpret_cast<const char *>(e->data);
        // The text ends at its first NUL, at its stored size or at 1024 bytes, whichever comes
        // first, so an unterminated value is still bounded.
        return cleanText(QString::fromLatin1(begin, qstrnlen(begin, std::min<uint>(e->size, 1024))));
    }

    int shortValue(ExifIfd ifd, ExifTag tag) const
    {
        const ExifEntry *e = entry(ifd, tag, EXIF_FORMAT_SHORT, 1);
        // 0 stands for a missing or wrongly typed entry, which callers treat as unknown.
        return e ? int(exif_get_short(e->data, m_order)) : 0;
    }

    // Degrees, minutes and seconds as one value; nullopt when damaged.
    std::optional<double> degrees(ExifTag valueTag, ExifTag refTag, char negative) const
    {
        const ExifEntry *e = entry(EXIF_IFD_GPS, valueTag, EXIF_FORMAT_RATIONAL, 3);
        const QString ref = ascii(EXIF_IFD_GPS, refTag);
        if (!e || ref.isEmpty())
            return std::nullopt;
        double parts[3];
        for (int i = 0; i < 3; ++i) {
            // Each rational takes 8 bytes: degrees, minutes and seconds in turn.
            const ExifRational r = exif_get_rational(e->data + 8 * i, m_order);
            if (r.denominator == 0)
                return std::nullopt;
            parts[i] = double(r.numerator) / double(r.denominator);
        }
        if (parts[1] >= 60.0 || parts[2] >= 60.0)
            return std::nullopt;
        const double value = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
        // For example, 33/1, 52/1 and 48/10 with ref "S" give -(33 + 52/60 + 4.8/3600) = -33.868.
        return ref.at(0).toUpper() == QLatin1Char(negative) ? -value : value;
    }

private:
    ExifData *m_data = nullptr;
    ExifByteOrder m_order = EXIF_BYTE_ORDER_MOTOROLA;
};

void applyExif(const QByteArray &bytes, PictureMetadata &metadata)
{
    const Exif exif(bytes);
    // The original shot time is preferred, and the file's general date is the fallback.
    QString taken = takenText(exif.ascii(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
    if (taken.isEmpty())
        taken = takenText(exif.ascii(EXIF_IFD_0, EXIF_TAG_DATE_TIME));
    metadata.taken = taken;
    metadata.make = exif.ascii(EXIF_IFD_0, EXIF_TAG_MAKE);
    metadata.model = exif.ascii(EXIF_IFD_0, EXIF_TAG_MODEL);
    const int orientation = exif.shortValue(EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    metadata.orientation = orientation >= 1 && orientation <= 8 ? orientation : 0;
    const auto latitude = exif.degrees(ExifTag(EXIF_TAG_GPS_LATITUDE), ExifTag(EXIF_TAG_GPS_LATITUDE_REF), 'S');
    const auto longitude = exif.degrees(ExifTag(EXIF_TAG_GPS_LONGITUDE), ExifTag(EXIF_TAG_GPS_LONGITUDE_REF), 'W');
    // The position is kept only as a pair of valid values, never as one coordinate alone.
    if (latitude && longitude && validLatitude(*latitude) && validLongitude(*longitude)) {
        metadata.latitude = latitude;
        metadata.longitude = longitude;
    }
}

// XMP's "48,51.4933N" or "48,51,29.6N" (degrees, minutes[, seconds] and a
// direction) or a plain decimal number.
std::optional<double> xmpDegrees(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,3}),(\\d{1,2}(?:\\.\\d+)?)(?:,(\\d{1,2}(?:\\.\\d+)?))?([NSEWnsew])$"));
    const QString trimmed = text.trimmed();
    // For example, "48,51.4933N" gives 48 + 51.4933/60 = 48.858222, and "48,51,29.6N" gives 48 +
    // 51/60 + 29.6/3600, the same value.
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch()) {
        bool ok = false;
        const double plain = trimmed.toDouble(&ok);
        // Anything not in that form is read as a signed decimal number; the caller checks its
        // range.
        return ok ? std::optional<double>(plain) : std::nullopt;
    }
    const double minutes = match.captured(2).toDouble();
    const double seconds = match.hasCaptured(3) ? match.captured(3).toDouble() : 0.0;
    if (minutes >= 60.0 || seconds >= 60.0)
        return std::nullopt;
    const double value = match.captured(1).toDouble() + minutes / 60.0 + seconds / 3600.0;
    const QChar direction = match.captured(4).at(0).toUpper();
    return direction == QLatin1Char('S') || direction == QLatin1Char('W') ? -value : value;
}

// The XMP packet of the picture, read by ImageMagick without decoding the
// pixels; empty when there is none or it is too large. Only the formats
// that carry XMP are handed over, each recognised by its first bytes.
QByteArray xmpPacket(const QByteArray &bytes, QSize *size)
{
    // Four leading-byte signatures are checked, and other data never reaches ImageMagick.
    const bool carries = bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n") ||
                         bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4));
    if (!carries)
        return {};
    // Resource limits are put in place before ImageMagick sees the data.
    ImageLoad::setUpLimits();
    try {
        Magick::Image image;
        image.quiet(true);
        image.ping(Magick::Blob(bytes.constData(), size_t(bytes.size())));
        // The size is written only when the caller asked for it and both sides lie within
        // 1..MaxSide.
        if (size && image.columns() > 0 && image.rows() > 0 && image.columns() <= size_t(ImageLoad::MaxSide) &&
            image.rows() <= size_t(ImageLoad::MaxSide))
            *size = QSize(int(image.columns()), int(image.rows()));
        const Magick::Blob packet = image.profile("XMP");
        if (packet.length() == 0 || packet.length() > size_t(PacketBytes))
            return {};
        return QByteArray(static_cast<const char *>(packet.data()), qsizetype(packet.length()));
    } catch (...) {
        // ImageMagick reports unreadable data by throwing, and that counts as no packet.
        return {};
    }
}

QSize pixelSize(const QByteArray &bytes)
{
    // QBuffer needs a non-const array; the copy shares its data with `bytes`.
    QByteArray shared = bytes;
    QBuffer buffer(&shared);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Only the header is read, and the size is refused when either side exceeds MaxSide.
    const QSize size = reader.size();
    return size.isValid() && size.width() <= ImageLoad::MaxSide && size.height() <= ImageLoad::MaxSide ? size : QSize();
}

bool anythingFound(const PictureMetadata &m)
{
    return !m.taken.isEmpty() || !m.make.isEmpty() || !m.model.isEmpty() || m.hasPosition() || m.orientation != 0;
}

// One read at a time per pool thread, kept apart from the program's other work.
QThreadPool &readers()
{
    static QThreadPool pool;
    // Set to two threads once, on first use, through the static initialiser, which C++ runs only
    // once even under concurrent calls.
    static const bool once = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

} // namespace

void applyXmp(const QByteArray &packet, PictureMetadata &metadata)
{
    // PacketBytes bounds the parse whatever the source of the packet.
    if (packet.isEmpty() || packet.size() > PacketBytes)
        return;
    QXmlStreamReader xml(packet);
    xml.setNamespaceProcessing(true);
    QString taken, created, make, model, latitude, longitude, orientation;
    const QString exifNs = QStringLiteral("http://ns.adobe.com/exif/1.0/");
    const QString tiffNs = QStringLiteral("http://ns.adobe.com/tiff/1.0/");
    const QString xmpNs = QStringLiteral("http://ns.adobe.com/xap/1.0/");
    const QString photoshopNs = QStringLiteral("http://ns.adobe.com/photoshop/1.0/");
    auto take = [&](const QStringView ns, const QStringView name, const QString &value) {
        // DateTimeOriginal keeps the last value seen, while CreateDate and DateCreated keep the
        // first. Those two serve only when no DateTimeOriginal exists.
        if (ns == exifNs && name == QLatin1String("DateTimeOriginal"))
            taken = value;
        else if ((ns == xmpNs && name == QLatin1String("CreateDate")) ||
                 (ns == photoshopNs && name == QLatin1String("DateCreated")))
            created = created.isEmpty() ? value : created;
        else if (ns == tiffNs && name == QLatin1String("Make"))
            make = value;
        else if (ns == tiffNs && name == QLatin1String("Model"))
            model = value;
        else if (ns == tiffNs && name == QLatin1String("Orientation"))
            orientation = value;
        else if (ns == exifNs && name == QLatin1String("GPSLatitude"))
            latitude = value;
        else if (ns == exifNs && name == QLatin1String("GPSLongitude"))
            longitude = value;
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return; // a packet never declares entities: one that does adds nothing
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Values as attributes of a description, or as the text of an element.
        for (const QXmlStreamAttribute &attribute : xml.attributes())
            take(attribute.namespaceUri(), attribute.name(), attribute.value().toString());
        const QString ns = xml.namespaceUri().toString();
        const QString name = xml.name().toString();
        if (ns == exifNs || ns == tiffNs || ns == xmpNs || ns == photoshopNs) {
            // Nested elements are skipped, so nothing inside such an element is visited by the
            // loop.
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            if (!text.trimmed().isEmpty())
                take(ns, name, text);
        }
    }
    // A packet cut short still gives the values read before its end.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return; // a damaged packet adds nothing
    // Each field is filled only when EXIF left it empty, so EXIF wins wherever both carry a value.
    if (metadata.taken.isEmpty())
        metadata.taken = takenText(taken.isEmpty() ? created : taken);
    if (metadata.make.isEmpty())
        metadata.make = cleanText(make);
    if (metadata.model.isEmpty())
        metadata.model = cleanText(model);
    if (metadata.orientation == 0) {
        const int value = orientation.trimmed().toInt();
        metadata.orientation = value >= 1 && value <= 8 ? value : 0;
    }
    // As with EXIF, both coordinates must parse and lie in range; a latitude of 91 or a text such
    // as "abc" leaves the position unset.
    if (!metadata.hasPosition()) {
        const auto lat = xmpDegrees(latitude);
        const auto lon = xmpDegrees(longitude);
        if (lat && lon && validLatitude(*lat) && validLongitude(*lon)) {
            metadata.latitude = lat;
            metadata.longitude = lon;
        }
    }
}

PictureMetadata readNow(const QByteArray &bytes)
{
    PictureMetadata metadata;
    if (bytes.isEmpty())
        return metadata;
    try {
        applyExif(bytes, metadata);
        QSize size = pixelSize(bytes);
        // The ping supplies the size only when Qt's reader could not; a null pointer tells
        // xmpPacket not to write it.
        applyXmp(xmpPacket(bytes, size.isValid() ? nullptr : &size), metadata);
        // Evaluated before the size is set, so a picture with only width and height is not found.
        metadata.found = anythingFound(metadata);
        if (size.isValid()) {
            metadata.width = size.width();
            metadata.height = size.height();
        }
    } catch (...) {
        // An exception from any step discards everything read so far.
        return PictureMetadata();
    }
    return metadata;
}

PictureMetadata read(const QByteArray &bytes)
{
    struct Shared {
        QSemaphore done;
        PictureMetadata result;
    };
    // The result and the semaphore live in a block owned jointly with the task, so a task that
    // outlives a timed-out caller still writes into live memory.
    auto shared = std::make_shared<Shared>();
    // The task holds its own handle on the bytes, so it needs nothing from the caller after a
    // timeout.
    const QByteArray copy = bytes; // shares the data
    readers().start([shared, copy] {
        shared->result = readNow(copy);
        shared->done.release();
    });
    // The calling thread blocks here for at most TimeLimitMs.
    if (!shared->done.tryAcquire(1, TimeLimitMs))
        return PictureMetadata(); // abandoned: runs to its end and is dropped
    return shared->result;
}

} // namespace trelvane::MetadataReader
