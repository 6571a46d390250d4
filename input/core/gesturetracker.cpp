/*
 * Turns mouse positions into a string of keypad direction digits. moveTo measures each move from
 * the last step point, direction classifies the move, and begin and end mark the limits of one
 * gesture.
 */
#include "input/core/gesturetracker.h"

#include <cmath>
#include <cstdlib>

namespace trelvane {

namespace {
// For example, 3 gives 2 and -3 gives -2.
int halfRounded(int v) { return int(std::lround(v / 2.0)); } // halves away from zero
} // namespace

int GestureTracker::direction(int dx, int dy, int minStep)
{
    if (std::abs(dx) < minStep && std::abs(dy) < minStep)
        return 0;
    // Example: dx = 10, dy = 30 gives halfRounded(30) = 15, and 10 < 15, so the result is 2
    // (down). With dx = 20, dy = 30 neither test holds, so the move is diagonal and the result is
    // 3.
    if (std::abs(dx) < std::abs(halfRounded(dy)))
        return dy > 0 ? 2 : 8;
    if (std::abs(dy) < std::abs(halfRounded(dx)))
        return dx > 0 ? 6 : 4;
    if (dx > 0)
        return dy > 0 ? 3 : 9;
    return dy > 0 ? 1 : 7;
}

void GestureTracker::moveTo(const QPoint &pos)
{
    m_pos = pos;
    if (!m_drawing)
        return;
    const QPoint d = m_pos - m_lastStep;
    const int dir = direction(d.x(), d.y());
    if (dir == 0)
        return; // short moves add up until they make a step
    if (dir != m_direction) {
        // The previous direction lasted a single step, so its digit is replaced by the new one.
        if (m_repeats == 0 && !m_gesture.isEmpty())
            m_gesture.chop(1); // a direction of a single step does not count
        // Past MaxDigits, new directions are no longer appended, but the last digit can still be
        // replaced.
        if (m_gesture.size() < MaxDigits)
            m_gesture.append(QChar(u'0' + dir));
        m_direction = dir;
        m_repeats = 0;
    } else {
        ++m_repeats;
    }
    m_lastStep = m_pos;
}

void GestureTracker::begin()
{
    m_drawing = true;
    m_start = m_pos;
    m_lastStep = m_pos;
    m_gesture.clear();
    m_direction = 0;
    m_repeats = 0;
}

bool GestureTracker::end()
{
    if (!m_drawing)
        return false;
    m_drawing = false;
    return true;
}

} // namespace trelvane
