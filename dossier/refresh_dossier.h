#pragma once
// Refresh_Dossier: rebuilds what the dossier shows of the current person
// beyond its lists, in this order: the pin list, the right and the left
// relation list, the quick-facts sentence, the first pin page, the ten
// relationship placeholders, the first page of the right panel and of the
// left panel.

#include <QtGlobal>

class QPlainTextEdit;

namespace trelvane {

class DataContext;
class PinStrip;
class RelationshipPanel;

struct DossierPanels {
    DataContext &ctx;
    PinStrip &pins;
    RelationshipPanel &right;
    RelationshipPanel &left;
    QPlainTextEdit *quickFacts;
};

void refreshDossier(DossierPanels &panels);

} // namespace trelvane
