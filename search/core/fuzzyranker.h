#pragma once
// Fuzzy ranking of large sets of rows, scored in parallel on all cores.
// Each row is scored with the program's matcher (FuzzyMatcher); every worker
// thread uses working tables of its own, so scores never interleave.

#include <QString>

#include <functional>
#include <vector>

namespace trelvane {

// One person row: its identifier and title.
struct FuzzyCandidate {
    qint32 id;
    QString title;
};

// One kept row: its index in the input and its score.
struct FuzzyHit {
    int index;
    int score;
    friend bool operator==(const FuzzyHit &, const FuzzyHit &) = default;
};

// The person list shows rows scoring at least this much.
inline constexpr int PersonListMinScore = 50;

struct FuzzyRankOptions {
    int minScore = PersonListMinScore; // rows scoring less are left out
    int threads = 0;                   // threads to score on; 0: one per core, 1: the calling thread only
};

// The record text of a person row: the identifier as a plain decimal number,
// one blank, the title ("17 Red Fox").
QString fuzzyRecordText(qint32 id, const QString &title);

// FuzzyMatch(query, fuzzyRecordText(id, title)) without building a QString:
// the score of one person row (for example after it was changed).
int fuzzyRecordScore(const QString &query, qint32 id, const QString &title);

// Scores every candidate's record text "<id> <title>" against `query` and
// returns the rows scoring at least 50, best first; rows with equal scores
// keep their input order. A blank query keeps every row, each scoring 100.
// Blocks until done; safe to call from any thread.
std::vector<FuzzyHit> rankFuzzy(const QString &query, const std::vector<FuzzyCandidate> &candidates);
std::vector<FuzzyHit> rankFuzzy(const QString &query, const std::vector<FuzzyCandidate> &candidates,
                                const FuzzyRankOptions &options);

// The same over ready-made texts (for example the annotation search's record
// texts with its own threshold).
std::vector<FuzzyHit> rankFuzzyTexts(const QString &query, const std::vector<QString> &texts,
                                     const FuzzyRankOptions &options);

class FuzzyQuery;
struct FuzzyScratch;

// The same with the split query and the worker's own scratch tables, for
// rows kept elsewhere (rankFuzzyRows).
int fuzzyRecordScore(const FuzzyQuery &query, qint32 id, QStringView title, FuzzyScratch &scratch);

// Scores `count` rows through scoreRow(query, row, scratch), which returns the
// score of row `row` (0 to 100) using the worker's own scratch tables, and
// keeps the rows scoring at least options.minScore, best first, ties in
// input order. For row kinds of their own (the annotation search).
using FuzzyRowScorer = std::function<int(const FuzzyQuery &query, qsizetype row, FuzzyScratch &scratch)>;
std::vector<FuzzyHit> rankFuzzyRows(const QString &query, qsizetype count, const FuzzyRankOptions &options,
                                    const FuzzyRowScorer &scoreRow);

} // namespace trelvane
