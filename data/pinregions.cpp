/*
 * Stores each pin's rectangle on a picture as fractions of the picture's size, kept in PinRegions
 * as integers scaled by PinReg::Scale and keyed both by pin and by picture. Reads first pass
 * through anyStored, so a local store without the region file is not made to create it. Writes
 * clip the rectangle to the unit square and snap it to the stored grid. pinWithRegion reuses a pin
 * of the person on the picture that has no region yet, or inserts a new pin, then writes its
 * region.
 */
#include "data/pinregions.h"

#include "data/datacontext.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace trelvane::PinRegions {

namespace {

qint32 millionths(double value) { return qint32(std::lround(std::clamp(value, 0.0, 1.0) * PinReg::Scale)); }

double fraction(qint32 value) { return double(value) / PinReg::Scale; }

QRectF rectOf(const Record &row)
{
    return {fraction(row.number(PinReg::X)), fraction(row.number(PinReg::Y)), fraction(row.number(PinReg::WIDTH)),
            fraction(row.number(PinReg::HEIGHT))};
}

// The row of the first record whose key `key` starts with `value`, into `found`.
bool first(FileManager &file, int key, qint32 value, Record &found)
{
    bool seen = false;
    ScanOptions options;
    options.key = key;
    options.range = QVariant(value);
    options.limit = 1;
    file.scan(options, [&](const Record &row) {
        found = row;
        seen = true;
        // Returning false ends the scan after the first record.
        return false;
    });
    return seen;
}

// Whether there can be regions to read. Reading never creates the table's
// file: a store kept in a folder the user may only read, written before
// regions existed, shows its pins without a message.
bool anyStored(DataContext &ctx)
{
    // When DataContext::server() is non-empty the table is read regardless; otherwise only when
    // its file exists at the context's path.
    return !DataContext::server().isEmpty() || QFileInfo::exists(ctx.filePath(tableDef(TableId::PinRegions)));
}

} // namespace

std::optional<QRectF> clipped(const QRectF &rect)
{
    // Normalizing turns a rectangle with negative width or height into the same area with positive
    // extent, before each edge is clamped and scaled.
    const QRectF normal = rect.normalized();
    const qint32 left = millionths(normal.left());
    const qint32 top = millionths(normal.top());
    const qint32 right = millionths(normal.right());
    const qint32 bottom = millionths(normal.bottom());
    // A rectangle empty after clamping and rounding is rejected: left 1.2 and right 1.5 both clamp
    // to Scale, so right equals left.
    if (right <= left || bottom <= top)
        return std::nullopt;
    // The result holds exactly what the store can keep, so writing it and reading it back gives
    // the same values.
    return QRectF(fraction(left), fraction(top), fraction(right - left), fraction(bottom - top));
}

std::vector<Region> onPicture(DataContext &ctx, qint32 pictureId)
{
    std::vector<Region> regions;
    if (!anyStored(ctx))
        return regions;
    ScanOptions options;
    options.key = PinReg::ID_Picture_Key;
    options.range = QVariant(pictureId);
    ctx.file(TableId::PinRegions).scan(options, [&](const Record &row) {
        regions.push_back({row.number(PinReg::PIN_ID), 0, QString(), rectOf(row)});
        return true;
    });
    // Sorting by pin id gives an order independent of the scan order on the picture key.
    std::sort(regions.begin(), regions.end(), [](const Region &a, const Region &b) { return a.pinId < b.pinId; });
    // Person id and title stay 0 and empty when the pin row or its person row is not found.
    Record pin(ctx.pins().def());
    Record person(ctx.aliasPersons().def());
    for (Region &region : regions) {
        if (first(ctx.pins(), Pin::ID_PIN_Key, region.pinId, pin))
            region.personId = pin.number(Pin::ID_PERSON);
        if (region.personId != 0 && first(ctx.aliasPersons(), Per::ID_Persons_Key, region.personId, person))
            region.title = person.text(Per::TITLE);
    }
    return regions;
}

std::optional<QRectF> ofPin(DataContext &ctx, qint32 pinId)
{
    Record row(ctx.file(TableId::PinRegions).def());
    // anyStored is checked before the scan, so a missing local file gives nullopt without opening
    // the table.
    if (!anyStored(ctx) || !first(ctx.file(TableId::PinRegions), PinReg::ID_PIN_Key, pinId, row))
        return std::nullopt;
    return rectOf(row);
}

StoreStatus write(DataContext &ctx, qint32 pinId, qint32 pictureId, const QRectF &rect)
{
    const std::optional<QRectF> region = clipped(rect);
    if (!region)
        return StoreStatus::Failed;
    FileManager &regions = ctx.file(TableId::PinRegions);
    Record stored(regions.def());
    const bool exists = first(regions, PinReg::ID_PIN_Key, pinId, stored);
    Record &row = regions.buffer();
    // An existing row is updated in place and keeps its other fields; otherwise the buffer is
    // cleared and a new row is inserted.
    if (exists)
        row = stored;
    else
        row.clear();
    row.setNumber(PinReg::PIN_ID, pinId);
    row.setNumber(PinReg::ID_PICTURE, pictureId);
    row.setNumber(PinReg::X, millionths(region->x()));
    row.setNumber(PinReg::Y, millionths(region->y()));
    row.setNumber(PinReg::WIDTH, millionths(region->width()));
    row.setNumber(PinReg::HEIGHT, millionths(region->height()));
    return exists ? regions.update() : regions.insert();
}

qint32 pinWithRegion(DataContext &ctx, qint32 personId, qint32 pictureId, const QRectF &rect)
{
    if (!clipped(rect))
        return 0;
    qint32 pinId = 0;
    ScanOptions options;
    options.key = Pin::ID_Person_Key;
    options.range = QVariant(personId);
    ctx.pins().scan(options, [&](const Record &pin) {
        // A pin is reused only when it is on this picture and has no region yet; ofPin is called
        // for each candidate.
        if (pin.number(Pin::ID_PICTURE) == pictureId && !ofPin(ctx, pin.number(Pin::PIN_ID))) {
            pinId = pin.number(Pin::PIN_ID);
            return false;
        }
        return true;
    });
    if (pinId == 0) {
        FileManager &pins = ctx.pins();
        Record &pin = pins.buffer();
        pin.clear();
        pin.setNumber(Pin::ID_PERSON, personId);
        pin.setNumber(Pin::ID_PICTURE, pictureId);
        if (pins.insert() != StoreStatus::Ok)
            return 0;
        // The pin id is taken from the buffer after a successful insert.
        pinId = pin.number(Pin::PIN_ID);
    }
    // When the region write fails, 0 is returned, even if a pin was inserted just above.
    return write(ctx, pinId, pictureId, rect) == StoreStatus::Ok ? pinId : 0;
}

bool removePin(DataContext &ctx, qint32 pinId)
{
    FileManager &pins = ctx.pins();
    // Only the key field is set before the fetch. A fetch that fails or lands on another id counts
    // as already removed and returns true.
    pins.buffer().setNumber(Pin::PIN_ID, pinId);
    if (pins.tryFetch(Pin::ID_PIN_Key) != StoreStatus::Ok || pins.buffer().number(Pin::PIN_ID) != pinId)
        return true; // gone already
    // The pin is deleted through the Pins relation instead of directly through the file manager.
    return ctx.relation(TableId::Pins).deleteRecord(false) == StoreStatus::Ok;
}

} // namespace trelvane::PinRegions
