#include "search/persontitles.h"

#include "search/core/fuzzymatcher.h"
#include "search/core/fuzzyquery.h"
#include "search/core/fuzzyranker.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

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

PersonTitles::~PersonTitles()
{
    dropIndex();
}

void PersonTitles::clear()
{
    dropIndex(); // before the blocks it reads go
    m_stamp = {};
    m_blocks.clear();
    m_size = 0;
    m_complete = false;
    m_last.reset();
}

void PersonTitles::dropIndex()
{
    if (m_indexBuild.isValid()) {
        m_indexBuild.cancel();
        m_indexBuild.waitForFinished();
        m_indexBuild = {};
    }
    m_index.reset();
}

void PersonTitles::startIndex()
{
    dropIndex();
    std::vector<const Block *> blocks;
    for (const auto &b : m_blocks)
        blocks.push_back(b.get());
    // A thread of its own, so that the pool's threads stay free for scoring.
    static QThreadPool indexPool;
    indexPool.setMaxThreadCount(1);
    m_indexBuild = QtConcurrent::run(&indexPool, [blocks = std::move(blocks)](QPromise<std::shared_ptr<SuggestionIndex>> &promise) {
        auto index = std::make_shared<SuggestionIndex>();
        QString title;
        for (const Block *b : blocks) {
            if (promise.isCanceled())
                return;
            for (qsizetype i = 0; i < qsizetype(b->ids.size()); ++i) {
                const QStringView t = b->title(i);
                title.resize(t.size());
                std::copy(t.begin(), t.end(), title.begin());
                index->add(title);
            }
        }
        index->finish();
        promise.addResult(std::move(index));
    });
}

bool PersonTitles::suggestionsReady() const
{
    return m_index || (m_indexBuild.isValid() && m_indexBuild.isFinished() && m_indexBuild.resultCount() > 0);
}

bool PersonTitles::isCurrent(FileManager &persons)
{
    if (!m_complete || !persons.isOpened())
        return false;
    const FileManager::ChangeStamp stamp = persons.changeStamp();
    return stamp.isValid() && stamp == m_stamp;
}

bool PersonTitles::checkStamp(FileManager &persons)
{
    if (!persons.ensureOpened()) {
        clear();
        return false;
    }
    const FileManager::ChangeStamp stamp = persons.changeStamp();
    if (!stamp.isValid() || stamp != m_stamp) {
        // Written since reading began (or never read): from the first person.
        clear();
        m_stamp = stamp;
    }
    return true;
}

template <typename BlockFull>
StoreStatus PersonTitles::readRest(FileManager &persons, QDeadlineTimer deadline, qsizetype maxRows,
                                   BlockFull blockFull)
{
    if (m_complete)
        return StoreStatus::Ok;
    ScanOptions rest; // stored order, all persons
    rest.after = m_last ? &*m_last : nullptr;
    qsizetype read = 0;
    bool stopped = false;
    const StoreStatus status = persons.scan(rest, [&](const Record &r) {
        if (m_size % BlockRows == 0) {
            // A new block, with room for all its persons: a block never
            // grows but for titles longer than guessed.
            auto fresh = std::make_unique<Block>();
            fresh->ids.reserve(size_t(BlockRows));
            fresh->positions.reserve(size_t(BlockRows));
            fresh->ends.reserve(size_t(BlockRows));
            fresh->text.reserve(size_t(BlockRows) * TitleUnitsGuess);
            m_blocks.push_back(std::move(fresh));
        }
        Block &b = *m_blocks.back();
        const QString &title = r.text(Per::TITLE);
        b.ids.push_back(r.number(Per::ID_PERSON));
        b.positions.push_back(r.position());
        b.text.insert(b.text.end(), title.utf16(), title.utf16() + title.size());
        b.ends.push_back(quint32(b.text.size()));
        ++m_size;
        if (m_size % BlockRows == 0)
            blockFull(m_blocks.size() - 1);
        ++read;
        stopped = (maxRows > 0 && read >= maxRows) || (read % RowsPerClockLook == 0 && deadline.hasExpired());
        return !stopped;
    });
    if (status != StoreStatus::Ok)
        return status; // the caller drops what was read, once no worker scores it
    if (stopped && read > 0) {
        if (!m_last)
            m_last.emplace(persons.def());
        m_last->setPosition(position(m_size - 1));
        m_last->setNumber(Per::ID_PERSON, id(m_size - 1));
    } else {
        m_complete = true;
        m_last.reset();
        startIndex();
    }
    return StoreStatus::Ok;
}

StoreStatus PersonTitles::readOn(FileManager &persons, QDeadlineTimer deadline, qsizetype maxRows)
{
    if (!checkStamp(persons))
        return StoreStatus::Failed;
    const StoreStatus status = readRest(persons, deadline, maxRows, [](size_t) {});
    if (status != StoreStatus::Ok)
        clear();
    return status;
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
    if (m_indexBuild.isValid()) {
        m_indexBuild.waitForFinished();
        if (m_indexBuild.resultCount() > 0)
            m_index = m_indexBuild.result();
        m_indexBuild = {};
    }
    if (!m_index) {
        m_index = std::make_shared<SuggestionIndex>();
        m_index->build(size(), [this](qsizetype row) { return title(row).toString(); });
    }
    return m_index->suggest(query, limit,
                            [this, &query](int row) { return fuzzyRecordScore(query, id(row), title(row).toString()); });
}

namespace {

// The rows of one block scoring at least 50: (row in the block, score).
using BlockHits = std::vector<std::pair<quint32, quint8>>;

} // namespace

std::vector<qint64> PersonTitles::readAndRank(FileManager &persons, const QString &query)
{
    if (isCurrent(persons))
        return rank(query);
    const auto compiled = FuzzyMatcher::query(query); // split once, before the workers ask for it
    for (int attempt = 0;; ++attempt) {
        if (!checkStamp(persons))
            return {};
        // One job per full block, in reading order; the pool spreads them
        // over the cores while this thread reads on.
        std::vector<QFuture<BlockHits>> jobs;
        auto scoreBlock = [&](size_t index) {
            const Block *b = m_blocks[index].get(); // never moves nor changes while full
            jobs.push_back(QtConcurrent::run([b, compiled] {
                FuzzyScratch &scratch = FuzzyQuery::threadScratch();
                BlockHits hits;
                for (qsizetype i = 0; i < qsizetype(b->ids.size()); ++i) {
                    const int score = fuzzyRecordScore(*compiled, b->ids[size_t(i)], b->title(i), scratch);
                    if (score >= PersonListMinScore)
                        hits.emplace_back(quint32(i), quint8(score));
                }
                return hits;
            }));
        };
        const qsizetype fullBefore = m_size / BlockRows;
        for (qsizetype i = 0; i < fullBefore; ++i)
            scoreBlock(size_t(i));
        const StoreStatus status =
            readRest(persons, QDeadlineTimer(QDeadlineTimer::Forever), 0, [&](size_t index) { scoreBlock(index); });
        if (status == StoreStatus::Ok && m_size % BlockRows != 0)
            scoreBlock(m_blocks.size() - 1); // the last block, not full
        for (auto &job : jobs)
            job.waitForFinished(); // before any block may go
        if (status != StoreStatus::Ok) {
            clear();
            return {};
        }
        if (!isCurrent(persons) && attempt == 0)
            continue; // written meanwhile: once more, in one go
        // Best first; equal scores in stored order (jobs are in block order).
        std::array<qsizetype, 101> count{};
        for (auto &job : jobs)
            for (const auto &hit : job.result())
                ++count[hit.second];
        std::array<qsizetype, 101> next{};
        qsizetype total = 0;
        for (int s = 100; s >= 0; --s) {
            next[size_t(s)] = total;
            total += count[size_t(s)];
        }
        std::vector<qint64> ranked(static_cast<size_t>(total));
        for (size_t j = 0; j < jobs.size(); ++j) {
            const Block &b = *m_blocks[j]; // job j scored block j
            for (const auto &hit : jobs[j].result())
                ranked[size_t(next[hit.second]++)] = b.positions[hit.first];
        }
        return ranked;
    }
}

} // namespace trelvane
