#include "upgrade/core/conversion.h"

#include "data/tables.h"
#include "upgrade/core/batchcopy.h"
#include "upgrade/core/conversionmessages.h"
#include "upgrade/core/datafiles.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcUpgrade, "trelvane.upgrade", QtWarningMsg)

namespace trelvane {

namespace {

// The lock wait of the conversion's transactions.
constexpr int kLockWaitMs = 1000;

QMutex g_faultMutex;
Conversion::AddFault g_addFault;

QString injectedFault(qint64 number)
{
    Conversion::AddFault fault;
    {
        QMutexLocker lock(&g_faultMutex);
        fault = g_addFault;
    }
    return fault ? fault(number) : QString();
}

bool faultSet()
{
    QMutexLocker lock(&g_faultMutex);
    return bool(g_addFault);
}

} // namespace

Conversion::Conversion(ConversionPlan plan)
    : m_plan(std::move(plan))
    , m_source(*layoutVersions(m_plan.table)[size_t(m_plan.found - 1)].def)
    , m_target(*layoutVersions(m_plan.table).back().def)
    , m_temporaryName(DataFiles::temporaryName(m_plan.fileName))
{
}

Conversion::~Conversion() { abandon(); }

void Conversion::abandon()
{
    if (m_settled)
        return;
    // Nothing of the new file stays.
    closeFiles();
    DataFiles::remove(pathOf(m_temporaryName));
    removeStages();
    m_settled = true;
}

void Conversion::setAddFault(AddFault fault)
{
    QMutexLocker lock(&g_faultMutex);
    g_addFault = std::move(fault);
}

void Conversion::holdStages(std::vector<std::unique_ptr<LayoutFile>> stages) { m_stages = std::move(stages); }

QString Conversion::pathOf(const QString &name) const
{
    return QDir(m_plan.folder).filePath(DataFiles::diskName(name));
}

void Conversion::closeFiles()
{
    m_batch.reset(); // its statements go before the connection they run on
    m_source.close();
    m_target.close();
}

void Conversion::removeStages()
{
    for (const auto &stage : m_stages) {
        const QString path = stage->path();
        stage->close();
        const DataFiles::Result removed = DataFiles::remove(path);
        if (!removed.ok())
            qCWarning(lcUpgrade) << "could not remove the stage file" << path << removed.errorText;
    }
    m_stages.clear();
}

void Conversion::failWith(StoreError error, const QString &text, const QString &file)
{
    Q_UNUSED(error);
    if (m_failureNotice)
        m_failureNotice();
    m_target.rollback();
    ConversionMessages::error(text, file.isEmpty() ? m_plan.displayName : file);
    closeFiles();
    const DataFiles::Result removed = DataFiles::remove(pathOf(m_temporaryName));
    if (!removed.ok())
        qCWarning(lcUpgrade) << "could not remove" << m_temporaryName << removed.errorText;
    removeStages();
    m_settled = true;
}

void Conversion::failWith(const LayoutFile &file, const QString &name)
{
    failWith(file.error(), file.errorText(), name);
}

bool Conversion::setUp()
{
    const DataFiles::Result leftover = DataFiles::remove(pathOf(m_temporaryName));
    if (!leftover.ok()) {
        failWith(StoreError::FileSystem, leftover.errorText, m_temporaryName);
        return false;
    }
    if (m_source.open(pathOf(m_plan.fileName)) != StoreError::None ||
        m_source.begin(LayoutFile::Lock::Read, kLockWaitMs) != StoreError::None) {
        failWith(m_source, m_plan.fileName);
        return false;
    }
    m_total = m_source.count();
    if (m_total < 0) {
        failWith(m_source, m_plan.fileName);
        return false;
    }
    // The new file counts for nothing until it is complete: its commits need
    // not wait for the disk; it is synced once, before it takes the name.
    if (m_target.create(pathOf(m_temporaryName), LayoutFile::Durable::Later) != StoreError::None) {
        failWith(m_target, m_temporaryName);
        return false;
    }
    // The old file is attached to the new file's connection (outside any
    // transaction) for the copy by statements. Whatever keeps that from
    // working leaves the copy record by record, which reports it its own way.
    if (!faultSet()) {
        m_batch = BatchCopy::forLayouts(m_plan.table, m_plan.found);
        if (m_batch && m_batch->attach(m_target.handle(), pathOf(m_plan.fileName)) != SQLITE_OK)
            m_batch.reset();
    }
    if (m_target.begin(LayoutFile::Lock::Write, kLockWaitMs) != StoreError::None) {
        failWith(m_target, m_temporaryName);
        return false;
    }
    return true;
}

Conversion::Progress Conversion::copyRun(int limit, const std::function<void()> &written)
{
    const BatchCopy::Step step = m_batch->copy(limit, m_total - m_processed);
    if (step.rc == SQLITE_DONE) {
        m_processed += step.handled;
        m_written += step.written;
        if (step.written > 0) {
            // Each run is committed, so that a run that fails can be copied
            // again from its start whatever the failure undid.
            if (m_target.commit() != StoreError::None ||
                m_target.begin(LayoutFile::Lock::Write, kLockWaitMs) != StoreError::None) {
                failWith(m_target, m_temporaryName);
                return Progress::Failed;
            }
            if (written)
                written();
        }
        return step.end ? Progress::Done : Progress::More;
    }
    // The run and the rest are copied record by record.
    qCWarning(lcUpgrade) << "copying record by record after" << sqlite3_errstr(step.rc);
    if (m_batch->started())
        m_source.resumeAt(m_batch->nextPosition());
    m_batch.reset();
    m_target.rollback();
    if (m_target.begin(LayoutFile::Lock::Write, kLockWaitMs) != StoreError::None) {
        failWith(m_target, m_temporaryName);
        return Progress::Failed;
    }
    return Progress::More;
}

Conversion::Progress Conversion::copy(int limit, const std::function<void()> &written)
{
    if (m_settled)
        return Progress::Failed;
    if (m_batch)
        return copyRun(limit, written);
    const bool annotations = m_plan.table == UpgradeTable::PicsInformation;
    for (int handled = 0; handled < limit; ++handled) {
        if (!m_source.next(m_row)) {
            if (m_source.error() != StoreError::None) {
                failWith(m_source, m_plan.fileName);
                return Progress::Failed;
            }
            return Progress::Done;
        }
        const std::vector<QVariant> row = carryOver(m_plan.table, m_plan.found, m_row);
        if (annotations && row[PicInf::ID_INFORMATION].toInt() == 0) {
            ++m_processed; // an annotation without an identifier is dropped
            continue;
        }
        const QString fault = injectedFault(m_written + 1);
        if (!fault.isEmpty()) {
            failWith(StoreError::FileSystem, fault, m_temporaryName);
            return Progress::Failed;
        }
        if (m_target.add(row) != StoreError::None) {
            failWith(m_target, m_temporaryName);
            return Progress::Failed;
        }
        ++m_written;
        if (++m_addedSinceCommit % kCommitEvery == 0) {
            if (m_target.commit() != StoreError::None ||
                m_target.begin(LayoutFile::Lock::Write, kLockWaitMs) != StoreError::None) {
                failWith(m_target, m_temporaryName);
                return Progress::Failed;
            }
        }
        ++m_processed;
        if (written)
            written();
    }
    return Progress::More;
}

bool Conversion::finish()
{
    return commitLast() && replaceAfterSync(DataFiles::syncFile(newFilePath()).errorText);
}

bool Conversion::commitLast()
{
    if (m_settled)
        return false;
    if (m_target.commit() != StoreError::None) {
        failWith(m_target, m_temporaryName);
        return false;
    }
    m_batch.reset();
    m_target.close();
    return true;
}

bool Conversion::replaceAfterSync(const QString &syncError)
{
    if (m_settled)
        return false;
    if (!syncError.isEmpty()) {
        failWith(StoreError::FileSystem, syncError, m_temporaryName);
        return false;
    }
    removeStages();
    if (!replaceOldFile())
        return false;
    m_settled = true;
    return true;
}

bool Conversion::replaceOldFile()
{
    const QString oldPath = pathOf(m_plan.fileName);
    const QString newPath = pathOf(m_temporaryName);
    const QString backupName = DataFiles::backupName(m_plan.fileName, m_plan.found);
    const QString backupPath = pathOf(backupName);

    // No other program may be writing the old file while it changes names.
    m_source.rollback();
    if (m_source.begin(LayoutFile::Lock::Exclusive, kLockWaitMs) != StoreError::None) {
        failWith(m_source, m_plan.fileName);
        return false;
    }
    DataFiles::Result result = DataFiles::remove(backupPath);
    if (!result.ok()) {
        failWith(StoreError::FileSystem, result.errorText, backupName);
        return false;
    }
    // The backup is a second name of the old file, durable before the new
    // file takes the data file's name.
    result = DataFiles::keepCopy(oldPath, backupPath);
    if (result.ok())
        result = DataFiles::syncFolder(m_plan.folder);
    if (!result.ok()) {
        DataFiles::remove(backupPath);
        failWith(StoreError::FileSystem, result.errorText, m_plan.fileName);
        return false;
    }
    // The new file is the old one's successor: whoever could use the old
    // file (a shared group folder) can use the new one, and nobody else.
    result = DataFiles::takeAccess(oldPath, newPath);
    if (result.ok())
        result = DataFiles::replace(newPath, oldPath);
    if (!result.ok()) {
        DataFiles::remove(backupPath);
        failWith(StoreError::FileSystem, result.errorText, m_temporaryName);
        return false;
    }
    result = DataFiles::syncFolder(m_plan.folder);
    if (!result.ok()) // the new file is in place; only its durability against a power cut is in doubt
        qCWarning(lcUpgrade) << "could not sync the folder" << m_plan.folder << result.errorText;
    m_source.close();
    return true;
}

} // namespace trelvane
