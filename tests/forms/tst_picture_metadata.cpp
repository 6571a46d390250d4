// A picture's metadata and colours, from the file the user picks in the
// picture form to what the viewer's information panel (key I) and the
// thumbnail show: EXIF and XMP tags written into JPEGs by exiv2, damaged
// EXIF blocks, a position opened in a map, a picture with a wide-gamut
// colour profile, and the metadata going with its picture.

#include "../dossier/dossier_fixture.h"
#include "../dossier/modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "base/globals.h"
#include "data/picturemetadata.h"
#include "dossier/dossier_window.h"
#include "dossier/pictures_panel.h"
#include "platform/browse.h"
#include "platform/filedialogs.h"
#include "platform/imageload.h"
#include "platform/imageview.h"
#include "platform/launcher.h"
#include "viewer/viewer.h"

#include <QColorSpace>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include "support/pictures.h"

using namespace trelvane;
using namespace trelvane::test;

namespace {

// Writes tags into `path` with exiv2 ("set Exif.Image.Make Maker", ...).
bool tag(const QString &path, const QStringList &commands)
{
    // Each command becomes its own "-M" argument, followed by exiv2's "mo" action and the file, so
    // every tag is written in a single run.
    QStringList arguments;
    for (const QString &command : commands)
        arguments << QStringLiteral("-M") + command;
    arguments << QStringLiteral("mo") << path;
    QProcess process;
    process.start(QStringLiteral("exiv2"), arguments);
    // A run that times out after 60 seconds, crashes or exits non-zero counts as failure; its
    // arguments and standard error are logged so the failing tag can be seen.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "exiv2" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

// Builds a dossier window over a fresh store with one current person, and swaps the file chooser
// and map opener for hooks that this fixture controls and records.
struct Fixture {
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    qint32 person = 0;
    std::unique_ptr<DossierWindow> window;
    // Queued paths the chooser hands out in order, one per dialog; once the queue is empty it
    // answers with an empty string, as a cancelled dialog would.
    QStringList chosen; // the open dialog's answers
    QStringList mapAddresses;
    // When false, the map opener refuses "geo:" addresses, so the caller has to fall back to
    // another address, which is recorded too.
    bool mapTakesGeo = true;

    Fixture()
    {
        Glo::reset();
        person = addPerson(store, QStringLiteral("Photographed"));
        Glo::setCurrentPerson(person, QStringLiteral("Photographed"));
        FileDialogs::setChooser([this](QWidget *, FileDialogs::Mode, const QString &) {
            return chosen.isEmpty() ? QString() : chosen.takeFirst();
        });
        Launcher::setMapOpener([this](const QString &address) {
            mapAddresses << address;
            return mapTakesGeo || !address.startsWith(QLatin1String("geo:"));
        });
        window = std::make_unique<DossierWindow>();
        // Showing the window at its minimum size and refreshing it gives the panels and buttons
        // that button() and list() look up.
        window->resize(window->minimumSize());
        window->show();
        window->refreshWindow();
    }
    ~Fixture()
    {
        // The hooks capture this, so the window is closed before they are cleared and before the
        // fixture's members are destroyed.
        window.reset();
        FileDialogs::setChooser({});
        Launcher::setMapOpener({});
    }
    QPushButton *button(const char *name) { return named<QPushButton>(window.get(), QLatin1String(name)); }
    Browse *list() { return window->picturesPanel()->picturesBrowse(); }

    // The user adds the file at `path` through the picture form; returns the
    // new picture's number.
    qint32 addThroughForm(const QString &path)
    {
        // The queued path answers the chooser that FILETOBLOB opens, before OK saves the record.
        chosen << path;
        whenModal(QStringLiteral("Update_Pictures"), [](QDialog *form) {
            named<QPushButton>(form, QStringLiteral("FILETOBLOB"))->click();
            named<QPushButton>(form, QStringLiteral("OK"))->click();
        });
        QTest::mouseClick(button("INSERT:2"), Qt::LeftButton);
        // The newest picture is taken as the one with the highest number, since the store gives
        // each new picture a larger number than the last.
        qint32 newest = 0;
        store.pictures().scan({}, [&newest](const Record &r) {
            newest = std::max(newest, r.number(Pic::ID_PICTURE));
            return true;
        });
        return newest;
    }

    // Opens the viewer on the list's current picture and runs `body` in it.
    void inViewer(std::function<void(ViewerWindow *)> body)
    {
        bool opened = false;
        // ANALIZE opens the viewer modally on the current picture; opened is set inside the
        // handler, so the check fails when no viewer appeared.
        whenModal(QStringLiteral("Viewer"), [&](QDialog *dialog) {
            opened = true;
            body(qobject_cast<ViewerWindow *>(dialog));
        });
        QTest::mouseClick(button("ANALIZE"), Qt::LeftButton);
        QVERIFY(opened);
    }
};

ScanOptions withBlobs()
{
    ScanOptions options;
    options.withBlobs = true;
    return options;
}

QByteArray plainJpeg(QSize size = QSize(400, 300))
{
    return jpegOf(QColor(90, 120, 150), size);
}

// What the panel says once I has been pressed, and whether it was hidden before.
QString panelAfterI(ViewerWindow *viewer, bool *hiddenBefore)
{
    *hiddenBefore = !viewer->infoPanel()->isVisible();
    viewer->activateWindow();
    if (!QTest::qWaitForWindowActive(viewer))
        return QStringLiteral("(viewer not active)");
    QTest::keyClick(viewer->view(), Qt::Key_I);
    if (!viewer->infoPanel()->isVisible())
        return QStringLiteral("(panel not shown)");
    return named<QLabel>(viewer->infoPanel(), QStringLiteral("INFOTEXT"))->text();
}

// The JPEG's APP1 EXIF block with the bytes from its TIFF header on
// changed by `damage`.
QByteArray damagedExif(QByteArray jpeg, const QString &damage)
{
    // "Exif\0\0" opens the EXIF APP1 body; the two bytes before it are the segment's big-endian
    // length, which counts itself but not the marker.
    const qsizetype exif = jpeg.indexOf(QByteArray("Exif\0\0", 6));
    if (exif < 0)
        return {};
    const qsizetype tiff = exif + 6;
    // For example, a length of 0x0100 with the identifier at offset 30 gives end = 30 - 2 + 256 =
    // 284, one past the segment's last byte.
    const int length = (quint8(jpeg[exif - 2]) << 8) | quint8(jpeg[exif - 1]);
    const qsizetype end = exif - 2 + length;
    if (damage == QLatin1String("noise")) {
        // Each byte becomes a pattern derived from its position, so the TIFF header and its
        // directories no longer make sense while the segment length stays valid.
        for (qsizetype i = tiff; i < end; ++i)
            jpeg[i] = char((i * 37 + 11) & 0xff);
    } else if (damage == QLatin1String("offset past the end")) {
        // The four bytes after the TIFF header's byte order and magic number hold the first
        // directory's offset; whichever byte order the header declares, these values point far
        // past the block's end.
        jpeg[tiff + 4] = char(0x7f); // the first directory's offset
        jpeg[tiff + 5] = char(0xff);
        jpeg[tiff + 6] = char(0xff);
        jpeg[tiff + 7] = char(0xf0);
    } else if (damage.startsWith(QLatin1String("XMP"))) {
        // The EXIF block made noise, and a hostile XMP packet put first.
        for (qsizetype i = tiff; i < end; ++i)
            jpeg[i] = char((i * 37 + 11) & 0xff);
        QByteArray packet;
        if (damage == QLatin1String("XMP entity bomb")) {
            packet = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
            // Levels 1 to 9 define entities b to j, each made of ten references to the one before,
            // so &j; expands to 10^9 copies of a's 16 characters, about 16 GB of text if expanded.
            for (int level = 1; level < 10; ++level)
                packet += QByteArray("<!ENTITY ") + char('a' + level) + " \"" +
                          QByteArray("&").append(char('a' + level - 1)).append(';').repeated(10) + "\">";
            packet += "]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                      "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Make=\"&j;\"/></rdf:RDF></x:xmpmeta>";
        } else {
            // An element that is never closed, so the packet is not well-formed XML.
            packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><tiff:Make>Broken</tiff:Make></unclosed";
        }
        // The 29 bytes are the XMP namespace identifier with its terminating NUL, which marks an
        // APP1 body as XMP.
        const QByteArray body = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet;
        QByteArray segment("\xFF\xE1");
        // The length is big-endian and counts its own two bytes; inserting the segment at offset
        // 2, right after the start-of-image marker, puts it before the EXIF segment.
        segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff)).append(body);
        jpeg.insert(2, segment);
    } else if (damage == QLatin1String("entry counts")) {
        // Every two-byte count of entries in the block made huge.
        for (qsizetype i = tiff + 8; i + 1 < end; i += 12) {
            jpeg[i] = char(0xff);
            jpeg[i + 1] = char(0xff);
        }
    }
    return jpeg;
}

} // namespace

class TestPictureMetadata : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedPictureShowsItsMetadataAfterI_data();
    void storedPictureShowsItsMetadataAfterI();
    void damagedExifStoresThePictureWithoutMetadata_data();
    void damagedExifStoresThePictureWithoutMetadata();
    void wideGamutPictureIsShownAndThumbnailedInSrgb_data();
    void wideGamutPictureIsShownAndThumbnailedInSrgb();
    void deletingThePictureOrItsPersonRemovesTheMetadata_data();
    void deletingThePictureOrItsPersonRemovesTheMetadata();
};

void TestPictureMetadata::storedPictureShowsItsMetadataAfterI_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<bool>("mapTakesGeo");
    QTest::addColumn<QStringList>("panel");
    QTest::addColumn<QStringList>("mapAddresses");

    // The DMS fractions give 48 + 51/60 + 29.49/3600 = 48.858192 and 2 + 17/60 + 40.20/3600 =
    // 2.294500; N and E keep both positive.
    QTest::newRow("EXIF, north and east")
        << QStringList{QStringLiteral("set Exif.Photo.DateTimeOriginal 2023:07:14 09:30:15"),
                       QStringLiteral("set Exif.Image.Make Testmaker"), QStringLiteral("set Exif.Image.Model TM-1"),
                       QStringLiteral("set Exif.Image.Orientation 1"),
                       QStringLiteral("set Exif.GPSInfo.GPSLatitudeRef N"),
                       QStringLiteral("set Exif.GPSInfo.GPSLatitude 48/1 51/1 2949/100"),
                       QStringLiteral("set Exif.GPSInfo.GPSLongitudeRef E"),
                       QStringLiteral("set Exif.GPSInfo.GPSLongitude 2/1 17/1 4020/100")}
        << true
        << QStringList{QStringLiteral("Taken: 2023-07-14 09:30:15"), QStringLiteral("Camera: Testmaker TM-1"),
                       QStringLiteral("Position: 48.858192, 2.294500"), QStringLiteral("Orientation: 1"),
                       QStringLiteral("Size: 400 x 300 pixels")}
        << QStringList{QStringLiteral("geo:48.858192,2.294500")};
    // S and W make both coordinates negative: -(33 + 52/60 + 4.32/3600) = -33.867867; the opener
    // refuses geo, so the OpenStreetMap address is tried after it and recorded too.
    QTest::newRow("EXIF, south and west, no map program")
        << QStringList{QStringLiteral("set Exif.Image.DateTime 2019:12:31 23:59:58"),
                       QStringLiteral("set Exif.GPSInfo.GPSLatitudeRef S"),
                       QStringLiteral("set Exif.GPSInfo.GPSLatitude 33/1 52/1 432/100"),
                       QStringLiteral("set Exif.GPSInfo.GPSLongitudeRef W"),
                       QStringLiteral("set Exif.GPSInfo.GPSLongitude 151/1 12/1 3060/100")}
        << false
        << QStringList{QStringLiteral("Taken: 2019-12-31 23:59:58"), QStringLiteral("Position: -33.867867, -151.208500"),
                       QStringLiteral("Size: 400 x 300 pixels")}
        << QStringList{QStringLiteral("geo:-33.867867,-151.208500"),
                       QStringLiteral("https://www.openstreetmap.org/?mlat=-33.867867&mlon=-151.208500"
                                      "#map=16/-33.867867/-151.208500")};
    // XMP writes degrees and decimal minutes: 10 + 30.5/60 = 10.508333 and, with W, -(20 +
    // 15.25/60) = -20.254167.
    QTest::newRow("XMP only")
        << QStringList{QStringLiteral("set Xmp.exif.DateTimeOriginal 2021-02-03T04:05:06"),
                       QStringLiteral("set Xmp.tiff.Make Xmpmaker"), QStringLiteral("set Xmp.tiff.Model XM-2"),
                       QStringLiteral("set Xmp.exif.GPSLatitude 10,30.5N"),
                       QStringLiteral("set Xmp.exif.GPSLongitude 20,15.25W")}
        << true
        << QStringList{QStringLiteral("Taken: 2021-02-03 04:05:06"), QStringLiteral("Camera: Xmpmaker XM-2"),
                       QStringLiteral("Position: 10.508333, -20.254167"), QStringLiteral("Size: 400 x 300 pixels")}
        << QStringList{QStringLiteral("geo:10.508333,-20.254167")};
    // Without tags the panel still gives the pixel size, no map button is shown and no address is
    // opened.
    QTest::newRow("no metadata") << QStringList{} << true
                                 << QStringList{QStringLiteral("No metadata"), QStringLiteral("Size: 400 x 300 pixels")}
                                 << QStringList{};
}

void TestPictureMetadata::storedPictureShowsItsMetadataAfterI()
{
    QFETCH(QStringList, tags);
    QFETCH(bool, mapTakesGeo);
    QFETCH(QStringList, panel);
    QFETCH(QStringList, mapAddresses);
    Fixture f;
    f.mapTakesGeo = mapTakesGeo;
    const QString path = f.dir.file(QStringLiteral("photo.jpg"));
    QVERIFY(writeFile(path, plainJpeg()));
    if (!tags.isEmpty())
        QVERIFY(tag(path, tags));
    const qint32 picture = f.addThroughForm(path);
    QVERIFY(picture != 0);
    // A metadata row is written for every picture added, and found tells whether any tag was read,
    // so untagged files still get one row.
    QCOMPARE(countRows(f.store, TableId::PictureMetadata), 1);
    const std::optional<PictureMetadata> stored = PictureMetadataRows::read(f.store, picture);
    QVERIFY(stored);
    QCOMPARE(stored->found, !tags.isEmpty());

    // Refilling and selecting the first row makes the new picture the current one, which the
    // viewer opens.
    f.list()->refill(true);
    f.list()->setCurrentRow(0);
    QCOMPARE(Glo::currentPictureId(), picture);
    QString shown;
    bool hiddenBefore = false;
    bool mapOffered = false;
    f.inViewer([&](ViewerWindow *viewer) {
        shown = panelAfterI(viewer, &hiddenBefore);
        auto *map = named<QPushButton>(viewer->infoPanel(), QStringLiteral("INFOMAP"));
        // The map button is clicked only when visible; each address it tries is recorded by the
        // fixture's map opener.
        mapOffered = map->isVisible();
        if (mapOffered)
            QTest::mouseClick(map, Qt::LeftButton);
        QTest::keyClick(viewer->view(), Qt::Key_I); // and hidden again
        QVERIFY(!viewer->infoPanel()->isVisible());
    });
    QVERIFY(hiddenBefore);
    QCOMPARE(shown.split(QLatin1Char('\n')), panel);
    QCOMPARE(mapOffered, !mapAddresses.isEmpty());
    QCOMPARE(f.mapAddresses, mapAddresses);
}

void TestPictureMetadata::damagedExifStoresThePictureWithoutMetadata_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("noise") << QStringLiteral("noise");
    QTest::newRow("offset past the end") << QStringLiteral("offset past the end");
    QTest::newRow("entry counts") << QStringLiteral("entry counts");
    QTest::newRow("XMP entity bomb") << QStringLiteral("XMP entity bomb");
    QTest::newRow("XMP not XML") << QStringLiteral("XMP not XML");
}

// Each way of damaging a tagged JPEG must still let the picture be stored byte for byte, with a
// metadata row that says nothing was found and no message shown.
void TestPictureMetadata::damagedExifStoresThePictureWithoutMetadata()
{
    QFETCH(QString, damage);
    Fixture f;
    const QString tagged = f.dir.file(QStringLiteral("tagged.jpg"));
    QVERIFY(writeFile(tagged, plainJpeg()));
    QVERIFY(tag(tagged, {QStringLiteral("set Exif.Image.Make Testmaker"), QStringLiteral("set Exif.Image.Model TM-1"),
                         QStringLiteral("set Exif.Photo.DateTimeOriginal 2023:07:14 09:30:15")}));
    const QByteArray bytes = damagedExif(readFile(tagged), damage);
    QVERIFY(!bytes.isEmpty());
    // Checks that the damage took place: the identifier was found and the bytes changed.
    QVERIFY(bytes != readFile(tagged));
    const QString path = f.dir.file(QStringLiteral("damaged.jpg"));
    QVERIFY(writeFile(path, bytes));

    const qint32 picture = f.addThroughForm(path);
    QVERIFY(picture != 0);
    QByteArray blob;
    f.store.pictures().scan(withBlobs(), [&blob](const Record &r) {
        blob = r.blob(Pic::BLOB);
        return true;
    });
    QCOMPARE(blob, bytes); // stored as it is
    const std::optional<PictureMetadata> stored = PictureMetadataRows::read(f.store, picture);
    QVERIFY(stored);
    QVERIFY(!stored->found);
    QVERIFY(stored->taken.isEmpty());
    QVERIFY(stored->make.isEmpty());
    QVERIFY(!stored->hasPosition());
    QVERIFY(f.presenter.shown().isEmpty()); // nothing said to the user

    f.list()->refill(true);
    f.list()->setCurrentRow(0);
    QString shown;
    bool hiddenBefore = false;
    f.inViewer([&](ViewerWindow *viewer) { shown = panelAfterI(viewer, &hiddenBefore); });
    // Only the first panel line is checked, the one that says no metadata was found.
    QCOMPARE(shown.split(QLatin1Char('\n')).first(), QStringLiteral("No metadata"));
}

void TestPictureMetadata::wideGamutPictureIsShownAndThumbnailedInSrgb_data()
{
    QTest::addColumn<int>("space");
    QTest::addColumn<QString>("format");
    QTest::newRow("ProPhoto PNG") << int(QColorSpace::ProPhotoRgb) << QStringLiteral("PNG");
    QTest::newRow("Adobe RGB JPEG") << int(QColorSpace::AdobeRgb) << QStringLiteral("JPEG");
    QTest::newRow("Display P3 PNG") << int(QColorSpace::DisplayP3) << QStringLiteral("PNG");
}

void TestPictureMetadata::wideGamutPictureIsShownAndThumbnailedInSrgb()
{
    QFETCH(int, space);
    QFETCH(QString, format);
    Fixture f;
    // The fill colour's values are taken as coordinates in the wide-gamut space; converting a copy
    // to sRGB gives the colour that the thumbnail and the viewer are expected to show.
    const QColor raw(40, 170, 90);
    QImage image(570, 320, QImage::Format_RGB32);
    image.fill(raw);
    image.setColorSpace(QColorSpace(QColorSpace::NamedColorSpace(space)));
    QImage srgb = image;
    srgb.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    const QColor expected = srgb.pixelColor(10, 10);
    // The test can tell a converted picture from an unconverted one.
    QVERIFY2(!nearColour(expected, raw, 24), qPrintable(expected.name()));

    const QString path = f.dir.file(QStringLiteral("wide.") + format.toLower());
    // Quality 100 keeps JPEG loss small against the 6-step tolerance used later, and the saved
    // file carries the colour space as its embedded profile.
    QVERIFY(image.save(path, format.toLatin1().constData(), 100));
    const QByteArray bytes = readFile(path);
    const qint32 picture = f.addThroughForm(path);
    QVERIFY(picture != 0);

    QByteArray blob;
    QByteArray thumbnail;
    f.store.pictures().scan(withBlobs(), [&](const Record &r) {
        blob = r.blob(Pic::BLOB);
        thumbnail = r.blob(Pic::BLOB_TN);
        return true;
    });
    // Only the thumbnail and the displayed image are converted; the stored blob keeps the original
    // bytes with their profile.
    QCOMPARE(blob, bytes); // the stored bytes are the file's, profile and all
    QImage thumb;
    QVERIFY(thumb.loadFromData(thumbnail, "JPEG"));
    const QColor thumbColour = thumb.pixelColor(thumb.rect().center());
    QVERIFY2(nearColour(thumbColour, expected, 6), qPrintable(thumbColour.name() + u" / " + expected.name()));

    f.list()->refill(true);
    f.list()->setCurrentRow(0);
    QColor shownColour;
    f.inViewer([&](ViewerWindow *viewer) {
        const QImage shown = viewer->view()->image();
        shownColour = shown.pixelColor(shown.rect().center());
    });
    QVERIFY2(nearColour(shownColour, expected, 6), qPrintable(shownColour.name() + u" / " + expected.name()));
}

void TestPictureMetadata::deletingThePictureOrItsPersonRemovesTheMetadata_data()
{
    QTest::addColumn<bool>("person");
    QTest::newRow("picture") << false;
    QTest::newRow("person") << true;
}

// Adding the same tagged file twice gives two pictures, each with a metadata row; deleting the
// person removes both rows, while deleting one picture removes only that picture's row.
void TestPictureMetadata::deletingThePictureOrItsPersonRemovesTheMetadata()
{
    QFETCH(bool, person);
    Fixture f;
    const QString path = f.dir.file(QStringLiteral("photo.jpg"));
    QVERIFY(writeFile(path, plainJpeg()));
    QVERIFY(tag(path, {QStringLiteral("set Exif.Image.Make Testmaker")}));
    const qint32 first = f.addThroughForm(path);
    const qint32 second = f.addThroughForm(path);
    QVERIFY(first != 0 && second != first);
    QCOMPARE(countRows(f.store, TableId::PictureMetadata), 2);

    // The reply is queued for the confirmation that either kind of delete asks.
    f.presenter.answer(MessageButton::Yes);
    if (person) {
        FileManager &persons = f.store.persons();
        // The person's number is put in the buffer and fetched by key, so deleteRecord acts on
        // that person; passing true lets the delete also remove dependent rows, metadata included.
        persons.buffer().setNumber(Per::ID_PERSON, f.person);
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(f.store.relation(TableId::Persons).deleteRecord(true), StoreStatus::Ok);
        QCOMPARE(countRows(f.store, TableId::PictureMetadata), 0);
        return;
    }
    f.list()->refill(true);
    // Row 1 is the second listed picture; its number is read from the globals because the list's
    // order need not follow insertion order.
    f.list()->setCurrentRow(1);
    const qint32 current = Glo::currentPictureId();
    QTest::mouseClick(f.button("DELETE:2"), Qt::LeftButton);
    QCOMPARE(countRows(f.store, TableId::Pictures), 1);
    QCOMPARE(countRows(f.store, TableId::PictureMetadata), 1);
    QVERIFY(!PictureMetadataRows::read(f.store, current));
    QVERIFY(PictureMetadataRows::read(f.store, current == first ? second : first));
}

QTEST_MAIN(TestPictureMetadata)
#include "tst_picture_metadata.moc"
