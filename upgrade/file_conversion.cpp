#include "upgrade/file_conversion.h"

#include "base/errormanager.h"
#include "platform/dialogunits.h"
#include "upgrade/core/conversion.h"
#include "upgrade/core/datafiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QFutureWatcher>
#include <QPainter>
#include <QtConcurrent>
#include <algorithm>

namespace trelvane {

namespace {
// The progress line holds at most this many characters.
constexpr int kInfoWidth = 50;
// The time a step of a pass aims at, and the most records it takes.
constexpr qint64 kStepNs = qint64(FileConversion::kPassMs) * 1000000 / 4;
constexpr qint64 kMaxStep = 1 << 20;
const QString kProcedure = QStringLiteral("FileConversion");
int g_passRecords = 0;
} // namespace

void FileConversion::setPassRecords(int records) { g_passRecords = std::max(records, 0); }

ConversionBar::ConversionBar(QWidget *parent)
    : QWidget(parent)
    , m_percent(QStringLiteral("  0%"))
{
    setFont(designFont(QStringLiteral("Small Fonts"), 7));
}

void ConversionBar::setRange(qint64 maximum)
{
    m_maximum = std::max<qint64>(maximum, 0);
    m_processed = 0;
    m_filled = 0;
    m_percent = QStringLiteral("  0%");
    update();
}

void ConversionBar::setProcessed(qint64 processed)
{
    if (processed > m_maximum) {
        m_processed = m_maximum;
        return;
    }
    m_processed = processed;
    const int filled = m_maximum > 0 ? int((width() - 1) * processed / m_maximum) : 0;
    const QString percent =
        QStringLiteral("%1%").arg(m_maximum > 0 ? int(processed * 100 / m_maximum) : 0, 3, 10, QLatin1Char(' '));
    if (filled == m_filled && percent == m_percent)
        return;
    m_filled = filled;
    m_percent = percent;
    ++m_redraws;
    update();
}

void ConversionBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.setPen(colours.color(QPalette::Mid));
    painter.setBrush(colours.color(QPalette::Base));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_filled > 1)
        painter.fillRect(QRect(1, 1, m_filled - 1, height() - 2), colours.color(QPalette::Highlight));
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(rect(), Qt::AlignCenter, m_percent);
}

FileConversion::FileConversion(Conversion &conversion, QWidget *parent)
    : QDialog(parent)
    , m_conversion(conversion)
{
    setObjectName(QStringLiteral("FileConversion"));
    setWindowTitle(QStringLiteral("File Conversion - ") + conversion.plan().displayName);
    setWindowIcon(QIcon(QStringLiteral(":/lens.ico")));
    setWindowModality(Qt::ApplicationModal);
    setFont(designFont(QStringLiteral("MS Sans Serif")));
    const DialogUnits du(font());
    setFixedSize(du.size(220, 52));

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("PANEL1"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel->setGeometry(du.rect(6, 6, 208, 40));

    m_bar = new ConversionBar(m_panel);
    m_bar->setObjectName(QStringLiteral("RECORDPROCESSED"));
    m_bar->setGeometry(du.rect(6, 6, 196, 12));

    m_info = new QLabel(m_panel);
    m_info->setObjectName(QStringLiteral("INFOSTRING"));
    m_info->setGeometry(du.rect(6, 24, 196, 10));

    m_timer.setInterval(0); // a batch whenever the event loop is free: it stays responsive
    connect(&m_timer, &QTimer::timeout, this, &FileConversion::batch);
}

FileConversion::~FileConversion()
{
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
}

int FileConversion::run(Conversion &conversion, bool *closedDown)
{
    FileConversion window(conversion);
    const int result = window.runConversion();
    if (closedDown && window.closedDown())
        *closedDown = true;
    return result;
}

int FileConversion::runConversion()
{
    ErrorManager::instance().pushProcedure(kProcedure);
    show();
    auto normalCursor = [this] {
        if (m_waitCursor)
            QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    };
    m_conversion.setFailureNotice(normalCursor);
    bool converted = false;
    if (m_conversion.setUp()) {
        m_bar->setRange(m_conversion.total());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
        m_copying = true;
        m_timer.start();
        m_loop.exec();
        m_timer.stop();
        // The loop also ends when the program is told to close down; the
        // partial copy must then never take the data file's name.
        m_closedDown = !m_copied;
        if (m_closedDown)
            m_conversion.abandon();
        else if (!m_failed && m_conversion.commitLast()) {
            normalCursor();
            // Writing the new file through to the disk may take a while: the
            // window keeps serving its events meanwhile.
            const QString path = m_conversion.newFilePath();
            QFutureWatcher<QString> sync;
            connect(&sync, &QFutureWatcher<QString>::finished, &m_loop, &QEventLoop::quit);
            sync.setFuture(QtConcurrent::run([path] { return DataFiles::syncFile(path).errorText; }));
            // A close-down now ends the loop early (or at once, -1, when it
            // was asked for during the last batch); the complete new file
            // still takes the name once the sync is over.
            if (m_loop.exec() == -1 || !sync.isFinished())
                m_closedDown = true;
            converted = m_conversion.replaceAfterSync(sync.result());
        }
        m_copying = false;
    }
    normalCursor();
    m_conversion.setFailureNotice({});
    close();
    ErrorManager::instance().popProcedure(kProcedure);
    return converted ? 0 : 1;
}

void FileConversion::batch()
{
    if (!m_copying)
        return;
    const qint64 before = m_conversion.processed();
    const QDeadlineTimer deadline(kPassMs, Qt::PreciseTimer);
    const auto written = [this] {
        const qint64 processed = m_conversion.processed();
        m_bar->setProcessed(processed);
        m_info->setText(QStringLiteral("Records processed %1 of %2")
                            .arg(processed)
                            .arg(m_conversion.total())
                            .left(kInfoWidth));
    };
    // Batches until the pass has taken its time (or handled its records).
    Conversion::Progress progress;
    int handled = 0;
    do {
        const int step = g_passRecords > 0 ? std::min(m_step, g_passRecords - handled) : m_step;
        const qint64 at = m_conversion.processed();
        QElapsedTimer took;
        took.start();
        progress = m_conversion.copy(step, written);
        const qint64 ns = took.nsecsElapsed();
        const qint64 done = m_conversion.processed() - at;
        // The next step is sized by the time this one took, within what is
        // left of the pass.
        const qint64 aim = std::min(kStepNs, std::max<qint64>(deadline.remainingTimeNSecs(), 0));
        if (done > 0 && ns > 0)
            m_step = int(std::clamp<qint64>(done * aim / ns, kBatch, kMaxStep));
        handled = int(m_conversion.processed() - before);
    } while (progress == Conversion::Progress::More && !deadline.hasExpired() &&
             (g_passRecords == 0 || handled < g_passRecords));
    ++m_passes;
    m_largestBatch = std::max(m_largestBatch, handled);
    Q_EMIT batchDone(handled);
    if (progress == Conversion::Progress::More)
        return;
    m_failed = progress == Conversion::Progress::Failed;
    m_copied = true;
    m_timer.stop();
    // Completion is posted: the loop ends once this pass is over.
    QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

void FileConversion::closeEvent(QCloseEvent *event)
{
    if (m_copying) {
        event->ignore(); // the copy goes on
        return;
    }
    QDialog::closeEvent(event);
}

void FileConversion::reject()
{
    if (!m_copying)
        QDialog::reject();
}

void FileConversion::focusInEvent(QFocusEvent *event)
{
    QDialog::focusInEvent(event);
    update();
}

} // namespace trelvane
