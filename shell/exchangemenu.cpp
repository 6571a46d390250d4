/*
 * Puts the export and import entries, and an entry for the progress of recognising picture text,
 * into a context menu on an area. Each transfer runs on the GUI thread under a modal progress
 * dialog. exportFromProgram and importFromProgram ask for a folder and build a fresh DataContext.
 * They pass ProgressWindow::progress() to exportStore or importStore, and close the window before
 * tell shows the outcome.
 */
#include "shell/exchangemenu.h"

#include "shell/picture_text.h"

#include "data/datacontext.h"
#include "base/messages.h"
#include "platform/filedialogs.h"
#include "shell/exportstore.h"
#include "shell/importstore.h"

#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QProgressDialog>
#include <memory>

namespace trelvane {

namespace {

// QProgressDialog counts in int, so qint64 progress is scaled to 0..1000 steps.
constexpr int kSteps = 1000;

// A progress window over `parent` while the work runs on this thread; the
// work's progress calls let the windows repaint and see Cancel.
class ProgressWindow {
public:
    ProgressWindow(QWidget *parent, const QString &title, const QString &text)
        : m_dialog(text, QStringLiteral("Cancel"), 0, kSteps, parent)
    {
        m_dialog.setObjectName(QStringLiteral("ExchangeProgress"));
        m_dialog.setWindowTitle(title);
        // Window-modal: only the parent's window is blocked while the work runs.
        m_dialog.setWindowModality(Qt::WindowModal);
        // With autoClose and autoReset off, reaching the last step neither closes nor resets the
        // dialog; it goes when this object does.
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        // A minimum duration of 0 shows the dialog at once instead of after a delay.
        m_dialog.setMinimumDuration(0);
        m_dialog.show();
        m_dialog.setValue(0);
    }

    exportformat::Progress progress()
    {
        // Scales done/total to steps: 3 of 7 gives 3*1000/7 = 428, a total of 0 gives 0, and qMin
        // keeps done past total at 1000. The callback holds `this`, so it is valid only while the
        // window lives.
        return [this](qint64 done, qint64 total) {
            const int value = total > 0 ? int(qMin<qint64>(kSteps, done * kSteps / total)) : 0;
            m_dialog.setValue(value); // lets the events through while modal
            return !m_dialog.wasCanceled();
        };
    }

private:
    QProgressDialog m_dialog;
};

void tell(const TransferOutcome &outcome, const QString &caption)
{
    // A cancel is shown as information like a success; only a failure gets the exclamation icon.
    Messages::show(caption, outcome.text,
                   outcome.ok || outcome.cancelled ? MessageIcon::Information : MessageIcon::Exclamation);
}

} // namespace

void addExchangeMenu(QWidget *area)
{
    area->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu is built at each request and deleted by the unique_ptr once exec returns.
    QObject::connect(area, &QWidget::customContextMenuRequested, area, [area](const QPoint &at) {
        std::unique_ptr<QMenu> menu(exchangeMenu(area));
        menu->exec(area->mapToGlobal(at));
    });
}

QMenu *exchangeMenu(QWidget *area)
{
    auto *menu = new QMenu(area);
    menu->setObjectName(QStringLiteral("ExchangeMenu"));
    QWidget *window = area->window();
    QObject::connect(menu->addAction(QString::fromUtf16(kExportEntry)), &QAction::triggered, area,
                     [window] { exportFromProgram(window); });
    QObject::connect(menu->addAction(QString::fromUtf16(kImportEntry)), &QAction::triggered, area,
                     [window] { importFromProgram(window); });
    menu->addSeparator();
    QAction *pictureText = menu->addAction(QString::fromUtf16(kPictureTextEntry));
    pictureText->setObjectName(QStringLiteral("PictureTextEntry"));
    // Enabled only when a picture-text run exists at the moment the menu is built.
    pictureText->setEnabled(PictureTextRun::current() != nullptr);
    QObject::connect(pictureText, &QAction::triggered, area, [window] { PictureText::showProgress(window); });
    return menu;
}

void exportFromProgram(QWidget *parent)
{
    const QString caption = QStringLiteral("Export the Whole Store");
    const QString folder = FileDialogs::folderName(parent, QStringLiteral("Folder to Put the Export In"));
    if (folder.isEmpty())
        return;
    // The export goes into a new folder named by the current date and time, with dots in the time
    // since some file systems refuse colons in names.
    const QString target = QDir(folder).filePath(
        QStringLiteral("Trelvane export ") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")));
    TransferOutcome outcome;
    {
        ProgressWindow window(parent, caption, QStringLiteral("Exporting the store..."));
        DataContext context;
        outcome = exportStore(context, target, window.progress());
    }
    tell(outcome, caption);
}

void importFromProgram(QWidget *parent)
{
    const QString caption = QStringLiteral("Import an Export");
    const QString folder = FileDialogs::folderName(parent, QStringLiteral("Export to Import"));
    if (folder.isEmpty())
        return;
    TransferOutcome outcome;
    {
        ProgressWindow window(parent, caption, QStringLiteral("Importing..."));
        DataContext context;
        outcome = importStore(context, folder, window.progress());
    }
    tell(outcome, caption);
}

} // namespace trelvane
