#pragma once
// Files and folders dropped onto a control: accepted when the drag carries
// local files, handed over by their paths in the order of the drag.

#include <QObject>
#include <QStringList>
#include <functional>

class QWidget;

namespace trelvane {

class PictureDrop : public QObject {
public:
    using Dropped = std::function<void(const QStringList &paths)>;
    // Lets `targets` take drops (owned by the first); `accepts` tells
    // whether a drop is welcome now (a person on show).
    PictureDrop(const QList<QWidget *> &targets, std::function<bool()> accepts, Dropped dropped);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<bool()> m_accepts;
    Dropped m_dropped;
};

} // namespace trelvane
