/*
 * Shared builders for the forms' look. apply() dresses a whole window, while iconButton() and
 * prompt() create child widgets owned by `parent`; prompts take the same light text colour that
 * apply() gives the window.
 */
#include "platform/windowlook.h"

#include "platform/dialogunits.h"

#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace trelvane::WindowLook {

void apply(QWidget *window, const QString &background)
{
    window->setWindowIcon(QIcon(QStringLiteral(":/lens.ico")));
    window->setFont(designFont(QStringLiteral("MS Sans Serif"), 8));
    const QPixmap tile(background);
    // A background that fails to load leaves the palette and fill untouched, so the window keeps
    // its default look.
    if (!tile.isNull()) {
        QPalette palette = window->palette();
        palette.setBrush(QPalette::Window, QBrush(tile));
        palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
        window->setPalette(palette);
        // Without auto fill, the tiled Window brush would not be painted behind the widget.
        window->setAutoFillBackground(true);
    }
}

QPushButton *iconButton(QWidget *parent, const QString &objectName, const QString &iconResource,
                        const QString &toolTip, const QString &fallbackText)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    const QIcon icon(iconResource);
    // An icon with no available sizes counts as missing. The button then shows text instead:
    // fallbackText, or objectName when that is empty.
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
        button->setIcon(icon);
        button->setIconSize(QSize(24, 24));
    } else {
        button->setText(fallbackText.isEmpty() ? objectName : fallbackText);
    }
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    // Keeps the Enter key in a dialog from pressing this button.
    button->setAutoDefault(false);
    return button;
}

QLabel *prompt(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    label->setPalette(palette);
    return label;
}

} // namespace trelvane::WindowLook
