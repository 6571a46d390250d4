// Exporting the whole store ("trelvane --export") and backing it up
// ("trelvane --backup") for a store of 2,000 pictures of 1 MB each, against
// the sqlite3 program's ".backup" of every data file plus tar over the
// copies, on the same files in the same run. The three run interleaved,
// round after round; printed are each one's median time and the ratios
// (goal: at most 1.3).
//
// Before each run everything written so far is synced. The page cache is
// warm (the store was just read) unless
// TRELVANE_BENCH_COLD=1 is set and this user may write
// /proc/sys/vm/drop_caches: then it is emptied before every run (cold).
// Files live in $TRELVANE_BENCH_DIR, else the temporary folder; rounds:
// $TRELVANE_BENCH_ROUNDS (3).

#include "data/datacontext.h"
#include "data/tables.h"
#include "shell/backup.h"
#include "shell/exportstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace trelvane;

namespace {

constexpr int kPictures = 2000;
constexpr int kPicturesPerPerson = 10;
constexpr int kPictureSize = 1 << 20;

QString benchRoot()
{
    const QByteArray configured = qgetenv("TRELVANE_BENCH_DIR");
    return configured.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(configured);
}

// A picture of 1 MB that no packer makes smaller: a JPEG start, then noise.
QByteArray pictureBytes(int seed)
{
    QByteArray bytes(kPictureSize, Qt::Uninitialized);
    QRandomGenerator random(quint32(seed) + 1);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    bytes[0] = char(0xFF);
    bytes[1] = char(0xD8);
    bytes[2] = char(0xFF);
    return bytes;
}

bool makeStore(const QString &folder)
{
    DataContext context(folder);
    qint32 person = 0;
    for (int i = 0; i < kPictures; ++i) {
        if (i % kPicturesPerPerson == 0) {
            FileManager &persons = context.persons();
            if (persons.primeForInsert() != StoreStatus::Ok)
                return false;
            persons.buffer().setText(Per::TITLE, QStringLiteral("Person %1").arg(i / kPicturesPerPerson + 1));
            if (persons.insert() != StoreStatus::Ok)
                return false;
            person = persons.buffer().number(Per::ID_PERSON);
        }
        FileManager &pictures = context.pictures();
        if (pictures.primeForInsert() != StoreStatus::Ok)
            return false;
        pictures.buffer().setNumber(Pic::ID_PERSON, person);
        pictures.buffer().setText(Pic::PATH, QStringLiteral("/pictures/%1.jpg").arg(i));
        pictures.buffer().setBlob(Pic::BLOB, pictureBytes(i));
        pictures.buffer().setBlob(Pic::BLOB_TN, pictureBytes(i).left(4000));
        if (pictures.insert() != StoreStatus::Ok)
            return false;
    }
    return true;
}

bool coldWanted() { return qgetenv("TRELVANE_BENCH_COLD") == "1"; }

bool dropCaches()
{
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("3\n") == 2;
}

// Before each run: what the previous one left unwritten goes to the disk
// first, so no run pays for another's writing; a cold run also starts with
// an empty page cache.
void settle(bool cold)
{
    ::sync();
    if (cold)
        dropCaches();
}

bool run(const QString &program, const QStringList &arguments, const QString &directory = {})
{
    QProcess child;
    if (!directory.isEmpty())
        child.setWorkingDirectory(directory);
    child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), child.readAllStandardError().constData());
        return false;
    }
    return true;
}

// sqlite3's ".backup" of every data file, then tar over the copies.
bool yardstick(const QString &store, const QString &out)
{
    const QString copies = out + QStringLiteral(".copies");
    QDir().mkpath(copies);
    const QStringList files = presentDataFiles(store);
    for (const QString &name : files)
        if (!run(QStringLiteral("sqlite3"), {QDir(store).filePath(name),
                                              QStringLiteral(".backup '%1'").arg(QDir(copies).filePath(name))}))
            return false;
    return run(QStringLiteral("tar"), QStringList{QStringLiteral("-cf"), out + QStringLiteral(".tar")} + files, copies);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = qMax(1, qEnvironmentVariableIntValue("TRELVANE_BENCH_ROUNDS") ?: 3);
    QTemporaryDir root(benchRoot() + QStringLiteral("/trelvane-bench-export-XXXXXX"));
    const QString store = root.filePath(QStringLiteral("store"));
    QDir().mkpath(store);
    std::fprintf(stdout, "Making a store of %d pictures of 1 MB in %s ...\n", kPictures, qPrintable(store));
    std::fflush(stdout);
    if (!makeStore(store)) {
        std::fprintf(stderr, "the store cannot be made\n");
        return 1;
    }
    const bool cold = coldWanted() && dropCaches();
    std::fprintf(stdout, "cache: %s\n", cold ? "cold (emptied before every run)" : "warm");

    std::vector<double> exports, backups, yardsticks;
    for (int round = 1; round <= rounds; ++round) {
        const QString out = root.filePath(QStringLiteral("round-%1").arg(round));
        QDir().mkpath(out);
        QElapsedTimer timer;

        settle(cold);
        timer.start();
        if (!yardstick(store, out + QStringLiteral("/yardstick")))
            return 1;
        yardsticks.push_back(timer.nsecsElapsed() / 1e9);

        settle(cold);
        timer.start();
        {
            DataContext context(store);
            const TransferOutcome outcome = exportStore(context, out + QStringLiteral("/export"));
            if (!outcome.ok) {
                std::fprintf(stderr, "%s\n", qPrintable(outcome.text));
                return 1;
            }
        }
        exports.push_back(timer.nsecsElapsed() / 1e9);

        settle(cold);
        timer.start();
        if (backUpDataFiles(out + QStringLiteral("/backup.tar"), store) != 0)
            return 1;
        backups.push_back(timer.nsecsElapsed() / 1e9);

        std::fprintf(stdout, "round %d: sqlite3 .backup + tar %.2f s, export %.2f s, backup %.2f s\n", round,
                     yardsticks.back(), exports.back(), backups.back());
        std::fflush(stdout);
        QDir(out).removeRecursively();
    }
    const double base = median(yardsticks);
    std::fprintf(stdout,
                 "median: sqlite3 .backup + tar %.2f s, export %.2f s, backup %.2f s\n"
                 "ratio export / (sqlite3 .backup + tar): %.2f (goal <= 1.3)\n"
                 "ratio backup / (sqlite3 .backup + tar): %.2f (goal <= 1.3)\n",
                 base, median(exports), median(backups), median(exports) / base, median(backups) / base);
    return 0;
}
