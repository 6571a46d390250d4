/*
 * Keeps, for each window, an ordered list of filter objects in a Record that is a named direct
 * child of the window; the Record is found again by that name and created on the first push. Every
 * lookup first drops entries whose object has been destroyed, so isTop, pop and filters never
 * report dead filters. pop removes a filter only while it is the last entry, which gives last-in,
 * first-out removal; forget removes every matching entry wherever it stands.
 */
#include "input/windowfilterstack.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace trelvane::WindowFilterStack {

namespace {
// The record lives in a child object of the window, so it goes with it.
class Record : public QObject {
public:
    explicit Record(QWidget *window) : QObject(window) { setObjectName(name()); }
    static QString name() { return QStringLiteral("trelvane_filter_stack"); }

    // QPointer entries turn null when their filter is destroyed; prune then drops them.
    QList<QPointer<QObject>> filters;

    void prune()
    {
        filters.removeIf([](const QPointer<QObject> &p) { return p.isNull(); });
    }
};

Record *find(const QWidget *window)
{
    if (!window)
        return nullptr;
    Record *record = window->findChild<Record *>(Record::name(), Qt::FindDirectChildrenOnly);
    if (record)
        record->prune();
    return record;
}
} // namespace

void push(QWidget *window, QObject *filter)
{
    if (!window || !filter)
        return;
    Record *record = find(window);
    if (!record)
        record = new Record(window);
    record->filters.append(filter);
}

bool isTop(const QWidget *window, const QObject *filter)
{
    const Record *record = find(window);
    return record && !record->filters.isEmpty() && record->filters.constLast() == filter;
}

bool pop(QWidget *window, QObject *filter)
{
    if (!isTop(window, filter))
        return false;
    // find cannot return null here, since isTop returned true only when a record exists.
    find(window)->filters.removeLast();
    return true;
}

void forget(QWidget *window, QObject *filter)
{
    if (Record *record = find(window))
        record->filters.removeIf([filter](const QPointer<QObject> &p) { return p == filter; });
}

QList<QObject *> filters(const QWidget *window)
{
    QList<QObject *> list;
    if (const Record *record = find(window)) {
        for (const QPointer<QObject> &p : record->filters)
            list.append(p.data());
    }
    return list;
}

} // namespace trelvane::WindowFilterStack
