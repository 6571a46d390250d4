#pragma once
// Drives the next dialog a test opens that runs its own event loop (a
// modal one through exec(), or a form, list or viewer through
// LocalLoop::run): `body` runs inside the dialog's event loop once it is up;
// if the dialog is still open after `body` (a failed check returned early,
// say), it is closed so the test never hangs on it.

#include "platform/localloop.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace trelvane::test {

// The dialog whose loop runs innermost: a modal one, or else the window of
// the innermost LocalLoop.
inline QDialog *openDialog()
{
    if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        return modal;
    return LocalLoop::current();
}

inline void onNextModal(std::function<void(QDialog *)> body)
{
    QTimer::singleShot(0, [body = std::move(body)] {
        QPointer<QDialog> dialog = openDialog();
        if (!dialog) {
            QTest::qFail("no modal dialog is open", __FILE__, __LINE__);
            return;
        }
        // Focus and shortcuts need the dialog to be the active window.
        if (!dialog->isActiveWindow() && !QTest::qWaitForWindowActive(dialog))
            QTest::qFail("the modal dialog did not become active", __FILE__, __LINE__);
        else
            body(dialog);
        if (dialog && dialog->isVisible())
            dialog->QDialog::done(QDialog::Rejected);
    });
}

// A child of `parent` by object name, of type T.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

} // namespace trelvane::test
