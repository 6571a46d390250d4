/*
 * Builds a see-through, unfocusable click region with a pointing-hand cursor. Every press is
 * consumed and, when an address is set, opens it through the launcher for the owner.
 */
#include "dossier/banner_link.h"

#include "platform/launcher.h"

#include <QMouseEvent>

namespace trelvane {

BannerLink::BannerLink(QWidget *owner) : QWidget(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("WEBLINK_REGION"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void BannerLink::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_address.isEmpty())
        Launcher::openLink(m_owner, m_address);
}

} // namespace trelvane
