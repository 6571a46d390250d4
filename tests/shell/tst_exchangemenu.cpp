// The export and import of the whole store from inside the program: a right
// click on the frame's area behind the windows opens its context menu; its
// entries ask for a folder through the program's file dialogs, show a
// progress window whose Cancel leaves nothing behind, and tell the outcome
// in a message.

#include "data/datacontext.h"
#include "base/globals.h"
#include "platform/filedialogs.h"
#include "shell/bg.h"
#include "shell/exchangemenu.h"
#include "shell/exportstore.h"
#include "shell/clickregion.h"
#include "shell/splash2.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace trelvane;
using namespace Qt::StringLiterals;
using trelvane::test::ScriptedPresenter;
using trelvane::test::TestDir;

namespace {

constexpr int kPersons = 60;

// Adds `count` persons titled `prefix` 1, 2, ... to the store in `folder`
// (the working directory when empty), each with an event; numbered by the
// store, or from `firstNumber` on when it is given.
bool addPersons(const QString &folder, const QString &prefix, int count, qint32 firstNumber = 0)
{
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    DataContext context(folder);
    for (int i = 1; i <= count; ++i) {
        FileManager &persons = context.persons();
        if (firstNumber > 0) {
            persons.buffer().clear();
            persons.buffer().setNumber(Per::ID_PERSON, firstNumber + i - 1);
        } else if (persons.primeForInsert() != StoreStatus::Ok) {
            return false;
        }
        persons.buffer().setText(Per::TITLE, prefix + QString::number(i));
        if (persons.insert() != StoreStatus::Ok)
            return false;
        FileManager &events = context.events();
        events.buffer().clear();
        events.buffer().setNumber(Eve::ID_PERSON, persons.buffer().number(Per::ID_PERSON));
        events.buffer().setText(Eve::DESCRIPTION, u"seen"_s);
        if (events.insert() != StoreStatus::Ok)
            return false;
    }
    return true;
}

qint64 personCount()
{
    DataContext context;
    return context.persons().count();
}

// Everything under `folder`, hidden entries included.
QStringList entriesUnder(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// Opens `frame`, answering the tablet question and closing the splash window.
void openFrame(Bg &frame, ScriptedPresenter &presenter)
{
    presenter.onMessage([](const Message &m) {
        if (!m.text.contains(u"tablet mode"_s))
            return;
        QTimer::singleShot(0, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *splash = qobject_cast<Splash2 *>(w); splash && splash->isVisible())
                    QTest::mouseClick(splash->region(Splash2::Picture), Qt::LeftButton, {}, QPoint(5, 5));
        });
    });
    frame.open();
    QTRY_VERIFY(frame.isOpened());
    presenter.onMessage({});
    presenter.clear();
}

// Calls `shown` (on the next pass of the event loop) whenever the progress
// window of an export or import comes up.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(std::function<void(QProgressDialog *)> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == u"ExchangeProgress"_s) {
            if (auto *progress = qobject_cast<QProgressDialog *>(watched); progress && m_shown)
                QMetaObject::invokeMethod(progress, [this, progress] { m_shown(progress); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void(QProgressDialog *)> m_shown;
};

// A right click on the frame's area, clear of its windows, then the entry
// `text` chosen in the menu that opens; `whenProgressShows` is called once
// the entry's progress window is up.
void chooseFromMenu(Bg &frame, const QString &text, std::function<void(QProgressDialog *)> whenProgressShows = {})
{
    QWidget *viewport = frame.area()->viewport();
    const QPoint at = viewport->rect().bottomRight() - QPoint(10, 10);
    QWidget *under = viewport->childAt(at);
    QVERIFY2(!under, qPrintable(under ? under->objectName() : QString()));
    ProgressWatch watch(std::move(whenProgressShows));
    bool chosen = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (chosen || !menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                chosen = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
    });
    watcher.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(chosen);
}

} // namespace

class TestExchangeMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Glo::reset(); }

    // Export from the menu into a folder chosen in the dialog, then import
    // from the menu: the same store again is refused with nothing written,
    // another store's export is taken in whole.
    void exportAndImportFromTheMenu()
    {
        TestDir dir;
        QVERIFY(addPersons(QString(), u"Anna "_s, kPersons));
        QTemporaryDir place;
        QVERIFY(place.isValid());
        QList<FileDialogs::Mode> modes;
        QString answer = place.path();
        FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode mode, const QString &) {
            modes << mode;
            return answer;
        });
        const auto restoreChooser = qScopeGuard([] { FileDialogs::setChooser({}); });
        ScriptedPresenter presenter;
        Bg frame;
        openFrame(frame, presenter);

        bool progressShown = false;
        chooseFromMenu(frame, QString::fromUtf16(kExportEntry), [&](QProgressDialog *) { progressShown = true; });
        QTRY_COMPARE(presenter.shown().size(), 1);
        QVERIFY(progressShown);
        QCOMPARE(modes, QList<FileDialogs::Mode>{FileDialogs::Mode::Folder});
        QVERIFY2(presenter.shown().first().text.startsWith(u"Exported the store to "_s + place.path() +
                                                           u"/Trelvane export "_s),
                 qPrintable(presenter.shown().first().text));
        const QStringList made = QDir(place.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        const QString exported = place.filePath(made.first());
        QFile persons(exported + u"/persons.jsonl"_s);
        QVERIFY(persons.open(QIODevice::ReadOnly));
        QCOMPARE(persons.readAll().count('\n'), kPersons);
        QVERIFY(QFileInfo::exists(exported + u"/manifest.sha256"_s));

        // The same store's export again: every title is there already.
        presenter.clear();
        answer = exported;
        chooseFromMenu(frame, QString::fromUtf16(kImportEntry));
        QTRY_COMPARE(presenter.shown().size(), 1);
        QVERIFY2(presenter.shown().first().text.contains(u"is refused, nothing was imported: persons.jsonl: line 1: a person "
                                                         u"titled \"Anna 1\" is in the store already"_s),
                 qPrintable(presenter.shown().first().text));
        QCOMPARE(personCount(), kPersons);

        // Another store's export comes in whole.
        QTemporaryDir other;
        QVERIFY(other.isValid());
        QVERIFY(addPersons(other.filePath(u"data"_s), u"Zed "_s, 5, 1000));
        {
            DataContext context(other.filePath(u"data"_s));
            QVERIFY(exportStore(context, other.filePath(u"export"_s)).ok);
        }
        presenter.clear();
        answer = other.filePath(u"export"_s);
        chooseFromMenu(frame, QString::fromUtf16(kImportEntry));
        QTRY_COMPARE(presenter.shown().size(), 1);
        QVERIFY2(presenter.shown().first().text.startsWith(u"Imported 10 records from "_s),
                 qPrintable(presenter.shown().first().text));
        QCOMPARE(personCount(), kPersons + 5);
        frame.closeDown();
    }

    // Cancel in the progress window: the export leaves no folder, hidden or
    // not; the import writes nothing.
    void cancelLeavesNothing()
    {
        TestDir dir;
        QVERIFY(addPersons(QString(), u"Anna "_s, kPersons));
        QTemporaryDir place;
        QVERIFY(place.isValid());
        QTemporaryDir other;
        QVERIFY(other.isValid());
        QVERIFY(addPersons(other.filePath(u"data"_s), u"Zed "_s, kPersons));
        {
            DataContext context(other.filePath(u"data"_s));
            QVERIFY(exportStore(context, other.filePath(u"export"_s)).ok);
        }
        QString answer = place.path();
        FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode, const QString &) { return answer; });
        const auto restoreChooser = qScopeGuard([] { FileDialogs::setChooser({}); });
        ScriptedPresenter presenter;
        Bg frame;
        openFrame(frame, presenter);

        const auto cancel = [](QProgressDialog *progress) {
            QPushButton *button = progress->findChild<QPushButton *>();
            QVERIFY(button && button->text() == u"Cancel"_s);
            QTest::mouseClick(button, Qt::LeftButton);
        };
        chooseFromMenu(frame, QString::fromUtf16(kExportEntry), cancel);
        QTRY_COMPARE(presenter.shown().size(), 1);
        QVERIFY2(presenter.shown().first().text.contains(u"was cancelled; nothing was written"_s),
                 qPrintable(presenter.shown().first().text));
        QCOMPARE(entriesUnder(place.path()), QStringList());

        presenter.clear();
        answer = other.filePath(u"export"_s);
        chooseFromMenu(frame, QString::fromUtf16(kImportEntry), cancel);
        QTRY_COMPARE(presenter.shown().size(), 1);
        QVERIFY2(presenter.shown().first().text.contains(u"was cancelled; nothing was imported"_s),
                 qPrintable(presenter.shown().first().text));
        QCOMPARE(personCount(), kPersons);
        frame.closeDown();
    }
};

QTEST_MAIN(TestExchangeMenu)
#include "tst_exchangemenu.moc"
