// The annotation search on 100,000 annotations: filling the fuzzy order for
// a query, timed side by side with `fzf --filter` and `fzy -e` over the same
// records written one per line (title, picture id, text with line breaks
// turned into blanks, annotation id), and moving the highlight through the
// result (text, thumbnail, owner per step).
//
// The store is built once (titles of a few words, texts of 50 to 5,000
// characters, 1,000 pictures with a thumbnail and a full-size picture each,
// 200 persons) in <temp>/trelvane-bench-search and reused by later runs;
// delete that folder to rebuild it. bench/run.sh installs fzf and fzy.

#include "bench/benchsupport.h"
#include "data/datacontext.h"
#include "platform/browse.h"
#include "base/globals.h"
#include "platform/launcher.h"
#include "search/core/annotationranker.h"
#include "search/core/fuzzymatch.h"
#include "search/search.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>

using namespace trelvane;

namespace {

constexpr int AnnotationCount = 100'000;
constexpr int PictureCount = 1'000;
constexpr int PersonCount = 200;

// All generated data sits in this one temporary folder, and ensureData rebuilds it only when the
// bench::DataSet there does not report itself ready, so a change to the generators below takes
// effect only after the folder is deleted.
QString dataDir() { return QDir(QDir::tempPath()).filePath(QStringLiteral("trelvane-bench-search")); }
// Each annotation goes into this file as one line, which is fed unchanged to fzf and fzy on their
// standard input.
QString linesFile() { return QDir(dataDir()).filePath(QStringLiteral("annotations.txt")); }

// Made-up words from syllables, with some real ones the queries look for.
QStringList vocabulary()
{
    // Each generated word joins one to four of these syllables, so most words are short and many
    // repeat across the 3,000 entries.
    static const QStringList syllables{
        QStringLiteral("ka"), QStringLiteral("lo"), QStringLiteral("mer"), QStringLiteral("tin"), QStringLiteral("sa"),
        QStringLiteral("ve"), QStringLiteral("dor"), QStringLiteral("in"), QStringLiteral("ul"),  QStringLiteral("bra"),
        QStringLiteral("ne"), QStringLiteral("po"), QStringLiteral("ri"),  QStringLiteral("est"), QStringLiteral("an"),
        QStringLiteral("gu"), QStringLiteral("th"), QStringLiteral("o"),   QStringLiteral("wy"),  QStringLiteral("cha")};
    // The fixed seed makes every call return the same list, which keeps texts built later,
    // including those of sampleAnnotation, the same from run to run.
    QRandomGenerator random(99);
    // These first twelve entries must stay first: sentence draws one of its words in three from
    // indexes 0 to 11, and the queries look for words among them.
    QStringList words{QStringLiteral("harbour"), QStringLiteral("old"),    QStringLiteral("Lighthouse"),
                      QStringLiteral("keeper"),  QStringLiteral("Winter"), QStringLiteral("the"),
                      QStringLiteral("of"),      QStringLiteral("and"),    QStringLiteral("in"),
                      QStringLiteral("letter"),  QStringLiteral("Marta"),  QStringLiteral("station")};
    while (words.size() < 3000) {
        QString word;
        const int n = 1 + int(random.bounded(4));
        for (int i = 0; i < n; ++i)
            word += syllables.at(int(random.bounded(int(syllables.size()))));
        // About one generated word in eight gets a capital first letter.
        if (random.bounded(8) == 0)
            word[0] = word[0].toUpper();
        words.append(word);
    }
    return words;
}

// Builds text of exactly length characters from the shared generator, so the same seed and the
// same order of calls give the same texts.
QString sentence(QRandomGenerator &random, const QStringList &words, int length)
{
    QString text;
    text.reserve(length + 16);
    while (text.size() < length) {
        if (!text.isEmpty())
            text += random.bounded(40) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
        // Common words often, the rest evenly.
        const int index = random.bounded(3) == 0 ? int(random.bounded(12)) : int(random.bounded(int(words.size())));
        text += words.at(index);
    }
    // The loop stops at the first word that reaches or passes length, so the end is cut off: for
    // length 8, "harbour" (7) grows to "harbour old" (11) and "harbour " is returned.
    return text.left(length);
}

// Gives one of eight colourings: seed times 40 degrees sets the hue, so seeds 0 to 7 start at hues
// 0, 40, up to 280.
QByteArray jpeg(QSize size, int seed, bool noisy)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(seed * 40 % 360, 160, 200));
    gradient.setColorAt(1, QColor::fromHsv((seed * 40 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    if (noisy) { // photographs compress about this badly
        QRandomGenerator random{quint32(seed)};
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] ^= random.bounded(48u) * 0x010101u;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

bool ensureData()
{
    bench::DataSet set(dataDir(), "annotations", AnnotationCount);
    if (set.ready())
        return true;
    QElapsedTimer timer;
    timer.start();

    DataContext ctx(dataDir());
    FileManager &persons = ctx.persons();
    FileManager &pictures = ctx.pictures();
    FileManager &annotations = ctx.picsInformation();
    if (!bench::writeFast(ctx, persons) || !bench::writeFast(ctx, pictures) || !bench::writeFast(ctx, annotations))
        return false;
    // Persons go in first; each picture below names its owner as 1 + i % 200, so picture 205 names
    // person 6.
    for (int i = 0; i < PersonCount; ++i) {
        persons.primeForInsert();
        persons.buffer().setText(Per::TITLE, QStringLiteral("Person %1").arg(i + 1));
        if (persons.insert() != StoreStatus::Ok)
            return false;
    }
    std::vector<QByteArray> thumbnails;
    std::vector<QByteArray> fullSize;
    // Only eight thumbnails and eight full-size pictures are encoded, and picture i reuses number
    // i % 8, which keeps building the store short.
    for (int k = 0; k < 8; ++k) {
        thumbnails.push_back(jpeg(QSize(160, 120), k, false));
        fullSize.push_back(jpeg(QSize(1600, 1200), k, true));
    }
    for (int i = 0; i < PictureCount; ++i) {
        pictures.primeForInsert();
        pictures.buffer().setNumber(Pic::ID_PERSON, 1 + i % PersonCount);
        // Every fiftieth picture (i = 49, 99, ...), twenty in all, gets type 1 and no picture data
        // at all.
        const bool media = i % 50 == 49;
        pictures.buffer().setNumber(Pic::TYPE_OF_FILE, media ? 1 : 0);
        if (!media) {
            pictures.buffer().setBlob(Pic::BLOB, fullSize[size_t(i % 8)]);
            pictures.buffer().setBlob(Pic::BLOB_TN, thumbnails[size_t(i % 8)]);
        }
        if (pictures.insert() != StoreStatus::Ok)
            return false;
    }
    std::fprintf(stderr, "  pictures, %lld s\n", timer.elapsed() / 1000);

    QFile lines(linesFile());
    if (!lines.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QStringList words = vocabulary();
    QRandomGenerator random(20261213);
    for (int i = 0; i < AnnotationCount; ++i) {
        // Annotations fall on random pictures, numbered from 1 to 1,000, so some pictures carry
        // several and some none.
        const qint32 picture = 1 + qint32(random.bounded(PictureCount));
        // Titles run from 8 to 27 characters and texts from 50 to 5,000, since bounded(4951)
        // yields 0 to 4,950.
        const QString title = sentence(random, words, 8 + int(random.bounded(20)));
        const QString text = sentence(random, words, 50 + int(random.bounded(4951)));
        annotations.primeForInsert();
        annotations.buffer().setNumber(PicInf::ID_PICTURE, picture);
        annotations.buffer().setText(PicInf::TITLE, title);
        annotations.buffer().setText(PicInf::INFORMATION, text);
        if (annotations.insert() != StoreStatus::Ok)
            return false;
        // The line holds the same fields the search scores, plus the annotation number read back
        // from the buffer after insert.
        QString line = title + u' ' + QString::number(picture) + u' ' + text + u' ' +
                       QString::number(annotations.buffer().number(PicInf::ID_INFORMATION));
        // Turning line breaks into blanks keeps each annotation on exactly one line, so fzf and
        // fzy count one match per record.
        line.replace(u'\n', u' ');
        lines.write(line.toUtf8() + '\n');
        if (i % 20000 == 19999)
            std::fprintf(stderr, "  %d annotations, %lld s\n", i + 1, timer.elapsed() / 1000);
    }
    lines.close();
    return set.complete();
}

const QString kQueries[] = {QStringLiteral("harbour"), QStringLiteral("old Lighthouse keeper"),
                            QStringLiteral("Marta letter")};

// Filling order 2 for a query: every annotation read from the store and
// scored (on worker threads while reading), best first, the first page
// shown and the first row highlighted. Nothing is kept between queries.
void BM_SearchFuzzyFill(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the store");
        return;
    }
    // DenseRange(0, 2) hands in 0, 1 or 2, which picks one of the three queries.
    const QString query = kQueries[state.range(0)];
    state.SetLabel(query.toStdString());
    // The global fuzzy state is reset before the window opens and again at the end, so each
    // benchmark starts from the same setting.
    Glo::setSearchFuzzyState(false);
    SearchWindow window(nullptr, dataDir());
    window.findChild<QLineEdit *>(QStringLiteral("FUZZYQUERY:2"))->setText(query);
    qint64 rows = 0;
    for (auto _ : state) {
        window.fuzzyGo();
        // Only the count after the last fill is kept and reported as "rows".
        rows = window.annotations()->model()->computedCount();
    }
    state.counters["rows"] = double(rows);
    Glo::setSearchFuzzyState(false);
}
BENCHMARK(BM_SearchFuzzyFill)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

qint64 runFilter(benchmark::State &state, const QString &program, const QStringList &arguments)
{
    qint64 lines = 0;
    // A new process is started in every timed iteration, so process start-up is part of the
    // figure, as it is for a user running the tool.
    for (auto _ : state) {
        QProcess process;
        process.setStandardInputFile(linesFile());
        process.start(program, arguments);
        process.waitForFinished(-1);
        // Each output line is one matching record, so the newline count gives the number of
        // matches.
        lines = process.readAllStandardOutput().count('\n');
    }
    return lines;
}

// The same query through `fzf --filter` over the same records.
void BM_FzfFilter(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the store");
        return;
    }
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    if (fzf.isEmpty()) {
        state.SkipWithError("fzf is not installed (bench/run.sh installs it): figure skipped");
        return;
    }
    const QString query = kQueries[state.range(0)];
    state.SetLabel(query.toStdString());
    state.counters["rows"] = double(runFilter(state, fzf, {QStringLiteral("--filter"), query}));
}
BENCHMARK(BM_FzfFilter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... and through `fzy -e`.
void BM_FzyFilter(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the store");
        return;
    }
    const QString fzy = QStandardPaths::findExecutable(QStringLiteral("fzy"));
    if (fzy.isEmpty()) {
        state.SkipWithError("fzy is not installed (bench/run.sh installs it): figure skipped");
        return;
    }
    const QString query = kQueries[state.range(0)];
    state.SetLabel(query.toStdString());
    state.counters["rows"] = double(runFilter(state, fzy, {QStringLiteral("-e"), query}));
}
BENCHMARK(BM_FzyFilter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the fill: reading every annotation...
void BM_ReadAnnotations(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the store");
        return;
    }
    DataContext ctx(dataDir());
    for (auto _ : state) {
        qint64 characters = 0;
        ctx.picsInformation().scan({}, [&](const Record &r) {
            characters += r.text(PicInf::INFORMATION).size();
            return true;
        });
        benchmark::DoNotOptimize(characters);
    }
}
BENCHMARK(BM_ReadAnnotations)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... and scoring them, held in memory, on all cores.
void BM_RankAnnotations(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the store");
        return;
    }
    const QString query = kQueries[state.range(0)];
    state.SetLabel(query.toStdString());
    DataContext ctx(dataDir());
    std::vector<AnnotationCandidate> annotations;
    // All annotations are read once before timing, so the loop measures only rankAnnotations on
    // data already in memory.
    ctx.picsInformation().scan({}, [&](const Record &r) {
        annotations.push_back({r.number(PicInf::ID_PICTURE), r.number(PicInf::ID_INFORMATION),
                               r.text(PicInf::TITLE), r.text(PicInf::INFORMATION)});
        return true;
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(rankAnnotations(query, annotations).size());
}
BENCHMARK(BM_RankAnnotations)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One annotation's score as the search computes it (the text without its
// padding): the cost follows the length of the real text...
AnnotationCandidate sampleAnnotation(int length)
{
    // The fixed seed and the fixed vocabulary give the same text for the same length on each run;
    // the numbers 12 and 345 only fill the candidate's two number fields.
    QRandomGenerator random(5);
    return {12, 345, QStringLiteral("Harbour light at dusk"), sentence(random, vocabulary(), length)};
}

void BM_AnnotationScore(benchmark::State &state)
{
    const AnnotationCandidate annotation = sampleAnnotation(int(state.range(0)));
    const QString query = kQueries[1];
    for (auto _ : state)
        benchmark::DoNotOptimize(annotationRecordScore(query, annotation));
}
BENCHMARK(BM_AnnotationScore)->Arg(50)->Arg(500)->Arg(5000)->Arg(64000)->Unit(benchmark::kMicrosecond);

// ... while the padded record text always costs its 64,000 characters.
void BM_AnnotationScorePadded(benchmark::State &state)
{
    const AnnotationCandidate annotation = sampleAnnotation(int(state.range(0)));
    const QString query = kQueries[1];
    // The record text is built once outside the loop, so only FuzzyMatch over it is timed.
    const QString padded = annotationRecordText(annotation);
    for (auto _ : state)
        benchmark::DoNotOptimize(FuzzyMatch(query, padded));
}
BENCHMARK(BM_AnnotationScorePadded)->Arg(50)->Arg(500)->Arg(5000)->Arg(64000)->Unit(benchmark::kMicrosecond);

// Moving the highlight one row down the fuzzy order with the keyboard: the
// annotation's text, its picture's thumbnail (the picture read from the
// store) and its owner. Reports the slowest step too.
void BM_HighlightStep(benchmark::State &state)
{
    if (!ensureData()) {
        state.SkipWithError("could not build the store");
        return;
    }
    Glo::setSearchFuzzyState(false);
    SearchWindow window(nullptr, dataDir());
    // The window is shown at a fixed size so each step also pays for painting the rows and
    // thumbnail at that size.
    window.resize(1200, 700);
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("FUZZYQUERY:2"))->setText(kQueries[0]);
    window.fuzzyGo();
    auto *list = window.findChild<QTableView *>(QStringLiteral("BROWSE:1"));
    list->setFocus();
    const int rows = int(window.annotations()->model()->computedCount());
    double slowest = 0;
    QElapsedTimer step;
    for (auto _ : state) {
        // The highlight stays within the first 5,000 rows: with 12,000 matches it goes back to row
        // 0 once row 4,999 is reached, and this reset is not timed.
        if (window.annotations()->currentRow() + 1 >= std::min(rows, 5000)) {
            state.PauseTiming();
            window.annotations()->setCurrentRow(0);
            state.ResumeTiming();
        }
        step.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
        // Processing events inside the timed step lets the key's effects and the repaint finish
        // before the step is measured.
        QCoreApplication::processEvents(); // painted too
        slowest = std::max(slowest, step.nsecsElapsed() / 1e6);
    }
    state.counters["slowest_ms"] = slowest;
    Glo::setSearchFuzzyState(false);
}
BENCHMARK(BM_HighlightStep)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return trelvane::bench::runWindowBenchmarks(argc, argv);
}
