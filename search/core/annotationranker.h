#pragma once
// The fuzzy order of the annotation search: every annotation of
// Pics_Information scored against the query on its record text, those
// scoring at least 60 listed best first.
//
// The record text is the title, one blank, the picture identifier, one blank,
// the annotation text padded with blanks to its stored width of 64,000
// characters, one blank and the annotation identifier. The padding is never
// scanned: a query word holds no blank, so no occurrence lies in the padding
// and the padding only ever stands where a single blank would stand (after
// the annotation's last character, before the separating blank). Scoring the
// text without the padding therefore gives exactly the score of the padded
// text, at a cost in proportion to the real text.

#include "data/filemanager.h"
#include "search/core/fuzzyranker.h"

#include <QString>

#include <vector>

namespace trelvane {

class FuzzyQuery;
struct FuzzyScratch;

// The annotation search lists annotations scoring at least this much.
inline constexpr int AnnotationSearchMinScore = 60;
// Stored width of an annotation text; the record text pads it to this.
inline constexpr int AnnotationTextWidth = 64000;

// The fields of one annotation that its record text is made of.
struct AnnotationCandidate {
    qint32 idPicture = 0;
    qint32 idInformation = 0;
    QString title;
    QString information;
};

// The record text as scored, padding included (for comparison; the search
// itself never builds it).
QString annotationRecordText(const AnnotationCandidate &annotation);

// FuzzyMatch(query, annotationRecordText(annotation)), computed on the text
// without its padding. Thread-safe (the scratch is the caller's own).
int annotationRecordScore(const FuzzyQuery &query, const AnnotationCandidate &annotation, FuzzyScratch &scratch);
int annotationRecordScore(const QString &query, const AnnotationCandidate &annotation);

// Scores every annotation and returns those scoring at least
// options.minScore (60 by default), best first, ties in input order.
std::vector<FuzzyHit> rankAnnotations(const QString &query, const std::vector<AnnotationCandidate> &annotations);
std::vector<FuzzyHit> rankAnnotations(const QString &query, const std::vector<AnnotationCandidate> &annotations,
                                      const FuzzyRankOptions &options);

// The fuzzy order over the store: reads the annotations of `file` (a
// Pics_Information manager) in `scan` order and returns the positions of
// those scoring at least 60 against `query`, best first, ties in reading
// order. Read annotations are scored on worker threads while reading goes
// on, and each batch is let go once scored, so memory stays bounded by a few
// batches whatever the table holds. Blocks until done. An unreadable table
// gives the rows read so far (the failure has been reported by the store).
std::vector<qint64> rankAnnotationPositions(FileManager &file, const ScanOptions &scan, const QString &query);

} // namespace trelvane
