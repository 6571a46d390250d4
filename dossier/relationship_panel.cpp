/*
 * Builds and runs one relationship panel on a dossier window. The constructor creates two paging
 * buttons and, for each slot, an image view and three eliding labels, placed through the caller's
 * Placer in dialog units. setEntries() stores the list. The page functions fill the slots in turn,
 * and each fill advances `m_position` by one whether or not an entry is left. Each view forwards
 * clicks on its hotspot to slotClicked(), which uses what the slot remembered when it was filled
 * to emit a signal, through the popup menu for a right click on the right panel.
 */
#include "dossier/relationship_panel.h"

#include "dossier/dossier_style.h"
#include "platform/placeholders.h"
#include "platform/imageview.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringList>

namespace trelvane {

namespace {

// Slot views from top to bottom.
constexpr std::array<int, RelationshipPanel::SlotCount> RightViews{8, 13, 14, 15, 16};
constexpr std::array<int, RelationshipPanel::SlotCount> LeftViews{9, 10, 11, 12, 17};

// Geometry in dialog units.
constexpr int ThumbWidth = 75;
// Thumbnail height; the three 12-unit labels sit at 2, 17 and 32 units within it.
constexpr int ThumbHeight = 46;
constexpr int LabelWidth = 70;
constexpr int FirstSlotY = 78;
// Vertical distance between slots: slot k starts at 78 + 51·k, so slot 5 starts at 282.
constexpr int SlotPitch = 51;
constexpr int RightThumbX = 719;
constexpr int RightLabelX = 647;
constexpr int LeftThumbX = 4;
constexpr int LeftLabelX = 82;

// Items are split at '|'; their order gives the action data 1 and 2, which must match EraseChoice
// and EditChoice.
const QString SlotMenuText = QStringLiteral("Erase this relationship |Edit this relationship");

// A slot label: a text wider than the label ends in "…" instead of being cut
// at one edge (a right-aligned label would lose the start of a name). The
// whole text is the tooltip while it does not fit.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString &text)
    {
        m_full = text;
        // The full text is kept apart from the shown text, so it can be elided again for a new
        // width.
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // A font or style change alters the text metrics, so the cut point must be worked out
        // again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            elide();
    }

private:
    void elide()
    {
        // The width is clamped at 0 so that a label not yet laid out yields an empty elision
        // instead of a negative width.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, contentsRect().width()));
        // QLabel::setText is called only on a change, which avoids a relayout on each resize.
        if (shown != text())
            QLabel::setText(shown);
        setToolTip(shown == m_full ? QString() : m_full);
    }
    QString m_full;
};

// Every label passed here must come from makeLabel, because the static_cast assumes an
// ElidedLabel.
void setSlotText(QLabel *label, const QString &text) { static_cast<ElidedLabel *>(label)->setFullText(text); }

QLabel *makeLabel(QWidget *window, const QString &name, bool right, bool title)
{
    auto *label = new ElidedLabel(window);
    label->setObjectName(name);
    label->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    QFont font = label->font();
    font.setBold(title);
    label->setFont(font);
    // Titles are bold and light; the kind and role labels use a dimmer colour.
    label->setStyleSheet(title ? QStringLiteral("color: #f1f6fa;") : QStringLiteral("color: #a9c3d6;"));
    return label;
}

} // namespace

RelationshipPanel::RelationshipPanel(Side side, DataContext &ctx, QWidget *window, const Placer &place)
    : QObject(window), m_side(side), m_ctx(ctx)
{
    const bool right = side == Side::Right;
    // Right-panel control names take no suffix and left-panel names take "L", as in "TITLE1" and
    // "TITLE1L".
    const QString suffix = right ? QString() : QStringLiteral("L");
    const int thumbX = right ? RightThumbX : LeftThumbX;
    const int labelX = right ? RightLabelX : LeftLabelX;

    m_previous =
        DossierStyle::arrowButton(window, right ? QStringLiteral("PREV_REL_R") : QStringLiteral("PREV_REL_L"),
                                  right ? QStringLiteral("arrow_up_right.jpg") : QStringLiteral("arrow_up_left.jpg"));
    m_next = DossierStyle::arrowButton(window, right ? QStringLiteral("NEXT_REL_R") : QStringLiteral("NEXT_REL_L"),
                                       right ? QStringLiteral("arow_down_right.jpg")
                                             : QStringLiteral("arrow_down_left.jpg"));
    place(m_previous, QRect(thumbX, 66, ThumbWidth, 10), true);
    // The next button sits just below the last slot: 78 + 5·51 − 2 = 331.
    place(m_next, QRect(thumbX, FirstSlotY + SlotCount * SlotPitch - 2, ThumbWidth, 10), true);
    // The previous button starts hidden, since paging starts at entry 1.
    m_previous->hide();
    connect(m_previous, &QPushButton::clicked, this, &RelationshipPanel::showPreviousPage);
    connect(m_next, &QPushButton::clicked, this, &RelationshipPanel::showNextPage);

    for (int k = 0; k < SlotCount; ++k) {
        Slot &slot = m_slots[size_t(k)];
        const int y = FirstSlotY + k * SlotPitch;
        const int number = k + 1;
        slot.view = new ImageView(window);
        slot.view->setObjectName(QStringLiteral("VIEWER:%1").arg(right ? RightViews[size_t(k)] : LeftViews[size_t(k)]));
        slot.view->setStretchFilter(4);
        slot.view->setDrawMode(0);
        slot.view->setZoomPercent(100);
        slot.view->setMasterAlpha(255);
        slot.view->setMouseMode(7);
        // One hotspot large enough to cover the whole view; its index 0 is the only one
        // slotClicked acts on.
        slot.view->addHotspot(QRect(0, 0, 600, 600));
        slot.view->setCursor(Qt::PointingHandCursor);
        place(slot.view, QRect(thumbX, y, ThumbWidth, ThumbHeight), true);
        // QCursor::pos() gives the global position at which the right-click menu opens.
        connect(slot.view, &ImageView::hotspotClicked, this, [this, k](int hotspot, int button) {
            if (hotspot == 0)
                slotClicked(k, button, QCursor::pos());
        });

        slot.title = makeLabel(window, QStringLiteral("TITLE%1%2").arg(number).arg(suffix), right, true);
        slot.kind = makeLabel(window, QStringLiteral("KIND%1%2").arg(number).arg(suffix), right, false);
        slot.role = makeLabel(window, QStringLiteral("CHILD%1%2").arg(number).arg(suffix), right, false);
        place(slot.title, QRect(labelX, y + 2, LabelWidth, 12), true);
        place(slot.kind, QRect(labelX, y + 17, LabelWidth, 12), true);
        place(slot.role, QRect(labelX, y + 32, LabelWidth, 12), true);
    }
}

void RelationshipPanel::setEntries(std::vector<RelationEntry> entries)
{
    // Only the labels are cleared; the views keep their pictures until a page is filled, so a page
    // function must follow.
    clearLabels();
    m_entries = std::move(entries);
}

void RelationshipPanel::loadPlaceholders()
{
    for (Slot &slot : m_slots) {
        loadPlaceholder(slot);
        slot.filled = false;
    }
}

void RelationshipPanel::loadPlaceholder(Slot &slot)
{
    Placeholders::load(slot.view, Placeholders::Thumbnail);
    if (m_side == Side::Right)
        slot.view->zoomToFitWidth();
    else
        slot.view->zoomToFitHeight();
}

void RelationshipPanel::showFirstPage()
{
    m_position = 0;
    m_end = false;
    m_next->show();
    m_previous->hide();
    fillSlots(false);
}

void RelationshipPanel::showNextPage()
{
    clearLabels();
    m_previous->show();
    fillSlots(false);
}

void RelationshipPanel::showPreviousPage()
{
    // `m_position` has advanced by a full page even past the end. Example: after page 2 it is 10,
    // going back sets it to 0, and the fill shows entries 1 to 5 again.
    m_position = std::max(0, m_position - 2 * SlotCount);
    clearLabels();
    if (m_position == 0)
        m_previous->hide();
    fillSlots(true);
}

void RelationshipPanel::clearLabels()
{
    for (Slot &slot : m_slots) {
        for (QLabel *label : {slot.title, slot.kind, slot.role})
            setSlotText(label, QString());
    }
}

void RelationshipPanel::fillSlots(bool afterPrevious)
{
    for (Slot &slot : m_slots)
        fillSlot(slot, afterPrevious);
}

void RelationshipPanel::fillSlot(Slot &slot, bool afterPrevious)
{
    ++m_position;
    // Going back recomputes the end flag for each slot, so an end reached on a later page no
    // longer applies.
    if (afterPrevious)
        m_end = m_position > count();
    // Once past the end, the flag stays set for the rest of a forward fill, so every later slot
    // gets the placeholder.
    if (m_position > count()) {
        m_end = true;
        m_next->hide();
    }
    if (m_end) {
        Placeholders::load(slot.view, Placeholders::Thumbnail);
        slot.view->zoomToFitWidth();
        slot.filled = false;
        return;
    }
    // After going back, a filled slot means entries remain, so the next button hidden at the end
    // returns.
    if (afterPrevious)
        m_next->show();
    // `m_position` is 1-based here: entry 1 is m_entries[0].
    RelationEntry &entry = m_entries[size_t(m_position - 1)];
    setSlotText(slot.title, entry.title);
    setSlotText(slot.kind, entry.kind);
    setSlotText(slot.role, entry.role);
    // The slot records its person and relationship, because a later click uses them without
    // rereading the list.
    slot.filled = true;
    slot.personId = entry.personId;
    slot.personTitle = entry.title;
    slot.relationshipId = entry.relationshipId;
    const QByteArray thumb = RelationList::thumbnail(m_ctx, RelationList::pictureId(m_ctx, entry));
    // A person without a (readable) thumbnail shows the placeholder, never
    // the photo a previous page left in the view.
    if (thumb.isEmpty() || !slot.view->loadFromData(thumb))
        loadPlaceholder(slot);
    else
        slot.view->zoomToFitHeight();
}

QMenu *RelationshipPanel::buildSlotMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("RelationshipSlotMenu"));
    const QStringList items = SlotMenuText.split(QLatin1Char('|'));
    for (int i = 0; i < items.size(); ++i)
        menu->addAction(items.at(i))->setData(i + 1);
    return menu;
}

void RelationshipPanel::slotClicked(int index, int button, const QPoint &globalPos)
{
    if (index < 0 || index >= SlotCount)
        return;
    const Slot &slot = m_slots[size_t(index)];
    // A slot showing the placeholder leads nowhere: what it remembers is stale.
    if (!slot.filled)
        return;
    if (button == 1) {
        Q_EMIT personChosen(slot.personId, slot.personTitle);
        return;
    }
    // Only the right panel offers the menu; a right click on the left panel, or any other button,
    // does nothing.
    if (button != 2 || m_side != Side::Right)
        return;
    // The identifier is copied before the menu opens, so the request stays tied to the slot
    // clicked even if the slot is refilled while the menu is shown.
    const qint32 relationshipId = slot.relationshipId;
    auto *owner = qobject_cast<QWidget *>(parent());
    QMenu *menu = buildSlotMenu(owner);
    int choice = NoChoice;
    if (m_chooser) {
        choice = m_chooser(menu, globalPos);
    } else {
        const QAction *chosen = menu->exec(globalPos);
        // Dismissing the menu returns no action, which counts as NoChoice.
        choice = chosen ? chosen->data().toInt() : int(NoChoice);
    }
    delete menu;
    if (choice == EraseChoice)
        Q_EMIT eraseRequested(relationshipId);
    else if (choice == EditChoice)
        Q_EMIT editRequested(relationshipId);
}

} // namespace trelvane
