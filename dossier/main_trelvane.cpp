#include "dossier/main_trelvane.h"

#include "data/datacontext.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>
#include <memory>

namespace trelvane {

namespace {
// The window owns its data context for as long as it is open.
class DossierWindow : public QWidget {
public:
    DossierWindow() : m_context(std::make_unique<DataContext>()) { setWindowTitle(QStringLiteral("Main_Encyclopedia_Window")); }

private:
    std::unique_ptr<DataContext> m_context;
};
} // namespace

QMdiSubWindow *MainTrelvane::start(QMdiArea *area)
{
    auto *window = new DossierWindow;
    QMdiSubWindow *sub = area->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return sub;
}

} // namespace trelvane
