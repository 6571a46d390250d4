/*
 * Reads and writes the single Picture_Metadata row of a picture, found by a one-record scan on the
 * picture-id key, and renders metadata as lines for the user. Coordinates are stored as text with
 * six decimals and parsed back, and read keeps a position only when both parse. write updates the
 * row it finds or inserts a fresh one through the table's buffer.
 */
#include "data/picturemetadata.h"

#include "data/datacontext.h"

namespace trelvane::PictureMetadataRows {

namespace {

std::optional<double> degreesOf(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The row of `pictureId` (position 0 when none).
Record rowOf(FileManager &table, qint32 pictureId)
{
    Record row(table.def());
    // Position 0 means no row. It stays 0 when the id is 0 or the scan matches nothing, since only
    // a matched record overwrites row.
    row.setPosition(0);
    if (pictureId == 0)
        return row;
    ScanOptions options;
    options.key = Meta::ID_Picture_Key;
    options.range = QVariant(pictureId);
    options.limit = 1;
    table.scan(options, [&row](const Record &found) {
        row = found;
        // Returning false stops the scan after the first match.
        return false;
    });
    return row;
}

} // namespace

// Fixed notation with six decimals: 2.2945 becomes "2.294500".
QString degreesText(double degrees) { return QString::number(degrees, 'f', 6); }

QStringList describe(const PictureMetadata &metadata)
{
    QStringList lines;
    if (!metadata.taken.isEmpty())
        lines << QStringLiteral("Taken: ") + metadata.taken;
    // Make and model are joined and trimmed, so either alone gives no stray space and both blank
    // give no camera line.
    const QString camera = QString(metadata.make + QLatin1Char(' ') + metadata.model).trimmed();
    if (!camera.isEmpty())
        lines << QStringLiteral("Camera: ") + camera;
    if (metadata.hasPosition())
        lines << QStringLiteral("Position: ") + degreesText(*metadata.latitude) + QStringLiteral(", ") +
                     degreesText(*metadata.longitude);
    if (metadata.orientation != 0)
        lines << QStringLiteral("Orientation: ") + QString::number(metadata.orientation);
    // The placeholder is added before the size line, so a picture known only by its size shows "No
    // metadata" followed by its size.
    if (lines.isEmpty())
        lines << QStringLiteral("No metadata");
    if (metadata.width > 0 && metadata.height > 0)
        lines << QStringLiteral("Size: %1 x %2 pixels").arg(metadata.width).arg(metadata.height);
    return lines;
}

std::optional<PictureMetadata> read(DataContext &ctx, qint32 pictureId)
{
    FileManager &table = ctx.file(TableId::PictureMetadata);
    // Reading makes no file and reports nothing: a store without the table
    // (or with one that cannot be read) has no metadata to show.
    if (!table.isOpened() && table.probe(false) != StoreError::None)
        return std::nullopt;
    const Record row = rowOf(table, pictureId);
    if (row.position() == 0)
        return std::nullopt;
    PictureMetadata metadata;
    metadata.found = row.number(Meta::FOUND) != 0;
    metadata.taken = row.text(Meta::TAKEN).trimmed();
    metadata.make = row.text(Meta::MAKE).trimmed();
    metadata.model = row.text(Meta::MODEL).trimmed();
    // A position needs both coordinates to parse; a lone latitude is dropped.
    const auto latitude = degreesOf(row.text(Meta::LATITUDE).trimmed());
    const auto longitude = degreesOf(row.text(Meta::LONGITUDE).trimmed());
    if (latitude && longitude) {
        metadata.latitude = latitude;
        metadata.longitude = longitude;
    }
    metadata.orientation = row.number(Meta::ORIENTATION);
    metadata.width = row.number(Meta::WIDTH);
    metadata.height = row.number(Meta::HEIGHT);
    return metadata;
}

bool write(DataContext &ctx, qint32 pictureId, const PictureMetadata &metadata)
{
    if (pictureId == 0)
        return false;
    FileManager &table = ctx.file(TableId::PictureMetadata);
    // Unlike read, write calls ensureOpened instead of probing, and returns false without writing
    // when that fails.
    if (!table.ensureOpened())
        return false;
    const Record existing = rowOf(table, pictureId);
    Record &buffer = table.buffer();
    // Starting from the existing row keeps any fields not set below. A new row starts cleared with
    // position 0, which also selects insert over update.
    buffer = existing;
    if (existing.position() == 0) {
        buffer.clear();
        buffer.setPosition(0);
    }
    buffer.setNumber(Meta::ID_PICTURE, pictureId);
    buffer.setNumber(Meta::FOUND, metadata.found ? 1 : 0);
    buffer.setText(Meta::TAKEN, metadata.taken);
    buffer.setText(Meta::MAKE, metadata.make);
    buffer.setText(Meta::MODEL, metadata.model);
    buffer.setText(Meta::LATITUDE, metadata.hasPosition() ? degreesText(*metadata.latitude) : QString());
    buffer.setText(Meta::LONGITUDE, metadata.hasPosition() ? degreesText(*metadata.longitude) : QString());
    buffer.setNumber(Meta::ORIENTATION, metadata.orientation);
    buffer.setNumber(Meta::WIDTH, metadata.width);
    buffer.setNumber(Meta::HEIGHT, metadata.height);
    const StoreStatus status = existing.position() == 0 ? table.insert() : table.update();
    return status == StoreStatus::Ok;
}

} // namespace trelvane::PictureMetadataRows
