#pragma once
// Wheel scrolling of the control under the mouse. Every window of the program
// carries one: installed when the window has been set up, removed when it closes.

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace trelvane {

class VsMouseWheelClass : public QObject {
    Q_OBJECT
public:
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
