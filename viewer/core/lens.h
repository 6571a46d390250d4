#pragma once
// The lens laid over the viewer's picture, as plain arithmetic: its place,
// its drag (the centre never leaves the view), the magnification of the
// slider, and the disc mask computed with whole numbers only. All positions
// are in pixels of the view, origin at its top-left corner.

#include <QPoint>
#include <QSize>
#include <QtGlobal>

namespace trelvane::Lens {

inline constexpr int Size = 150; // side of the lens square
inline constexpr int Half = 75;
// Where the frame picture is drawn, relative to the lens square.
inline constexpr QPoint FrameOffset(-40, -20);
inline constexpr QSize FrameSize(234, 212);
inline constexpr int MinMagnification = 10;
inline constexpr int MaxMagnification = 25;

// Largest r with r * r <= n for 0 <= n < 2^30 (from a 256-byte table with at
// most two refinement steps); -1 for a negative n.
int isqrt(qint32 n);

// True when the pixel (x, y) of the lens square lies outside the disc and is
// made transparent: the whole-number root of its squared distance from the
// centre exceeds the half size.
bool outsideDisc(int x, int y);

// Clears (all four bytes 0) every pixel outside the disc of a Size x Size
// picture of 32-bit pixels whose rows are `bytesPerLine` apart.
void maskDisc(uchar *bits, qsizetype bytesPerLine);

// Enlargement shown at a slider position: 2 raised to magnification / 10.
double scale(double magnification);

struct State {
    QPoint pos;                // top-left corner of the lens square
    double magnification = MinMagnification;
    bool circular = false;
    bool dragging = false;
    QPoint grab;               // mouse position within the lens when the drag began

    // Puts the lens in the middle of a view of `view` size.
    void place(const QSize &view);
    // True when `mouse` lies on the lens square, bounds included.
    bool isOver(const QPoint &mouse) const;
    // Starts a drag when the press is on the lens; returns whether it did.
    bool press(const QPoint &mouse);
    // Follows the mouse while dragging, keeping the centre inside the view;
    // returns whether the lens moved (the view then repaints).
    bool move(const QPoint &mouse, const QSize &view);
    void release() { dragging = false; }
    QPoint centre() const { return pos + QPoint(Half, Half); }
};

} // namespace trelvane::Lens
