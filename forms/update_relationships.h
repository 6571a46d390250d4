#pragma once
// The relationship form: inserts or changes (or views, or deletes) one
// Relationships record. Request from ctx.request (the Relationships buffer
// prepared by the caller: cleared for insert, the picked relationship for
// change); response in ctx.response and returned.
//
// A new relationship's left side is Glo::currentPersonId(). The related
// person is typed or chosen from the person list: choosing a person copies
// its identifier and title and takes Glo::title() as the left side's title.
// When the identifier entry receives the focus and names no existing person
// the person list opens by itself; cancelling it clears both titles. A typed
// identifier of an existing person fills the titles that are blank. OK with
// an identifier that names no person opens the person list instead of
// storing a link to nobody: choosing a person stores the relationship,
// cancelling keeps the form open on the identifier. The lookup does not open
// in view mode, where nothing can be stored.

class QWidget;

namespace trelvane {

class DataContext;

namespace UpdateRelationships {
int run(DataContext &ctx, QWidget *parent);
}

} // namespace trelvane
