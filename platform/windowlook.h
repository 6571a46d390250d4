#pragma once
// The common look of the program's forms and lists: the window icon
// ":/lens.ico", the window font, the dark squared background
// ":/squared_bg_dark.jpg" with light prompts, and icon buttons.

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace trelvane::WindowLook {

// Sets the window icon, the font "MS Sans Serif" 8 and the background picture.
void apply(QWidget *window, const QString &background = QStringLiteral(":/squared_bg_dark.jpg"));

// A push button showing the icon resource (its text only when the icon is
// missing), with a tooltip, named `objectName`. It is not a default button.
QPushButton *iconButton(QWidget *parent, const QString &objectName, const QString &iconResource,
                        const QString &toolTip = QString(), const QString &fallbackText = QString());

// A prompt drawn light on the dark background.
QLabel *prompt(QWidget *parent, const QString &objectName, const QString &text);

} // namespace trelvane::WindowLook
