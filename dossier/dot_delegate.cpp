/*
 * Paints each row as the white dot icon, whatever its data, over the highlight when it is
 * selected.
 */
#include "dossier/dot_delegate.h"

#include <QPainter>

namespace trelvane {

DotDelegate::DotDelegate(QObject *parent) : QStyledItemDelegate(parent), m_dot(QStringLiteral(":/white_dot.ico")) {}

void DotDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    // Capped at 12 and kept 1 pixel inside the row: a 10-pixel-high row gets an 8-pixel dot, and a
    // row too small gets none.
    const int side = std::min({option.rect.height() - 2, option.rect.width() - 2, 12});
    if (side <= 0)
        return;
    const QRect dot(option.rect.left() + 1, option.rect.top() + (option.rect.height() - side) / 2, side, side);
    m_dot.paint(painter, dot);
}

} // namespace trelvane
