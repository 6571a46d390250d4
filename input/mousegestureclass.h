#pragma once
// Mouse gestures drawn with the right button held down on a window of the
// program (see input/core/gesturetracker.h for the directions). One object
// serves one window; the object set up last is the current one for the whole
// program and the only one that recognises gestures, and only those drawn on
// its own window. When it is killed the one set up before it becomes current
// again. Its filter on the window nests with the other filters of the window
// (wheel scrolling): it comes off last in, first out. Every event passes on
// unchanged. GUI thread only.

#include "input/core/gesturetracker.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace trelvane {

class MouseGestureClass : public QObject {
    Q_OBJECT
public:
    explicit MouseGestureClass(QObject *parent = nullptr);
    ~MouseGestureClass() override; // kill()

    // Sets the object up for `window` and makes it current. `gestureSwitch`,
    // when given, must outlive the object: while it holds 0 no gesture is
    // recognised. (The drawn trail and the system's mouse-trail option are
    // not offered: the program's only user leaves both off.)
    void init(QWidget *window, const quint8 *gestureSwitch = nullptr);
    // Undoes init. Returns false (and stays set up) while a filter installed
    // on the window after this one is still on it.
    bool kill();

    bool isInstalled() const { return m_installed; }
    bool isCurrent() const;
    QString gesture() const { return m_tracker.gesture(); }
    // The keyboard modifiers held when the last gesture was completed.
    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }

    static MouseGestureClass *current();

Q_SIGNALS:
    // A gesture has been completed on the window (after the base behaviour).
    void gestureTaken(const QString &gesture, Qt::KeyboardModifiers modifiers);

protected:
    // Called when a gesture is finished. The base behaviour shows the About
    // message on "6167", then reports the gesture through gestureTaken.
    virtual void takeGesture();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onWindow(QObject *watched) const;

    QPointer<QWidget> m_window;
    const quint8 *m_switch = nullptr;
    bool m_installed = false;
    GestureTracker m_tracker;
    Qt::KeyboardModifiers m_modifiers;
};

} // namespace trelvane
