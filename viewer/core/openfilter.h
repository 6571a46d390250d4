#pragma once
// The image types offered by the open dialog of the viewer, "All images"
// first, as one filter text of the platform's file dialog.

#include <QString>

namespace trelvane::OpenFilter {

// "All images (*.bmp *.tif ...);;All files (*)...": entries separated by ";;".
QString text();

} // namespace trelvane::OpenFilter
