#pragma once
// One relationship panel of the dossier: five slots of a thumbnail and three
// labels, paged five entries at a time with a previous and a next button.
// The right panel lists the relationships in which the current person is the
// left side, the left panel those in which the person is the right side.
//
// Paging: showFirstPage() starts at entry 1; showNextPage() continues from
// the last entry shown; showPreviousPage() goes back one page. Filling a slot
// past the end of the list sets the end flag and hides the next button; such
// a slot shows ".\pic_na.jpg" and empty labels. A filled slot whose person
// has no thumbnail shows ".\pic_na.jpg" too. Labels too narrow for their
// text end in "…" (the whole text in the tooltip). Every slot knows whether
// it shows an entry: a click on a slot that shows none does nothing.
//
// Clicks: left button on a filled slot -> personChosen (either panel); right
// button on a filled slot of the right panel -> the popup menu "Erase this
// relationship " / "Edit this relationship" -> eraseRequested / editRequested.
// The panel never changes the store itself.

#include "dossier/relation_list.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <array>
#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QWidget;

namespace trelvane {

class DataContext;
class ImageView;

class RelationshipPanel : public QObject {
    Q_OBJECT
public:
    enum class Side { Right, Left };
    static constexpr int SlotCount = 5;
    // Menu item numbers returned by a menu chooser.
    enum MenuChoice { NoChoice = 0, EraseChoice = 1, EditChoice = 2 };

    // Places a control of the panel on the window at a rectangle in dialog units.
    using Placer = std::function<void(QWidget *control, QRect designRect, bool stretch)>;
    // Shows the slot menu at a global position and returns the chosen item.
    using MenuChooser = std::function<int(QMenu *menu, const QPoint &globalPos)>;

    // Creates the panel's controls as children of `window`, named after their
    // use ("VIEWER:8", "TITLE1", "NEXT_REL_R"...), and places them.
    RelationshipPanel(Side side, DataContext &ctx, QWidget *window, const Placer &place);

    Side side() const { return m_side; }

    // Rebuilds the list: clears the fifteen labels and keeps `entries` and their count.
    void setEntries(std::vector<RelationEntry> entries);
    int count() const { return int(m_entries.size()); }
    const std::vector<RelationEntry> &entries() const { return m_entries; }

    // Loads ".\pic_na.jpg" into the five views (right: fitted to width, left: to height).
    void loadPlaceholders();
    void showFirstPage();
    void showNextPage();
    void showPreviousPage();
    int pagePosition() const { return m_position; }
    bool atEnd() const { return m_end; }

    // Controls and slot state.
    ImageView *view(int slot) const { return m_slots[size_t(slot)].view; }
    QLabel *titleLabel(int slot) const { return m_slots[size_t(slot)].title; }
    QLabel *kindLabel(int slot) const { return m_slots[size_t(slot)].kind; }
    QLabel *roleLabel(int slot) const { return m_slots[size_t(slot)].role; }
    bool isFilled(int slot) const { return m_slots[size_t(slot)].filled; }
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }

    // The slot menu, built from its item text (the caller owns it).
    static QMenu *buildSlotMenu(QWidget *parent);
    // Replaces how the menu is shown (default: QMenu::exec at the position).
    void setMenuChooser(MenuChooser chooser) { m_chooser = std::move(chooser); }

    // What a hotspot click on slot `slot` with `button` (1 left, 2 right) does.
    void slotClicked(int slot, int button, const QPoint &globalPos);

Q_SIGNALS:
    void personChosen(qint32 personId, const QString &title);
    void eraseRequested(qint32 relationshipId);
    void editRequested(qint32 relationshipId);

private:
    struct Slot {
        ImageView *view = nullptr;
        QLabel *title = nullptr;
        QLabel *kind = nullptr;
        QLabel *role = nullptr;
        bool filled = false;
        qint32 personId = 0;
        qint32 relationshipId = 0;
        QString personTitle;
    };

    void clearLabels();
    void loadPlaceholder(Slot &slot); // ".\pic_na.jpg", fitted as the panel's side wants
    void fillSlots(bool afterPrevious);
    void fillSlot(Slot &slot, bool afterPrevious);

    Side m_side;
    DataContext &m_ctx;
    std::array<Slot, SlotCount> m_slots;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    std::vector<RelationEntry> m_entries;
    int m_position = 0;
    bool m_end = false;
    MenuChooser m_chooser;
};

} // namespace trelvane
