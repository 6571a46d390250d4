#pragma once
// Keeps a window's controls placed as the window is resized. Controls are
// placed in design coordinates (dialog units of the window's font); the
// design size is the window's smallest size. When the window grows, every
// control's position spreads in proportion; a control's size follows the
// rule it was placed with.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace trelvane {

class Resizer : public QObject {
    Q_OBJECT
public:
    enum class Rule {
        Move,         // keeps its size; its position spreads (buttons, prompts)
        StretchWidth, // width grows with the window, height kept (entries)
        Stretch,      // width and height grow with the window (lists, boxes)
    };

    // Sets the window's minimum size (and its size) to `designSize`, given in
    // dialog units of the window's font. Installs itself as an event filter
    // on the window; removes itself when destroyed.
    Resizer(QWidget *window, QSize designSize);
    ~Resizer() override;

    // Places `control` (a child of the window) at `designRect`, in dialog units.
    void place(QWidget *control, QRect designRect, Rule rule = Rule::Move);
    // Design size and rectangles in pixels.
    QSize designPixels() const { return m_designPixels; }
    QRect designPixels(QWidget *control) const;
    // Lays the controls out for the window's current size.
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Placed {
        QPointer<QWidget> control;
        QRect design; // pixels at the design size
        Rule rule;
    };
    QPointer<QWidget> m_window;
    QSize m_designPixels;
    std::vector<Placed> m_placed;
};

} // namespace trelvane
