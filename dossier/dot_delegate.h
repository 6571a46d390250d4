#pragma once
// Draws every row of the dossier's narrow lists as one dot ("white_dot.ico"),
// the way the pictures and annotations lists show their rows.

#include <QIcon>
#include <QStyledItemDelegate>

namespace trelvane {

class DotDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DotDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QIcon m_dot;
};

} // namespace trelvane
