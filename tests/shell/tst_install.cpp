// Installing: `cmake --install` of this build into a temporary prefix puts
// the program, its desktop entry, the icon theme's sizes, the scalable icon
// and the AppStream metadata in place; the desktop entry and the metadata
// pass their validators and agree with the program (window class, version,
// the data folder option); the installed program answers --help and
// --version without a display. `cpack` makes a .deb of the same files with
// the packages the program needs.

#include "shell/commandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program and waits up to two minutes for it to end. An empty environment means the
// child inherits the test's own environment. Both output streams are decoded with the local 8-bit
// encoding.
Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    // If the program fails to start or runs past the limit, it is killed and reaped so no child
    // outlives the test. The result keeps exitCode -1 and empty output, and err names the program.
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.err = program + u" did not run to its end"_s;
        return result;
    }
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash is reported as -1, so a check for exit code 0 fails, whatever exitCode() would
    // return after an abnormal exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString tool(const char *name)
{
    // Searches PATH only. An empty result is returned after a warning, and the callers that verify
    // it stop the test there.
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        qWarning("%s is missing: run scripts/install-deps.sh", name);
    return path;
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QString &file)
{
    // An unreadable file gives an empty hash, so every comparison against it fails rather than
    // throwing.
    QFile f(file);
    QHash<QString, QString> keys;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const QString &line : lines) {
        // Any line starting with '[' switches groups, so keys from later groups are ignored. The
        // key is the text before the first '=', and the value is everything after it:
        // "Exec=trelvane --data" gives "Exec" and "trelvane --data". Lines are not trimmed, and a
        // repeated key keeps its last value.
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]"_s;
        else if (inGroup && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

// The text and attributes of the first element of each name.
struct Element {
    QString text;
    QXmlStreamAttributes attributes;
};
// Walks every start element, but keeps only the first one of each name, so the first <release> is
// the one the metadata test compares. error is set only when the file cannot be opened or the XML
// is malformed, so callers pass in an empty string.
QHash<QString, Element> firstElements(const QString &file, QString *error)
{
    QHash<QString, Element> elements;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return elements;
    }
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        Element element{{}, xml.attributes()};
        // readElementText consumes an element's children, so they would never be visited on their
        // own. Container elements therefore keep empty text, which lets the walk reach the
        // elements nested inside them.
        static const QStringList containers{u"component"_s, u"description"_s, u"provides"_s, u"categories"_s,
                                            u"releases"_s};
        if (!containers.contains(name))
            element.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        if (!elements.contains(name))
            elements.insert(name, element);
    }
    if (xml.hasError())
        *error = xml.errorString();
    return elements;
}

// The options an option list names: "-h", "--data", "SENDDELAY=".
QStringList optionNames(const QStringList &headers)
{
    // The lookbehind forbids a match that starts right after a word character or a hyphen. In
    // "--help", the match cannot begin at the second '-', so only "--help" is taken. Uppercase
    // names ending in '=' are captured together with the '='.
    static const QRegularExpression name(u"(?<![\\w-])(--?[a-z][a-z-]*|[A-Z]+=)"_s);
    QStringList names;
    for (const QString &header : headers)
        for (auto it = name.globalMatch(header); it.hasNext();)
            names << it.next().captured(1);
    // Sorting before removing duplicates gives a canonical list, so two sources compare equal
    // however they order or repeat options.
    names.sort();
    names.removeDuplicates();
    return names;
}

// The option lines of the help text: "  --data [DIR]   keep ...".
QStringList helpOptionHeaders(const QString &help)
{
    // Matches lines indented by exactly two spaces and captures up to the first gap of two or more
    // spaces, or to the line end. "  --data [DIR]   keep ..." yields "--data [DIR]". Continuation
    // lines indented further fail the \S and are skipped.
    static const QRegularExpression line(u"^  (\\S.*?)(\\s{2,}|$)"_s, QRegularExpression::MultilineOption);
    QStringList headers;
    for (auto it = line.globalMatch(help); it.hasNext();)
        headers << it.next().captured(1);
    return headers;
}

// The tagged paragraphs' tags of the manual page's OPTIONS section, without
// the typesetting: ".BR \-h \", \" \-\-help" gives "-h , --help".
QStringList manualOptionHeaders(const QString &roff)
{
    QStringList headers;
    bool inOptions = false;
    bool tagFollows = false;
    // Each line is copied so it can be edited in place. A .SH heading decides whether the lines
    // that follow belong to an OPTIONS section, and a .TP marks only the very next line as a tag.
    for (QString line : roff.split(u'\n')) {
        if (line.startsWith(u".SH"_s)) {
            inOptions = line.contains(u"OPTIONS"_s);
            continue;
        }
        if (!inOptions)
            continue;
        if (line.startsWith(u".TP"_s)) {
            tagFollows = true;
            continue;
        }
        if (tagFollows) {
            // Unescapes "\-" to "-" and drops the font escapes \fB, \fI, \fR and \fP, before the
            // leading macro and the quotes are stripped.
            line.replace(u"\\-"_s, u"-"_s).remove(QRegularExpression(u"\\\\f[BIRP]"_s));
            line.remove(QRegularExpression(u"^\\.[A-Z]+\\s*"_s)).remove(u'"');
            headers << line;
            tagFollows = false;
        }
    }
    return headers;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

private:
    // The build directory, read from the environment. It must hold cmake_install.cmake and
    // CPackConfig.cmake.
    QString m_build;
    // All installed files land here. The directory is removed when the test object is destroyed.
    QTemporaryDir m_prefix;
    const QString m_id = QString::fromUtf16(applicationId);

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

private Q_SLOTS:
    // Runs once before the other tests, and every later test reads the files installed here. If it
    // fails, the remaining tests are not run.
    void initTestCase()
    {
        m_build = qEnvironmentVariable("TRELVANE_TEST_BINARY_DIR");
        // If the environment variable is unset, the path is empty, and the failure message shows
        // exactly that.
        QVERIFY2(QFileInfo::exists(m_build + u"/cmake_install.cmake"_s), qPrintable(m_build));
        const QString cmake = tool("cmake");
        QVERIFY(!cmake.isEmpty());
        const Run install = run(cmake, {u"--install"_s, m_build, u"--prefix"_s, m_prefix.path()});
        QVERIFY2(install.exitCode == 0, qPrintable(install.out + install.err));
    }

    void program()
    {
        const QFileInfo program(installed(u"bin/trelvane"_s));
        QVERIFY(program.isFile());
        QVERIFY(program.isExecutable());
    }

    // Without a display: a window would abort the program.
    void informationOptionsNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("contains");
        // The trailing newline requires the version to end the line, so a longer version that
        // merely begins with the same text fails.
        QTest::newRow("--version") << u"--version"_s << u"Trelvane "_s << applicationVersion() + u"\n"_s;
        QTest::newRow("--help") << u"--help"_s << u"Usage: trelvane "_s << u"--data [DIR]"_s;
    }
    void informationOptionsNeedNoDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, starts);
        QFETCH(QString, contains);
        // Display variables are removed from a copy of the test's environment. QT_QPA_PLATFORM is
        // removed too, so a platform such as offscreen cannot hide the program's need for a
        // display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        const Run program = run(installed(u"bin/trelvane"_s), {option}, env);
        QVERIFY2(program.exitCode == 0, qPrintable(program.err));
        QVERIFY2(program.out.startsWith(starts) && program.out.contains(contains), qPrintable(program.out));
    }

    void desktopEntryAgreesWithTheProgram()
    {
        const QString file = installed(u"share/applications/"_s + m_id + u".desktop"_s);
        const QHash<QString, QString> entry = desktopEntry(file);
        QCOMPARE(entry.value(u"Type"_s), u"Application"_s);
        QCOMPARE(entry.value(u"Name"_s), u"Trelvane"_s);
        QCOMPARE(entry.value(u"Categories"_s), u"Office;Database;"_s);
        QCOMPARE(entry.value(u"Icon"_s), m_id);
        QVERIFY(!entry.value(u"Comment"_s).isEmpty());
        // The window class Qt gives the program's windows is its application name.
        QCOMPARE(entry.value(u"StartupWMClass"_s), QString::fromUtf16(applicationName));

        // Started from the menu, the program works in the default data folder.
        const QStringList exec = entry.value(u"Exec"_s).split(u' ', Qt::SkipEmptyParts);
        QVERIFY(!exec.isEmpty());
        QVERIFY(QFileInfo::exists(installed(u"bin/"_s + exec.constFirst())));
        const CommandLine options = CommandLine::parse(exec);
        QVERIFY(options.dataGiven);
        QCOMPARE(options.dataFolder, QString());

        const QString validator = tool("desktop-file-validate");
        QVERIFY(!validator.isEmpty());
        const Run check = run(validator, {file});
        // The validator must print nothing at all, so hints and warnings fail the test just as
        // errors do.
        QVERIFY2(check.exitCode == 0 && check.out.isEmpty() && check.err.isEmpty(), qPrintable(check.out + check.err));
    }

    void icons_data()
    {
        QTest::addColumn<int>("size");
        // One data row per size, named like "48x48".
        for (int size : {16, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }
    void icons()
    {
        QFETCH(int, size);
        const QString file = installed(u"share/icons/hicolor/%1x%1/apps/"_s.arg(size) + m_id + u".png"_s);
        const QImage icon(file);
        QVERIFY2(!icon.isNull(), qPrintable(file));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        // Drawn, not empty: the middle is covered, a corner transparent.
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        QCOMPARE(qAlpha(icon.pixel(size - 1, 0)), 0);
    }

    void scalableIcon()
    {
        QSvgRenderer svg(installed(u"share/icons/hicolor/scalable/apps/"_s + m_id + u".svg"_s));
        QVERIFY(svg.isValid());
        // The SVG's intrinsic size, taken from its width and height or its viewBox, must be 256 by
        // 256.
        QCOMPARE(svg.defaultSize(), QSize(256, 256));
    }

    void metadataAgreesWithTheProgram()
    {
        const QString file = installed(u"share/metainfo/"_s + m_id + u".metainfo.xml"_s);
        QString error;
        const QHash<QString, Element> elements = firstElements(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(elements.value(u"component"_s).attributes.value(u"type"_s), u"desktop-application"_s);
        QCOMPARE(elements.value(u"id"_s).text, m_id);
        QCOMPARE(elements.value(u"launchable"_s).text, m_id + u".desktop"_s);
        QCOMPARE(elements.value(u"binary"_s).text, u"trelvane"_s);
        // The newest release, listed first, is the program's version.
        QCOMPARE(elements.value(u"release"_s).attributes.value(u"version"_s), applicationVersion());

        const QString validator = tool("appstreamcli");
        QVERIFY(!validator.isEmpty());
        // --no-net keeps validation offline, and --strict makes the validator fail on warnings as
        // well as errors.
        const Run check = run(validator, {u"validate"_s, u"--no-net"_s, u"--strict"_s, file});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    }

    void debianPackage()
    {
        const QString cpack = tool("cpack");
        const QString dpkgDeb = tool("dpkg-deb");
        QVERIFY(!cpack.isEmpty() && !dpkgDeb.isEmpty());
        QTemporaryDir out;
        // cpack writes into a fresh temporary directory, so exactly one package matching the name
        // and version is expected there. The wildcard accepts any suffix after the version.
        const Run pack = run(cpack, {u"--config"_s, m_build + u"/CPackConfig.cmake"_s, u"-B"_s, out.path()});
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.out + pack.err));
        const QStringList debs = QDir(out.path()).entryList({u"trelvane_"_s + applicationVersion() + u"_*.deb"_s});
        QVERIFY2(debs.size() == 1, qPrintable(pack.out));
        const QString deb = out.filePath(debs.constFirst());

        const Run depends = run(dpkgDeb, {u"--field"_s, deb, u"Depends"_s});
        QCOMPARE(depends.exitCode, 0);
        // These are substring checks, so version constraints or alternatives around a package name
        // do not affect the result.
        for (const QString &package : {u"libqt6widgets6"_s, u"libsqlite3-0"_s, u"qt6-qpa-plugins"_s, u"libqt6svg6"_s,
                                       u"vlc-plugin-base"_s, u"fonts-liberation"_s})
            QVERIFY2(depends.out.contains(package), qPrintable(package + u" not in "_s + depends.out));

        const Run contents = run(dpkgDeb, {u"--contents"_s, deb});
        QCOMPARE(contents.exitCode, 0);
        for (const QString &path :
             QStringList{u"./usr/bin/trelvane"_s, u"./usr/share/applications/"_s + m_id + u".desktop"_s,
                         u"./usr/share/metainfo/"_s + m_id + u".metainfo.xml"_s,
                         u"./usr/share/icons/hicolor/scalable/apps/"_s + m_id + u".svg"_s,
                         u"./usr/share/icons/hicolor/48x48/apps/"_s + m_id + u".png"_s})
            QVERIFY2(contents.out.contains(path + u'\n'), qPrintable(path));

        const Run suggests = run(dpkgDeb, {u"--field"_s, deb, u"Suggests"_s});
        QVERIFY2(suggests.out.contains(u"onboard"_s), qPrintable(suggests.out)); // tablet mode's keyboard

        // Debian's own checks, pedantic ones included: no error, no warning.
        const QString lintian = tool("lintian");
        QVERIFY(!lintian.isEmpty());
        const Run check = run(lintian, {u"--pedantic"_s, deb});
        QVERIFY2(check.exitCode == 0 || check.exitCode == 2, qPrintable(check.err)); // 2: only tags below warnings
        QStringList complaints;
        // Only error and warning tags count as complaints. Info, pedantic and other tags are
        // tolerated.
        for (const QString &tag : check.out.split(u'\n', Qt::SkipEmptyParts))
            if (tag.startsWith(u"E:"_s) || tag.startsWith(u"W:"_s))
                complaints << tag;
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(u'\n')));
    }

    // The manual page is installed compressed and names the options --help names.
    void manualPageAgreesWithHelp()
    {
        const QString page = installed(u"share/man/man1/trelvane.1.gz"_s);
        QVERIFY2(QFileInfo::exists(page), qPrintable(page));
        // gzip -dc decompresses to standard output, which leaves the roff source in roff.out.
        const Run roff = run(tool("gzip"), {u"-dc"_s, page});
        QCOMPARE(roff.exitCode, 0);
        const QStringList manual = optionNames(manualOptionHeaders(roff.out));
        const QStringList help = optionNames(helpOptionHeaders(helpText()));
        // Requiring at least five names keeps the test from passing when both parsers find nothing
        // and compare two empty lists as equal.
        QVERIFY2(help.size() >= 5, qPrintable(help.join(u' ')));
        QCOMPARE(manual, help);
        // and the places --help names
        for (const QString &place : {u"Trelvane.conf"_s, u"XDG_DATA_HOME"_s, u"TRELVANE_SERVER"_s})
            QVERIFY2(roff.out.contains(place), qPrintable(place));
    }

    // The package's documentation: a copyright file in the machine-readable
    // format and the changelog.
    void packageDocumentation()
    {
        QFile copyright(installed(u"share/doc/trelvane/copyright"_s));
        QVERIFY(copyright.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(copyright.readAll());
        QVERIFY2(text.startsWith(u"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"_s),
                 qPrintable(text.left(200)));
        QVERIFY(QFileInfo::exists(installed(u"share/doc/trelvane/changelog.gz"_s)));
    }
};

// A GUI-less main uses QCoreApplication, so the test process itself never needs a display.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
