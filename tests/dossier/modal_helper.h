#pragma once
// Drives windows that a test opens and that run their own event loop: the
// next popup menu, and the next modal dialog with a given object name (also
// when it opens only after another one has closed).

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace trelvane::test {

// Runs `body` on the first modal dialog named `name` once it is up (checked
// at every turn of the event loop, at most `turns` times), then closes it if
// `body` left it open.
inline void whenModal(const QString &name, std::function<void(QDialog *)> body, int turns = 2000)
{
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [name, body = std::move(body), poll](int left) {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != name || !dialog->isVisible()) {
            if (left > 0)
                QTimer::singleShot(0, [poll, left] { (*poll)(left - 1); });
            else
                QTest::qFail(qPrintable(QLatin1String("no modal dialog ") + name), __FILE__, __LINE__);
            return;
        }
        QPointer<QDialog> guard(dialog);
        body(dialog);
        if (guard && guard->isVisible())
            guard->done(QDialog::Rejected);
    };
    QTimer::singleShot(0, [poll, turns] { (*poll)(turns); });
}

// Runs `body` on the next popup menu once it is up.
inline void whenPopup(std::function<void(QMenu *)> body, int turns = 2000)
{
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [body = std::move(body), poll](int left) {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            if (left > 0)
                QTimer::singleShot(0, [poll, left] { (*poll)(left - 1); });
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
