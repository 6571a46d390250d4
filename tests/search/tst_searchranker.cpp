// The annotation search's fuzzy order without a window: the score of the
// padded record text worked out on the unpadded one, the threshold and the
// order, the order read from a real store, and several rankings at once.

#include "support/testdir.h"

#include "data/datacontext.h"
#include "search/core/annotationranker.h"
#include "search/core/fuzzymatch.h"
#include "search/core/fuzzymatcher.h"
#include "search/core/fuzzyranker.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

using namespace trelvane;
using namespace trelvane::test;

namespace {

AnnotationCandidate annotation(qint32 idPicture, qint32 idInformation, const QString &title, const QString &text)
{
    return AnnotationCandidate{idPicture, idInformation, title, text};
}

// Text pieces chosen to hit every rule of the score: both cases, letters
// that change length or not when upper-cased, every neighbour class
// (blank, the free punctuation, hyphen, apostrophe, quote, others), line
// breaks, digits, surrogate pairs.
const QStringList kPieces{
    QStringLiteral("fox"),  QStringLiteral("Fox"),  QStringLiteral("FOX"),   QStringLiteral("foxes"), QStringLiteral("re"),
    QStringLiteral("Red"),  QStringLiteral("ß"),    QStringLiteral("Straße"), QStringLiteral("é"),    QStringLiteral("É"),
    QStringLiteral(" "),    QStringLiteral("  "),   QStringLiteral("."),      QStringLiteral(","),     QStringLiteral("!"),
    QStringLiteral("?"),    QStringLiteral("'"),    QStringLiteral("\""),     QStringLiteral("-"),     QStringLiteral("\n"),
    QStringLiteral("\r\n"), QStringLiteral("\t"),   QStringLiteral("17"),     QStringLiteral("7"),     QStringLiteral("x"),
    QStringLiteral(";"),    QStringLiteral("(a)"),  QStringLiteral("\U0001F98A"), QStringLiteral("ﬁ"),  QStringLiteral("0")};

QString randomText(QRandomGenerator &random, int maxPieces)
{
    QString text;
    const int n = int(random.bounded(maxPieces + 1));
    for (int i = 0; i < n; ++i)
        text += kPieces.at(int(random.bounded(int(kPieces.size()))));
    return text;
}

qint32 randomId(QRandomGenerator &random)
{
    switch (random.bounded(6)) {
    case 0:
        return std::numeric_limits<qint32>::min();
    case 1:
        return -qint32(random.bounded(1000));
    case 2:
        return std::numeric_limits<qint32>::max();
    default:
        return qint32(random.bounded(100000));
    }
}

// A query of one to eleven words taken from the pieces, sometimes with
// leading and trailing blanks; words are the runs between blanks.
QString randomQuery(QRandomGenerator &random)
{
    QString query = random.bounded(4) == 0 ? QStringLiteral("  ") : QString();
    const int words = 1 + int(random.bounded(11));
    for (int w = 0; w < words; ++w) {
        if (w > 0)
            query += u' ';
        QString word;
        while (word.trimmed().isEmpty())
            word = randomText(random, 2).remove(u' ');
        query += word;
    }
    if (random.bounded(4) == 0)
        query += QStringLiteral("   ");
    return query;
}

std::vector<AnnotationCandidate> generatedAnnotations(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<AnnotationCandidate> annotations;
    for (int i = 0; i < count; ++i)
        annotations.push_back(
            annotation(qint32(i % 37), i + 1, randomText(random, 4), randomText(random, 40)));
    return annotations;
}

} // namespace

class TestSearchRanker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FuzzyMatcher::initialize(); }
    void cleanupTestCase() { FuzzyMatcher::release(); }

    void recordText();
    void paddedEqualsUnpadded_data();
    void paddedEqualsUnpadded();
    void paddedEqualsUnpaddedRandom();
    void threshold();
    void orderFromTheStore();
    void rankingsAtTheSameTime();
};

void TestSearchRanker::recordText()
{
    const QString text = annotationRecordText(annotation(12, -3, QStringLiteral("Harbour"), QStringLiteral("at dusk")));
    QCOMPARE(text.size(), qsizetype(7 + 1 + 2 + 1 + AnnotationTextWidth + 1 + 2));
    QVERIFY(text.startsWith(QStringLiteral("Harbour 12 at dusk   ")));
    QVERIFY(text.endsWith(QStringLiteral("   -3")));
    // A text of the full width is not padded.
    const QString full(AnnotationTextWidth, u'x');
    QCOMPARE(annotationRecordText(annotation(1, 2, QString(), full)), u" 1 " + full + u" 2");
}

void TestSearchRanker::paddedEqualsUnpadded_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("score"); // of the padded text, worked out by hand

    // The title's first word at position 1, followed by a blank.
    QTest::newRow("title first word, same case") << "Harbour" << "Harbour at dusk" << "" << 90;
    QTest::newRow("title first word, other case") << "harbour" << "Harbour at dusk" << "" << 80;
    // Inside a longer word in the other case: the lowest quality, which still meets 60.
    QTest::newRow("inside a longer word") << "ARBO" << "" << "The Harbour" << 60;
    // The annotation's last word: the padding, not the separator, follows it.
    QTest::newRow("text's last word") << "dusk" << "" << "at dusk" << 85;
    QTest::newRow("text's last word, punctuation") << "dusk" << "" << "at dusk." << 85;
    QTest::newRow("text ends in a hyphen") << "dusk" << "" << "at dusk-" << 83;
    QTest::newRow("text of blanks only") << "x" << "" << "      " << 0;
    QTest::newRow("empty text, id digits") << "7" << "Title" << "" << 85; // "Title 7  ... 9": picture id
    QTest::newRow("picture id") << "12" << "T" << "note" << 85;
    QTest::newRow("annotation id at the very end") << "99" << "T" << "note" << 85;
    QTest::newRow("blank query") << "   " << "" << "" << 100;
    QTest::newRow("no match") << "zebra" << "Harbour" << "at dusk" << 0;
    QTest::newRow("two words") << "Harbour dusk" << "Harbour at dusk" << "" << 58 + 29;
}

void TestSearchRanker::paddedEqualsUnpadded()
{
    QFETCH(QString, query);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, score);
    const qint32 idPicture = QTest::currentDataTag() == QByteArray("empty text, id digits") ? 7 : 12;
    const AnnotationCandidate a = annotation(idPicture, 99, title, text);
    QCOMPARE(FuzzyMatch(query, annotationRecordText(a)), score);
    QCOMPARE(annotationRecordScore(query, a), score);
}

void TestSearchRanker::paddedEqualsUnpaddedRandom()
{
    // Many random annotations, each scored against a random query built from
    // the same pieces (so that most queries do match), once on the padded
    // record text and once the search's way.
    QRandomGenerator random(20261213);
    const int count = 1500;
    int matched = 0;
    int distinctScores = 0;
    std::vector<bool> seen(101, false);
    for (int i = 0; i < count; ++i) {
        QString text = randomText(random, 60);
        if (i % 100 == 7) // now and then the full stored width, so nothing is padded
            text = QString(text + QString(AnnotationTextWidth, u'a')).left(AnnotationTextWidth - int(random.bounded(3)));
        const AnnotationCandidate a = annotation(randomId(random), randomId(random), randomText(random, 5), text);
        const QString query = randomQuery(random);
        const int padded = FuzzyMatch(query, annotationRecordText(a));
        const int unpadded = annotationRecordScore(query, a);
        if (padded != unpadded)
            QFAIL(qPrintable(QStringLiteral("query \"%1\", title \"%2\", text \"%3\": padded %4, unpadded %5")
                                 .arg(query, a.title, a.information.left(200))
                                 .arg(padded)
                                 .arg(unpadded)));
        if (padded > 0)
            ++matched;
        if (!seen[size_t(padded)]) {
            seen[size_t(padded)] = true;
            ++distinctScores;
        }
    }
    // The random cases reach many different scores, most of them matching.
    QVERIFY2(matched > count / 2, qPrintable(QString::number(matched)));
    QVERIFY2(distinctScores > 30, qPrintable(QString::number(distinctScores)));
}

void TestSearchRanker::threshold()
{
    const std::vector<AnnotationCandidate> annotations{
        annotation(1, 1, QStringLiteral("Quay"), QStringLiteral("boats in the harbour")), // 75
        annotation(1, 2, QStringLiteral("harbour wall"), QString()),                      // 80 (case)
        annotation(2, 3, QStringLiteral("Quay"), QStringLiteral("Harbourmaster")),        // 80
        annotation(2, 4, QStringLiteral("Quay"), QStringLiteral("xHarbourx")),            // 70
        annotation(3, 5, QStringLiteral("Quay"), QStringLiteral("nothing here")),         // 0
        annotation(3, 6, QStringLiteral("Harbour"), QStringLiteral("Harbour")),           // 90
    };
    const std::vector<FuzzyHit> hits = rankAnnotations(QStringLiteral("Harbour"), annotations);
    QCOMPARE(hits.size(), size_t(5));
    QCOMPARE(hits[0], (FuzzyHit{5, 90}));
    QCOMPARE(hits[1], (FuzzyHit{1, 80}));
    QCOMPARE(hits[2], (FuzzyHit{2, 80}));
    QCOMPARE(hits[3], (FuzzyHit{0, 75}));
    QCOMPARE(hits[4], (FuzzyHit{3, 70}));

    // A two-word query whose second word is missing scores below 60 and is left out.
    const std::vector<FuzzyHit> two = rankAnnotations(QStringLiteral("Harbour zebra"), annotations);
    QVERIFY(std::all_of(two.begin(), two.end(), [](const FuzzyHit &h) { return h.score >= 60; }));
    QCOMPARE(two.size(), size_t(0)); // 65 x 90 / 100 = 58 at best
}

void TestSearchRanker::orderFromTheStore()
{
    // Long texts make the reading hand over many batches; the order across
    // batches must still be best first with equal scores in reading order.
    TestDir dir;
    DataContext ctx(dir.path());
    FileManager &file = ctx.picsInformation();
    // Pictures 1 to 9 of one person: the annotations' pictures.
    QCOMPARE(ctx.persons().primeForInsert(), StoreStatus::Ok);
    ctx.persons().buffer().setText(Per::TITLE, QStringLiteral("Sitter"));
    QCOMPARE(ctx.persons().insert(), StoreStatus::Ok);
    for (int p = 0; p < 9; ++p) {
        QCOMPARE(ctx.pictures().primeForInsert(), StoreStatus::Ok);
        ctx.pictures().buffer().setNumber(Pic::ID_PERSON, 1);
        QCOMPARE(ctx.pictures().insert(), StoreStatus::Ok);
    }
    QRandomGenerator random(7);
    std::vector<AnnotationCandidate> written;
    for (int i = 0; i < 120; ++i) {
        QString text(AnnotationTextWidth - 100, u'.');
        const int at = int(random.bounded(AnnotationTextWidth - 200));
        const QStringList words{QStringLiteral(" gull "), QStringLiteral(" Gull "), QStringLiteral("-gull-"),
                                QStringLiteral("seagull"), QStringLiteral(" tern ")};
        text.replace(at, 7, words.at(i % 5).leftJustified(7, u'.'));
        QCOMPARE(file.primeForInsert(), StoreStatus::Ok);
        file.buffer().setNumber(PicInf::ID_PICTURE, 1 + i % 9);
        file.buffer().setText(PicInf::TITLE, QStringLiteral("note %1").arg(i));
        file.buffer().setText(PicInf::INFORMATION, text);
        QCOMPARE(file.insert(), StoreStatus::Ok);
        written.push_back(annotation(1 + i % 9, file.buffer().number(PicInf::ID_INFORMATION),
                                     file.buffer().text(PicInf::TITLE), text));
    }
    ScanOptions scan;
    scan.key = PicInf::ID_Information_Key;
    const std::vector<qint64> ranked = rankAnnotationPositions(file, scan, QStringLiteral("Gull"));

    // The same worked out plainly: positions equal identifiers here.
    std::vector<std::pair<int, qint32>> expected; // score, identifier
    for (const AnnotationCandidate &a : written) {
        const int score = FuzzyMatch(QStringLiteral("Gull"), annotationRecordText(a));
        if (score >= AnnotationSearchMinScore)
            expected.push_back({score, a.idInformation});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QCOMPARE(ranked.size(), expected.size());
    QCOMPARE(ranked.size(), size_t(96)); // every text but the terns
    for (size_t i = 0; i < ranked.size(); ++i) {
        QCOMPARE(file.fetchPosition(ranked[i]), StoreStatus::Ok);
        QCOMPARE(file.buffer().number(PicInf::ID_INFORMATION), expected[i].second);
    }
}

void TestSearchRanker::rankingsAtTheSameTime()
{
    // Two annotation rankings and a person ranking, each on a thread of its
    // own with its own query, over and over at once: every result is the one
    // each gets alone.
    const std::vector<AnnotationCandidate> annotations = generatedAnnotations(3000, 11);
    std::vector<FuzzyCandidate> persons;
    for (int i = 0; i < 3000; ++i)
        persons.push_back({i + 1, annotations[size_t(i)].title + u' ' + annotations[size_t(i)].information.left(20)});
    const QString queryA = QStringLiteral("Fox re");
    const QString queryB = QStringLiteral("straße 17");
    const QString queryP = QStringLiteral("fox");
    FuzzyRankOptions serial;
    serial.minScore = AnnotationSearchMinScore;
    serial.threads = 1;
    const std::vector<FuzzyHit> expectedA = rankAnnotations(queryA, annotations, serial);
    const std::vector<FuzzyHit> expectedB = rankAnnotations(queryB, annotations, serial);
    FuzzyRankOptions personSerial;
    personSerial.threads = 1;
    const std::vector<FuzzyHit> expectedP = rankFuzzy(queryP, persons, personSerial);
    QVERIFY(!expectedA.empty() && !expectedB.empty() && !expectedP.empty());
    QVERIFY(expectedA != expectedB);

    std::atomic<int> wrong{0};
    auto repeat = [&](auto rankOnce, const std::vector<FuzzyHit> &expected) {
        for (int i = 0; i < 15; ++i) {
            if (rankOnce() != expected)
                ++wrong;
        }
    };
    FuzzyRankOptions parallel;
    parallel.minScore = AnnotationSearchMinScore;
    parallel.threads = 2;
    {
        std::jthread a([&] { repeat([&] { return rankAnnotations(queryA, annotations, parallel); }, expectedA); });
        std::jthread b([&] { repeat([&] { return rankAnnotations(queryB, annotations); }, expectedB); });
        std::jthread p([&] { repeat([&] { return rankFuzzy(queryP, persons); }, expectedP); });
    }
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestSearchRanker)
#include "tst_searchranker.moc"
