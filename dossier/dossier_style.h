#pragma once
// The look shared by the dossier's controls: small icon buttons, lists and
// text boxes in the dark colours of the window.

#include <QString>

class QAbstractItemView;
class QPushButton;
class QWidget;

namespace trelvane::DossierStyle {

// A flat button showing an icon resource, named `objectName`, taking no focus.
QPushButton *iconButton(QWidget *parent, const QString &objectName, const QString &icon,
                        const QString &toolTip = QString());
// A paging arrow: a button drawn with the picture resource `image`, named
// `objectName`, taking no focus, with the pointing-hand cursor.
QPushButton *arrowButton(QWidget *parent, const QString &objectName, const QString &image);
void styleList(QAbstractItemView *list);
// Style sheet for the read-only text boxes (annotation text, quick facts).
QString textBoxSheet();

} // namespace trelvane::DossierStyle
