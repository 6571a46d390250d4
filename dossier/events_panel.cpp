/*
 * Builds the dossier's events list and its three buttons on the window, placing each by its design
 * rectangle through the placer it is given. A Browse over the Events table does the filling,
 * ordering and updates. Its range is a lambda that reads the shared current person when called,
 * and its update procedure runs Update_Events. The panel only keeps pointers to these controls,
 * which are children of the window.
 */
#include "dossier/events_panel.h"

#include "dossier/dossier_style.h"
#include "dossier/refresh_dossier.h"
#include "forms/update_events.h"
#include "platform/browse.h"
#include "base/globals.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

namespace trelvane {

EventsPanel::EventsPanel(DataContext &ctx, QWidget *window, const Placer &place) : QObject(window)
{
    m_insert = DossierStyle::iconButton(window, QStringLiteral("INSERT"), QStringLiteral(":/add_mini.ico"),
                                        tr("Add an event"));
    m_change = DossierStyle::iconButton(window, QStringLiteral("CHANGE"), QStringLiteral(":/change_mini.ico"),
                                        tr("Change the highlighted event"));
    m_delete = DossierStyle::iconButton(window, QStringLiteral("DELETE"), QStringLiteral(":/delete_mini.ico"),
                                        tr("Delete the highlighted event"));
    // The buttons stay fixed (stretch false) in a column 16 design units apart, left of the list;
    // only the list stretches with the window.
    place(m_insert, QRect(5, 351, 15, 14), false);
    place(m_change, QRect(5, 367, 15, 14), false);
    place(m_delete, QRect(5, 383, 15, 14), false);

    m_list = new QTableView(window);
    m_list->setObjectName(QStringLiteral("LIST"));
    DossierStyle::styleList(m_list);
    place(m_list, QRect(22, 351, 237, 75), true);

    m_browse = new Browse(ctx, TableId::Events, m_list);
    m_browse->addColumn({Eve::DATE, QStringLiteral("Date"), QStringLiteral("@d6"), 40, {}, {}});
    m_browse->addColumn({Eve::TIME, QStringLiteral("Time"), QStringLiteral("@t7"), 40, {}, {}});
    m_browse->addColumn({Eve::KIND, QStringLiteral("Kind"), QStringLiteral("@s35"), 140, {}, {}});
    BrowseOrder order;
    order.key = Eve::Events_ID_Person_Key;
    m_browse->addOrder(order);
    // A lambda rather than a value, so the range follows later changes of the current person
    // without this panel being told.
    m_browse->setRange([] { return QVariant(Glo::currentPersonId()); });
    m_browse->setUpdateControls(m_insert, m_change, m_delete);
    // An event belongs to a person: none is added while no person is shown,
    // nor to a person deleted since (by another window or program).
    m_browse->setInsertAllowed([&ctx] {
        const qint32 person = Glo::currentPersonId();
        // A failed lookup (an empty optional) counts as not stored, so insert is refused then as
        // well.
        return person != 0 && personStored(ctx, person).value_or(false);
    });
    // The procedure gets the context and parent from the Browse at call time rather than capturing
    // them here.
    m_browse->setUpdateProcedure([](DataContext &c, QWidget *parent) { return UpdateEvents::run(c, parent); });
    m_browse->refill(true);
}

} // namespace trelvane
