/*
 * Holds the export format's table list and the naming rules that export and import share: table
 * file names, blob folders, blob extensions found from leading bytes, and the test that leaves out
 * reserved rows.
 */
#include "shell/exportformat.h"

#include "data/record.h"

namespace trelvane::exportformat {

const std::vector<Table> &tables()
{
    // Built once on first use; the order is the one an import writes the tables in, each table's
    // owners first.
    static const std::vector<Table> list = {
        {TableId::Persons, "persons", Per::ID_Persons_Key},
        {TableId::Pictures, "pictures", Pic::ID_Picture_Key},
        {TableId::Information, "information", Inf::ID_Information_Key},
        {TableId::PicsInformation, "pics_information", PicInf::ID_Information_Key},
        // Events have no unique key: within a person in the order they were added.
        {TableId::Events, "events", Eve::Events_ID_Person_Key},
        {TableId::Relationships, "relationships", Rel::ID_Relationship_Key},
        {TableId::Pins, "pins", Pin::ID_PIN_Key},
        // The program's own: the text recognised in pictures.
        {TableId::PictureText, "picture_text", PicTxt::ID_Picture_Key},
        {TableId::PictureMetadata, "picture_metadata", Meta::ID_Picture_Key},
        {TableId::PictureHashes, "picture_hashes", PicHash::ID_Picture_Key},
        // After the pins: a region is written only while its pin exists.
        {TableId::PinRegions, "pin_regions", PinReg::ID_PIN_Key},
    };
    return list;
}

const Table *tableNamed(const QString &name)
{
    // Linear, case-sensitive search over the list; returns a pointer into the static list.
    for (const Table &table : tables())
        if (name == QLatin1String(table.name))
            return &table;
    return nullptr;
}

QString fieldName(const FieldDef &field) { return QString::fromLatin1(field.name).toLower(); }

QString tableFile(const Table &table) { return QString::fromLatin1(table.name) + QStringLiteral(".jsonl"); }

QString blobFolder(const Table &table, const FieldDef &field)
{
    return QString::fromLatin1(table.name) + QLatin1Char('/') + fieldName(field);
}

// Tested in order; the first matching signature names the extension and anything else is "bin".
QString blobExtension(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.startsWith("BM"))
        return QStringLiteral("bmp");
    // The QByteArray is given an explicit length because the signature holds a zero byte that
    // would end a plain string literal.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("tif");
    // The WEBP tag sits at offset 8, so at least 12 bytes are needed.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return QStringLiteral("bin");
}

// Builds a blank record holding only the row's automatic number; if the row equals it, no other
// field was filled in. A table with no automatic-number key never has reservations.
bool isReservation(const Record &row)
{
    const TableDef &def = row.def();
    const int key = def.autoNumberKey();
    if (key < 0)
        return false;
    const int field = def.keys[size_t(key)].fields.front();
    Record reserved(def);
    reserved.setNumber(field, row.number(field));
    return row.sameValues(reserved);
}

} // namespace trelvane::exportformat
