#pragma once
// The program's event filters on one window, in the order they were installed.
// Filters that take over a window's events (wheel scrolling, gestures) are
// undone last in, first out: a filter may only come off while it is the
// latest one on its window. GUI thread only.

#include <QList>

class QObject;
class QWidget;

namespace trelvane::WindowFilterStack {

// Records `filter` as the latest filter on `window`. The caller installs the
// filter itself.
void push(QWidget *window, QObject *filter);

// True when `filter` is the latest filter recorded on `window`.
bool isTop(const QWidget *window, const QObject *filter);

// Takes `filter` off the record when it is the latest one; returns whether it did.
bool pop(QWidget *window, QObject *filter);

// Takes `filter` off the record wherever it stands (for a filter object that
// is being destroyed).
void forget(QWidget *window, QObject *filter);

// The filters recorded on `window`, the earliest first.
QList<QObject *> filters(const QWidget *window);

} // namespace trelvane::WindowFilterStack
