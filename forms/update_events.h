#pragma once
// The event form: inserts, changes, views or deletes one Events record.
// Request from ctx.request (the Events buffer positioned by the caller for
// change, view and delete); response in ctx.response and returned.
//
// A new event belongs to Glo::currentPersonId() at the time the form opens
// and starts without date and time. The description entry shows the first
// 255 characters; a longer description keeps its full text unless the user
// edits the entry, in which case the entry's text is stored.

class QWidget;

namespace trelvane {

class DataContext;

namespace UpdateEvents {
int run(DataContext &ctx, QWidget *parent);
}

} // namespace trelvane
