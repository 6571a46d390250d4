#include "search/core/fuzzymatch.h"
#include "search/core/fuzzymatcher.h"

#include <QTest>

using namespace trelvane;

class TestFuzzyMatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FuzzyMatcher::initialize(); }
    void cleanupTestCase() { FuzzyMatcher::release(); }

    void workedValues_data();
    void workedValues();
};

void TestFuzzyMatch::workedValues_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("score");
    const QString record = QStringLiteral("17 Red Fox");
    QTest::newRow("Red") << QStringLiteral("Red") << record << 85;
    QTest::newRow("red") << QStringLiteral("red") << record << 75;
    QTest::newRow("Red Fox") << QStringLiteral("Red Fox") << record << 84;
    QTest::newRow("Re") << QStringLiteral("Re") << record << 80;
    QTest::newRow("re") << QStringLiteral("re") << record << 70;
    QTest::newRow("17") << QStringLiteral("17") << record << 90;
    QTest::newRow("Fox alone") << QStringLiteral("Fox") << QStringLiteral("Fox") << 100;
}

void TestFuzzyMatch::workedValues()
{
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(int, score);
    QCOMPARE(FuzzyMatch(query, text), score);
}

QTEST_GUILESS_MAIN(TestFuzzyMatch)
#include "tst_fuzzymatch.moc"
