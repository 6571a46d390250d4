/*
 * Reads the current person's pins and both relation lists from the store, hands them to the
 * panels, then shows each panel's first page.
 */
#include "dossier/refresh_dossier.h"

#include "data/datacontext.h"
#include "dossier/pin_strip.h"
#include "dossier/quick_facts.h"
#include "dossier/relation_list.h"
#include "dossier/relationship_panel.h"
#include "base/globals.h"

#include <QPlainTextEdit>

namespace trelvane {

std::vector<PinStrip::Pinned> readPins(DataContext &ctx, qint32 personId)
{
    std::vector<PinStrip::Pinned> pictures;
    ScanOptions options;
    options.key = Pin::ID_Person_Key;
    options.range = QVariant(personId);
    // The callback returns true for every row, so each matching Pins row is collected, duplicates
    // included.
    ctx.pins().scan(options, [&pictures](const Record &pin) {
        pictures.push_back({pin.number(Pin::ID_PICTURE), pin.number(Pin::PIN_ID)});
        return true;
    });
    return pictures;
}

std::optional<bool> personStored(DataContext &ctx, qint32 personId)
{
    ScanOptions options;
    options.key = Per::ID_Persons_Key;
    options.range = QVariant(personId);
    options.limit = 1;
    bool found = false;
    const StoreStatus read = ctx.persons().scan(options, [&found](const Record &) {
        found = true;
        return false;
    });
    // A failed read gives nullopt rather than false, so a store error is not taken for an absent
    // person.
    if (read != StoreStatus::Ok)
        return std::nullopt;
    return found;
}

void refreshDossier(DossierPanels &panels)
{
    const qint32 person = Glo::currentPersonId();
    // setPins resets the page position that showFirstPage relies on, and both counts must be in
    // place before compose reads them.
    panels.pins.setPins(readPins(panels.ctx, person));
    panels.right.setEntries(RelationList::readRight(panels.ctx, person));
    panels.left.setEntries(RelationList::readLeft(panels.ctx, person));
    panels.quickFacts->setPlainText(
        QuickFacts::compose(person, Glo::title(), panels.right.count(), panels.left.count()));
    panels.pins.showFirstPage();
    panels.right.loadPlaceholders();
    panels.left.loadPlaceholders();
    panels.right.showFirstPage();
    panels.left.showFirstPage();
}

} // namespace trelvane
