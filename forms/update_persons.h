#pragma once
// The person form: inserts, changes, views or deletes one Persons record.
// Request from ctx.request (the Persons buffer positioned by the caller for
// change, view and delete); response in ctx.response and returned.

class QWidget;

namespace trelvane {

class DataContext;

namespace UpdatePersons {
int run(DataContext &ctx, QWidget *parent);
}

} // namespace trelvane
