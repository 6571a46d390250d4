#pragma once
// The identifier, position and title of every person, in stored order, as
// one window context last read them: kept for the context's lifetime and
// shared by every opening of the person list in it. The persons lie in
// blocks of a fixed number of rows; a block's titles lie in one run of
// UTF-16 with an end offset per person, not in a string each. A full block
// never moves nor changes, so it can be scored while the next is read.
//
// What was read counts only while the Persons file is as it was when
// reading began (its change stamp: a commit by any other connection or any
// write through this context changes it); otherwise it is read again.

#include "data/datacontext.h"
#include "search/core/suggestions.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace trelvane {

class PersonTitles : public DataContext::Keepsake {
public:
    // The context's titles (empty until first read).
    static PersonTitles &of(DataContext &ctx);

    // Reads on from where the last call stopped, until `deadline` has
    // passed (checked between persons; forever: to the end) or `maxRows`
    // persons were read in this call (0: no limit). Starts again from the
    // first person when the file was written since reading began. Ok also
    // when stopped early; anything else drops what was read.
    StoreStatus readOn(FileManager &persons, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
                       qsizetype maxRows = 0);
    // Reads whatever is missing or out of date, to the end, so that
    // isCurrent() holds unless another connection writes meanwhile.
    StoreStatus readAll(FileManager &persons);

    // rank(query) after readAll(), but the blocks are scored on the other
    // cores while the rest is read. Empty when the file cannot be read.
    std::vector<qint64> readAndRank(FileManager &persons, const QString &query);

    // Every person read, and the file not written since reading began.
    bool isCurrent(FileManager &persons);
    bool isComplete() const { return m_complete; }

    qsizetype size() const { return m_size; }
    qint32 id(qsizetype row) const { return block(row).ids[size_t(row % BlockRows)]; }
    qint64 position(qsizetype row) const { return block(row).positions[size_t(row % BlockRows)]; }
    QStringView title(qsizetype row) const { return block(row).title(row % BlockRows); }

    // The positions of the persons whose record text "<id> <title>" scores
    // at least 50 against `query`, best first, equal scores in stored
    // order. Scores what was read (on all cores).
    std::vector<qint64> rank(const QString &query) const;

    // Persons whose titles come close to `query` (a typo, a swap, a missing
    // letter, an accent; see search/core/suggestions.h), fewest edits first,
    // then by the list's score: for a query that lists nobody. The index is
    // built on a worker as soon as every person was read and kept until the
    // persons are read again; a call before it is ready waits for it.
    // Nothing until every person was read.
    std::vector<Suggestion> suggest(const QString &query, int limit = 5) const;
    // The index of suggestions is built.
    bool suggestionsReady() const;

    PersonTitles() = default;
    ~PersonTitles() override;
    PersonTitles(const PersonTitles &) = delete;
    PersonTitles &operator=(const PersonTitles &) = delete;

    void clear();

    // Persons per block.
    static constexpr qsizetype BlockRows = 16384;
    // Bytes the memory of the blocks is taken from the system in (32 MB;
    // tests make it small, so that titles move between regions often).
    static void setRegionBytes(size_t bytes);

private:
    // Where the blocks lie: large regions taken from the system at once
    // (see base/largememory.h), handed out in order. Only the block being read grows (its titles lie
    // last), and it moves to a fresh region when the current one is full; a
    // full block never moves. What was never written costs no memory.
    class Arena {
    public:
        Arena() = default;
        ~Arena() { release(); }
        Arena(const Arena &) = delete;
        Arena &operator=(const Arena &) = delete;
        // `bytes` (a multiple of 8) from the current region.
        void *take(size_t bytes);
        // The open run at the end: where it begins and room for `bytes` in it,
        // moving its first `used` bytes to a fresh region when needed.
        char *room(char *open, size_t used, size_t bytes);
        // Closes the open run at `end`: the next take() starts past it.
        void close(char *end);
        char *next() const { return m_next; }
        void release();

    private:
        void newRegion(size_t atLeast);
        struct Region {
            char *base;
            size_t size;
        };
        std::vector<Region> m_regions;
        char *m_next = nullptr;
        char *m_end = nullptr;
    };
    struct Block {
        qint32 *ids = nullptr;
        qint64 *positions = nullptr;
        quint32 *ends = nullptr; // end of each title in text
        char16_t *text = nullptr; // the open run of the arena while the block is read
        qsizetype count = 0;
        QStringView title(qsizetype i) const
        {
            const quint32 begin = i == 0 ? 0 : ends[i - 1];
            return QStringView(text + begin, qsizetype(ends[i] - begin));
        }
        quint32 textUnits() const { return count == 0 ? 0 : ends[count - 1]; }
    };
    const Block &block(qsizetype row) const { return *m_blocks[size_t(row / BlockRows)]; }
    // Starts over when the file was written since reading began; false when
    // it cannot be opened.
    bool checkStamp(FileManager &persons);
    // Reads on as readOn(); `blockFull` is called with every block filled.
    // On failure what was read stays: the caller drops it (clear()).
    template <typename BlockFull>
    StoreStatus readRest(FileManager &persons, QDeadlineTimer deadline, qsizetype maxRows, BlockFull blockFull);

    FileManager::ChangeStamp m_stamp; // the file when reading began
    Arena m_arena; // declared before the blocks that point into it
    std::vector<std::unique_ptr<Block>> m_blocks;
    qsizetype m_size = 0;
    bool m_complete = false;
    // Starts building the index of suggestions from every block read.
    void startIndex();
    // Stops a build under way and drops the index.
    void dropIndex();

    qint64 m_lastPosition = 0; // of the last person read, while reading is not complete
    // The index of suggestions: built on a worker once reading is complete;
    // the blocks it reads neither move nor change until it has finished.
    mutable QFuture<std::shared_ptr<SuggestionIndex>> m_indexBuild;
    mutable std::shared_ptr<SuggestionIndex> m_index;
};

} // namespace trelvane
