/*
 * Lays a window's controls out from design coordinates. The constructor converts the design size
 * to pixels with the window font's dialog units and makes it the minimum and initial size; place
 * converts each control's rectangle the same way and keeps it. apply scales from those pixel
 * rectangles for the current window size, and the event filter calls it on each resize of the
 * window.
 */
#include "platform/resizer.h"

#include "platform/dialogunits.h"

#include <QEvent>
#include <QWidget>

namespace trelvane {

Resizer::Resizer(QWidget *window, QSize designSize)
    : QObject(window)
    , m_window(window)
{
    const DialogUnits units(window->font());
    m_designPixels = units.size(designSize.width(), designSize.height());
    window->setMinimumSize(m_designPixels);
    window->resize(m_designPixels);
    window->installEventFilter(this);
}

Resizer::~Resizer()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void Resizer::place(QWidget *control, QRect designRect, Rule rule)
{
    const DialogUnits units(m_window->font());
    const QRect pixels = units.rect(designRect.x(), designRect.y(), designRect.width(), designRect.height());
    // Placing a control again replaces its rectangle and rule instead of adding a second entry.
    for (Placed &placed : m_placed) {
        if (placed.control == control) {
            placed.design = pixels;
            placed.rule = rule;
            apply();
            return;
        }
    }
    m_placed.push_back({control, pixels, rule});
    apply();
}

QRect Resizer::designPixels(QWidget *control) const
{
    for (const Placed &placed : m_placed) {
        if (placed.control == control)
            return placed.design;
    }
    return {};
}

void Resizer::apply()
{
    // An empty design size is skipped, which also keeps the divisions below from dividing by zero.
    if (!m_window || m_designPixels.isEmpty())
        return;
    // Never smaller than the design size: the minimum size holds the window there,
    // but a layout pass may run before the first resize.
    const double sx = qMax(1.0, double(m_window->width()) / m_designPixels.width());
    const double sy = qMax(1.0, double(m_window->height()) / m_designPixels.height());
    for (const Placed &placed : m_placed) {
        // A control that has been destroyed is null through its QPointer and is skipped but stays
        // in the list.
        if (!placed.control)
            continue;
        const QRect &d = placed.design;
        const int x = qRound(d.x() * sx);
        const int y = qRound(d.y() * sy);
        switch (placed.rule) {
        case Rule::Move:
            placed.control->setGeometry(x, y, d.width(), d.height());
            break;
        case Rule::StretchWidth:
            placed.control->setGeometry(x, y, qRound(d.width() * sx), d.height());
            break;
        case Rule::Stretch:
            placed.control->setGeometry(x, y, qRound(d.width() * sx), qRound(d.height() * sy));
            break;
        }
    }
}

bool Resizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        apply();
    // The event is passed on, not consumed, so the window still handles its resize.
    return QObject::eventFilter(watched, event);
}

} // namespace trelvane
