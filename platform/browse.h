#pragma once
// A browse: a list control over one table, wired to its model (BrowseModel),
// its select control, its update controls and its right-click menu.
//
//   - Select: double-click, Enter on the list, the select control or the
//     menu's "Select" entry copy the highlighted row into the table's record
//     buffer and emit selected().
//   - Update controls (insert, change, delete; view from the menu) call the
//     update procedure with ctx.request set: insert hands a cleared buffer,
//     change/delete/view hand the highlighted record read afresh. After the
//     procedure returns the list is refilled; a completed insert or change
//     highlights the record it stored, otherwise the highlighted record stays
//     highlighted (after a delete: the row that took its place). The keys
//     Insert and Delete on the list act as the insert and delete controls;
//     Enter acts as select, or as change when there is no select control.
//   - Insert can be made conditional (setInsertAllowed): while the condition
//     does not hold, the insert control and the menu's insert entry are
//     disabled and an insert request does nothing.
//   - After each refill the highlighted row is selected again and reported
//     by newSelection(); moving the highlight reports it too.
//   - Range: when the range value changed, the browse refills itself at the
//     end of the event that changed it (checked after input events and each
//     time the event loop is about to wait), or at once through
//     refreshIfRangeChanged().
//   - Rows are loaded page by page as the view scrolls.
//   - The list gets the dynamic property "trelvanePageLoaded" = true so the
//     wheel scrolls it instead of moving the highlight.
// GUI thread only.

#include "platform/browsemodel.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QAbstractButton;
class QMenu;
class QTableView;

namespace trelvane {

class Browse : public QObject {
    Q_OBJECT
public:
    // Entries of the right-click menu.
    enum MenuEntry { MenuInsert = 1, MenuChange = 2, MenuDelete = 4, MenuView = 8, MenuSelect = 16 };
    using UpdateProcedure = std::function<int(DataContext &ctx, QWidget *parent)>;

    // Binds `view` (the list control, owned by the caller's window) to a new
    // model over `table` of `ctx`. The browse is a child of the view.
    Browse(DataContext &ctx, TableId table, QTableView *view);
    ~Browse() override;

    BrowseModel *model() const { return m_model; }
    QTableView *view() const;
    DataContext &context() { return m_ctx; }
    FileManager &file() { return m_model->file(); }

    // Configuration (forwarded to the model). Column widths are dialog units of the view's font.
    void addColumn(const BrowseColumn &column);
    int addOrder(const BrowseOrder &order);
    void setOrder(int number) { m_model->setOrder(number); }
    int order() const { return m_model->order(); }
    void setRange(std::function<QVariant()> value);

    void setSelectControl(QAbstractButton *button);
    // Any of the three may be null. Without a procedure the controls do nothing.
    void setUpdateControls(QAbstractButton *insert, QAbstractButton *change, QAbstractButton *remove);
    void setUpdateProcedure(UpdateProcedure procedure) { m_procedure = std::move(procedure); }
    // Whether an insert may run now (checked at each refill and highlight
    // move, and again when the insert is asked for). Default: always.
    void setInsertAllowed(std::function<bool()> allowed);
    bool insertAllowed() const { return !m_insertAllowed || m_insertAllowed(); }
    // Which entries the right-click menu offers (default: all that have an
    // action: insert/change/delete/view with a procedure, select with a select control).
    void setMenuEntries(int entries) { m_menuEntries = entries; }
    int menuEntries() const;

    // Refills the list; the highlighted record stays highlighted when it is
    // still listed (first row otherwise). `fromTop`: highlight the first row.
    void refill(bool fromTop = false);
    // Refills when the range value changed since the last refill. Returns
    // whether it refilled.
    bool refreshIfRangeChanged();

    // The highlighted row (-1 when the list is empty) and its record.
    int currentRow() const;
    bool hasCurrent() const { return currentRow() >= 0; }
    Record currentRecord() const;
    // Highlights `row` (loading pages as needed is the caller's business).
    void setCurrentRow(int row);
    // Highlights the row of the record at `position`, loading pages up to it.
    bool highlightPosition(qint64 position);

    // The actions of the controls. Each returns the procedure's response
    // (RequestCancelled when there is no procedure or no highlighted row).
    bool selectCurrent();
    int insertRecord();
    int changeRecord();
    int deleteRecord();
    int viewRecord();

    // Builds the right-click menu for the current state (the caller owns it).
    // Each action carries its MenuEntry value as data.
    QMenu *buildMenu(QWidget *parent) const;

Q_SIGNALS:
    // The highlighted row changed or was selected again after a refill; row -1: empty list.
    void newSelection(int row);
    // The user chose the highlighted record; the record buffer holds it.
    void selected();
    // An update procedure returned.
    void updated(int request, int response);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int callProcedure(int request);
    void refillKeeping(qint64 position, int fallbackRow);
    void currentChanged();
    void scheduleRangeCheck();
    void showMenu(const QPoint &globalPos);
    void updateControls();
    void fitColumn(int column);

    struct ColumnWidth {
        int units;       // dialog units; 0: automatic
        QString picture; // the column's display picture
    };

    DataContext &m_ctx;
    BrowseModel *m_model = nullptr;
    QPointer<QTableView> m_view;
    const QObject *m_viewObject = nullptr; // the view, for identity tests only
    QPointer<QAbstractButton> m_select;
    QPointer<QAbstractButton> m_insert;
    QPointer<QAbstractButton> m_change;
    QPointer<QAbstractButton> m_delete;
    UpdateProcedure m_procedure;
    std::function<bool()> m_insertAllowed;
    int m_menuEntries = -1;
    bool m_checkScheduled = false;
    bool m_refilling = false;
    std::vector<ColumnWidth> m_columnWidths; // one per column added
};

} // namespace trelvane
