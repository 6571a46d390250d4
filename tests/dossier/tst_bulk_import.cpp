// Pictures in bulk through the dossier: files and folders dropped onto the
// pictures area or chosen with Ctrl+I, stored in order with their hashes,
// duplicates skipped, bad files named in one summary, a cancel in the
// middle; and verifying the pictures, in the window and on the command
// line, against bytes changed behind the program's back.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "support/pictures.h"
#include "support/programchild.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "base/globals.h"
#include "data/picturehash.h"
#include "dossier/bulk_import.h"
#include "dossier/dossier_window.h"
#include "dossier/pictures_panel.h"
#include "platform/browse.h"
#include "platform/filedialogs.h"
#include "platform/imageload.h"
#include "platform/imageview.h"

#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <sqlite3.h>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

struct StoredPicture {
    qint32 id = 0;
    QByteArray bytes;
    QByteArray thumbnail;
};

// The person's pictures as the store holds them, in the order they were added.
QList<StoredPicture> storedPictures(const QString &folder, qint32 person)
{
    DataContext check(folder);
    QList<StoredPicture> pictures;
    ScanOptions options;
    options.key = Pic::ID_Person_Key;
    options.range = QVariant(person);
    options.withBlobs = true;
    check.pictures().scan(options, [&](const Record &row) {
        pictures.append({row.number(Pic::ID_PICTURE), row.blob(Pic::BLOB), row.blob(Pic::BLOB_TN)});
        return true;
    });
    return pictures;
}

QString hashOf(const QString &folder, qint32 picture)
{
    DataContext check(folder);
    return PictureHash::recorded(check, picture);
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Changes the stored bytes of a picture straight in its file, as another
// program (or a failing disk) would.
bool changeStoredBytes(const QString &folder, qint32 picture, const QByteArray &bytes)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(QDir(folder).filePath(u"Pictures.tps"_s)).constData(), &db) == SQLITE_OK;
    sqlite3_stmt *statement = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "UPDATE Pictures SET BLOB = ?1 WHERE ID_PICTURE = ?2", -1, &statement, nullptr)
                   == SQLITE_OK;
    ok = ok && sqlite3_bind_blob(statement, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_bind_int(statement, 2, picture) == SQLITE_OK && sqlite3_step(statement) == SQLITE_DONE
        && sqlite3_changes(db) == 1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

struct BulkFixture {
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    qint32 person = 0;
    std::unique_ptr<DossierWindow> window;

    BulkFixture()
    {
        Glo::reset();
        person = addPerson(store, u"Anna"_s);
    }
    void open()
    {
        Glo::setCurrentPerson(person, u"Anna"_s);
        window = std::make_unique<DossierWindow>();
        window->resize(window->minimumSize());
        window->show();
        window->refreshWindow();
        window->refreshDossier();
    }
    // A JPEG of one colour written to `name` in the test's folder; its bytes.
    QByteArray picture(const QString &name, QColor colour, QSize size = QSize(120, 80))
    {
        QDir(dir.path()).mkpath(QFileInfo(dir.file(name)).path());
        const QByteArray bytes = jpegOf(colour, size);
        writeFile(dir.file(name), bytes);
        return bytes;
    }
    // Drops `paths` onto the dossier's main view as a file manager does.
    bool drop(const QStringList &paths)
    {
        QWidget *target = window->picturesPanel()->mainView();
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
    int listedPictures() const
    {
        QAbstractItemModel *model = window->picturesPanel()->picturesBrowse()->model();
        while (model->canFetchMore({}))
            model->fetchMore({});
        return model->rowCount();
    }
    QStringList summaries() const
    {
        QStringList texts;
        for (const Message &m : presenter.shown()) {
            if (m.caption == u"Import pictures"_s)
                texts << m.text;
        }
        return texts;
    }
};

} // namespace

class TestBulkImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ImageLoad::setUpLimits(); }
    void cleanup()
    {
        BulkImport::setStoredHook({});
        FileDialogs::setChooser({});
    }

    // A folder (with a folder inside) and a file dropped after it: every
    // picture in the order given, folders in name order, stored as the
    // picture form stores one, each with its hash; the list shows them.
    void dropStoresFilesAndFoldersInOrder()
    {
        BulkFixture f;
        const QByteArray a = f.picture(u"trip/a.jpg"_s, Qt::red);
        const QByteArray c = f.picture(u"trip/later/c.jpg"_s, Qt::blue);
        const QByteArray b = f.picture(u"trip/b.jpg"_s, Qt::green, QSize(80, 120));
        const QByteArray z = f.picture(u"z.jpg"_s, Qt::yellow);
        f.open();
        QVERIFY(f.drop({f.dir.file(u"trip"_s), f.dir.file(u"z.jpg"_s)}));

        QCOMPARE(f.summaries(), QStringList{u"4 pictures stored."_s});
        const QList<StoredPicture> stored = storedPictures(f.dir.path(), f.person);
        QCOMPARE(stored.size(), 4);
        const QList<QByteArray> expected{a, b, c, z};
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(stored[i].bytes, expected[i]); // the file unchanged
            const QImage thumbnail = QImage::fromData(stored[i].thumbnail, "JPEG");
            QCOMPARE(thumbnail.size(), QSize(570, 320));
            QVERIFY(nearColour(thumbnail.pixelColor(285, 160), colours[i], 30));
            QCOMPARE(hashOf(f.dir.path(), stored[i].id), sha256(expected[i]));
        }
        // b is upright: its thumbnail keeps the proportions on white.
        const QImage upright = QImage::fromData(stored[1].thumbnail, "JPEG");
        QVERIFY(nearColour(upright.pixelColor(10, 160), Qt::white, 10));
        QCOMPARE(f.listedPictures(), 4);
    }

    // Ctrl+I opens the dialog choosing several files; the context menu
    // offers the same and the verification.
    void ctrlIChoosesSeveralFiles()
    {
        BulkFixture f;
        const QByteArray one = f.picture(u"one.jpg"_s, Qt::red);
        const QByteArray two = f.picture(u"two.jpg"_s, Qt::blue);
        QList<FileDialogs::Mode> modes;
        FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode mode, const QString &) -> QString {
            modes << mode;
            return f.dir.file(u"two.jpg"_s) + u'\n' + f.dir.file(u"one.jpg"_s);
        });
        f.open();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->setFocus();
        QTest::keyClick(f.window.get(), Qt::Key_I, Qt::ControlModifier);
        QVERIFY(modes.size() == 1 && modes.first() == FileDialogs::Mode::OpenMany);
        QCOMPARE(f.summaries(), QStringList{u"2 pictures stored."_s});
        const QList<StoredPicture> stored = storedPictures(f.dir.path(), f.person);
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].bytes, two);
        QCOMPARE(stored[1].bytes, one);
        QCOMPARE(f.listedPictures(), 2);

        QStringList offered;
        whenPopup([&offered](QMenu *menu) {
            for (QAction *action : menu->actions())
                offered << action->text();
            menu->close();
        });
        const QPoint where(5, f.window->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, where, f.window->mapToGlobal(where));
        QApplication::sendEvent(f.window.get(), &event);
        QVERIFY2(offered.contains(u"Import pictures..."_s) && offered.contains(u"Verify pictures"_s),
                 qPrintable(offered.join(u", "_s)));
    }

    // Content the person has already (under any name, or twice in one
    // drop) is skipped and counted; files that cannot be taken in are
    // named with their reason, all in one summary.
    void duplicatesSkippedAndBadFilesSummarised()
    {
        BulkFixture f;
        const QByteArray kept = f.picture(u"kept.jpg"_s, Qt::red);
        f.open();
        QVERIFY(f.drop({f.dir.file(u"kept.jpg"_s)}));
        f.presenter.clear();

        QDir(f.dir.path()).mkpath(u"card"_s);
        writeFile(f.dir.file(u"card/1 copy of kept.jpg"_s), kept);
        const QByteArray fresh = f.picture(u"card/2 new.jpg"_s, Qt::blue);
        writeFile(f.dir.file(u"card/3 new again.jpg"_s), fresh);
        writeFile(f.dir.file(u"card/4 notes.txt"_s), "not a picture at all, only words\n");
        // A GIF whose screen is 65535 x 65535 pixels: a few bytes that would take 16 GB.
        writeFile(f.dir.file(u"card/5 bomb.gif"_s), QByteArray("GIF89a\xff\xff\xff\xff\x80\x00\x00", 13) + QByteArray(64, '\0'));
        QVERIFY(QFile::link(f.dir.file(u"card/vanished.jpg"_s), f.dir.file(u"card/6 gone.jpg"_s)));
        QVERIFY(f.drop({f.dir.file(u"card"_s)}));

        QCOMPARE(f.presenter.shown().size(), 1); // one summary, no box per file
        const QString summary = f.summaries().value(0);
        const QString card = QDir::toNativeSeparators(f.dir.file(u"card/"_s));
        QVERIFY2(summary.startsWith(u"1 pictures stored.|2 skipped: the dossier holds them already.|"
                                    u"3 files could not be imported:|"_s),
                 qPrintable(summary));
        QVERIFY2(summary.contains(card + u"4 notes.txt: It is not a picture that can be read."_s), qPrintable(summary));
        QVERIFY2(summary.contains(card + u"5 bomb.gif: Its picture would take more memory to decode than allowed"_s),
                 qPrintable(summary));
        QVERIFY2(summary.contains(card + u"6 gone.jpg: No such file or directory"_s), qPrintable(summary));
        QCOMPARE(f.presenter.shown().value(0).icon, MessageIcon::Exclamation);
        const QList<StoredPicture> stored = storedPictures(f.dir.path(), f.person);
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].bytes, kept);
        QCOMPARE(stored[1].bytes, fresh);
        QCOMPARE(f.listedPictures(), 2);
    }

    // Cancel pressed while the fourth of eight pictures is read: the three
    // stored stay, whole and with their hashes; nothing else is stored.
    void cancelInTheMiddleKeepsWhatWasStored()
    {
        BulkFixture f;
        QList<QByteArray> files;
        for (int i = 0; i < 8; ++i)
            files << f.picture(u"roll/%1.jpg"_s.arg(i), QColor::fromHsv(i * 40, 255, 255));
        f.open();
        QPointer<QProgressDialog> seen;
        BulkImport::setStoredHook([&](int stored) {
            auto *progress = f.window->findChild<QProgressDialog *>(u"BULK_IMPORT_PROGRESS"_s);
            QVERIFY(progress && progress->isVisible());
            QVERIFY2(progress->labelText().contains(u"Picture %1 of 8"_s.arg(stored)), qPrintable(progress->labelText()));
            seen = progress;
            if (stored == 3)
                progress->cancel();
        });
        QVERIFY(f.drop({f.dir.file(u"roll"_s)}));
        QVERIFY(!seen); // the progress window went with the run
        QCOMPARE(f.summaries(),
                 QStringList{u"3 pictures stored.|Cancelled: the files after these were not imported."_s});
        const QList<StoredPicture> stored = storedPictures(f.dir.path(), f.person);
        QCOMPARE(stored.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(stored[i].bytes, files[i]);
            QVERIFY(!stored[i].thumbnail.isEmpty());
            QCOMPARE(hashOf(f.dir.path(), stored[i].id), sha256(files[i]));
        }
        QCOMPARE(countRows(f.store, TableId::PictureHashes), 3);
        QCOMPARE(f.listedPictures(), 3);
    }

    // "Verify pictures" re-reads every picture: one whose stored bytes were
    // changed behind the program's back is named; one stored before hashes
    // were kept gets its hash, and the message says so. Deleting the person
    // takes the hashes with the pictures.
    void verifyFindsAPictureChangedBehindTheProgram()
    {
        BulkFixture f;
        f.picture(u"a.jpg"_s, Qt::red);
        f.picture(u"b.jpg"_s, Qt::green);
        const qint32 older = addPicture(f.store, f.person, jpegOf(Qt::blue)); // before hashes were kept
        f.open();
        QVERIFY(f.drop({f.dir.file(u"a.jpg"_s), f.dir.file(u"b.jpg"_s)}));
        const QList<StoredPicture> stored = storedPictures(f.dir.path(), f.person);
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[0].id, older);
        QVERIFY(hashOf(f.dir.path(), older).isEmpty());
        QByteArray damaged = stored[2].bytes;
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x20);
        QVERIFY(changeStoredBytes(f.dir.path(), stored[2].id, damaged));
        f.presenter.clear();

        whenPopup([](QMenu *menu) {
            for (QAction *action : menu->actions()) {
                if (action->text() == u"Verify pictures"_s)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint where(5, f.window->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, where, f.window->mapToGlobal(where));
        QApplication::sendEvent(f.window.get(), &event);

        QCOMPARE(f.presenter.captions(), QStringList{u"Verify pictures"_s});
        QCOMPARE(f.presenter.shown().value(0).text,
                 u"2 pictures verified; 1 no longer match the bytes recorded when they were stored:"
                 u"|picture %1 of \"Anna\""
                 u"|1 pictures stored before hashes were kept had none; their hashes were recorded now."_s.arg(stored[2].id));
        QCOMPARE(f.presenter.shown().value(0).icon, MessageIcon::Exclamation);
        QCOMPARE(hashOf(f.dir.path(), older), sha256(stored[0].bytes));

        // The cascade removes the hashes with the person's pictures.
        f.window.reset();
        DataContext &ctx = f.store;
        ctx.persons().buffer().setNumber(Per::ID_PERSON, f.person);
        QCOMPARE(ctx.persons().fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(ctx.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        QCOMPARE(countRows(ctx, TableId::Pictures), 0);
        QCOMPARE(countRows(ctx, TableId::PictureHashes), 0);
    }

    // trelvane --verify: status 0 while every picture matches, 1 with each
    // mismatch named by picture and person once one does not.
    void commandLineVerify()
    {
        BulkFixture f;
        f.picture(u"a.jpg"_s, Qt::red);
        f.open();
        QVERIFY(f.drop({f.dir.file(u"a.jpg"_s)}));
        f.window.reset();
        const qint32 id = storedPictures(f.dir.path(), f.person).value(0).id;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, f.dir.file(u"config"_s));
        env.insert(u"TRELVANE_BULK_CHILD"_s, u"program"_s);
        env.remove(u"TRELVANE_SERVER"_s);
        const ChildRun good = runThisProgram({u"--data"_s, f.dir.path(), u"--verify"_s}, env, f.dir.path());
        QVERIFY2(good.exitCode == 0, qPrintable(good.output + good.errors));
        QVERIFY2(good.output.contains(u"1 pictures verified: every one matches its recorded hash."_s),
                 qPrintable(good.output));

        QVERIFY(changeStoredBytes(f.dir.path(), id, "not the picture any more"));
        const ChildRun bad = runThisProgram({u"--data"_s, f.dir.path(), u"--verify"_s}, env, f.dir.path());
        QCOMPARE(bad.exitCode, 1);
        QVERIFY2(bad.output.contains(u"MISMATCH: picture %1 of \"Anna\""_s.arg(id)), qPrintable(bad.output));
    }
};

int main(int argc, char **argv)
{
    if (qgetenv("TRELVANE_BULK_CHILD") == "program")
        return test::runProgramPrinting(argc, argv);
    QApplication app(argc, argv);
    TestBulkImport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bulk_import.moc"
