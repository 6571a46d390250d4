// Exporting the whole store ("trelvane --export DIR") and backing it up
// ("trelvane --backup FILE.tar") for a store of 2,000 pictures of 1 MB each,
// against the sqlite3 program's ".backup" of every data file plus tar over
// the copies, on the same files in the same run. Each side is timed as the
// whole command a user runs, from its start until its file is finished;
// the archive a user wants to keep is made durable on both sides (the
// program syncs what it writes; the yardstick ends with "sync FILE.tar"),
// and the yardstick without that sync is printed as well. The three run
// interleaved, round after round, each round in another order; printed are
// each one's median time and the ratios (goal: at most 1.3).
//
// Before each run everything written so far is synced. The page cache is
// warm (the store is read once before the rounds) unless
// TRELVANE_BENCH_COLD=1 is set and this user may write
// /proc/sys/vm/drop_caches: then it is emptied before every run (cold).
// The store is made once and kept in $TRELVANE_BENCH_DIR, else the
// temporary folder; rounds: $TRELVANE_BENCH_ROUNDS (5). The program run is
// $TRELVANE_PROGRAM, else the one built beside the benchmarks; with
// $TRELVANE_PROGRAM_BEFORE an earlier build runs in the same rounds.

#include "commandbench.h"
#include "data/datacontext.h"
#include "data/tables.h"
#include "shell/backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace trelvane;

namespace {

constexpr int kPictures = 2000;
constexpr int kPicturesPerPerson = 10;
constexpr int kPictureSize = 1 << 20;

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

// sqlite3's ".backup" of every data file, then tar over the copies; with
// `durable`, "sync" on the archive at the end.
bool yardstick(const QString &store, const QString &out, bool durable)
{
    const QString copies = out + QStringLiteral(".copies");
    QDir().mkpath(copies);
    const QStringList files = presentDataFiles(store);
    for (const QString &name : files)
        if (!bench::runCommand(
                 QStringLiteral("sqlite3"),
                 {QDir(store).filePath(name), QStringLiteral(".backup '%1'").arg(QDir(copies).filePath(name))})
                 .ok)
            return false;
    const QString archive = out + QStringLiteral(".tar");
    if (!bench::runCommand(QStringLiteral("tar"), QStringList{QStringLiteral("-cf"), archive} + files, copies).ok)
        return false;
    return !durable || bench::runCommand(QStringLiteral("sync"), {archive}).ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = qMax(1, qEnvironmentVariableIntValue("TRELVANE_BENCH_ROUNDS") ?: 5);
    const QString program = bench::programPath();
    const QString base = bench::benchRoot() + QStringLiteral("/trelvane-bench-export");
    const QString store = base + QStringLiteral("/store");
    const QString out = base + QStringLiteral("/out");
    if (!QFile::exists(base + QStringLiteral("/complete"))) {
        QDir(base).removeRecursively();
        QDir().mkpath(store);
        std::fprintf(stdout, "Making a store of %d pictures of 1 MB in %s (once) ...\n", kPictures, qPrintable(store));
        std::fflush(stdout);
        if (!makeStore(store) || !QFile(base + QStringLiteral("/complete")).open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "the store cannot be made\n");
            return 1;
        }
    }
    bench::warmUp(store);
    const bool cold = coldWanted() && dropCaches();
    std::fprintf(stdout, "program: %s\ncache: %s\n", qPrintable(program),
                 cold ? "cold (emptied before every run)" : "warm (the store was read before the rounds)");

    // With $TRELVANE_PROGRAM_BEFORE, an earlier build of the program runs in the same rounds too.
    const QString before = qEnvironmentVariable("TRELVANE_PROGRAM_BEFORE");
    enum Side { Yardstick, YardstickNoSync, Export, Backup, ExportBefore, BackupBefore, AllSides };
    const int Sides = before.isEmpty() ? int(ExportBefore) : int(AllSides);
    const char *names[AllSides] = {"sqlite3 .backup + tar + sync",
                                   "sqlite3 .backup + tar",
                                   "trelvane --export",
                                   "trelvane --backup",
                                   "earlier --export",
                                   "earlier --backup"};
    std::vector<double> times[AllSides];
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < Sides; ++step) {
            const int side = (step + round) % Sides;
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            settle(cold);
            QElapsedTimer timer;
            timer.start();
            bool ok = false;
            switch (side) {
            case Yardstick:
            case YardstickNoSync:
                ok = yardstick(store, out + QStringLiteral("/yardstick"), side == Yardstick);
                break;
            case Export:
            case ExportBefore:
                ok = bench::runCommand(
                         side == Export ? program : before,
                         {QStringLiteral("--data"), store, QStringLiteral("--export"), out + QStringLiteral("/export")})
                         .ok;
                break;
            case Backup:
            case BackupBefore:
                ok = bench::runCommand(side == Backup ? program : before,
                                       {QStringLiteral("--data"), store, QStringLiteral("--backup"),
                                        out + QStringLiteral("/backup.tar")})
                         .ok;
                break;
            }
            if (!ok)
                return 1;
            times[side].push_back(double(timer.nsecsElapsed()) / 1e9);
        }
        std::fprintf(stdout, "round %d:", round + 1);
        for (int side = 0; side < Sides; ++side)
            std::fprintf(stdout, " %s %.2f s%s", names[side], times[side].back(), side + 1 < Sides ? "," : "\n");
        std::fflush(stdout);
    }
    QDir(out).removeRecursively();
    std::fprintf(stdout, "median:");
    for (int side = 0; side < Sides; ++side)
        std::fprintf(stdout, " %s %.2f s%s", names[side], bench::median(times[side]), side + 1 < Sides ? "," : "\n");
    for (const Side side : {Export, Backup, ExportBefore, BackupBefore})
        for (const Side yard : {Yardstick, YardstickNoSync})
            if (side < Sides)
                std::fprintf(stdout, "ratio %s / (%s): %.2f (goal <= 1.3)\n", names[side], names[yard],
                             bench::median(times[side]) / bench::median(times[yard]));
    return 0;
}
