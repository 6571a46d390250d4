/*
 * An event filter that turns drag-and-drop on a set of widgets into a callback with local file
 * paths. DragEnter and DragMove are accepted only while the accepts predicate holds and the drag
 * carries at least one local file. A Drop that passes the same test hands its paths to the dropped
 * callback.
 */
#include "dossier/picture_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace trelvane {

namespace {

// URLs that are not local files are left out, and a null or URL-less mime gives an empty list,
// which the filter treats as a drop it refuses.
QStringList localPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

// The filter's parent is the first target, so it is deleted with that target; an empty list gives
// value(0) a null parent.
PictureDrop::PictureDrop(const QList<QWidget *> &targets, std::function<bool()> accepts, Dropped dropped)
    : QObject(targets.value(0)), m_accepts(std::move(accepts)), m_dropped(std::move(dropped))
{
    for (QWidget *target : targets) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }
}

bool PictureDrop::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (m_accepts() && !localPaths(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Drag events are consumed in both cases, so the target's own drag handling never runs.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = localPaths(drop->mimeData());
        // Both conditions are checked again at drop time, since the predicate may answer
        // differently than it did when the drag entered.
        if (!m_accepts() || paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        m_dropped(paths);
        return true;
    }
    default:
        // Every other event goes on to the target unchanged.
        return QObject::eventFilter(watched, event);
    }
}

} // namespace trelvane
