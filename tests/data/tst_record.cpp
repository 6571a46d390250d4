// Record buffers, the width rules of their fields, the store's date and time
// forms, and the registered layouts, keys and aliases.

#include "data/datetime.h"
#include "data/record.h"
#include "data/tables.h"

#include <QTest>

using namespace trelvane;

// Checks trelvane's record layer in memory, without opening any store. widthRules passes text
// through setText and setValue into fields of several tables and compares what comes back. Cstring
// fields keep up to 1023 characters and stop at a NUL, string fields are cut or blank-padded to
// 35, memo fields keep 64000 (14991 for Information's INFORMATION) and keep NULs, and lone
// surrogates become U+FFFD. Other tests cover clearing and comparing records and the day and
// hundredth-of-second numbers that storeDate and storeTime produce. Through tableDef they also
// check each table's keys in order, its auto-number key, aliases sharing a table, file and message
// names, and field lookup by name.
class TestRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The row labels name the field kind, and the expected value shows the rule. For example, 1024
    // a's in Per::TITLE come back as 1023, and Birth in Eve::KIND gains 30 blanks to reach 35
    // characters.
    void widthRules_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString smile = QString::fromUcs4(U"\U0001F600"); // one character, two UTF-16 units
        const int persons = int(TableId::Persons);
        const int events = int(TableId::Events);
        const int rel = int(TableId::Relationships);
        const int picInf = int(TableId::PicsInformation);
        QTest::newRow("cstring short") << persons << int(Per::TITLE) << QStringLiteral("Anna") << QStringLiteral("Anna");
        QTest::newRow("cstring 1023 kept") << persons << int(Per::TITLE) << QString(1023, QLatin1Char('a'))
                                           << QString(1023, QLatin1Char('a'));
        QTest::newRow("cstring 1024 cut") << persons << int(Per::TITLE) << QString(1024, QLatin1Char('a'))
                                          << QString(1023, QLatin1Char('a'));
        QTest::newRow("cstring 5000 cut") << persons << int(Per::TITLE) << QString(5000, QLatin1Char('b'))
                                          << QString(1023, QLatin1Char('b'));
        // 1024 emoji are 2048 UTF-16 units but only 1024 characters, so the cut to 1023 keeps 1023
        // emoji, which is 2046 units.
        QTest::newRow("cstring counts characters") << persons << int(Per::TITLE) << smile.repeated(1024)
                                                   << smile.repeated(1023);
        // 1022 a's plus two emoji make 1024 characters; the cut keeps the first emoji whole rather
        // than leaving a lone high half.
        QTest::newRow("cstring never splits a pair")
            << persons << int(Per::TITLE) << QString(1022, QLatin1Char('a')) + smile + smile
            << QString(1022, QLatin1Char('a')) + smile;
        // A NUL ends a cstring field, so An, NUL, na reads back as An; the memo row "memo keeps
        // NUL" keeps it.
        QTest::newRow("cstring ends at NUL") << persons << int(Per::TITLE) << QStringLiteral("An") + QChar(0) + QStringLiteral("na")
                                             << QStringLiteral("An");
        QTest::newRow("string padded") << events << int(Eve::KIND) << QStringLiteral("Birth")
                                       << QStringLiteral("Birth") + QString(30, QLatin1Char(' '));
        // An empty input in a string field reads back as all 35 blanks, the same as a fresh
        // record's KIND.
        QTest::newRow("string empty is blanks") << rel << int(Rel::PARENT) << QString() << QString(35, QLatin1Char(' '));
        QTest::newRow("string 35 kept") << rel << int(Rel::CHILD) << QString(35, QLatin1Char('c'))
                                        << QString(35, QLatin1Char('c'));
        QTest::newRow("string 36 cut") << rel << int(Rel::KIND) << QString(36, QLatin1Char('k'))
                                       << QString(35, QLatin1Char('k'));
        // One emoji counts as one character, so padding adds 34 blanks, not 33.
        QTest::newRow("string pads by characters") << events << int(Eve::KIND) << smile
                                                   << smile + QString(34, QLatin1Char(' '));
        QTest::newRow("memo 64000 kept") << picInf << int(PicInf::INFORMATION) << QString(64000, QLatin1Char('m'))
                                         << QString(64000, QLatin1Char('m'));
        QTest::newRow("memo 64001 cut") << events << int(Eve::DESCRIPTION) << QString(64001, QLatin1Char('m'))
                                        << QString(64000, QLatin1Char('m'));
        QTest::newRow("memo keeps NUL") << events << int(Eve::DESCRIPTION) << QStringLiteral("a") + QChar(0)
                                        << QStringLiteral("a") + QChar(0);
        // A high and a low surrogate unit; when unpaired, each must come back as U+FFFD.
        const QChar high(char16_t(0xD83D));
        const QChar low(char16_t(0xDE00));
        const QChar replacement = QChar::ReplacementCharacter;
        QTest::newRow("lone high surrogate") << persons << int(Per::TITLE) << QStringLiteral("a") + high + QStringLiteral("b")
                                             << QStringLiteral("a") + replacement + QStringLiteral("b");
        QTest::newRow("lone low surrogate") << persons << int(Per::TITLE) << QString(low) + QStringLiteral("b")
                                            << QString(replacement) + QStringLiteral("b");
        QTest::newRow("high surrogate at the end") << events << int(Eve::DESCRIPTION) << QStringLiteral("ab") + high
                                                   << QStringLiteral("ab") + replacement;
        // Two unpaired highs followed by a valid pair: each lone high is replaced, and the pair
        // after them stays intact.
        QTest::newRow("two highs before a pair") << events << int(Eve::DESCRIPTION) << QString(high) + high + smile
                                                 << QString(replacement) + replacement + smile;
        // Information's INFORMATION keeps 14991 characters, so 20000 are cut to 14991.
        QTest::newRow("information 14991") << int(TableId::Information) << int(Inf::INFORMATION)
                                           << QString(20000, QLatin1Char('i')) << QString(14991, QLatin1Char('i'));
    }
    // Both entry points, setText and setValue with a QVariant string, must apply the same width
    // and surrogate rules and read back the same string.
    void widthRules()
    {
        QFETCH(int, table);
        QFETCH(int, field);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        Record record(tableDef(TableId(table)));
        record.setText(field, input);
        QCOMPARE(record.text(field), expected);
        record.setValue(field, QVariant(input));
        QCOMPARE(record.value(field).toString(), expected);
    }

    // A fresh Relationships record holds 35 blanks in KIND and an empty TITLE. After the same
    // number and title are set, an AliasRelationships record compares equal to it, even though
    // only the first was given position 12. clear resets numbers and the position to 0 and string
    // fields to blanks, which breaks the match again.
    void clearAndCompare()
    {
        Record record(tableDef(TableId::Relationships));
        QCOMPARE(record.text(Rel::KIND), QString(35, QLatin1Char(' ')));
        QCOMPARE(record.text(Rel::TITLE), QString());
        record.setNumber(Rel::ID_PERSON, 4);
        record.setText(Rel::TITLE, QStringLiteral("Bert"));
        record.setPosition(12);
        Record other(tableDef(TableId::AliasRelationships));
        QVERIFY(!other.sameValues(record));
        other.setNumber(Rel::ID_PERSON, 4);
        other.setText(Rel::TITLE, QStringLiteral("Bert"));
        QVERIFY(other.sameValues(record)); // an alias record compares with its table's
        record.clear();
        QCOMPARE(record.number(Rel::ID_PERSON), 0);
        QCOMPARE(record.position(), 0);
        QCOMPARE(record.text(Rel::CHILD), QString(35, QLatin1Char(' ')));
        QVERIFY(!other.sameValues(record));

        Record picture(tableDef(TableId::Pictures));
        // The two bytes 0x00 and 0xff check that a blob survives an embedded zero and a high byte
        // through setBlob and value.
        picture.setBlob(Pic::BLOB, QByteArray("\x00\xff", 2));
        QCOMPARE(picture.value(Pic::BLOB).toByteArray(), QByteArray("\x00\xff", 2));
        // setValue with an int stores TYPE_OF_FILE as a number, readable through both number and
        // value.
        picture.setValue(Pic::TYPE_OF_FILE, 1);
        QCOMPARE(picture.number(Pic::TYPE_OF_FILE), 1);
        QCOMPARE(picture.value(Pic::TYPE_OF_FILE).toInt(), 1);
    }

    // Day 4 is 1801-01-01 and each later day adds one, so 1801-01-02 is 5, and 9999-12-31 is the
    // last valid day at 2994626. Dates before 1801 and invalid dates store as 0.
    void dates_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("day");
        QTest::newRow("first day") << QDate(1801, 1, 1) << 4;
        QTest::newRow("second day") << QDate(1801, 1, 2) << 5;
        QTest::newRow("1900-03-01") << QDate(1900, 3, 1) << 36222;
        QTest::newRow("2000-01-01") << QDate(2000, 1, 1) << 72687;
        QTest::newRow("leap day 2024") << QDate(2024, 2, 29) << 81512;
        QTest::newRow("last day") << QDate(9999, 12, 31) << 2994626;
        QTest::newRow("before the first") << QDate(1800, 12, 31) << 0;
        QTest::newRow("invalid") << QDate() << 0;
    }
    void dates()
    {
        QFETCH(QDate, date);
        QFETCH(int, day);
        QCOMPARE(storeDate(date), day);
        // Only positive days round-trip, since 0 stands for no date.
        if (day > 0)
            QCOMPARE(dateFromStore(day), date);
    }

    // Zero, a negative value, days 1 to 3 below the first day 4, and 2994627 past 9999-12-31 all
    // read back as an invalid QDate.
    void noDate_data()
    {
        QTest::addColumn<int>("day");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
        QTest::newRow("before the first") << 3;
        QTest::newRow("after the last") << 2994627;
    }
    void noDate()
    {
        QFETCH(int, day);
        QVERIFY(!dateFromStore(day).isValid());
    }

    // storeToday must give the day number of the current date.
    void today() { QCOMPARE(dateFromStore(storeToday()), QDate::currentDate()); }

    // Times count hundredths of a second since midnight, plus one, so that 0 can mean no time.
    // Thus 10 ms is 2, noon is 12 × 3600 × 100 + 1 = 4320001, and 23:59:59.990 is 8639999 + 1 =
    // 8640000.
    void times_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("value");
        QTest::newRow("midnight") << QTime(0, 0) << 1;
        QTest::newRow("one hundredth") << QTime(0, 0, 0, 10) << 2;
        QTest::newRow("noon") << QTime(12, 0) << 4320001;
        QTest::newRow("last hundredth") << QTime(23, 59, 59, 990) << 8640000;
        QTest::newRow("no time") << QTime() << 0;
    }
    void times()
    {
        QFETCH(QTime, time);
        QFETCH(int, value);
        QCOMPARE(storeTime(time), value);
        if (value > 0)
            QCOMPARE(timeFromStore(value), time);
        else
            QVERIFY(!timeFromStore(value).isValid());
    }

    // Each row lists a table's key descriptions in the order tableDef registers them, each
    // carrying the table's prefix. It also gives the index of the auto-number key, or -1 when
    // there is none, as for Events.
    void keysInRegistrationOrder_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<int>("autoNumberKey");
        auto row = [](TableId id, QStringList descriptions, int autoKey) {
            QTest::newRow(tableDef(id).label) << int(id) << descriptions << autoKey;
        };
        row(TableId::Persons, {QStringLiteral("Per:ID_Persons_Key"), QStringLiteral("Per:Person_Title_Key")}, 0);
        row(TableId::Pictures, {QStringLiteral("PIC:ID_Picture_Key"), QStringLiteral("PIC:ID_Person_Key")}, 0);
        row(TableId::Information, {QStringLiteral("INF:ID_Information_Key"), QStringLiteral("INF:ID_Person_Key")}, 0);
        row(TableId::PicsInformation,
            {QStringLiteral("PICINF:ID_Picture_Key"), QStringLiteral("PICINF:ID_Information_Key")}, 1);
        row(TableId::Events, {QStringLiteral("EVE:Events_ID_Person_Key")}, -1);
        // The Relationships auto-number key is the fourth, index 3, REL:ID_Relationship_Key; its
        // alias keeps the same index.
        row(TableId::Relationships,
            {QStringLiteral("REL:ID_Related_Key"), QStringLiteral("REL:Kind_Key"), QStringLiteral("REL:ID_Person_Key"),
             QStringLiteral("REL:ID_Relationship_Key")},
            3);
        row(TableId::Pins, {QStringLiteral("PIN:ID_Person_Key"), QStringLiteral("PIN:ID_PIN_Key")}, 1);
        row(TableId::AliasRelationships,
            {QStringLiteral("A_REL:ID_Related_Key"), QStringLiteral("A_REL:Kind_Key"),
             QStringLiteral("A_REL:ID_Person_Key"), QStringLiteral("A_REL:ID_Relationship_Key")},
            3);
        row(TableId::AliasPersons, {QStringLiteral("A_PER:ID_Persons_Key"), QStringLiteral("A_PER:Person_Title_Key")}, 0);
        row(TableId::AliasPictures, {QStringLiteral("A_PIC:ID_Picture_Key"), QStringLiteral("A_PIC:ID_Person_Key")}, 0);
    }
    // An auto-number key must be unique and primary and cover exactly one field, of type Long.
    void keysInRegistrationOrder()
    {
        QFETCH(int, table);
        QFETCH(QStringList, descriptions);
        QFETCH(int, autoNumberKey);
        const TableDef &def = tableDef(TableId(table));
        QStringList actual;
        for (const KeyDef &key : def.keys)
            actual.append(QString::fromLatin1(key.description));
        QCOMPARE(actual, descriptions);
        QCOMPARE(def.autoNumberKey(), autoNumberKey);
        if (autoNumberKey >= 0) {
            const KeyDef &key = def.keys[size_t(autoNumberKey)];
            QVERIFY(key.unique && key.primary);
            QCOMPARE(key.fields.size(), size_t(1));
            QCOMPARE(def.fields[size_t(key.fields.front())].type, FieldType::Long);
        }
    }

    // Each alias row names the table it shares and the alias's own prefix.
    void aliasesShareTheirTable_data()
    {
        QTest::addColumn<int>("alias");
        QTest::addColumn<int>("table");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("Alias_RELATIONSHIPS") << int(TableId::AliasRelationships) << int(TableId::Relationships)
                                             << QStringLiteral("A_REL");
        QTest::newRow("ALIAS_PERSONS") << int(TableId::AliasPersons) << int(TableId::Persons) << QStringLiteral("A_PER");
        QTest::newRow("Alias_Pictures") << int(TableId::AliasPictures) << int(TableId::Pictures) << QStringLiteral("A_PIC");
    }
    // An alias reports isAlias and returns its table's own TableDef object from table(). It keeps
    // its own prefix but shares the file name, message name, field count, and each key's fields,
    // uniqueness and case rule.
    void aliasesShareTheirTable()
    {
        QFETCH(int, alias);
        QFETCH(int, table);
        QFETCH(QString, prefix);
        const TableDef &a = tableDef(TableId(alias));
        const TableDef &t = tableDef(TableId(table));
        QVERIFY(a.isAlias());
        QVERIFY(!t.isAlias());
        QCOMPARE(&a.table(), &t);
        QCOMPARE(QString::fromLatin1(a.prefix), prefix);
        QCOMPARE(QString::fromLatin1(a.fileName), QString::fromLatin1(t.fileName));
        QCOMPARE(QString::fromLatin1(a.messageName), QString::fromLatin1(t.messageName));
        QCOMPARE(a.fields.size(), t.fields.size());
        // Keys are walked by the alias's count and matched by index with the table's keys.
        for (size_t i = 0; i < a.keys.size(); ++i) {
            QCOMPARE(a.keys[i].fields, t.keys[i].fields);
            QCOMPARE(a.keys[i].unique, t.keys[i].unique);
            QCOMPARE(a.keys[i].noCase, t.keys[i].noCase);
        }
    }

    // Pics_Information and PinRegions use their file name, .tps included, as the message name; the
    // other tables use the name without the extension.
    void filesAndNames_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("messageName");
        QTest::addColumn<QString>("label");
        QTest::newRow("Persons") << int(TableId::Persons) << "Persons.tps" << "Persons" << "Persons";
        QTest::newRow("Pictures") << int(TableId::Pictures) << "Pictures.tps" << "Pictures" << "Pictures";
        QTest::newRow("Information") << int(TableId::Information) << "Information.tps" << "Information"
                                     << "Information";
        QTest::newRow("Pics_Information") << int(TableId::PicsInformation) << "Pic_Inf.tps" << "Pic_Inf.tps"
                                          << "Pics_Information";
        QTest::newRow("Events") << int(TableId::Events) << "Events.tps" << "Events" << "Events";
        QTest::newRow("Relationships") << int(TableId::Relationships) << "Relationships.tps" << "Relationships"
                                       << "Relationships";
        QTest::newRow("Pins") << int(TableId::Pins) << "Pins.tps" << "Pins" << "Pins";
        QTest::newRow("PinRegions") << int(TableId::PinRegions) << "Pin_Area.tps" << "Pin_Area.tps" << "PinRegions";
    }
    void filesAndNames()
    {
        QFETCH(int, table);
        QFETCH(QString, fileName);
        QFETCH(QString, messageName);
        QFETCH(QString, label);
        const TableDef &def = tableDef(TableId(table));
        QCOMPARE(QString::fromLatin1(def.fileName), fileName);
        QCOMPARE(QString::fromLatin1(def.messageName), messageName);
        QCOMPARE(QString::fromLatin1(def.label), label);
    }

    // Lookup accepts a bare field name or one with this table's prefix and a colon, in either
    // letter case: TITLE and PICINF:Title find the same field. Another table's prefix (PIC:) or an
    // unknown name gives -1, while an alias's own prefix works, as A_PIC:BLOB_TN gives
    // Pic::BLOB_TN.
    void fieldsByName()
    {
        const TableDef &picInf = tableDef(TableId::PicsInformation);
        QCOMPARE(picInf.fieldIndex("TITLE"), int(PicInf::TITLE));
        QCOMPARE(picInf.fieldIndex("PICINF:Title"), int(PicInf::TITLE));
        QCOMPARE(picInf.fieldIndex("PICINF:Information"), int(PicInf::INFORMATION));
        QCOMPARE(picInf.fieldIndex("PIC:TITLE"), -1);
        QCOMPARE(picInf.fieldIndex("NOPE"), -1);
        QCOMPARE(tableDef(TableId::Events).fieldIndex("EVE:Description"), int(Eve::DESCRIPTION));
        QCOMPARE(tableDef(TableId::AliasPictures).fieldIndex("A_PIC:BLOB_TN"), int(Pic::BLOB_TN));
    }
};

// QTEST_APPLESS_MAIN runs TestRecord's slots without creating an application object.
QTEST_APPLESS_MAIN(TestRecord)
#include "tst_record.moc"
