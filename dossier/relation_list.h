#pragma once
// The relation lists of the dossier's two panels, read from the store.
//
// Right list: the relationships whose left side (REL:ID_PERSON) is the
// person, in REL:ID_Person_Key order, each leading to the right-side person.
// Left list: the relationships whose right side (REL:ID_RELATED) is the
// person, read through Alias_RELATIONSHIPS in REL:ID_Related_Key order, each
// leading to the left-side person.
//
// The first picture of the person a slot leads to is looked up only when the
// slot is filled (pictureId()), so a list of many thousand entries costs one
// scan; a person without pictures gives picture 0 and the slot shows no
// thumbnail of its own.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace trelvane {

class DataContext;

struct RelationEntry {
    qint32 personId = 0;       // the person the slot leads to
    qint32 relationshipId = 0; // REL:ID_RELATIONSHIP
    QString title;             // that person's title as recorded, at most 116 characters
    QString kind;              // REL:KIND
    QString role;              // that person's role word: REL:CHILD (right), REL:PARENT (left)
    std::optional<qint32> pictureId; // first picture of personId; looked up on first use
};

namespace RelationList {

inline constexpr int TitleLength = 116;

// A STRING field's text without the blanks that pad it on the right.
QString trimmedRight(const QString &text);

std::vector<RelationEntry> readRight(DataContext &ctx, qint32 personId);
std::vector<RelationEntry> readLeft(DataContext &ctx, qint32 personId);

// The identifier of the first Pictures row of `personId` in
// PIC:ID_Person_Key order (read through Alias_Pictures), 0 when none.
qint32 firstPictureId(DataContext &ctx, qint32 personId);
// Looks the entry's picture up once and remembers it.
qint32 pictureId(DataContext &ctx, RelationEntry &entry);
// The thumbnail (PIC:BLOB_TN) of picture `pictureId` read through
// Alias_Pictures; empty when there is none.
QByteArray thumbnail(DataContext &ctx, qint32 pictureId);

} // namespace RelationList

} // namespace trelvane
