// Pictures stored before their metadata was kept get it at the next start,
// in the background: all of them once, none a second time, and a run that
// is cancelled goes on where it stopped.

#include "../dossier/dossier_fixture.h"
#include "data/datacontext.h"
#include "data/picturemetadata.h"
#include "base/globals.h"
#include "shell/metadatabackfill.h"
#include "shell/startup.h"
#include "support/pictures.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

// A JPEG whose EXIF names `make` as the camera's maker, written by exiv2.
QByteArray taggedJpeg(const TestDir &dir, const QString &make)
{
    const QString path = dir.file(make + u".jpg"_s);
    if (!writeFile(path, jpegOf(Qt::darkCyan, QSize(120, 80))))
        return {};
    QProcess exiv2;
    exiv2.start(u"exiv2"_s, {u"-Mset Exif.Image.Make "_s + make, u"mo"_s, path});
    if (!exiv2.waitForFinished(60000) || exiv2.exitCode() != 0)
        return {};
    return readFile(path);
}

// `count` pictures stored the way an older version stored them (no
// metadata row), and one media record; their numbers.
QList<qint32> oldStore(const TestDir &dir, int count)
{
    DataContext store;
    const qint32 person = addPerson(store, u"Archived"_s);
    QList<qint32> pictures;
    for (int i = 1; i <= count; ++i)
        pictures << addPicture(store, person, taggedJpeg(dir, u"Maker%1"_s.arg(i)));
    FileManager &media = store.pictures();
    if (media.primeForInsert() == StoreStatus::Ok) {
        media.buffer().setNumber(Pic::ID_PERSON, person);
        media.buffer().setNumber(Pic::TYPE_OF_FILE, 1);
        media.buffer().setText(Pic::PATH, u"/nowhere/film.mp4"_s);
        media.insert();
    }
    return pictures;
}

// The makes the metadata table holds, by picture.
QMap<qint32, QString> storedMakes()
{
    DataContext store;
    QMap<qint32, QString> makes;
    store.file(TableId::PictureMetadata).scan({}, [&makes](const Record &r) {
        makes.insert(r.number(Meta::ID_PICTURE), r.text(Meta::MAKE).trimmed());
        return true;
    });
    return makes;
}

bool waitForEnd(MetadataBackfill *run)
{
    if (!run)
        return false;
    if (run->isRunning()) {
        QSignalSpy finished(run, &MetadataBackfill::finished);
        // The run's end, not its speed, is what is awaited.
        if (!finished.wait(120000))
            return false;
    }
    return !run->isRunning();
}

} // namespace

class TestMetadataBackfill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Glo::reset(); }

    void firstStartFillsOldPicturesAndTheNextReadsNone()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        const QList<qint32> pictures = oldStore(dir, 3);
        QVERIFY(!pictures.contains(0));
        QVERIFY(storedMakes().isEmpty());
        {
            Startup startup({u"trelvane"_s});
            startup.setMediaChecks({});
            QVERIFY(startup.start());
            QVERIFY(waitForEnd(startup.metadataBackfill()));
            QCOMPARE(startup.metadataBackfill()->total(), 3); // the media record is no picture
            QCOMPARE(startup.metadataBackfill()->done(), 3);
            startup.shutdown();
        }
        const QMap<qint32, QString> makes = storedMakes();
        QCOMPARE(makes, (QMap<qint32, QString>{{pictures[0], u"Maker1"_s}, {pictures[1], u"Maker2"_s},
                                                {pictures[2], u"Maker3"_s}}));
        QVERIFY(presenter.shown().isEmpty());

        // A row that a second reading would overwrite stays as it is.
        {
            DataContext store;
            PictureMetadata changed = *PictureMetadataRows::read(store, pictures[1]);
            changed.make = u"Kept"_s;
            QVERIFY(PictureMetadataRows::write(store, pictures[1], changed));
        }
        Startup again({u"trelvane"_s});
        again.setMediaChecks({});
        QVERIFY(again.start());
        QVERIFY(waitForEnd(again.metadataBackfill()));
        QCOMPARE(again.metadataBackfill()->total(), 0);
        QCOMPARE(again.metadataBackfill()->done(), 0);
        again.shutdown();
        QCOMPARE(storedMakes().value(pictures[1]), u"Kept"_s);
    }

    void cancelledRunGoesOnAtTheNext()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        const QList<qint32> pictures = oldStore(dir, 4);
        QVERIFY(!pictures.contains(0));
        int stoppedAfter = 0;
        {
            MetadataBackfill first;
            connect(&first, &MetadataBackfill::progress, &first, [&first](int done, int) {
                if (done >= 1)
                    first.cancel();
            });
            first.start();
            QVERIFY(waitForEnd(&first));
            QVERIFY(first.wasCancelled());
            QCOMPARE(first.total(), 4);
            stoppedAfter = first.done();
        }
        QVERIFY2(stoppedAfter >= 1 && stoppedAfter < 4, qPrintable(QString::number(stoppedAfter)));
        QCOMPARE(storedMakes().size(), stoppedAfter);

        MetadataBackfill second;
        second.start();
        QVERIFY(waitForEnd(&second));
        QVERIFY(!second.wasCancelled());
        QCOMPARE(second.total(), 4 - stoppedAfter); // what was done is not read again
        QCOMPARE(storedMakes().size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(storedMakes().value(pictures[i]), u"Maker%1"_s.arg(i + 1));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestMetadataBackfill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_metadatabackfill.moc"
