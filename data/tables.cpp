#include "data/tables.h"

#include <QByteArrayView>
#include <array>

namespace trelvane {

namespace {

using F = FieldType;

KeyDef key(const char *name, const char *description, std::vector<int> fields)
{
    KeyDef k;
    k.name = name;
    k.description = description;
    k.fields = std::move(fields);
    return k;
}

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

    Registry()
    {
        TableDef &persons = defs[size_t(TableId::Persons)];
        persons = TableDef{"Persons", "PER", "Persons.tps", "Persons", "Persons",
                           {{"ID_PERSON", F::Long, 0}, {"TITLE", F::CString, 1024}},
                           {autoKey("ID_Persons_Key", "Per:ID_Persons_Key", Per::ID_PERSON),
                            key("Person_Title_Key", "Per:Person_Title_Key", {Per::TITLE})},
                           nullptr};
        persons.keys[Per::Person_Title_Key].unique = true;
        persons.keys[Per::Person_Title_Key].noCase = true;

        TableDef &pictures = defs[size_t(TableId::Pictures)];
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
        events = TableDef{"Events", "EVE", "Events.tps", "Events", "Events",
                          {{"ID_PERSON", F::Long, 0},
                           {"DATE", F::Date, 0},
                           {"TIME", F::Time, 0},
                           {"KIND", F::String, 35},
                           {"DESCRIPTION", F::Memo, 64000}},
                          {key("Events_ID_Person_Key", "EVE:Events_ID_Person_Key", {Eve::ID_PERSON})},
                          nullptr};

        TableDef &relationships = defs[size_t(TableId::Relationships)];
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
        relationships.keys[Rel::Kind_Key].noCase = true;

        TableDef &pins = defs[size_t(TableId::Pins)];
        pins = TableDef{"Pins", "PIN", "Pins.tps", "Pins", "Pins",
                        {{"ID_PERSON", F::Long, 0}, {"PIN_ID", F::Long, 0}, {"ID_PICTURE", F::Long, 0}},
                        {key("ID_Person_Key", "PIN:ID_Person_Key", {Pin::ID_PERSON}),
                         autoKey("ID_PIN_Key", "PIN:ID_PIN_Key", Pin::PIN_ID)},
                        nullptr};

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
        regions.keys[PinReg::ID_PIN_Key].unique = true;
        regions.keys[PinReg::ID_PIN_Key].primary = true;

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
    static const Registry r;
    return r;
}

} // namespace

const TableDef &tableDef(TableId id) { return registry().defs[size_t(id)]; }

int TableDef::autoNumberKey() const
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].autoNumber)
            return int(i);
    }
    return -1;
}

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
