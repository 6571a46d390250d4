#pragma once
// Drives windows that a test opens and that run their own event loop: the
// next popup menu, and the next dialog with a given object name that runs
// its own loop, modal or through LocalLoop (also when it opens only after
// another one has closed).

#include "platform/modaldriver.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace trelvane::test {

// Runs `body` on the first dialog running its own loop (the innermost one,
// see openDialog) that `wanted` accepts, once it is up (checked at every
// turn of the event loop, at most `turns` times), then closes it if `body`
// left it open.
inline void whenOpen(std::function<bool(QDialog *)> wanted, std::function<void(QDialog *)> body, int turns = 2000)
{
    // The poll holds itself only weakly: the pending timer keeps it alive,
    // and it goes once it stops polling.
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [wanted = std::move(wanted), body = std::move(body), self = std::weak_ptr(poll)](int left) {
        QDialog *dialog = openDialog();
        if (!dialog || !dialog->isVisible() || !wanted(dialog)) {
            if (left > 0)
                QTimer::singleShot(0, [poll = self.lock(), left] { (*poll)(left - 1); });
            else
                QTest::qFail("the awaited dialog did not open", __FILE__, __LINE__);
            return;
        }
        QPointer<QDialog> guard(dialog);
        body(dialog);
        if (guard && guard->isVisible())
            guard->done(QDialog::Rejected);
    };
    QTimer::singleShot(0, [poll, turns] { (*poll)(turns); });
}

// The same for the first such dialog named `name`.
inline void whenModal(const QString &name, std::function<void(QDialog *)> body, int turns = 2000)
{
    whenOpen([name](QDialog *dialog) { return dialog->objectName() == name; }, std::move(body), turns);
}

// Runs `body` on the next popup menu once it is up.
inline void whenPopup(std::function<void(QMenu *)> body, int turns = 2000)
{
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [body = std::move(body), self = std::weak_ptr(poll)](int left) {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            if (left > 0)
                QTimer::singleShot(0, [poll = self.lock(), left] { (*poll)(left - 1); });
            else
                QTest::qFail("no popup menu", __FILE__, __LINE__);
            return;
        }
        QPointer<QMenu> guard(menu);
        body(menu);
        if (guard && guard->isVisible())
            guard->close();
    };
    QTimer::singleShot(0, [poll, turns] { (*poll)(turns); });
}

} // namespace trelvane::test
