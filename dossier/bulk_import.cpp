/*
 * Imports picture files and folders into one person's pictures. Paths are expanded to files and
 * decoded ahead in a bounded window of background jobs, then stored one at a time on the calling
 * thread, in order. A file is skipped when its hash matches a picture the person already holds or
 * one stored earlier in the run. Each picture is stored with its hash row in its own transaction,
 * then the after-store step and the optional stored hook run. Cancelling or the first store
 * failure ends the run; the pictures buffer is restored, and the summary is shown and returned.
 */
#include "dossier/bulk_import.h"

#include "data/datacontext.h"
#include "data/picturehash.h"
#include "data/storetransaction.h"
#include "forms/picture_stored.h"
#include "base/messages.h"
#include "forms/picture_intake.h"
#include "platform/imageload.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QSet>
#include <QThread>
#include <QtConcurrent>

#include <deque>

namespace trelvane::BulkImport {

namespace {

// Empty until setStoredHook is called; run checks it before each call.
std::function<void(int)> &storedHook()
{
    static std::function<void(int)> hook;
    return hook;
}

const QString &caption()
{
    static const QString text = QStringLiteral("Import pictures");
    return text;
}

// Most refusals the summary names one by one.
constexpr int ListedRefusals = 40;

// Non-folders and symbolic links, including linked folders, are added as they are, so links are
// never followed. A folder's entries go in name order. Past depth 64 entries are dropped without a
// refusal.
void expandInto(const QString &path, QStringList &files, int depth)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink()) {
        files.append(path); // what cannot be read is refused with its reason
        return;
    }
    if (depth > 64)
        return; // deeper than any real folder tree
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries)
        expandInto(entry.filePath(), files, depth + 1);
}

// The hashes of the person's picture items. A picture stored before hashes
// were kept is hashed from its bytes here (its hash is recorded by the
// first verification, not by an import).
QSet<QString> hashesOf(DataContext &ctx, qint32 person)
{
    FileManager &pictures = ctx.pictures();
    std::vector<std::pair<qint64, qint32>> items;
    ScanOptions options;
    options.key = Pic::ID_Person_Key;
    options.range = QVariant(person);
    pictures.scan(options, [&items](const Record &row) {
        if (row.number(Pic::TYPE_OF_FILE) == 0)
            items.emplace_back(row.position(), row.number(Pic::ID_PICTURE));
        return true;
    });
    QSet<QString> hashes;
    QByteArray bytes;
    for (const auto &[position, id] : items) {
        QString hash = PictureHash::recorded(ctx, id);
        if (hash.isEmpty() && pictures.readBlob(position, Pic::BLOB, bytes) == StoreStatus::Ok)
            hash = PictureHash::of(bytes);
        if (!hash.isEmpty())
            hashes.insert(hash);
    }
    return hashes;
}

// Waits for `job` while the progress window stays alive; false when the
// user cancelled meanwhile.
bool waitFor(const QFuture<PictureIntake::Taken> &job, QProgressDialog &progress)
{
    // Both the job finishing and the Cancel button quit the loop. A cancel yields false even when
    // the job is already done.
    if (!job.isFinished() && !progress.wasCanceled()) {
        QFutureWatcher<PictureIntake::Taken> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QObject::connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
        watcher.setFuture(job);
        // Checked again after setFuture so the loop is not entered for a job that ended in
        // between.
        if (!job.isFinished())
            loop.exec();
    }
    return !progress.wasCanceled();
}

// Stores one picture with its hash in a transaction of its own. False when
// the store refused (it reported why).
bool store(DataContext &ctx, qint32 person, const PictureIntake::Taken &taken, QString *error)
{
    // One transaction covers both tables, so the picture and its hash row commit or roll back
    // together.
    StoreTransaction transaction(ctx);
    if (!transaction.begin({TableId::Pictures, TableId::PictureHashes}, error))
        return false;
    FileManager &pictures = ctx.pictures();
    // Cleared first so no field from the previously loaded record is carried into the new one.
    pictures.buffer().clear();
    PictureIntake::fill(pictures.buffer(), person, taken.bytes, taken.thumbnail);
    if (pictures.insert() != StoreStatus::Ok
        || PictureHash::recordStored(ctx, pictures.buffer(), taken.hash) != StoreStatus::Ok) {
        *error = pictures.lastErrorText();
        transaction.rollback();
        return false;
    }
    return transaction.commit(error);
}

} // namespace

void setStoredHook(std::function<void(int stored)> hook) { storedHook() = std::move(hook); }

QStringList expand(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths)
        expandInto(path, files, 0);
    return files;
}

// For example, 45 refusals list 40 files and end with "and 5 more."
QString summary(const Outcome &outcome)
{
    QString text = QStringLiteral("%1 pictures stored.").arg(outcome.stored);
    if (outcome.skipped > 0)
        text += QStringLiteral("|%1 skipped: the dossier holds them already.").arg(outcome.skipped);
    if (outcome.cancelled)
        text += QStringLiteral("|Cancelled: the files after these were not imported.");
    if (outcome.failed)
        text += QStringLiteral("|The import stopped: the store refused a picture.");
    if (!outcome.refused.isEmpty()) {
        text += QStringLiteral("|%1 files could not be imported:").arg(outcome.refused.size());
        for (qsizetype i = 0; i < outcome.refused.size() && i < ListedRefusals; ++i)
            text += QLatin1Char('|') + outcome.refused.at(i);
        if (outcome.refused.size() > ListedRefusals)
            text += QStringLiteral("|and %1 more.").arg(outcome.refused.size() - ListedRefusals);
    }
    return text;
}

Outcome run(DataContext &ctx, qint32 person, const QStringList &paths, QWidget *window)
{
    Outcome outcome;
    const QStringList files = expand(paths);
    const int total = int(files.size());
    ImageLoad::setUpLimits(); // once, on this thread, before the workers decode
    QSet<QString> known = hashesOf(ctx, person);
    // The store overwrites the shared buffer, so its record is copied here and put back at the
    // end.
    const Record kept = ctx.pictures().buffer();

    QProgressDialog progress(window);
    progress.setObjectName(QStringLiteral("BULK_IMPORT_PROGRESS"));
    progress.setWindowTitle(caption());
    progress.setCancelButtonText(QStringLiteral("Cancel"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    // qMax keeps the range valid when no file was found.
    progress.setRange(0, qMax(total, 1));

    // A few files ahead of the one stored: each worker has one, and one
    // waits, so that storing never waits for a decode to start.
    const size_t ahead = size_t(qMax(2, QThread::idealThreadCount()) + 1);
    std::deque<QFuture<PictureIntake::Taken>> inFlight;
    int next = 0;
    // Jobs start in file order, so inFlight.front() is always the job for files[i].
    const auto launch = [&] {
        while (next < total && inFlight.size() < ahead) {
            inFlight.push_back(QtConcurrent::run([path = files.at(next)] { return PictureIntake::take(path); }));
            ++next;
        }
    };

    for (int i = 0; i < total; ++i) {
        launch();
        const QString &path = files.at(i);
        const QString shown = QDir::toNativeSeparators(path);
        progress.setLabelText(QStringLiteral("Picture %1 of %2:\n%3").arg(i + 1).arg(total).arg(shown));
        // The bar counts the files finished before this one.
        progress.setValue(i);
        if (!waitFor(inFlight.front(), progress)) {
            outcome.cancelled = true;
            break;
        }
        const PictureIntake::Taken taken = inFlight.front().result();
        inFlight.pop_front();
        // Refills the freed slot before storing, so decoding keeps going while the store works.
        launch();
        if (!taken.ok()) {
            outcome.refused.append(shown + QStringLiteral(": ") + taken.error);
            continue;
        }
        // Hashes stored earlier in this run are in the set too, so a file given twice is stored
        // once.
        if (known.contains(taken.hash)) {
            ++outcome.skipped;
            continue;
        }
        QString error;
        // A store failure ends the whole run, whereas an unreadable file only adds a refusal and
        // the run goes on.
        if (!store(ctx, person, taken, &error)) {
            outcome.refused.append(shown + QStringLiteral(": it could not be stored: ") + error);
            outcome.failed = true;
            break;
        }
        PictureStored::afterStore(ctx, ctx.pictures().buffer());
        known.insert(taken.hash);
        ++outcome.stored;
        if (storedHook())
            storedHook()(outcome.stored);
        if (progress.wasCanceled()) {
            outcome.cancelled = true;
            break;
        }
    }
    // What is still being read is dropped once it ends.
    for (QFuture<PictureIntake::Taken> &job : inFlight)
        job.waitForFinished();
    inFlight.clear();
    ctx.pictures().buffer() = kept;
    progress.setValue(progress.maximum());
    progress.hide();

    // Cancelling alone keeps the information icon; refusals or a failure switch it to an
    // exclamation.
    const bool trouble = !outcome.refused.isEmpty() || outcome.failed;
    Messages::show(caption(), summary(outcome), trouble ? MessageIcon::Exclamation : MessageIcon::Information);
    return outcome;
}

} // namespace trelvane::BulkImport
