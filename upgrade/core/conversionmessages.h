#pragma once
// The three messages of a conversion, all with the caption "Conversion Error",
// shown through the program's message layer.

#include <QString>

namespace trelvane::ConversionMessages {

// The file `file` is held by another program: Abort or Retry (the default).
// Returns true for Retry.
bool askRetryLocked(const QString &file);
// No layout opens the file.
void noMatch(const QString &file);
// A failure of the store or the file system: its text and the failing file.
void error(const QString &errorText, const QString &file);

} // namespace trelvane::ConversionMessages
