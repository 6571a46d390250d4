#include "platform/localloop.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

namespace trelvane {

namespace {

struct Running {
    QPointer<QDialog> dialog;
    QEventLoop *loop;
};

QList<Running> &running()
{
    static QList<Running> loops;
    return loops;
}

// The window the user sees as the opener's own: its subwindow in the frame,
// or else its top-level window.
QWidget *blockedWindow(QWidget *opener)
{
    for (QWidget *w = opener; w; w = w->parentWidget()) {
        if (w->isWindow() || qobject_cast<QMdiSubWindow *>(w))
            return w;
    }
    return nullptr;
}

bool inside(const QWidget *window, const QWidget *w)
{
    return w && (w == window || window->isAncestorOf(w));
}

// Watches the dialog (its loop ends when it is hidden, as QDialog::exec's
// does) and the blocked window (a close is refused and remembered).
class Watcher : public QObject {
public:
    Watcher(QDialog *dialog, QWidget *blocked, QEventLoop *loop) : m_dialog(dialog), m_blocked(blocked), m_loop(loop)
    {
        dialog->installEventFilter(this);
        if (blocked)
            blocked->installEventFilter(this);
    }
    bool closeAsked() const { return m_closeAsked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Hide && !event->spontaneous())
            m_loop->quit();
        else if (watched == m_blocked && event->type() == QEvent::Close) {
            event->ignore();
            m_closeAsked = true;
            return true;
        }
        return false;
    }

private:
    QDialog *m_dialog;
    QWidget *m_blocked;
    QEventLoop *m_loop;
    bool m_closeAsked = false;
};

} // namespace

int LocalLoop::run(QDialog &dialog, QWidget *opener)
{
    QPointer<QWidget> blocked = blockedWindow(opener);
    if (blocked && inside(blocked, dialog.parentWidget())) {
        QWidget *host = blocked->isWindow() ? blocked->parentWidget() : blocked.data();
        dialog.setParent(host ? host->window() : nullptr, dialog.windowFlags());
    }
    // Whatever had the focus in the blocked window gets it back afterwards.
    QPointer<QWidget> focus = blocked && inside(blocked, QApplication::focusWidget()) ? QApplication::focusWidget()
                                                                                      : nullptr;
    const bool disabledHere = blocked && blocked->isEnabled();
    if (disabledHere)
        blocked->setEnabled(false);

    QEventLoop loop;
    QPointer<QDialog> guard(&dialog);
    bool ended = false;
    const QMetaObject::Connection finished = QObject::connect(&dialog, &QDialog::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(&dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    int code = QDialog::Rejected;
    {
        Watcher watcher(&dialog, blocked, &loop);
        running().append({&dialog, &loop});
        dialog.setWindowModality(Qt::NonModal);
        dialog.setResult(0);
        dialog.show();
        dialog.activateWindow();
        if (!ended && guard && guard->isVisible())
            loop.exec(QEventLoop::DialogExec);
        running().removeIf([&loop](const Running &r) { return r.loop == &loop; });
        if (guard)
            code = guard->result();
        if (blocked && watcher.closeAsked()) {
            // After the caller's code that waited on this loop, from the loop below.
            QTimer::singleShot(0, blocked, [blocked] {
                if (blocked)
                    blocked->close();
            });
        }
    }
    QObject::disconnect(finished);
    if (disabledHere && blocked) {
        blocked->setEnabled(true);
        if (focus && focus->isEnabled())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    return code;
}

void LocalLoop::endAll()
{
    const QList<Running> loops = running();
    for (auto it = loops.crbegin(); it != loops.crend(); ++it) {
        if (it->dialog && it->dialog->isVisible())
            it->dialog->done(QDialog::Rejected);
        // Every loop listed is still running (each leaves the list before it
        // returns), also when its window went some other way.
        it->loop->quit();
    }
}

QDialog *LocalLoop::current()
{
    const QList<Running> &loops = running();
    for (auto it = loops.crbegin(); it != loops.crend(); ++it) {
        if (it->dialog)
            return it->dialog;
    }
    return nullptr;
}

} // namespace trelvane
