#pragma once
// The recognition of one mouse gesture drawn with the right button, as plain
// logic: the path is cut into steps of at least `MinStep` pixels, each step
// classified into one of eight directions laid out like a numeric keypad
// ("8" up, "2" down, "4" left, "6" right, "7" up-left, "9" up-right,
// "1" down-left, "3" down-right; screen y grows downwards). A direction met
// in a single step only is dropped when the direction changes. Only
// differences of positions matter, so any coordinate space will do.

#include <QPoint>
#include <QString>

namespace trelvane {

class GestureTracker {
public:
    static constexpr int MinStep = 20;
    static constexpr int MaxDigits = 10;

    // Direction digit of a move (1-4, 6-9), or 0 when the move is shorter
    // than `minStep` on both axes. Straight when the other component is less
    // than half of the main one (halves rounded away from zero).
    static int direction(int dx, int dy, int minStep = MinStep);

    // The mouse position, reported on every move.
    void moveTo(const QPoint &pos);
    // The right button went down: a new gesture starts at the last position.
    void begin();
    // The right button went up: returns true when a gesture was being drawn
    // (it is finished now; gesture() holds it).
    bool end();

    bool isDrawing() const { return m_drawing; }
    const QString &gesture() const { return m_gesture; }
    QPoint position() const { return m_pos; }

private:
    bool m_drawing = false;
    QPoint m_pos;
    QPoint m_start;
    QPoint m_lastStep;
    QString m_gesture;
    int m_direction = 0;
    int m_repeats = 0;
};

} // namespace trelvane
