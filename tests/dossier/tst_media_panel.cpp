// The dossier's media panel with real playback: media files made at test
// time, video output off and sound sent to a null device; every button is
// checked through the player's own state.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "support/mediafiles.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "dossier/dossier_window.h"
#include "dossier/main_trelvane.h"
#include "dossier/media_panel.h"
#include "dossier/pictures_panel.h"
#include "dossier/pin_strip.h"
#include "platform/browse.h"
#include "base/globals.h"
#include "platform/imageview.h"
#include "platform/mediaplayer.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace trelvane;
using namespace trelvane::test;
using State = MediaPlayer::State;

namespace {

// Inserts a type-1 (media) picture record for the person and path, returning ID_PICTURE as the
// buffer holds it after insert, or 0 if priming or inserting fails.
qint32 addMediaItem(DataContext &ctx, qint32 person, const QString &path)
{
    FileManager &pictures = ctx.pictures();
    if (pictures.primeForInsert() != StoreStatus::Ok)
        return 0;
    Record &r = pictures.buffer();
    r.setNumber(Pic::ID_PERSON, person);
    r.setNumber(Pic::TYPE_OF_FILE, 1);
    r.setText(Pic::PATH, path);
    if (pictures.insert() != StoreStatus::Ok)
        return 0;
    return r.number(Pic::ID_PICTURE);
}

// A dossier window on a person whose items are the given media paths (and,
// with `picture`, a picture item after them), shown and set up.
struct Dossier {
    // Owned here, so resetting the pointer destroys the window and everything it holds.
    std::unique_ptr<DossierWindow> window;
    MediaPanel *panel = nullptr;

    QPushButton *button(const char *name) const { return panel->button(QLatin1String(name)); }
    MediaPlayer *player() const { return panel->player(); }
    ImageView *mainView() const { return window->picturesPanel()->mainView(); }
    QWidget *host() const { return window->picturesPanel()->mediaHost(); }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    // True only when no button from MediaPanel::buttonNames is hidden; a mix of shown and hidden
    // makes both this and buttonsHidden false.
    bool buttonsShown() const
    {
        for (const QString &name : MediaPanel::buttonNames()) {
            if (panel->button(name)->isHidden())
                return false;
        }
        return true;
    }
    bool buttonsHidden() const
    {
        for (const QString &name : MediaPanel::buttonNames()) {
            if (!panel->button(name)->isHidden())
                return false;
        }
        return true;
    }
};

// The records are written through a DataContext of their own, which closes at the end of its block
// before the window opens; if the window never becomes exposed, a default Dossier with a null
// window is returned, and every test checks for that.
Dossier openDossier(const QStringList &paths, bool picture = false)
{
    Dossier d;
    qint32 person = 0;
    {
        DataContext ctx;
        person = addPerson(ctx, QStringLiteral("Player"));
        for (const QString &path : paths)
            addMediaItem(ctx, person, path);
        if (picture)
            addPicture(ctx, person, jpegOf(Qt::darkGreen));
    }
    d.window = std::make_unique<DossierWindow>();
    d.window->resize(d.window->minimumSize());
    d.window->show();
    if (!QTest::qWaitForWindowExposed(d.window.get()))
        return {};
    d.panel = d.window->mediaPanel();
    // goToPerson is called after show, so the panel is already set up when the person's items
    // arrive.
    d.window->goToPerson(person, QStringLiteral("Player"));
    return d;
}

// Plays through the button and waits for the engine to play (2 s at most).
bool startPlaying(const Dossier &d)
{
    d.click("INITIALPLAY");
    // Also waits for a non-negative time, not just the playing state, giving up after 2000 ms.
    return QTest::qWaitFor([&] { return d.player()->isPlaying() && d.player()->time() >= 0; }, 2000);
}

// Clicks row `row` of the dossier's pictures list, as the user does.
void clickPicturesRow(DossierWindow *window, int row)
{
    // Clicks the centre of column 0 of that row on the viewport, the widget that receives the
    // table's mouse events.
    auto *view = named<QTableView>(window, QStringLiteral("PICS_LIST"));
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// Presses ?ADD_MEDIA and, in the media form, types `path` and presses OK.
// Returns whether the form was seen.
bool addMediaByButton(DossierWindow *window, const QString &path)
{
    bool seen = false;
    // The handler is set up before the click that opens the form; seen stays false if no form of
    // that name appears.
    whenModal(QStringLiteral("Add_Media"), [&](QDialog *form) {
        seen = true;
        QTest::keyClicks(form->findChild<QLineEdit *>(QStringLiteral("PIC:PATH")), path);
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(named<QPushButton>(window, QStringLiteral("ADD_MEDIA")), Qt::LeftButton);
    return seen;
}

struct StoredItem {
    qint32 id = 0;
    qint32 person = 0;
    qint32 kind = 0;
    QString path;
};

QList<StoredItem> storedPictures()
{
    DataContext ctx; // a connection of its own: what the files hold
    QList<StoredItem> items;
    // The empty filter visits every record, and returning true keeps the scan going; the caller
    // relies on scan order matching the order of adding.
    ctx.pictures().scan({}, [&items](const Record &r) {
        items.append(
            {r.number(Pic::ID_PICTURE), r.number(Pic::ID_PERSON), r.number(Pic::TYPE_OF_FILE), r.text(Pic::PATH)});
        return true;
    });
    return items;
}

} // namespace

class TestMediaPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Resets the globals before each test function, so the current person or picture left by one
    // test does not carry into the next.
    void init() { Glo::reset(); }

    void mediaItemShowsPlaceholderAndButtons();
    void windowOpenedOnAMediaItemPlaysIt();
    void playsEveryKind_data();
    void playsEveryKind();
    void buttonsDriveThePlayer();
    void jumpsByThreeSeconds_data();
    void jumpsByThreeSeconds();
    void playAgainStartsFromTheBeginning();
    void volumeStaysWithinItsScale_data();
    void volumeStaysWithinItsScale();
    void newCurrentPictureStopsPlayback();
    void unplayableFilesNeverHang_data();
    void unplayableFilesNeverHang();
    void closingWhilePlayingReleasesThePlayerFirst();
    void windowsAboveClipTheVideo();
    void addMediaListsTheNewItem();
    void addTwoMediaItemsPlayThemAndAnnotateAPinnedOne();

private:
    QString media(const QString &name) const { return m_media.filePath(name); }

    // m_home holds the null-sound setup and m_media the generated files, both for the whole test
    // case.
    QTemporaryDir m_home;
    QTemporaryDir m_media;
};

void TestMediaPanel::initTestCase()
{
    QVERIFY(m_home.isValid() && m_media.isValid());
    QVERIFY(useNullSound(m_home.path()));
    // long.mkv is made with 8 instead of 2 and is the file used by the pause, jump and close
    // tests.
    QVERIFY(makeMedia(media(QStringLiteral("long.mkv")), 8));
    for (const char *name : {"clip.mkv", "clip.mp4", "clip.avi", "clip.mpg", "tone.mp3", "tone.au"})
        QVERIFY2(makeMedia(media(QLatin1String(name)), 2), name);
    // empty.mp4 has zero bytes. random.mp4 has 64 KiB from a generator seeded with a fixed 12, so
    // its content is the same on every run.
    QFile empty(media(QStringLiteral("empty.mp4")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile random(media(QStringLiteral("random.mp4")));
    QVERIFY(random.open(QIODevice::WriteOnly));
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(12);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    random.write(bytes);
    random.close();
    // The engine is set up once, after the files exist, and released in cleanupTestCase.
    QVERIFY(MediaEngine::setUp({QStringLiteral("--aout=alsa")}));
}

void TestMediaPanel::cleanupTestCase()
{
    MediaEngine::release();
}

void TestMediaPanel::mediaItemShowsPlaceholderAndButtons()
{
    TestDir dir;
    // The media item is row 0 and the picture item is row 1.
    Dossier d = openDossier({media(QStringLiteral("clip.mkv"))}, true);
    QVERIFY(d.window);
    QVERIFY(d.player() && d.player()->isValid());
    QCOMPARE(d.panel->kindOnShow(), 1);
    QVERIFY(d.buttonsShown());
    QVERIFY(d.host()->isHidden());
    QVERIFY(!d.mainView()->isHidden());
    // The placeholder is the :/media.jpg resource, recognised by its size; it is shown
    // width-fitted.
    QCOMPARE(d.mainView()->image().size(), QImage(QStringLiteral(":/media.jpg")).size());
    QCOMPARE(d.mainView()->fit(), ImageView::Fit::Width);
    // These controls stay hidden even for a media item.
    for (const char *never : {"SLOWER", "FASTER", "CHANGE:4"})
        QVERIFY2(named<QWidget>(d.window.get(), QLatin1String(never))->isHidden(), never);

    // The picture item after it hides the buttons again.
    d.window->picturesPanel()->picturesBrowse()->setCurrentRow(1);
    // Hiding may follow only after events are processed, so the check retries for up to 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(d.buttonsHidden(), 2000);
    QCOMPARE(d.panel->kindOnShow(), 0);
}

void TestMediaPanel::windowOpenedOnAMediaItemPlaysIt()
{
    TestDir dir;
    Dossier first = openDossier({media(QStringLiteral("clip.mkv"))});
    QVERIFY(first.window);
    // A second window opens on the person the first one shows.
    Dossier second;
    second.window = std::make_unique<DossierWindow>();
    second.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(second.window.get()));
    // The second window is given no person; showing kind 1 means it opened on the person the first
    // one left current.
    second.panel = second.window->mediaPanel();
    QCOMPARE(second.panel->kindOnShow(), 1);
    QVERIFY(second.buttonsShown());
    QVERIFY(startPlaying(second));
    // Playing in the second window leaves the first one's player not playing.
    QVERIFY(first.player()->state() != State::Playing); // each window has its own player
}

void TestMediaPanel::playsEveryKind_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"clip.mkv", "clip.mp4", "clip.avi", "clip.mpg", "tone.mp3", "tone.au"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMediaPanel::playsEveryKind()
{
    QFETCH(QString, file);
    TestDir dir;
    Dossier d = openDossier({media(file)});
    QVERIFY(d.window);
    QVERIFY(startPlaying(d));
    // While playing, the media host shows and the picture view hides; stopping reverses this.
    QVERIFY(!d.host()->isHidden());
    QVERIFY(d.mainView()->isHidden());
    QCOMPARE(d.player()->path(), media(file));
    // The play position runs.
    const qint64 first = d.player()->time();
    QTRY_VERIFY_WITH_TIMEOUT(d.player()->time() > first, 2000);
    d.click("STOP");
    QCOMPARE(d.player()->state(), State::Stopped);
    QVERIFY(d.host()->isHidden());
    QVERIFY(!d.mainView()->isHidden());
    QVERIFY(d.buttonsShown());
}

void TestMediaPanel::buttonsDriveThePlayer()
{
    TestDir dir;
    Dossier d = openDossier({media(QStringLiteral("long.mkv"))});
    QVERIFY(d.window);
    QVERIFY(startPlaying(d));

    // Pause holds the time; pressed again it goes on.
    QTRY_VERIFY_WITH_TIMEOUT(d.player()->time() > 200, 2000);
    d.click("PAUSE");
    QTRY_COMPARE_WITH_TIMEOUT(d.player()->state(), State::Paused, 2000);
    const qint64 held = d.player()->time();
    // After 400 ms the paused time must not have moved.
    QTest::qWait(400);
    QCOMPARE(d.player()->time(), held);
    d.click("PAUSE");
    QTRY_COMPARE_WITH_TIMEOUT(d.player()->state(), State::Playing, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(d.player()->time() > held, 2000);

    // Mute toggles; the volume moves by one step per press.
    QTRY_COMPARE_WITH_TIMEOUT(d.player()->volume(), 100, 2000);
    QVERIFY(!d.player()->isMuted());
    d.click("MUTE");
    QTRY_VERIFY_WITH_TIMEOUT(d.player()->isMuted(), 2000);
    d.click("MUTE");
    QTRY_VERIFY_WITH_TIMEOUT(!d.player()->isMuted(), 2000);
    d.click("MOREVOL");
    QTRY_COMPARE_WITH_TIMEOUT(d.player()->volume(), 125, 2000);
    d.click("MINUSVOL");
    d.click("MINUSVOL");
    QTRY_COMPARE_WITH_TIMEOUT(d.player()->volume(), 75, 2000);

    // Stop ends playback and goes back to the placeholder and the buttons.
    d.click("STOP");
    QCOMPARE(d.player()->state(), State::Stopped);
    QVERIFY(d.host()->isHidden());
    QVERIFY(!d.mainView()->isHidden());
    QVERIFY(d.buttonsShown());
    QCOMPARE(d.mainView()->image().size(), QImage(QStringLiteral(":/media.jpg")).size());
}

void TestMediaPanel::jumpsByThreeSeconds_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<qint64>("from"); // position reached first (ms)
    QTest::addColumn<qint64>("step");
    // Forward waits for 300 ms and expects +3000. Back first needs 3500 ms, reached through a
    // forward jump, and expects -3000.
    QTest::newRow("forward") << QByteArray("3SFORWARD") << qint64(300) << qint64(3000);
    QTest::newRow("back") << QByteArray("3SBACK") << qint64(3500) << qint64(-3000);
}

void TestMediaPanel::jumpsByThreeSeconds()
{
    QFETCH(QByteArray, button);
    QFETCH(qint64, from);
    QFETCH(qint64, step);
    TestDir dir;
    Dossier d = openDossier({media(QStringLiteral("long.mkv"))});
    QVERIFY(d.window);
    QVERIFY(startPlaying(d));
    if (from > 1000)
        d.click("3SFORWARD"); // get there without waiting in real time
    QTRY_VERIFY_WITH_TIMEOUT(d.player()->time() >= from, 3000);
    // Measured against the time that runs on meanwhile.
    const qint64 before = d.player()->time();
    QElapsedTimer clock;
    clock.start();
    d.click(button.constData());
    QTest::qWait(300);
    // Subtracting the elapsed wall time removes the normal playback advance; for example, from
    // 3600, a back jump and 300 ms of play reach about 900, so the move is 900 - 3600 - 300 =
    // -3000, within the 500 ms tolerance.
    const qint64 moved = d.player()->time() - before - clock.elapsed();
    QVERIFY2(qAbs(moved - step) <= 500, qPrintable(QStringLiteral("moved %1 ms").arg(moved)));
}

void TestMediaPanel::playAgainStartsFromTheBeginning()
{
    TestDir dir;
    Dossier d = openDossier({media(QStringLiteral("long.mkv"))});
    QVERIFY(d.window);
    QVERIFY(startPlaying(d));
    d.click("3SFORWARD");
    QTRY_VERIFY_WITH_TIMEOUT(d.player()->time() >= 3000, 3000);
    d.click("INITIALPLAY");
    // After jumping past 3 s, playing again must land under 1500 ms, meaning it restarted from the
    // beginning.
    QTRY_VERIFY_WITH_TIMEOUT(d.player()->isPlaying() && d.player()->time() >= 0 && d.player()->time() < 1500, 2000);
}

void TestMediaPanel::volumeStaysWithinItsScale_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("limit");
    QTest::newRow("louder") << QByteArray("MOREVOL") << 200;
    QTest::newRow("softer") << QByteArray("MINUSVOL") << 0;
}

void TestMediaPanel::volumeStaysWithinItsScale()
{
    QFETCH(QByteArray, button);
    QFETCH(int, limit);
    TestDir dir;
    Dossier d = openDossier({media(QStringLiteral("tone.mp3"))});
    QVERIFY(d.window);
    QVERIFY(startPlaying(d));
    QTRY_COMPARE_WITH_TIMEOUT(d.player()->volume(), 100, 2000);
    // Six steps of 25 from 100 would reach 250 or -50; the expected 200 and 0 show the volume is
    // clamped to its scale.
    for (int press = 0; press < 6; ++press)
        d.click(button.constData());
    // The engine may open its sound output only now; it gets the chosen volume.
    QTRY_COMPARE_WITH_TIMEOUT(d.player()->volume(), limit, 2000);
}

void TestMediaPanel::newCurrentPictureStopsPlayback()
{
    TestDir dir;
    Dossier d = openDossier({media(QStringLiteral("long.mkv"))}, true);
    QVERIFY(d.window);
    QVERIFY(startPlaying(d));
    d.window->picturesPanel()->picturesBrowse()->setCurrentRow(1);
    // Stopping is checked at once, without waiting: the change of picture stops playback
    // synchronously.
    QCOMPARE(d.player()->state(), State::Stopped);
    QVERIFY(d.host()->isHidden());
    QVERIFY(!d.mainView()->isHidden());
    QVERIFY(d.buttonsHidden());
}

void TestMediaPanel::unplayableFilesNeverHang_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << QStringLiteral("gone.mkv");
    QTest::newRow("zero bytes") << QStringLiteral("empty.mp4");
    QTest::newRow("random bytes") << QStringLiteral("random.mp4");
    // The no-path row stores an empty QString as the item's path.
    QTest::newRow("no path") << QString();
}

void TestMediaPanel::unplayableFilesNeverHang()
{
    QFETCH(QString, file);
    TestDir dir;
    // At the end the presenter must have shown nothing: an unplayable file raises no message.
    ScriptedPresenter presenter;
    Dossier d = openDossier({file.isEmpty() ? QString() : media(file)});
    QVERIFY(d.window);
    QVERIFY(d.buttonsShown());
    d.click("INITIALPLAY");
    // The window goes on answering while the engine gives up.
    bool answered = false;
    // A 50 ms timer that fires within 1 s proves the event loop still runs after the play request.
    QTimer::singleShot(50, this, [&answered] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 1000);
    QTest::qWait(300);
    for (const char *name : {"PAUSE", "3SFORWARD", "3SBACK", "MUTE", "MOREVOL"})
        d.click(name);
    // Random bytes may still be taken up as playable, so only that row may be playing.
    QVERIFY(d.player()->state() != State::Playing || file == QLatin1String("random.mp4"));
    d.click("STOP");
    // Depending on how far the engine got, stopping leaves either Stopped or Idle.
    QVERIFY(d.player()->state() == State::Stopped || d.player()->state() == State::Idle);
    QVERIFY(d.host()->isHidden());
    QVERIFY(!d.mainView()->isHidden());
    QVERIFY(d.buttonsShown());
    QVERIFY(presenter.shown().isEmpty());
}

void TestMediaPanel::closingWhilePlayingReleasesThePlayerFirst()
{
    TestDir dir;
    Dossier d = openDossier({media(QStringLiteral("long.mkv"))});
    QVERIFY(d.window);
    QVERIFY(startPlaying(d));
    bool released = false;
    bool tablesOpenAtRelease = false;
    DossierWindow *window = d.window.get();
    // The window's raw pointer is captured because the unique_ptr is already being reset when the
    // player is destroyed. The lambda records whether the pictures table was still open at that
    // moment, which requires the player to go before the context's tables close.
    connect(d.player(), &QObject::destroyed, this, [&, window] {
        released = true;
        tablesOpenAtRelease = window->context().pictures().isOpened();
    });
    // Destroying the window destroys the player with it, firing the handler above synchronously.
    d.window.reset();
    QVERIFY(released);
    QVERIFY(tablesOpenAtRelease);
}

void TestMediaPanel::windowsAboveClipTheVideo()
{
    TestDir dir;
    {
        DataContext ctx;
        const qint32 person = addPerson(ctx, QStringLiteral("Player"));
        addMediaItem(ctx, person, media(QStringLiteral("long.mkv")));
        // The person is made current so that MainTrelvane::start opens its dossier on this person.
        Glo::setCurrentPerson(person, QStringLiteral("Player"));
    }
    QMdiArea area;
    area.resize(1600, 1000);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QMdiSubWindow *back = MainTrelvane::start(&area);
    back->setGeometry(0, 0, 1100, 650);
    Dossier d;
    d.panel = qobject_cast<DossierWindow *>(back->widget())->mediaPanel();
    // The player may appear only after the window is set up, so the test waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(d.player(), 2000);
    QVERIFY(startPlaying(d));
    QWidget *surface = d.panel->videoSurface();
    // An empty mask means the whole video surface is drawn.
    QCOMPARE(surface->mask(), QRegion()); // nothing covers it

    // Another dossier opens over part of it.
    QMdiSubWindow *front = MainTrelvane::start(&area);
    front->setGeometry(300, 200, 1100, 650);
    front->raise();
    // The front window's rectangle is mapped from viewport coordinates into the surface's own
    // coordinates.
    const QRect covered(surface->mapFrom(area.viewport(), front->geometry().topLeft()), front->size());
    QVERIFY(covered.intersects(surface->rect()));
    QTRY_VERIFY_WITH_TIMEOUT(!surface->mask().isEmpty(), 2000);
    QVERIFY(!surface->mask().intersects(covered));
    // The mask plus the covered part make up the whole surface, so the mask is exactly the
    // uncovered area.
    QCOMPARE(surface->mask().united(covered.intersected(surface->rect())), QRegion(surface->rect()));
    QVERIFY(surface->isVisibleTo(back));

    // Moved aside, it covers nothing.
    front->move(1150, 0);
    QTRY_COMPARE_WITH_TIMEOUT(surface->mask(), QRegion(), 2000);
}

void TestMediaPanel::addMediaListsTheNewItem()
{
    TestDir dir;
    Dossier d = openDossier({media(QStringLiteral("clip.mkv"))});
    QVERIFY(d.window);
    Browse *list = d.window->picturesPanel()->picturesBrowse();
    QCOMPARE(list->model()->rowCount(), 1);
    const QString path = media(QStringLiteral("tone.mp3"));
    whenModal(QStringLiteral("Add_Media"), [&](QDialog *form) {
        auto *entry = form->findChild<QLineEdit *>(QStringLiteral("PIC:PATH"));
        QVERIFY(entry);
        QTest::keyClicks(entry, path);
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("OK")), Qt::LeftButton);
    });
    d.click("ADD_MEDIA");
    // The new row is already there when the click returns, so no wait is needed.
    QCOMPARE(list->model()->rowCount(), 2);
    const Record item = list->model()->record(1);
    QCOMPARE(item.number(Pic::TYPE_OF_FILE), 1);
    QCOMPARE(item.text(Pic::PATH), path);
    // The new item belongs to whoever is the current person.
    QCOMPARE(item.number(Pic::ID_PERSON), Glo::currentPersonId());
}

// The user's whole road: two items added through ?ADD_MEDIA and the real
// form, each listed, shown, played and stopped; the second pinned, the first
// highlighted, the pin slot clicked (the pinned item shows and plays), and
// ?INSERT:3 then annotates the pinned item.
void TestMediaPanel::addTwoMediaItemsPlayThemAndAnnotateAPinnedOne()
{
    TestDir dir;
    ScriptedPresenter presenter;
    Dossier d = openDossier({});
    QVERIFY(d.window);
    DossierWindow *window = d.window.get();
    // The dossier opens with no items, so both items below come only from the form.
    const qint32 person = Glo::currentPersonId();
    const QStringList paths{media(QStringLiteral("clip.mkv")), media(QStringLiteral("tone.mp3"))};
    for (const QString &path : paths)
        QVERIFY(addMediaByButton(window, path));
    // No messages were shown while the items were added.
    QCOMPARE(presenter.captions(), QStringList());

    // The store holds two media items with numbers of their own.
    const QList<StoredItem> items = storedPictures();
    QCOMPARE(items.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(items.at(i).id > 0);
        QCOMPARE(items.at(i).person, person);
        QCOMPARE(items.at(i).kind, 1);
        QCOMPARE(items.at(i).path, paths.at(i));
    }
    QVERIFY(items.at(0).id != items.at(1).id);

    // Both are listed; each shows the media placeholder with the buttons, plays and stops.
    Browse *list = window->picturesPanel()->picturesBrowse();
    QCOMPARE(list->model()->rowCount(), 2);
    // Rows are visited 1 then 0; each click must make that row's stored id the current picture.
    for (int row : {1, 0}) {
        clickPicturesRow(window, row);
        QCOMPARE(list->currentRow(), row);
        QCOMPARE(Glo::currentPictureId(), items.at(row).id);
        QCOMPARE(d.panel->kindOnShow(), 1);
        QVERIFY(d.buttonsShown());
        QCOMPARE(d.mainView()->image().size(), QImage(QStringLiteral(":/media.jpg")).size());
        QVERIFY(startPlaying(d));
        QCOMPARE(d.player()->path(), paths.at(row));
        QVERIFY(!d.host()->isHidden());
        d.click("STOP");
        QCOMPARE(d.player()->state(), State::Stopped);
        QVERIFY(d.host()->isHidden());
        QVERIFY(d.buttonsShown());
    }

    // The person is pinned on the second item; the first stays highlighted.
    clickPicturesRow(window, 1);
    // PIN pins the person on the item currently selected, row 1.
    QTest::mouseClick(named<QPushButton>(window, QStringLiteral("PIN")), Qt::LeftButton);
    clickPicturesRow(window, 0);
    QCOMPARE(Glo::currentPictureId(), items.at(0).id);
    PinStrip *strip = window->pinStrip();
    // Slot 0 of the strip shows the pinned item even though the list now highlights row 0.
    QCOMPARE(strip->shownPicture(0), items.at(1).id);
    // Clicking the slot makes the pinned item the current picture and the one on show, without
    // moving the list's row.
    QTest::mouseClick(strip->view(0), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(Glo::currentPictureId(), items.at(1).id);
    QCOMPARE(list->currentRow(), 0); // the list keeps its row
    QCOMPARE(d.panel->kindOnShow(), 1);
    QVERIFY(d.buttonsShown());
    // Play plays the item on show, the pinned one.
    QVERIFY(startPlaying(d));
    QCOMPARE(d.player()->path(), paths.at(1));
    d.click("STOP");

    // ?INSERT:3 annotates the pinned item.
    whenModal(QStringLiteral("Update_Pics_Info"), [](QDialog *form) {
        QTest::keyClicks(form->findChild<QPlainTextEdit *>(QStringLiteral("PICINF:INFORMATION:2")),
                         QStringLiteral("heard at the harbour"));
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(named<QPushButton>(window, QStringLiteral("INSERT:3")), Qt::LeftButton);
    // A fresh context reads what was stored: the ID_PICTURE of each annotation with that text,
    // which must be exactly the pinned item.
    QList<qint32> annotated;
    {
        DataContext ctx;
        ctx.picsInformation().scan({}, [&annotated](const Record &r) {
            if (r.text(PicInf::INFORMATION) == QLatin1String("heard at the harbour"))
                annotated.append(r.number(PicInf::ID_PICTURE));
            return true;
        });
    }
    QCOMPARE(annotated, QList<qint32>{items.at(1).id});
    // The panel's annotation box shows the new text for the item on show.
    QCOMPARE(window->picturesPanel()->annotationText()->toPlainText(), QStringLiteral("heard at the harbour"));
    QCOMPARE(presenter.captions(), QStringList());
}

QTEST_MAIN(TestMediaPanel)
#include "tst_media_panel.moc"
