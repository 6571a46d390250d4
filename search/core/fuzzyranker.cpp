#include "search/core/fuzzyranker.h"

#include "search/core/fuzzymatcher.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace trelvane {

namespace {

// Below this many rows a chunk costs more to hand over than it saves.
constexpr qsizetype MinRowsPerChunk = 1024;
// Chunks per thread, so a thread slowed by other work does not hold up the rest.
constexpr int ChunksPerThread = 8;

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

} // namespace

int fuzzyRecordScore(const FuzzyQuery &q, qint32 id, QStringView title, FuzzyScratch &scratch)
{
    if (q.isBlank())
        return 100; // the record text is never empty
    std::u16string &record = scratch.record;
    record.resize(size_t(12 + title.size()));
    const qsizetype head = writeId(id, record.data());
    if (!title.isEmpty())
        std::memcpy(record.data() + head, title.data(), size_t(title.size()) * sizeof(char16_t));
    return q.score(QStringView(record.data(), head + title.size()), scratch);
}

namespace {

// Scores rows [0, count) with scoreRow(query, row, scratch) and keeps those
// scoring at least options.minScore, best first, ties in input order.
template <typename ScoreRow>
std::vector<FuzzyHit> rank(const FuzzyQuery &query, qsizetype count, const FuzzyRankOptions &options,
                           ScoreRow scoreRow)
{
    std::vector<quint8> scores(static_cast<size_t>(count));
    const int threads = std::max(options.threads > 0 ? options.threads : QThread::idealThreadCount(), 1);
    const qsizetype chunks = std::min<qsizetype>(qsizetype(threads) * ChunksPerThread, count / MinRowsPerChunk);

    // Every thread, the calling one included, takes the next chunk until none
    // is left; each scores with its own scratch tables and writes only the
    // scores of its chunk.
    std::atomic<qsizetype> nextChunk{0};
    auto work = [&] {
        FuzzyScratch &scratch = FuzzyQuery::threadScratch();
        for (qsizetype c = nextChunk++; c < chunks; c = nextChunk++) {
            const qsizetype end = count * (c + 1) / chunks;
            for (qsizetype i = count * c / chunks; i < end; ++i)
                scores[size_t(i)] = quint8(scoreRow(query, i, scratch));
        }
    };
    if (threads == 1 || chunks < 2) {
        FuzzyScratch &scratch = FuzzyQuery::threadScratch();
        for (qsizetype i = 0; i < count; ++i)
            scores[size_t(i)] = quint8(scoreRow(query, i, scratch));
    } else {
        std::vector<std::jthread> helpers;
        const qsizetype helperCount = std::min<qsizetype>(threads, chunks) - 1;
        helpers.reserve(size_t(helperCount));
        try {
            for (qsizetype t = 0; t < helperCount; ++t)
                helpers.emplace_back(work);
        } catch (const std::system_error &) {
            // No more threads to be had: the ones started and this one do it all.
        }
        work();
    } // the helpers are joined here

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
    return fuzzyRecordScore(*FuzzyMatcher::query(query), id, title, FuzzyQuery::threadScratch());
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
                    return fuzzyRecordScore(q, c.id, c.title, scratch);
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

std::vector<FuzzyHit> rankFuzzyRows(const QString &query, qsizetype count, const FuzzyRankOptions &options,
                                    const FuzzyRowScorer &scoreRow)
{
    const auto compiled = FuzzyMatcher::query(query);
    return rank(*compiled, count, options, scoreRow);
}

} // namespace trelvane
