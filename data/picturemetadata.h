#pragma once
// What a stored picture's file says of itself (when and with what it was
// taken, where, which way up, how large), kept in the program's own table
// Picture_Metadata beside the picture's row. A picture has at most one row;
// the row is written when the picture is stored, and its presence alone says
// that the file has been read (also when it held nothing).

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace trelvane {

class DataContext;

struct PictureMetadata {
    bool found = false;  // the file held metadata that could be read
    QString taken;       // "YYYY-MM-DD HH:MM:SS", blank when unknown
    QString make;
    QString model;
    std::optional<double> latitude;  // degrees, north positive
    std::optional<double> longitude; // degrees, east positive
    int orientation = 0; // 1..8, 0 when unknown
    int width = 0;       // the original's size in pixels, 0 when unknown
    int height = 0;

    bool hasPosition() const { return latitude.has_value() && longitude.has_value(); }
    bool operator==(const PictureMetadata &) const = default;
};

namespace PictureMetadataRows {

// The metadata row of picture `pictureId`, or nullopt when it has none
// (also when the table does not exist yet: reading never makes it).
std::optional<PictureMetadata> read(DataContext &ctx, qint32 pictureId);

// Writes (replaces) the row of picture `pictureId`. True when stored.
// Nothing is reported to the user: a picture without its metadata row is
// read again by the next background run.
bool write(DataContext &ctx, qint32 pictureId, const PictureMetadata &metadata);

// The metadata as lines for the user: "Taken: 2024-05-01 12:34:56",
// "Camera: Make Model", "Position: 48.858222, 2.294500", "Orientation: 6",
// "Size: 4000 x 3000 pixels"; only what is known. "No metadata" for a
// picture whose file held none.
QStringList describe(const PictureMetadata &metadata);

// The degrees as the table keeps them: "48.858222" (6 decimals).
QString degreesText(double degrees);

} // namespace PictureMetadataRows

} // namespace trelvane
