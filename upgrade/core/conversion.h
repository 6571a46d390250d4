#pragma once
// The copy of one data file from the older layout it was written in into a
// new file in the current layout, and the replacing of the old file by the
// new one, keeping the old one as a backup. Where the layouts allow it, runs
// of records are copied by one statement each (BatchCopy), giving the same
// records as the copy record by record, which does the rest. Widget-free: the
// progress window drives copy() in batches; tests and benchmarks may drive it
// in a plain loop.
//
// Crash safety: the old file is never written. The new file is built under
// the temporary name; when it is complete and synced, the old file gets its
// backup name as a second name (a hard link, or a synced copy where the file
// system has none), the folder is synced, and the new file takes the data
// file's name by one atomic rename, after which the folder is synced again.
// At no moment is there no complete file under the data file's name.

#include "upgrade/core/layoutfile.h"
#include "upgrade/core/layouts.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace trelvane {

class BatchCopy;

struct ConversionPlan {
    UpgradeTable table = UpgradeTable::PicsInformation;
    QString folder;      // the folder of the data files
    QString fileName;    // the name every layout is opened under: "Events", "Pic_Inf.tps"
    QString displayName; // shown in the window title and in messages
    int found = 0;       // the layout the file was written in (1 for the oldest)
};

class Conversion {
public:
    // Records written between two commits of the copy record by record (a
    // run copied by one statement is committed as a whole).
    static constexpr int kCommitEvery = 1000;

    explicit Conversion(ConversionPlan plan);
    ~Conversion(); // a conversion not finished is abandoned: the new file goes, the old one stays
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;

    const ConversionPlan &plan() const { return m_plan; }

    // Stage files of the intermediate layouts, held open while the records
    // pass through; removed when the copy ends, before the old file is replaced.
    void holdStages(std::vector<std::unique_ptr<LayoutFile>> stages);

    // Removes a leftover new file, opens the old file so that others may read
    // but not change it, creates the new file in the current layout and begins
    // the first transaction. On failure: the Error message, nothing left
    // behind, false.
    bool setUp();

    qint64 total() const { return m_total; }         // records in the old file
    qint64 processed() const { return m_processed; } // records handled so far
    qint64 written() const { return m_written; }     // records added to the new file
    bool batched() const { return m_batch != nullptr; } // runs are copied by one statement each

    enum class Progress { More, Done, Failed };
    // Handles up to `limit` records: each is read, carried to the current
    // layout and added (an annotation whose identifier is 0 is only counted).
    // Record by record, the transaction is committed and a new one begun
    // after every 1,000 written records and `written` is called after each
    // written record; a run copied by one statement is committed, and
    // `written` called, once it is copied. A run whose statement fails is
    // copied again record by record, as is all that follows it: a failure is
    // reported as the copy record by record reports it.
    // Done: the end of the old file was met. Failed: the failure path has run
    // (message shown, new file removed).
    Progress copy(int limit, const std::function<void()> &written = {});

    // After Done: commits the last records, closes both files and replaces
    // the old file by the new one. False when anything failed (the Error
    // message was shown and the old file is in place, unchanged).
    bool finish();
    // finish() in its three steps, for a caller that syncs the new file while
    // its event loop runs: commits and closes the new file; syncs it (any
    // thread, no message); replaces the old file once the sync has ended.
    bool commitLast();
    QString newFilePath() const { return pathOf(m_temporaryName); }
    bool replaceAfterSync(const QString &syncError);

    // Gives the conversion up without a message: the new file is removed, the
    // old file stays as it is, so the next start converts it again.
    void abandon();

    // Called at the start of the failure path, before the Error message
    // (the window gives back the normal cursor there).
    void setFailureNotice(std::function<void()> notice) { m_failureNotice = std::move(notice); }

    // For tests: called before each record is added with its running number
    // (1 for the first); a non-empty text makes that add fail with it as the
    // system's text. A conversion set up while it is set copies record by record.
    using AddFault = std::function<QString(qint64 number)>;
    static void setAddFault(AddFault fault);

private:
    Progress copyRun(int limit, const std::function<void()> &written);
    void failWith(StoreError error, const QString &text, const QString &file);
    void failWith(const LayoutFile &file, const QString &name);
    void removeStages();
    void closeFiles();
    bool replaceOldFile();
    QString pathOf(const QString &name) const;

    ConversionPlan m_plan;
    LayoutFile m_source;
    LayoutFile m_target;
    std::unique_ptr<BatchCopy> m_batch; // statements on m_target's connection
    std::vector<std::unique_ptr<LayoutFile>> m_stages;
    std::vector<QVariant> m_row;
    QString m_temporaryName;
    qint64 m_total = 0;
    qint64 m_processed = 0;
    qint64 m_written = 0;
    qint64 m_addedSinceCommit = 0;
    std::function<void()> m_failureNotice;
    bool m_settled = false; // finished, or the failure path has run
};

} // namespace trelvane
