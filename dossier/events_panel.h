#pragma once
// The dossier's events list ?LIST: the current person's events in
// EVE:Events_ID_Person_Key order, columns date "@d6", time "@t7" and kind
// "@s35", with the insert, change and delete buttons on its left and the
// standard right-click menu; every update runs Update_Events and re-reads the
// list. Insert is refused (its button and menu entry disabled) while no
// person is shown or the person shown no longer exists. The headings are
// shown so the columns can be resized. The range follows Glo::currentPersonId(), so the list follows the
// shared current person at the end of the event that changed it.

#include <QObject>
#include <QRect>
#include <functional>

class QPushButton;
class QTableView;
class QWidget;

namespace trelvane {

class Browse;
class DataContext;

class EventsPanel : public QObject {
    Q_OBJECT
public:
    using Placer = std::function<void(QWidget *control, QRect designRect, bool stretch)>;

    EventsPanel(DataContext &ctx, QWidget *window, const Placer &place);

    Browse *browse() const { return m_browse; }
    QTableView *list() const { return m_list; }
    QPushButton *insertButton() const { return m_insert; }
    QPushButton *changeButton() const { return m_change; }
    QPushButton *deleteButton() const { return m_delete; }

private:
    QTableView *m_list = nullptr;
    Browse *m_browse = nullptr;
    QPushButton *m_insert = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_delete = nullptr;
};

} // namespace trelvane
