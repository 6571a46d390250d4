#include "data/filemanager.h"

#include "data/datacontext.h"

namespace trelvane {

FileManager::FileManager(DataContext &context, const TableDef &def)
    : m_context(context)
    , m_def(def)
    , m_buffer(def)
{
}

FileManager::~FileManager() = default;

void FileManager::open() { ++m_useCount; }
void FileManager::close()
{
    if (m_useCount > 0)
        --m_useCount;
}
bool FileManager::ensureOpened() { return false; }
StoreStatus FileManager::fetch(int) { return StoreStatus::Failed; }
StoreStatus FileManager::tryFetch(int) { return StoreStatus::Failed; }
StoreStatus FileManager::fetchPosition(qint64) { return StoreStatus::Failed; }
StoreStatus FileManager::scan(const ScanOptions &, const std::function<bool(const Record &)> &)
{
    return StoreStatus::Failed;
}
qint64 FileManager::count(const ScanOptions &) { return 0; }
StoreStatus FileManager::primeForInsert() { return StoreStatus::Failed; }
StoreStatus FileManager::insert() { return StoreStatus::Failed; }
StoreStatus FileManager::update() { return StoreStatus::Failed; }
StoreStatus FileManager::cancelInsert() { return StoreStatus::Failed; }
StoreStatus FileManager::deleteCurrent() { return StoreStatus::Failed; }
QString FileManager::schema() const { return QString(); }

} // namespace trelvane
