#include "search/persontitles.h"

#include "search/core/fuzzyranker.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace trelvane {

namespace {
const std::string KeepsakeName = "PersonTitles";
// Persons read between two looks at the clock.
constexpr qsizetype RowsPerClockLook = 64;
// UTF-16 units of a title, to reserve the block (it grows past this as needed).
constexpr size_t TitleUnitsGuess = 24;
} // namespace

PersonTitles &PersonTitles::of(DataContext &ctx)
{
    if (auto *kept = dynamic_cast<PersonTitles *>(ctx.keepsake(KeepsakeName)))
        return *kept;
    auto titles = std::make_unique<PersonTitles>();
    PersonTitles &result = *titles;
    ctx.keep(KeepsakeName, std::move(titles));
    return result;
}

QStringView PersonTitles::title(qsizetype row) const
{
    const qint64 begin = row == 0 ? 0 : m_ends[size_t(row - 1)];
    return QStringView(m_text.data() + begin, m_ends[size_t(row)] - begin);
}

void PersonTitles::clear()
{
    m_stamp = {};
    m_ids = {};
    m_positions = {};
    m_ends = {};
    m_text = {};
    m_complete = false;
    m_last.reset();
    m_index.reset();
}

bool PersonTitles::isCurrent(FileManager &persons)
{
    if (!m_complete || !persons.isOpened())
        return false;
    const FileManager::ChangeStamp stamp = persons.changeStamp();
    return stamp.isValid() && stamp == m_stamp;
}

StoreStatus PersonTitles::readOn(FileManager &persons, QDeadlineTimer deadline, qsizetype maxRows)
{
    if (!persons.ensureOpened()) {
        clear();
        return StoreStatus::Failed;
    }
    const FileManager::ChangeStamp stamp = persons.changeStamp();
    if (!stamp.isValid() || stamp != m_stamp) {
        // Written since reading began (or never read): from the first person.
        clear();
        m_stamp = stamp;
    }
    if (m_complete)
        return StoreStatus::Ok;
    if (m_ids.empty()) {
        // Room for every person at once: growing the block while reading
        // would copy it again and again (a pass could then take long).
        const qint64 count = std::max<qint64>(persons.count(), 0);
        m_ids.reserve(size_t(count));
        m_positions.reserve(size_t(count));
        m_ends.reserve(size_t(count));
        m_text.reserve(size_t(count) * TitleUnitsGuess);
    }
    ScanOptions rest; // stored order, all persons
    rest.after = m_last ? &*m_last : nullptr;
    qsizetype read = 0;
    bool stopped = false;
    const StoreStatus status = persons.scan(rest, [&](const Record &r) {
        const QString &title = r.text(Per::TITLE);
        m_ids.push_back(r.number(Per::ID_PERSON));
        m_positions.push_back(r.position());
        m_text.insert(m_text.end(), title.utf16(), title.utf16() + title.size());
        m_ends.push_back(qint64(m_text.size()));
        ++read;
        stopped = (maxRows > 0 && read >= maxRows) || (read % RowsPerClockLook == 0 && deadline.hasExpired());
        return !stopped;
    });
    if (status != StoreStatus::Ok) {
        clear();
        return status;
    }
    if (stopped && read > 0) {
        if (!m_last)
            m_last.emplace(persons.def());
        m_last->setPosition(m_positions.back());
        m_last->setNumber(Per::ID_PERSON, m_ids.back());
    } else {
        m_complete = true;
        m_last.reset();
    }
    return StoreStatus::Ok;
}

StoreStatus PersonTitles::readAll(FileManager &persons)
{
    // What was read ahead in several passes is checked once more at the end:
    // a write between two passes means reading it all again in one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const StoreStatus status = readOn(persons);
        if (status != StoreStatus::Ok || isCurrent(persons))
            return status;
    }
    return StoreStatus::Ok;
}

std::vector<qint64> PersonTitles::rank(const QString &query) const
{
    const std::vector<FuzzyHit> hits =
        rankFuzzyRows(query, size(), FuzzyRankOptions{}, [this](const FuzzyQuery &q, qsizetype row, FuzzyScratch &scratch) {
            return fuzzyRecordScore(q, id(row), title(row), scratch);
        });
    std::vector<qint64> positions;
    positions.reserve(hits.size());
    for (const FuzzyHit &hit : hits)
        positions.push_back(position(hit.index));
    return positions;
}

std::vector<Suggestion> PersonTitles::suggest(const QString &query, int limit) const
{
    if (!m_complete)
        return {};
    if (!m_index) {
        m_index = std::make_unique<SuggestionIndex>();
        m_index->build(size(), [this](qsizetype row) { return title(row).toString(); });
    }
    return m_index->suggest(query, limit,
                            [this, &query](int row) { return fuzzyRecordScore(query, id(row), title(row).toString()); });
}

} // namespace trelvane
