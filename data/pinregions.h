#pragma once
// Where on its picture a pin's person is: one rectangle per pin, kept in
// PinRegions in millionths of the picture's width and height (see
// data/tables.h). A region is written and read here as a rectangle
// normalised to 0..1; it goes with its pin, its picture or its person in the
// cascades of the store.

#include "data/filemanager.h"

#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace trelvane {

class DataContext;

namespace PinRegions {

// `rect` clipped to the picture (0..1 both ways) and rounded to the stored
// millionths; nullopt when nothing of it is left (outside the picture, or
// no width or no height).
std::optional<QRectF> clipped(const QRectF &rect);

// A region on a picture, with its pin's person.
struct Region {
    qint32 pinId = 0;
    qint32 personId = 0;
    QString title; // the person's title (empty when the person is gone)
    QRectF rect;   // normalised
};

// The regions on picture `pictureId`, in the order of their pins.
std::vector<Region> onPicture(DataContext &ctx, qint32 pictureId);

// The region of pin `pinId`; nullopt when it has none.
std::optional<QRectF> ofPin(DataContext &ctx, qint32 pinId);

// Gives pin `pinId` on picture `pictureId` the region `rect` (clipped; see
// clipped()), replacing one it had. Failures are reported by the store.
StoreStatus write(DataContext &ctx, qint32 pinId, qint32 pictureId, const QRectF &rect);

// Pins person `personId` on picture `pictureId` with region `rect`: the
// person's first pin on that picture still without a region gets it,
// otherwise a new pin is added. Returns the pin's number, 0 on failure
// (reported by the store).
qint32 pinWithRegion(DataContext &ctx, qint32 personId, qint32 pictureId, const QRectF &rect);

// Deletes pin `pinId` with its region, in one transaction. Returns whether it is gone.
bool removePin(DataContext &ctx, qint32 pinId);

} // namespace PinRegions

} // namespace trelvane
