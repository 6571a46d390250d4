#pragma once
// The operations on a whole picture of 32-bit pixels (RGB32 or premultiplied
// ARGB32), spread over the processor's cores in bands of rows. The in-place
// ones need no second copy; a quarter turn makes one new picture.

#include <QImage>

namespace trelvane::ImageOps {

// `image` in the pixels these operations take and that are fast to draw:
// 32 bits, premultiplied when there is alpha.
QImage drawable(QImage image);

// A quarter turn clockwise (`clockwise`) or counter-clockwise.
QImage quarterTurn(const QImage &image, bool clockwise);
// Mirrors in place: left to right, top to bottom, or both (a half turn).
void mirror(QImage &image, bool horizontally, bool vertically);
// Grey levels (the weights of qGray), alpha kept.
void grayscale(QImage &image);
// Colours inverted, alpha kept.
void invert(QImage &image);

} // namespace trelvane::ImageOps
