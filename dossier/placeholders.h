#pragma once
// The placeholder pictures ".\pic_na.jpg", ".\pic_na_main.jpg" and
// ".\media.jpg": taken from the working directory when a file of that name is
// there, otherwise from the program's built-in copies.

#include <QString>

namespace trelvane {

class ImageView;

namespace Placeholders {

inline constexpr const char *Thumbnail = "pic_na.jpg";
inline constexpr const char *Main = "pic_na_main.jpg";
inline constexpr const char *Media = "media.jpg";

// The file to read for placeholder `name`: "<working dir>/name" when it
// exists, else ":/name".
QString path(const QString &name);

// Loads placeholder `name` into `view`; a placeholder that cannot be read
// leaves the view as it was. Returns whether it loaded.
bool load(ImageView *view, const char *name);

} // namespace Placeholders

} // namespace trelvane
