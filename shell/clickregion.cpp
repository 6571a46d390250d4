/*
 * Creates a child widget with no painted background at the given geometry, named by its number and
 * shown at once; each mouse press is accepted and emitted with that number.
 */
#include "shell/clickregion.h"

#include <QMouseEvent>

namespace trelvane {

ClickRegion::ClickRegion(int id, const QRect &geometry, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
{
    setObjectName(QString::number(id));
    setGeometry(geometry);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    show();
}

void ClickRegion::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    Q_EMIT pressed(m_id);
}

} // namespace trelvane
