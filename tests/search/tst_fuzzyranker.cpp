/*
 * Checks the ranking layer against FuzzyMatch, the single-text scorer it builds on. Each
 * candidate's searchable text is its decimal identifier, a blank and its title. rankFuzzy scores
 * that text for every candidate and keeps scores at or above a minimum. It returns hits as
 * candidate index and score, best first, with equal scores in input order. The data-driven cases
 * fix exact scores and order, the parallel case compares several thread counts with a plain serial
 * ranking over thousands of generated rows, and the last case covers rankFuzzyTexts over free
 * texts; FuzzyMatcher is initialized before the first case and released after the last.
 */
#include "search/core/fuzzymatch.h"
#include "search/core/fuzzymatcher.h"
#include "search/core/fuzzyranker.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <limits>

using namespace trelvane;

// Lets both vector types travel through QTest data columns and QFETCH, which need them registered
// as metatypes.
Q_DECLARE_METATYPE(std::vector<FuzzyCandidate>)
Q_DECLARE_METATYPE(std::vector<FuzzyHit>)

namespace QTest {
// QCOMPARE prints a mismatching FuzzyHit through this, e.g. "{index 1, score 84}"; QTest frees the
// returned string with delete[], which matches qstrdup's allocation.
template <> char *toString(const FuzzyHit &hit)
{
    const QByteArray text = "{index " + QByteArray::number(hit.index) + ", score " + QByteArray::number(hit.score) + '}';
    return qstrdup(text.constData());
}
} // namespace QTest

class TestFuzzyRanker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FuzzyMatcher::initialize(); }
    void cleanupTestCase() { FuzzyMatcher::release(); }

    void recordText_data();
    void recordText();
    void ranking_data();
    void ranking();
    void parallelEqualsSerial_data();
    void parallelEqualsSerial();
    void texts();
};

namespace {
// Builds a candidate from a UTF-16 literal, so data rows can write titles as u"..." strings.
FuzzyCandidate person(qint32 id, const char16_t *title)
{
    return FuzzyCandidate{id, QString::fromUtf16(title)};
}

// Deterministic persons with two to four words from small lists, mixed case.
std::vector<FuzzyCandidate> generatedPersons(int count, quint32 seed)
{
    // The words mix case, umlauts, a sharp s, an apostrophe, hyphens, digits and an accent, and
    // several share a prefix ("Fox"/"foxglove", "red"/"Redd").
    const QStringList words{QStringLiteral("red"),    QStringLiteral("Fox"),     QStringLiteral("ANNA"),
                            QStringLiteral("Berger"), QStringLiteral("müller"),  QStringLiteral("Straße"),
                            QStringLiteral("o'Neil"), QStringLiteral("Jean-Luc"), QStringLiteral("foxglove"),
                            QStringLiteral("Redd"),   QStringLiteral("case-17"), QStringLiteral("Ré")};
    // A fixed seed gives the same list on every run, so the serial and parallel rankings always
    // see identical rows.
    QRandomGenerator random(seed);
    std::vector<FuzzyCandidate> persons;
    for (int i = 0; i < count; ++i) {
        // bounded(3) yields 0 to 2, so every title has two to four words joined by single blanks.
        const int n = 2 + int(random.bounded(3));
        QString title;
        for (int w = 0; w < n; ++w) {
            if (w > 0)
                title += u' ';
            title += words.at(random.bounded(int(words.size())));
        }
        // Identifiers mostly ascending, some negative or extreme.
        qint32 id = i + 1;
        // Row 0 and every 97th row after it get a negated identifier: row 0 becomes -1, row 97
        // becomes -98. Rows 5 and 6 then take the lowest and highest qint32.
        if (i % 97 == 0)
            id = -id;
        if (i == 5)
            id = std::numeric_limits<qint32>::min();
        if (i == 6)
            id = std::numeric_limits<qint32>::max();
        persons.push_back(FuzzyCandidate{id, title});
    }
    return persons;
}

// The same ranking worked out plainly, one row after another.
std::vector<FuzzyHit> serialRanking(const QString &query, const std::vector<FuzzyCandidate> &candidates, int minScore)
{
    std::vector<FuzzyHit> hits;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // The text is built as fuzzyRecordText builds it in recordText's rows: identifier, one
        // blank, title.
        const int s = FuzzyMatch(query, QString::number(candidates[i].id) + u' ' + candidates[i].title);
        // Rows at or above minScore are kept, so minScore 0 keeps every row.
        if (s >= minScore)
            hits.push_back(FuzzyHit{int(i), s});
    }
    // stable_sort orders by descending score and keeps equal scores in index order, the order
    // rankFuzzy must reproduce however it splits the rows.
    std::stable_sort(hits.begin(), hits.end(), [](const FuzzyHit &a, const FuzzyHit &b) { return a.score > b.score; });
    return hits;
}
} // namespace

void TestFuzzyRanker::recordText_data()
{
    QTest::addColumn<qint32>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("record");
    // Each row pins the record text: the identifier in plain decimal, with a minus sign when
    // negative, then one blank, then the title.
    QTest::newRow("plain") << 17 << QStringLiteral("Red Fox") << QStringLiteral("17 Red Fox");
    QTest::newRow("no leading zeros") << 7 << QStringLiteral("x") << QStringLiteral("7 x");
    // An empty title still leaves the blank after the identifier: "123456 ".
    QTest::newRow("empty title") << 123456 << QString() << QStringLiteral("123456 ");
    QTest::newRow("negative") << -42 << QStringLiteral("y") << QStringLiteral("-42 y");
    // The lowest qint32 has no positive counterpart, yet its full text "-2147483648" must come
    // out.
    QTest::newRow("lowest") << std::numeric_limits<qint32>::min() << QStringLiteral("z")
                            << QStringLiteral("-2147483648 z");
}

void TestFuzzyRanker::recordText()
{
    QFETCH(qint32, id);
    QFETCH(QString, title);
    QFETCH(QString, record);
    QCOMPARE(fuzzyRecordText(id, title), record);
    // fuzzyRecordScore must equal FuzzyMatch on the built text for each of these queries, the
    // empty one and those with the identifier after a word included.
    for (const QString &query : {QStringLiteral("x"), QStringLiteral("Fox 7"), QStringLiteral("y -42"), QString()})
        QCOMPARE(fuzzyRecordScore(query, id, title), FuzzyMatch(query, record));
    // The ranker builds the same text without a QString: querying the whole
    // identifier finds it at the start followed by a blank (90).
    const auto hits = rankFuzzy(QString::number(id), {FuzzyCandidate{id, title}});
    QCOMPARE(hits, (std::vector<FuzzyHit>{{0, 90}}));
}

void TestFuzzyRanker::ranking_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<std::vector<FuzzyCandidate>>("candidates");
    // Expected hits name candidates by their index in the vector, not by identifier; the first row
    // keeps 50 and leaves out 49, which puts the default minimum at 50.
    QTest::addColumn<std::vector<FuzzyHit>>("hits");

    // "red zzz fox": 50 for "17 Reds Fox", 49 when a hyphen precedes "Fox"
    // (worked out in tst_fuzzymatch's threshold case).
    QTest::newRow("50 kept, 49 left out")
        << QStringLiteral("red zzz fox")
        << std::vector<FuzzyCandidate>{person(18, u"Reds-Fox"), person(17, u"Reds Fox")}
        << std::vector<FuzzyHit>{{1, 50}};
    // "Red Fox": 84 for "Red Fox", 83 for "Red Foxes" (55 + 28); "Brown Fox"
    // and "Fox" only have the second word: 35 * 85 / 100 = 29.
    QTest::newRow("best first, ties in input order")
        << QStringLiteral("Red Fox")
        << std::vector<FuzzyCandidate>{person(1, u"Brown Fox"), person(2, u"Red Fox"), person(3, u"Fox"),
                                       person(4, u"Red Foxes"), person(5, u"Red Fox")}
        << std::vector<FuzzyHit>{{1, 84}, {4, 84}, {3, 83}};
    // "17 y" starts with the whole identifier and a blank and scores 90; "170 x" and "3 Agent 17"
    // both score 85 and keep input order, index 0 before index 2.
    QTest::newRow("identifier digits")
        << QStringLiteral("17")
        << std::vector<FuzzyCandidate>{person(170, u"x"), person(17, u"y"), person(3, u"Agent 17")}
        << std::vector<FuzzyHit>{{1, 90}, {0, 85}, {2, 85}};
    // A blank query scores 100 for every row, so the hits follow input order 0, 1, 2 even though
    // the identifiers run 3, 1, 2; the empty title is kept as well.
    QTest::newRow("blank query keeps every row")
        << QStringLiteral("   ")
        << std::vector<FuzzyCandidate>{person(3, u"c"), person(1, u"a"), person(2, u"")}
        << std::vector<FuzzyHit>{{0, 100}, {1, 100}, {2, 100}};
    // "Wolf" occurs in neither record, so no score reaches the minimum; the next row shows that an
    // empty candidate list gives no hits.
    QTest::newRow("nothing matches")
        << QStringLiteral("Wolf") << std::vector<FuzzyCandidate>{person(1, u"Red Fox"), person(2, u"Fox")}
        << std::vector<FuzzyHit>{};
    QTest::newRow("no rows") << QStringLiteral("Fox") << std::vector<FuzzyCandidate>{} << std::vector<FuzzyHit>{};
}

void TestFuzzyRanker::ranking()
{
    QFETCH(QString, query);
    QFETCH(std::vector<FuzzyCandidate>, candidates);
    QFETCH(std::vector<FuzzyHit>, hits);
    QCOMPARE(rankFuzzy(query, candidates), hits);
    // Passing PersonListMinScore and one thread explicitly must give the same hits as the default
    // options.
    QCOMPARE(rankFuzzy(query, candidates, FuzzyRankOptions{.minScore = PersonListMinScore, .threads = 1}), hits);
}

void TestFuzzyRanker::parallelEqualsSerial_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("minScore");
    // Thresholds 50, 60 and 0 are used; with 0 every generated row is kept, so the full order of
    // all 6000 rows is compared.
    QTest::newRow("one word") << QStringLiteral("fox") << 50;
    QTest::newRow("two words") << QStringLiteral("Red Fox") << 50;
    QTest::newRow("digits") << QStringLiteral("12") << 50;
    QTest::newRow("many words") << QStringLiteral("anna berger straße o'neil jean red") << 50;
    QTest::newRow("accent, threshold 60") << QStringLiteral("ré müller") << 60;
    QTest::newRow("every score") << QStringLiteral("redd fox") << 0;
}

void TestFuzzyRanker::parallelEqualsSerial()
{
    QFETCH(QString, query);
    QFETCH(int, minScore);
    const auto persons = generatedPersons(6000, 20240611);
    const auto expected = serialRanking(query, persons, minScore);
    // Each query must match some generated row, so the comparisons below never compare two empty
    // lists.
    QVERIFY(!expected.empty());
    QCOMPARE(rankFuzzy(query, persons, FuzzyRankOptions{.minScore = minScore, .threads = 1}), expected);
    // The same hits must come back with threads set to 1, 0 and 5.
    QCOMPARE(rankFuzzy(query, persons, FuzzyRankOptions{.minScore = minScore, .threads = 0}), expected);
    // More threads than cores: the rows are split into more chunks than workers.
    QCOMPARE(rankFuzzy(query, persons, FuzzyRankOptions{.minScore = minScore, .threads = 5}), expected);
}

void TestFuzzyRanker::texts()
{
    // The annotation search's threshold: a word inside a longer word rates 60 or more.
    const std::vector<QString> texts{QStringLiteral("Picnic 4 at the lake, foxes everywhere 9"), QString(),
                                     QStringLiteral("Fox 4 seen at dusk 10"), QStringLiteral("Wolf 5 nothing 11")};
    // Hits index into texts; at 60 the empty text and the wolf text are left out.
    const auto hits = rankFuzzyTexts(QStringLiteral("fox"), texts, FuzzyRankOptions{.minScore = 60, .threads = 0});
    // "Fox" at the start in another case: 100 - 10 - 10 = 80; "foxes": 100 - 5 - 15 = 80.
    QCOMPARE(hits, (std::vector<FuzzyHit>{{0, 80}, {2, 80}}));
    // At minimum 0 every text is kept; the empty one at index 1 scores 0 and sorts last, and the
    // others keep input order at 100.
    const auto all = rankFuzzyTexts(QString(), texts, FuzzyRankOptions{.minScore = 0, .threads = 1});
    // A blank query scores 100, an empty text 0.
    QCOMPARE(all, (std::vector<FuzzyHit>{{0, 100}, {2, 100}, {3, 100}, {1, 0}}));
}

QTEST_GUILESS_MAIN(TestFuzzyRanker)
#include "tst_fuzzyranker.moc"
