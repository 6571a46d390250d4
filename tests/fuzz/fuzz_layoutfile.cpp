// The layout upgrade's reading of a data file: the input is the annotation
// file (first byte even) or the event file (odd), the rest its bytes, alone
// in a folder. The store's trial open asks whether it needs the upgrade, and
// the upgrade start-up runs recognises its layout and converts it without a
// window; every message is answered with Abort.
// Checks: a file the upgrade left in place (nothing to do, or converted)
// opens with the current layout, unless it holds nothing at all (the store
// makes its tables when it first opens it); a failed upgrade leaves the file where it
// was and no stage or temporary file beside it. (A failed upgrade may still
// have rebuilt the file's keys, so the file's bytes may change.)

#include "fuzzsupport.h"

#include "data/tables.h"
#include "base/messages.h"
#include "upgrade/core/layoutupgrade.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace trelvane;

namespace {

class AbortPresenter : public MessagePresenter {
public:
    MessageButton present(const Message &message) override
    {
        if (message.buttons & int(MessageButton::Abort))
            return MessageButton::Abort;
        if (message.buttons & int(MessageButton::No))
            return MessageButton::No;
        return MessageButton::Ok;
    }
};

void fail(const char *what, const QString &path)
{
    std::fprintf(stderr, "%s: %s\n", what, path.toUtf8().constData());
    std::abort();
}

// Whether the file holds no table, index or other object at all (a file of
// no or only a few bytes counts as such an empty database).
bool holdsNothing(const QString &path)
{
    sqlite3 *db = nullptr;
    int objects = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &count, nullptr) == SQLITE_OK
            && sqlite3_step(count) == SQLITE_ROW)
            objects = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return objects == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const TableDef &def = tableDef(data[0] % 2 == 0 ? TableId::PicsInformation : TableId::Events);
    const QString folder = fuzz::scratchFolder().filePath(QStringLiteral("data"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QString::fromLatin1(def.fileName));
    const QByteArray given(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(given) != given.size())
            fail("cannot write the data file", path);
    }

    // The store's question before it opens the file.
    LayoutUpgrade::needsUpgrade(def, path);
    // The upgrade as start-up runs it (both files; the other one is missing).
    const int result = LayoutUpgrade::upgrade(QString(), QString(), folder, &LayoutUpgrade::runWithoutWindow);
    if (result != 0 && result != 1)
        fail("upgrade result neither 0 nor 1", path);
    if (result == 0) {
        if (LayoutUpgrade::needsUpgrade(def, path) && !holdsNothing(path))
            fail("the file still needs the upgrade after it succeeded", path);
    } else {
        if (!QFile::exists(path))
            fail("a failed upgrade lost the file", path);
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : left) {
            if (name.contains(QLatin1Char('$')))
                fail("a failed upgrade left a conversion file behind", QDir(folder).filePath(name));
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static AbortPresenter presenter;
    Messages::setPresenter(&presenter);
    fuzz::quietQt();
    return 0;
}
