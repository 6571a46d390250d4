#include "platform/fieldhistory.h"

#include <QWidget>

namespace trelvane {

void FieldHistory::add(QWidget *control, Restorer restore) { m_restorers.insert(control, std::move(restore)); }

bool FieldHistory::has(const QWidget *control) const { return m_restorers.contains(control); }

bool FieldHistory::restore(QWidget *control) const
{
    // The focus may sit in an inner widget (the line edit of a spin box).
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        const auto it = m_restorers.constFind(w);
        if (it != m_restorers.constEnd()) {
            it.value()(m_copy);
            return true;
        }
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace trelvane
