#pragma once
// An invisible area of a window that reports mouse-button presses and shows
// the pointing-hand cursor while the mouse is over it.

#include <QWidget>

namespace trelvane {

class ClickRegion : public QWidget {
    Q_OBJECT
public:
    ClickRegion(int id, const QRect &geometry, QWidget *parent);
    int id() const { return m_id; }

Q_SIGNALS:
    void pressed(int id);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_id;
};

} // namespace trelvane
