#include "search/core/annotationranker.h"

#include "search/core/fuzzymatcher.h"
#include "search/core/fuzzyquery.h"

#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>

namespace trelvane {

namespace {

// Appends the decimal digits of `value` (a minus sign first when negative).
void appendNumber(std::u16string &out, qint32 value)
{
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendText(std::u16string &out, const QString &text)
{
    out.append(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

// A batch of annotations read from the store, scored by one worker job.
struct Batch {
    std::vector<AnnotationCandidate> annotations;
    std::vector<qint64> positions;
    qsizetype characters = 0;
};

// A batch is handed over when it holds this many annotations or characters.
constexpr size_t BatchRows = 4096;
constexpr qsizetype BatchCharacters = 2 * 1024 * 1024;

struct Kept {
    qint64 position;
    int score;
};

QFuture<std::vector<Kept>> scoreBatch(const QString &query, Batch batch)
{
    return QtConcurrent::run([query, batch = std::move(batch)] {
        FuzzyRankOptions options;
        options.minScore = AnnotationSearchMinScore; // not the person list's 50
        options.threads = 1; // one job per batch; the pool spreads them over the cores
        const std::vector<FuzzyHit> hits = rankAnnotations(query, batch.annotations, options);
        std::vector<Kept> kept;
        kept.reserve(hits.size());
        for (const FuzzyHit &hit : hits)
            kept.push_back({batch.positions[size_t(hit.index)], hit.score});
        return kept; // the batch's texts go with the job
    });
}

} // namespace

QString annotationRecordText(const AnnotationCandidate &annotation)
{
    const qsizetype padding = std::max<qsizetype>(0, AnnotationTextWidth - annotation.information.size());
    return annotation.title + u' ' + QString::number(annotation.idPicture) + u' ' + annotation.information +
           QString(padding, u' ') + u' ' + QString::number(annotation.idInformation);
}

int annotationRecordScore(const FuzzyQuery &query, const AnnotationCandidate &annotation, FuzzyScratch &scratch)
{
    if (query.isBlank())
        return 100; // the record text is never empty
    std::u16string &record = scratch.record;
    record.clear();
    appendText(record, annotation.title);
    record.push_back(u' ');
    appendNumber(record, annotation.idPicture);
    record.push_back(u' ');
    appendText(record, annotation.information);
    record.push_back(u' '); // where the padding ends: blanks either way
    appendNumber(record, annotation.idInformation);
    return query.score(QStringView(record.data(), qsizetype(record.size())), scratch);
}

int annotationRecordScore(const QString &query, const AnnotationCandidate &annotation)
{
    return annotationRecordScore(*FuzzyMatcher::query(query), annotation, FuzzyQuery::threadScratch());
}

std::vector<FuzzyHit> rankAnnotations(const QString &query, const std::vector<AnnotationCandidate> &annotations)
{
    FuzzyRankOptions options;
    options.minScore = AnnotationSearchMinScore;
    return rankAnnotations(query, annotations, options);
}

std::vector<FuzzyHit> rankAnnotations(const QString &query, const std::vector<AnnotationCandidate> &annotations,
                                      const FuzzyRankOptions &options)
{
    return rankFuzzyRows(query, qsizetype(annotations.size()), options,
                         [&](const FuzzyQuery &q, qsizetype row, FuzzyScratch &scratch) {
                             return annotationRecordScore(q, annotations[size_t(row)], scratch);
                         });
}

std::vector<qint64> rankAnnotationPositions(FileManager &file, const ScanOptions &scan, const QString &query)
{
    // Split the query once, before the workers ask for it.
    FuzzyMatcher::query(query);
    // Batches waiting to be scored at most: the reader waits beyond this.
    const size_t maxPending = size_t(std::max(QThread::idealThreadCount(), 1)) * 2;

    std::deque<QFuture<std::vector<Kept>>> jobs;
    size_t waited = 0; // jobs[0, waited) are known to be finished
    Batch batch;
    auto handOver = [&] {
        while (jobs.size() - waited >= maxPending)
            jobs[waited++].waitForFinished();
        jobs.push_back(scoreBatch(query, std::move(batch)));
        batch = Batch{};
    };
    file.scan(scan, [&](const Record &r) {
        AnnotationCandidate annotation;
        annotation.idPicture = r.number(PicInf::ID_PICTURE);
        annotation.idInformation = r.number(PicInf::ID_INFORMATION);
        annotation.title = r.text(PicInf::TITLE);
        annotation.information = r.text(PicInf::INFORMATION);
        batch.characters += annotation.title.size() + annotation.information.size();
        batch.annotations.push_back(std::move(annotation));
        batch.positions.push_back(r.position());
        if (batch.annotations.size() == BatchRows || batch.characters >= BatchCharacters)
            handOver();
        return true;
    });
    if (!batch.annotations.empty())
        handOver();

    // Best first; within a score batches come in reading order, and so do
    // the hits of one score within a batch.
    std::array<std::vector<qint64>, 101> byScore;
    for (auto &job : jobs) {
        for (const Kept &k : job.result())
            byScore[size_t(std::clamp(k.score, 0, 100))].push_back(k.position);
    }
    std::vector<qint64> ranked;
    for (auto bucket = byScore.rbegin(); bucket != byScore.rend(); ++bucket)
        ranked.insert(ranked.end(), bucket->begin(), bucket->end());
    return ranked;
}

} // namespace trelvane
