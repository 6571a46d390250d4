#include "upgrade/core/layoutupgrade.h"

#include "data/datacontext.h"
#include "upgrade/core/conversionmessages.h"
#include "upgrade/core/datafiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace trelvane::LayoutUpgrade {

namespace {

// The wait for another program's lock before a file counts as held.
constexpr int kLockWaitMs = 1000;
// Records handled in one batch.
constexpr int kBatch = 4096;

// Opens the file with `layout` the way the store opens a table, without any
// message, and closes it again: the store's answer.
StoreError openShared(const TableDef &layout, const QString &folder, const QString &fileName)
{
    DataContext context(folder);
    const BoundLayout bound(layout, DataFiles::diskName(fileName), fileName);
    FileManager file(context, bound.def());
    return file.probe();
}

struct ExclusiveOutcome {
    StoreError error = StoreError::None;
    QString text;
};

// Opens the file with `layout` keeping every other program out, and closes it again.
ExclusiveOutcome openExclusive(const TableDef &layout, const QString &folder, const QString &fileName)
{
    {
        DataContext context(folder);
        const BoundLayout bound(layout, DataFiles::diskName(fileName), fileName);
        FileManager file(context, bound.def());
        StoreError error = file.probe();
        // The store refuses to write into a folder this user may not write
        // to. That is no lock held by another program: the layout is read
        // without writing, and the conversion then fails where it first has
        // to make a file, with the system's reason.
        if (error == StoreError::AccessDenied && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
            error = file.probe(false);
        if (error != StoreError::None) {
            if (error == StoreError::AccessDenied || !file.lastErrorText().isEmpty())
                return {error, file.lastErrorText()};
            // The store's text for the failure: read the file once more.
            LayoutFile reader(layout);
            if (reader.open(QDir(folder).filePath(DataFiles::diskName(fileName))) == StoreError::None)
                reader.begin(LayoutFile::Lock::Read, 0);
            return {error, reader.errorText()};
        }
    }
    LayoutFile file(layout);
    if (file.open(QDir(folder).filePath(DataFiles::diskName(fileName))) != StoreError::None ||
        file.begin(LayoutFile::Lock::Exclusive, kLockWaitMs) != StoreError::None)
        return {file.error(), file.errorText()};
    return {};
}

void rebuildKeys(const TableDef &layout, const QString &folder, const QString &fileName)
{
    LayoutFile file(layout);
    if (file.open(QDir(folder).filePath(DataFiles::diskName(fileName))) == StoreError::None)
        file.rebuildKeys(); // a failure shows in the exclusive open that follows
}

enum class Verdict { Mismatch, Absent };

int upgradeTable(UpgradeTable table, const QString &givenName, const QString &folder, const Runner &runner)
{
    const std::vector<LayoutVersion> &versions = layoutVersions(table);
    const int n = int(versions.size());
    const QString fileName = givenName.isEmpty() ? defaultFileName(table) : givenName;
    const QString displayName = fileName.isEmpty() ? tableLabel(table) : fileName;

    Verdict verdict = Verdict::Mismatch;
    std::vector<int> stages; // layouts (1 for the oldest) the records pass through, newest first
    int k = n;
    for (;;) {
        const TableDef &layout = *versions[size_t(k - 1)].def;
        const StoreError shared = openShared(layout, folder, fileName);
        if (shared == StoreError::None && k == n)
            return 0; // current
        if (shared == StoreError::KeysMustBeRebuilt)
            rebuildKeys(layout, folder, fileName);
        const ExclusiveOutcome exclusive = openExclusive(layout, folder, fileName);
        if (exclusive.error == StoreError::None) {
            if (k == n)
                return 0; // current, its keys rebuilt
            break;        // written in layout k
        }
        switch (exclusive.error) {
        case StoreError::AccessDenied:
            if (ConversionMessages::askRetryLocked(fileName))
                continue;
            return 1;
        case StoreError::FileNotFound:
        case StoreError::PathNotFound:
        case StoreError::LayoutDiffers:
        case StoreError::KeysMustBeRebuilt:
            if (exclusive.error == StoreError::FileNotFound || exclusive.error == StoreError::PathNotFound)
                verdict = Verdict::Absent;
            else if (exclusive.error == StoreError::LayoutDiffers)
                verdict = Verdict::Mismatch;
            if (k > 1) {
                if (versions[size_t(k - 1)].staged)
                    stages.push_back(k);
                --k;
                continue;
            }
            if (verdict == Verdict::Absent)
                return 0; // nothing to convert: the store creates the file when it is first used
            ConversionMessages::noMatch(fileName);
            return 1;
        default:
            if (k > 1) {
                --k;
                continue;
            }
            ConversionMessages::error(exclusive.text, fileName);
            return 1;
        }
    }

    // The stage files of the intermediate layouts, held while the records pass.
    std::vector<std::unique_ptr<LayoutFile>> stageFiles;
    for (size_t j = 0; j < stages.size(); ++j) {
        const QString stageName = DataFiles::stageName(fileName, int(j) + 1);
        const QString path = QDir(folder).filePath(DataFiles::diskName(stageName));
        auto stage = std::make_unique<LayoutFile>(*versions[size_t(stages[j] - 1)].def);
        const DataFiles::Result removed = DataFiles::remove(path);
        if (!removed.ok()) {
            ConversionMessages::error(removed.errorText, stageName);
            return 1;
        }
        // A stage file only holds its place while the records pass: it is
        // removed before the old file is replaced, and never synced.
        if (stage->create(path, LayoutFile::Durable::Later) != StoreError::None ||
            stage->begin(LayoutFile::Lock::Exclusive, kLockWaitMs) != StoreError::None) {
            const QString text = stage->errorText();
            stage->close();
            DataFiles::remove(path);
            for (const auto &made : stageFiles) {
                made->close();
                DataFiles::remove(made->path());
            }
            ConversionMessages::error(text, stageName);
            return 1;
        }
        stageFiles.push_back(std::move(stage));
    }

    Conversion conversion(ConversionPlan{table, folder, fileName, displayName, k});
    conversion.holdStages(std::move(stageFiles));
    return runner ? runner(conversion) : runWithoutWindow(conversion);
}

bool sameLabel(const QString &given, const char *label)
{
    QString trimmed = given;
    while (trimmed.endsWith(QLatin1Char(' ')))
        trimmed.chop(1);
    return trimmed.compare(QLatin1String(label), Qt::CaseInsensitive) == 0;
}

} // namespace

int runWithoutWindow(Conversion &conversion)
{
    if (!conversion.setUp())
        return 1;
    for (;;) {
        const Conversion::Progress progress = conversion.copy(kBatch);
        if (progress == Conversion::Progress::Failed)
            return 1;
        if (progress == Conversion::Progress::Done)
            return conversion.finish() ? 0 : 1;
    }
}

int upgrade(const QString &label, const QString &fileName, const QString &folder, const Runner &runner)
{
    const QString where = QDir(folder.isEmpty() ? QDir::currentPath() : folder).absolutePath();
    if (label.isEmpty() || fileName.isEmpty()) {
        if (upgradeTable(UpgradeTable::PicsInformation, QString(), where, runner) == 1)
            return 1;
        return upgradeTable(UpgradeTable::Events, QString(), where, runner);
    }
    if (sameLabel(label, "Pics_Information"))
        return upgradeTable(UpgradeTable::PicsInformation, fileName, where, runner);
    if (sameLabel(label, "Events"))
        return upgradeTable(UpgradeTable::Events, fileName, where, runner);
    return 0;
}

bool needsUpgrade(const TableDef &def, const QString &path)
{
    const QFileInfo info(path);
    const StoreError error = openShared(def, info.absolutePath(), info.fileName());
    switch (error) {
    case StoreError::FileNotFound:
    case StoreError::InvalidFile:
    case StoreError::InvalidKeyLength:
    case StoreError::LayoutDiffers:
    case StoreError::MemoMissing:
        return true;
    default:
        return false;
    }
}

} // namespace trelvane::LayoutUpgrade
