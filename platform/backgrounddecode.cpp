/*
 * Runs ImageLoad::fromData on a QtConcurrent worker while the calling thread waits in a nested
 * event loop. The wait lasts first up to MomentMs, with user input held back, and then continues
 * in a window-modal progress dialog that offers Cancel. The dialog is accepted when the future
 * finishes and rejected on Cancel or once BudgetMs has passed. A test hook, kept in a
 * function-local static, runs on the worker before each decode.
 */
#include "platform/backgrounddecode.h"

#include "platform/imageload.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent>

namespace trelvane::BackgroundDecode {

namespace {

std::function<void()> &workerHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void setWorkerHook(std::function<void()> hook) { workerHook() = std::move(hook); }

Result decode(QWidget *window, const QByteArray &bytes, QSize hint)
{
    ImageLoad::setUpLimits(); // once, on this thread, before any worker decodes
    // The hook is copied into the job when it starts, so a later setWorkerHook does not change a
    // decode already running.
    QFuture<QImage> job = QtConcurrent::run([bytes, hint, hook = workerHook()] {
        if (hook)
            hook();
        return ImageLoad::fromData(bytes, hint);
    });
    QFutureWatcher<QImage> watcher;
    QEventLoop moment;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &moment, &QEventLoop::quit);
    watcher.setFuture(job);
    QTimer::singleShot(MomentMs, &moment, &QEventLoop::quit);
    // A decode that finished at once never enters the event loop.
    if (!job.isFinished())
        moment.exec(QEventLoop::ExcludeUserInputEvents);
    if (!job.isFinished()) {
        QProgressDialog wait(QStringLiteral("Reading the picture..."), QStringLiteral("Cancel"), 0, 0, window);
        wait.setObjectName(QStringLiteral("DecodeWait"));
        wait.setWindowTitle(QStringLiteral("Picture"));
        wait.setWindowModality(Qt::WindowModal);
        wait.setAutoClose(false);
        wait.setAutoReset(false);
        wait.setMinimumDuration(0);
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &wait, &QDialog::accept);
        QObject::connect(&wait, &QProgressDialog::canceled, &wait, &QDialog::reject);
        bool overBudget = false;
        QTimer::singleShot(BudgetMs, &wait, [&wait, &overBudget] {
            overBudget = true;
            wait.reject();
        });
        // The job is checked again after a reject, so a decode that ends just as Cancel or the
        // budget fires still returns its image; cancelled is true only when the budget timer had
        // not fired.
        if (!job.isFinished() && wait.exec() != QDialog::Accepted && !job.isFinished())
            return {QImage(), !overBudget};
    }
    return {job.result(), false};
}

} // namespace trelvane::BackgroundDecode
