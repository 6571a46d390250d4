#pragma once
// Suggestions for a query that lists nobody: texts whose words match the
// query's words despite a typo, a swap of two neighbouring letters, a missing
// letter or an accent. The fuzzy score of the lists stays as it is; this only
// offers what a user who mistyped most likely meant.
//
// Matching, word by word and in any order:
//  - both sides are folded: case folding, accents dropped (Unicode
//    decomposition without the marks), and letters such as ß, æ, œ, ø written
//    out ("ss", "ae", "oe", "o"); digits and symbols stay as they are;
//  - a query word of 4 to 7 characters may be 1 edit away, a longer one 2,
//    a shorter one none; an edit inserts, deletes or changes a character, or
//    swaps two neighbours;
//  - a query word may stand for the beginning of a text's word ("holl"
//    finds "Holloway");
//  - every query word must match some word of the text.
// A query shorter than 3 characters (blanks aside) gives no suggestions.
//
// The index keeps each distinct folded word once and, per word, the rows
// that hold it as a list of gaps between row numbers written in 7-bit
// groups, so that it stays small beside the texts themselves.

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace trelvane {

// `text` folded for comparison: case-folded, accents dropped, ligatures and
// special letters written out.
QString foldForSuggestions(const QString &text);

// Edits that turn `query` into `word`, or into a beginning of `word` when
// `prefix` is set (insertions, deletions, changes and swaps of neighbours
// counting one each); any value above `limit` comes back as limit + 1.
int suggestionDistance(QStringView query, QStringView word, int limit, bool prefix);

// Edits a query word of `length` characters may be away from a text's word.
int suggestionTolerance(qsizetype length);

struct Suggestion {
    int row;   // the text's position in what the index was built from
    int edits; // summed over the query's words
    int score; // the caller's score, breaking ties of `edits` (higher first)
    friend bool operator==(const Suggestion &, const Suggestion &) = default;
};

class SuggestionIndex {
public:
    // The texts of the rows, in row order.
    void build(const std::vector<QString> &texts);
    void build(qsizetype count, const std::function<QString(qsizetype row)> &textOf);
    // The same one row at a time: clear(), add() per row, then finish().
    void add(const QString &text);
    void finish();
    void clear();

    qsizetype rowCount() const { return m_rows; }
    // Bytes the index holds (words, their offsets and the row lists).
    qsizetype memoryUsage() const;

    // At most `limit` rows matching `query`, fewest edits first, then by
    // scoreOf(row) (highest first; when not given, by row order).
    std::vector<Suggestion> suggest(const QString &query, int limit = 5,
                                    const std::function<int(int row)> &scoreOf = {}) const;

private:
    // Calls visit(row) for every row holding word `word`.
    template<typename Visit>
    void forEachRow(int word, Visit visit) const;

    qsizetype m_rows = 0;
    // While rows are added: each word's number, and (word, row) per occurrence.
    QHash<QString, std::uint32_t> m_ids;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_occurrences;
    std::vector<char16_t> m_chars;      // every distinct folded word, one after another
    std::vector<std::uint32_t> m_words; // start of each word in m_chars, and one past the last
    std::vector<std::uint8_t> m_postings;     // per word, its rows as 7-bit gap groups
    std::vector<std::uint32_t> m_postingAt;   // start of each word's rows in m_postings, and one past
};

} // namespace trelvane
