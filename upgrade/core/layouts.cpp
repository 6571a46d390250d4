/*
 * Defines the older layouts of the Events and Pics_Information files next to the current ones from
 * tableDef, lists them oldest first per table, and converts a record step by step from a found
 * layout up to the current one. The registry is a function-local static built on first use, so the
 * TableDef pointers in its version lists stay valid for the rest of the program. carryOver matches
 * fields between neighbouring layouts by name. BoundLayout copies a layout and points its file and
 * message names at strings it owns.
 */
#include "upgrade/core/layouts.h"

#include "data/record.h"

#include <cstring>

namespace trelvane {

namespace {

using F = FieldType;

// Every key built here covers exactly one field, given by its index.
KeyDef key(const char *name, const char *description, int field, bool unique)
{
    KeyDef k;
    k.name = name;
    k.description = description;
    k.fields = {field};
    k.unique = unique;
    return k;
}

// The old Events layouts differ only in label and memo width.
TableDef eventsLayout(const char *label, int memoWidth)
{
    return TableDef{label, "EVE", "Events.tps", "Events", "Events",
                    {{"ID_PERSON", F::Long, 0},
                     {"DATE", F::Date, 0},
                     {"TIME", F::Time, 0},
                     {"KIND", F::String, 35},
                     {"DESCRIPTION", F::Memo, memoWidth}},
                    {key("EVENTS_ID_PERSON_KEY", "EVE:EVENTS_ID_PERSON_KEY", 0, false)},
                    nullptr};
}

// Layouts 1 to 3 of the annotations: no title yet.
TableDef annotationsLayout(const char *label, int memoWidth)
{
    return TableDef{label, "PICINF", "Pic_Inf.tps", "Pic_Inf.tps", "Pics_Information",
                    {{"ID_PICTURE", F::Long, 0}, {"ID_INFORMATION", F::Long, 0}, {"INFORMATION", F::Memo, memoWidth}},
                    {key("ID_PICTURE_KEY", "PICINF:ID_PICTURE_KEY", 0, false),
                     key("ID_INFORMATION_KEY", "PICINF:ID_INFORMATION_KEY", 1, true)},
                    nullptr};
}

// Each list is ordered oldest first, and its last entry points at the current layout from
// tableDef.
struct Registry {
    TableDef events1 = eventsLayout("EVENTSVER1", 65535);
    TableDef events2 = eventsLayout("EVENTSVER2", 1025);
    TableDef annotations1 = annotationsLayout("PICS_INFORMATIONVER1", 65535);
    TableDef annotations2 = annotationsLayout("PICS_INFORMATIONVER2", 65000);
    TableDef annotations3 = annotationsLayout("PICS_INFORMATIONVER3", 64000);

    std::vector<LayoutVersion> events{{"EVENTSVER1", &events1, false},
                                      {"EVENTSVER2", &events2, true},
                                      {"EVENTSVER3", &tableDef(TableId::Events), false}};
    std::vector<LayoutVersion> annotations{{"PICS_INFORMATIONVER1", &annotations1, false},
                                           {"PICS_INFORMATIONVER2", &annotations2, true},
                                           {"PICS_INFORMATIONVER3", &annotations3, true},
                                           {"PICS_INFORMATIONVER4", &tableDef(TableId::PicsInformation), false}};
};

const Registry &registry()
{
    static const Registry r;
    return r;
}

} // namespace

const std::vector<LayoutVersion> &layoutVersions(UpgradeTable table)
{
    // Any value other than Events selects the annotations list.
    return table == UpgradeTable::Events ? registry().events : registry().annotations;
}

QString tableLabel(UpgradeTable table)
{
    return table == UpgradeTable::Events ? QStringLiteral("Events") : QStringLiteral("Pics_Information");
}

QString defaultFileName(UpgradeTable table)
{
    return table == UpgradeTable::Events ? QStringLiteral("Events") : QStringLiteral("Pic_Inf.tps");
}

int memoField(const TableDef &def)
{
    // Returns the index of the first Memo field, or -1 when the layout has none.
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (def.fields[i].type == FieldType::Memo)
            return int(i);
    }
    return -1;
}

namespace {

// A cleared value of a field: 0 for numbers, blanks for fixed texts, empty otherwise.
QVariant cleared(const FieldDef &field)
{
    switch (field.type) {
    case FieldType::Long:
    case FieldType::Date:
    case FieldType::Time:
        return 0;
    case FieldType::String:
        // A String of width 35 is cleared to 35 spaces.
        return QString(field.width, QLatin1Char(' '));
    case FieldType::CString:
    case FieldType::Memo:
        return QString();
    case FieldType::Blob:
        return QByteArray();
    }
    // Reached only for a type value outside the cases above; it yields an invalid QVariant.
    return {};
}

} // namespace

int fieldNamed(const TableDef &def, const char *name)
{
    for (size_t i = 0; i < def.fields.size(); ++i) {
        // Names are compared exactly, including case.
        if (std::strcmp(def.fields[i].name, name) == 0)
            return int(i);
    }
    return -1;
}

// `found` must be at least 1, because step m reads versions[m - 1]; when it equals the list's
// size, the values come back unchanged. For annotations with found = 1, the steps run 1→2 and 2→3,
// where memos are carried whole, and then 3→4, where every text, memo included, is fitted by
// Record::fitText. A field missing from the older layout gets its cleared value.
std::vector<QVariant> carryOver(UpgradeTable table, int found, const std::vector<QVariant> &values)
{
    const std::vector<LayoutVersion> &versions = layoutVersions(table);
    std::vector<QVariant> before = values;
    for (size_t m = size_t(found); m < versions.size(); ++m) {
        const TableDef &from = *versions[m - 1].def;
        const TableDef &to = *versions[m].def;
        const bool current = m + 1 == versions.size();
        std::vector<QVariant> after;
        after.reserve(to.fields.size());
        for (const FieldDef &field : to.fields) {
            const int source = fieldNamed(from, field.name);
            if (source < 0) {
                after.push_back(cleared(field));
                continue;
            }
            const FieldType type = field.type;
            if (type == FieldType::Memo && !current) {
                // Each source value is moved at most once, since each target field matches one
                // source by name.
                after.push_back(std::move(before[size_t(source)])); // cut by the current layout only
            } else if (type == FieldType::String || type == FieldType::CString || type == FieldType::Memo) {
                after.push_back(Record::fitText(field, before[size_t(source)].toString()));
            } else {
                after.push_back(std::move(before[size_t(source)]));
            }
        }
        before = std::move(after);
    }
    return before;
}

BoundLayout::BoundLayout(const TableDef &layout, const QString &diskName, const QString &messageName)
    : m_fileName(diskName.toUtf8())
    , m_messageName(messageName.toUtf8())
    , m_def(layout)
{
    // The copy's file and message names point into the byte arrays held by this object.
    m_def.fileName = m_fileName.constData();
    m_def.messageName = m_messageName.constData();
    // base is cleared in the copy.
    m_def.base = nullptr;
}

} // namespace trelvane
