#pragma once
// The person list with its fuzzy query. Request from ctx.request (callers
// pass SelectRecord); returns the response (also left in ctx.response). On
// RequestCompleted the context's Persons buffer holds the chosen person.

#include "data/filemanager.h"
#include "platform/core/errormanager.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableView;

namespace trelvane {

class Browse;
class DataContext;
class VsMouseWheelClass;

namespace PersonsListWindow {
int run(DataContext &ctx, QWidget *parent);
}

// The window itself (run() above shows it modally). Takes the request from
// ctx.request and clears request and response when constructed; opens the
// Persons table for its lifetime. Order 1 lists the persons in stored order,
// order 2 (the fuzzy order) those whose record text "<id> <title>" scores at
// least 50 against the query, best first. The fuzzy state is the
// program-wide Glo::fuzzyState().
class PersonsListDialog : public QDialog {
    Q_OBJECT
public:
    PersonsListDialog(DataContext &ctx, QWidget *parent);
    ~PersonsListDialog() override;

    int request() const { return m_request; }
    int response() const { return m_response; }
    Browse *browse() const { return m_browse; }
    // The query as last taken from the screen (blank at every opening).
    QString query() const { return m_query; }

    // The control actions.
    void fuzzyGo();
    void fuzzyClear();
    void acceptQuery();   // Enter in the query, or leaving it after a change
    void keyboard();
    // Refreshes under the list's rule: order 2 with the current query while
    // the fuzzy state is set, order 1 otherwise.
    void refresh(bool fromTop = false);

    // The fuzzy order's computation: scans the persons in `scan` order and
    // returns the positions of those scoring at least 50 against `query`,
    // best first, ties in reading order. Rows are scored on worker threads
    // while the store is still being read.
    static std::vector<qint64> rankPersons(FileManager &persons, const ScanOptions &scan, const QString &query);
    // The same, keeping what was read while the window is open: as long as
    // the Persons file has not been written since (by this context or any
    // other connection), the next query is scored without reading it again.
    // Persons are also read ahead, a chunk per pass of the event loop, from
    // the moment the window is shown.
    std::vector<qint64> rankFuzzyOrder(FileManager &persons, const ScanOptions &scan);
    // Whether every person has been read (ahead or by a fuzzy fill) and is kept.
    bool readAheadDone() const;
    // Persons per chunk (scored by one worker job, read ahead in one pass);
    // 32768 by default. GUI thread only; for tuning and tests.
    static void setChunkSize(int rows);

protected:
    void reject() override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeScreenValues();
    void finish(int response);
    void closeDown();
    void readAhead();
    struct Snapshot;
    bool snapshotValid(const ScanOptions &scan);
    void startSnapshot(const ScanOptions &scan);

    DataContext &m_ctx;
    ProcedureScope m_procedure;
    int m_request = 0;
    int m_response = 0;
    QString m_query;
    QLineEdit *m_queryEdit = nullptr;
    QTableView *m_list = nullptr;
    Browse *m_browse = nullptr;
    VsMouseWheelClass *m_wheel = nullptr;
    bool m_finished = false;
    bool m_shownOnce = false;
    bool m_closed = false;
    bool m_queryFocused = false; // the query has had the focus once
    std::unique_ptr<Snapshot> m_snapshot; // the persons as last read for order 2
    QTimer m_prefetch;                    // reads persons ahead while the window is idle
};

} // namespace trelvane
