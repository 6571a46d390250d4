// The dossier report: saved as PDF from the dossier window (Ctrl+Shift+P and
// the window's context menu), printed through the print dialog (Ctrl+P), and
// written from the command line ("trelvane --report TITLE --output FILE").
// The PDF is read back with pdftotext and pdfimages: it holds every kind of
// record of the person and numbered pages. A report cancelled in the middle,
// or one that cannot be written, leaves no file; the failure is named.
//
// The command line runs as a child: this test program started again with
// TRELVANE_REPORT_CHILD set runs the program's entry with the arguments given.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "support/pgserver.h"
#include "support/programchild.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "data/datetime.h"
#include "data/picturemetadata.h"
#include "dossier/dossier_window.h"
#include "platform/fieldpicture.h"
#include "base/globals.h"
#include "platform/filedialogs.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

// The fixture person with every kind of record, and what its report must show.
struct Fixture {
    qint32 person = 0;
    QString title = u"Anna Report"_s;
    int items = 0;    // picture rows of the person
    int pictures = 0; // of them, those drawn
    QStringList texts; // found in the report's text, blanks collapsed
};

qint32 addAnnotation(DataContext &ctx, qint32 picture, const QString &title, const QString &text)
{
    FileManager &notes = ctx.picsInformation();
    if (notes.primeForInsert() != StoreStatus::Ok)
        return 0;
    notes.buffer().setNumber(PicInf::ID_PICTURE, picture);
    notes.buffer().setText(PicInf::TITLE, title);
    notes.buffer().setText(PicInf::INFORMATION, text);
    return notes.insert() == StoreStatus::Ok ? notes.buffer().number(PicInf::ID_INFORMATION) : 0;
}

bool addPin(DataContext &ctx, qint32 person, qint32 picture)
{
    FileManager &pins = ctx.pins();
    if (pins.primeForInsert() != StoreStatus::Ok)
        return false;
    pins.buffer().setNumber(Pin::ID_PERSON, person);
    pins.buffer().setNumber(Pin::ID_PICTURE, picture);
    return pins.insert() == StoreStatus::Ok;
}

bool addMedia(DataContext &ctx, qint32 person, const QString &path)
{
    FileManager &pictures = ctx.pictures();
    if (pictures.primeForInsert() != StoreStatus::Ok)
        return false;
    pictures.buffer().setNumber(Pic::ID_PERSON, person);
    pictures.buffer().setNumber(Pic::TYPE_OF_FILE, 1);
    pictures.buffer().setText(Pic::PATH, path);
    return pictures.insert() == StoreStatus::Ok;
}

// Writes the fixture into the data files of `folder`; `extraPictures` more
// plain pictures of the person.
Fixture makeFixture(const QString &folder, int extraPictures = 0, QSize extraSize = QSize(640, 480))
{
    Fixture f;
    DataContext ctx(folder);
    f.person = addPerson(ctx, f.title);
    const qint32 bruno = addPerson(ctx, u"Bruno Sibling"_s);
    const qint32 carla = addPerson(ctx, u"Carla Employer"_s);
    const FieldPicture date(u"@d6"_s);
    const qint32 born = storeDate(QDate(1990, 4, 17));
    const qint32 moved = storeDate(QDate(2015, 9, 3));
    addEvent(ctx, f.person, born, u"Birth"_s, u"Born in Lisbon"_s);
    addEvent(ctx, f.person, moved, u"Move"_s, u"Moved to Porto\nwith the family"_s);
    addRelationship(ctx, {f.person, bruno, u"Sibling"_s, u"sister"_s, u"brother"_s, u"Bruno Sibling"_s, f.title});
    addRelationship(ctx, {carla, f.person, u"Employer"_s, u"boss"_s, u"clerk"_s, f.title, u"Carla Employer"_s});
    const qint32 first = addPicture(ctx, f.person, jpegOf(Qt::darkCyan, QSize(800, 600)));
    const qint32 second = addPicture(ctx, f.person, jpegOf(Qt::darkYellow, QSize(300, 900)));
    addAnnotation(ctx, first, u"Harbour view"_s, u"Taken at dawn from the pier"_s);
    PictureMetadata metadata; // as read from the picture's file when it was stored
    metadata.found = true;
    metadata.taken = u"2023-07-14 09:30:15"_s;
    metadata.make = u"Testmaker"_s;
    metadata.model = u"TM-1"_s;
    metadata.latitude = 48.858192;
    metadata.longitude = -2.2945;
    metadata.width = 800;
    metadata.height = 600;
    PictureMetadataRows::write(ctx, first, metadata);
    addAnnotation(ctx, second, u"Garden gate"_s, u"The gate before it was painted"_s);
    // A picture that cannot be decoded is named, and the report goes on.
    const qint32 broken = addPicture(ctx, f.person, QByteArray("not a picture at all"));
    for (int i = 0; i < extraPictures; ++i)
        addPicture(ctx, f.person, jpegOf(QColor::fromHsv((i * 37) % 360, 200, 200), extraSize));
    const qint32 brunosPicture = addPicture(ctx, bruno, jpegOf(Qt::darkRed));
    addPin(ctx, f.person, brunosPicture);
    addMedia(ctx, f.person, u"/srv/media/interview-2019.ogg"_s);
    f.items = 3 + extraPictures;
    f.pictures = f.items - 1; // all but the broken one
    f.texts = QStringList{
        f.title,
        u"Anna Report is linked to 2 other cases or individuals"_s,
        u"Report made on "_s + date.format(storeToday()),
        u"made "_s + date.format(storeToday()),
        date.format(born) + u" Birth"_s,
        u"Born in Lisbon"_s,
        date.format(moved) + u" Move"_s,
        u"Moved to Porto with the family"_s,
        u"Bruno Sibling - Sibling (brother)"_s,
        u"Carla Employer - Employer (boss)"_s,
        u"Picture %1 of Bruno Sibling"_s.arg(brunosPicture),
        u"/srv/media/interview-2019.ogg"_s,
        u"Picture %1"_s.arg(first),
        u"Taken: 2023-07-14 09:30:15"_s,
        u"Camera: Testmaker TM-1"_s,
        u"Position: 48.858192, -2.294500"_s,
        u"Size: 800 x 600 pixels"_s,
        u"Harbour view"_s,
        u"Taken at dawn from the pier"_s,
        u"Picture %1"_s.arg(second),
        u"Garden gate"_s,
        u"The gate before it was painted"_s,
        u"Picture %1 (the picture cannot be shown)"_s.arg(broken),
    };
    return f;
}

struct ToolRun {
    int exitCode = -1;
    QString out;
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    ToolRun run;
    if (!tool.waitForStarted() || !tool.waitForFinished(120000)) {
        tool.kill();
        tool.waitForFinished();
        return run;
    }
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return run;
}

// The text of the PDF, every run of blanks and line ends made one blank.
QString pdfText(const QString &pdf)
{
    const ToolRun run = runTool(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
    if (run.exitCode != 0)
        return {};
    return run.out.simplified();
}

// How many pictures the PDF holds.
int pdfPictures(const QString &pdf)
{
    const ToolRun run = runTool(u"pdfimages"_s, {u"-list"_s, pdf});
    if (run.exitCode != 0)
        return -1;
    return int(run.out.split(u'\n', Qt::SkipEmptyParts).size()) - 2; // two header lines
}

// How many pages the PDF has.
int pdfPages(const QString &pdf)
{
    const ToolRun run = runTool(u"pdfinfo"_s, {pdf});
    const QRegularExpressionMatch pages = QRegularExpression(u"^Pages:\\s+(\\d+)$"_s,
                                                             QRegularExpression::MultilineOption).match(run.out);
    return run.exitCode == 0 && pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

// The PDF holds the fixture's texts and pictures.
void checkReport(const QString &pdf, const Fixture &f)
{
    QVERIFY2(QFile::exists(pdf), qPrintable(pdf));
    const QString text = pdfText(pdf);
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    for (const QString &wanted : f.texts)
        QVERIFY2(text.contains(wanted), qPrintable(u"missing \""_s + wanted + u"\" in: "_s + text.left(3000)));
    QCOMPARE(pdfPictures(pdf), f.pictures);
    // Every page carries its number; the tall second picture needs a page of its own.
    const int pages = pdfPages(pdf);
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    for (int page = 1; page <= pages; ++page)
        QVERIFY2(text.contains(u"Page %1"_s.arg(page)), qPrintable(QString::number(page)));
    QVERIFY(!text.contains(u"Page %1"_s.arg(pages + 1)));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::unique_ptr<DossierWindow> openDossier(const Fixture &f)
{
    Glo::setCurrentPerson(f.person, f.title);
    auto window = std::make_unique<DossierWindow>();
    window->resize(window->minimumSize());
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return {};
    window->setFocus();
    return window;
}

void pressSaveAsPdf(QWidget *window)
{
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
}

// The program run to its end with `arguments` in the working directory
// `home`; `user`: as the ordinary user 65534; `server`: the database server
// the program is told of.
ChildRun runProgram(const QStringList &arguments, const QString &home, bool user = false,
                    const QString &server = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/share"_s);
    env.insert(u"TRELVANE_REPORT_CHILD"_s, u"program"_s);
    env.insert(u"LC_ALL"_s, u"C"_s); // the system's reasons in English
    env.remove(u"TRELVANE_SERVER"_s);
    if (!server.isEmpty())
        env.insert(u"TRELVANE_SERVER"_s, server);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    ChildRun run = runThisProgram(arguments, env, home, user);
    run.output += run.errors;
    return run;
}

} // namespace

class TestDossierReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"pdfimages"_s).isEmpty())
            QSKIP("pdftotext and pdfimages (poppler-utils) are not installed");
    }
    void init() { Glo::reset(); }

    // Ctrl+Shift+P in the dossier, a file chosen in the save dialog: the PDF
    // holds every record of the person and nothing else is left beside it.
    void saveAsPdfFromTheDossier()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        const Fixture f = makeFixture(dir.path());
        QVERIFY(QDir(dir.path()).mkpath(u"out"_s));
        const QString pdf = dir.file(u"out/anna.pdf"_s);
        int dialogs = 0;
        FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode mode, const QString &filter) {
            ++dialogs;
            return mode == FileDialogs::Mode::Save && filter.contains(u"*.pdf"_s) ? pdf : QString();
        });
        const auto restoreChooser = qScopeGuard([] { FileDialogs::setChooser({}); });
        auto window = openDossier(f);
        QVERIFY(window);
        pressSaveAsPdf(window.get());
        QCOMPARE(dialogs, 1);
        QCOMPARE(presenter.captions(), QStringList());
        checkReport(pdf, f);
        QCOMPARE(entries(dir.file(u"out"_s)), QStringList{u"anna.pdf"_s});
    }

    // The same through the dossier's context menu.
    void saveAsPdfFromTheContextMenu()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        const Fixture f = makeFixture(dir.path());
        const QString pdf = dir.file(u"menu.pdf"_s);
        FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode, const QString &) { return pdf; });
        const auto restoreChooser = qScopeGuard([] { FileDialogs::setChooser({}); });
        auto window = openDossier(f);
        QVERIFY(window);
        QStringList offered;
        whenPopup([&offered](QMenu *menu) {
            for (QAction *action : menu->actions()) {
                offered << action->text() + (action->isEnabled() ? u""_s : u" (disabled)"_s);
                if (action->text() == u"Save the dossier as PDF..."_s)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint where(5, window->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, where, window->mapToGlobal(where));
        QApplication::sendEvent(window.get(), &event);
        QCOMPARE(offered, (QStringList{u"Print the dossier..."_s, u"Save the dossier as PDF..."_s,
                                       u"Relationship graph..."_s, u"Import pictures..."_s,
                                       u"Verify pictures"_s}));
        QCOMPARE(presenter.captions(), QStringList());
        checkReport(pdf, f);
    }

    // While the dossier shows no person, the keys do nothing and the menu's
    // entries are disabled.
    void nothingToReportWithoutAPerson()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        makeFixture(dir.path());
        int dialogs = 0;
        FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode, const QString &) {
            ++dialogs;
            return dir.file(u"nobody.pdf"_s);
        });
        const auto restoreChooser = qScopeGuard([] { FileDialogs::setChooser({}); });
        Fixture nobody;
        nobody.title.clear();
        auto window = openDossier(nobody);
        QVERIFY(window);
        pressSaveAsPdf(window.get());
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier); // no print dialog to wait for
        QCOMPARE(dialogs, 0);
        QStringList offered;
        whenPopup([&offered](QMenu *menu) {
            for (QAction *action : menu->actions())
                offered << action->text() + (action->isEnabled() ? u""_s : u" (disabled)"_s);
        });
        const QPoint where(5, window->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, where, window->mapToGlobal(where));
        QApplication::sendEvent(window.get(), &event);
        QCOMPARE(offered,
                 (QStringList{u"Print the dossier... (disabled)"_s, u"Save the dossier as PDF... (disabled)"_s,
                              u"Relationship graph... (disabled)"_s, u"Import pictures... (disabled)"_s,
                              u"Verify pictures"_s}));
        QVERIFY(!QFile::exists(dir.file(u"nobody.pdf"_s)));
        QCOMPARE(presenter.captions(), QStringList());
    }

    // Ctrl+P opens the print dialog; printed to a PDF file there, the pages
    // are those of the saved report. Cancel in the dialog prints nothing.
    void printThroughThePrintDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("printed") << true;
        QTest::newRow("cancelled") << false;
    }
    void printThroughThePrintDialog()
    {
        QFETCH(bool, accept);
        TestDir dir;
        ScriptedPresenter presenter;
        const Fixture f = makeFixture(dir.path());
        const QString pdf = dir.file(u"printed.pdf"_s);
        auto window = openDossier(f);
        QVERIFY(window);
        bool opened = false;
        whenModal(u"REPORT_PRINT"_s, [&](QDialog *dialog) {
            opened = true;
            auto *print = qobject_cast<QPrintDialog *>(dialog);
            QVERIFY(print);
            if (!accept) {
                dialog->reject();
                return;
            }
            // The dialog's "Print to File (PDF)" entry and its file name.
            auto *printers = dialog->findChild<QComboBox *>(u"printers"_s);
            auto *fileName = dialog->findChild<QLineEdit *>(u"filename"_s);
            QVERIFY(printers && fileName);
            const int toFile = printers->findText(u"Print to File (PDF)"_s);
            QVERIFY(toFile >= 0);
            printers->setCurrentIndex(toFile);
            fileName->setText(pdf);
            dialog->accept();
        });
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(opened);
        QCOMPARE(presenter.captions(), QStringList());
        if (accept)
            checkReport(pdf, f);
        else
            QVERIFY(!QFile::exists(pdf));
    }

    // Cancel in the progress window halfway through the pictures: no file,
    // nothing left beside it, no message; the report had not reached its end.
    void cancelInTheMiddleLeavesNoFile_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QSize>("size");
        QTest::newRow("40 pictures") << 40 << QSize(640, 480);
        QTest::newRow("500 pictures") << 500 << QSize(160, 120);
    }
    void cancelInTheMiddleLeavesNoFile()
    {
        QFETCH(int, pictures);
        QFETCH(QSize, size);
        TestDir dir;
        ScriptedPresenter presenter;
        const Fixture f = makeFixture(dir.path(), pictures, size);
        QVERIFY(QDir(dir.path()).mkpath(u"out"_s));
        const QString pdf = dir.file(u"out/cancelled.pdf"_s);
        FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode, const QString &) { return pdf; });
        const auto restoreChooser = qScopeGuard([] { FileDialogs::setChooser({}); });
        auto window = openDossier(f);
        QVERIFY(window);
        int seenMaximum = 0;
        int cancelledAt = -1;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto *progress = window->findChild<QProgressDialog *>(u"REPORT_PROGRESS"_s);
            if (!progress || !progress->isVisible() || cancelledAt >= 0)
                return;
            seenMaximum = progress->maximum();
            if (progress->value() >= f.items / 2) {
                cancelledAt = progress->value();
                auto *cancel = progress->findChild<QPushButton *>();
                QVERIFY(cancel);
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        watch.start();
        pressSaveAsPdf(window.get());
        watch.stop();
        QCOMPARE(seenMaximum, f.items);
        QVERIFY2(cancelledAt >= f.items / 2 && cancelledAt < f.items, qPrintable(QString::number(cancelledAt)));
        QCOMPARE(presenter.captions(), QStringList());
        QCOMPARE(entries(dir.file(u"out"_s)), QStringList());
        QVERIFY(!window->findChild<QProgressDialog *>(u"REPORT_PROGRESS"_s));
    }

    // A file that cannot be written is named in a message, never taken for
    // a success, and nothing is left behind.
    void unwritableFileIsNamedInAMessage()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        const Fixture f = makeFixture(dir.path());
        const QString taken = dir.file(u"taken.pdf"_s);
        QVERIFY(QDir().mkpath(taken));
        const QStringList before = entries(dir.path());
        FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode, const QString &) { return taken; });
        const auto restoreChooser = qScopeGuard([] { FileDialogs::setChooser({}); });
        auto window = openDossier(f);
        QVERIFY(window);
        pressSaveAsPdf(window.get());
        QCOMPARE(presenter.captions(), QStringList{u"Dossier report"_s});
        const Message &shown = presenter.shown().first();
        QCOMPARE(shown.icon, MessageIcon::Exclamation);
        QVERIFY2(shown.text.contains(QDir::toNativeSeparators(taken)) && shown.text.contains(u"folder"_s),
                 qPrintable(shown.text));
        QCOMPARE(entries(dir.path()), before);
        QCOMPARE(entries(taken), QStringList());
    }

    // "trelvane --report TITLE --output FILE" without a display: the same
    // report, found by its title whatever its case.
    void commandLineWritesTheReport()
    {
        QTemporaryDir home;
        const QString data = home.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(data));
        const Fixture f = makeFixture(data);
        const ChildRun run = runProgram(
            {u"--data"_s, data, u"--report"_s, u"anna REPORT"_s, u"--output"_s, u"anna.pdf"_s}, home.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        checkReport(home.filePath(u"anna.pdf"_s), f);
    }

    // With the data on a database server the command line reports from it.
    void commandLineReadsTheDatabaseServer()
    {
        PgTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QString database = server.connectionString(server.createDatabase());
        QTemporaryDir home;
        Fixture f;
        {
            DataContext::setServer(database);
            const auto local = qScopeGuard([] { DataContext::setServer(QString()); });
            f = makeFixture(QString());
        }
        const ChildRun run = runProgram({u"--report"_s, f.title, u"--output"_s, u"server.pdf"_s}, home.path(), false,
                                        database);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        checkReport(home.filePath(u"server.pdf"_s), f);
    }

    // Refusals of the command line: a non-zero status, a line naming the
    // title or the file and the reason, and no file.
    void commandLineRefusals_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("output"); // "@": the temporary home
        QTest::addColumn<bool>("asUser");    // as the ordinary user 65534
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown title") << u"Nobody Such"_s << u"@/out/report.pdf"_s << false
                                       << u"no person is titled \"Nobody Such\""_s;
        QTest::newRow("output is a folder") << u"Anna Report"_s << u"@/out"_s << false
                                            << u"could not be written to @/out: it is a folder"_s;
        QTest::newRow("folder not writable") << u"Anna Report"_s << u"@/locked/report.pdf"_s << true
                                             << u"could not be written to @/locked/report.pdf: Permission denied"_s;
    }
    void commandLineRefusals()
    {
        QFETCH(QString, title);
        QFETCH(QString, output);
        QFETCH(bool, asUser);
        QFETCH(QString, reason);
        if (asUser && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("setpriv is not installed");
        QTemporaryDir home;
        output.replace(u"@"_s, home.path());
        reason.replace(u"@"_s, home.path());
        const QString data = home.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QDir().mkpath(home.filePath(u"out"_s)));
        QVERIFY(QDir().mkpath(home.filePath(u"locked"_s)));
        makeFixture(data);
        if (asUser) {
            // The user may read and write the data files, but not the folder it writes into.
            QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(data).constData(), 0777) == 0);
            for (const QString &name : entries(data))
                QVERIFY(::chmod(QFile::encodeName(data + u'/' + name).constData(), 0666) == 0);
            QVERIFY(::chmod(QFile::encodeName(home.filePath(u"locked"_s)).constData(), 0555) == 0);
        }
        const QMap<QString, QStringList> before{{u"out"_s, entries(home.filePath(u"out"_s))},
                                                {u"locked"_s, entries(home.filePath(u"locked"_s))}};
        const ChildRun run =
            runProgram({u"--data"_s, data, u"--report"_s, title, u"--output"_s, output}, home.path(), asUser);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(reason), qPrintable(run.output));
        QCOMPARE(entries(home.filePath(u"out"_s)), before.value(u"out"_s));
        QCOMPARE(entries(home.filePath(u"locked"_s)), before.value(u"locked"_s));
        QVERIFY(!QFileInfo(output).isFile());
    }
};

int main(int argc, char **argv)
{
    if (qgetenv("TRELVANE_REPORT_CHILD") == "program")
        return test::runProgramPrinting(argc, argv);
    QApplication app(argc, argv);
    TestDossierReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dossier_report.moc"
