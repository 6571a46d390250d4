#include "data/relationmanager.h"

#include "data/cascade_p.h"
#include "data/datacontext.h"
#include "data/datacontext_p.h"
#include "data/hooks.h"
#include "data/store_p.h"
#include "base/errormanager.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace trelvane {

using store::quoted;

namespace {

// A parent table, a child table and the link between them. Every relation
// cascades both on delete and on update.
struct Relation {
    TableId parent;
    TableId child;
    int parentField;
    int childField;
    int childKey;
};

// In the order the relations are added; a table's children are handled in this order.
const Relation kRelations[] = {
    {TableId::Persons, TableId::Information, Per::ID_PERSON, Inf::ID_PERSON, Inf::ID_Person_Key},
    {TableId::Persons, TableId::Pictures, Per::ID_PERSON, Pic::ID_PERSON, Pic::ID_Person_Key},
    {TableId::Persons, TableId::Pins, Per::ID_PERSON, Pin::ID_PERSON, Pin::ID_Person_Key},
    {TableId::Persons, TableId::Events, Per::ID_PERSON, Eve::ID_PERSON, Eve::Events_ID_Person_Key},
    {TableId::Pictures, TableId::PicsInformation, Pic::ID_PICTURE, PicInf::ID_PICTURE, PicInf::ID_Picture_Key},
    {TableId::Pictures, TableId::PictureText, Pic::ID_PICTURE, PicTxt::ID_PICTURE, PicTxt::ID_Picture_Key},
    {TableId::Pictures, TableId::PictureMetadata, Pic::ID_PICTURE, Meta::ID_PICTURE, Meta::ID_Picture_Key},
    // A picture's hash goes with the picture, in the same transaction.
    {TableId::Pictures, TableId::PictureHashes, Pic::ID_PICTURE, PicHash::ID_PICTURE, PicHash::ID_Picture_Key},
    // A region goes with its pin and with its picture (the pin itself may outlive the picture).
    {TableId::Pictures, TableId::PinRegions, Pic::ID_PICTURE, PinReg::ID_PICTURE, PinReg::ID_Picture_Key},
    {TableId::Pins, TableId::PinRegions, Pin::PIN_ID, PinReg::PIN_ID, PinReg::ID_PIN_Key},
};

// The table (never an alias) whose layout `def` is; nullopt for a layout of no registered table.
std::optional<TableId> tableOf(const TableDef &def)
{
    for (int i = 0; i < TableCount; ++i) {
        const TableDef &candidate = tableDef(TableId(i));
        if (!candidate.isAlias() && &candidate == &def.table())
            return TableId(i);
    }
    return std::nullopt;
}

// The program's own tables come into being when first written: a store
// older than them has no file of them. A cascade passes over such a file,
// which holds nothing to delete or renumber, rather than creating it: the
// creation would take a transaction of its own over the attached files and
// fail while another program holds one of them.
constexpr TableId kOwnTables[] = {TableId::PictureText, TableId::PictureMetadata, TableId::PictureHashes,
                                   TableId::PinRegions};

bool absent(DataContext &context, TableId table)
{
    if (!DataContext::server().isEmpty() || !std::count(std::begin(kOwnTables), std::end(kOwnTables), table))
        return false;
    FileManager &file = context.file(table);
    return !file.isOpened() && !QFileInfo::exists(context.filePath(file.def()));
}

// The relations whose parent is `table`; with `context`, without those
// whose child's file is absent there.
std::vector<const Relation *> relationsOf(std::optional<TableId> table, DataContext *context = nullptr)
{
    std::vector<const Relation *> relations;
    if (!table)
        return relations;
    for (const Relation &relation : kRelations) {
        if (relation.parent == *table && !(context && absent(*context, relation.child)))
            relations.push_back(&relation);
    }
    return relations;
}

// The tables a cascade from `table` reaches, depth first, the table itself excluded.
void collectReached(TableId table, std::vector<TableId> &reached, DataContext *context = nullptr)
{
    for (const Relation *relation : relationsOf(table, context)) {
        // A table reached twice (regions: through pictures and through pins) is listed once.
        if (std::find(reached.begin(), reached.end(), relation->child) != reached.end())
            continue;
        reached.push_back(relation->child);
        collectReached(relation->child, reached, context);
    }
}

class BusyScope {
public:
    BusyScope() { StoreHooks::setBusy(true); }
    ~BusyScope() { StoreHooks::setBusy(false); }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
};

} // namespace

struct RelationManager::Impl {
    // What went wrong in a cascade, for its message.
    struct Failure {
        enum Kind { None, Begin, Work, Quiet } kind = None;
        QString file;
        QString text;
    };

    // Begins one transaction holding the write lock of every file given,
    // taken in that order (the same order everywhere, so two cascades never
    // wait on each other in a circle), each waiting at most the lock wait.
    bool begin(const std::vector<FileManager *> &files, Failure &failure);
    // Deletes, children first, every record below the parent rows that
    // `parentWhere` (a condition on `parentTable` using ?1) selects.
    bool deleteBelow(DataContext &context, TableId parent, const QString &parentTable, const QString &parentWhere,
                     qint64 position, Failure &failure);
    // Gives every child holding `oldValue` in its link the new value, recursively.
    bool updateBelow(DataContext &context, TableId parent, int parentField, qint32 oldValue, qint32 newValue,
                     Failure &failure);

    // Deleting a person also deletes what names it outside its own
    // records: the relationships naming it on either side and the pins on
    // its pictures (other persons' pins included), before the pictures go.
    bool deleteMentions(DataContext &context, qint64 position, Failure &failure);
    // A person's new title reaches the copies of it kept in relationships.
    bool carryTitle(DataContext &context, qint32 person, const QString &title, Failure &failure);

    // Runs the statements where the context keeps its tables.
    std::unique_ptr<store::CascadeRunner> runner;
};

RelationManager::RelationManager(DataContext &context, FileManager &file)
    : m_context(context), m_file(file), m_impl(std::make_unique<Impl>())
{
    if (context.m_impl->server)
        m_impl->runner = store::serverCascade(*context.m_impl->server);
    else
        m_impl->runner = store::fileCascade(context);
}

RelationManager::~RelationManager() = default;

void RelationManager::open(bool related)
{
    m_file.open();
    if (related) {
        for (TableId child : reachedTables())
            m_context.file(child).open();
    }
}

void RelationManager::close(bool related)
{
    m_file.close();
    if (related) {
        for (TableId child : reachedTables())
            m_context.file(child).close();
    }
}

std::vector<TableId> RelationManager::reachedTables() const
{
    std::vector<TableId> reached;
    if (const auto table = tableOf(m_file.def()))
        collectReached(*table, reached);
    return reached;
}

namespace {

using store::tableName;

QString messageName(const FileManager &file)
{
    return QString::fromLatin1(file.def().messageName);
}

} // namespace

bool RelationManager::Impl::begin(const std::vector<FileManager *> &files, Failure &failure)
{
    for (FileManager *file : files) {
        if (file->isDamaged()) {
            failure = {Failure::Begin, messageName(*file), QStringLiteral("the file is damaged")};
            return false;
        }
    }
    FileManager *failed = nullptr;
    const int rc = runner->begin(files, &failed);
    if (rc != SQLITE_OK) {
        failure = {Failure::Begin, messageName(*failed), runner->errorText(rc)};
        runner->rollback();
        return false;
    }
    return true;
}

bool RelationManager::Impl::deleteBelow(DataContext &context, TableId parent, const QString &parentTable,
                                        const QString &parentWhere, qint64 position, Failure &failure)
{
    for (const Relation *relation : relationsOf(parent, &context)) {
        FileManager &child = context.file(relation->child);
        const QString childTable = tableName(child);
        const QString childWhere =
            quoted(child.def().fields[size_t(relation->childField)].name) + QLatin1String(" IN (SELECT ") +
            quoted(tableDef(parent).fields[size_t(relation->parentField)].name) + QLatin1String(" FROM ") +
            parentTable + QLatin1String(" WHERE ") + parentWhere + QLatin1Char(')');
        // The children's own children go first.
        if (!deleteBelow(context, relation->child, childTable, childWhere, position, failure))
            return false;
        const int rc =
            runner->run(QLatin1String("DELETE FROM ") + childTable + QLatin1String(" WHERE ") + childWhere, {position});
        if (rc != SQLITE_OK) {
            failure = {Failure::Work, messageName(child), runner->errorText(rc)};
            return false;
        }
    }
    return true;
}

bool RelationManager::Impl::updateBelow(DataContext &context, TableId parent, int parentField, qint32 oldValue,
                                        qint32 newValue, Failure &failure)
{
    for (const Relation *relation : relationsOf(parent, &context)) {
        if (relation->parentField != parentField)
            continue;
        FileManager &child = context.file(relation->child);
        const QString field = quoted(child.def().fields[size_t(relation->childField)].name);
        const int rc = runner->run(QLatin1String("UPDATE ") + tableName(child) + QLatin1String(" SET ") + field +
                                       QLatin1String("=?2 WHERE ") + field + QLatin1String("=?1"),
                                   {oldValue, newValue});
        if (rc != SQLITE_OK) {
            failure = {Failure::Work, messageName(child), runner->errorText(rc)};
            return false;
        }
        if (!updateBelow(context, relation->child, relation->childField, oldValue, newValue, failure))
            return false;
    }
    return true;
}

bool RelationManager::Impl::deleteMentions(DataContext &context, qint64 position, Failure &failure)
{
    FileManager &persons = context.persons();
    FileManager &pictures = context.pictures();
    FileManager &pins = context.pins();
    FileManager &relationships = context.relationships();
    const QString person = QLatin1String("(SELECT ") + quoted(tableDef(TableId::Persons).fields[Per::ID_PERSON].name) +
                           QLatin1String(" FROM ") + tableName(persons) + QLatin1String(" WHERE ") +
                           runner->positionColumn() + QLatin1String("=?1)");
    const QString picturesOfPerson = QLatin1String("(SELECT ") + quoted("ID_PICTURE") + QLatin1String(" FROM ") +
                                     tableName(pictures) + QLatin1String(" WHERE ") + quoted("ID_PERSON") +
                                     QLatin1String(" IN ") + person + QLatin1Char(')');
    int rc = runner->run(QLatin1String("DELETE FROM ") + tableName(pins) + QLatin1String(" WHERE ") +
                             quoted("ID_PICTURE") + QLatin1String(" IN ") + picturesOfPerson,
                         {position});
    if (rc != SQLITE_OK) {
        failure = {Failure::Work, messageName(pins), runner->errorText(rc)};
        return false;
    }
    rc = runner->run(QLatin1String("DELETE FROM ") + tableName(relationships) + QLatin1String(" WHERE ") +
                         quoted("ID_PERSON") + QLatin1String(" IN ") + person + QLatin1String(" OR ") +
                         quoted("ID_RELATED") + QLatin1String(" IN ") + person,
                     {position});
    if (rc != SQLITE_OK) {
        failure = {Failure::Work, messageName(relationships), runner->errorText(rc)};
        return false;
    }
    return true;
}

bool RelationManager::Impl::carryTitle(DataContext &context, qint32 person, const QString &title, Failure &failure)
{
    FileManager &relationships = context.relationships();
    const QString table = tableName(relationships);
    for (const auto &[titleField, personField] : {std::pair{"TITLE", "ID_RELATED"}, std::pair{"TITLE_PARENT", "ID_PERSON"}}) {
        const int rc = runner->run(QLatin1String("UPDATE ") + table + QLatin1String(" SET ") + quoted(titleField) +
                                       QLatin1String("=?1 WHERE ") + quoted(personField) + QLatin1String("=?2"),
                                   title, person);
        if (rc != SQLITE_OK) {
            failure = {Failure::Work, messageName(relationships), runner->errorText(rc)};
            return false;
        }
    }
    return true;
}

StoreStatus RelationManager::deleteRecord(bool confirm)
{
    ErrorManager &errors = ErrorManager::instance();
    if (confirm && errors.throwMessage(Msg::ConfirmDelete) != MessageButton::Yes)
        return StoreStatus::Cancelled;

    const std::optional<TableId> table = tableOf(m_file.def());
    std::vector<TableId> reached;
    if (table)
        collectReached(*table, reached, &m_context);
    const bool isPersons = table == TableId::Persons;

    for (;;) {
        Impl::Failure failure;
        {
            BusyScope busy;
            [&] {
                std::vector<FileManager *> files{&m_file};
                for (TableId child : reached)
                    files.push_back(&m_context.file(child));
                if (isPersons)
                    files.push_back(&m_context.relationships());
                for (FileManager *file : files) {
                    if (!file->ensureOpened()) {
                        failure = {Impl::Failure::Quiet, messageName(*file), file->lastErrorText()};
                        return;
                    }
                }
                const qint64 position = m_file.buffer().position();
                if (position == 0) {
                    failure = {Impl::Failure::Work, messageName(m_file), QStringLiteral("Record Not Available")};
                    return;
                }
                if (!m_impl->begin(files, failure))
                    return;
                if (isPersons && !m_impl->deleteMentions(m_context, position, failure)) {
                    m_impl->runner->rollback();
                    return;
                }
                if (table &&
                    !m_impl->deleteBelow(m_context, *table, tableName(m_file),
                                         m_impl->runner->positionColumn() + QLatin1String("=?1"), position, failure)) {
                    m_impl->runner->rollback();
                    return;
                }
                const StoreStatus status = m_file.deleteCurrent();
                if (status != StoreStatus::Ok) {
                    failure = {Impl::Failure::Work, messageName(m_file), m_file.lastErrorText()};
                    m_file.buffer().setPosition(position);
                    m_impl->runner->rollback();
                    return;
                }
                const int rc = m_impl->runner->commit();
                if (rc != SQLITE_OK) {
                    failure = {Impl::Failure::Work, messageName(m_file), m_impl->runner->errorText(rc)};
                    m_file.buffer().setPosition(position);
                    m_impl->runner->rollback();
                }
            }();
        }
        switch (failure.kind) {
        case Impl::Failure::None:
            return StoreStatus::Ok;
        case Impl::Failure::Quiet:
            return StoreStatus::Failed;
        case Impl::Failure::Begin:
            errors.throwMessage(Msg::TransactionCancelled, {failure.file, failure.text, {}, {}});
            return StoreStatus::Failed;
        case Impl::Failure::Work:
            errors.throwMessage(Msg::DeleteError, {failure.file, failure.text, {}, {}});
            if (errors.throwMessage(Msg::RetryDelete) != MessageButton::Yes)
                return StoreStatus::Failed;
            break;
        }
    }
}

StoreStatus RelationManager::update() { return rewrite(nullptr); }

StoreStatus RelationManager::update(const Record &readAs) { return rewrite(&readAs); }

StoreStatus RelationManager::rewrite(const Record *readAs)
{
    const std::optional<TableId> table = tableOf(m_file.def());
    const std::vector<const Relation *> relations = relationsOf(table);
    const bool isPersons = table == TableId::Persons;
    if (!readAs && relations.empty())
        return m_file.update();
    if (!m_file.ensureOpened())
        return StoreStatus::Failed;
    if (m_file.isDamaged() || m_file.buffer().position() == 0)
        return m_file.update(); // reports why nothing is written

    // Every file the rewrite may reach is opened before the transaction
    // begins: opening may create a file, which takes a transaction of its own.
    if (isPersons && !m_context.relationships().ensureOpened())
        return StoreStatus::Failed;
    if (!relations.empty()) {
        Record wanted = m_file.buffer();
        const bool linkChanged = m_file.fetchPosition(wanted.position()) == StoreStatus::Ok &&
                                 std::any_of(relations.begin(), relations.end(), [&](const Relation *relation) {
                                     return m_file.buffer().number(relation->parentField) !=
                                            wanted.number(relation->parentField);
                                 });
        m_file.buffer() = wanted;
        if (linkChanged) {
            std::vector<TableId> reached;
            collectReached(*table, reached, &m_context);
            for (TableId child : reached) {
                if (!m_context.file(child).ensureOpened())
                    return StoreStatus::Failed;
            }
        }
    }

    ErrorManager &errors = ErrorManager::instance();
    Impl::Failure failure;
    BusyScope busy;
    // The record is read and compared inside the transaction that rewrites
    // it, so no other writer comes in between.
    if (!m_impl->begin({&m_file}, failure)) {
        errors.throwMessage(Msg::TransactionCancelled, {failure.file, failure.text, {}, {}});
        return StoreStatus::Failed;
    }
    Record stored(m_file.def());
    const StoreStatus read = [&] {
        Record wanted = m_file.buffer();
        const StoreStatus status = m_file.fetchPosition(wanted.position());
        stored = m_file.buffer();
        m_file.buffer() = wanted;
        return status;
    }();
    if (read != StoreStatus::Ok) {
        m_impl->runner->rollback();
        return m_file.update(); // reports the missing record or the failure
    }
    if (readAs && !stored.sameValuesButBlobs(*readAs)) {
        m_impl->runner->rollback();
        m_file.buffer() = stored;
        return StoreStatus::Changed;
    }

    std::vector<int> changed;
    for (const Relation *relation : relations) {
        const int field = relation->parentField;
        if (stored.number(field) != m_file.buffer().number(field) &&
            std::find(changed.begin(), changed.end(), field) == changed.end())
            changed.push_back(field);
    }
    const bool renamed = isPersons && stored.text(Per::TITLE) != m_file.buffer().text(Per::TITLE);

    // The files the rewrite reaches, locked after the record's own.
    std::vector<FileManager *> files;
    if (!changed.empty()) {
        std::vector<TableId> reached;
        collectReached(*table, reached, &m_context);
        for (TableId child : reached)
            files.push_back(&m_context.file(child));
    }
    if (renamed)
        files.push_back(&m_context.relationships());
    for (FileManager *file : files) {
        // Opened above; a link changed by another program meanwhile may reach one that is not.
        const bool ok = file->isOpened() && !file->isDamaged();
        const int rc = ok ? m_impl->runner->lockForWrite(*file) : SQLITE_ERROR;
        if (!ok || rc != SQLITE_OK) {
            const QString text = ok ? m_impl->runner->errorText(rc)
                                    : (file->isDamaged() ? QStringLiteral("the file is damaged")
                                                         : QStringLiteral("the file is not open"));
            m_impl->runner->rollback();
            errors.throwMessage(Msg::TransactionCancelled, {messageName(*file), text, {}, {}});
            return StoreStatus::Failed;
        }
    }
    for (int field : changed) {
        if (!m_impl->updateBelow(m_context, *table, field, stored.number(field), m_file.buffer().number(field),
                                 failure)) {
            m_impl->runner->rollback();
            errors.throwMessage(Msg::PutError, {failure.file, failure.text, {}, {}});
            return StoreStatus::Failed;
        }
    }
    if (renamed &&
        !m_impl->carryTitle(m_context, stored.number(Per::ID_PERSON), m_file.buffer().text(Per::TITLE), failure)) {
        m_impl->runner->rollback();
        errors.throwMessage(Msg::PutError, {failure.file, failure.text, {}, {}});
        return StoreStatus::Failed;
    }
    const StoreStatus status = m_file.update();
    if (status != StoreStatus::Ok) {
        m_impl->runner->rollback();
        return status;
    }
    const int rc = m_impl->runner->commit();
    if (rc != SQLITE_OK) {
        const QString text = m_impl->runner->errorText(rc);
        m_impl->runner->rollback();
        errors.throwMessage(Msg::PutError, {messageName(m_file), text, {}, {}});
        return StoreStatus::Failed;
    }
    return StoreStatus::Ok;
}

} // namespace trelvane
