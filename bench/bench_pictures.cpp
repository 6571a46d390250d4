// Pictures at scale, each beside its yardstick in the same run:
//   - the 570 x 320 thumbnail of a 6000 x 4000 JPEG made from the file, in
//     this process and in a fresh child process (wall time and peak memory),
//     beside vipsthumbnail making the same thumbnail (target: no slower, peak
//     memory at most twice vipsthumbnail's);
//   - a person with 500 pictures of about 5 MB each (a Pictures.tps over
//     2 GB): stepping from picture to picture in the dossier's pictures list
//     (target: under 30 ms a step, resident memory under 300 MB throughout);
//   - storing a 50 MB picture through the picture form (OK to committed)
//     beside `cp` and `sync` of the same file on the same disk (target: under
//     twice as long); loading it into the form is reported beside.
// The files are made by the benchmark in a temporary folder.

#include "benchsupport.h"

#include "data/datacontext.h"
#include "dossier/dossier_window.h"
#include "dossier/pictures_panel.h"
#include "forms/update_pictures.h"
#include "platform/browse.h"
#include "base/globals.h"
#include "platform/filedialogs.h"
#include "platform/imageload.h"
#include "platform/picturefile.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace trelvane;

namespace {

QString g_self;        // this program, for the child runs
QString g_photo;       // 6000 x 4000 JPEG
QString g_photoPng;    // the same picture as PNG
QString g_fifty;       // about 50 MB JPEG
constexpr int PictureCount = 500;
constexpr int PictureBytes = 5 * 1024 * 1024;

// A photograph-like picture: a gradient with fine noise, so it compresses like a photo.
QImage photo(QSize size, quint32 seed, int noise)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(random.bounded(noise + 1)) - noise / 2;
            line[x] = qRgb(qBound(0, x * 255 / size.width() + n, 255), qBound(0, y * 255 / size.height() + n, 255),
                           qBound(0, 128 + n, 255));
        }
    }
    return image;
}

using bench::ChildRun;
using bench::runChild;

void reportChildren(benchmark::State &state, const QStringList &arguments)
{
    double peak = 0;
    for (auto _ : state) {
        const ChildRun run = runChild(arguments, true);
        if (!run.ok) {
            state.SkipWithError("the child run failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMb);
    }
    state.counters["peak_MB"] = peak;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// --- Thumbnail of a 6000 x 4000 JPEG ---------------------------------------

void BM_Thumbnail_InProcess(benchmark::State &state)
{
    qint64 size = 0;
    for (auto _ : state) {
        const QByteArray jpeg = ImageLoad::thumbnailJpegOfFile(g_photo);
        size = jpeg.size();
        benchmark::DoNotOptimize(jpeg.constData());
    }
    if (size == 0)
        state.SkipWithError("no thumbnail");
}
BENCHMARK(BM_Thumbnail_InProcess)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Thumbnail_ChildProcess(benchmark::State &state)
{
    reportChildren(state, {g_self, QStringLiteral("--thumbnail"), g_photo,
                           QDir::current().filePath(QStringLiteral("ours.jpg"))});
}
BENCHMARK(BM_Thumbnail_ChildProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_Thumbnail_Vipsthumbnail(benchmark::State &state)
{
    reportChildren(state, {QStringLiteral("vipsthumbnail"), g_photo, QStringLiteral("--size"),
                           QStringLiteral("570x320"), QStringLiteral("-o"),
                           QDir::current().filePath(QStringLiteral("vips.jpg")) + QLatin1String("[Q=95]")});
}
BENCHMARK(BM_Thumbnail_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// --- 500 pictures of 5 MB: stepping through the dossier's pictures list ----

bool writePictures()
{
    DataContext ctx;
    FileManager &persons = ctx.persons();
    FileManager &pictures = ctx.pictures();
    if (persons.primeForInsert() != StoreStatus::Ok)
        return false;
    persons.buffer().setText(Per::TITLE, QStringLiteral("Many pictures"));
    if (persons.insert() != StoreStatus::Ok || !pictures.ensureOpened())
        return false;
    const qint32 person = persons.buffer().number(Per::ID_PERSON);
    QByteArray blob(PictureBytes, '\0');
    QRandomGenerator random(5);
    random.fillRange(reinterpret_cast<quint32 *>(blob.data()), blob.size() / 4);
    sqlite3_exec(ctx.connection(), "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < PictureCount; ++i) {
        QImage thumb(570, 320, QImage::Format_RGB32);
        thumb.fill(QColor::fromHsv(i % 360, 200, 200));
        blob[0] = char(i); // every picture its own bytes
        pictures.buffer().clear();
        pictures.buffer().setNumber(Pic::ID_PERSON, person);
        pictures.buffer().setBlob(Pic::BLOB, blob);
        pictures.buffer().setBlob(Pic::BLOB_TN, ImageLoad::toJpeg(thumb, 95));
        if (pictures.insert() != StoreStatus::Ok)
            return false;
    }
    Glo::setCurrentPerson(person, QStringLiteral("Many pictures"));
    return sqlite3_exec(ctx.connection(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void BM_StepThroughPictures(benchmark::State &state)
{
    static bool written = writePictures();
    if (!written) {
        state.SkipWithError("could not write the data set");
        return;
    }
    DossierWindow window;
    window.resize(window.minimumSize());
    window.show();
    window.refreshWindow();
    window.refreshDossier();
    QCoreApplication::processEvents();
    Browse *list = window.picturesPanel()->picturesBrowse();
    while (list->model()->canFetchMore({}))
        list->model()->fetchMore({});
    const int rows = list->model()->rowCount();
    if (rows != PictureCount) {
        state.SkipWithError("the list does not hold every picture");
        return;
    }
    int row = 0;
    double slowest = 0;
    double resident = residentMb();
    for (auto _ : state) {
        row = (row + 1) % rows;
        QElapsedTimer timer;
        timer.start();
        list->setCurrentRow(row);
        QCoreApplication::processEvents();
        slowest = std::max(slowest, double(timer.nsecsElapsed()) / 1e6);
        resident = std::max(resident, residentMb());
    }
    QFileInfo file(QDir::current().filePath(QStringLiteral("Pictures.tps")));
    state.counters["file_GB"] = double(file.size()) / 1e9;
    state.counters["slowest_step_ms"] = slowest;
    state.counters["resident_MB_max"] = resident;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_StepThroughPictures)->Unit(benchmark::kMillisecond)->Iterations(1000);

// --- Choosing a 24 MP file in the picture form -----------------------------------

// What the user waits for after choosing a file (arg 0: the 6000 x 4000
// JPEG, 1: the same picture as PNG; file in the system's cache): what the
// picture form's FILETOBLOB runs, in its order: the file read, decoded for
// the window at the size the form shows at most (here on a 1920 x 1080
// screen), the picture scaled to that, and the thumbnail made from the
// decoded picture and encoded. bench/run_anchors.sh sets it beside
// vipsthumbnail making a 570 x 320 thumbnail of the same file.
void BM_FormChoosesFile(benchmark::State &state)
{
    const QString file = state.range(0) == 0 ? g_photo : g_photoPng;
    state.SetLabel(state.range(0) == 0 ? "24 MP JPEG, cache=warm" : "24 MP PNG, cache=warm");
    const QSize shownAtMost(1650, 880);
    const ImageLoad::ThumbnailSettings settings;
    qint64 thumbnailBytes = 0;
    for (auto _ : state) {
        const QByteArray bytes = PictureFile::read(file).bytes;
        const QImage picture = ImageLoad::fromData(bytes, shownAtMost);
        const QImage shown = picture.scaled(shownAtMost, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QByteArray jpeg = ImageLoad::toJpeg(ImageLoad::thumbnail(picture, settings), settings.quality);
        benchmark::DoNotOptimize(shown.constBits());
        thumbnailBytes = jpeg.size();
    }
    if (thumbnailBytes == 0)
        state.SkipWithError("no thumbnail was made");
}
BENCHMARK(BM_FormChoosesFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// --- Storing a 50 MB picture through the form, beside cp and sync --------------

// The time is the store itself: from OK to the picture committed to the
// file. Loading (reading the file, decoding it for the window and making the
// thumbnail) happens when the file is chosen and is counted apart.
void BM_StorePicture_Form(benchmark::State &state)
{
    DataContext ctx;
    FileDialogs::setChooser([](QWidget *, FileDialogs::Mode, const QString &) { return g_fifty; });
    qint64 stored = 0;
    double loadMs = 0;
    double wholeMs = 0;
    for (auto _ : state) {
        double storeSeconds = 0;
        // Opens the form, loads the file and presses OK, as a user does.
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!form)
                return;
            QElapsedTimer timer;
            timer.start();
            form->findChild<QPushButton *>(QStringLiteral("FILETOBLOB"))->click();
            loadMs += double(timer.nsecsElapsed()) / 1e6;
            timer.restart();
            form->findChild<QPushButton *>(QStringLiteral("OK"))->click();
            storeSeconds = double(timer.nsecsElapsed()) / 1e9;
        });
        ctx.request = InsertRecord;
        ctx.pictures().buffer().clear();
        QElapsedTimer whole;
        whole.start();
        if (UpdatePictures::run(ctx, nullptr) != RequestCompleted) {
            state.SkipWithError("the form did not store the picture");
            break;
        }
        wholeMs += double(whole.nsecsElapsed()) / 1e6;
        state.SetIterationTime(storeSeconds);
        stored = ctx.pictures().buffer().blob(Pic::BLOB).size();
    }
    FileDialogs::setChooser({});
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["stored_MB"] = double(stored) / (1024.0 * 1024.0);
    state.counters["load_ms"] = loadMs / iterations;
    state.counters["whole_form_ms"] = wholeMs / iterations;
}
BENCHMARK(BM_StorePicture_Form)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_StorePicture_CpSync(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        const QString copy = QDir::current().filePath(QStringLiteral("copy%1.jpg").arg(n++));
        const ChildRun cp = runChild({QStringLiteral("cp"), g_fifty, copy});
        const ChildRun sync = runChild({QStringLiteral("sync"), copy});
        if (!cp.ok || !sync.ok) {
            state.SkipWithError("cp or sync failed");
            return;
        }
        state.SetIterationTime(cp.seconds + sync.seconds);
    }
}
BENCHMARK(BM_StorePicture_CpSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The child run of the thumbnail benchmark: one thumbnail, then out.
    // The pictures are made by a child, so that this process's peak memory
    // counts only what the benchmarks do.
    if (argc == 5 && qstrcmp(argv[1], "--make-pictures") == 0) {
        const QImage photo24 = photo({6000, 4000}, 1, 24);
        return photo24.save(QString::fromLocal8Bit(argv[2]), "JPEG", 92)
                && photo24.save(QString::fromLocal8Bit(argv[3]), "PNG")
                && photo({8500, 6000}, 2, 120).save(QString::fromLocal8Bit(argv[4]), "JPEG", 98)
            ? 0
            : 1;
    }
    if (argc == 4 && qstrcmp(argv[1], "--thumbnail") == 0) {
        const QByteArray jpeg = ImageLoad::thumbnailJpegOfFile(QString::fromLocal8Bit(argv[2]));
        QFile out(QString::fromLocal8Bit(argv[3]));
        return !jpeg.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(jpeg) == jpeg.size() ? 0 : 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    // bench/run_anchors.sh names a folder to keep the pictures in, for its
    // yardsticks (made there once).
    const QString keep = qEnvironmentVariable("TRELVANE_BENCH_PICTURES_DIR");
    const QDir pictures(keep.isEmpty() ? dir.path() : keep);
    g_photo = pictures.filePath(QStringLiteral("photo.jpg"));
    g_photoPng = pictures.filePath(QStringLiteral("photo.png"));
    g_fifty = pictures.filePath(QStringLiteral("fifty.jpg"));
    const bool made = !keep.isEmpty() && QFile::exists(g_photo) && QFile::exists(g_photoPng) && QFile::exists(g_fifty);
    if (!made && !runChild({g_self, QStringLiteral("--make-pictures"), g_photo, g_photoPng, g_fifty}).ok) {
        fprintf(stderr, "could not write the pictures\n");
        return 1;
    }
    fprintf(stderr, "photo.jpg %.1f MB, fifty.jpg %.1f MB\n", double(QFileInfo(g_photo).size()) / 1048576.0,
            double(QFileInfo(g_fifty).size()) / 1048576.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
