// The splash window: its texts and regions, presses on links and on the
// picture, and its timer.

#include "input/windowfilterstack.h"
#include "base/errormanager.h"
#include "platform/dialogunits.h"
#include "platform/launcher.h"
#include "shell/clickregion.h"
#include "shell/splash2.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {
QLabel *textOf(const Splash2 &splash, const QString &text)
{
    const QList<QLabel *> labels = splash.findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

const QList<int> kLinkRegions{Splash2::MakerLink, Splash2::PartnerLink, Splash2::LinkedInLink,
                              Splash2::TwitterLink, Splash2::YouTubeLink};
} // namespace

class TestSplash2 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_opened.clear();
        Launcher::setLinkOpener([this](const QString &address) { m_opened.append(address); });
    }
    void cleanup() { Launcher::setLinkOpener({}); }

    void windowTextsAndRegions()
    {
        Splash2 splash;
        const DialogUnits du(designFont(u"Microsoft Sans Serif"_s));
        QCOMPARE(splash.size(), du.size(510, 275));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(splash.windowTitle().isEmpty());
        QCOMPARE(ErrorManager::instance().procedure(), u"Splash2"_s);
        QVERIFY(!splash.region(Splash2::Picture)); // made when the window opens

        // Each link shows its address; its region lies exactly over it.
        QStringList addresses;
        for (int id : kLinkRegions) {
            const QString address = Splash2::address(id);
            QVERIFY(!address.isEmpty());
            QVERIFY(address.contains(u".example"_s));
            addresses << address;
            QLabel *text = textOf(splash, address);
            QVERIFY2(text, qPrintable(address));
            ClickRegion *region = splash.region(id);
            QVERIFY(region);
            QCOMPARE(region->geometry(), text->geometry());
            QCOMPARE(region->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(addresses.removeDuplicates(), 0);
        QCOMPARE(textOf(splash, Splash2::address(Splash2::MakerLink))->pos(), du.point(144, 224));
        QCOMPARE(textOf(splash, Splash2::address(Splash2::PartnerLink))->pos(), du.point(437, 263));
        QCOMPARE(textOf(splash, Splash2::address(Splash2::LinkedInLink))->geometry(), du.rect(144, 236, 148, 10));
        QCOMPARE(textOf(splash, Splash2::address(Splash2::TwitterLink))->geometry(), du.rect(144, 250, 142, 10));
        QCOMPARE(textOf(splash, Splash2::address(Splash2::YouTubeLink))->geometry(), du.rect(144, 263, 142, 10));
        for (const auto &[label, x, y] : {std::tuple{u"LinkedIn"_s, 19, 236}, std::tuple{u"Twitter"_s, 19, 250},
                                          std::tuple{u"YouTube"_s, 19, 263}}) {
            QVERIFY(textOf(splash, label));
            QCOMPARE(textOf(splash, label)->geometry(), du.rect(x, y, 119, 10));
        }

        splash.show();
        ClickRegion *picture = splash.region(Splash2::Picture);
        QVERIFY(picture);
        QCOMPARE(picture->geometry(), du.rect(0, 0, 510, 245));
        QCOMPARE(picture->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(splash.closeTimer()->isActive());
        QVERIFY(splash.closeTimer()->isSingleShot());
        QCOMPARE(splash.closeTimer()->interval(), 3000);
        QVERIFY(WindowFilterStack::filters(&splash).isEmpty()); // no control to scroll
    }

    void pressOnLinkOpensItAndStays_data()
    {
        QTest::addColumn<int>("region");
        for (int id : kLinkRegions)
            QTest::newRow(qPrintable(Splash2::address(id))) << id;
    }
    void pressOnLinkOpensItAndStays()
    {
        QFETCH(int, region);
        Splash2 splash;
        QSignalSpy finished(&splash, &QDialog::finished);
        splash.show();
        // The press lands where the link's text is, through the window.
        const QPoint at = splash.region(region)->geometry().center();
        QWidget *hit = splash.childAt(at);
        QCOMPARE(hit, splash.region(region));
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&splash, at));
        QCOMPARE(m_opened, QStringList{Splash2::address(region)});
        QCoreApplication::processEvents();
        QVERIFY(splash.isVisible());
        QCOMPARE(finished.size(), 0);
    }

    void pressOnPictureCloses_data()
    {
        QTest::addColumn<QPoint>("unitsAt"); // dialog units
        QTest::newRow("top left") << QPoint(2, 2);
        QTest::newRow("over the name") << QPoint(100, 80);
        QTest::newRow("over a credit line") << QPoint(20, 226);
        QTest::newRow("right of the links") << QPoint(480, 240);
    }
    void pressOnPictureCloses()
    {
        QFETCH(QPoint, unitsAt);
        Splash2 splash;
        QSignalSpy finished(&splash, &QDialog::finished);
        splash.show();
        const DialogUnits du(splash.font());
        const QPoint at = du.point(unitsAt.x(), unitsAt.y());
        QWidget *hit = splash.childAt(at);
        QCOMPARE(hit, splash.region(Splash2::Picture));
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&splash, at));
        QVERIFY(finished.wait(5000));
        QVERIFY(!splash.isVisible());
        QVERIFY(m_opened.isEmpty());
        QVERIFY(ErrorManager::instance().procedure() != u"Splash2"_s);
    }

    void belowThePictureOnlyLinksTakePresses()
    {
        Splash2 splash;
        splash.show();
        const DialogUnits du(splash.font());
        QWidget *blank = splash.childAt(du.point(300, 255)); // right of the Twitter link, below the picture region
        QVERIFY(!qobject_cast<ClickRegion *>(blank));
    }

    void timerClosesTheWindow()
    {
        Splash2 splash;
        QSignalSpy finished(&splash, &QDialog::finished);
        splash.show();
        QCOMPARE(splash.closeTimer()->interval(), 3000);
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait(10000)); // the timer fires and the window closes itself
        QVERIFY(!splash.isVisible());
        QVERIFY(!splash.closeTimer()->isActive());
    }

    void runReturnsWhenClosed()
    {
        bool pressed = false;
        QTimer::singleShot(0, [&pressed] {
            auto *splash = qobject_cast<Splash2 *>(QApplication::activeModalWidget());
            QVERIFY(splash);
            QTest::mouseClick(splash->region(Splash2::TwitterLink), Qt::LeftButton);
            QTest::mouseClick(splash->region(Splash2::Picture), Qt::LeftButton, {}, QPoint(3, 3));
            pressed = true;
        });
        Splash2::run(nullptr);
        QVERIFY(pressed);
        QCOMPARE(m_opened, QStringList{Splash2::address(Splash2::TwitterLink)});
        QVERIFY(!QApplication::activeModalWidget());
    }

private:
    QStringList m_opened;
};

QTEST_MAIN(TestSplash2)
#include "tst_splash2.moc"
