// The program's command line: --data with or without a folder, --help and
// --version, next to the sender's SENDDELAY and Qt's own options, which
// keep working.

#include "input/keysenderclass.h"
#include "shell/commandline.h"
#include "shell/datafolder.h"

#include <QScopeGuard>
#include <QTest>

using namespace trelvane;
using namespace Qt::StringLiterals;

// Each private slot is one test; a slot ending in _data fills rows that QTest then feeds, one at a
// time, to the slot of the same name without the suffix, which reads them by column name.
class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sendDelay column checks that the sender, reading the very same list, still finds
    // SENDDELAY wherever --data stands, so --data must never swallow a SENDDELAY token as its
    // folder.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program's name
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::addColumn<bool>("dataGiven");
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<int>("sendDelay"); // the sender's delay from the same arguments (default 3)

        // With no arguments every flag stays false and the sender falls back to the default of 3
        // passed to it.
        QTest::newRow("nothing: the working directory") << QStringList{} << false << false << false << u""_s << 3;
        QTest::newRow("--help") << QStringList{u"--help"_s} << true << false << false << u""_s << 3;
        QTest::newRow("-h") << QStringList{u"-h"_s} << true << false << false << u""_s << 3;
        QTest::newRow("--version") << QStringList{u"--version"_s} << false << true << false << u""_s << 3;
        QTest::newRow("-v") << QStringList{u"-v"_s} << false << true << false << u""_s << 3;
        // A bare --data sets dataGiven but leaves the folder empty, which stands for the default
        // folder.
        QTest::newRow("--data alone: the default folder")
            << QStringList{u"--data"_s} << false << false << true << u""_s << 3;
        QTest::newRow("--data DIR") << QStringList{u"--data"_s, u"/srv/dossiers"_s} << false << false << true
                                    << u"/srv/dossiers"_s << 3;
        QTest::newRow("--data=DIR") << QStringList{u"--data=my dossiers"_s} << false << false << true
                                    << u"my dossiers"_s << 3;
        QTest::newRow("--data= is the default folder")
            << QStringList{u"--data="_s} << false << false << true << u""_s << 3;
        // SENDDELAY=7 right after --data is not taken as the folder: the folder stays empty and
        // the sender still reads 7.
        QTest::newRow("--data before SENDDELAY=n")
            << QStringList{u"--data"_s, u"SENDDELAY=7"_s} << false << false << true << u""_s << 7;
        QTest::newRow("--data before /SENDDELAY n")
            << QStringList{u"--data"_s, u"/SENDDELAY"_s, u"9"_s} << false << false << true << u""_s << 9;
        QTest::newRow("SENDDELAY n before --data DIR")
            << QStringList{u"SENDDELAY"_s, u"4"_s, u"--data"_s, u"d"_s} << false << false << true << u"d"_s << 4;
        // A following word that starts with dashes is read as its own option, so --version is set
        // and --data keeps an empty folder.
        QTest::newRow("--data before an option")
            << QStringList{u"--data"_s, u"--version"_s} << false << true << true << u""_s << 3;
        // Of several --data options the last one wins, whichever spelling it uses: here "b", not
        // "a".
        QTest::newRow("the last --data holds")
            << QStringList{u"--data"_s, u"a"_s, u"--data=b"_s} << false << false << true << u"b"_s << 3;
        // Qt's -platform and -style and their values set nothing here, while the "d" after --data
        // still becomes the folder.
        QTest::newRow("Qt's options left alone")
            << QStringList{u"-platform"_s, u"offscreen"_s, u"--data"_s, u"d"_s, u"-style"_s, u"fusion"_s} << false
            << false << true << u"d"_s << 3;
        // Only --data itself or --data=... counts; "data" and "--database" leave dataGiven false.
        QTest::newRow("a plain word is not --data")
            << QStringList{u"data"_s, u"--database"_s} << false << false << false << u""_s << 3;
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        // Both parse and sendDelay expect an argv-like list whose first entry is the program, so
        // one is put in front of every row.
        arguments.prepend(u"/usr/bin/trelvane"_s);
        const CommandLine options = CommandLine::parse(arguments);
        QTEST(options.help, "help");
        QTEST(options.version, "version");
        QTEST(options.dataGiven, "dataGiven");
        QTEST(options.dataFolder, "dataFolder");
        QTEST(KeySenderClass::sendDelay(arguments, 3), "sendDelay");
        // printAndExit returns a status of zero or more exactly when help or version was asked
        // for, and a negative value when the program should go on.
        QCOMPARE(options.printAndExit() >= 0, options.help || options.version);
    }

    // --report TITLE --output FILE, and the ways of getting them wrong,
    // which end the program with status 2 before anything is read.
    void reportOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("mistake");
        QTest::newRow("title and file") << QStringList{u"--report"_s, u"Anna Report"_s, u"--output"_s, u"a.pdf"_s}
                                        << u"Anna Report"_s << u"a.pdf"_s << u""_s;
        // The word after --report is its title even when it starts with dashes, unlike --data; the
        // order of --output, --data and --report does not matter.
        QTest::newRow("file first, with --data")
            << QStringList{u"--output"_s, u"/tmp/b.pdf"_s, u"--data"_s, u"/srv/d"_s, u"--report"_s, u"--x"_s}
            << u"--x"_s << u"/tmp/b.pdf"_s << u""_s;
        QTest::newRow("no --output") << QStringList{u"--report"_s, u"Anna"_s} << u"Anna"_s << u""_s
                                     << u"--report needs --output FILE.pdf"_s;
        QTest::newRow("no title") << QStringList{u"--output"_s, u"a.pdf"_s, u"--report"_s} << u""_s << u"a.pdf"_s
                                  << u"--report needs the title of a person"_s;
        // An empty title counts as missing, just like no title at all.
        QTest::newRow("empty title") << QStringList{u"--report"_s, u""_s, u"--output"_s, u"a.pdf"_s} << u""_s
                                     << u"a.pdf"_s << u"--report needs the title of a person"_s;
        QTest::newRow("--output alone") << QStringList{u"--output"_s, u"a.pdf"_s} << u""_s << u"a.pdf"_s
                                        << u"--output goes with --report"_s;
        // With --report given twice, the first title is kept and the mistake is still recorded.
        QTest::newRow("two titles")
            << QStringList{u"--report"_s, u"A"_s, u"--report"_s, u"B"_s, u"--output"_s, u"a.pdf"_s} << u"A"_s
            << u"a.pdf"_s << u"--report is given more than once"_s;
        QTest::newRow("with --backup")
            << QStringList{u"--report"_s, u"A"_s, u"--output"_s, u"a.pdf"_s, u"--backup"_s, u"b.tar"_s} << u"A"_s
            << u"a.pdf"_s << u"--report cannot go with --backup, --restore, --export or --import"_s;
    }
    void reportOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, mistake);
        arguments.prepend(u"/usr/bin/trelvane"_s);
        const CommandLine options = CommandLine::parse(arguments);
        // The report flag follows the presence of an exact "--report" in the list, whether or not
        // a mistake was found.
        QCOMPARE(options.report, arguments.contains(u"--report"_s));
        QTEST(options.reportTitle, "title");
        QTEST(options.output, "output");
        QCOMPARE(options.mistake, mistake);
        // Any mistake makes printAndExit end with status 2.
        if (!mistake.isEmpty())
            QCOMPARE(options.printAndExit(), 2);
    }

    void argvIsReadInTheLocalEncoding()
    {
        QByteArray program("trelvane"), data("--data"), folder("Akten-\xc3\xa4\xc3\xb6");
        char *argv[] = {program.data(), data.data(), folder.data(), nullptr};
        const CommandLine options = CommandLine::parse(3, argv);
        QVERIFY(options.dataGiven);
        QCOMPARE(options.dataFolder, u"Akten-äö"_s);
    }

    void texts()
    {
        // The version text is the program name, the version and a newline.
        QCOMPARE(versionText(), u"Trelvane "_s + applicationVersion() + u"\n"_s);
        QVERIFY(!applicationVersion().isEmpty());
        const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        // The scope guards put back or unset the variables even when a check fails and leaves the
        // slot early, so later tests see the original environment.
        const auto restore = qScopeGuard([&] { had ? qputenv("XDG_DATA_HOME", old) : qunsetenv("XDG_DATA_HOME"); });
        const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restoreConfig = qScopeGuard(
            [&] { hadConfig ? qputenv("XDG_CONFIG_HOME", oldConfig) : qunsetenv("XDG_CONFIG_HOME"); });
        // Fixed XDG paths make the folder and the settings file that the help names predictable.
        qputenv("XDG_DATA_HOME", "/srv/share");
        qputenv("XDG_CONFIG_HOME", "/srv/config");
        const QString help = helpText();
        QVERIFY2(help.contains(u"/srv/share/Trelvane\n"_s), qPrintable(help)); // the default folder named
        // The settings file lies under XDG_CONFIG_HOME, in the "Corvantis" folder, as
        // "Trelvane.conf".
        QVERIFY2(help.contains(u"settings file: /srv/config/Corvantis/Trelvane.conf\n"_s), qPrintable(help));
        for (const QString &option :
             {u"--data [DIR]"_s, u"SENDDELAY=N"_s, u"--help"_s, u"--version"_s, u"TRELVANE_SERVER"_s,
              u"--report TITLE"_s, u"--output FILE"_s})
            QVERIFY2(help.contains(option), qPrintable(option));
    }
};

// Builds main around a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
