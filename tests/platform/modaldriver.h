#pragma once
// Drives the next modal dialog a test opens with exec(): `body` runs inside
// the dialog's event loop once it is up; if the dialog is still open after
// `body` (a failed check returned early, say), it is closed so the test never
// hangs on it.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace trelvane::test {

inline void onNextModal(std::function<void(QDialog *)> body)
{
    QTimer::singleShot(0, [body = std::move(body)] {
        QPointer<QDialog> dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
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
