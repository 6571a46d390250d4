// The text read from pictures: a picture of printed words added through the
// dossier's picture form is read in the background, found through the
// annotation search's window with "Include text in pictures", and opened in
// the viewer with the found words marked and its text behind the key T; a
// picture's deletion takes its text along; a picture whose reading fails or
// takes too long is marked as read and not read again at the next start.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "support/pictures.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "base/globals.h"
#include "dossier/dossier_window.h"
#include "dossier/pictures_panel.h"
#include "platform/browse.h"
#include "platform/filedialogs.h"
#include "platform/picturetextrun.h"
#include "search/picturetexthits.h"
#include "search/search.h"
#include "shell/picture_text.h"
#include "viewer/picturetextview.h"
#include "viewer/viewer.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// Printed words on a white page at 300 dpi, and where each word was drawn.
struct PrintedPage {
    QByteArray png;
    QMap<QString, QRect> words;
};

PrintedPage printedPage(const QStringList &words)
{
    constexpr int Dpi = 300;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(14 * Dpi / 72); // 14 pt
    QImage page(260 * words.size(), 150, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setDotsPerMeterX(qRound(Dpi / 0.0254));
    page.setDotsPerMeterY(qRound(Dpi / 0.0254));
    PrintedPage printed;
    {
        QPainter painter(&page);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font, &page);
        int x = 40;
        const int baseline = 100;
        for (const QString &word : words) {
            painter.drawText(QPoint(x, baseline), word);
            printed.words.insert(word, metrics.tightBoundingRect(word).translated(x, baseline));
            x += metrics.horizontalAdvance(word + QLatin1Char(' '));
        }
    }
    QBuffer buffer(&printed.png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return printed;
}

struct DialogAnswer {
    explicit DialogAnswer(const QString &file)
    {
        FileDialogs::setChooser([file](QWidget *, FileDialogs::Mode, const QString &) { return file; });
    }
    ~DialogAnswer() { FileDialogs::setChooser({}); }
};

struct TextRow {
    int status = -1;
    QString text;
    QString language;
    int confidence = -1;
    QString words;
};

QList<TextRow> textRows(DataContext &ctx)
{
    QList<TextRow> rows;
    FileManager &texts = ctx.file(TableId::PictureText);
    texts.scan({}, [&](const Record &r) {
        rows.append({r.number(PicTxt::STATUS), r.text(PicTxt::TEXT), r.text(PicTxt::LANGUAGE),
                     r.number(PicTxt::CONFIDENCE), r.text(PicTxt::WORDS)});
        return true;
    });
    return rows;
}

qint32 storePicture(DataContext &ctx, qint32 person, const QByteArray &bytes)
{
    FileManager &pictures = ctx.pictures();
    if (pictures.primeForInsert() != StoreStatus::Ok)
        return 0;
    pictures.buffer().setNumber(Pic::ID_PERSON, person);
    pictures.buffer().setBlob(Pic::BLOB, bytes);
    if (pictures.insert() != StoreStatus::Ok)
        return 0;
    return pictures.buffer().number(Pic::ID_PICTURE);
}

// Waits until the run has finished every picture it took in: its own state,
// reached through its worker's result, not the mere turning of the loop.
void waitUntilFinished(PictureTextRun &run, int expectedDone)
{
    QTRY_VERIFY_WITH_TIMEOUT(run.isFinished() && run.done() >= expectedDone, 300000);
    QCOMPARE(run.done(), expectedDone);
}

// How much of `word` the box covers.
double covered(const QRect &box, const QRect &word)
{
    const QRect common = box.intersected(word);
    return double(common.width()) * common.height() / (double(word.width()) * word.height());
}

} // namespace

class TestPictureText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void printedWordsAreFoundAndMarked();
    void unreadablePictureIsMarkedAndNotReadAgain_data();
    void unreadablePictureIsMarkedAndNotReadAgain();
};

void TestPictureText::initTestCase()
{
    QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Liberation Sans")), "fonts-liberation is needed");
    QVERIFY2(TextRecognition::installedLanguages().contains(QStringLiteral("eng")), "tesseract-ocr-eng is needed");
}

void TestPictureText::printedWordsAreFoundAndMarked()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store(dir.path());
    Glo::reset();
    const qint32 person = addPerson(store, QStringLiteral("Writer"));
    Glo::setCurrentPerson(person, QStringLiteral("Writer"));
    PictureTextRun run(dir.path());
    run.start(); // nothing stored yet
    QVERIFY(run.isFinished());
    QCOMPARE(run.total(), 0);

    // The user adds a picture of printed words through the dossier's picture form.
    const PrintedPage page = printedPage({QStringLiteral("Quarterly"), QStringLiteral("Invoice")});
    const QString file = dir.file(QStringLiteral("letter.png"));
    QVERIFY(writeFile(file, page.png));
    auto dossier = std::make_unique<DossierWindow>();
    dossier->resize(dossier->minimumSize());
    dossier->show();
    dossier->refreshWindow();
    {
        DialogAnswer answer(file);
        whenModal(QStringLiteral("Update_Pictures"), [](QDialog *form) {
            named<QPushButton>(form, QStringLiteral("FILETOBLOB"))->click();
            named<QPushButton>(form, QStringLiteral("OK"))->click();
        });
        QTest::mouseClick(named<QPushButton>(dossier.get(), QStringLiteral("INSERT:2")), Qt::LeftButton);
    }
    QCOMPARE(countRows(store, TableId::Pictures), 1);

    // The new picture is read in the background.
    waitUntilFinished(run, 1);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(run.total(), 1);
    const QList<TextRow> rows = textRows(store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].status, int(PicTxt::Recognised));
    QVERIFY2(rows[0].text.contains(QStringLiteral("Invoice")), qPrintable(rows[0].text));
    QCOMPARE(rows[0].language, QStringLiteral("eng"));
    QVERIFY(rows[0].confidence > 50);

    // The annotation search with the option finds it, marked as such.
    PictureText::installOpener();
    SearchWindow search(nullptr, dir.path());
    search.show();
    auto *option = named<QCheckBox>(&search, QStringLiteral("PICTURETEXT"));
    QVERIFY(option);
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(5, option->height() / 2));
    QVERIFY(option->isChecked());
    auto *query = named<QLineEdit>(&search, QStringLiteral("FUZZYQUERY:2"));
    QTest::keyClicks(query, QStringLiteral("invoice"));
    QTest::mouseClick(named<QPushButton>(&search, QStringLiteral("FUZZYGO:2")), Qt::LeftButton);
    PictureTextHits *hits = search.pictureTextHits();
    QVERIFY(hits->isVisible());
    QCOMPARE(hits->count(), 1);
    QVERIFY(hits->item(0)->text().startsWith(QStringLiteral("Text in picture: ")));
    QCOMPARE(search.annotations()->model()->rowCount(), 0); // no annotation holds the word
    hits->setFocus();
    hits->setCurrentRow(-1);
    hits->setCurrentRow(0);
    QVERIFY(search.annotationText()->toPlainText().contains(QStringLiteral("Invoice")));

    // Without the option the same query lists no picture text.
    option->setChecked(false);
    QVERIFY(hits->isHidden());
    option->setChecked(true);
    QCOMPARE(hits->count(), 1);

    // Opening the hit shows the picture with the matched word marked.
    std::vector<QRect> marked;
    QString shownText;
    whenModal(QStringLiteral("Viewer"), [&](QDialog *viewer) {
        auto *text = viewer->findChild<PictureTextView *>();
        QVERIFY(text);
        marked = text->highlight();
        viewer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(viewer));
        QTest::keyClick(viewer->findChild<QWidget *>(QStringLiteral("VIEWER")), Qt::Key_T);
        QVERIFY(text->textWindow() && text->textWindow()->isVisible());
        QVERIFY(text->textWindow()->isReadOnly());
        shownText = text->textWindow()->toPlainText();
    });
    hits->setFocus();
    QTest::keyClick(hits, Qt::Key_Return);
    QCOMPARE(marked.size(), size_t(1));
    const QRect invoice = page.words.value(QStringLiteral("Invoice"));
    QVERIFY2(covered(marked[0], invoice) > 0.9, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                               .arg(marked[0].x()).arg(marked[0].y())
                                                               .arg(marked[0].width()).arg(marked[0].height())));
    QVERIFY(covered(marked[0], page.words.value(QStringLiteral("Quarterly"))) == 0.0);
    QVERIFY(marked[0].width() < invoice.width() * 1.5 && marked[0].height() < invoice.height() * 1.5);
    QVERIFY(shownText.contains(QStringLiteral("Quarterly Invoice")));

    // Deleting the picture from the dossier takes its text along.
    dossier->picturesPanel()->picturesBrowse()->refill(true);
    dossier->picturesPanel()->picturesBrowse()->setCurrentRow(0);
    presenter.answer(MessageButton::Yes);
    QTest::mouseClick(named<QPushButton>(dossier.get(), QStringLiteral("DELETE:2")), Qt::LeftButton);
    QCOMPARE(countRows(store, TableId::Pictures), 0);
    QCOMPARE(countRows(store, TableId::PictureText), 0);
    SearchWindow::setPictureOpener({});
}

void TestPictureText::unreadablePictureIsMarkedAndNotReadAgain_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<int>("status");
    QTest::newRow("takes too long") << printedPage({QStringLiteral("Slow")}).png << 1 << int(PicTxt::TimedOut);
    QTest::newRow("no picture") << QByteArray("these bytes are no picture") << 60000 << int(PicTxt::Failed);
}

void TestPictureText::unreadablePictureIsMarkedAndNotReadAgain()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, timeLimitMs);
    QFETCH(int, status);
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store(dir.path());
    const qint32 person = addPerson(store, QStringLiteral("Owner"));
    {
        PictureTextSettings settings;
        settings.timeLimitMs = timeLimitMs;
        PictureTextRun run(dir.path(), settings);
        run.start();
        QVERIFY(storePicture(store, person, bytes) != 0);
        waitUntilFinished(run, 1);
    QVERIFY(!QTest::currentTestFailed());
    }
    const QList<TextRow> rows = textRows(store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].status, status);
    QVERIFY(rows[0].text.isEmpty());
    QVERIFY(rows[0].words.isEmpty());

    // The next start leaves it alone; a picture without text is still read.
    PictureTextRun next(dir.path());
    QSignalSpy done(&next, &PictureTextRun::pictureDone);
    next.start();
    QVERIFY(next.isFinished());
    QCOMPARE(next.total(), 0);
    const qint32 later = storePicture(store, person, printedPage({QStringLiteral("Later")}).png);
    waitUntilFinished(next, 1);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(done.size(), 1);
    QCOMPARE(done[0][0].value<qint32>(), later);
    QCOMPARE(textRows(store).size(), 2);
    QCOMPARE(presenter.shown().size(), 0);
}

QTEST_MAIN(TestPictureText)
#include "tst_picture_text.moc"
