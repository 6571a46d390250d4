/*
 * Recognises right-button gestures for one window. The static list records setup order, and only
 * its last entry acts. Each object filters the events of the whole application: moves feed the
 * tracker, a right press on the object's own window begins a gesture, and a right release anywhere
 * ends it and calls takeGesture. WindowFilterStack push and pop make this filter nest with the
 * window's wheel filter.
 */
#include "input/mousegestureclass.h"

#include "input/windowfilterstack.h"
#include "base/messages.h"

#include <QApplication>
#include <QList>
#include <QMouseEvent>
#include <QWidget>

namespace trelvane {

namespace {
// Objects set up and not yet killed, the latest last: the last one is current.
QList<MouseGestureClass *> &installedObjects()
{
    static QList<MouseGestureClass *> objects;
    return objects;
}
} // namespace

MouseGestureClass::MouseGestureClass(QObject *parent) : QObject(parent) {}

// When kill refuses because a later filter is on top, the object is still torn down in full. qApp
// is checked because the object can outlive the application object.
MouseGestureClass::~MouseGestureClass()
{
    if (!kill()) {
        // A later filter is still on the window; this object goes anyway.
        if (m_window)
            WindowFilterStack::forget(m_window, this);
        installedObjects().removeAll(this);
        if (qApp)
            qApp->removeEventFilter(this);
    }
}

MouseGestureClass *MouseGestureClass::current()
{
    const auto &objects = installedObjects();
    return objects.isEmpty() ? nullptr : objects.constLast();
}

bool MouseGestureClass::isCurrent() const { return current() == this; }

void MouseGestureClass::init(QWidget *window, const quint8 *gestureSwitch)
{
    // If kill refuses here, m_installed stays true and init returns, leaving the object on its old
    // window.
    if (m_installed)
        kill();
    if (!window || m_installed)
        return;
    m_window = window;
    m_switch = gestureSwitch;
    // A fresh tracker, so nothing drawn on an earlier window carries over.
    m_tracker = GestureTracker();
    installedObjects().append(this);
    qApp->installEventFilter(this);
    WindowFilterStack::push(window, this);
    m_installed = true;
}

bool MouseGestureClass::kill()
{
    if (!m_installed)
        return true;
    // A false result from pop means a later filter is still on the window, so everything stays as
    // it is.
    if (m_window && !WindowFilterStack::pop(m_window, this))
        return false;
    qApp->removeEventFilter(this);
    installedObjects().removeAll(this);
    m_installed = false;
    return true;
}

// Compares top-level windows, so a press on any child widget of the window counts.
bool MouseGestureClass::onWindow(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && m_window && widget->window() == m_window;
}

void MouseGestureClass::takeGesture()
{
    if (m_tracker.gesture() == u"6167")
        Messages::show(QStringLiteral("About"), QStringLiteral("xMouseGestures v1.0"));
    Q_EMIT gestureTaken(m_tracker.gesture(), m_modifiers);
}

bool MouseGestureClass::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    // Earlier objects keep their application filters but ignore every event; only the current one
    // acts.
    if (!m_installed || !isCurrent() || (m_switch && *m_switch == 0) || !watched->isWidgetType())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // A widget under a pressed button receives the moves until the release,
    // so each event is seen once, by the widget it is addressed to.
    const QPoint global = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseMove) {
        // Once a gesture has begun, moves over any widget still count, so the path can leave the
        // window.
        if (m_tracker.isDrawing() || onWindow(watched))
            m_tracker.moveTo(global);
        return false;
    }
    if (mouse->button() != Qt::RightButton)
        return false;
    if (type == QEvent::MouseButtonPress) {
        if (onWindow(watched)) {
            m_tracker.moveTo(global);
            m_tracker.begin();
        }
        return false;
    }
    // The release position is added first, so the last stretch of the path still makes a step.
    // end() is false when no gesture began here, for example after a right press outside the
    // window.
    m_tracker.moveTo(global);
    if (m_tracker.end()) {
        m_modifiers = mouse->modifiers();
        takeGesture();
    }
    return false;
}

} // namespace trelvane
