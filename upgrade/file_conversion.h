#pragma once
// The window "File Conversion": copies a data file into the current layout
// in batches of about 16 ms each per pass of the event loop, showing the
// records processed on a bar the window draws itself and in a progress line,
// then puts the new file in place of the old one. It takes no input and
// cannot be closed while it copies.

#include <QDialog>
#include <QEventLoop>
#include <QFrame>
#include <QTimer>

class QLabel;

namespace trelvane {

class Conversion;

// `?RECORDPROCESSED`: a frame, a filled bar one unit inside it and the
// percentage centred on it, in the colours of the progress control.
class ConversionBar : public QWidget {
    Q_OBJECT
public:
    explicit ConversionBar(QWidget *parent = nullptr);

    void setRange(qint64 maximum); // the bar starts empty at "0%"
    // Shows `processed` of the range; redraws the bar and the percentage only
    // when they change. A count above the range is held at its upper end and
    // draws nothing.
    void setProcessed(qint64 processed);

    qint64 processed() const { return m_processed; }
    int filledWidth() const { return m_filled; }      // width of the filled bar, in pixels
    QString percentText() const { return m_percent; } // "  0%" to "100%"
    int redraws() const { return m_redraws; }         // times a changed value asked for a redraw

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_maximum = 0;
    qint64 m_processed = 0;
    int m_filled = 0;
    QString m_percent;
    int m_redraws = 0;
};

class FileConversion : public QDialog {
    Q_OBJECT
public:
    // How long one pass of the event loop copies: the window answers within
    // about this time, and the copy is not slowed by a pass per few records.
    static constexpr int kPassMs = 16;
    // Records copied between the first two looks at the clock; after that
    // each step takes about a quarter of a pass at the rate last seen.
    static constexpr int kBatch = 25;
    // At most this many records per pass besides the time (0, the default:
    // no limit). GUI thread only; for tests that count passes.
    static void setPassRecords(int records);

    explicit FileConversion(Conversion &conversion, QWidget *parent = nullptr);
    ~FileConversion() override;

    // Opens the window, copies and replaces the file, closes the window.
    // Returns 0 when the file was converted and 1 otherwise.
    //
    // A close-down of the program (QCoreApplication::exit, as the session's
    // end and the termination signals lead to) ends the window's event loop.
    // When that happens before the copy has reached the end of the old file,
    // the conversion is abandoned without a message: the old file stays as it
    // is and the next start converts it again. Once the copy is complete the
    // file is replaced even so. `closedDown` then tells the caller, which
    // goes no further.
    static int run(Conversion &conversion, bool *closedDown = nullptr);
    int runConversion();
    bool closedDown() const { return m_closedDown; }

    ConversionBar *bar() const { return m_bar; }
    const Conversion &conversion() const { return m_conversion; }
    QLabel *infoString() const { return m_info; }
    bool isCopying() const { return m_copying; }
    int passes() const { return m_passes; }             // batches run so far
    int largestBatch() const { return m_largestBatch; } // most records handled in one batch

Q_SIGNALS:
    // After each batch, with the records it handled.
    void batchDone(int records);

protected:
    void closeEvent(QCloseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

public:
    void reject() override; // Escape: refused while copying

private:
    void batch();

    Conversion &m_conversion;
    QFrame *m_panel;
    ConversionBar *m_bar;
    QLabel *m_info;
    QTimer m_timer;
    QEventLoop m_loop;
    bool m_copying = false;
    bool m_failed = false;
    bool m_copied = false;     // the copy reached its end, or failed
    bool m_closedDown = false; // the event loop was ended from outside
    bool m_waitCursor = false;
    int m_passes = 0;
    int m_largestBatch = 0;
    int m_step = kBatch; // records of the next step
};

} // namespace trelvane
