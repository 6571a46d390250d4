#include "data/cascade_p.h"

#include "data/filemanager.h"
#include "data/server_p.h"

#include <algorithm>

namespace trelvane::store {

namespace {

// The cascade's statements on the server, in one transaction of the
// context's connection; a station that dies in it leaves nothing behind.
class ServerCascade final : public CascadeRunner {
public:
    explicit ServerCascade(ServerLink &link) : m_link(link) {}

    int begin(const std::vector<FileManager *> &files, FileManager **failed) override
    {
        int rc = m_link.begin();
        if (rc != SQLITE_OK) {
            *failed = files.front();
            return rc;
        }
        std::vector<const char *> locked;
        for (FileManager *file : files) {
            const char *table = file->def().table().sqlTable;
            if (std::find(locked.begin(), locked.end(), table) != locked.end())
                continue;
            locked.push_back(table);
            rc = lockForWrite(*file);
            if (rc != SQLITE_OK) {
                *failed = file;
                return rc;
            }
        }
        return SQLITE_OK;
    }

    int lockForWrite(FileManager &file) override
    {
        // Other stations' writes to the table wait until the transaction ends.
        return done(m_link.run(QLatin1String("LOCK TABLE ") + quoted(file.def().sqlTable) +
                                   QLatin1String(" IN SHARE ROW EXCLUSIVE MODE"),
                               {}));
    }

    int run(const QString &sql, std::initializer_list<qint64> values) override
    {
        std::vector<Bound> bound;
        for (qint64 value : values)
            bound.push_back(Bound::of(value));
        return done(m_link.run(sql, bound));
    }

    int run(const QString &sql, const QString &text, qint64 value) override
    {
        return done(m_link.run(sql, {Bound::text(text), Bound::of(value)}));
    }

    int commit() override { return m_link.commit(); }
    void rollback() override { m_link.rollback(); }
    QString errorText(int) const override { return m_link.lastError(); }
    QString positionColumn() const override { return QLatin1String(kServerPosition); }

private:
    // A statement that gave rows is done too.
    static int done(int rc) { return rc == SQLITE_ROW ? SQLITE_OK : rc; }

    ServerLink &m_link;
};

} // namespace

std::unique_ptr<CascadeRunner> serverCascade(ServerLink &link)
{
    return std::make_unique<ServerCascade>(link);
}

} // namespace trelvane::store
