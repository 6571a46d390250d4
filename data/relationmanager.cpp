#include "data/relationmanager.h"

#include "data/datacontext.h"

namespace trelvane {

RelationManager::RelationManager(DataContext &context, FileManager &file)
    : m_context(context)
    , m_file(file)
{
}

void RelationManager::open(bool) { m_file.open(); }
void RelationManager::close(bool) { m_file.close(); }
StoreStatus RelationManager::deleteRecord(bool) { return StoreStatus::Failed; }
StoreStatus RelationManager::update() { return StoreStatus::Failed; }

} // namespace trelvane
