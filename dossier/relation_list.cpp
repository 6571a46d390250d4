/*
 * Reads a person's relationships on either side into RelationEntry lists; the first picture of the
 * person each entry leads to is looked up only on demand, one entry at a time.
 */
#include "dossier/relation_list.h"

#include "data/datacontext.h"
#include "data/picturerows.h"

namespace trelvane::RelationList {

namespace {

std::vector<RelationEntry> read(FileManager &file, int key, qint32 personId, bool right)
{
    std::vector<RelationEntry> entries;
    ScanOptions options;
    options.key = key;
    options.range = QVariant(personId);
    // The right list takes ID_RELATED, TITLE and CHILD; the left list takes ID_PERSON,
    // TITLE_PARENT and PARENT. Titles are cut to 116 characters but keep their blanks, while kind
    // and role lose their trailing ones.
    file.scan(options, [&entries, right](const Record &rel) {
        RelationEntry entry;
        entry.personId = rel.number(right ? Rel::ID_RELATED : Rel::ID_PERSON);
        entry.relationshipId = rel.number(Rel::ID_RELATIONSHIP);
        entry.title = rel.text(right ? Rel::TITLE : Rel::TITLE_PARENT).left(TitleLength);
        entry.kind = trimmedRight(rel.text(Rel::KIND));
        entry.role = trimmedRight(rel.text(right ? Rel::CHILD : Rel::PARENT));
        entries.push_back(std::move(entry));
        return true;
    });
    return entries;
}

} // namespace

QString trimmedRight(const QString &text)
{
    // Only trailing spaces are removed: "Aunt  " gives "Aunt", and a field of nothing but blanks
    // gives an empty string.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

std::vector<RelationEntry> readRight(DataContext &ctx, qint32 personId)
{
    return read(ctx.relationships(), Rel::ID_Person_Key, personId, true);
}

std::vector<RelationEntry> readLeft(DataContext &ctx, qint32 personId)
{
    return read(ctx.aliasRelationships(), Rel::ID_Related_Key, personId, false);
}

qint32 firstPictureId(DataContext &ctx, qint32 personId)
{
    qint32 found = 0;
    ScanOptions options;
    options.key = Pic::ID_Person_Key;
    options.range = QVariant(personId);
    options.limit = 1;
    ctx.aliasPictures().scan(options, [&found](const Record &pic) {
        found = pic.number(Pic::ID_PICTURE);
        return false;
    });
    return found;
}

qint32 pictureId(DataContext &ctx, RelationEntry &entry)
{
    // An empty optional means the picture has not been looked up yet. A cached 0 (a person without
    // pictures) is not looked up a second time.
    if (!entry.pictureId)
        entry.pictureId = firstPictureId(ctx, entry.personId);
    return *entry.pictureId;
}

QByteArray thumbnail(DataContext &ctx, qint32 pictureId) { return PictureRows::thumbnail(ctx, pictureId); }

} // namespace trelvane::RelationList
