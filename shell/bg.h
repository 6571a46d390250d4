#pragma once
// The frame window: a frameless main window with a toolbar (Exit, Minimize,
// a new dossier, Search) over the area where dossier and search windows
// open. The program lives as long as the frame.

#include "input/vsmousewheelclass.h"

#include <QMainWindow>
#include <QMetaObject>
#include <QStringList>

class QMdiArea;
class QToolButton;

namespace trelvane {

class Bg : public QMainWindow {
    Q_OBJECT
public:
    explicit Bg(QWidget *parent = nullptr);
    ~Bg() override;

    // Set-up: upgrades the data files, registers "BG", builds the window,
    // switches on wheel scrolling, sets the icon, removes the title bar,
    // answers the end of the session and applies the menu style; then shows
    // the window. Once shown, the open-window event asks the tablet question,
    // shows the splash window and starts the first dossier window. When the
    // program is told to close down during the upgrade, nothing after it
    // runs and the frame counts as closed.
    void open();

    // The steps of set-up, opening and close-down as they ran, in order.
    QStringList trace() const { return m_trace; }

    QMdiArea *area() const { return m_area; }
    QToolButton *button(const QString &name) const;
    bool isOpened() const { return m_opened; } // the open-window chain has finished
    bool isClosed() const { return m_closed; }

    // The frame that is open, if any.
    static Bg *current();

public Q_SLOTS:
    // Posts the close-down event: the frame closes from its own event loop.
    void postCloseDown();
    // Closes the frame, and with it every window in it, now.
    void closeDown();

Q_SIGNALS:
    void opened();
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void onOpened();
    void launchDossier();
    void launchSearch();
    void step(const QString &name) { m_trace.append(name); }

    QMdiArea *m_area = nullptr;
    VsMouseWheelClass m_wheel;
    bool m_setUp = false;
    bool m_openEventSeen = false;
    bool m_opened = false;
    bool m_closing = false;
    bool m_closed = false;
    QStringList m_trace;
};

} // namespace trelvane
