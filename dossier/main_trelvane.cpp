/*
 * Opens a new DossierWindow in the MDI area as a subwindow that carries the window's icon and is
 * deleted when it is closed.
 */
#include "dossier/main_trelvane.h"

#include "dossier/dossier_window.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace trelvane {

QMdiSubWindow *MainTrelvane::start(QMdiArea *area)
{
    auto *window = new DossierWindow;
    QMdiSubWindow *sub = area->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(window->windowIcon());
    sub->show();
    return sub;
}

} // namespace trelvane
