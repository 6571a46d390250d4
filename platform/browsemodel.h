#pragma once
// The list model of a browse: the rows of one table of a data context, in
// one of the browse's sort orders, optionally limited to a range, shown in
// columns with display pictures.
//
// Sort orders are added in sequence and numbered from 1. An order has:
//   key      the key in whose order rows are read (-1: the file's stored order),
//   reverse  read in descending order,
//   filter   optional; a row is listed only when it returns true,
//   order    optional; rows are listed in ascending order of its value
//            (rows with equal values keep their reading order),
//   ranker   optional; replaces filter and order with one computation over
//            the whole table (e.g. a score computed on both cores): it gets
//            the file manager and the scan options of the order and returns
//            the record positions to list, in order.
// An order without `order` and `ranker` is read page by page with the
// store's keyset scan (canFetchMore/fetchMore), so a table of a million rows
// opens with its first page only. An order with `order` or `ranker` is
// computed over the whole table at refill; its rows are then read by
// position when they are first shown.
//
// The range limits the rows to those whose first component of the order's
// key equals a value returned by a function (e.g. the dossier's current
// person); the value is read at each refill.
//
// The model never touches the file manager's record buffer. It is reset
// (beginResetModel) at each refill. GUI thread only.

#include "data/datacontext.h"
#include "platform/fieldpicture.h"

#include <QAbstractTableModel>
#include <QCache>
#include <functional>
#include <optional>
#include <vector>

namespace trelvane {

struct BrowseColumn {
    int field = -1;          // the field shown; -1 when `text` computes the cell
    QString header;          // column header text
    QString picture;         // display picture ("@P###-###P", "@s116", "@d6", "@t7"...)
    int width = 0;           // width in dialog units of the list's font (0: automatic)
    std::function<QString(const Record &)> text; // optional: computes the cell's text
    std::optional<Qt::Alignment> alignment;      // default: numbers right, texts left
};

struct BrowseOrder {
    int key = -1;
    bool reverse = false;
    std::function<bool(const Record &)> filter;
    std::function<double(const Record &)> order;
    std::function<std::vector<qint64>(FileManager &file, const ScanOptions &scan)> ranker;
};

class BrowseModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Rows read per page.
    static constexpr int PageSize = 100;

    BrowseModel(DataContext &ctx, TableId table, QObject *parent = nullptr);
    ~BrowseModel() override;

    DataContext &context() { return m_ctx; }
    FileManager &file() { return m_ctx.file(m_table); }

    void addColumn(const BrowseColumn &column);
    int columnWidth(int column) const; // dialog units, 0 when automatic

    // Adds an order; returns its number (the first is 1). The first added is current.
    int addOrder(const BrowseOrder &order);
    int orderCount() const { return int(m_orders.size()); }
    // Makes order `number` current (does not refill).
    void setOrder(int number);
    int order() const { return m_current + 1; }
    BrowseOrder &orderAt(int number) { return m_orders[size_t(number - 1)]; }

    // Limits the rows to those whose key's first component equals `value()`.
    // An empty function removes the range.
    void setRange(std::function<QVariant()> value);
    bool hasRange() const { return bool(m_range); }
    // The range value the rows were last read with.
    QVariant rangeValue() const { return m_rangeValue; }
    // Whether value() differs from the value the rows were read with.
    bool rangeChanged() const;

    // Reads the rows again from the first (the view shows the first page).
    void refill();
    // Loads pages until `position` is among the rows (at most `limit` rows
    // are read for it) and returns its row, or -1.
    int rowOfPosition(qint64 position, int limit = 100000);

    // The record of a row (read by position when not yet in memory).
    // Requires 0 <= row < rowCount().
    Record record(int row) const;
    qint64 position(int row) const;
    // Every row is read (no further page); for a computed order the number of
    // rows listed, otherwise the rows read so far.
    bool atEnd() const { return m_atEnd; }
    // Rows of a computed order (all of them, also those not yet shown).
    qint64 computedCount() const { return qint64(m_positions.size()); }

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Text of a cell as the list shows it.
    QString cellText(const Record &record, int column) const;

Q_SIGNALS:
    // Emitted after each refill (after the model reset).
    void refilled();

private:
    ScanOptions scanOptions() const;
    bool isComputed() const;
    const BrowseOrder *filledOrder() const; // the order the rows were read in
    void computeRows();
    bool loadPage(int wanted); // keyset orders: reads up to `wanted` more rows
    void beginInserting(int first, int last);
    void endInserting();
    const Record *cached(qint64 position) const;

    DataContext &m_ctx;
    TableId m_table;
    std::vector<BrowseColumn> m_columns;
    std::vector<FieldPicture> m_pictures;
    std::vector<BrowseOrder> m_orders;
    int m_current = 0;
    int m_filledOrder = 0;
    bool m_computed = false;
    std::function<QVariant()> m_range;
    QVariant m_rangeValue;
    bool m_atEnd = true;
    bool m_notifying = false; // a reset or an insertion is being announced
    // Keyset orders: the rows read so far.
    std::vector<Record> m_rows;
    // Computed orders: the positions of all rows, those shown so far, and a
    // cache of records read by position.
    std::vector<qint64> m_positions;
    int m_shown = 0;
    mutable QCache<qint64, Record> m_cache;
};

} // namespace trelvane
