#pragma once
// The fuzzy score used by the person list and the annotation search.

#include <QString>

namespace trelvane {

// Score of `text` against `query`, a whole number from 0 to 100: 0 for an
// empty text, 100 for an empty or blank query; otherwise each query word (at
// most 10, separated by spaces) is looked for in the text without regard to
// case, its best occurrence (of the first 20) rated by its case, its position
// and its neighbours, and the ratings weighted, the first word most.
// Thread-safe; uses the program's matcher (FuzzyMatcher).
int FuzzyMatch(const QString &query, const QString &text);

} // namespace trelvane
