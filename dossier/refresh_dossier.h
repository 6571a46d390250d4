#pragma once
// Refresh_Dossier: rebuilds what the dossier shows of the current person
// beyond its lists, in this order: the pin list, the right and the left
// relation list, the quick-facts sentence, the first pin page, the ten
// relationship placeholders, the first page of the right panel and of the
// left panel.

#include "dossier/pin_strip.h"

#include <QtGlobal>
#include <optional>
#include <vector>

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

// The pin list of `personId`: the picture and the pin of each of its Pins
// rows in PIN:ID_Person_Key order (a picture pinned twice is listed twice).
std::vector<PinStrip::Pinned> readPins(DataContext &ctx, qint32 personId);

// Whether the person `personId` is stored; nullopt when Persons cannot be read.
std::optional<bool> personStored(DataContext &ctx, qint32 personId);

} // namespace trelvane
