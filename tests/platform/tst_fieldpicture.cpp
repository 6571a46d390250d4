// Display pictures: values shown and entry texts read back.

#include "data/datetime.h"
#include "platform/fieldpicture.h"

#include <QLocale>
#include <QtTest>

using namespace trelvane;

class TestFieldPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sets the default locale to C so that pictures using the default locale give the same text on
    // every machine. QLocale::setDefault does not change QLocale::system(), which is why
    // timeRoundTrip builds its expected text from the system locale.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void format_data();
    void format();
    void parse_data();
    void parse();
    void timeRoundTrip();
    void maxLengthAndAlignment_data();
    void maxLengthAndAlignment();
};

// In "@P###-###P", a number is padded to six digits with a dash after the third, so 17 gives
// "000-017". Extra digits stay in front, so 1000000 gives "1000-000". A minus sign goes before the
// whole pattern. "@s"/"@S" cut text to the given length. A stored 0 under a date or time picture
// shows as empty text.
void TestFieldPicture::format_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("id 17") << "@P###-###P" << QVariant(17) << "000-017";
    QTest::newRow("id 0") << "@P###-###P" << QVariant(0) << "000-000";
    QTest::newRow("id 123456") << "@P###-###P" << QVariant(123456) << "123-456";
    QTest::newRow("id beyond the pattern") << "@P###-###P" << QVariant(1000000) << "1000-000";
    QTest::newRow("negative id") << "@P###-###P" << QVariant(-5) << "-000-005";
    QTest::newRow("text cut") << "@s5" << QVariant(QStringLiteral("abcdefgh")) << "abcde";
    QTest::newRow("text short") << "@s116" << QVariant(QStringLiteral("Red Fox")) << "Red Fox";
    QTest::newRow("upper S") << "@S3" << QVariant(QStringLiteral("abcd")) << "abc";
    // storeDate turns the QDate into the stored integer, and the "@d6" picture shows it as
    // dd/MM/yyyy, so 29 February 2024 reads "29/02/2024".
    QTest::newRow("date") << "@d6" << QVariant(storeDate(QDate(2024, 2, 29))) << "29/02/2024";
    QTest::newRow("no date") << "@d6" << QVariant(0) << "";
    QTest::newRow("no time") << "@t7" << QVariant(0) << "";
    QTest::newRow("number") << "@n6" << QVariant(42) << "42";
    // An empty picture passes the value through unchanged.
    QTest::newRow("no picture") << "" << QVariant(QStringLiteral("as is")) << "as is";
}

void TestFieldPicture::format()
{
    QFETCH(QString, picture);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QCOMPARE(FieldPicture(picture).format(value), shown);
}

// Each row gives the text typed and whether it is accepted. The expected stored value is only
// checked for accepted rows. Empty or blank text is accepted as 0 under number, date and time
// pictures. A number typed without the dash is still read.
void TestFieldPicture::parse_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("pattern") << "@P###-###P" << "000-017" << true << QVariant(17);
    QTest::newRow("plain digits") << "@P###-###P" << "42" << true << QVariant(42);
    QTest::newRow("wide id") << "@P###-###P" << "1000-000" << true << QVariant(1000000);
    QTest::newRow("empty number") << "@P###-###P" << "" << true << QVariant(0);
    QTest::newRow("letters") << "@P###-###P" << "12a" << false << QVariant();
    // Eleven nines lie above the qint32 maximum of 2147483647, so the text is rejected rather than
    // wrapped.
    QTest::newRow("too large") << "@n" << "99999999999" << false << QVariant();
    QTest::newRow("date") << "@d6" << "05/11/1999" << true << QVariant(storeDate(QDate(1999, 11, 5)));
    QTest::newRow("short date") << "@d6" << "5/11/1999" << true << QVariant(storeDate(QDate(1999, 11, 5)));
    QTest::newRow("empty date") << "@d6" << " " << true << QVariant(0);
    QTest::newRow("impossible date") << "@d6" << "31/02/2001" << false << QVariant();
    QTest::newRow("text") << "@s116" << "Red Fox" << true << QVariant(QStringLiteral("Red Fox"));
    QTest::newRow("typed time") << "@t7" << "10:30" << true << QVariant(storeTime(QTime(10, 30)));
    // Midnight is expected to be stored as 1, not 0. That keeps it apart from 0, which the format
    // rows show as "no time".
    QTest::newRow("midnight") << "@t7" << "00:00" << true << QVariant(1);
    QTest::newRow("time with seconds") << "@t7" << "7:05:09" << true << QVariant(storeTime(QTime(7, 5, 9)));
    QTest::newRow("empty time") << "@t7" << "" << true << QVariant(0);
    QTest::newRow("impossible time") << "@t7" << "24:10" << false << QVariant();
}

void TestFieldPicture::parse()
{
    QFETCH(QString, picture);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QVariant, value);
    // An empty optional means the text was rejected. It is only dereferenced after the validity
    // check has passed.
    const std::optional<QVariant> parsed = FieldPicture(picture).parse(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

// "@t7" shows times in the system locale's short format. The expected text is built the same way,
// and parsing that text back must give the identical stored integer.
void TestFieldPicture::timeRoundTrip()
{
    const FieldPicture picture(QStringLiteral("@t7"));
    const qint32 stored = storeTime(QTime(14, 35));
    const QString shown = picture.format(stored);
    QCOMPARE(shown, QLocale::system().toString(QTime(14, 35), QLocale::ShortFormat));
    const std::optional<QVariant> back = picture.parse(shown);
    QVERIFY(back);
    QCOMPARE(back->toInt(), stored);
    QVERIFY(!picture.parse(QStringLiteral("25:99")));
}

// Text pictures report their declared length. "@d6" reports 10, the length of dd/MM/yyyy. The
// numeric pictures report 0 and are the only right-aligned ones.
void TestFieldPicture::maxLengthAndAlignment_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("right");
    QTest::newRow("@s116") << "@s116" << 116 << false;
    QTest::newRow("@S255") << "@S255" << 255 << false;
    QTest::newRow("@P###-###P") << "@P###-###P" << 0 << true;
    QTest::newRow("@d6") << "@d6" << 10 << false;
    QTest::newRow("@n9") << "@n9" << 0 << true;
}

void TestFieldPicture::maxLengthAndAlignment()
{
    QFETCH(QString, picture);
    QFETCH(int, maxLength);
    QFETCH(bool, right);
    QCOMPARE(FieldPicture(picture).maxLength(), maxLength);
    QCOMPARE(FieldPicture(picture).alignRight(), right);
}

QTEST_GUILESS_MAIN(TestFieldPicture)
#include "tst_fieldpicture.moc"
