#include "search/core/fuzzyranker.h"

#include "search/core/fuzzymatcher.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cstring>

namespace trelvane {

namespace {

// Below this many rows per thread the thread hand-over costs more than it saves.
constexpr qsizetype MinRowsPerChunk = 1024;
// Chunks per thread, so a thread slowed by other work does not hold up the rest.
constexpr int ChunksPerThread = 4;

struct Range {
    qsizetype begin;
    qsizetype end;
};

// Writes "<id> " into `out` (room for 12 units); returns the units written.
qsizetype writeId(qint32 id, char16_t *out)
{
    char16_t digits[11];
    int n = 0;
    quint32 value = id < 0 ? quint32(0) - quint32(id) : quint32(id);
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    qsizetype k = 0;
    if (id < 0)
        out[k++] = u'-';
    while (n > 0)
        out[k++] = digits[--n];
    out[k++] = u' ';
    return k;
}

// Scores the record text "<id> <title>", built in the thread's scratch.
int scoreRecord(const FuzzyQuery &q, qint32 id, const QString &title, FuzzyScratch &scratch)
{
    if (q.isBlank())
        return 100; // the record text is never empty
    std::u16string &record = scratch.record;
    record.resize(size_t(12 + title.size()));
    const qsizetype head = writeId(id, record.data());
    if (!title.isEmpty())
        std::memcpy(record.data() + head, title.utf16(), size_t(title.size()) * sizeof(char16_t));
    return q.score(QStringView(record.data(), head + title.size()), scratch);
}

// Scores rows [0, count) with scoreRow(query, row, scratch) and keeps those
// scoring at least options.minScore, best first, ties in input order.
template <typename ScoreRow>
std::vector<FuzzyHit> rank(const FuzzyQuery &query, qsizetype count, const FuzzyRankOptions &options,
                           ScoreRow scoreRow)
{
    std::vector<quint8> scores(static_cast<size_t>(count));
    auto scoreRange = [&](const Range &r) {
        FuzzyScratch &scratch = FuzzyQuery::threadScratch();
        for (qsizetype i = r.begin; i < r.end; ++i)
            scores[size_t(i)] = quint8(scoreRow(query, i, scratch));
    };

    int threads = options.threads > 0 ? options.threads : QThreadPool::globalInstance()->maxThreadCount();
    threads = std::max(threads, 1);
    const qsizetype chunks = std::min<qsizetype>(qsizetype(threads) * ChunksPerThread, count / MinRowsPerChunk);
    if (threads == 1 || chunks < 2) {
        scoreRange(Range{0, count});
    } else {
        std::vector<Range> ranges;
        ranges.reserve(size_t(chunks));
        for (qsizetype c = 0; c < chunks; ++c)
            ranges.push_back(Range{count * c / chunks, count * (c + 1) / chunks});
        QThreadPool pool;
        pool.setMaxThreadCount(threads - 1); // the calling thread works too
        if (options.threads > 0) {
            QtConcurrent::blockingMap(&pool, ranges, scoreRange);
        } else {
            QtConcurrent::blockingMap(ranges, scoreRange);
        }
    }

    // Counting sort on the score: best first, stable within one score.
    const int minScore = std::clamp(options.minScore, 0, 101);
    std::array<qsizetype, 102> next{};
    for (quint8 s : scores)
        ++next[s];
    qsizetype total = 0;
    for (int s = 100; s >= minScore; --s) {
        const qsizetype n = next[size_t(s)];
        next[size_t(s)] = total;
        total += n;
    }
    std::vector<FuzzyHit> hits(static_cast<size_t>(total));
    for (qsizetype i = 0; i < count; ++i) {
        const int s = scores[size_t(i)];
        if (s >= minScore)
            hits[size_t(next[size_t(s)]++)] = FuzzyHit{int(i), s};
    }
    return hits;
}

} // namespace

QString fuzzyRecordText(qint32 id, const QString &title)
{
    return QString::number(id) + u' ' + title;
}

int fuzzyRecordScore(const QString &query, qint32 id, const QString &title)
{
    return scoreRecord(*FuzzyMatcher::query(query), id, title, FuzzyQuery::threadScratch());
}

std::vector<FuzzyHit> rankFuzzy(const QString &query, const std::vector<FuzzyCandidate> &candidates)
{
    return rankFuzzy(query, candidates, FuzzyRankOptions{});
}

std::vector<FuzzyHit> rankFuzzy(const QString &query, const std::vector<FuzzyCandidate> &candidates,
                                const FuzzyRankOptions &options)
{
    const auto compiled = FuzzyMatcher::query(query);
    return rank(*compiled, qsizetype(candidates.size()), options,
                [&](const FuzzyQuery &q, qsizetype i, FuzzyScratch &scratch) {
                    const FuzzyCandidate &c = candidates[size_t(i)];
                    return scoreRecord(q, c.id, c.title, scratch);
                });
}

std::vector<FuzzyHit> rankFuzzyTexts(const QString &query, const std::vector<QString> &texts,
                                     const FuzzyRankOptions &options)
{
    const auto compiled = FuzzyMatcher::query(query);
    return rank(*compiled, qsizetype(texts.size()), options,
                [&](const FuzzyQuery &q, qsizetype i, FuzzyScratch &scratch) {
                    return q.score(texts[size_t(i)], scratch);
                });
}

} // namespace trelvane
