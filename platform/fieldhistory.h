#pragma once
// Field history: a copy of the record taken when a form opens, and the
// controls whose value the history key (Ctrl+H) may restore from it.

#include "data/record.h"

#include <QHash>
#include <QPointer>
#include <functional>

class QWidget;

namespace trelvane {

class FieldHistory {
public:
    // Shows a field of the history copy in its control.
    using Restorer = std::function<void(const Record &history)>;

    explicit FieldHistory(const Record &copy) : m_copy(copy) {}

    const Record &copy() const { return m_copy; }
    void setCopy(const Record &copy) { m_copy = copy; }

    // Registers `control` as a field with history; `restore` puts the
    // history copy's value of its field on screen.
    void add(QWidget *control, Restorer restore);
    bool has(const QWidget *control) const;

    // Restores the field of `control` (or of the registered control that
    // contains it) from the copy. Returns false, changing nothing, when the
    // control has no history.
    bool restore(QWidget *control) const;

private:
    Record m_copy;
    QHash<const QWidget *, Restorer> m_restorers;
};

} // namespace trelvane
