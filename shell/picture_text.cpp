/*
 * Builds the text-reading run's settings from the settings store, installs the search's way of
 * opening a found picture, and shows one non-modal progress dialog bound to the current
 * PictureTextRun. The dialog keeps no state of its own: on each progress, stateChanged or finished
 * signal it reads done, total and state from the run and redraws its label, bar and button texts.
 * Its two buttons act on the state at the moment of the click, pausing or resuming, cancelling or
 * starting again.
 */
#include "shell/picture_text.h"

#include "search/search.h"
#include "shell/settingsmanager.h"
#include "viewer/viewer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace trelvane {

PictureTextSettings PictureText::settings(const SettingsManager &store)
{
    const QString section = QStringLiteral("TextRecognition");
    PictureTextSettings settings;
    // The stored text, or the default language when nothing is stored, is passed through
    // usableLanguages before the run sees it.
    settings.language = TextRecognition::usableLanguages(
        store.fetch(section, QStringLiteral("Languages"), QString::fromUtf16(TextRecognition::DefaultLanguage)));
    bool ok = false;
    // A missing or non-numeric value leaves the default worker count; a number is clamped, so "0"
    // gives 1 and "12" gives 8.
    const int workers = store.fetch(section, QStringLiteral("Workers")).toInt(&ok);
    if (ok)
        settings.workers = qBound(1, workers, 8);
    return settings;
}

void PictureText::installOpener()
{
    SearchWindow::setPictureOpener(
        [](QWidget *parent, DataContext &ctx, qint32 idPicture, const std::vector<QRect> &highlight) {
            Viewer(parent, ctx, idPicture, {}, highlight);
        });
}

void PictureText::showProgress(QWidget *parent)
{
    // Kept across calls so only one window exists; the QPointer turns null once the window deletes
    // itself on close, and the next call builds a fresh one.
    static QPointer<PictureTextProgress> shown;
    PictureTextRun *run = PictureTextRun::current();
    // Without a current run there is nothing to show.
    if (!run)
        return;
    if (!shown) {
        shown = new PictureTextProgress(*run, parent);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        // Goes with the run.
        QObject::connect(run, &QObject::destroyed, shown.data(), &QWidget::close);
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
}

PictureTextProgress::PictureTextProgress(PictureTextRun &run, QWidget *parent) : QDialog(parent), m_run(run)
{
    setObjectName(QStringLiteral("PictureTextProgress"));
    setWindowTitle(tr("Text in Pictures"));
    setModal(false);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("STATUS"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("PROGRESS"));
    m_pause = new QPushButton(this);
    m_pause->setObjectName(QStringLiteral("PAUSE"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("CANCEL"));
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("CLOSE"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(m_pause, &QPushButton::clicked, this, [this] {
        // The current state chooses the action, so one button serves as both Pause and Resume.
        if (m_run.state() == PictureTextRun::State::Paused)
            m_run.resume();
        else
            m_run.pause();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // A cancelled run is started again; any other state is cancelled.
        if (m_run.state() == PictureTextRun::State::Cancelled)
            m_run.start();
        else
            m_run.cancel();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // All three signals go to the same full redraw, which reads everything afresh from the run.
    connect(&m_run, &PictureTextRun::progress, this, &PictureTextProgress::showState);
    connect(&m_run, &PictureTextRun::stateChanged, this, &PictureTextProgress::showState);
    connect(&m_run, &PictureTextRun::finished, this, &PictureTextProgress::showState);
    showState();
}

void PictureTextProgress::showState()
{
    const int done = m_run.done();
    const int total = m_run.total();
    // With a total of 0 the range becomes 0..1 and the value 1, so the bar shows full instead of
    // an empty range.
    m_bar->setRange(0, qMax(total, 1));
    m_bar->setValue(total == 0 ? 1 : done);
    QString state;
    switch (m_run.state()) {
    case PictureTextRun::State::Running:
        state = tr("Reading the text in pictures: %1 of %2").arg(done).arg(total);
        break;
    case PictureTextRun::State::Paused:
        // Paused while the run is not yet finished means the picture in work is still being read.
        state = m_run.isFinished() ? tr("Paused: %1 of %2 read").arg(done).arg(total)
                                   : tr("Pausing after the picture in work: %1 of %2 read").arg(done).arg(total);
        break;
    case PictureTextRun::State::Cancelled:
        state = tr("Cancelled: %1 of %2 read").arg(done).arg(total);
        break;
    case PictureTextRun::State::Idle:
        state = tr("Every picture has been read (%1 in this run).").arg(done);
        break;
    }
    m_status->setText(state);
    m_pause->setText(m_run.state() == PictureTextRun::State::Paused ? tr("Resume") : tr("Pause"));
    // Only a running or paused run can be paused or resumed; in the cancelled and idle states the
    // button is disabled.
    m_pause->setEnabled(m_run.state() == PictureTextRun::State::Running ||
                        m_run.state() == PictureTextRun::State::Paused);
    m_cancel->setText(m_run.state() == PictureTextRun::State::Cancelled ? tr("Start Again") : tr("Cancel"));
}

} // namespace trelvane
