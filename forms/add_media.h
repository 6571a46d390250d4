#pragma once
// The media form: inserts, changes, views or deletes one media item, a
// Pictures record of kind 1 that names a video or sound file by its path
// (the file itself stays where it is). Request from ctx.request (the
// Pictures buffer positioned by the caller for change, view and delete);
// response in ctx.response and returned.
//
// A new item belongs to Glo::currentPersonId() at the time the form opens
// and starts with an empty path. The path is stored as typed or chosen,
// whether or not a file of that name exists. The entry edits the first 255
// characters; a longer path chosen in the file dialog is stored whole
// unless the user edits the entry afterwards.

#include <QString>

class QWidget;

namespace trelvane {

class DataContext;

namespace AddMedia {

// The file dialog's title (its filters: FileFilters::media()).
QString dialogTitle();

int run(DataContext &ctx, QWidget *parent);

} // namespace AddMedia

} // namespace trelvane
