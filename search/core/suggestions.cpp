/*
 * Folds texts for comparison, measures a bounded edit distance with swaps and prefix matching, and
 * keeps a compact word index for suggestions. An index is built by clear(), add() per row, then
 * finish(). add() gathers each distinct folded word once and records a (word, row) pair per
 * occurrence. finish() sorts those pairs and writes each word's rows as gaps in 7-bit groups, then
 * drops the tables only building needed. suggest() compares every query word with every indexed
 * word, walks the matching rows with forEachRow, keeps only the rows all query words reached, and
 * sums their edits.
 */
#include "search/core/suggestions.h"

#include <QHash>

#include <algorithm>
#include <unordered_map>

namespace trelvane {

namespace {

// Letters that decomposition leaves whole but a reader takes for others.
QStringView writtenOut(char16_t c)
{
    switch (c) {
    case u'ß':
    case u'ẞ':
        return u"ss";
    case u'æ':
        return u"ae";
    case u'œ':
        return u"oe";
    case u'ø':
        return u"o";
    case u'đ':
    case u'ð':
        return u"d";
    case u'ł':
        return u"l";
    case u'þ':
        return u"th";
    case u'ı':
        return u"i";
    case u'ĳ':
        return u"ij";
    default:
        return {};
    }
}

bool isAscii(const QString &text)
{
    // An empty text counts as ASCII.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The folded words of `text`, split at blanks.
QStringList foldedWords(const QString &text)
{
    return foldForSuggestions(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void appendGap(std::vector<std::uint8_t> &out, std::uint32_t gap)
{
    // The low 7 bits go first, with the high bit set on every byte but the last; 300 is written as
    // 0xAC then 0x02.
    while (gap >= 0x80) {
        out.push_back(std::uint8_t(gap | 0x80));
        gap >>= 7;
    }
    out.push_back(std::uint8_t(gap));
}

} // namespace

QString foldForSuggestions(const QString &text)
{
    // For ASCII, lower-casing does what case folding does and there are no accents to drop; every
    // kind of whitespace becomes a plain space so foldedWords splits at tabs and line breaks as
    // well.
    if (isAscii(text)) {
        QString out = text.toLower();
        for (QChar &c : out)
            if (c.isSpace())
                c = QLatin1Char(' ');
        return out;
    }
    // Decomposition splits an accented letter into its base and a combining mark, so "é" becomes
    // "e" plus a mark, and only the "e" is kept below.
    const QString decomposed = text.toCaseFolded().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isMark())
            continue;
        // One unit may become two, as "æ" becomes "ae", so the result can be longer than the
        // input.
        if (const QStringView spelled = writtenOut(c.unicode()); !spelled.isEmpty())
            out += spelled;
        else if (c.isSpace())
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out;
}

int suggestionTolerance(qsizetype length)
{
    // Lengths 1 to 3 allow no edit, 4 to 7 one, 8 and more two.
    if (length < 4)
        return 0;
    return length <= 7 ? 1 : 2;
}

int suggestionDistance(QStringView query, QStringView word, int limit, bool prefix)
{
    const qsizetype n = query.size();
    // Only the word's first n + limit characters can take part in a prefix.
    const qsizetype m = prefix ? std::min(word.size(), n + limit) : word.size();
    // A length difference above the limit already takes more edits than allowed.
    if (!prefix && std::abs(m - n) > limit)
        return limit + 1;
    // A word shorter than n - limit cannot reach the query even as a prefix.
    if (m < n - limit)
        return limit + 1;

    // Three rows of the edit table (the one before last for swaps).
    constexpr int kMaxLength = 64;
    // The rows hold 64 cells and index up to m, so both lengths must stay below 64.
    if (n >= kMaxLength || m >= kMaxLength) // no name word is this long; compare plainly
        return query == word.left(prefix ? n : word.size()) ? 0 : limit + 1;
    int rows[3][kMaxLength];
    int *before = rows[0];
    int *previous = rows[1];
    int *current = rows[2];
    // Turning an empty query into the word's first j characters costs j insertions.
    for (qsizetype j = 0; j <= m; ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = int(i);
        int rowBest = current[0];
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = query[i - 1] == word[j - 1] ? 0 : 1;
            int value = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Two neighbours typed in swapped order cost one edit instead of two changes.
            if (i > 1 && j > 1 && query[i - 1] == word[j - 2] && query[i - 2] == word[j - 1])
                value = std::min(value, before[j - 2] + 1);
            current[j] = value;
            rowBest = std::min(rowBest, value);
        }
        if (rowBest > limit)
            return limit + 1;
        // The oldest row becomes the buffer for the next row, so the three arrays are reused
        // without copying.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // `previous` now holds the last row.
    int result = previous[m];
    // With a prefix the query may end anywhere in the word, so the best cell of the last row
    // counts; "holl" against "hollo" gives 0 at j = 4.
    if (prefix)
        for (qsizetype j = 0; j <= m; ++j)
            result = std::min(result, previous[j]);
    return std::min(result, limit + 1);
}

void SuggestionIndex::clear()
{
    *this = SuggestionIndex();
}

void SuggestionIndex::build(const std::vector<QString> &texts)
{
    build(qsizetype(texts.size()), [&texts](qsizetype row) { return texts[size_t(row)]; });
}

void SuggestionIndex::build(qsizetype count, const std::function<QString(qsizetype row)> &textOf)
{
    clear();
    for (qsizetype row = 0; row < count; ++row)
        add(textOf(row));
    finish();
}

void SuggestionIndex::add(const QString &text)
{
    // The leading 0 lets word k span m_words[k] to m_words[k + 1].
    if (m_words.empty())
        m_words.push_back(0);
    const auto row = std::uint32_t(m_rows++);
    for (const QString &word : foldedWords(text)) {
        auto it = m_ids.constFind(word);
        if (it == m_ids.constEnd()) {
            // The new id is the count before insertion, so ids follow first appearance and match
            // the word's index in m_words.
            it = m_ids.insert(word, std::uint32_t(m_ids.size()));
            m_chars.insert(m_chars.end(), word.utf16(), word.utf16() + word.size());
            m_words.push_back(std::uint32_t(m_chars.size()));
        }
        // A word repeated in one text gives duplicate pairs; finish() removes them.
        m_occurrences.emplace_back(*it, row);
    }
}

void SuggestionIndex::finish()
{
    if (m_words.empty())
        m_words.push_back(0);
    // Sorting by word, then row, makes each word's rows ascend, so every gap is non-negative.
    std::sort(m_occurrences.begin(), m_occurrences.end());
    m_occurrences.erase(std::unique(m_occurrences.begin(), m_occurrences.end()), m_occurrences.end());

    const size_t wordCount = m_words.size() - 1;
    m_postingAt.assign(wordCount + 1, 0);
    size_t at = 0;
    for (size_t word = 0; word < wordCount; ++word) {
        m_postingAt[word] = std::uint32_t(m_postings.size());
        std::uint32_t last = 0;
        bool first = true;
        for (; at < m_occurrences.size() && m_occurrences[at].first == word; ++at) {
            const std::uint32_t row = m_occurrences[at].second;
            // Rows 3, 10 and 11 are written as 3, 7 and 1.
            appendGap(m_postings, first ? row : row - last);
            last = row;
            first = false;
        }
    }
    // The closing entry gives the last word its end.
    m_postingAt[wordCount] = std::uint32_t(m_postings.size());
    // What only building needed goes.
    m_ids = {};
    m_occurrences = {};
    m_chars.shrink_to_fit();
    m_words.shrink_to_fit();
    m_postings.shrink_to_fit();
}

qsizetype SuggestionIndex::memoryUsage() const
{
    // m_postings holds one byte per entry, so its capacity is already in bytes.
    return qsizetype(m_chars.capacity() * sizeof(char16_t) + m_words.capacity() * sizeof(std::uint32_t) +
                     m_postings.capacity() + m_postingAt.capacity() * sizeof(std::uint32_t));
}

template<typename Visit>
void SuggestionIndex::forEachRow(int word, Visit visit) const
{
    std::uint32_t row = 0;
    bool first = true;
    const std::uint8_t *p = m_postings.data() + m_postingAt[size_t(word)];
    const std::uint8_t *end = m_postings.data() + m_postingAt[size_t(word) + 1];
    while (p < end) {
        std::uint32_t gap = 0;
        int shift = 0;
        // This reverses appendGap: each byte with the high bit set adds 7 more bits.
        while (*p & 0x80) {
            gap |= std::uint32_t(*p++ & 0x7f) << shift;
            shift += 7;
        }
        gap |= std::uint32_t(*p++) << shift;
        row = first ? gap : row + gap;
        first = false;
        visit(int(row));
    }
}

std::vector<Suggestion> SuggestionIndex::suggest(const QString &query, int limit,
                                                 const std::function<int(int row)> &scoreOf) const
{
    std::vector<Suggestion> result;
    const QStringList words = foldedWords(query);
    qsizetype letters = 0;
    for (const QString &word : words)
        letters += word.size();
    // No suggestions for fewer than 3 letters, a limit of 0 or less, an index with no words, or
    // one never finished.
    if (letters < 3 || limit <= 0 || m_words.size() < 2 || m_postingAt.empty())
        return result;

    // Rows with their edits so far; after the first word only rows every
    // word so far matched remain.
    std::unordered_map<int, int> candidates;
    bool firstWord = true;
    const int wordCount = int(m_words.size()) - 1;
    for (const QString &queryWord : words) {
        const int tolerance = suggestionTolerance(queryWord.size());
        std::unordered_map<int, int> matched;
        for (int word = 0; word < wordCount; ++word) {
            const QStringView text(m_chars.data() + m_words[size_t(word)],
                                   qsizetype(m_words[size_t(word) + 1] - m_words[size_t(word)]));
            const int edits = suggestionDistance(queryWord, text, tolerance, true);
            if (edits > tolerance)
                continue;
            // From the second query word on, rows that an earlier word did not reach are skipped.
            forEachRow(word, [&](int row) {
                if (!firstWord && !candidates.contains(row))
                    return;
                // Several of a row's words may match one query word; the fewest edits count.
                auto [it, inserted] = matched.try_emplace(row, edits);
                if (!inserted)
                    it->second = std::min(it->second, edits);
            });
        }
        // Every row in `matched` passed the candidates check above, so at() always finds it.
        if (!firstWord)
            for (auto &[row, edits] : matched)
                edits += candidates.at(row);
        candidates = std::move(matched);
        firstWord = false;
        if (candidates.empty())
            return result;
    }

    result.reserve(candidates.size());
    for (const auto &[row, edits] : candidates)
        result.push_back({row, edits, 0});
    // Rows with equal edits fall into row order, which is the order kept when no scoreOf is given.
    std::sort(result.begin(), result.end(),
              [](const Suggestion &a, const Suggestion &b) { return std::tie(a.edits, a.row) < std::tie(b.edits, b.row); });
    // Score only the groups of equal edits that can reach the first `limit`.
    size_t end = 0;
    // A whole group of equal edits is kept even past `limit`, so scoreOf can decide among ties;
    // limit 5 with edits 0,0,1,1,1,1,2 keeps the first six.
    while (end < result.size() && end < size_t(limit)) {
        const int edits = result[end].edits;
        while (end < result.size() && result[end].edits == edits)
            ++end;
    }
    result.resize(end);
    if (scoreOf) {
        for (Suggestion &s : result)
            s.score = scoreOf(s.row);
        // Being stable, the sort keeps equal scores in row order.
        std::stable_sort(result.begin(), result.end(), [](const Suggestion &a, const Suggestion &b) {
            return a.edits != b.edits ? a.edits < b.edits : a.score > b.score;
        });
    }
    if (result.size() > size_t(limit))
        result.resize(size_t(limit));
    return result;
}

} // namespace trelvane
