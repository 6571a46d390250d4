#pragma once
// Decoding a picture for a window without holding the window: the decode
// runs on a worker thread while the window's events go on (it repaints;
// input is held back for a moment), and a decode that lasts longer than that
// moment shows a small modal window "Reading the picture..." with Cancel.
// A decode that passes the time budget counts as a picture that cannot be
// decoded; a cancelled one is left to end on its own and its result dropped.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <functional>

class QWidget;

namespace trelvane::BackgroundDecode {

// How long a decode runs before Cancel is offered, in milliseconds.
inline constexpr int MomentMs = 400;
// Longest a decode may run, in milliseconds.
inline constexpr int BudgetMs = 60000;

struct Result {
    QImage image;           // null when not decoded
    bool cancelled = false; // the user pressed Cancel
};

// ImageLoad::fromData(bytes, hint), run as described; `window` owns the wait window.
Result decode(QWidget *window, const QByteArray &bytes, QSize hint = QSize());

// For tests: runs on the worker thread before each decode.
void setWorkerHook(std::function<void()> hook);

} // namespace trelvane::BackgroundDecode
