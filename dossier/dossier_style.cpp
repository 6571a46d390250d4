/*
 * Builds the dossier's styled controls: each function sets an object name, a focus policy and a
 * style sheet on a new button parented to the caller's widget, or on a list the caller gives. Text
 * boxes receive only a sheet string to apply themselves.
 */
#include "dossier/dossier_style.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QPushButton>

namespace trelvane::DossierStyle {

QPushButton *iconButton(QWidget *parent, const QString &objectName, const QString &icon, const QString &toolTip)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(icon));
    button->setToolTip(toolTip);
    // Reached by Tab, but a click does not move the focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2b3947; border: 1px solid #4b6f8c; border-radius: 3px; padding: 1px; }"
        "QPushButton:hover { background: #36506a; }"
        "QPushButton:pressed { background: #1d4f73; }"
        "QPushButton:disabled { background: #252c33; border-color: #39434d; }"));
    return button;
}

QPushButton *arrowButton(QWidget *parent, const QString &objectName, const QString &image)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // The image name follows ":/", so it names a resource, and border-image stretches it over the
    // whole button.
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #4b6f8c; border-image: url(:/%1); }"
                                         "QPushButton:pressed { border: 1px solid #9cc9e4; }")
                              .arg(image));
    return button;
}

void styleList(QAbstractItemView *list)
{
    list->setStyleSheet(
        QStringLiteral("QAbstractItemView { background: #f4f7fa; color: #10151b; border: 1px solid #4b6f8c;"
                       " selection-background-color: #1d6fa5; selection-color: white; }"));
    // Clicks select one whole row at a time, and no cell can be edited in place.
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QString textBoxSheet()
{
    return QStringLiteral("QPlainTextEdit { background: #f4f7fa; color: #10151b; border: 1px solid #4b6f8c; }");
}

} // namespace trelvane::DossierStyle
