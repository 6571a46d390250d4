// Suggestions for a query that lists nobody, over 1,000,000 person titles:
// the time from the query to the suggestions (median and worst over 60
// mistyped queries), set against the list's own fuzzy fill of the same
// titles for the same query (the fill the user waited for before the
// suggestions show), and the index's memory beside the titles' own.
//
// Titles: a first name from a list of 120 and a surname made of two or three
// syllables (about 40,000 distinct surnames), some with a middle initial
// or a case word. Queries: a title with one random edit (a letter missing,
// added, changed, or two swapped) in each word of four letters or more.
// Memory is warm: the titles and the index are built before timing; the
// index's build time is reported apart (it is paid once per reading of the
// persons).

#include "search/core/fuzzyranker.h"
#include "search/core/suggestions.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <vector>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

constexpr int PersonCount = 1'000'000;
constexpr int QueryCount = 60;

const std::vector<FuzzyCandidate> &persons()
{
    static const std::vector<FuzzyCandidate> rows = [] {
        const QStringList first{
            u"Margaret"_s, u"Jonathan"_s, u"Elizabeth"_s, u"Francesca"_s, u"Mohammed"_s, u"Siobhan"_s, u"Dmitri"_s,
            u"Aurelio"_s,  u"Beatrice"_s, u"Gabriel"_s,   u"Hannah"_s,    u"Isabella"_s, u"Kwame"_s,   u"Leonora"_s,
            u"Matthias"_s, u"Nikolai"_s,  u"Oliver"_s,    u"Patricia"_s,  u"Rosalind"_s, u"Stefan"_s,  u"Theresa"_s,
            u"Valentina"_s, u"William"_s, u"Yasmin"_s,    u"Zoltan"_s,    u"José"_s,     u"Jürgen"_s,  u"Søren"_s,
            u"Anna"_s,     u"Bernd"_s,    u"Clara"_s,     u"Dieter"_s,    u"Elif"_s,     u"Frank"_s,   u"Greta"_s,
            u"Hannes"_s,   u"Ilse"_s,     u"Jonas"_s,     u"Karin"_s,     u"Lukas"_s,    u"Maria"_s,   u"Nils"_s,
            u"Olga"_s,     u"Paul"_s,     u"Rosa"_s,      u"Tina"_s,      u"Vera"_s,     u"Walter"_s,  u"Yusuf"_s,
            u"Chidi"_s,    u"Amara"_s,    u"Kenji"_s,     u"Haruto"_s,    u"Priya"_s,    u"Arjun"_s,   u"Leila"_s,
            u"Omar"_s,     u"Fatima"_s,   u"Ingrid"_s,    u"Astrid"_s,    u"Magnus"_s,   u"Sven"_s,    u"Freya"_s,
            u"Luca"_s,     u"Giulia"_s,   u"Matteo"_s,    u"Chiara"_s,    u"Pablo"_s,    u"Lucia"_s,   u"Diego"_s,
            u"Camila"_s,   u"Mateo"_s,    u"Sofia"_s,     u"Emma"_s,      u"Noah"_s,     u"Liam"_s,    u"Olivia"_s,
            u"Ava"_s,      u"Ethan"_s,    u"Mia"_s,       u"Lucas"_s,     u"Chloé"_s,    u"Hugo"_s,    u"Léa"_s,
            u"Louis"_s,    u"Manon"_s,    u"Jules"_s,     u"Inès"_s,      u"Kacper"_s,   u"Zofia"_s,   u"Jakub"_s,
            u"Aleksandra"_s, u"Tomasz"_s, u"Katarzyna"_s, u"Ivan"_s,      u"Natalia"_s,  u"Sergei"_s,  u"Tatiana"_s,
            u"Mehmet"_s,   u"Ayşe"_s,     u"Emre"_s,      u"Zeynep"_s,    u"Wei"_s,      u"Mei"_s,     u"Jun"_s,
            u"Xiu"_s,      u"Aiko"_s,     u"Ren"_s,       u"Yuki"_s,      u"Sakura"_s,   u"Kofi"_s,    u"Ama"_s,
            u"Nkechi"_s,   u"Tunde"_s,    u"Zainab"_s,    u"Bongani"_s,   u"Thandiwe"_s, u"Sipho"_s,   u"Lerato"_s,
            u"Ngozi"_s};
        const QStringList syllables{u"hol"_s,  u"lo"_s,   u"way"_s,  u"mar"_s, u"chet"_s, u"ti"_s,  u"ok"_s,  u"a"_s,
                                    u"for"_s,  u"mül"_s,  u"ler"_s,  u"ber"_s, u"gen"_s,  u"son"_s, u"ko"_s,  u"wal"_s,
                                    u"ski"_s,  u"na"_s,   u"ka"_s,   u"mu"_s,  u"ra"_s,   u"pet"_s, u"ro"_s,  u"vic"_s,
                                    u"hen"_s,  u"der"_s,  u"lind"_s, u"qvist"_s, u"cas"_s, u"tel"_s, u"la"_s, u"bren"_s,
                                    u"nan"_s,  u"del"_s,  u"croix"_s, u"eng"_s, u"ström"_s, u"gal"_s, u"lag"_s, u"her"_s,
                                    u"had"_s,  u"dad"_s,  u"iwa"_s,  u"sa"_s,  u"ki"_s,   u"ja"_s,  u"blon"_s, u"kacz"_s,
                                    u"rek"_s,  u"lom"_s,  u"bar"_s,  u"di"_s,  u"men"_s,  u"do"_s,  u"za"_s,  u"no"_s,
                                    u"vak"_s,  u"mi"_s,   u"rez"_s,  u"fitz"_s, u"ger"_s,  u"ald"_s, u"straß"_s, u"e"_s};
        const QStringList extra{u"Case"_s, u"Dossier"_s, u"Witness"_s, u"Senior"_s, u"Junior"_s, u"(old)"_s,
                                u"File-2"_s, u"North"_s, u"South"_s};
        QRandomGenerator random(1'000'003);
        std::vector<FuzzyCandidate> made;
        made.reserve(PersonCount);
        for (int i = 0; i < PersonCount; ++i) {
            QString surname;
            const int parts = 2 + int(random.bounded(2));
            for (int p = 0; p < parts; ++p)
                surname += syllables.at(int(random.bounded(syllables.size())));
            surname[0] = surname[0].toUpper();
            QString title = first.at(int(random.bounded(first.size())));
            if (random.bounded(5) == 0)
                title += u' ' + QChar(u'A' + random.bounded(26)) + u'.';
            title += u' ' + surname;
            if (random.bounded(8) == 0)
                title += u' ' + extra.at(int(random.bounded(extra.size())));
            made.push_back({qint32(i + 1), title});
        }
        return made;
    }();
    return rows;
}

// One random edit in each word of four letters or more.
QString mistyped(const QString &title, QRandomGenerator &random)
{
    QStringList words = title.toLower().split(u' ');
    for (QString &word : words) {
        if (word.size() < 4)
            continue;
        const int at = 1 + int(random.bounded(word.size() - 2));
        switch (random.bounded(4)) {
        case 0:
            word.remove(at, 1);
            break;
        case 1:
            word.insert(at, QChar(u'a' + random.bounded(26)));
            break;
        case 2:
            word[at] = QChar(u'a' + (word[at].unicode() + 1 + random.bounded(24)) % 26);
            break;
        default:
            std::swap(word[at], word[at + 1]);
        }
    }
    return words.join(u' ');
}

void BM_SuggestionsOverAMillionTitles(benchmark::State &state)
{
    const std::vector<FuzzyCandidate> &rows = persons();
    qint64 titleBytes = 0;
    for (const FuzzyCandidate &row : rows)
        titleBytes += row.title.size() * qint64(sizeof(char16_t)); // as the person list keeps them: one block

    QElapsedTimer built;
    built.start();
    SuggestionIndex index;
    index.build(qsizetype(rows.size()), [&rows](qsizetype row) { return rows[size_t(row)].title; });
    const double buildMs = double(built.nsecsElapsed()) / 1e6;

    QRandomGenerator random(7);
    std::vector<QString> queries;
    for (int q = 0; q < QueryCount; ++q)
        queries.push_back(mistyped(rows[size_t(random.bounded(PersonCount))].title, random));

    std::vector<double> suggestMs;
    std::vector<double> ratios;
    int found = 0;
    for (auto _ : state) {
        suggestMs.clear();
        ratios.clear();
        found = 0;
        for (const QString &query : queries) {
            QElapsedTimer fill;
            fill.start();
            const std::vector<FuzzyHit> listed = rankFuzzy(query, rows); // the list's own fill
            benchmark::DoNotOptimize(listed.data());
            const double fillMs = double(fill.nsecsElapsed()) / 1e6;

            QElapsedTimer timer;
            timer.start();
            const std::vector<Suggestion> suggested = index.suggest(query, 5, [&](int row) {
                return fuzzyRecordScore(query, rows[size_t(row)].id, rows[size_t(row)].title);
            });
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            suggestMs.push_back(ms);
            ratios.push_back(ms / fillMs);
            found += suggested.empty() ? 0 : 1;
        }
    }
    std::sort(suggestMs.begin(), suggestMs.end());
    std::sort(ratios.begin(), ratios.end());
    state.counters["median_ms"] = suggestMs[suggestMs.size() / 2];
    state.counters["worst_ms"] = suggestMs.back();
    state.counters["median_ratio_to_fill"] = ratios[ratios.size() / 2];
    state.counters["worst_ratio_to_fill"] = ratios.back();
    state.counters["index_MB"] = double(index.memoryUsage()) / 1e6;
    state.counters["titles_MB"] = double(titleBytes) / 1e6;
    state.counters["index_to_titles"] = double(index.memoryUsage()) / double(titleBytes);
    state.counters["build_ms"] = buildMs;
    state.counters["queries_with_suggestions"] = found;
    state.SetLabel("warm: titles and index in memory; 60 mistyped queries");
}
BENCHMARK(BM_SuggestionsOverAMillionTitles)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
