#pragma once
// The program-wide values: one copy for the whole program, shared by every
// window context. Every accessor is thread-safe; a text is never read half
// written.

#include <QString>

namespace trelvane::Glo {

// The dossier's current person and picture.
qint32 currentPersonId();
QString title();                 // at most 116 characters
// Sets the current person and its title (cut to 116 characters) together.
void setCurrentPerson(qint32 id, const QString &title);
qint32 currentPictureId();
void setCurrentPictureId(qint32 id);

// Tablet mode (0 or 1) and the on-screen keyboard command.
int tabletMode();
void setTabletMode(int mode);
QString keyboardPath();
void setKeyboardPath(const QString &path);

// The person list's fuzzy state, held for the whole program.
bool fuzzyState();
void setFuzzyState(bool on);
// The annotation search's fuzzy state, held for the whole program and shared
// by every search window; apart from the person list's.
bool searchFuzzyState();
void setSearchFuzzyState(bool on);

// Back to the values at program start (tests).
void reset();

inline constexpr int TitleLength = 116;

} // namespace trelvane::Glo
