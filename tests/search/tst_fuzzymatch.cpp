/*
 * Checks the scores FuzzyMatch gives a query against a text, from 0 to 100. The query is split by
 * FuzzyQuery into space-separated words. Each word's best occurrence is rated down from 100 by its
 * case and its neighbours, and weighted by the word's place among the query's words; each weighted
 * share is cut to an integer before the shares are added. FuzzyMatcher keeps compiled queries in a
 * cache under its current options. init restores the default options before each test, and release
 * empties the cache.
 */
#include "search/core/fuzzymatch.h"
#include "search/core/fuzzymatcher.h"
#include "search/core/fuzzyquery.h"

#include <QStringList>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace trelvane;

class TestFuzzyMatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { FuzzyMatcher::initialize(); }
    void cleanupTestCase() { FuzzyMatcher::release(); }

    void workedValues_data();
    void workedValues();
    void blankAndEmpty_data();
    void blankAndEmpty();
    void threshold_data();
    void threshold();
    void wordOrder();
    void repeatedWord_data();
    void repeatedWord();
    void neighbours_data();
    void neighbours();
    void caseDifference_data();
    void caseDifference();
    void querySplit_data();
    void querySplit();
    void wordLimit_data();
    void wordLimit();
    void occurrenceLimit_data();
    void occurrenceLimit();
    void nonAscii_data();
    void nonAscii();
    void foldingKeepsUnits();
    void querySplitIsReused();
    void options_data();
    void options();
    void concurrentCallsDoNotInterleave();
};

namespace {
// Columns shared by the rows checked with checkRow: query, text and the expected score.
void addColumns()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("score");
}

void row(const char *name, const QString &query, const QString &text, int score)
{
    QTest::newRow(name) << query << text << score;
}

// Compares FuzzyMatch for the current row with its expected score.
void checkRow()
{
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(int, score);
    QCOMPARE(FuzzyMatch(query, text), score);
}
} // namespace

void TestFuzzyMatch::workedValues_data()
{
    addColumns();
    const QString record = QStringLiteral("17 Red Fox");
    // "Red" after a blank and before a blank, not at the start: 100 - 15 = 85. The lower-case
    // query costs another 10, giving 75, and the letter after "Re" costs 5, giving 80.
    row("Red", QStringLiteral("Red"), record, 85);
    row("red", QStringLiteral("red"), record, 75);
    // Two words weigh 65 and 35: 65 * 85 / 100 = 55.25, cut to 55, plus 35 * 85 / 100 = 29.75, cut
    // to 29, gives 84.
    row("Red Fox", QStringLiteral("Red Fox"), record, 84);
    row("Re", QStringLiteral("Re"), record, 80);
    row("re", QStringLiteral("re"), record, 70);
    // At the start of a longer text, followed by a blank: 90.
    row("17", QStringLiteral("17"), record, 90);
    row("Fox alone", QStringLiteral("Fox"), QStringLiteral("Fox"), 100);
}

void TestFuzzyMatch::workedValues() { checkRow(); }

void TestFuzzyMatch::blankAndEmpty_data()
{
    addColumns();
    // A blank or empty query scores 100, but only against a text that is not empty.
    row("empty query", QString(), QStringLiteral("17 Red Fox"), 100);
    row("blank query", QStringLiteral("   "), QStringLiteral("17 Red Fox"), 100);
    row("empty text", QStringLiteral("Fox"), QString(), 0);
    row("empty text, blank query", QStringLiteral("  "), QString(), 0);
    row("blank text", QStringLiteral("Fox"), QStringLiteral("   "), 0);
    row("no occurrence", QStringLiteral("Wolf"), QStringLiteral("17 Red Fox"), 0);
    // A word longer than the text, or a text holding only part of it, has no occurrence and scores
    // 0.
    row("word longer than text", QStringLiteral("Foxes"), QStringLiteral("Fox"), 0);
    row("text is only part of the word", QStringLiteral("Fo"), QStringLiteral("F"), 0);
}

void TestFuzzyMatch::blankAndEmpty() { checkRow(); }

void TestFuzzyMatch::threshold_data()
{
    // Query "red zzz fox": three words weighing 50, 30, 20; "zzz" never occurs.
    // "red" in "Reds": case differs (-10), followed by a letter (-5), not at the
    //   start (-15), after a blank (0): 70, worth 50 * 70 / 100 = 35.
    // "fox" at the end after a blank: case (-10), end (0), -15, blank (0): 75,
    //   worth 20 * 75 / 100 = 15. Total 35 + 0 + 15 = 50.
    // After a hyphen instead the previous character costs 3: 72, worth
    //   20 * 72 / 100 = 14.4, cut to 14. Total 49.
    addColumns();
    row("50", QStringLiteral("red zzz fox"), QStringLiteral("17 Reds Fox"), 50);
    row("49", QStringLiteral("red zzz fox"), QStringLiteral("17 Reds-Fox"), 49);
    // Each term is cut on its own: 65 * 77 / 100 = 50.05 -> 50 ("Red" after a
    // hyphen, followed by a letter: 100 - 5 - 15 - 3 = 77).
    row("two words, second absent", QStringLiteral("Red Wolf"), QStringLiteral("17 -Reds"), 50);
}

void TestFuzzyMatch::threshold() { checkRow(); }

void TestFuzzyMatch::wordOrder()
{
    // "Red" scores 85, "Fox" inside "Foxes" 80; the first word weighs 65, the second 35.
    const QString text = QStringLiteral("17 Red Foxes");
    // 65 * 85 / 100 = 55.25 cut to 55, and 35 * 80 / 100 = 28.
    QCOMPARE(FuzzyMatch(QStringLiteral("Red Fox"), text), 55 + 28);
    // 65 * 80 / 100 = 52, and 35 * 85 / 100 = 29.75 cut to 29, so swapping the words drops the
    // total from 83 to 81.
    QCOMPARE(FuzzyMatch(QStringLiteral("Fox Red"), text), 52 + 29);
}

void TestFuzzyMatch::repeatedWord_data()
{
    addColumns();
    // Occurrences rate 70 ("foxes"), 85 ("Fox" between blanks), 75 ("fox" at the end).
    row("best occurrence counts once", QStringLiteral("Fox"), QStringLiteral("17 foxes Fox fox"), 85);
    // At the start of a longer text, followed by a blank: 90. It beats both later occurrences.
    row("first occurrence best", QStringLiteral("Fox"), QStringLiteral("Fox foxes fox"), 90);
    // The scan does not overlap occurrences: "'a'" is found at 2 (followed by
    // a letter: 80) and the scan goes on after it, so the occurrence at 4
    // (between quotes and at the end: 85) is never seen.
    row("occurrences do not overlap", QStringLiteral("'a'"), QStringLiteral(" 'a'a'"), 80);
    row("overlap not needed", QStringLiteral("'a'"), QStringLiteral(" 'a' 'a'"), 85);
    // A word repeated in the query is scored for each of its places.
    row("word repeated in query", QStringLiteral("Fox Fox"), QStringLiteral("17 Fox"), 55 + 29);
}

void TestFuzzyMatch::repeatedWord() { checkRow(); }

void TestFuzzyMatch::neighbours_data()
{
    // One occurrence per row, each moving a single neighbour. A blank, the end of the text, . , !
    // ? and quotes cost nothing after the word. A hyphen after costs 2, and any other character
    // after costs 5. Before the word, only a blank is free: a hyphen costs 3 and anything else 10,
    // including a period or a tab.
    addColumns();
    const QString fox = QStringLiteral("Fox");
    row("blank before, end after", fox, QStringLiteral("17 Fox"), 85);
    row("blank after", fox, QStringLiteral("17 Fox 2"), 85);
    row("period after", fox, QStringLiteral("17 Fox."), 85);
    row("comma after", fox, QStringLiteral("17 Fox,"), 85);
    row("exclamation after", fox, QStringLiteral("17 Fox!"), 85);
    row("question after", fox, QStringLiteral("17 Fox?"), 85);
    row("quotes around", fox, QStringLiteral("17 \"Fox\""), 85);
    row("apostrophes around", fox, QStringLiteral("17 'Fox'"), 85);
    row("hyphen after", fox, QStringLiteral("17 Fox-Hole"), 83);
    row("letter after", fox, QStringLiteral("17 Foxy"), 80);
    row("digit after", fox, QStringLiteral("17 Fox2"), 80);
    row("colon after", fox, QStringLiteral("17 Fox:"), 80);
    row("hyphen before", fox, QStringLiteral("17 -Fox"), 82);
    row("letter before", fox, QStringLiteral("17 xFox"), 75);
    row("period before is not free", fox, QStringLiteral("17.Fox"), 75);
    row("tab is not a blank", fox, QStringLiteral("17\tFox"), 75);
    row("hyphens around", fox, QStringLiteral("17 -Fox-"), 80);
    row("letters around", fox, QStringLiteral("17 xFoxy"), 70);
    row("start, blank after", fox, QStringLiteral("Fox 17"), 90);
    row("start, hyphen after", fox, QStringLiteral("Fox-17"), 88);
    row("start, letter after", fox, QStringLiteral("Foxes"), 85);
    row("start, case and letter", QStringLiteral("fox"), QStringLiteral("Foxes"), 75);
    // Case 10, not at the start 15, letter before 10, letter after 5: 100 - 40 = 60.
    row("lowest quality", QStringLiteral("fox"), QStringLiteral("xFoxy"), 60);
}

void TestFuzzyMatch::neighbours() { checkRow(); }

void TestFuzzyMatch::caseDifference_data()
{
    addColumns();
    // Any difference in letter case costs the same 10.
    row("query upper", QStringLiteral("FOX"), QStringLiteral("17 Fox"), 75);
    row("query mixed", QStringLiteral("fOx"), QStringLiteral("17 Fox"), 75);
    row("text upper", QStringLiteral("Fox"), QStringLiteral("17 FOX"), 75);
    row("same case", QStringLiteral("FOX"), QStringLiteral("17 FOX"), 85);
    row("alone, other case", QStringLiteral("fox"), QStringLiteral("Fox"), 90);
    row("digits have no case", QStringLiteral("17"), QStringLiteral("17"), 100);
}

void TestFuzzyMatch::caseDifference() { checkRow(); }

// Positions count from 1 within the query once its leading blanks are dropped. In "  Red  Fox "
// that gives R at 1 and F at 6. Only the space separates words, so tabs and commas stay inside a
// word.
void TestFuzzyMatch::querySplit_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<int>>("positions");
    QTest::newRow("one") << QStringLiteral("Fox") << QStringList{QStringLiteral("Fox")} << QList<int>{1};
    QTest::newRow("blanks around") << QStringLiteral("  Red  Fox ")
                                   << QStringList{QStringLiteral("Red"), QStringLiteral("Fox")} << QList<int>{1, 6};
    QTest::newRow("only space separates") << QStringLiteral("a\tb,c d")
                                          << QStringList{QStringLiteral("a\tb,c"), QStringLiteral("d")}
                                          << QList<int>{1, 7};
    QTest::newRow("blank") << QStringLiteral("    ") << QStringList{} << QList<int>{};
}

void TestFuzzyMatch::querySplit()
{
    QFETCH(QString, query);
    QFETCH(QStringList, words);
    QFETCH(QList<int>, positions);
    const FuzzyQuery q(query);
    QCOMPARE(q.wordCount(), int(words.size()));
    QCOMPARE(q.isBlank(), words.isEmpty());
    for (int i = 0; i < q.wordCount(); ++i) {
        QCOMPARE(q.word(i), words.at(i));
        QCOMPARE(q.wordPosition(i), positions.at(i));
    }
    // Leading and trailing blanks never change a score.
    const QString text = QStringLiteral("17 Red Fox");
    QCOMPARE(FuzzyMatch(query, text), FuzzyMatch(query.trimmed(), text));
}

// Words beyond FuzzyQuery::MaxWords, ten here, are dropped before weighting. Eleven or twelve
// words therefore score like the first ten, and an absent eleventh word costs nothing.
void TestFuzzyMatch::wordLimit_data()
{
    addColumns();
    // Ten words, each between blanks in the text (85): the ten-word weights
    // give 16 + 14 + 12 + 11 + 9 + 7 + 5 + 4 + 2 + 0 = 80.
    const QString text = QStringLiteral("17 A B C D E F G H I J K L");
    row("ten words", QStringLiteral("A B C D E F G H I J"), text, 80);
    row("eleventh word ignored", QStringLiteral("A B C D E F G H I J K"), text, 80);
    row("twelve words", QStringLiteral("A B C D E F G H I J K L"), text, 80);
    row("ignored word absent", QStringLiteral("A B C D E F G H I J Zebra"), text, 80);
    // Within the limit the weights of the word count apply: 34+27+20+13+6 at 85 each.
    row("five words", QStringLiteral("A B C D E"), text, 28 + 22 + 17 + 11 + 5);
}

void TestFuzzyMatch::wordLimit()
{
    checkRow();
    QFETCH(QString, query);
    QVERIFY(FuzzyQuery(query).wordCount() <= FuzzyQuery::MaxWords);
}

// Only the first 20 occurrences of a word are rated. After 19 "Foxy" the final "Fox" is the 20th
// and counts (85). After 20 it is the 21st and goes unseen, leaving 80.
void TestFuzzyMatch::occurrenceLimit_data()
{
    // Each "Foxy" rates 80; the "Fox" at the end would rate 85.
    addColumns();
    const QString fox = QStringLiteral("Fox");
    row("19 then the best", fox, QStringLiteral("17") + QStringLiteral(" Foxy").repeated(19) + QStringLiteral(" Fox"), 85);
    row("20 then the best", fox, QStringLiteral("17") + QStringLiteral(" Foxy").repeated(20) + QStringLiteral(" Fox"), 80);
    row("best among the first 20", fox, QStringLiteral("17 Fox") + QStringLiteral(" Foxy").repeated(100), 85);
    // In "FoxFox...", only the first occurrence is at the start: 100 - 10 for the start of a
    // longer text - 5 for the letter after = 85. Later ones have letters on both sides.
    row("many occurrences", fox, QStringLiteral("Fox").repeated(5000), 85);
}

void TestFuzzyMatch::occurrenceLimit() { checkRow(); }

void TestFuzzyMatch::nonAscii_data()
{
    addColumns();
    // "ß" upper-cases to itself unit for unit; were it expanded to "SS" the
    // positions after it would be shifted and "Fox" rated on the wrong characters.
    row("sharp s before", QStringLiteral("Fox"), QStringLiteral("Straßße Fox"), 85);
    row("sharp s in word", QStringLiteral("fuß"), QStringLiteral("17 Fuß Weg"), 75);
    row("sharp s same case", QStringLiteral("Fuß"), QStringLiteral("17 Fuß Weg"), 85);
    // Accented letters fold by case, "é" to "É", so only the case penalty applies: 85 - 10 = 75.
    row("accent case-insensitive", QStringLiteral("café"), QStringLiteral("17 CAFÉ bar"), 75);
    row("accent at start", QStringLiteral("Éclair"), QStringLiteral("éclair 5"), 80);
    // The ligature's upper case takes two units, so it stays unchanged and the positions after it
    // keep their place.
    row("ligature before", QStringLiteral("Fox"), QStringLiteral("\uFB01x Fox"), 85);
    // A character outside the basic plane is a pair of surrogate units, each left unchanged by
    // folding.
    row("outside the basic plane", QStringLiteral("Fox"), QStringLiteral("\U0001F98A Fox"), 85);
    row("accent is not the plain letter", QStringLiteral("cafe"), QStringLiteral("17 café"), 0);
}

void TestFuzzyMatch::nonAscii() { checkRow(); }

void TestFuzzyMatch::foldingKeepsUnits()
{
    // Every UTF-16 unit, in blocks mixing ASCII and other units, folds to the
    // upper case QChar gives it when that is one unit, else stays unchanged.
    std::u16string all(0x10000, u' ');
    // Every one of the 65536 units, surrogates included, is placed at the index equal to its own
    // value.
    for (char32_t c = 0; c < 0x10000; ++c)
        all[c] = char16_t(c);
    std::u16string folded(all.size(), u'\0');
    // foldText writes one output unit per input unit, so the folded buffer is the same size as the
    // input.
    FuzzyQuery::foldText(all.data(), qsizetype(all.size()), folded.data());
    int wrong = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const char32_t upper = QChar::toUpper(c);
        const char16_t expected = upper <= 0xFFFF ? char16_t(upper) : char16_t(c);
        // foldText over a whole block and foldUnit on a single unit must agree with each other and
        // with the expected value.
        if (folded[c] != expected || FuzzyQuery::foldUnit(char16_t(c)) != expected)
            ++wrong;
    }
    QCOMPARE(wrong, 0);
    QCOMPARE(folded[u'a'], u'A');
    QCOMPARE(folded[u'\u00e9'], u'\u00c9');
    // "ß" has a two-letter upper case, so it stays itself.
    QCOMPARE(folded[u'\u00df'], u'\u00df');
}

void TestFuzzyMatch::querySplitIsReused()
{
    // Start from an empty cache, so the count reflects only the calls below.
    FuzzyMatcher::release();
    QCOMPARE(FuzzyMatcher::compiledCount(), 0);
    for (int i = 0; i < 100; ++i)
        FuzzyMatch(QStringLiteral("Red Fox"), QString::number(i) + QStringLiteral(" Red Fox"));
    // The same query text is compiled once however many texts it is matched against.
    QCOMPARE(FuzzyMatcher::compiledCount(), 1);
    FuzzyMatch(QStringLiteral("Wolf"), QStringLiteral("17 Red Fox"));
    FuzzyMatch(QStringLiteral("Red Fox"), QStringLiteral("17 Red Fox"));
    FuzzyMatch(QStringLiteral("Wolf"), QStringLiteral("17 Red Fox"));
    // "Wolf" adds one entry. Repeating either query adds nothing, so the count is 2.
    QCOMPARE(FuzzyMatcher::compiledCount(), 2);
    // Asking twice for one query returns the same compiled object.
    QCOMPARE(FuzzyMatcher::query(QStringLiteral("Wolf")).get(), FuzzyMatcher::query(QStringLiteral("Wolf")).get());
    FuzzyMatcher::release();
    QCOMPARE(FuzzyMatcher::compiledCount(), 0);
    // After the cache is emptied, a query is compiled again and scores as before.
    QCOMPARE(FuzzyMatch(QStringLiteral("Red Fox"), QStringLiteral("17 Red Fox")), 84);
}

void TestFuzzyMatch::options_data()
{
    QTest::addColumn<bool>("noCase");
    QTest::addColumn<bool>("wordOnly");
    addColumns();
    const QString text = QStringLiteral("17 Red Fox");
    // Case-sensitive: a difference in case is no match at all (0), not a penalty. With whole words
    // only, "Re" inside "Red" is refused; in "Foxy Fox" the partial "Foxy" is skipped and the
    // later whole "Fox" scores 85.
    QTest::newRow("case-sensitive, same case") << false << false << QStringLiteral("Red") << text << 85;
    QTest::newRow("case-sensitive, other case") << false << false << QStringLiteral("red") << text << 0;
    QTest::newRow("whole words, part of a word") << true << true << QStringLiteral("Re") << text << 0;
    QTest::newRow("whole words, whole word") << true << true << QStringLiteral("red") << text << 75;
    QTest::newRow("whole words, later whole") << true << true << QStringLiteral("Fox") << QStringLiteral("Foxy Fox")
                                              << 85;
}

void TestFuzzyMatch::options()
{
    QFETCH(bool, noCase);
    QFETCH(bool, wordOnly);
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(int, score);
    const int programScore = FuzzyMatch(query, text); // cached under the program's options
    FuzzyMatcher::setOptions(FuzzyOptions{.noCase = noCase, .wordOnly = wordOnly});
    QCOMPARE(FuzzyMatch(query, text), score);
    // initialize restores the default options, case-insensitive and not whole words only. The
    // score taken before the change must come back, so nothing compiled under the test's options
    // may be reused.
    FuzzyMatcher::initialize();
    QCOMPARE(FuzzyMatcher::options(), (FuzzyOptions{.noCase = true, .wordOnly = false}));
    QCOMPARE(FuzzyMatch(query, text), programScore);
}

void TestFuzzyMatch::concurrentCallsDoNotInterleave()
{
    // Queries of different word counts and lengths, so an interleaved split
    // or occurrence table would change the results.
    const QStringList queries{QStringLiteral("Red Fox"), QStringLiteral("fox"), QStringLiteral("17"),
                              QStringLiteral("a b c d e f g h i j"), QStringLiteral("Straße Weg"),
                              QStringLiteral("brown quick lazy dog"), QStringLiteral("re"), QStringLiteral("xyz")};
    // The last text holds 30 occurrences of "fox", more than the 20 that are rated.
    const QStringList texts{QStringLiteral("17 Red Fox"), QStringLiteral("Fox"),
                            QStringLiteral("17 The quick brown fox jumps over the lazy dog"),
                            QStringLiteral("2 a b c d e f g h i j"), QStringLiteral("33 Straße Weg"),
                            QStringLiteral("4 Redwood Foxglove"), QStringLiteral("5") + QStringLiteral(" fox").repeated(30)};
    // Expected scores are computed on one thread first, one row per query and one column per text.
    std::vector<std::vector<int>> expected(size_t(queries.size()));
    for (qsizetype q = 0; q < queries.size(); ++q)
        for (const QString &t : texts)
            expected[size_t(q)].push_back(FuzzyMatch(queries.at(q), t));

    constexpr int Threads = 4;
    constexpr int Rounds = 20000;
    std::atomic<int> mismatches{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < Threads; ++w) {
        workers.emplace_back([&, w] {
            for (int r = 0; r < Rounds; ++r) {
                // Each thread walks the queries in its own order, changing query every call.
                const qsizetype q = (r * (w + 1) + w) % queries.size();
                const qsizetype t = (r + w) % texts.size();
                if (FuzzyMatch(queries.at(q), texts.at(t)) != expected[size_t(q)][size_t(t)])
                    ++mismatches;
            }
        });
    }
    // Emptying the cache meanwhile must not disturb calls in flight.
    std::thread releaser([&] {
        // The releaser keeps emptying the cache until every worker has joined, so calls are
        // compiling and reading queries while entries are dropped.
        while (!stop.load())
            FuzzyMatcher::release();
    });
    for (auto &t : workers)
        t.join();
    // stop is set only after all workers have joined, so the releaser runs for their whole
    // lifetime.
    stop = true;
    releaser.join();
    QCOMPARE(mismatches.load(), 0);
}

QTEST_GUILESS_MAIN(TestFuzzyMatch)
#include "tst_fuzzymatch.moc"
