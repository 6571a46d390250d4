/*
 * Keeps one process-wide matcher: a mutex-guarded record holding the options, a most-recently-used
 * cache of at most 16 immutable split queries and a count of queries built. Each thread also
 * remembers the last query it fetched and the cache generation it was fetched under. query() tries
 * that copy without locking; on a miss it locks, reuses or builds the query, and stores it as the
 * thread's last. Every cache reset, by initialize(), release() or an actual option change, bumps
 * the generation, so the queries that threads remember go stale.
 */
#include "search/core/fuzzymatcher.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <vector>

namespace trelvane {

namespace {

constexpr size_t CacheSize = 16;

struct Shared {
    QMutex lock;
    FuzzyOptions options;                                // guarded by lock
    std::vector<std::shared_ptr<const FuzzyQuery>> cache; // most recent last; guarded by lock
    int compiled = 0;                                    // guarded by lock
};

Shared g_shared;
// Bumped (under the lock) whenever the cache is emptied, so every thread drops
// its last query.
std::atomic<quint64> g_generation{1};

Shared &shared() { return g_shared; }

struct ThreadLast {
    quint64 generation = 0;
    std::shared_ptr<const FuzzyQuery> query;
};

ThreadLast &threadLast()
{
    thread_local ThreadLast last;
    return last;
}

void resetLocked(Shared &s)
{
    s.cache.clear();
    s.compiled = 0;
    // Only writers holding the lock bump it, so the relaxed read loses no increment; the release
    // store pairs with the acquire loads in query() and threadQuery().
    g_generation.store(g_generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// The split query for `text`, held by the calling thread until it asks for
// another one: no lock and no reference count touched when the query repeats.
const FuzzyQuery &threadQuery(const QString &text)
{
    ThreadLast &last = threadLast();
    const quint64 generation = g_generation.load(std::memory_order_acquire);
    if (!last.query || last.generation != generation || last.query->text() != text)
        FuzzyMatcher::query(text);
    return *last.query;
}

} // namespace

void FuzzyMatcher::initialize()
{
    Shared &s = shared();
    QMutexLocker lock(&s.lock);
    s.options = FuzzyOptions{.noCase = true, .wordOnly = false};
    resetLocked(s);
}

void FuzzyMatcher::release()
{
    Shared &s = shared();
    QMutexLocker lock(&s.lock);
    resetLocked(s);
}

FuzzyOptions FuzzyMatcher::options()
{
    Shared &s = shared();
    QMutexLocker lock(&s.lock);
    return s.options;
}

void FuzzyMatcher::setOptions(FuzzyOptions options)
{
    Shared &s = shared();
    QMutexLocker lock(&s.lock);
    if (s.options == options)
        return;
    s.options = options;
    resetLocked(s);
}


std::shared_ptr<const FuzzyQuery> FuzzyMatcher::query(const QString &text)
{
    Shared &s = shared();
    ThreadLast &last = threadLast();
    const quint64 generation = g_generation.load(std::memory_order_acquire);
    if (last.query && last.generation == generation && last.query->text() == text)
        return last.query;

    QMutexLocker lock(&s.lock);
    auto it = std::find_if(s.cache.begin(), s.cache.end(), [&](const auto &q) { return q->text() == text; });
    std::shared_ptr<const FuzzyQuery> found;
    if (it != s.cache.end()) {
        found = *it;
        // Erased here and appended below, a hit moves to the back, so the front always holds the
        // least recently used query.
        s.cache.erase(it);
    } else {
        found = std::make_shared<const FuzzyQuery>(text, s.options);
        ++s.compiled;
        if (s.cache.size() == CacheSize)
            s.cache.erase(s.cache.begin());
    }
    s.cache.push_back(found);
    // Reloaded under the lock, so the slot carries the generation of the cache the query now sits
    // in, even if a reset came before the lock was taken.
    last.generation = g_generation.load(std::memory_order_relaxed);
    last.query = found;
    return found;
}

int FuzzyMatcher::match(const QString &query, QStringView text)
{
    // An empty text scores 0 before any query is looked up.
    if (text.isEmpty())
        return 0;
    return threadQuery(query).score(text);
}

int FuzzyMatcher::compiledCount()
{
    Shared &s = shared();
    QMutexLocker lock(&s.lock);
    return s.compiled;
}

} // namespace trelvane
