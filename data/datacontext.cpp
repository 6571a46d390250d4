#include "data/datacontext.h"

#include <QDir>

namespace trelvane {

struct DataContext::Impl {
    sqlite3 *db = nullptr;
};

DataContext::DataContext(const QString &directory)
    : m_directory(QDir(directory.isEmpty() ? QDir::currentPath() : directory).absolutePath())
    , m_impl(std::make_unique<Impl>())
{
    for (int i = 0; i < TableCount; ++i)
        m_files[size_t(i)] = std::make_unique<FileManager>(*this, tableDef(TableId(i)));
    for (int i = 0; i < TableCount; ++i)
        m_relations[size_t(i)] = std::make_unique<RelationManager>(*this, *m_files[size_t(i)]);
}

DataContext::~DataContext() = default;

QString DataContext::filePath(const TableDef &def) const
{
    return QDir(m_directory).filePath(QString::fromLatin1(def.table().fileName));
}

sqlite3 *DataContext::connection() { return m_impl->db; }

} // namespace trelvane
