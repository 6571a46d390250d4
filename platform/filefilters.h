#pragma once
// The file types the open dialogs offer: the image types of the picture form
// and the viewer ("All images" first), and the media form's types.

#include <QString>
#include <QStringList>

namespace trelvane::FileFilters {

// The image types as the forms spell a filter: "All images|*.bmp;...|All
// files (*.*)|*.*|..." (see platform/filedialogs.h).
QString pictures();
// The same types as one filter text of the toolkit's file dialog, entries
// separated by ";;"; there "All files" also matches names without a dot.
QString picturesForDialog();
// The media form's filters by name, "All Formats" first.
QStringList media();

} // namespace trelvane::FileFilters
