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

// Loads ".\pic_na.jpg" into a pin slot: the working directory's file when
// there is one, else the built-in copy drawn for the strip's small slots
// (the one drawn for the relationship slots would not fit its caption).
bool loadPin(ImageView *view);

} // namespace Placeholders

} // namespace trelvane
