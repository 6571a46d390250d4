#pragma once
// What follows the storing of a picture record, wherever a picture is
// stored: its file's metadata is read and kept beside it.

namespace trelvane {

class DataContext;
class Record;

namespace PictureStored {

// `picture`: the Pictures record just stored (its number given). A media
// record, or a record whose picture bytes are not at hand, is left alone.
// Never fails the store: a picture whose metadata cannot be read or kept
// stays stored without it.
void afterStore(DataContext &ctx, const Record &picture);

} // namespace PictureStored

} // namespace trelvane
