/*
 * Builds, once, a fixed array of record layouts indexed by TableId and answers lookups on it. A
 * static Registry fills every slot in its constructor from the key and autoKey helpers, then alias
 * copies three finished tables so their key flags carry over. tableDef hands out references into
 * that array, which lives until the program ends. Each field's and key's position in its vector
 * must match the Field and Key enums in the header, because code indexes them by those numbers.
 * TableDef's own methods find the auto-number key and look up a field by name.
 */
#include "data/tables.h"

#include <QByteArrayView>
#include <array>

namespace trelvane {

namespace {

using F = FieldType;

// A plain key with every flag false. Callers that need unique or noCase set it afterwards on the
// table's slot, indexing keys by the Key enum.
KeyDef key(const char *name, const char *description, std::vector<int> fields)
{
    KeyDef k;
    k.name = name;
    k.description = description;
    k.fields = std::move(fields);
    return k;
}

// A single-field key that is unique, primary and auto-numbered. Each table built here has at most
// one such key, and autoNumberKey reports the first it finds.
KeyDef autoKey(const char *name, const char *description, int field)
{
    KeyDef k = key(name, description, {field});
    k.unique = true;
    k.primary = true;
    k.autoNumber = true;
    return k;
}

// Same fields and keys as `base` under the alias's own prefix and key descriptions.
TableDef alias(const TableDef &base, const char *label, const char *prefix, std::vector<const char *> descriptions)
{
    // The copy keeps the base's fields, its keys with their flags, and its fileName, messageName
    // and sqlTable, so the alias reads the same file. base points into the static registry array
    // and so stays valid.
    TableDef def = base;
    def.label = label;
    def.prefix = prefix;
    def.base = &base;
    for (size_t i = 0; i < def.keys.size(); ++i)
        def.keys[i].description = descriptions[i];
    return def;
}

struct Registry {
    std::array<TableDef, TableCount> defs;

    // Base tables are filled before the aliases, and their key flags are set before alias copies
    // them; otherwise the aliases would lose those flags.
    Registry()
    {
        TableDef &persons = defs[size_t(TableId::Persons)];
        // Aggregate order: label, prefix, fileName, messageName, sqlTable, fields, keys, base.
        persons = TableDef{"Persons", "PER", "Persons.tps", "Persons", "Persons",
                           {{"ID_PERSON", F::Long, 0}, {"TITLE", F::CString, 1024}},
                           {autoKey("ID_Persons_Key", "Per:ID_Persons_Key", Per::ID_PERSON),
                            key("Person_Title_Key", "Per:Person_Title_Key", {Per::TITLE})},
                           nullptr};
        // Unique and noCase together: two persons whose titles differ only in letter case collide
        // on this key.
        persons.keys[Per::Person_Title_Key].unique = true;
        persons.keys[Per::Person_Title_Key].noCase = true;

        TableDef &pictures = defs[size_t(TableId::Pictures)];
        // ID_Person_Key stays non-unique, so one person can hold many pictures. Blob fields take
        // width 0.
        pictures = TableDef{"Pictures", "PIC", "Pictures.tps", "Pictures", "Pictures",
                            {{"ID_PERSON", F::Long, 0},
                             {"ID_PICTURE", F::Long, 0},
                             {"TYPE_OF_FILE", F::Long, 0},
                             {"PATH", F::CString, 1024},
                             {"BLOB", F::Blob, 0},
                             {"BLOB_TN", F::Blob, 0}},
                            {autoKey("ID_Picture_Key", "PIC:ID_Picture_Key", Pic::ID_PICTURE),
                             key("ID_Person_Key", "PIC:ID_Person_Key", {Pic::ID_PERSON})},
                            nullptr};

        TableDef &information = defs[size_t(TableId::Information)];
        information = TableDef{"Information", "INF", "Information.tps", "Information", "Information",
                               {{"ID_INFORMATION", F::Long, 0}, {"ID_PERSON", F::Long, 0},
                                {"INFORMATION", F::CString, 14992}},
                               {autoKey("ID_Information_Key", "INF:ID_Information_Key", Inf::ID_INFORMATION),
                                key("ID_Person_Key", "INF:ID_Person_Key", {Inf::ID_PERSON})},
                               nullptr};

        TableDef &picsInformation = defs[size_t(TableId::PicsInformation)];
        // The auto-number key comes second here, so autoNumberKey returns 1 for this table.
        picsInformation = TableDef{"Pics_Information", "PICINF", "Pic_Inf.tps", "Pic_Inf.tps", "Pics_Information",
                                   {{"ID_PICTURE", F::Long, 0},
                                    {"ID_INFORMATION", F::Long, 0},
                                    {"TITLE", F::CString, 1024},
                                    {"INFORMATION", F::Memo, 64000}},
                                   {key("ID_Picture_Key", "PICINF:ID_Picture_Key", {PicInf::ID_PICTURE}),
                                    autoKey("ID_Information_Key", "PICINF:ID_Information_Key",
                                            PicInf::ID_INFORMATION)},
                                   nullptr};

        TableDef &events = defs[size_t(TableId::Events)];
        // No auto-number key and no unique key, so autoNumberKey returns -1 and a person can have
        // any number of events.
        events = TableDef{"Events", "EVE", "Events.tps", "Events", "Events",
                          {{"ID_PERSON", F::Long, 0},
                           {"DATE", F::Date, 0},
                           {"TIME", F::Time, 0},
                           {"KIND", F::String, 35},
                           {"DESCRIPTION", F::Memo, 64000}},
                          {key("Events_ID_Person_Key", "EVE:Events_ID_Person_Key", {Eve::ID_PERSON})},
                          nullptr};

        TableDef &relationships = defs[size_t(TableId::Relationships)];
        // Key order follows Rel::Key, which puts the auto-number key at index 3.
        relationships = TableDef{"Relationships", "REL", "Relationships.tps", "Relationships", "Relationships",
                                 {{"ID_PERSON", F::Long, 0},
                                  {"ID_RELATED", F::Long, 0},
                                  {"ID_RELATIONSHIP", F::Long, 0},
                                  {"KIND", F::String, 35},
                                  {"PARENT", F::String, 35},
                                  {"CHILD", F::String, 35},
                                  {"TITLE", F::CString, 1024},
                                  {"TITLE_PARENT", F::CString, 1024}},
                                 {key("ID_Related_Key", "REL:ID_Related_Key", {Rel::ID_RELATED}),
                                  key("Kind_Key", "REL:Kind_Key", {Rel::KIND}),
                                  key("ID_Person_Key", "REL:ID_Person_Key", {Rel::ID_PERSON}),
                                  autoKey("ID_Relationship_Key", "REL:ID_Relationship_Key", Rel::ID_RELATIONSHIP)},
                                 nullptr};
        // Set before the alias is copied at the end, so Alias_RELATIONSHIPS inherits
        // case-insensitive kinds.
        relationships.keys[Rel::Kind_Key].noCase = true;

        TableDef &pins = defs[size_t(TableId::Pins)];
        pins = TableDef{"Pins", "PIN", "Pins.tps", "Pins", "Pins",
                        {{"ID_PERSON", F::Long, 0}, {"PIN_ID", F::Long, 0}, {"ID_PICTURE", F::Long, 0}},
                        {key("ID_Person_Key", "PIN:ID_Person_Key", {Pin::ID_PERSON}),
                         autoKey("ID_PIN_Key", "PIN:ID_PIN_Key", Pin::PIN_ID)},
                        nullptr};

        TableDef &pictureText = defs[size_t(TableId::PictureText)];
        pictureText = TableDef{"PictureText", "PICTXT", "Pic_Text.tps", "Pic_Text.tps", "PictureText",
                               {{"ID_PICTURE", F::Long, 0},
                                {"STATUS", F::Long, 0},
                                {"CONFIDENCE", F::Long, 0},
                                {"LANGUAGE", F::CString, 64},
                                {"TEXT", F::Memo, 1000000},
                                {"WORDS", F::Memo, 4000000}},
                               {key("ID_Picture_Key", "PICTXT:ID_Picture_Key", {PicTxt::ID_PICTURE})},
                               nullptr};
        // Unique, so each picture has at most one recognised-text row. The same holds for the
        // metadata and hash tables below.
        pictureText.keys[PicTxt::ID_Picture_Key].unique = true;
        TableDef &metadata = defs[size_t(TableId::PictureMetadata)];
        metadata = TableDef{"Picture_Metadata", "META", "Pic_Meta.tps", "Pic_Meta.tps", "Picture_Metadata",
                            {{"ID_PICTURE", F::Long, 0},
                             {"FOUND", F::Long, 0},
                             {"TAKEN", F::CString, 32},
                             {"MAKE", F::CString, 256},
                             {"MODEL", F::CString, 256},
                             {"LATITUDE", F::CString, 32},
                             {"LONGITUDE", F::CString, 32},
                             {"ORIENTATION", F::Long, 0},
                             {"WIDTH", F::Long, 0},
                             {"HEIGHT", F::Long, 0}},
                            {key("ID_Picture_Key", "META:ID_Picture_Key", {Meta::ID_PICTURE})},
                            nullptr};
        metadata.keys[Meta::ID_Picture_Key].unique = true;
        // The SHA-256 of a picture's stored bytes (PIC:BLOB), as lower-case
        // hex, one row per picture, written whenever the picture is stored.
        TableDef &pictureHashes = defs[size_t(TableId::PictureHashes)];
        // A CString of width 65 holds at most 64 characters, exactly the length of a SHA-256 in
        // hex.
        pictureHashes = TableDef{"PictureHashes", "PICHASH", "Pic_Hash.tps", "Pic_Hash.tps", "PictureHashes",
                                 {{"ID_PICTURE", F::Long, 0}, {"SHA256", F::CString, 65}},
                                 {key("ID_Picture_Key", "PICHASH:ID_Picture_Key", {PicHash::ID_PICTURE})},
                                 nullptr};
        pictureHashes.keys[PicHash::ID_Picture_Key].unique = true;
        TableDef &regions = defs[size_t(TableId::PinRegions)];
        regions = TableDef{"PinRegions", "PINREG", "Pin_Area.tps", "Pin_Area.tps", "PinRegions",
                           {{"PIN_ID", F::Long, 0},
                            {"ID_PICTURE", F::Long, 0},
                            {"X", F::Long, 0},
                            {"Y", F::Long, 0},
                            {"WIDTH", F::Long, 0},
                            {"HEIGHT", F::Long, 0}},
                           {key("ID_PIN_Key", "PINREG:ID_PIN_Key", {PinReg::PIN_ID}),
                            key("ID_Picture_Key", "PINREG:ID_Picture_Key", {PinReg::ID_PICTURE})},
                           nullptr};
        // Unique and primary but not auto-numbered, so the caller supplies PIN_ID and
        // autoNumberKey returns -1 here.
        regions.keys[PinReg::ID_PIN_Key].unique = true;
        regions.keys[PinReg::ID_PIN_Key].primary = true;

        // The description list must give one entry per key, in key order: four for Relationships,
        // two each for Persons and Pictures.
        defs[size_t(TableId::AliasRelationships)] =
            alias(relationships, "Alias_RELATIONSHIPS", "A_REL",
                  {"A_REL:ID_Related_Key", "A_REL:Kind_Key", "A_REL:ID_Person_Key", "A_REL:ID_Relationship_Key"});
        defs[size_t(TableId::AliasPersons)] =
            alias(persons, "ALIAS_PERSONS", "A_PER", {"A_PER:ID_Persons_Key", "A_PER:Person_Title_Key"});
        defs[size_t(TableId::AliasPictures)] =
            alias(pictures, "Alias_Pictures", "A_PIC", {"A_PIC:ID_Picture_Key", "A_PIC:ID_Person_Key"});
    }
};

const Registry &registry()
{
    // A function-local static is built on the first call, and the language guarantees a single
    // initialisation even when threads race.
    static const Registry r;
    return r;
}

} // namespace

// Indexes the array by the enum's value, so id must be one of the TableId values listed.
const TableDef &tableDef(TableId id) { return registry().defs[size_t(id)]; }

int TableDef::autoNumberKey() const
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].autoNumber)
            return int(i);
    }
    return -1;
}

// Example: on Persons, "per:title" matches prefix "PER" case-insensitively, leaves "title", and
// returns 1. "PIC:TITLE" returns -1. On an alias the prefix is "A_PER", so "PER:TITLE" also
// returns -1.
int TableDef::fieldIndex(const char *name) const
{
    // Accepts "TITLE" or "PER:Title": the prefix is optional and case does not matter.
    QByteArrayView wanted(name);
    const qsizetype colon = wanted.indexOf(':');
    if (colon >= 0) {
        if (QByteArrayView(prefix).compare(wanted.first(colon), Qt::CaseInsensitive) != 0)
            return -1;
        wanted = wanted.sliced(colon + 1);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        if (QByteArrayView(fields[i].name).compare(wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

} // namespace trelvane
