#pragma once
// Wheel scrolling of the control under the mouse. Every window of the program
// carries one: installed when the window has been set up, removed when it closes.
//
// Registered controls: lists (QAbstractItemView), combination boxes
// (QComboBox), text controls (QLineEdit, QTextEdit, QPlainTextEdit), spin
// boxes (QAbstractSpinBox: spin, date and time boxes) and the program's image
// view (any widget with the dynamic
// property "trelvaneImageView" set to true). A list whose model loads its rows
// page by page carries the dynamic property "trelvanePageLoaded" = true.
//
// One notch over the target control:
//  - list: the row after (wheel towards the user) or before the current one
//    becomes current and selected, which the selection model reports as a new
//    selection; a page-loaded list scrolls by one step instead, so its model
//    can fetch further rows;
//  - text: the control takes the focus and receives a Down or Up key press
//    (the caret moves one line);
//  - spin box: nothing; the turn is taken so that the box's value never
//    changes under the wheel;
//  - image and forced controls: the slot scrollStep(int direction) is invoked
//    when the widget has one (direction 1 up, 2 down), otherwise the widget
//    receives a wheel event of one notch.
// The target is the registered control under the mouse, else the registered
// control with the focus, else the first visible registered control. Every
// vertical wheel event over the window is consumed; a purely horizontal one
// passes on untouched to the control under the mouse. Partial notches (fine-grained
// wheels and touchpads) add up until they make a whole notch.

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace trelvane {

class VsMouseWheelClass : public QObject {
    Q_OBJECT
public:
    enum Direction { Up = 1, Down = 2 };

    explicit VsMouseWheelClass(QObject *parent = nullptr);
    ~VsMouseWheelClass() override; // kill()

    // Registers the window's list, combination, text and image controls and,
    // when there is at least one, installs the wheel handling on the window.
    void init(QWidget *window);
    // Removes the wheel handling (only while it is still the latest filter installed
    // by this program on the window, so removals nest last in, first out) and
    // empties the control list.
    void kill();
    // Adds a control when it is of a registered kind, or always with `force`.
    bool addControl(QWidget *control, bool force = false);
    bool isInstalled() const;
    QList<QWidget *> controls() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Impl;
    Impl *d;
};

} // namespace trelvane
