#include "search/persontitles.h"

#include "search/core/fuzzymatcher.h"
#include "search/core/fuzzyquery.h"
#include "search/core/fuzzyranker.h"
#include "base/largememory.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace trelvane {

namespace {
const std::string KeepsakeName = "PersonTitles";
// Persons read between two looks at the clock.
constexpr qsizetype RowsPerClockLook = 64;
// Bytes of a region of the arena (more when one block's titles need it).
size_t RegionBytes = size_t(32) << 20;

// Appends UTF-8 text at `out` (room for one unit per byte), returning the end.
char16_t *appendUtf8(char16_t *out, QByteArrayView utf8)
{
    const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype size = utf8.size();
    unsigned char high = 0;
    for (qsizetype i = 0; i < size; ++i) { // ASCII: one unit per byte
        out[i] = in[i];
        high |= in[i];
    }
    if (high < 0x80)
        return out + size;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return reinterpret_cast<char16_t *>(decoder.appendToBuffer(reinterpret_cast<QChar *>(out), utf8));
}

} // namespace

void PersonTitles::Arena::newRegion(size_t atLeast)
{
    const size_t size = std::max(atLeast, RegionBytes);
    m_regions.push_back({static_cast<char *>(LargeMemory::map(size)), size});
    m_next = m_regions.back().base;
    m_end = m_next + size;
}

void *PersonTitles::Arena::take(size_t bytes)
{
    if (size_t(m_end - m_next) < bytes)
        newRegion(bytes);
    void *taken = m_next;
    m_next += bytes;
    return taken;
}

char *PersonTitles::Arena::room(char *open, size_t used, size_t bytes)
{
    if (size_t(m_end - open) >= used + bytes)
        return open;
    newRegion(2 * (used + bytes)); // room to grow: a block's titles move a few times at most
    if (used > 0)
        std::memcpy(m_next, open, used);
    return m_next;
}

void PersonTitles::Arena::close(char *end) { m_next = reinterpret_cast<char *>((quintptr(end) + 7) / 8 * 8); }

void PersonTitles::setRegionBytes(size_t bytes) { RegionBytes = bytes; }

void PersonTitles::Arena::release()
{
    for (const Region &region : m_regions)
        LargeMemory::unmap(region.base, region.size);
    m_regions.clear();
    m_next = m_end = nullptr;
}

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
    m_arena.release();
    m_size = 0;
    m_complete = false;
    m_lastPosition = 0;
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
            for (qsizetype i = 0; i < b->count; ++i) {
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
    qsizetype read = 0;
    bool stopped = false;
    // Stored order, all persons after the last one read.
    const StoreStatus status = persons.scanNumberAndText(
        Per::ID_PERSON, Per::TITLE, m_lastPosition, [&](qint64 position, qint32 number, QByteArrayView utf8) {
            if (m_size % BlockRows == 0) {
                // A new block, with room for all its persons; its titles
                // run on from the arena's end.
                auto fresh = std::make_unique<Block>();
                fresh->ids = static_cast<qint32 *>(m_arena.take(sizeof(qint32) * size_t(BlockRows)));
                fresh->positions = static_cast<qint64 *>(m_arena.take(sizeof(qint64) * size_t(BlockRows)));
                fresh->ends = static_cast<quint32 *>(m_arena.take(sizeof(quint32) * size_t(BlockRows)));
                fresh->text = reinterpret_cast<char16_t *>(m_arena.next());
                m_blocks.push_back(std::move(fresh));
            }
            Block &b = *m_blocks.back();
            // UTF-16 never needs more units than UTF-8 has bytes.
            const size_t used = b.textUnits();
            b.text = reinterpret_cast<char16_t *>(m_arena.room(reinterpret_cast<char *>(b.text),
                                                               used * sizeof(char16_t),
                                                               size_t(utf8.size()) * sizeof(char16_t)));
            char16_t *end = appendUtf8(b.text + used, utf8);
            b.ids[b.count] = number;
            b.positions[b.count] = position;
            b.ends[b.count] = quint32(end - b.text);
            ++b.count;
            ++m_size;
            if (m_size % BlockRows == 0) {
                m_arena.close(reinterpret_cast<char *>(end));
                blockFull(m_blocks.size() - 1);
            }
            ++read;
            stopped =
                (maxRows > 0 && read >= maxRows) || (read % RowsPerClockLook == 0 && deadline.hasExpired());
            return !stopped;
        });
    if (status != StoreStatus::Ok)
        return status; // the caller drops what was read, once no worker scores it
    if (stopped && read > 0) {
        m_lastPosition = position(m_size - 1);
    } else {
        m_complete = true;
        m_lastPosition = 0;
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
                for (qsizetype i = 0; i < b->count; ++i) {
                    const int score = fuzzyRecordScore(*compiled, b->ids[i], b->title(i), scratch);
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
