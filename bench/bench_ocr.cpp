// Reading the text of document-like pictures: the program's background run
// (picture read from the store, decoded, read by the engine, its text and
// word boxes written back) against the `tesseract` command on the same
// files, picture by picture in turn in one run, after a warm-up pass of
// both. Both use one core (the command with OMP_THREAD_LIMIT=1, as the
// program's engine keeps to one thread). Counters: seconds of each, and
// the ratio program / command (goal: at most 1.1).
//
// TRELVANE_BENCH_OCR_PICTURES sets the number of pictures (50).

#include "benchsupport.h"
#include "data/datacontext.h"
#include "platform/picturetextrun.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace trelvane;

namespace {

int pictureCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("TRELVANE_BENCH_OCR_PICTURES", &ok);
    return ok && count > 0 ? count : 50;
}

const char *const Words[] = {"account", "payment", "received", "invoice", "number", "customer", "delivery",
                             "address", "street", "order", "total", "amount", "please", "transfer", "within",
                             "days", "thank", "you", "for", "your", "business", "reference", "date", "signed",
                             "letter", "company", "office", "report", "meeting", "agreement"};

// A page excerpt at 300 dpi: a heading and twelve lines of 11 pt text.
QByteArray documentPicture(int seed)
{
    constexpr int Dpi = 300;
    QImage page(1600, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setDotsPerMeterX(qRound(Dpi / 0.0254));
    page.setDotsPerMeterY(qRound(Dpi / 0.0254));
    QRandomGenerator random(quint32(seed + 1));
    {
        QPainter painter(&page);
        painter.setPen(Qt::black);
        QFont heading(QStringLiteral("Liberation Sans"));
        heading.setPixelSize(18 * Dpi / 72);
        heading.setBold(true);
        painter.setFont(heading);
        painter.drawText(QPoint(100, 150), QStringLiteral("Document %1").arg(seed + 1));
        QFont body(QStringLiteral("Liberation Serif"));
        body.setPixelSize(11 * Dpi / 72);
        painter.setFont(body);
        for (int line = 0; line < 12; ++line) {
            QString text;
            for (int word = 0; word < 9; ++word)
                text += QLatin1String(Words[random.bounded(int(std::size(Words)))]) + QLatin1Char(' ');
            painter.drawText(QPoint(100, 260 + line * 66), text.trimmed());
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return png;
}

// Reads one stored picture through the run and waits for its result.
double programSeconds(PictureTextRun &run, qint32 picture)
{
    QEventLoop loop;
    QObject::connect(&run, &PictureTextRun::pictureDone, &loop, [&](qint32 id) {
        if (id == picture)
            loop.quit();
    });
    const auto start = std::chrono::steady_clock::now();
    run.add(picture);
    loop.exec();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double commandSeconds(const QString &program, const QString &file, bool *ok)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(program, {file, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
    process.waitForFinished(-1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return seconds;
}

void BM_OcrVersusCommand(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (program.isEmpty()) {
        state.SkipWithError("the tesseract command is not installed (package tesseract-ocr)");
        return;
    }
    const int count = pictureCount();
    QTemporaryDir dir;
    DataContext store(dir.path());
    FileManager &persons = store.persons();
    persons.primeForInsert();
    persons.buffer().setText(Per::TITLE, QStringLiteral("Archive"));
    persons.insert();
    const qint32 person = persons.buffer().number(Per::ID_PERSON);

    // The pictures, stored and as files. Made before the run exists, so it
    // does not read them on its own.
    std::vector<qint32> ids;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QByteArray png = documentPicture(i);
        const QString file = dir.filePath(QStringLiteral("page%1.png").arg(i));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) {
            state.SkipWithError("cannot write the pictures");
            return;
        }
        files << file;
        FileManager &pictures = store.pictures();
        pictures.primeForInsert();
        pictures.buffer().setNumber(Pic::ID_PERSON, person);
        pictures.buffer().setBlob(Pic::BLOB, png);
        pictures.insert();
        ids.push_back(pictures.buffer().number(Pic::ID_PICTURE));
    }

    PictureTextRun run(dir.path());
    bool ok = true;
    // Warm-up: the engine's data loaded, the files and the command in the cache.
    programSeconds(run, ids.front());
    commandSeconds(program, files.front(), &ok);
    if (!ok) {
        state.SkipWithError("the tesseract command failed");
        return;
    }

    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        ours = 0;
        theirs = 0;
        for (int i = 0; i < count; ++i) {
            ours += programSeconds(run, ids[size_t(i)]);
            theirs += commandSeconds(program, files[i], &ok);
            if (!ok) {
                state.SkipWithError("the tesseract command failed");
                return;
            }
        }
        state.SetIterationTime(ours);
    }
    state.counters["pictures"] = count;
    state.counters["program_s"] = ours;
    state.counters["command_s"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["program_per_picture_ms"] = ours * 1000 / count;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OcrVersusCommand)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return trelvane::bench::runWindowBenchmarks(argc, argv); // a QApplication: fonts for the pictures
}
