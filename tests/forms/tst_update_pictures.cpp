// The picture form driven through the dossier's pictures list: loading a
// file into the blobs (byte for byte, thumbnail checked by pixel), files that
// are no picture or cannot be read, the three-way save question, change and
// view modes, the window's size, BLOB to file, delete with its annotations,
// and the open dialog's filter in the real dialog.

#include "../dossier/dossier_fixture.h"
#include "../dossier/modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "data/picturehash.h"
#include "dossier/dossier_window.h"
#include "dossier/pictures_panel.h"
#include "forms/update_pictures.h"
#include "platform/backgrounddecode.h"
#include "platform/browse.h"
#include "base/globals.h"
#include "platform/dialogunits.h"
#include "platform/filedialogs.h"
#include "platform/filefilters.h"
#include "platform/imageload.h"
#include "platform/imageview.h"
#include "platform/picturefile.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>
#include "support/pictures.h"
#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace trelvane;
using namespace trelvane::test;

namespace {



// Encodes a single-colour RGB32 image of the given size into memory in the given format; used here
// with PNG, BMP, JPEG and TIFF, and the result of save is not checked.
QByteArray encoded(QSize size, QColor colour, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Colour comparison with a default tolerance of 24, since the JPEG thumbnails do not keep exact
// colours; the white margins are checked tighter, at 4.
bool near(QColor a, QColor b, int tolerance = 24) { return test::nearColour(a, b, tolerance); }

struct StoredPicture {
    qint32 person = 0;
    // Starts at -1 so a type the scan did not fill cannot pass for the 0 the load test expects.
    qint32 type = -1;
    QByteArray blob;
    QByteArray thumbnail;
};

QList<StoredPicture> storedPictures(DataContext &ctx)
{
    QList<StoredPicture> rows;
    ScanOptions options;
    // withBlobs is set so the scan carries BLOB and BLOB_TN as well as the numbers.
    options.withBlobs = true;
    ctx.pictures().scan(options, [&rows](const Record &r) {
        rows.append({r.number(Pic::ID_PERSON), r.number(Pic::TYPE_OF_FILE), r.blob(Pic::BLOB), r.blob(Pic::BLOB_TN)});
        return true;
    });
    return rows;
}

// Answers the open and save dialogs with the next names of a queue (Cancel when empty).
struct DialogScript {
    QStringList answers;
    QList<FileDialogs::Mode> modes;
    QStringList filters;
    // Every call records its mode and filter even when it answers Cancel, so tests count dialogs
    // by modes.size().
    DialogScript()
    {
        FileDialogs::setChooser([this](QWidget *, FileDialogs::Mode mode, const QString &filter) {
            modes.append(mode);
            filters.append(filter);
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    // The chooser is cleared when the script goes, so a later test without one gets the real
    // dialog; as a fixture member it outlives the window.
    ~DialogScript() { FileDialogs::setChooser({}); }
};

struct PicturesFixture {
    TestDir dir;
    ScriptedPresenter presenter;
    // Declared before store and window, so the scripted chooser is installed before the window
    // exists and removed only after it is destroyed.
    DialogScript dialogs;
    DataContext store;
    qint32 person = 0;
    std::unique_ptr<DossierWindow> window;

    PicturesFixture()
    {
        Glo::reset();
        person = addPerson(store, QStringLiteral("Sitter"));
        Glo::setCurrentPerson(person, QStringLiteral("Sitter"));
        window = std::make_unique<DossierWindow>();
        window->resize(window->minimumSize());
        window->show();
        window->refreshWindow();
    }

    // Returns an empty path if writing failed, and an empty queued answer reads to the form like
    // Cancel.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.file(name);
        return writeFile(path, bytes) ? path : QString();
    }
    QPushButton *button(const char *name) { return named<QPushButton>(window.get(), QLatin1String(name)); }
    // The pictures list of the panel, whose buttons end in ":2".
    Browse *list() { return window->picturesPanel()->picturesBrowse(); }

    // Opens the form with the list button `name` and runs `body` in it.
    void withForm(const char *name, std::function<void(QDialog *)> body)
    {
        whenModal(QStringLiteral("Update_Pictures"), std::move(body));
        QTest::mouseClick(button(name), Qt::LeftButton);
    }
};

// click() presses by code, so it also reaches a button that is hidden, as OK is in view mode.
void click(QDialog *form, const char *name)
{
    QPushButton *b = named<QPushButton>(form, QLatin1String(name));
    QVERIFY(b);
    b->click();
}

} // namespace

class TestUpdatePictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filterKeepsItsEntriesInOrder();
    void realDialogOffersTheFilterFirstEntryChosen();
    void loadStoresTheFileByteForByteWithItsThumbnail();
    void secondFileReplacesBothBlobs_data();
    void secondFileReplacesBothBlobs();
    void hostileFiles_data();
    void hostileFiles();
    void unreadableFileLeavesBlobsAndSaysSo_data();
    void unreadableFileLeavesBlobsAndSaysSo();
    void decodeRunsAwayFromTheWindow_data();
    void decodeRunsAwayFromTheWindow();
    void cancelledDialogChangesNothing();
    void saveQuestion_data();
    void saveQuestion();
    void changeModeShowsStoredPictureWithoutChangingIt();
    void viewModeStoresNothing();
    void windowFitsThePicture_data();
    void windowFitsThePicture();
    void blobToFileRoundTrip();
    void deleteRemovesPictureWithItsAnnotations();
};

void TestUpdatePictures::filterKeepsItsEntriesInOrder()
{
    // 21 entries: "All images" first with 43 patterns, "All files" second, JPG eighth, ZSoft
    // Paintbrush last.
    const QStringList filters = FileDialogs::nameFilters(FileFilters::pictures());
    QCOMPARE(filters.size(), 21);
    QVERIFY(filters.first().startsWith(QLatin1String("All images (*.bmp *.tif *.tiff *.fax ")));
    QVERIFY(filters.first().endsWith(QLatin1String(" *.jp2 *.j2k *.jpc *.j2c)")));
    QCOMPARE(filters.first().count(QLatin1String("*.")), 43);
    // Each entry keeps its description as written and appends the pattern list in parentheses, so
    // a description already holding "(*.*)" shows it twice.
    QCOMPARE(filters[1], QStringLiteral("All files (*.*) (*.*)"));
    // The description lists "*.jpg; *.jfif" with semicolons while the appended list reads "*.jfif
    // *.jpg" with spaces, so the patterns come from their own part of the filter, not from the
    // description.
    QCOMPARE(filters[7], QStringLiteral("JPG images (*.jpg; *.jfif; *.jpe; *.jpeg) (*.jfif *.jpg *.jpe *.jpeg)"));
    QCOMPARE(filters.last(), QStringLiteral("ZSoft Paintbrush images (*.pcx; *.pcc; *.scr) (*.pcx *.pcc *.scr)"));
}

void TestUpdatePictures::realDialogOffersTheFilterFirstEntryChosen()
{
    TestDir dir;
    const QString picture = dir.file(QStringLiteral("shown.png"));
    QVERIFY(writeFile(picture, encoded({40, 20}, Qt::red, "PNG")));
    QStringList offered;
    QString chosenFilter;
    // No DialogScript here: the chooser is unset, so openFileName shows the real QFileDialog,
    // found by its object name.
    whenModal(QStringLiteral("FileDialog"), [&](QDialog *dialog) {
        auto *fileDialog = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(fileDialog);
        offered = fileDialog->nameFilters();
        chosenFilter = fileDialog->selectedNameFilter();
        // Selecting the full path before accept makes openFileName return exactly that path.
        fileDialog->selectFile(picture);
        QMetaObject::invokeMethod(fileDialog, "accept");
    });
    const QString chosen = FileDialogs::openFileName(nullptr, FileFilters::pictures());
    QCOMPARE(offered, FileDialogs::nameFilters(FileFilters::pictures()));
    // The dialog shows the description alone, as the filter gives it.
    QCOMPARE(chosenFilter, QStringLiteral("All images"));
    QVERIFY(offered.first().startsWith(chosenFilter + QLatin1String(" (*.bmp ")));
    QCOMPARE(chosen, picture);
    QCOMPARE(QDir::currentPath(), dir.path()); // the working directory stays
}

void TestUpdatePictures::loadStoresTheFileByteForByteWithItsThumbnail()
{
    PicturesFixture f;
    // A wide picture: red left half, blue right half.
    QImage image(800, 200, QImage::Format_RGB32);
    // Each QPainter is a temporary that ends at its semicolon, finishing its fill before the next
    // painter starts on the same image.
    QPainter(&image).fillRect(0, 0, 400, 200, Qt::red);
    QPainter(&image).fillRect(400, 0, 400, 200, Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The answer is queued before the form opens, since FILETOBLOB asks the chooser at once.
    f.dialogs.answers << f.file(QStringLiteral("wide.png"), bytes);
    f.withForm("INSERT:2", [](QDialog *form) {
        click(form, "FILETOBLOB");
        // The IMAGEEX label already shows the loaded picture before OK.
        QVERIFY(!named<QLabel>(form, QStringLiteral("IMAGEEX"))->pixmap().isNull());
        click(form, "OK");
    });
    // Exactly one dialog was asked, in Open mode, with the pictures filter.
    QCOMPARE(f.dialogs.modes, QList<FileDialogs::Mode>{FileDialogs::Mode::Open});
    QCOMPARE(f.dialogs.filters.first(), FileFilters::pictures());
    const QList<StoredPicture> stored = storedPictures(f.store);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].person, f.person);
    QCOMPARE(stored[0].type, 0);
    QCOMPARE(stored[0].blob, bytes);
    // Its SHA-256 is recorded with it, for a later verification.
    QCOMPARE(PictureHash::recorded(f.store, 1),
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QBuffer thumbBuffer;
    thumbBuffer.setData(stored[0].thumbnail);
    thumbBuffer.open(QIODevice::ReadOnly);
    QImageReader reader(&thumbBuffer);
    // The thumbnail is always read back here as JPEG at 570 x 320, whatever the size of the
    // source.
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage thumb = reader.read();
    QCOMPARE(thumb.size(), QSize(570, 320));
    // 800 x 200 fits as 570 x 142 in the middle; white above and below.
    QVERIFY(near(thumb.pixelColor(100, 160), Qt::red));
    QVERIFY(near(thumb.pixelColor(470, 160), Qt::blue));
    QVERIFY(near(thumb.pixelColor(100, 40), Qt::white, 4));
    QVERIFY(near(thumb.pixelColor(470, 290), Qt::white, 4));
    // The list shows the new picture, and the main view its thumbnail.
    QCOMPARE(f.list()->model()->rowCount(), 1);
    // The main view shows the 570 x 320 thumbnail, not the 800 x 200 picture.
    QCOMPARE(f.window->picturesPanel()->mainView()->image().size(), QSize(570, 320));
}

void TestUpdatePictures::secondFileReplacesBothBlobs_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("thumbnail");
    // A green 30 x 60 BMP gives a thumbnail; plain text gives none.
    QTest::newRow("another picture") << encoded({30, 60}, Qt::green, "BMP") << true;
    QTest::newRow("no picture") << QByteArray("just some text, no picture at all") << false;
}

void TestUpdatePictures::secondFileReplacesBothBlobs()
{
    QFETCH(QByteArray, second);
    QFETCH(bool, thumbnail);
    PicturesFixture f;
    const QByteArray first = encoded({60, 30}, Qt::red, "PNG");
    // The second file is named .jpg in both rows, so what it holds, not its name, decides whether
    // a thumbnail comes of it.
    f.dialogs.answers << f.file(QStringLiteral("first.png"), first) << f.file(QStringLiteral("second.jpg"), second);
    QByteArray firstThumb;
    f.withForm("INSERT:2", [&](QDialog *form) {
        click(form, "FILETOBLOB");
        // Read from the window's picture buffer between the two loads, while the form is still
        // open.
        firstThumb = f.window->context().pictures().buffer().blob(Pic::BLOB_TN);
        click(form, "FILETOBLOB");
        click(form, "OK");
    });
    const QList<StoredPicture> stored = storedPictures(f.store);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].blob, second);
    QVERIFY(!firstThumb.isEmpty());
    // The second thumbnail differs from the first even when it is empty, so a failed thumbnail
    // does not leave the old one behind.
    QVERIFY(stored[0].thumbnail != firstThumb);
    QCOMPARE(!stored[0].thumbnail.isEmpty(), thumbnail);
    if (thumbnail) {
        const QImage thumb = ImageLoad::fromData(stored[0].thumbnail);
        // A 30 x 60 picture fitted into 570 x 320 is 160 wide, spanning x 205 to 365, so the
        // centre pixel (285, 160) is green.
        QVERIFY(near(thumb.pixelColor(285, 160), Qt::green));
    }
}

void TestUpdatePictures::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("thumbnail");

    // A PNG declaring 100,000 x 100,000 pixels (its header checksum made right).
    QByteArray bomb = encoded({16, 16}, Qt::red, "PNG");
    // Writes v big-endian at offset at, most significant byte first, as PNG stores its numbers.
    auto put32 = [&bomb](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bomb[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // In a PNG the IHDR width and height sit at offsets 16 and 20, after the 8-byte signature and
    // the chunk's 4-byte length and type.
    put32(16, 100000);
    put32(20, 100000);
    quint32 crc = 0xffffffffu;
    // CRC-32 over the 17 bytes from offset 12, the chunk type and its 13 data bytes, so the
    // changed header still passes its check.
    for (const char c : bomb.mid(12, 17)) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // The finished CRC is stored inverted at offset 29, right after the 13 data bytes.
    put32(29, ~crc);
    QByteArray random(4096, '\0');
    // A fixed seed gives the same 4096 bytes on every run.
    QRandomGenerator generator(11);
    for (char &c : random)
        c = char(generator.bounded(256));
    const QByteArray jpeg = encoded({300, 200}, Qt::yellow, "JPEG");

    QTest::newRow("decompression bomb") << bomb << false;
    QTest::newRow("random bytes named jpg") << random << false;
    // Only the first two thirds of a JPEG: it is still expected to give a thumbnail.
    QTest::newRow("truncated jpeg") << jpeg.left(jpeg.size() * 2 / 3) << true;
    QTest::newRow("zero bytes") << QByteArray() << false;
    // Small files whose decode would hold the window or pass the memory budget.
    QTest::newRow("progressive jpeg of 20000 scans")
        << withRepeatedScan(progressiveJpeg({64, 48}), 20000) << false;
    QTest::newRow("gif on a screen of 11000 x 11000") << gifOnHugeScreen(11000) << false;
    QTest::newRow("deflate tiff of 11000 x 11000") << deflateTiff(11000) << false;
}

// In every row the bytes are stored as they are, the thumbnail is present or not as the row says,
// and no message is shown.
void TestUpdatePictures::hostileFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, thumbnail);
    PicturesFixture f;
    f.dialogs.answers << f.file(QStringLiteral("hostile.jpg"), bytes);
    f.withForm("INSERT:2", [](QDialog *form) {
        click(form, "FILETOBLOB");
        click(form, "OK");
    });
    const QList<StoredPicture> stored = storedPictures(f.store);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].blob, bytes); // stored all the same
    QCOMPARE(!stored[0].thumbnail.isEmpty(), thumbnail);
    QVERIFY(f.presenter.shown().isEmpty());
}

void TestUpdatePictures::unreadableFileLeavesBlobsAndSaysSo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // reason is a fragment the error message must contain; kind is a path or one of the words the
    // test prepares below.
    QTest::newRow("removed after the dialog") << "removed" << "No such file";
    QTest::newRow("named pipe") << "fifo" << "not a regular file";
    // Device and system paths are used as given; rows whose path is missing are skipped.
    QTest::newRow("device giving nothing") << "/dev/null" << "not a regular file";
    QTest::newRow("device without end") << "/dev/zero" << "not a regular file";
    QTest::newRow("folder") << "folder" << "not a regular file";
    // One byte over PictureFile::LargestBytes, without any data written.
    QTest::newRow("sparse file past the limit") << "sparse" << "larger than 512 MB";
    // Regular files of the system whose size is not what a read gives.
    QTest::newRow("gives more than its size") << "/proc/self/status" << "changed while it was read";
    QTest::newRow("gives less than its size") << "/sys/kernel/mm/transparent_hugepage/enabled"
                                              << "changed while it was read";
}

void TestUpdatePictures::unreadableFileLeavesBlobsAndSaysSo()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    PicturesFixture f;
    const QByteArray first = encoded({60, 30}, Qt::red, "PNG");
    QString chosen = kind;
    if (kind == u"removed" || kind == u"folder") {
        // Both begin as a real picture so the path can be chosen; the form turns it into a missing
        // file or a folder before the second load.
        chosen = f.file(QStringLiteral("chosen.png"), encoded({10, 10}, Qt::blue, "PNG"));
    } else if (kind == u"fifo") {
        chosen = f.dir.file(QStringLiteral("pipe.png"));
        // Nothing ever writes to the pipe; the expected reason is that it is not a regular file.
        QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
    } else if (kind == u"sparse") {
        // Holes only: the size is past the limit without a byte written.
        chosen = f.dir.file(QStringLiteral("huge.png"));
        QFile huge(chosen);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QCOMPARE(::ftruncate(huge.handle(), PictureFile::LargestBytes + 1), 0);
    } else if (!QFileInfo::exists(kind)) {
        QSKIP("not on this system");
    } else if (kind.startsWith(u"/sys/") && QFileInfo(kind).size() == readFile(kind).size()) {
        QSKIP("its size is what it gives on this system");
    }
    // The first answer loads a good picture, so the check below can see the failed second load
    // leave it in place.
    f.dialogs.answers << f.file(QStringLiteral("first.png"), first) << chosen;
    QByteArray thumbBefore;
    f.withForm("INSERT:2", [&](QDialog *form) {
        click(form, "FILETOBLOB");
        // A reference to the window's buffer, read again after the second load to see what it
        // left.
        const Record &buffer = f.window->context().pictures().buffer();
        thumbBefore = buffer.blob(Pic::BLOB_TN);
        QVERIFY(!thumbBefore.isEmpty());
        if (kind == u"removed") {
            QVERIFY(QFile::remove(chosen)); // gone between the dialog and the read
        } else if (kind == u"folder") {
            QVERIFY(QFile::remove(chosen)); // a folder in its place
            QVERIFY(QDir().mkdir(chosen));
        }
        click(form, "FILETOBLOB");
        // After the failed read both blobs still hold the first file and its thumbnail.
        QCOMPARE(buffer.blob(Pic::BLOB), first);
        QCOMPARE(buffer.blob(Pic::BLOB_TN), thumbBefore);
        click(form, "OK");
    });
    // Exactly one message, captioned "Update Pictures", naming the path and giving the reason.
    QCOMPARE(f.presenter.shown().size(), 1);
    QCOMPARE(f.presenter.captions().first(), QStringLiteral("Update Pictures"));
    const QString text = f.presenter.shown().first().text;
    QVERIFY2(text.startsWith(QStringLiteral("The file %1 cannot be read:").arg(chosen)), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    const QList<StoredPicture> stored = storedPictures(f.store);
    QCOMPARE(stored.size(), 1);
    // The stored row is the first file, so the failed load changed nothing that OK then stored.
    QCOMPARE(stored.first().blob, first);
    QCOMPARE(stored.first().thumbnail, thumbBefore);
}

void TestUpdatePictures::decodeRunsAwayFromTheWindow_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    QTest::newRow("waited for") << false;
}

void TestUpdatePictures::decodeRunsAwayFromTheWindow()
{
    QFETCH(bool, cancel);
    PicturesFixture f;
    const QByteArray first = encoded({60, 30}, Qt::red, "PNG");
    const QByteArray second = encoded({30, 60}, Qt::green, "PNG");
    f.dialogs.answers << f.file(QStringLiteral("first.png"), first) << f.file(QStringLiteral("second.png"), second);
    // The second decode is held on its thread until the test lets it go.
    QSemaphore entered;
    QSemaphore gate;
    // Atomic because it is written on the decoding thread and read on the main one.
    std::atomic<QThread *> decodedOn{nullptr};
    int decodes = 0;
    // The first decode passes straight through; the second records its thread, signals entered and
    // waits on gate until the test releases it.
    BackgroundDecode::setWorkerHook([&] {
        if (++decodes < 2)
            return;
        decodedOn = QThread::currentThread();
        entered.release();
        gate.acquire();
    });
    QByteArray thumbBefore;
    bool waitShown = false;
    bool formShownMeanwhile = false;
    f.withForm("INSERT:2", [&](QDialog *form) {
        click(form, "FILETOBLOB");
        const Record &buffer = f.window->context().pictures().buffer();
        thumbBefore = buffer.blob(Pic::BLOB_TN);
        // Registered inside the form's body, before the second load, so it catches the wait dialog
        // shown while the held decode runs.
        whenModal(QStringLiteral("DecodeWait"), [&](QDialog *wait) {
            waitShown = true;
            // Waits up to ten seconds for the worker to reach the hook before the wait dialog is
            // acted on.
            QVERIFY(entered.tryAcquire(1, 10000));
            form->repaint(); // the window still paints
            formShownMeanwhile = form->isVisible();
            if (cancel) {
                // Cancel is pressed while the decode is still held at the gate.
                QPushButton *cancelButton = wait->findChild<QPushButton *>();
                QVERIFY(cancelButton);
                QCOMPARE(cancelButton->text(), QStringLiteral("Cancel"));
                cancelButton->click();
            } else {
                // Releasing the gate lets the decode finish, and the wait dialog is expected to
                // close on its own.
                gate.release();
                QTRY_VERIFY(!wait->isVisible()); // closes by itself when the picture is decoded
            }
        }, 10000000); // looked for at every turn, through the moment before it opens
        click(form, "FILETOBLOB");
        // After a cancel the worker is still held, so the gate is released here, or waitForDone
        // below would never return.
        if (cancel)
            gate.release();
        // Cancel keeps the first blob and its thumbnail; waiting gives the second blob and a new
        // thumbnail, so the thumbnail equals the old one exactly when cancelled.
        QCOMPARE(buffer.blob(Pic::BLOB), cancel ? first : second);
        QCOMPARE(buffer.blob(Pic::BLOB_TN) == thumbBefore, cancel);
        click(form, "OK");
    });
    // The worker must finish before the hook is cleared, as the hook refers to this test's locals.
    QThreadPool::globalInstance()->waitForDone();
    BackgroundDecode::setWorkerHook({});
    QVERIFY(waitShown);
    QVERIFY(formShownMeanwhile);
    // The decode ran on a thread other than the application's.
    QVERIFY(decodedOn.load() && decodedOn.load() != qApp->thread());
    QVERIFY(f.presenter.shown().isEmpty());
    const QList<StoredPicture> stored = storedPictures(f.store);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().blob, cancel ? first : second);
    if (!cancel)
        QVERIFY(near(ImageLoad::fromData(stored.first().thumbnail).pixelColor(285, 160), Qt::green));
}

void TestUpdatePictures::cancelledDialogChangesNothing()
{
    PicturesFixture f;
    addPicture(f.store, f.person, jpegOf(Qt::red));
    f.list()->refill(true);
    f.withForm("CHANGE:2", [&](QDialog *form) {
        click(form, "FILETOBLOB"); // no answer queued: Cancel
        click(form, "CANCEL");     // nothing changed: closes without a question
    });
    // One dialog was asked, the one cancelled, and the stored blob is still the red JPEG.
    QCOMPARE(f.dialogs.modes.size(), 1);
    QVERIFY(f.presenter.shown().isEmpty());
    QCOMPARE(storedPictures(f.store).first().blob, jpegOf(Qt::red));
}

void TestUpdatePictures::saveQuestion_data()
{
    QTest::addColumn<MessageButton>("answer");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("stays");
    // Yes stores one row and closes, No closes with none, Cancel keeps the form open with none.
    QTest::newRow("yes stores") << MessageButton::Yes << 1 << false;
    QTest::newRow("no leaves") << MessageButton::No << 0 << false;
    QTest::newRow("cancel stays") << MessageButton::Cancel << 0 << true;
}

void TestUpdatePictures::saveQuestion()
{
    QFETCH(MessageButton, answer);
    QFETCH(int, stored);
    QFETCH(bool, stays);
    PicturesFixture f;
    f.dialogs.answers << f.file(QStringLiteral("p.png"), encoded({20, 20}, Qt::red, "PNG"));
    // One answer, for the first question after the load.
    f.presenter.answer(answer);
    bool visibleAfter = false;
    f.withForm("INSERT:2", [&](QDialog *form) {
        click(form, "FILETOBLOB");
        click(form, "CANCEL");
        visibleAfter = form->isVisible();
        // In the Cancel row the form is still open, so No is queued and CANCEL pressed again to
        // let the click return.
        if (visibleAfter) {
            f.presenter.answer(MessageButton::No);
            click(form, "CANCEL");
        }
    });
    QCOMPARE(f.presenter.captions().first(), QStringLiteral("Save Record"));
    // The save question's default button is Cancel.
    QCOMPARE(f.presenter.shown().first().defaultButton, MessageButton::Cancel);
    QCOMPARE(visibleAfter, stays);
    // No reserved record is left behind either way.
    QCOMPARE(countRows(f.store, TableId::Pictures), stored);
}

void TestUpdatePictures::changeModeShowsStoredPictureWithoutChangingIt()
{
    PicturesFixture f;
    const QByteArray blob = encoded({120, 80}, Qt::darkGreen, "PNG");
    const QByteArray thumb = jpegOf(Qt::yellow);
    const qint32 id = addPicture(f.store, f.person, thumb);
    f.store.pictures().buffer().setNumber(Pic::ID_PICTURE, id);
    QCOMPARE(f.store.pictures().fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
    // The blob is replaced after insert, so blob (120 x 80 dark green PNG) and thumbnail (yellow
    // JPEG) no longer match; the checks tell which one the form shows.
    f.store.pictures().buffer().setBlob(Pic::BLOB, blob);
    QCOMPARE(f.store.pictures().update(), StoreStatus::Ok);
    f.list()->refill(true);
    QSize shown;
    f.withForm("CHANGE:2", [&](QDialog *form) {
        shown = named<QLabel>(form, QStringLiteral("IMAGEEX"))->pixmap().size();
        click(form, "OK");
    });
    // The form shows the blob at its own size, not the thumbnail.
    QCOMPARE(shown, QSize(120, 80));
    QCOMPARE(storedPictures(f.store).first().blob, blob);
    // OK without a load keeps both blobs, so the thumbnail is not remade from the blob.
    QCOMPARE(storedPictures(f.store).first().thumbnail, thumb);
}

void TestUpdatePictures::viewModeStoresNothing()
{
    PicturesFixture f;
    addPicture(f.store, f.person, jpegOf(Qt::red));
    f.list()->refill(true);
    f.dialogs.answers << f.file(QStringLiteral("other.png"), encoded({20, 20}, Qt::blue, "PNG"));
    // Opened by viewRecord below, so the handler comes first.
    whenModal(QStringLiteral("Update_Pictures"), [&](QDialog *form) {
        // In view mode OK is hidden while FILETOBLOB stays enabled; a load and OK by code still
        // store nothing.
        QVERIFY(!named<QPushButton>(form, QStringLiteral("OK"))->isVisible());
        QVERIFY(named<QPushButton>(form, QStringLiteral("FILETOBLOB"))->isEnabled());
        click(form, "FILETOBLOB");
        click(form, "OK");
        click(form, "CANCEL");
    });
    // viewRecord ends as RequestCancelled and the stored blob is still the red JPEG.
    QCOMPARE(f.list()->viewRecord(), int(RequestCancelled));
    QCOMPARE(storedPictures(f.store).first().blob, jpegOf(Qt::red));
}

void TestUpdatePictures::windowFitsThePicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::newRow("tiny") << QSize(8, 6);
    QTest::newRow("wide") << QSize(500, 60);
    QTest::newRow("large") << QSize(560, 380);
    QTest::newRow("larger than the screen") << QSize(6000, 4000);
}

void TestUpdatePictures::windowFitsThePicture()
{
    QFETCH(QSize, picture);
    PicturesFixture f;
    f.dialogs.answers << f.file(QStringLiteral("p.png"), encoded(picture, Qt::red, "PNG"));
    QSize windowSize;
    QSize smallest;
    QPoint imageAt;
    QSize imageSize;
    f.withForm("INSERT:2", [&](QDialog *form) {
        click(form, "FILETOBLOB");
        const DialogUnits units(form->font());
        // The smallest window and the image's place are in dialog units of the form's font, 280 x
        // 120 and 2, 20.
        smallest = units.size(280, 120);
        imageAt = units.point(2, 20);
        windowSize = form->size();
        imageSize = named<QLabel>(form, QStringLiteral("IMAGEEX"))->geometry().size();
        QCOMPARE(named<QLabel>(form, QStringLiteral("IMAGEEX"))->pos(), imageAt);
        // No to the question that CANCEL asks after a load, so nothing is stored.
        f.presenter.answer(MessageButton::No);
        click(form, "CANCEL");
    });
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Below 80 % of the available screen in both directions the label is the picture's own size;
    // above, it is scaled down keeping its shape, as 6000 x 4000 is.
    if (picture.width() < screen.width() * 8 / 10 && picture.height() < screen.height() * 8 / 10) {
        QCOMPARE(imageSize, picture);
    } else {
        // Shown whole, with its proportions, in a window that stays on the screen.
        QVERIFY(qAbs(double(imageSize.width()) / imageSize.height() - double(picture.width()) / picture.height())
                < 0.01);
        QVERIFY(imageSize.width() < picture.width());
        QVERIFY(windowSize.width() <= screen.width() && windowSize.height() <= screen.height());
    }
    // The image's left margin is repeated on the right and below it: width = 2x + image width,
    // height = y + x + image height, then no smaller than smallest; the 8 x 6 picture gives
    // smallest itself.
    const QSize needed(imageAt.x() * 2 + imageSize.width(), imageAt.y() + imageAt.x() + imageSize.height());
    QCOMPARE(windowSize, needed.expandedTo(smallest));
}

void TestUpdatePictures::blobToFileRoundTrip()
{
    PicturesFixture f;
    // A TIFF followed by a NUL byte and 22 bytes beginning with "\xff\xfe", so bytes past a NUL
    // and not forming text must reach the file unchanged.
    QByteArray bytes = encoded({50, 40}, Qt::cyan, "TIFF");
    bytes.append('\0');
    // The explicit length of 22 copies the whole literal, its two high bytes and 20 characters.
    bytes.append("\xff\xfe trailing bytes kept", 22);
    const qint32 id = addPicture(f.store, f.person, jpegOf(Qt::red));
    f.store.pictures().buffer().setNumber(Pic::ID_PICTURE, id);
    QCOMPARE(f.store.pictures().fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
    f.store.pictures().buffer().setBlob(Pic::BLOB, bytes);
    QCOMPARE(f.store.pictures().update(), StoreStatus::Ok);
    f.list()->refill(true);
    const QString target = f.dir.file(QStringLiteral("out.bin"));
    QVERIFY(writeFile(target, QByteArray(100000, 'x'))); // replaced, not appended to
    f.dialogs.answers << target;
    f.withForm("CHANGE:2", [](QDialog *form) {
        // BLOBTOFILE is hidden but clicked by code, which it still answers.
        QPushButton *hidden = named<QPushButton>(form, QStringLiteral("BLOBTOFILE"));
        QVERIFY(!hidden->isVisible());
        hidden->click();
        click(form, "CANCEL");
    });
    // The last dialog was a Save with "All files (*.*)|*.*", and the file now holds exactly the
    // blob, the 100000 bytes before it gone.
    QCOMPARE(f.dialogs.modes.last(), FileDialogs::Mode::Save);
    QCOMPARE(f.dialogs.filters.last(), QStringLiteral("All files (*.*)|*.*"));
    QCOMPARE(readFile(target), bytes);
}

void TestUpdatePictures::deleteRemovesPictureWithItsAnnotations()
{
    PicturesFixture f;
    const qint32 kept = addPicture(f.store, f.person, jpegOf(Qt::green));
    const qint32 gone = addPicture(f.store, f.person, jpegOf(Qt::red));
    // Three annotations: one on kept and two on gone.
    for (qint32 picture : {kept, gone, gone}) {
        FileManager &notes = f.store.picsInformation();
        QCOMPARE(notes.primeForInsert(), StoreStatus::Ok);
        notes.buffer().setNumber(PicInf::ID_PICTURE, picture);
        QCOMPARE(notes.insert(), StoreStatus::Ok);
    }
    f.list()->refill(true);
    // Row 1 is expected to be gone, as the check that only kept's annotation remains shows.
    f.list()->setCurrentRow(1);
    f.presenter.answer(MessageButton::Yes);
    QTest::mouseClick(f.button("DELETE:2"), Qt::LeftButton);
    // One question only: the annotations are removed without one of their own.
    QCOMPARE(f.presenter.captions(), QStringList{QStringLiteral("Confirm Delete")});
    QCOMPARE(countRows(f.store, TableId::Pictures), 1);
    // Both of gone's annotations went with it; one remains.
    QCOMPARE(countRows(f.store, TableId::PicsInformation), 1);
    f.store.picsInformation().scan({}, [kept](const Record &r) {
        // QCOMPARE returns on failure, so it runs inside a void lambda called at once, while the
        // scan callback still returns its bool.
        [&] { QCOMPARE(r.number(PicInf::ID_PICTURE), kept); }();
        return true;
    });
}

QTEST_MAIN(TestUpdatePictures)
#include "tst_update_pictures.moc"
