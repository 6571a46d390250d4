// The fuzzy score against a plain reference: the score computed step by step
// the slow and obvious way (naive substring search, no failure tables, no
// vector instructions, no cached queries). Any difference aborts.
//
// Input: the first byte chooses the encoding of the rest (even: UTF-8, odd:
// UTF-16 units, so lone surrogates and other odd units come through); the
// rest is the query, a separator (a zero byte, or a zero unit), the text.

#include "search/core/fuzzymatch.h"
#include "search/core/fuzzymatcher.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The weights of the words of an n-word query (row n - 1).
constexpr int Weights[10][10] = {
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
};

constexpr size_t MaxWords = 10;
constexpr int MaxOccurrences = 20;

// Upper case of one unit; a unit whose upper case would need two units stays
// as it is, so that positions in the text and its upper-cased copy agree.
std::u16string upper(const std::u16string &s)
{
    std::u16string out;
    for (char16_t c : s) {
        const char32_t u = QChar::toUpper(char32_t(c));
        out.push_back(u <= 0xFFFF ? char16_t(u) : c);
    }
    return out;
}

int afterCost(char16_t c)
{
    if (c == u' ' || c == u'.' || c == u',' || c == u'!' || c == u'?' || c == u'\'' || c == u'"')
        return 0;
    return c == u'-' ? 2 : 5;
}

int beforeCost(char16_t c)
{
    if (c == u' ' || c == u'\'' || c == u'"')
        return 0;
    return c == u'-' ? 3 : 10;
}

int referenceScore(const std::u16string &query, const std::u16string &text)
{
    if (text.empty())
        return 0;
    // Leading blanks removed; words are the runs of non-blanks.
    std::vector<std::u16string> words;
    size_t i = query.find_first_not_of(u' ');
    while (i != std::u16string::npos && words.size() < MaxWords) {
        size_t end = query.find(u' ', i);
        if (end == std::u16string::npos)
            end = query.size();
        words.push_back(query.substr(i, end - i));
        i = query.find_first_not_of(u' ', end);
    }
    if (words.empty())
        return 100;

    const std::u16string upperText = upper(text);
    const size_t n = words.size();
    int total = 0;
    for (size_t w = 0; w < n; ++w) {
        const std::u16string &typed = words[w];
        const std::u16string upperWord = upper(typed);
        const size_t length = typed.size();
        int best = 0;
        int occurrences = 0;
        size_t from = 0;
        while (occurrences < MaxOccurrences) {
            const size_t p = upperText.find(upperWord, from);
            if (p == std::u16string::npos)
                break;
            ++occurrences;
            from = p + length; // no overlap
            int q = 100;
            if (text.compare(p, length, typed) != 0)
                q -= 10;
            if (text.size() != length) {
                q -= afterCost(p + length < text.size() ? text[p + length] : u' ');
                if (p == 0)
                    q -= 10;
                else
                    q -= 15 + beforeCost(text[p - 1]);
            }
            best = std::max(best, q);
        }
        total += Weights[n - 1][w] * best / 100;
    }
    return total;
}

std::u16string units(const QString &s) { return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size())); }

void report(const char *what, const QString &query, const QString &text, int program, int reference)
{
    std::fprintf(stderr, "%s: query \"%s\" text \"%s\": program %d, reference %d\n", what,
                 query.toUtf8().constData(), text.toUtf8().constData(), program, reference);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QString query;
    QString text;
    if (data[0] % 2 == 0) {
        const auto *rest = reinterpret_cast<const char *>(data + 1);
        const size_t length = size - 1;
        const char *zero = static_cast<const char *>(std::memchr(rest, 0, length));
        const size_t queryLength = zero ? size_t(zero - rest) : length;
        query = QString::fromUtf8(rest, qsizetype(queryLength));
        if (zero)
            text = QString::fromUtf8(zero + 1, qsizetype(length - queryLength - 1));
    } else {
        std::u16string all((size - 1) / 2, u'\0');
        std::memcpy(all.data(), data + 1, all.size() * 2);
        const size_t zero = all.find(u'\0');
        query = QString::fromStdU16String(all.substr(0, zero));
        if (zero != std::u16string::npos)
            text = QString::fromStdU16String(all.substr(zero + 1));
    }

    const int reference = referenceScore(units(query), units(text));
    const int program = trelvane::FuzzyMatch(query, text);
    if (program != reference)
        report("score differs", query, text, program, reference);
    if (program < 0 || program > 100)
        report("score out of range", query, text, program, reference);
    // The split query is reused for the next text: the same score again.
    const int again = trelvane::FuzzyMatch(query, text);
    if (again != program)
        report("score changes when repeated", query, text, again, program);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    trelvane::FuzzyMatcher::initialize();
    return 0;
}
