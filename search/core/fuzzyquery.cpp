#include "search/core/fuzzyquery.h"

#include <QChar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>

namespace trelvane {

namespace {

// Weights of the words of an n-word query (row n - 1); every row sums to 100,
// the first word weighs most.
constexpr std::array<std::array<quint8, 10>, 10> BaseValue{{
    {100},
    {65, 35},
    {50, 30, 20},
    {40, 30, 20, 10},
    {34, 27, 20, 13, 6},
    {29, 24, 19, 14, 9, 5},
    {25, 21, 17, 14, 11, 8, 4},
    {20, 18, 15, 14, 11, 10, 7, 5},
    {20, 17, 15, 13, 11, 9, 7, 5, 3},
    {19, 17, 15, 13, 11, 9, 7, 5, 3, 1},
}};

// Cost of the character after an occurrence (past the end counts as a blank).
int nextCost(char16_t c)
{
    switch (c) {
    case u' ':
    case u'.':
    case u',':
    case u'!':
    case u'?':
    case u'\'':
    case u'"':
        return 0;
    case u'-':
        return 2;
    default:
        return 5;
    }
}

// Cost of the character before an occurrence that does not start the text.
int previousCost(char16_t c)
{
    switch (c) {
    case u' ':
    case u'\'':
    case u'"':
        return 0;
    case u'-':
        return 3;
    default:
        return 10;
    }
}

// Index of the first `c` in text[0, length), or -1. Inline and vectorised:
// called once per occurrence attempt, mostly on short record texts.
qsizetype findUnit(const char16_t *text, qsizetype length, char16_t c)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(c));
    for (; i + 8 <= length; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted));
        if (mask != 0)
            return i + std::countr_zero(unsigned(mask)) / 2;
    }
#endif
    for (; i < length; ++i) {
        if (text[i] == c)
            return i;
    }
    return -1;
}

// Upper case of an ASCII unit, without a branch.
char16_t foldAscii(char16_t c) { return char16_t(c - (char16_t(c - u'a') < 26 ? u'a' - u'A' : 0)); }

bool isWordUnit(char16_t c) { return QChar::isLetterOrNumber(c); }

std::vector<int> failureTable(const std::u16string &word)
{
    // failure[k]: length of the longest proper prefix of word[0..k] that is
    // also its suffix.
    std::vector<int> failure(word.size(), 0);
    int k = 0;
    for (size_t i = 1; i < word.size(); ++i) {
        while (k > 0 && word[i] != word[size_t(k)])
            k = failure[size_t(k) - 1];
        if (word[i] == word[size_t(k)])
            ++k;
        failure[i] = k;
    }
    return failure;
}

} // namespace

char16_t FuzzyQuery::foldUnit(char16_t c)
{
    if (c < 0x80)
        return foldAscii(c);
    const char32_t upper = QChar::toUpper(char32_t(c));
    // A unit whose upper case needs another length stays as it is.
    return upper <= 0xFFFF ? char16_t(upper) : c;
}

void FuzzyQuery::foldText(const char16_t *text, qsizetype length, char16_t *out)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time while they are plain ASCII (the usual case, also
    // long blank padding).
    const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i beforeA = _mm_set1_epi16(short(u'a' - 1));
    const __m128i afterZ = _mm_set1_epi16(short(u'z' + 1));
    const __m128i caseBit = _mm_set1_epi16(short(u'a' - u'A'));
    for (; i + 8 <= length; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), _mm_setzero_si128())) != 0xFFFF) {
            for (qsizetype k = i; k < i + 8; ++k)
                out[k] = foldUnit(text[k]);
            continue;
        }
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
        v = _mm_sub_epi16(v, _mm_and_si128(lower, caseBit));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    }
#endif
    for (; i < length; ++i)
        out[i] = foldUnit(text[i]);
}

FuzzyQuery::FuzzyQuery(const QString &query, FuzzyOptions options) : m_text(query), m_options(options)
{
    const auto *q = reinterpret_cast<const char16_t *>(query.utf16());
    const qsizetype length = query.size();
    qsizetype lead = 0;
    while (lead < length && q[lead] == u' ')
        ++lead;
    qsizetype i = lead;
    while (i < length && int(m_words.size()) < MaxWords) {
        const qsizetype start = i;
        while (i < length && q[i] != u' ')
            ++i;
        Word w;
        w.typed.assign(q + start, q + i);
        w.folded = w.typed;
        if (m_options.noCase)
            std::transform(w.folded.begin(), w.folded.end(), w.folded.begin(), &FuzzyQuery::foldUnit);
        w.failure = failureTable(w.folded);
        w.position = int(start - lead) + 1;
        m_words.push_back(std::move(w));
        while (i < length && q[i] == u' ')
            ++i;
    }
    const size_t n = m_words.size();
    for (size_t k = 0; k < n; ++k)
        m_words[k].weight = BaseValue[n - 1][k];
}

QString FuzzyQuery::word(int i) const
{
    const Word &w = m_words.at(size_t(i));
    return QString::fromUtf16(w.typed.data(), qsizetype(w.typed.size()));
}

FuzzyScratch &FuzzyQuery::threadScratch()
{
    thread_local FuzzyScratch scratch;
    return scratch;
}

int FuzzyQuery::score(QStringView text) const { return score(text, threadScratch()); }

int FuzzyQuery::score(QStringView text, FuzzyScratch &scratch) const
{
    if (text.isEmpty())
        return 0;
    if (m_words.empty())
        return 100;
    const char16_t *original = text.utf16();
    const qsizetype length = text.size();
    const char16_t *haystack = original;
    if (m_options.noCase) {
        scratch.folded.resize(size_t(length));
        foldText(original, length, scratch.folded.data());
        haystack = scratch.folded.data();
    }
    int total = 0;
    for (const Word &w : m_words)
        total += w.weight * bestQuality(w, original, haystack, length) / 100;
    return total;
}

// Scans `haystack` left to right for the word without overlap (after an
// occurrence the scan goes on at the character following it) and returns the
// best quality among its first MaxOccurrences occurrences, 0 if none. Each
// quality is judged on the text as given.
int FuzzyQuery::bestQuality(const Word &w, const char16_t *text, const char16_t *haystack, qsizetype length) const
{
    const char16_t *pattern = w.folded.data();
    const qsizetype wordLength = qsizetype(w.folded.size());
    if (wordLength > length)
        return 0;
    const int *failure = w.failure.data();
    const char16_t first = pattern[0];

    int best = 0;
    int found = 0;
    qsizetype matched = 0; // characters of the word matched so far
    qsizetype i = 0;       // next character of the text to read
    while (i < length) {
        if (matched == 0) {
            // Nothing pending: jump to the next place the word could begin.
            const qsizetype at = findUnit(haystack + i, length - i, first);
            if (at < 0 || length - (i + at) < wordLength)
                break;
            i += at + 1;
            matched = 1;
        } else {
            const char16_t c = haystack[i++];
            while (matched > 0 && c != pattern[matched])
                matched = failure[matched - 1];
            if (c == pattern[matched])
                ++matched;
            if (matched == 0 && length - i < wordLength)
                break;
        }
        if (matched < wordLength)
            continue;

        matched = 0;
        const qsizetype start = i - wordLength;
        const qsizetype end = i;
        if (m_options.wordOnly
            && ((start > 0 && isWordUnit(text[start - 1])) || (end < length && isWordUnit(text[end]))))
            continue;

        int q = 100;
        if (!std::equal(w.typed.begin(), w.typed.end(), text + start))
            q -= 10;
        if (length != wordLength) {
            q -= nextCost(end < length ? text[end] : u' ');
            if (start == 0)
                q -= 10;
            else
                q -= 15 + previousCost(text[start - 1]);
        }
        best = std::max(best, q);
        if (++found == MaxOccurrences)
            break;
    }
    return best;
}

} // namespace trelvane
