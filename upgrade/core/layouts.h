#pragma once
// The record layouts the annotation and event files were written in over the
// program's releases, oldest first. The last layout of each list is the
// current one, the same definition the store opens the file with.

#include "data/tables.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

namespace trelvane {

enum class UpgradeTable { PicsInformation, Events };

struct LayoutVersion {
    const char *label;   // "EVENTSVER2", "PICS_INFORMATIONVER4"
    const TableDef *def; // fields and keys; an old layout's file records `label` as its layout
    bool staged;         // an intermediate layout that gets a stage file while records pass through it
};

// The layouts of a table, oldest first (position k in the list is layout k + 1).
const std::vector<LayoutVersion> &layoutVersions(UpgradeTable table);

// The table's label ("Pics_Information", "Events") and the file name every
// layout of it is opened under ("Pic_Inf.tps", "Events").
QString tableLabel(UpgradeTable table);
QString defaultFileName(UpgradeTable table);

// The index of the memo field of a layout (every layout here has exactly one).
int memoField(const TableDef &def);

// The index of the field of `def` named `name`; -1 when it has none.
int fieldNamed(const TableDef &def, const char *name);

// Carries a record read in layout `found` (1 for the oldest) through every
// later layout to the current one: each field takes the value of the field of
// the same name in the layout before (a field new in a layout starts cleared:
// 0, or blanks), and the memo text travels with the record. A narrower memo
// of an intermediate layout does not cut a text the current layout can hold;
// the current layout cuts it to its own size.
std::vector<QVariant> carryOver(UpgradeTable table, int found, const std::vector<QVariant> &values);

// A layout bound to the file it is opened under: the same fields and keys,
// with the file on disk ("Events.tps") and the name messages use ("Events").
// Not copyable (the definition points into the names it holds).
class BoundLayout {
public:
    BoundLayout(const TableDef &layout, const QString &diskName, const QString &messageName);
    BoundLayout(const BoundLayout &) = delete;
    BoundLayout &operator=(const BoundLayout &) = delete;
    const TableDef &def() const { return m_def; }

private:
    QByteArray m_fileName;
    QByteArray m_messageName;
    TableDef m_def;
};

} // namespace trelvane
