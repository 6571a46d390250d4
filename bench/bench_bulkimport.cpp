// Pictures in bulk beside their yardstick, in the same run, interleaved:
//   - the dossier's bulk import of N pictures of 24 MP (6000 x 4000 JPEG,
//     about 5 MB each) into a fresh store: read, hashed, thumbnailed on the
//     worker threads and stored one transaction each, in a child process
//     (wall time and peak memory);
//   - vipsthumbnail making the 570 x 320 thumbnails of the same files with
//     two jobs (xargs -P2).
// Targets: ratio (ours / vipsthumbnail) at most 1.5, peak memory at most
// 400 MB. N is 200, or TRELVANE_BULK_COUNT. The files are made once in
// bench_bulkimport_files/N/ of the working directory (kept between runs).

#include "benchsupport.h"
#include "commandbench.h"

#include "data/datacontext.h"
#include "dossier/bulk_import.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <vector>

using namespace trelvane;

namespace {

QString g_self;
QString g_files; // the folder of the pictures

int pictureCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("TRELVANE_BULK_COUNT", &ok);
    return ok && count > 0 ? count : 200;
}

// A photograph-like picture: gradients with fine noise, so it compresses like a photo.
QImage photo(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(random.bounded(25)) - 12;
            line[x] = qRgb(qBound(0, (x + int(seed) * 700) % size.width() * 255 / size.width() + n, 255),
                           qBound(0, y * 255 / size.height() + n, 255), qBound(0, 128 + int(seed) * 20 + n, 255));
        }
    }
    return image;
}

// N files from four encoded photographs, each made distinct by a comment of
// its own after the start marker (so none is a duplicate of another).
bool makeFiles(const QString &folder, int count)
{
    QDir().mkpath(folder);
    std::vector<QByteArray> bases;
    for (quint32 seed = 0; seed < 4; ++seed) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        if (!writer.write(photo(QSize(6000, 4000), seed)))
            return false;
        bases.push_back(bytes);
    }
    for (int i = 0; i < count; ++i) {
        const QByteArray &base = bases[size_t(i) % bases.size()];
        const QByteArray text = "picture " + QByteArray::number(i);
        QByteArray comment("\xff\xfe", 2);
        comment.append(char((text.size() + 2) >> 8)).append(char((text.size() + 2) & 0xff)).append(text);
        QFile file(QDir(folder).filePath(QStringLiteral("photo_%1.jpg").arg(i, 4, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(base.left(2) + comment + base.mid(2)) < 0)
            return false;
    }
    return true;
}

using ChildRun = bench::CommandRun;

// Runs a command to its end: wall time and peak memory.
ChildRun runChild(const QStringList &arguments)
{
    return bench::runCommand(arguments.front(), arguments.mid(1), {}, true);
}

// The child: imports the folder as pictures of a new person in a fresh
// store in `store`; 0 when every file was stored.
int importChild(const QString &store, const QString &files)
{
    QDir().mkpath(store);
    DataContext ctx(store);
    FileManager &persons = ctx.persons();
    if (persons.primeForInsert() != StoreStatus::Ok)
        return 2;
    persons.buffer().setText(Per::TITLE, QStringLiteral("Camera card"));
    if (persons.insert() != StoreStatus::Ok)
        return 2;
    const BulkImport::Outcome outcome =
        BulkImport::run(ctx, persons.buffer().number(Per::ID_PERSON), {files}, nullptr);
    const int expected = int(QDir(files).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
    return outcome.stored == expected ? 0 : 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_BulkImport_vs_Vipsthumbnail(benchmark::State &state)
{
    std::vector<double> ours;
    std::vector<double> vips;
    double oursPeak = 0;
    double vipsPeak = 0;
    for (auto _ : state) {
        QTemporaryDir work(QDir::current().filePath(QStringLiteral("bulk_XXXXXX")));
        // Ours first, then the yardstick, every round.
        const ChildRun run = runChild({g_self, QStringLiteral("--import-child"), work.filePath(QStringLiteral("store")),
                                       g_files});
        const QString out = work.filePath(QStringLiteral("vips"));
        QDir().mkpath(out);
        const ChildRun yard = runChild(
            {QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("ls -1 \"$0\"/*.jpg | xargs -P2 -n 10 vipsthumbnail --size 570x320 -o \"$1/%s.jpg[Q=95]\""),
             g_files, out});
        if (!run.ok || !yard.ok) {
            state.SkipWithError(run.ok ? "vipsthumbnail failed" : "the import failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        ours.push_back(run.seconds);
        vips.push_back(yard.seconds);
        oursPeak = std::max(oursPeak, run.peakMb);
        vipsPeak = std::max(vipsPeak, yard.peakMb);
    }
    state.counters["pictures"] = pictureCount();
    state.counters["ours_s"] = median(ours);
    state.counters["vips_s"] = median(vips);
    state.counters["ratio"] = median(vips) > 0 ? median(ours) / median(vips) : 0;
    state.counters["ours_peak_MB"] = oursPeak;
    state.counters["vips_peak_MB"] = vipsPeak;
}
BENCHMARK(BM_BulkImport_vs_Vipsthumbnail)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--import-child") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return importChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    {
        QCoreApplication probe(argc, argv);
        g_self = QCoreApplication::applicationFilePath();
    }
    const int count = pictureCount();
    const QString base = QDir::current().filePath(QStringLiteral("bench_bulkimport_files/%1").arg(count));
    g_files = base + QStringLiteral("/pictures");
    bench::DataSet set(base, "pictures of 24 MP", count);
    if (!set.ready()) {
        QCoreApplication app(argc, argv);
        if (!makeFiles(g_files, count) || !set.complete()) {
            std::fprintf(stderr, "the pictures could not be made\n");
            return 1;
        }
    }
    return bench::runWindowBenchmarks(argc, argv);
}
