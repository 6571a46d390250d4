/*
 * Looks up a fixed Qt style sheet by name, matching the name without regard to case, and appends
 * it to the application's own sheet. An unknown name or a missing application leaves everything
 * unchanged.
 */
#include "platform/menustyle.h"

#include <QApplication>

namespace trelvane::MenuStyle {

namespace {
const QString &vistaBlack()
{
    // Built once, on the first call; the returned reference stays valid for the rest of the
    // program's run.
    static const QString sheet = QStringLiteral(R"(/* menu style VistaBlack */
QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a3d42, stop:1 #16181b); color: #e8e8e8; }
QMenuBar::item { background: transparent; padding: 3px 10px; }
QMenuBar::item:selected { background: #4a6d8c; border-radius: 2px; }
QMenu { background: #1c1e21; color: #e8e8e8; border: 1px solid #050505; padding: 3px 0px; }
QMenu::item { padding: 4px 24px 4px 22px; }
QMenu::item:selected { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a7fa0, stop:1 #34536e); color: #ffffff; }
QMenu::item:disabled { color: #7a7a7a; }
QMenu::separator { height: 1px; background: #3c3f44; margin: 3px 6px; }
/* end VistaBlack */)");
    return sheet;
}
} // namespace

QString styleSheet(const QString &name)
{
    if (name.compare(QLatin1String("VistaBlack"), Qt::CaseInsensitive) == 0)
        return vistaBlack();
    return {};
}

bool apply(const QString &name)
{
    const QString sheet = styleSheet(name);
    if (sheet.isEmpty() || !qApp)
        return false;
    const QString current = qApp->styleSheet();
    // Because of this containment test, a second apply leaves the sheet unchanged. Rules already
    // present stay, and the new sheet follows on its own line.
    if (!current.contains(sheet))
        qApp->setStyleSheet(current.isEmpty() ? sheet : current + QLatin1Char('\n') + sheet);
    return true;
}

} // namespace trelvane::MenuStyle
