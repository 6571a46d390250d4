#pragma once
// The person list with its fuzzy query. Request from ctx.request (callers
// pass SelectRecord); returns the response (also left in ctx.response). On
// RequestCompleted the context's Persons buffer holds the chosen person.

#include "data/filemanager.h"
#include "base/errormanager.h"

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
class SuggestionList;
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
    // best first, ties in reading order. Rows are scored on all cores.
    static std::vector<qint64> rankPersons(FileManager &persons, const ScanOptions &scan, const QString &query);
    // The same in stored order from the persons the context keeps
    // (PersonTitles): as long as the Persons file has not been written since
    // they were read (by this context or any other connection), every
    // opening and every query scores them without reading the file again.
    // From the moment the window is shown, persons are also read ahead for
    // about 12 ms per pass of the event loop.
    std::vector<qint64> rankFuzzyOrder(FileManager &persons, const ScanOptions &scan);
    // Whether every person is read (ahead, by a fuzzy fill or by an earlier
    // opening in this context) and the file not written since.
    bool readAheadDone();
    // At most this many persons are read ahead per pass besides the time
    // limit (0, the default: no limit). GUI thread only; for tests.
    static void setReadAheadRows(int rows);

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
    void offerSuggestions();
    void pickSuggestion(qint64 position);

    DataContext &m_ctx;
    ProcedureScope m_procedure;
    int m_request = 0;
    int m_response = 0;
    QString m_query;
    QLineEdit *m_queryEdit = nullptr;
    QTableView *m_list = nullptr;
    Browse *m_browse = nullptr;
    VsMouseWheelClass *m_wheel = nullptr;
    SuggestionList *m_suggestions = nullptr; // close matches when the query lists nobody
    bool m_finished = false;
    bool m_shownOnce = false;
    bool m_closed = false;
    bool m_queryFocused = false; // the query has had the focus once
    QTimer m_prefetch;                    // reads persons ahead while the window is idle
};

} // namespace trelvane
