/*
 * Binds a table view to a BrowseModel and drives the table's record buffer and an update procedure
 * from the view's buttons, keys, double-clicks and right-click menu. Each action that changes the
 * list ends in refillKeeping, which refills the model, highlights a record again by its position
 * or else falls back to a row, then updates the buttons and emits newSelection once. While a
 * refill runs, m_refilling silences the currentRowChanged reaction. When a range is set, the
 * browse also filters every application event and the dispatcher's aboutToBlock, so that the range
 * is checked once per event through a single zero-delay timer.
 */
#include "platform/browse.h"

#include "data/datetime.h"
#include "platform/fieldpicture.h"

#include "platform/dialogunits.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QTableView>
#include <QTimer>

namespace trelvane {

// QObject(view) makes the browse a child of the view; m_viewObject keeps the raw pointer for
// identity tests that still work while the view is being destroyed.
Browse::Browse(DataContext &ctx, TableId table, QTableView *view)
    : QObject(view)
    , m_ctx(ctx)
    , m_model(new BrowseModel(ctx, table, this))
    , m_view(view)
    , m_viewObject(view)
{
    view->setModel(m_model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is fixed at the font's line height plus 4 pixels.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setHighlightSections(false);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The wheel scrolls a page-loaded list instead of moving its highlight.
    view->setProperty("trelvanePageLoaded", true);
    // Through this filter the view's Insert, Delete and Enter keys act as the controls, and
    // columns are refitted when the font changes or the view is shown.
    view->installEventFilter(this);

    connect(view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showMenu(m_view->viewport()->mapToGlobal(pos)); });
    // A double-click prefers select, uses change when there is no select control, and does nothing
    // when neither is set.
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (!index.isValid())
            return;
        if (m_select)
            selectCurrent();
        else if (m_change)
            changeRecord();
    });
    // Highlight moves reach currentChanged, which ignores them during a refill.
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &Browse::currentChanged);
}

Browse::~Browse()
{
    // Removes the application-wide filter that setRange may have installed; qApp is null once the
    // application object is gone.
    if (qApp)
        qApp->removeEventFilter(this);
}

namespace {
// The longest text a date, time or pattern picture shows; empty for texts.
QString widestText(const FieldPicture &picture)
{
    switch (picture.kind()) {
    case FieldPicture::Kind::Date:
        return picture.format(storeDate(QDate(2000, 12, 28)));
    case FieldPicture::Kind::Time:
        return picture.format(storeTime(QTime(23, 59, 59)));
    case FieldPicture::Kind::Pattern:
        return picture.format(888888);
    default:
        return {};
    }
}
} // namespace

QTableView *Browse::view() const { return m_view.data(); }

void Browse::addColumn(const BrowseColumn &column)
{
    m_model->addColumn(column);
    // m_columnWidths is indexed by model column, so it must grow in step with the model's columns.
    m_columnWidths.push_back({column.width, column.picture});
    fitColumn(m_model->columnCount() - 1);
}

void Browse::fitColumn(int column)
{
    const ColumnWidth &width = m_columnWidths[size_t(column)];
    // Zero or negative units leave the column at the view's own width; a destroyed view is
    // skipped.
    if (width.units <= 0 || !m_view)
        return;
    int pixels = DialogUnits(m_view->font()).x(width.units);
    // Dates, times and identifiers are never cut: the column takes at least
    // the width of the picture's longest text in the font the rows are painted in.
    const QString widest = widestText(FieldPicture(width.picture));
    if (!widest.isEmpty()) {
        // For example, a focus-frame margin of 1 pixel adds 2*1+8 = 10 pixels to the text's
        // advance.
        const int margin = 2 * m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 8;
        // The column takes the larger of the dialog-unit width and the measured widest text.
        pixels = qMax(pixels, m_view->fontMetrics().horizontalAdvance(widest) + margin);
    }
    m_view->setColumnWidth(column, pixels);
}

int Browse::addOrder(const BrowseOrder &order) { return m_model->addOrder(order); }

void Browse::setRange(std::function<QVariant()> value)
{
    const bool had = m_model->hasRange();
    m_model->setRange(std::move(value));
    // The hooks are installed only when the model goes from no range to a range and removed only
    // on the reverse, so repeated setRange calls never install the filter or the connection twice.
    if (m_model->hasRange() && !had) {
        // The end of an event: input events schedule a check once they have
        // been handled, and every time the event loop is about to wait.
        qApp->installEventFilter(this);
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Browse::refreshIfRangeChanged);
    } else if (!m_model->hasRange() && had) {
        qApp->removeEventFilter(this);
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
            disconnect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Browse::refreshIfRangeChanged);
    }
}

void Browse::setSelectControl(QAbstractButton *button)
{
    // Cuts the old button's connections to this browse so a replaced button no longer triggers
    // select.
    if (m_select)
        disconnect(m_select, nullptr, this, nullptr);
    m_select = button;
    if (button)
        connect(button, &QAbstractButton::clicked, this, &Browse::selectCurrent);
    updateControls();
}

void Browse::setUpdateControls(QAbstractButton *insert, QAbstractButton *change, QAbstractButton *remove)
{
    // All three previous buttons are disconnected before the new ones are stored, even when the
    // same buttons are passed again.
    for (QAbstractButton *old : {m_insert.data(), m_change.data(), m_delete.data()}) {
        if (old)
            disconnect(old, nullptr, this, nullptr);
    }
    m_insert = insert;
    m_change = change;
    m_delete = remove;
    if (insert)
        connect(insert, &QAbstractButton::clicked, this, &Browse::insertRecord);
    if (change)
        connect(change, &QAbstractButton::clicked, this, &Browse::changeRecord);
    if (remove)
        connect(remove, &QAbstractButton::clicked, this, &Browse::deleteRecord);
    updateControls();
}

void Browse::setInsertAllowed(std::function<bool()> allowed)
{
    m_insertAllowed = std::move(allowed);
    updateControls();
}

int Browse::menuEntries() const
{
    // An explicit setMenuEntries value wins; the initial -1 means the entries are derived from
    // what is configured.
    if (m_menuEntries >= 0)
        return m_menuEntries;
    int entries = 0;
    // Insert, change, delete and view need a procedure, since callProcedure returns
    // RequestCancelled without one; view appears whenever a procedure is set.
    if (m_procedure) {
        entries |= MenuView;
        if (m_insert)
            entries |= MenuInsert;
        if (m_change)
            entries |= MenuChange;
        if (m_delete)
            entries |= MenuDelete;
    }
    if (m_select)
        entries |= MenuSelect;
    return entries;
}

int Browse::currentRow() const
{
    // Returns -1 once the view is destroyed or has no selection model.
    if (!m_view || !m_view->selectionModel())
        return -1;
    const QModelIndex index = m_view->selectionModel()->currentIndex();
    return index.isValid() ? index.row() : -1;
}

Record Browse::currentRecord() const
{
    const int row = currentRow();
    // Without a highlighted row, a Record built from the file's definition is returned.
    return row >= 0 ? m_model->record(row) : Record(m_model->file().def());
}

void Browse::setCurrentRow(int row)
{
    if (!m_view)
        return;
    QItemSelectionModel *selection = m_view->selectionModel();
    // An out-of-range row, such as row 0 of an empty list, clears the selection instead.
    if (row < 0 || row >= m_model->rowCount()) {
        selection->clear();
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index);
}

bool Browse::highlightPosition(qint64 position)
{
    // A negative row means the position is not among the rows the model returns.
    const int row = m_model->rowOfPosition(position);
    if (row < 0)
        return false;
    setCurrentRow(row);
    return true;
}

void Browse::refill(bool fromTop)
{
    const int row = currentRow();
    // Position 0 means there is no record to keep. For example, with row 3 highlighted and fromTop
    // false, the refill keeps that row's record and falls back to row 3 if it is gone; with
    // fromTop true, both values are 0.
    refillKeeping(fromTop || row < 0 ? 0 : m_model->position(row), fromTop ? 0 : row);
}

void Browse::refillKeeping(qint64 position, int fallbackRow)
{
    // Set for the whole refill so that currentChanged ignores the selection changes made here, and
    // newSelection is emitted only once at the end.
    m_refilling = true;
    m_model->refill();
    int row = position ? m_model->rowOfPosition(position) : -1;
    if (row < 0 && m_model->rowCount() > 0)
        row = qBound(0, fallbackRow, m_model->rowCount() - 1);
    setCurrentRow(row);
    m_refilling = false;
    updateControls();
    Q_EMIT newSelection(row);
}

bool Browse::refreshIfRangeChanged()
{
    // Cleared first, so the next input event can schedule a new check.
    m_checkScheduled = false;
    // A check is skipped while a refill is in progress.
    if (m_refilling || !m_model->rangeChanged())
        return false;
    // A changed range always refills from the first row.
    refill(true);
    return true;
}

void Browse::currentChanged()
{
    if (m_refilling)
        return;
    updateControls();
    Q_EMIT newSelection(currentRow());
}

void Browse::updateControls()
{
    const bool has = currentRow() >= 0;
    if (m_insert)
        m_insert->setEnabled(insertAllowed());
    if (m_select)
        m_select->setEnabled(has);
    if (m_change)
        m_change->setEnabled(has);
    if (m_delete)
        m_delete->setEnabled(has);
}

bool Browse::selectCurrent()
{
    const int row = currentRow();
    if (row < 0)
        return false;
    // The record is read afresh at the row's position; a failure means it no longer exists as
    // listed.
    if (m_model->file().fetchPosition(m_model->position(row)) != StoreStatus::Ok) {
        refill(); // the record has gone since the list was read
        return false;
    }
    Q_EMIT selected();
    return true;
}

int Browse::insertRecord() { return callProcedure(InsertRecord); }
int Browse::changeRecord() { return callProcedure(ChangeRecord); }
int Browse::deleteRecord() { return callProcedure(DeleteRecord); }
int Browse::viewRecord() { return callProcedure(ViewRecord); }

int Browse::callProcedure(int request)
{
    if (!m_procedure)
        return RequestCancelled;
    FileManager &fm = m_model->file();
    const int row = currentRow();
    if (request == InsertRecord) {
        // The condition is checked again because it may have changed since the button was enabled;
        // updateControls then brings the buttons up to date.
        if (!insertAllowed()) {
            updateControls();
            return RequestCancelled;
        }
        // An insert hands the procedure a cleared buffer.
        fm.buffer().clear();
    } else {
        if (row < 0)
            return RequestCancelled;
        // The form works on the record as it is now, not as it was listed.
        if (fm.fetchPosition(m_model->position(row)) != StoreStatus::Ok) {
            refill();
            return RequestCancelled;
        }
    }
    // ctx.request is set for the call and reset to NoRequest afterwards; response starts at
    // NoResponse.
    m_ctx.request = request;
    m_ctx.response = NoResponse;
    // Opened from the list itself, so the form blocks only the list's own window.
    const int response = m_procedure(m_ctx, m_view);
    m_ctx.request = NoRequest;

    // By default the previously highlighted record is kept; a completed insert or change keeps the
    // stored record instead. After a delete its position is no longer found, so the fallback row
    // (the row that took its place) is highlighted.
    qint64 keep = row >= 0 ? m_model->position(row) : 0;
    if (response == RequestCompleted && (request == InsertRecord || request == ChangeRecord))
        keep = fm.buffer().position();
    refillKeeping(keep, row);
    Q_EMIT updated(request, response);
    return response;
}

QMenu *Browse::buildMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    const int entries = menuEntries();
    const bool has = currentRow() >= 0;
    // Entries not in menuEntries are left out; each action stores its MenuEntry value, which
    // showMenu reads back.
    auto add = [&](MenuEntry entry, const QString &text, bool enabled) {
        if (!(entries & entry))
            return;
        QAction *action = menu->addAction(text);
        action->setData(int(entry));
        action->setEnabled(enabled);
    };
    add(MenuInsert, QStringLiteral("&Insert"), insertAllowed());
    add(MenuChange, QStringLiteral("&Change"), has);
    add(MenuDelete, QStringLiteral("&Delete"), has);
    add(MenuView, QStringLiteral("&View"), has);
    add(MenuSelect, QStringLiteral("&Select"), has);
    return menu;
}

void Browse::showMenu(const QPoint &globalPos)
{
    if (!m_view || menuEntries() == 0)
        return;
    QMenu *menu = buildMenu(m_view);
    QPointer<QAction> chosen = menu->exec(globalPos);
    // A dismissed menu gives 0, which matches no case below.
    const int entry = chosen ? chosen->data().toInt() : 0;
    menu->deleteLater();
    switch (entry) {
    case MenuInsert:
        insertRecord();
        break;
    case MenuChange:
        changeRecord();
        break;
    case MenuDelete:
        deleteRecord();
        break;
    case MenuView:
        viewRecord();
        break;
    case MenuSelect:
        selectCurrent();
        break;
    default:
        break;
    }
}

void Browse::scheduleRangeCheck()
{
    // Many input events in one pass of the loop schedule only one zero-delay check.
    if (m_checkScheduled)
        return;
    m_checkScheduled = true;
    QTimer::singleShot(0, this, &Browse::refreshIfRangeChanged);
}

bool Browse::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as plain objects: events still arrive while the view is being destroyed.
    if (watched == m_viewObject && (event->type() == QEvent::FontChange || event->type() == QEvent::Show)) {
        // Every column is refitted, because the dialog-unit widths and measured texts depend on
        // the view's font.
        for (int column = 0; column < int(m_columnWidths.size()); ++column)
            fitColumn(column);
    }
    if (watched == m_viewObject && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only keys without modifiers, or with the keypad modifier alone, are handled; others
        // reach the view unchanged.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            switch (key->key()) {
            case Qt::Key_Insert:
                // The key is consumed only when the control exists and is enabled; otherwise it
                // goes on to the view.
                if (m_insert && m_insert->isEnabled()) {
                    insertRecord();
                    return true;
                }
                break;
            case Qt::Key_Delete:
                if (m_delete && m_delete->isEnabled()) {
                    deleteRecord();
                    return true;
                }
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Enter prefers select and uses change only when select is absent or disabled.
                if (m_select && m_select->isEnabled()) {
                    selectCurrent();
                    return true;
                }
                if (m_change && m_change->isEnabled()) {
                    changeRecord();
                    return true;
                }
                break;
            default:
                break;
            }
        }
    }
    // The filter sees these events before their receiver; the zero-delay timer lets the range
    // check run after they have been handled.
    if (m_model->hasRange()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Shortcut:
        case QEvent::Close:
        case QEvent::WindowActivate:
            scheduleRangeCheck();
            break;
        default:
            break;
        }
    }
    // Range-related events are never consumed.
    return QObject::eventFilter(watched, event);
}

} // namespace trelvane
