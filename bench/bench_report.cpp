// The dossier report of a person with 500 pictures ("trelvane --report TITLE
// --output FILE.pdf", timed as the whole command from its start until the
// PDF is finished), against what a user would run instead on the same 500
// pictures kept as JPEG files: img2pdf putting each picture on an A4 page
// scaled to fit, and ImageMagick's mogrify scaling each picture down to the
// page first, then img2pdf (the report also keeps its pictures at 150 dpi
// of the page body). (ImageMagick's own PDF writer is switched off by
// Debian's policy.) They run interleaved, round after round, each round in
// another order; printed are each one's median time, the ratios and each
// one's largest peak memory (the report decodes one picture at a time).
//
// The page cache is warm: the store and the picture files are read before
// the rounds. The data set is made once and kept in $TRELVANE_BENCH_DIR,
// else the temporary folder; rounds: $TRELVANE_BENCH_ROUNDS (5). The
// program run is $TRELVANE_PROGRAM, else the one built beside the benchmarks.

#include "commandbench.h"
#include "data/datacontext.h"
#include "data/filemanager.h"
#include "data/tables.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace trelvane;

namespace {

constexpr int kPictures = 500;
const QSize kPictureSize(2400, 1800); // 4.3 megapixels, a phone's photo scaled down once

const char *const kTitle = "Report Person";

// A photo-like picture: soft colour fields with fine noise, as JPEG.
QByteArray photo(int seed)
{
    QImage image(kPictureSize, QImage::Format_RGB32);
    QRandomGenerator random(quint32(seed) + 7);
    const int hue = int(random.bounded(360));
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv(hue, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 180, int(random.bounded(256))));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(image.width()), random.bounded(image.height())),
                            random.bounded(400.0), random.bounded(400.0));
    }
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] ^= random.generate() & 0x070707;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// The store with the person and their pictures, and the same pictures as files.
bool makeDataSet(const QString &store, const QString &files)
{
    DataContext context(store);
    FileManager &persons = context.persons();
    if (persons.primeForInsert() != StoreStatus::Ok)
        return false;
    persons.buffer().setText(Per::TITLE, QString::fromLatin1(kTitle));
    if (persons.insert() != StoreStatus::Ok)
        return false;
    const qint32 person = persons.buffer().number(Per::ID_PERSON);
    for (int i = 0; i < kPictures; ++i) {
        const QByteArray bytes = photo(i);
        QFile file(QDir(files).filePath(QStringLiteral("%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        FileManager &pictures = context.pictures();
        if (pictures.primeForInsert() != StoreStatus::Ok)
            return false;
        pictures.buffer().setNumber(Pic::ID_PERSON, person);
        pictures.buffer().setText(Pic::PATH, file.fileName());
        pictures.buffer().setBlob(Pic::BLOB, bytes);
        pictures.buffer().setBlob(Pic::BLOB_TN, bytes.left(4000));
        if (pictures.insert() != StoreStatus::Ok)
            return false;
    }
    return true;
}

int pdfPages(const QString &pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(-1))
        return -1;
    for (const QByteArray &line : info.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the data set's pictures are drawn
    const int rounds = qMax(1, qEnvironmentVariableIntValue("TRELVANE_BENCH_ROUNDS") ?: 5);
    const QString program = bench::programPath();
    const QString img2pdf = QStandardPaths::findExecutable(QStringLiteral("img2pdf"));
    const QString mogrify = QStandardPaths::findExecutable(QStringLiteral("mogrify"));
    if (img2pdf.isEmpty() || mogrify.isEmpty()) {
        std::fprintf(stderr, "img2pdf and mogrify are needed (Debian: img2pdf, imagemagick)\n");
        return 1;
    }
    const QString base = bench::benchRoot() + QStringLiteral("/trelvane-bench-report");
    const QString store = base + QStringLiteral("/store");
    const QString files = base + QStringLiteral("/pictures");
    const QString out = base + QStringLiteral("/out");
    if (!QFile::exists(base + QStringLiteral("/complete"))) {
        QDir(base).removeRecursively();
        QDir().mkpath(store);
        QDir().mkpath(files);
        std::fprintf(stdout, "Making a person with %d pictures of %dx%d in %s (once) ...\n", kPictures,
                     kPictureSize.width(), kPictureSize.height(), qPrintable(base));
        std::fflush(stdout);
        if (!makeDataSet(store, files) || !QFile(base + QStringLiteral("/complete")).open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "the data set cannot be made\n");
            return 1;
        }
    }
    QStringList pictures;
    for (const QString &name : QDir(files).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        pictures << QDir(files).filePath(name);
    bench::warmUp(store);
    bench::warmUp(files);
    std::fprintf(stdout, "program: %s\ncache: warm (the store and the pictures were read before the rounds)\n",
                 qPrintable(program));

    enum Side { Report, Img2pdf, Scaled, Sides };
    const char *names[Sides] = {"trelvane --report", "img2pdf --fit into", "mogrify -resize + img2pdf"};
    std::vector<double> times[Sides];
    double peak[Sides] = {};
    int pages[Sides] = {};
    // The page body at 150 dpi (A4 less the report's margins), the size the report keeps its pictures at.
    const QString scaledSize = QStringLiteral("1028x1296>");
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < Sides; ++step) {
            const int side = (step + round) % Sides;
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            ::sync();
            const QString pdf = out + QStringLiteral("/out.pdf");
            std::vector<bench::CommandRun> runs;
            switch (side) {
            case Report:
                runs.push_back(bench::runCommand(program,
                                                 {QStringLiteral("--data"), store, QStringLiteral("--report"),
                                                  QString::fromLatin1(kTitle), QStringLiteral("--output"), pdf},
                                                 {}, true));
                break;
            case Img2pdf:
                runs.push_back(bench::runCommand(img2pdf,
                                                 QStringList{QStringLiteral("--pagesize"), QStringLiteral("A4"),
                                                             QStringLiteral("--fit"), QStringLiteral("into"),
                                                             QStringLiteral("-o"), pdf} +
                                                     pictures,
                                                 {}, true));
                break;
            case Scaled: {
                const QString scaled = out + QStringLiteral("/scaled");
                QDir().mkpath(scaled);
                runs.push_back(
                    bench::runCommand(mogrify,
                                      QStringList{QStringLiteral("-path"), scaled, QStringLiteral("-resize"),
                                                  scaledSize, QStringLiteral("-quality"), QStringLiteral("90")} +
                                          pictures,
                                      {}, true));
                QStringList made;
                for (const QString &picture : pictures)
                    made << QDir(scaled).filePath(QFileInfo(picture).fileName());
                runs.push_back(bench::runCommand(img2pdf,
                                                 QStringList{QStringLiteral("--pagesize"), QStringLiteral("A4"),
                                                             QStringLiteral("--fit"), QStringLiteral("into"),
                                                             QStringLiteral("-o"), pdf} +
                                                     made,
                                                 {}, true));
                break;
            }
            }
            double seconds = 0;
            for (const bench::CommandRun &run : runs) {
                if (!run.ok)
                    return 1;
                seconds += run.seconds;
                peak[side] = std::max(peak[side], run.peakMb);
            }
            times[side].push_back(seconds);
            pages[side] = pdfPages(pdf);
        }
        std::fprintf(stdout, "round %d:", round + 1);
        for (int side = 0; side < Sides; ++side)
            std::fprintf(stdout, " %s %.2f s%s", names[side], times[side].back(), side + 1 < Sides ? "," : "\n");
        std::fflush(stdout);
    }
    QDir(out).removeRecursively();
    for (int side = 0; side < Sides; ++side)
        std::fprintf(stdout, "%s: median %.2f s, peak memory %.0f MB, %d pages\n", names[side],
                     bench::median(times[side]), peak[side], pages[side]);
    for (const Side yard : {Img2pdf, Scaled})
        std::fprintf(stdout, "ratio %s / (%s): %.2f\n", names[Report], names[yard],
                     bench::median(times[Report]) / bench::median(times[yard]));
    return 0;
}
