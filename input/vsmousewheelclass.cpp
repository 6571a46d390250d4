/*
 * Takes over the vertical mouse wheel on one window. init registers the window's scrollable
 * controls, installs an application-wide filter and pushes the object onto WindowFilterStack.
 * eventFilter takes every vertical wheel event inside the window, adds it up into whole notches
 * and scrolls one target control once per notch. The target is the registered control under the
 * mouse, otherwise the one holding the focus, otherwise the first visible one. Impl holds the
 * window, the controls and the flags shared by these steps.
 */
#include "input/vsmousewheelclass.h"

#include "input/windowfilterstack.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTreeView>
#include <QWheelEvent>
#include <QWidget>

namespace trelvane {

namespace {

enum class Kind { None, Text, List, Image, Spin };

// 120 is Qt's angle delta for one standard wheel notch.
constexpr int NotchDelta = 120;

// The property is tested first, so an image view that is also an item view counts as Image.
Kind kindOf(const QWidget *w)
{
    if (w->property("trelvaneImageView").toBool())
        return Kind::Image;
    if (qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QComboBox *>(w))
        return Kind::List;
    // A spin, date or time box holds a value the wheel must never change.
    if (qobject_cast<const QAbstractSpinBox *>(w))
        return Kind::Spin;
    // Multi-line text only: a one-line entry has nothing to scroll, and
    // taking the focus into it would run its leave and focus handling.
    if (qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w))
        return Kind::Text;
    return Kind::None;
}

// With no current row, a step down picks the model's first row and a step up picks nothing. Trees
// use indexBelow and indexAbove so the step crosses expanded branches; other views stay in the
// same parent and column.
QModelIndex neighbourRow(const QAbstractItemView *view, const QModelIndex &current, bool down)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return {};
    if (!current.isValid()) {
        const QModelIndex first = model->index(0, 0, view->rootIndex());
        return down ? first : QModelIndex();
    }
    if (const auto *tree = qobject_cast<const QTreeView *>(view))
        return down ? tree->indexBelow(current) : tree->indexAbove(current);
    const int row = current.row() + (down ? 1 : -1);
    if (row < 0 || row >= model->rowCount(current.parent()))
        return {};
    return model->index(row, current.column(), current.parent());
}

} // namespace

struct VsMouseWheelClass::Impl {
    QPointer<QWidget> window;
    QList<QPointer<QWidget>> controls; // registration order
    bool installed = false;            // handling wheel events of `window`
    bool onStack = false;              // recorded in the window's filter stack
    bool forwarding = false;           // sending a wheel event of our own
    int pendingDelta = 0;              // part of a notch not yet acted on

    // The climb stops at any window boundary, so widgets of a separate window parented under this
    // one are not counted.
    bool insideWindow(const QWidget *w) const
    {
        for (const QWidget *p = w; p; p = p->parentWidget()) {
            if (p == window)
                return true;
            if (p->isWindow())
                return false;
        }
        return false;
    }

    // Climbing from the widget means a wheel over a list's viewport finds the list itself. A null
    // widget gives nullptr, which covers the case where no widget has the focus.
    QWidget *registeredAncestor(QWidget *w) const
    {
        for (QWidget *p = w; p && insideWindow(p); p = p->parentWidget()) {
            if (controls.contains(p))
                return p;
        }
        return nullptr;
    }

    QWidget *target(QWidget *underMouse) const
    {
        if (QWidget *c = registeredAncestor(underMouse); c && c->isVisible())
            return c;
        if (QWidget *c = registeredAncestor(QApplication::focusWidget()); c && c->isVisible())
            return c;
        for (const QPointer<QWidget> &c : controls) {
            if (c && c->isVisible())
                return c;
        }
        return nullptr;
    }

    // Each notch moves the text cursor one line with an Up or Down key press and release; the
    // control also takes the focus.
    void scrollText(QWidget *control, Direction direction)
    {
        control->setFocus(Qt::OtherFocusReason);
        const int key = direction == Up ? Qt::Key_Up : Qt::Key_Down;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &release);
    }

    void scrollList(QWidget *control, Direction direction)
    {
        const bool down = direction == Down;
        // Combination boxes step their current index and stop at either end, without wrapping.
        if (auto *combo = qobject_cast<QComboBox *>(control)) {
            const int row = combo->currentIndex() + (down ? 1 : -1);
            if (row >= 0 && row < combo->count())
                combo->setCurrentIndex(row);
            return;
        }
        auto *view = qobject_cast<QAbstractItemView *>(control);
        if (!view)
            return;
        // Views marked as page-loaded scroll by one scroll-bar step instead of moving the current
        // row.
        if (view->property("trelvanePageLoaded").toBool()) {
            view->verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                                          : QAbstractSlider::SliderSingleStepSub);
            return;
        }
        QItemSelectionModel *selection = view->selectionModel();
        if (!selection)
            return;
        const QModelIndex next = neighbourRow(view, selection->currentIndex(), down);
        if (!next.isValid())
            return; // before the first or after the last row: nothing moves
        // Without selection only the current row moves; otherwise the selection follows it by row
        // or by column, as the view selects.
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
        if (view->selectionMode() == QAbstractItemView::NoSelection)
            flags = QItemSelectionModel::NoUpdate;
        else if (view->selectionBehavior() == QAbstractItemView::SelectRows)
            flags |= QItemSelectionModel::Rows;
        else if (view->selectionBehavior() == QAbstractItemView::SelectColumns)
            flags |= QItemSelectionModel::Columns;
        selection->setCurrentIndex(next, flags);
        view->scrollTo(next);
    }

    void scrollImage(QWidget *control, Direction direction)
    {
        // A control offering scrollStep(int) gets the direction's enum value. Any other control
        // gets a one-notch wheel event at its centre, and `forwarding` lets that event pass
        // through this filter.
        if (control->metaObject()->indexOfMethod("scrollStep(int)") >= 0) {
            QMetaObject::invokeMethod(control, "scrollStep", Qt::DirectConnection, Q_ARG(int, int(direction)));
            return;
        }
        const QPointF at = QRectF(control->rect()).center();
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, direction == Up ? NotchDelta : -NotchDelta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        forwarding = true;
        QCoreApplication::sendEvent(control, &wheel);
        forwarding = false;
    }

    // Each notch is one scroll step. Spin boxes still take the event, so the wheel never changes
    // their value.
    void scroll(QWidget *control, Direction direction, int turns)
    {
        const Kind kind = kindOf(control);
        for (int i = 0; i < turns && control; ++i) {
            switch (kind) {
            case Kind::Text:
                scrollText(control, direction);
                break;
            case Kind::List:
                scrollList(control, direction);
                break;
            case Kind::Image:
            case Kind::None:
                scrollImage(control, direction);
                break;
            case Kind::Spin:
                return; // the turn is taken and nothing moves
            }
        }
    }
};

VsMouseWheelClass::VsMouseWheelClass(QObject *parent)
    : QObject(parent)
    , d(new Impl)
{
}

// kill leaves onStack set when a later filter sat on top of this one; forget removes that entry
// before the object goes.
VsMouseWheelClass::~VsMouseWheelClass()
{
    kill();
    if (d->onStack && d->window)
        WindowFilterStack::forget(d->window, this);
    if (qApp)
        qApp->removeEventFilter(this);
    delete d;
}

void VsMouseWheelClass::init(QWidget *window)
{
    if (d->installed)
        kill();
    if (!window)
        return;
    // The object stayed recorded on an earlier window after a refused pop, so that entry and the
    // application filter are removed first.
    if (d->onStack && d->window) {
        // Left inert on an earlier window because a later filter sat on top.
        WindowFilterStack::forget(d->window, this);
        d->onStack = false;
        qApp->removeEventFilter(this);
    }
    d->window = window;
    d->controls.clear();
    // findChildren searches all levels. insideWindow drops widgets that belong to other top-level
    // windows, and addControl applies the kind and ancestor checks.
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (d->insideWindow(child))
            addControl(child, false);
    }
    // A window with no scrollable control is not taken over at all.
    if (d->controls.isEmpty()) {
        d->window = nullptr;
        return;
    }
    qApp->installEventFilter(this);
    WindowFilterStack::push(window, this);
    d->onStack = true;
    d->installed = true;
    d->pendingDelta = 0;
}

void VsMouseWheelClass::kill()
{
    if (d->installed && d->window && WindowFilterStack::pop(d->window, this)) {
        qApp->removeEventFilter(this);
        d->onStack = false;
    }
    // When a later filter is still on top, this one stays recorded but inert
    // until it is destroyed or initialised again.
    d->installed = false;
    d->controls.clear();
    d->pendingDelta = 0;
}

// Duplicates are rejected. `force` skips the kind and ancestor checks, so a plain widget can be
// registered too; its kind is None, and it is scrolled like an image.
bool VsMouseWheelClass::addControl(QWidget *control, bool force)
{
    if (!control || d->controls.contains(control))
        return false;
    if (!force) {
        if (kindOf(control) == Kind::None)
            return false;
        // The inner parts of a compound control (the editor of a combination
        // or spin box, the viewport of a list) belong to the control itself.
        for (QWidget *p = control->parentWidget(); p && p != d->window && !p->isWindow(); p = p->parentWidget()) {
            if (kindOf(p) != Kind::None)
                return false;
        }
    }
    d->controls.append(control);
    return true;
}

bool VsMouseWheelClass::isInstalled() const { return d->installed; }

QList<QWidget *> VsMouseWheelClass::controls() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &c : d->controls) {
        if (c)
            list.append(c);
    }
    return list;
}

bool VsMouseWheelClass::eventFilter(QObject *watched, QEvent *event)
{
    // `forwarding` keeps the wheel event this object sends itself from being caught again.
    if (event->type() != QEvent::Wheel || !d->installed || d->forwarding || !d->window)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !d->insideWindow(widget))
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    // A sideways turn (a tilting wheel, a touchpad) is not a notch up or down:
    // it goes on to the control under the mouse as it came.
    if (wheel->angleDelta().y() == 0)
        return false;
    // The event is consumed even when no notch is complete yet or no target exists. Example:
    // touchpad deltas of 40, 40 and 40 give 0, 0 and then 1 turn, leaving 0 pending. A delta of
    // -130 gives -1 turn, because the division truncates toward zero, and leaves -10 pending.
    wheel->accept();
    d->pendingDelta += wheel->angleDelta().y();
    const int turns = d->pendingDelta / NotchDelta;
    if (turns == 0)
        return true;
    d->pendingDelta -= turns * NotchDelta;
    if (QWidget *target = d->target(widget))
        d->scroll(target, turns < 0 ? Down : Up, qAbs(turns));
    return true;
}

} // namespace trelvane
