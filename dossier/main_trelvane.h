#pragma once
// The dossier window's entry point. Each window has a data context of its
// own, created when it starts and released when it closes.

class QMdiArea;
class QMdiSubWindow;

namespace trelvane {

namespace MainTrelvane {
// Opens one more dossier window as a subwindow of the frame's area.
QMdiSubWindow *start(QMdiArea *area);
}

} // namespace trelvane
