#include "dossier/refresh_dossier.h"

#include "dossier/pin_strip.h"
#include "dossier/quick_facts.h"
#include "dossier/relation_list.h"
#include "dossier/relationship_panel.h"
#include "platform/core/globals.h"

#include <QPlainTextEdit>

namespace trelvane {

void refreshDossier(DossierPanels &panels)
{
    const qint32 person = Glo::currentPersonId();
    // The pin list is rebuilt from Pins together with the pictures panel;
    // until then the strip is rebuilt empty and shows its placeholders.
    panels.pins.setPins({});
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
