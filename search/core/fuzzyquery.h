#pragma once
// A fuzzy query split into its words, each with its search (failure) table and
// its weight, ready to score any number of texts. A FuzzyQuery is immutable
// once built, so one instance may be shared by any number of threads; the
// working tables of a score computation are the calling thread's own
// (FuzzyScratch), so two computations never interleave.

#include <QString>
#include <QStringView>

#include <string>
#include <vector>

namespace trelvane {

struct FuzzyOptions {
    bool noCase = true;    // words are compared without regard to case
    bool wordOnly = false; // an occurrence inside a longer word does not count
    friend bool operator==(const FuzzyOptions &, const FuzzyOptions &) = default;
};

// Working tables of one score computation. Belongs to one thread; never shared.
struct FuzzyScratch {
    std::u16string folded; // the scored text upper-cased, one unit per unit
    std::u16string record; // room for a record text built by the caller
};

class FuzzyQuery {
public:
    static constexpr int MaxWords = 10;       // further query words are ignored
    static constexpr int MaxOccurrences = 20; // further occurrences of a word are ignored

    // Splits `query`: leading blanks are removed, trailing blanks ignored;
    // words are the runs of characters other than the space character, at
    // most MaxWords of them. Builds each word's failure table.
    explicit FuzzyQuery(const QString &query, FuzzyOptions options = {});

    const QString &text() const { return m_text; }
    FuzzyOptions options() const { return m_options; }
    bool isBlank() const { return m_words.empty(); }
    int wordCount() const { return int(m_words.size()); }
    // Word i (0-based) as typed, and its 1-based start in the left-aligned query.
    QString word(int i) const;
    int wordPosition(int i) const { return m_words.at(size_t(i)).position; }

    // The score of `text`, 0 to 100: 0 for an empty text, 100 for a blank
    // query, else the weighted sum of each word's best occurrence quality.
    // Thread-safe: uses the calling thread's scratch tables.
    int score(QStringView text) const;
    // The same with explicit working tables (for hot loops that already hold
    // their thread's scratch).
    int score(QStringView text, FuzzyScratch &scratch) const;

    // The calling thread's working tables.
    static FuzzyScratch &threadScratch();

    // One character upper-cased the way the matcher does it: exactly one
    // UTF-16 unit for one, so positions in the text and its upper-cased copy
    // stay aligned.
    static char16_t foldUnit(char16_t c);
    // foldUnit() over `length` units of `text` into `out`.
    static void foldText(const char16_t *text, qsizetype length, char16_t *out);

private:
    struct Word {
        std::u16string typed;  // as typed in the query
        std::u16string folded; // upper-cased (when noCase), what the scan looks for
        std::vector<int> failure;
        int weight = 0;
        int position = 0;
    };

    int bestQuality(const Word &w, const char16_t *text, const char16_t *haystack, qsizetype length) const;

    QString m_text;
    FuzzyOptions m_options;
    std::vector<Word> m_words;
};

} // namespace trelvane
