// Suggestions for a query that lists nobody: folding, the edit distance with
// its tolerance, and the index over a fixture of titles and over a generated
// set of names with one random edit per word.

#include "search/core/fuzzymatch.h"
#include "search/core/suggestions.h"

#include <QRandomGenerator>
#include <QTest>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

// The row numbers noted after each title are the indices that the expected lists in
// suggestions_data use. The near-duplicates (Holloway, Hollister and Halloway; streets 12 and 13;
// Muller and Müller) are what the ordering and tolerance cases below tell apart.
const std::vector<QString> kTitles{
    u"Margaret Holloway"_s,      // 0
    u"Luca Marchetti"_s,         // 1
    u"Chidi Okafor"_s,           // 2
    u"Jürgen Müller"_s,          // 3
    u"José Álvarez"_s,           // 4
    u"Akte Hauptstraße 12"_s,    // 5
    u"Siobhan O'Brien"_s,        // 6
    u"Lærke Sørensen"_s,         // 7
    u"Margaret Hollister"_s,     // 8
    u"Holloway Shipping Case"_s, // 9
    u"Muller Brothers"_s,        // 10
    u"Akte Hauptstraße 13"_s,    // 11
    u"Margaret Halloway"_s,      // 12
};

// The suggested rows for `query` over kTitles, ties broken by the design's score.
QList<int> suggestedRows(const SuggestionIndex &index, const QString &query)
{
    QList<int> rows;
    // The callback looks up kTitles by row. The index passed in must therefore have been built
    // from kTitles in this same order, as suggestions() does; the limit of 5 caps the list.
    for (const Suggestion &s : index.suggest(query, 5, [&query](int row) {
             return FuzzyMatch(query, kTitles[size_t(row)]);
         }))
        rows << s.row;
    return rows;
}

} // namespace

class TestSuggestions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Taken together, these rows describe the folding: it lowercases, drops accents, writes ß and
    // ẞ as ss and æ as ae, turns ø and ł into plain letters, and keeps digits, spaces, '-', '#'
    // and apostrophes.
    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("case") << u"HoLLoway"_s << u"holloway"_s;
        QTest::newRow("acute") << u"José"_s << u"jose"_s;
        QTest::newRow("umlaut") << u"MÜLLER"_s << u"muller"_s;
        QTest::newRow("sharp s") << u"Straße"_s << u"strasse"_s;
        QTest::newRow("capital sharp s") << u"STRAẞE"_s << u"strasse"_s;
        QTest::newRow("ae and o with stroke") << u"Lærke Sørensen"_s << u"laerke sorensen"_s;
        QTest::newRow("digits and symbols stay") << u"Akte-12 #4 O'Brien"_s << u"akte-12 #4 o'brien"_s;
        QTest::newRow("cedilla, l with stroke") << u"Façade Łódź"_s << u"facade lodz"_s;
    }
    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(foldForSuggestions(text), folded);
    }

    void distance_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<int>("edits"); // limit 2: 3 means "more than 2"
        QTest::newRow("same") << u"okafor"_s << u"okafor"_s << false << 0;
        QTest::newRow("missing letter") << u"okafr"_s << u"okafor"_s << false << 1;
        QTest::newRow("extra letter") << u"okaffor"_s << u"okafor"_s << false << 1;
        QTest::newRow("changed letter") << u"okafer"_s << u"okafor"_s << false << 1;
        // The expected 1 means that swapping two neighbouring letters counts as a single edit, not
        // as a delete plus an insert.
        QTest::newRow("swap of neighbours") << u"okaofr"_s << u"okafor"_s << false << 1;
        // Two of the three t's are missing, so two deletions are needed.
        QTest::newRow("two edits") << u"marcheti"_s << u"marchettti"_s << false << 2;
        // Every distance past the limit of 2 is reported as 3, so this row does not pin down the
        // true count.
        QTest::newRow("too far") << u"abcdef"_s << u"okafor"_s << false << 3;
        QTest::newRow("prefix") << u"holl"_s << u"holloway"_s << true << 0;
        // Only the start of "holloway" is compared. "hlol" becomes "holl" with one swap.
        QTest::newRow("prefix with a typo") << u"hlol"_s << u"holloway"_s << true << 1;
        // Without prefix matching, the four missing letters "oway" put the word beyond the limit.
        QTest::newRow("no prefix without asking") << u"holl"_s << u"holloway"_s << false << 3;
        // In prefix mode a query longer than the word is still measured against the whole word:
        // one extra z.
        QTest::newRow("query longer than word") << u"hollowayz"_s << u"holloway"_s << true << 1;
    }
    void distance()
    {
        QFETCH(QString, query);
        QFETCH(QString, word);
        QFETCH(bool, prefix);
        QFETCH(int, edits);
        QCOMPARE(suggestionDistance(query, word, 2, prefix), edits);
    }

    // The person meant comes first; nobody is suggested where the tolerance
    // does not reach.
    void suggestions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("rows"); // the first rows expected, in order; empty: none at all
        // "holoway" is one missing letter away from row 0 and from the first word of row 9; row 0
        // is expected first.
        QTest::newRow("missing letter") << u"holoway"_s << QList<int>{0, 9};
        QTest::newRow("two missing in a long word") << u"marcheti"_s << QList<int>{1};
        QTest::newRow("short word, one edit") << u"okafr"_s << QList<int>{2};
        // Both match without an edit once folded; the lists' own score puts
        // the title that starts with the word first.
        QTest::newRow("umlaut left out") << u"muller"_s << QList<int>{10, 3};
        QTest::newRow("accent left out") << u"jose"_s << QList<int>{4};
        QTest::newRow("sharp s written out") << u"hauptstrasse 12"_s << QList<int>{5};
        // Rows 0 and 8 both begin with "marg" and "holl" without an edit. Row 12 needs one edit
        // ("hall"), so it is not expected among the first two.
        QTest::newRow("prefixes, any order") << u"holl marg"_s << QList<int>{0, 8};
        // Each word has one swap from Margaret Holloway. Halloway needs two edits for "hollowya"
        // and still comes second.
        QTest::newRow("swap in each word") << u"mragaret hollowya"_s << QList<int>{0, 12};
        QTest::newRow("apostrophe left out") << u"obrien"_s << QList<int>{6};
        QTest::newRow("o with stroke typed as o") << u"sorensen"_s << QList<int>{7};
        // Halloway is 1 edit away, Holloway 2: the fewer edits come first,
        // though Holloway's rows come earlier.
        QTest::newRow("fewer edits first") << u"hallowya"_s << QList<int>{12, 0, 9};
        // 14 is one changed character from 12 and from 13, yet no row is expected, so a word with
        // digits gets no tolerance.
        QTest::newRow("digits are not forgiven") << u"hauptstrasse 14"_s << QList<int>{};
        // "ho" is a prefix of Holloway, but a word of two letters or fewer gives nothing.
        QTest::newRow("two letters: too short") << u"ho"_s << QList<int>{};
        QTest::newRow("one letter each: too short") << u"h m"_s << QList<int>{};
        QTest::newRow("far from everything") << u"zyxwvut"_s << QList<int>{};
        // "holloway" alone would find rows 0 and 9; the unmatched "zebra" removes them all.
        QTest::newRow("every word must match") << u"holloway zebra"_s << QList<int>{};
    }
    void suggestions()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, rows);
        SuggestionIndex index;
        index.build(kTitles);
        const QList<int> got = suggestedRows(index, query);
        // Only the first rows.size() suggestions are compared, so further suggestions after them
        // are allowed.
        if (rows.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(query));
        else
            QCOMPARE(got.mid(0, rows.size()), rows);
        // This holds the index to the limit of 5 passed to suggest.
        QVERIFY(got.size() <= 5);
    }

    // Names made from real-looking first and last names, each word given one
    // random edit (a letter missing, added, changed, or two swapped): the
    // person meant is among the first five for at least 95 % of the queries.
    void randomEditsFindTheIntendedPerson()
    {
        // 25 first names times 25 last names gives 625 titles. Some last names carry accents, so
        // folding takes part too.
        const QStringList first{u"Margaret"_s, u"Jonathan"_s, u"Elizabeth"_s, u"Francesca"_s, u"Mohammed"_s,
                                u"Siobhan"_s,  u"Dmitri"_s,   u"Aurelio"_s,   u"Beatrice"_s,  u"Gabriel"_s,
                                u"Hannah"_s,   u"Isabella"_s, u"Kwame"_s,     u"Leonora"_s,   u"Matthias"_s,
                                u"Nikolai"_s,  u"Oliver"_s,   u"Patricia"_s,  u"Rosalind"_s,  u"Stefan"_s,
                                u"Theresa"_s,  u"Valentina"_s, u"William"_s,  u"Yasmin"_s,    u"Zoltan"_s};
        const QStringList last{u"Holloway"_s,  u"Marchetti"_s, u"Okafor"_s,    u"Müller"_s,    u"Álvarez"_s,
                               u"Fitzgerald"_s, u"Kowalski"_s, u"Nakamura"_s,  u"Petrovic"_s,  u"Henderson"_s,
                               u"Lindqvist"_s, u"Castellano"_s, u"Abernathy"_s, u"Brennan"_s,   u"Delacroix"_s,
                               u"Engström"_s,  u"Gallagher"_s, u"Haddad"_s,    u"Iwasaki"_s,   u"Jablonski"_s,
                               u"Kaczmarek"_s, u"Lombardi"_s,  u"Mendoza"_s,   u"Novak"_s,     u"Ramirez"_s};
        std::vector<QString> titles;
        for (const QString &f : first)
            for (const QString &l : last)
                titles.push_back(f + u' ' + l);

        // A fixed seed makes the same 625 queries on every run, so the pass rate is repeatable.
        QRandomGenerator random(20261213);
        const auto edited = [&random](QString word) {
            // bounded(size - 1) gives 0 to size - 2, and adding 1 gives 1 to size - 1, so the
            // first letter is never edited. For "Novak", at falls in 1 to 4.
            const int at = int(random.bounded(word.size() - 1)) + 1; // keep the first letter's case simple
            switch (random.bounded(4)) {
            case 0:
                word.remove(at, 1);
                break;
            case 1:
                word.insert(at, QChar(u'a' + random.bounded(26)));
                break;
            case 2:
                // For a letter a–z the shift of 1 to 25 never wraps back to the same letter. For
                // example, 'o' is 14, and with bounded returning 24 the result is (14+1+24)%26 =
                // 13, which is 'n'.
                word[at] = QChar(u'a' + (word[at].toLower().unicode() - u'a' + 1 + random.bounded(25)) % 26);
                break;
            default:
                // When at is the last index, the letter before it is swapped instead, so the swap
                // stays inside the word.
                if (at + 1 < word.size())
                    std::swap(word[at], word[at + 1]);
                else
                    std::swap(word[at - 1], word[at]);
            }
            return word;
        };

        SuggestionIndex index;
        index.build(titles);
        int found = 0;
        const int queries = int(titles.size());
        for (int row = 0; row < queries; ++row) {
            const QStringList words = titles[size_t(row)].split(u' ');
            // Each word has exactly one edit, so each stays within the limit of 2 while the query
            // as a whole has two.
            const QString query = edited(words[0]) + u' ' + edited(words[1]);
            // The score is taken from the generated titles, not from kTitles.
            const auto suggested = index.suggest(query, 5, [&](int r) { return FuzzyMatch(query, titles[size_t(r)]); });
            if (std::any_of(suggested.begin(), suggested.end(), [row](const Suggestion &s) { return s.row == row; }))
                ++found;
        }
        // This is 95 % in integers. With 625 queries, found * 100 must reach 59375, so at least
        // 594 must be found.
        QVERIFY2(found * 100 >= queries * 95, qPrintable(u"%1 of %2"_s.arg(found).arg(queries)));
    }

    // The index holds each distinct word once: far smaller than the texts.
    void indexIsSmallBesideTheTexts()
    {
        std::vector<QString> titles;
        for (int i = 0; i < 20000; ++i)
            titles.push_back(u"Person %1 Holloway Marchetti"_s.arg(i % 500));
        SuggestionIndex index;
        index.build(titles);
        qsizetype textBytes = 0;
        for (const QString &t : titles)
            textBytes += t.size() * 2;
        // The index may take at most a third of the text bytes.
        QVERIFY2(index.memoryUsage() * 3 <= textBytes, qPrintable(QString::number(index.memoryUsage())));
        // i % 500 == 499 holds for 40 of the 20000 rows. The limit of 50 is above that, so all of
        // them must be returned, with "holoway" and "marcheti" each one edit away.
        QCOMPARE(index.suggest(u"holoway marcheti 499"_s, 50).size(), size_t(40)); // rows 499, 999, ...
    }
};

// This test uses no widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestSuggestions)
#include "tst_suggestions.moc"
