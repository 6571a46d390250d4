// The event form driven through the dossier's events list: insert, change
// and delete with their messages, the long description, view mode and the
// on-screen keyboard.

#include "../dossier/dossier_fixture.h"
#include "../dossier/modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "data/datetime.h"
#include "dossier/dossier_window.h"
#include "dossier/events_panel.h"
#include "forms/update_events.h"
#include "platform/browse.h"
#include "platform/core/globals.h"
#include "platform/launcher.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QtTest>
#include <memory>

using namespace trelvane;
using namespace trelvane::test;

namespace {

struct EventRow {
    qint32 person = 0;
    qint32 date = 0;
    qint32 time = 0;
    QString kind;
    QString description;
};

QList<EventRow> storedEvents(DataContext &ctx)
{
    QList<EventRow> rows;
    ctx.events().scan({}, [&rows](const Record &r) {
        rows.append({r.number(Eve::ID_PERSON), r.number(Eve::DATE), r.number(Eve::TIME), r.text(Eve::KIND).trimmed(),
                     r.text(Eve::DESCRIPTION)});
        return true;
    });
    return rows;
}

// A dossier on person "Diarist" with `events` events already stored.
struct EventsFixture {
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    qint32 person = 0;
    qint32 other = 0;
    std::unique_ptr<DossierWindow> window;

    explicit EventsFixture(const QStringList &kinds = {}, const QString &description = QString())
    {
        Glo::reset();
        person = addPerson(store, QStringLiteral("Diarist"));
        other = addPerson(store, QStringLiteral("Other"));
        for (const QString &kind : kinds)
            addEvent(store, person, storeDate(QDate(2001, 2, 3)), kind, description);
        Glo::setCurrentPerson(person, QStringLiteral("Diarist"));
        window = std::make_unique<DossierWindow>();
        window->resize(window->minimumSize());
        window->show();
        window->refreshWindow();
    }

    QPushButton *button(const char *name) { return named<QPushButton>(window.get(), QLatin1String(name)); }
    QTableView *list() { return window->eventsPanel()->list(); }
    QStringList listedKinds()
    {
        QStringList kinds;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            kinds.append(list()->model()->index(row, 2).data().toString().trimmed());
        return kinds;
    }
};

QLineEdit *edit(QDialog *form, const char *name) { return named<QLineEdit>(form, QLatin1String(name)); }

} // namespace

class TestUpdateEvents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void insert();
    void insertEmptyAndCancelUntouched();
    void change();
    void longDescription_data();
    void longDescription();
    void remove_data();
    void remove();
    void leavingChangedRecordAsks();
    void viewMode();
    void keyboard();
};

void TestUpdateEvents::insert()
{
    EventsFixture fx;
    QString title;
    QString dateShown;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        title = form->windowTitle();
        dateShown = edit(form, "EVE:DATE")->text();
        // The dossier moves on while the form is open: the event stays with the person it was opened for.
        Glo::setCurrentPerson(fx.other, QStringLiteral("Other"));
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("born"));
        QTest::keyClicks(edit(form, "EVE:DESCRIPTION"), QStringLiteral("in the harbour"));
        QTest::keyClicks(edit(form, "EVE:DATE"), QStringLiteral("17/05/1990"));
        named<QTimeEdit>(form, QStringLiteral("EVE:TIME"))->setTime(QTime(14, 30));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Record Will Be Added"));
    QVERIFY(dateShown.isEmpty()); // the form starts without a date
    const QList<EventRow> rows = storedEvents(fx.store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).person, fx.person);
    QCOMPARE(rows.at(0).date, storeDate(QDate(1990, 5, 17)));
    QCOMPARE(rows.at(0).time, storeTime(QTime(14, 30)));
    QCOMPARE(rows.at(0).kind, QStringLiteral("born"));
    QCOMPARE(rows.at(0).description, QStringLiteral("in the harbour"));
    QVERIFY(fx.presenter.shown().isEmpty());
}

void TestUpdateEvents::insertEmptyAndCancelUntouched()
{
    EventsFixture fx;
    // Cancel without typing: no question, nothing stored.
    whenModal(QStringLiteral("Update_Events"), [](QDialog *form) {
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    QVERIFY(fx.presenter.shown().isEmpty());
    QCOMPARE(storedEvents(fx.store).size(), 0);

    // OK without typing: an event without date, time, kind or description.
    whenModal(QStringLiteral("Update_Events"), [](QDialog *form) {
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    const QList<EventRow> rows = storedEvents(fx.store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).person, fx.person);
    QCOMPARE(rows.at(0).date, 0);
    QCOMPARE(rows.at(0).time, 0);
    QVERIFY(rows.at(0).kind.isEmpty());
    QCOMPARE(fx.listedKinds(), QStringList{QString()});
    QVERIFY(fx.list()->model()->index(0, 0).data().toString().isEmpty());
}

void TestUpdateEvents::change()
{
    EventsFixture fx({QStringLiteral("first"), QStringLiteral("second")});
    QCOMPARE(fx.listedKinds(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    fx.list()->setCurrentIndex(fx.list()->model()->index(1, 0));
    QString title;
    QString kindShown;
    QString dateShown;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        title = form->windowTitle();
        kindShown = edit(form, "EVE:KIND")->text().trimmed();
        dateShown = edit(form, "EVE:DATE")->text();
        edit(form, "EVE:KIND")->clear();
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("renamed"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("CHANGE"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Record Will Be Changed"));
    QCOMPARE(kindShown, QStringLiteral("second"));
    QCOMPARE(dateShown, QStringLiteral("03/02/2001"));
    QCOMPARE(fx.listedKinds(), (QStringList{QStringLiteral("first"), QStringLiteral("renamed")}));
    QCOMPARE(storedEvents(fx.store).at(1).date, storeDate(QDate(2001, 2, 3)));
}

void TestUpdateEvents::longDescription_data()
{
    QTest::addColumn<bool>("editDescription");
    QTest::newRow("plain OK keeps the whole description") << false;
    QTest::newRow("edited description is stored as edited") << true;
}

void TestUpdateEvents::longDescription()
{
    QFETCH(bool, editDescription);
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("line %1, ").arg(i, 2, 10, QLatin1Char('0'));
    QVERIFY(longText.size() > 300);
    EventsFixture fx({QStringLiteral("memo")}, longText);
    fx.list()->setCurrentIndex(fx.list()->model()->index(0, 0));
    QString shown;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        QLineEdit *description = edit(form, "EVE:DESCRIPTION");
        shown = description->text();
        if (editDescription) {
            description->setFocus();
            description->end(false);
            QTest::keyClick(description, Qt::Key_Backspace);
            QTest::keyClicks(description, QStringLiteral("!"));
        }
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("x"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("CHANGE"), Qt::LeftButton);
    QCOMPARE(shown, longText.left(255));
    const QString stored = storedEvents(fx.store).at(0).description;
    if (editDescription)
        QCOMPARE(stored, longText.left(254) + QStringLiteral("!"));
    else
        QCOMPARE(stored, longText);
}

void TestUpdateEvents::remove_data()
{
    QTest::addColumn<MessageButton>("answer");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("yes") << MessageButton::Yes << QStringList{QStringLiteral("keep")};
    QTest::newRow("no") << MessageButton::No << QStringList{QStringLiteral("keep"), QStringLiteral("drop")};
}

void TestUpdateEvents::remove()
{
    QFETCH(MessageButton, answer);
    QFETCH(QStringList, remaining);
    EventsFixture fx({QStringLiteral("keep"), QStringLiteral("drop")});
    fx.list()->setCurrentIndex(fx.list()->model()->index(1, 0));
    fx.presenter.answer(answer);
    QTest::mouseClick(fx.button("DELETE"), Qt::LeftButton);
    QCOMPARE(fx.presenter.shown().size(), 1);
    QCOMPARE(fx.presenter.shown().at(0).caption, QStringLiteral("Confirm Delete"));
    QCOMPARE(fx.presenter.shown().at(0).text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    QCOMPARE(fx.listedKinds(), remaining);
    QCOMPARE(storedEvents(fx.store).size(), remaining.size());
}

void TestUpdateEvents::leavingChangedRecordAsks()
{
    EventsFixture fx;
    fx.presenter.answer({MessageButton::No, MessageButton::Yes});
    bool stayedOpen = false;
    QString kept;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("half typed"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
        stayedOpen = form->isVisible();
        kept = edit(form, "EVE:KIND")->text();
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    QVERIFY(stayedOpen);
    QCOMPARE(kept, QStringLiteral("half typed"));
    QCOMPARE(fx.presenter.captions(),
             (QStringList{QStringLiteral("Changes will be lost!"), QStringLiteral("Changes will be lost!")}));
    QCOMPARE(fx.presenter.shown().at(0).text, QStringLiteral("Are you sure you want to cancel?"));
    QCOMPARE(storedEvents(fx.store).size(), 0);
}

void TestUpdateEvents::viewMode()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    const qint32 person = addPerson(ctx, QStringLiteral("P"));
    QVERIFY(addEvent(ctx, person, storeDate(QDate(1999, 12, 31)), QStringLiteral("party"), QStringLiteral("late")));
    ctx.events().scan({}, [&ctx](const Record &r) {
        ctx.events().buffer() = r;
        return false;
    });
    ctx.request = ViewRecord;
    whenModal(QStringLiteral("Update_Events"), [](QDialog *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("View Record"));
        for (const char *name : {"EVE:KIND", "EVE:DESCRIPTION", "EVE:DATE"})
            QVERIFY2(edit(form, name)->isReadOnly(), name);
        QVERIFY(!named<QPushButton>(form, QStringLiteral("KEYBOARD"))->isEnabled());
        auto *time = named<QTimeEdit>(form, QStringLiteral("EVE:TIME"));
        QVERIFY(!time->isReadOnly());
        time->setTime(QTime(9, 15)); // possible on screen, never stored
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QCOMPARE(UpdateEvents::run(ctx, nullptr), int(RequestCancelled));
    const QList<EventRow> rows = storedEvents(ctx);
    QCOMPARE(rows.at(0).time, 0);
    QCOMPARE(rows.at(0).kind, QStringLiteral("party"));
}

void TestUpdateEvents::keyboard()
{
    EventsFixture fx;
    Glo::setKeyboardPath(QStringLiteral("onboard"));
    Glo::setTabletMode(1);
    QStringList started;
    Launcher::setProgramStarter([&started](const QString &program, const QStringList &) { started.append(program); });
    int tabbed = 0;
    bool dateFocused = false;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        auto *ok = named<QPushButton>(form, QStringLiteral("OK"));
        QTRY_VERIFY(ok->hasFocus()); // OK is the first field
        started.clear();
        for (const char *name : {"EVE:KIND", "EVE:DESCRIPTION", "EVE:TIME", "EVE:DATE"})
            named<QWidget>(form, QLatin1String(name))->setFocus(Qt::TabFocusReason);
        tabbed = int(started.size());
        Glo::setTabletMode(0);
        started.clear();
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("KEYBOARD")), Qt::LeftButton);
        dateFocused = edit(form, "EVE:DATE")->hasFocus();
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    Launcher::setProgramStarter({});
    QCOMPARE(tabbed, 4);
    QCOMPARE(started, QStringList{QStringLiteral("onboard")});
    QVERIFY(dateFocused);
}

QTEST_MAIN(TestUpdateEvents)
#include "tst_update_events.moc"
