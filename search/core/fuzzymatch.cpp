/*
 * Passes the free-function fuzzy score on to FuzzyMatcher's shared matcher.
 */
#include "search/core/fuzzymatch.h"

#include "search/core/fuzzymatcher.h"

namespace trelvane {

int FuzzyMatch(const QString &query, const QString &text)
{
    return FuzzyMatcher::match(query, text);
}

} // namespace trelvane
