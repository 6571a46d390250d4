#pragma once
// The person list with its fuzzy query. Request from ctx.request (callers
// pass SelectRecord); returns the response (also left in ctx.response). On
// RequestCompleted the context's Persons buffer holds the chosen person.

class QWidget;

namespace trelvane {

class DataContext;

namespace PersonsListWindow {
int run(DataContext &ctx, QWidget *parent);
}

} // namespace trelvane
