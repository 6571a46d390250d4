// The frame's upgrade of old data files: a file it cannot convert is named
// in a message; with the store on a database server the working
// directory's files are not the store and are left alone.

#include "data/datacontext.h"
#include "shell/upgradedatafiles.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QFile>
#include <QTest>

using namespace trelvane;
using namespace Qt::StringLiterals;

class TestUpgradeDataFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { DataContext::setServer(QString()); }

    void serverLeavesTheFilesAlone_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("leftAlone");
        QTest::newRow("data files") << QString() << false;
        QTest::newRow("database server") << u"host=dbserver dbname=trelvane"_s << true;
    }
    void serverLeavesTheFilesAlone()
    {
        QFETCH(QString, server);
        QFETCH(bool, leftAlone);
        test::TestDir dir;
        QFile damaged(dir.file(u"Pic_Inf.tps"_s));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, 'x'));
        damaged.close();
        test::ScriptedPresenter presenter;
        DataContext::setServer(server);

        QCOMPARE(upgradeDataFiles(), leftAlone);
        QCOMPARE(presenter.shown().isEmpty(), leftAlone);
        QCOMPARE(QFile(dir.file(u"Pic_Inf.tps"_s)).size(), 4096);
    }
};

QTEST_MAIN(TestUpgradeDataFiles)
#include "tst_upgradedatafiles.moc"
