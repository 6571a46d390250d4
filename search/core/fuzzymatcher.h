#pragma once
// The program's one fuzzy matcher: its options and the split queries with
// their failure tables, built once per distinct query and shared by every
// thread. Score computations never interleave: a split query is immutable and
// each thread scores with working tables of its own.
//
// Start-up calls initialize() before any other thread runs (NOCASE on,
// WORDONLY off) and shutdown calls release() after the last window is gone.
// Scoring before initialize() or after release() still works with those same
// options; release() only frees the cached queries.

#include "search/core/fuzzyquery.h"

#include <QString>
#include <QStringView>

#include <memory>

namespace trelvane {

class FuzzyMatcher {
public:
    // Sets the program's options (case-insensitive on, whole words only off)
    // and empties the query cache.
    static void initialize();
    // Empties the query cache.
    static void release();

    // Thread-safe. Changing the options drops the cached queries.
    static FuzzyOptions options();
    static void setOptions(FuzzyOptions options);

    // The split query for `query` under the current options. Thread-safe;
    // built once per distinct query (a small cache keyed by the query text;
    // each thread also keeps its last query without locking).
    static std::shared_ptr<const FuzzyQuery> query(const QString &query);

    // Score of `text` against `query`, 0 to 100. Thread-safe.
    static int match(const QString &query, QStringView text);

    // Number of distinct queries split since the last initialize()/release()
    // (lets tests check that the split is reused).
    static int compiledCount();

    FuzzyMatcher() = delete;
};

} // namespace trelvane
