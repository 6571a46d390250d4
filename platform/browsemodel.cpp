/*
 * Serves one table's records to Qt views in one of several orders. Orders without an order
 * function or ranker are read page by page through the store's keyset scan into m_rows. The others
 * get the full list of record positions computed at refill, which is then shown a page at a time.
 * refill fixes the order and the range value the rows are read with, and scanOptions, loadPage and
 * computeRows keep using them until the next refill. Computed rows are read by position only when
 * displayed, through a bounded cache. m_notifying makes canFetchMore/fetchMore refuse while a
 * reset or an insertion is being announced.
 */
#include "platform/browsemodel.h"

#include <algorithm>

namespace trelvane {

namespace {
// QCache counts each record with the default cost of 1, so this many records read by position stay
// cached before the least recently used ones are dropped.
constexpr int CacheSize = 4000; // records of a computed order kept in memory
}

BrowseModel::BrowseModel(DataContext &ctx, TableId table, QObject *parent)
    : QAbstractTableModel(parent)
    , m_ctx(ctx)
    , m_table(table)
    , m_cache(CacheSize)
{
}

BrowseModel::~BrowseModel() = default;

void BrowseModel::addColumn(const BrowseColumn &column)
{
    // The new column's index is the current count, so a model with 3 columns announces column 3.
    const int at = int(m_columns.size());
    beginInsertColumns(QModelIndex(), at, at);
    m_columns.push_back(column);
    // m_pictures stays parallel to m_columns; cellText and data index both with the same column
    // number.
    m_pictures.emplace_back(column.picture);
    endInsertColumns();
}

int BrowseModel::columnWidth(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)].width : 0;
}

int BrowseModel::addOrder(const BrowseOrder &order)
{
    m_orders.push_back(order);
    // The count after the push is the new order's 1-based number, the numbering setOrder and
    // order() use; m_current starts at 0, so the first order added is current.
    return int(m_orders.size());
}

void BrowseModel::setOrder(int number)
{
    // Numbers out of range are ignored and the current order stays.
    if (number >= 1 && number <= int(m_orders.size()))
        m_current = number - 1;
}

void BrowseModel::setRange(std::function<QVariant()> value) { m_range = std::move(value); }

// Compares the live value with the snapshot taken at the last refill; false when no range function
// is set.
bool BrowseModel::rangeChanged() const { return m_range && m_range() != m_rangeValue; }

bool BrowseModel::isComputed() const { return m_computed; }

const BrowseOrder *BrowseModel::filledOrder() const
{
    // Returns the order the rows were filled with, not m_current, so a setOrder without refill
    // does not change how later pages are read.
    return m_orders.empty() ? nullptr : &m_orders[size_t(m_filledOrder)];
}

ScanOptions BrowseModel::scanOptions() const
{
    ScanOptions options;
    if (const BrowseOrder *o = filledOrder()) {
        options.key = o->key;
        options.reverse = o->reverse;
    }
    // Uses the refill snapshot rather than calling m_range again, so later pages continue with the
    // same range value.
    if (m_range)
        options.range = m_rangeValue;
    return options;
}

void BrowseModel::refill()
{
    beginResetModel();
    m_rows.clear();
    m_positions.clear();
    // Releases the memory of a large position list from a previous computed order.
    m_positions.shrink_to_fit();
    m_shown = 0;
    m_cache.clear();
    m_rangeValue = m_range ? m_range() : QVariant();
    m_filledOrder = m_current;
    const BrowseOrder *o = filledOrder();
    m_computed = o && (o->order || o->ranker);
    if (m_computed) {
        computeRows();
        // Only the first page is shown; with 250 positions m_shown becomes 100 and fetchMore
        // reveals the rest.
        m_shown = int(std::min<size_t>(PageSize, m_positions.size()));
        // Nothing more is read from the store for a computed order; canFetchMore compares m_shown
        // with the list size instead.
        m_atEnd = true;
    } else {
        // The first page goes in with the reset (no insert notifications).
        ScanOptions options = scanOptions();
        options.limit = PageSize;
        // With a filter, the number of records read that pass it is unknown, so the scan is
        // unlimited and the callback stops after PageSize accepted rows.
        if (o && o->filter)
            options.limit = -1;
        bool stopped = false;
        file().scan(options, [&](const Record &r) {
            if (o && o->filter && !o->filter(r))
                return true;
            m_rows.push_back(r);
            stopped = int(m_rows.size()) >= PageSize;
            return !stopped;
        });
        // The scan ending before a full page means the table is exhausted; with exactly PageSize
        // rows, the next loadPage finds none and sets m_atEnd then.
        m_atEnd = !stopped;
    }
    // Views and checkers react to the reset by asking for more rows; the
    // first page is in, the next ones come when the view scrolls.
    m_notifying = true;
    // While the flag is set, canFetchMore answers false, so views reacting to the reset cannot
    // load a page inside the notification.
    endResetModel();
    m_notifying = false;
    Q_EMIT refilled();
}

void BrowseModel::computeRows()
{
    // Called only from refill when the filled order exists and has order or ranker.
    const BrowseOrder &o = *filledOrder();
    const ScanOptions options = scanOptions();
    if (o.ranker) {
        // The ranker's positions are used as they are, without filter or sorting.
        m_positions = o.ranker(file(), options);
        return;
    }
    struct Item {
        double value;
        qint64 position;
    };
    std::vector<Item> items;
    file().scan(options, [&](const Record &r) {
        if (!o.filter || o.filter(r))
            items.push_back({o.order(r), r.position()});
        return true;
    });
    // Stable and ascending: values 3, 1, 3 at positions 10, 20, 30 give 20, 10, 30.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.value < b.value; });
    m_positions.reserve(items.size());
    for (const Item &item : items)
        m_positions.push_back(item.position);
}

void BrowseModel::beginInserting(int first, int last)
{
    // No page is read while another one is being announced.
    m_notifying = true;
    beginInsertRows(QModelIndex(), first, last);
    m_notifying = false;
}

void BrowseModel::endInserting()
{
    m_notifying = true;
    endInsertRows();
    m_notifying = false;
}

bool BrowseModel::loadPage(int wanted)
{
    // Nothing is read after the end, or when no row is wanted.
    if (m_atEnd || wanted <= 0)
        return false;
    const BrowseOrder *o = filledOrder();
    ScanOptions options = scanOptions();
    // Keyset continuation: the scan resumes after the last row read, or from the start when none
    // is read yet.
    options.after = m_rows.empty() ? nullptr : &m_rows.back();
    options.limit = (o && o->filter) ? -1 : wanted;
    std::vector<Record> page;
    bool stopped = false;
    const StoreStatus status = file().scan(options, [&](const Record &r) {
        if (o && o->filter && !o->filter(r))
            return true;
        page.push_back(r);
        stopped = int(page.size()) >= wanted;
        return !stopped;
    });
    // A status other than Ok also ends paging, so later fetchMore calls do not retry the scan.
    m_atEnd = !stopped || status != StoreStatus::Ok;
    if (page.empty())
        return false;
    const int first = int(m_rows.size());
    // With 100 rows and a page of 40, rows 100 to 139 are announced.
    beginInserting(first, first + int(page.size()) - 1);
    std::move(page.begin(), page.end(), std::back_inserter(m_rows));
    endInserting();
    return true;
}

int BrowseModel::rowOfPosition(qint64 position, int limit)
{
    // Position 0 never matches a row.
    if (position == 0)
        return -1;
    if (isComputed()) {
        // Searches the whole computed list, including rows not yet shown.
        const auto it = std::find(m_positions.begin(), m_positions.end(), position);
        if (it == m_positions.end())
            return -1;
        const int row = int(it - m_positions.begin());
        if (row >= m_shown) {
            // Show whole pages up to the row.
            const int shown = int(std::min<size_t>(m_positions.size(), size_t((row / PageSize + 1) * PageSize)));
            beginInserting(m_shown, shown - 1);
            m_shown = shown;
            endInserting();
        }
        return row;
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].position() == position)
            return int(i);
    }
    // limit caps the total rows in m_rows; each round reads at most 1000, e.g. min(1000, 100000 -
    // 100) when 100 rows are in.
    while (!m_atEnd && int(m_rows.size()) < limit) {
        const size_t from = m_rows.size();
        if (!loadPage(std::min(10 * PageSize, limit - int(from))))
            break;
        // Only the rows just loaded are searched.
        for (size_t i = from; i < m_rows.size(); ++i) {
            if (m_rows[i].position() == position)
                return int(i);
        }
    }
    return -1;
}

const Record *BrowseModel::cached(qint64 position) const
{
    if (const Record *r = m_cache.object(position))
        return r;
    // Read by position without disturbing the buffer the windows work on.
    FileManager &fm = m_ctx.file(m_table);
    // fetchPosition loads into the shared buffer, so it is saved and put back afterwards.
    const Record saved = fm.buffer();
    auto *r = new Record(fm.def());
    if (fm.fetchPosition(position) == StoreStatus::Ok)
        *r = fm.buffer();
    fm.buffer() = saved;
    // QCache takes ownership of the record.
    m_cache.insert(position, r);
    return m_cache.object(position);
}

Record BrowseModel::record(int row) const
{
    if (isComputed()) {
        const Record *r = cached(m_positions[size_t(row)]);
        // Falls back to an empty record of the table's definition.
        return r ? *r : Record(m_ctx.file(m_table).def());
    }
    return m_rows[size_t(row)];
}

qint64 BrowseModel::position(int row) const
{
    if (isComputed())
        return m_positions[size_t(row)];
    return m_rows[size_t(row)].position();
}

int BrowseModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // A computed order counts only the rows shown so far.
    return isComputed() ? m_shown : int(m_rows.size());
}

int BrowseModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString BrowseModel::cellText(const Record &record, int column) const
{
    const BrowseColumn &c = m_columns[size_t(column)];
    // A text function overrides the field and its picture.
    if (c.text)
        return c.text(record);
    if (c.field < 0)
        return QString();
    return m_pictures[size_t(column)].format(record.value(c.field));
}

QVariant BrowseModel::data(const QModelIndex &index, int role) const
{
    // Invalid or child indexes give an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        if (isComputed()) {
            const Record *r = cached(m_positions[size_t(index.row())]);
            return r ? cellText(*r, column) : QString();
        }
        return cellText(m_rows[size_t(index.row())], column);
    }
    case Qt::TextAlignmentRole: {
        const BrowseColumn &c = m_columns[size_t(column)];
        // An explicit alignment overrides the picture's default.
        if (c.alignment)
            return QVariant::fromValue(*c.alignment);
        const Qt::Alignment horizontal =
            m_pictures[size_t(column)].alignRight() ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(m_columns.size()))
        return m_columns[size_t(section)].header;
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool BrowseModel::canFetchMore(const QModelIndex &parent) const
{
    if (parent.isValid() || m_notifying)
        return false;
    // Computed orders reveal rows from the list without reading the store.
    if (isComputed())
        return size_t(m_shown) < m_positions.size();
    return !m_atEnd;
}

void BrowseModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_notifying)
        return;
    if (isComputed()) {
        // With 250 positions and 200 shown, rows 200 to 249 are added.
        const int shown = int(std::min<size_t>(m_positions.size(), size_t(m_shown) + PageSize));
        if (shown > m_shown) {
            beginInserting(m_shown, shown - 1);
            m_shown = shown;
            endInserting();
        }
        return;
    }
    loadPage(PageSize);
}

} // namespace trelvane
