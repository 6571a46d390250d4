/*
 * Builds the pin strip's six image slots and two arrow buttons, then pages through the list handed
 * to setPins. m_position counts the slots filled so far across pages and rises by six on every
 * page, whether or not a pin was there, so paging back is a subtraction. m_end marks that the list
 * ran out: the rest of the page gets placeholders and the next button is hidden. Each slot records
 * in m_shown the picture it stands for, and its click handler reports that picture.
 */
#include "dossier/pin_strip.h"

#include "data/picturerows.h"
#include "data/pinregions.h"
#include "dossier/dossier_style.h"
#include "platform/placeholders.h"
#include "platform/imageview.h"

#include <QPushButton>

namespace trelvane {

namespace {
// Slots from left to right.
constexpr std::array<int, PinStrip::SlotCount> PinViews{3, 2, 4, 5, 6, 7};
// Design coordinates: the previous arrow sits at x 213, slot k at 229 + 46k (213 + 12 + 4, then 42
// wide plus a gap of 4), and the next arrow at 229 + 6 × 46 = 505.
constexpr int StripY = 78;
constexpr int SlotWidth = 42;
constexpr int SlotHeight = 26;
constexpr int Gap = 4;
constexpr int ArrowWidth = 12;
constexpr int StripX = 213; // centred over the main view

} // namespace

PinStrip::PinStrip(DataContext &ctx, QWidget *window, const Placer &place) : QObject(window), m_ctx(ctx)
{
    m_previous =
        DossierStyle::arrowButton(window, QStringLiteral("PREVIOUS_PAGE"), QStringLiteral("arrow_left_pins.jpg"));
    m_next = DossierStyle::arrowButton(window, QStringLiteral("NEXT_PAGE"), QStringLiteral("arrow_right_pins.jpg"));
    // Both arrows stay hidden until showFirstPage decides which of them to show.
    m_previous->hide();
    m_next->hide();
    place(m_previous, QRect(StripX, StripY, ArrowWidth, SlotHeight));
    const int firstX = StripX + ArrowWidth + Gap;
    place(m_next, QRect(firstX + SlotCount * (SlotWidth + Gap), StripY, ArrowWidth, SlotHeight));
    connect(m_previous, &QPushButton::clicked, this, &PinStrip::showPreviousPage);
    connect(m_next, &QPushButton::clicked, this, &PinStrip::showNextPage);

    for (int k = 0; k < SlotCount; ++k) {
        auto *view = new ImageView(window);
        view->setObjectName(QStringLiteral("VIEWER:%1").arg(PinViews[size_t(k)]));
        view->setStretchFilter(3);
        view->setDrawMode(1);
        view->setZoomPercent(100);
        view->setMasterAlpha(255);
        view->setMouseMode(k >= 4 ? 3 : 7);
        view->addHotspot(QRect(0, 0, 600, 600));
        place(view, QRect(firstX + k * (SlotWidth + Gap), StripY, SlotWidth, SlotHeight));
        m_views[size_t(k)] = view;
        connect(view, &ImageView::hotspotClicked, this, [this, k](int hotspot, int button) {
            const qint32 picture = m_shown[size_t(k)];
            // A slot past the last pin holds 0 in m_shown, so a click on it reports nothing.
            if (hotspot == 0 && button == 1 && picture != 0)
                Q_EMIT pinClicked(picture);
        });
    }
}

void PinStrip::setPins(std::vector<Pinned> pins)
{
    m_pins = std::move(pins);
    // setPins is the only place that resets the position to 0, so it must run before
    // showFirstPage.
    m_position = 0;
}

void PinStrip::loadPlaceholders()
{
    for (int k = 0; k < SlotCount; ++k)
        showPlaceholder(k);
}

void PinStrip::showPlaceholder(int slot)
{
    ImageView *view = m_views[size_t(slot)];
    m_shown[size_t(slot)] = 0;
    // Fitted whole: the slots change their shape with the window, and a
    // placeholder fitted to the width would lose its caption in a flat slot.
    if (Placeholders::loadPin(view))
        view->zoomToFit();
}

void PinStrip::showFirstPage()
{
    m_end = false;
    m_next->show();
    m_previous->hide();
    fillSlots();
}

void PinStrip::showNextPage()
{
    m_previous->show();
    fillSlots();
}

void PinStrip::showPreviousPage()
{
    // Steps back over the page just shown and the one before it. After pages one and two,
    // m_position is 12, so 12 − 12 = 0, and fillSlots shows pins 1 to 6 again.
    m_position = std::max(0, m_position - 2 * SlotCount);
    m_next->show();
    if (m_position == 0)
        m_previous->hide();
    // fillSlots only ever sets m_end, so it is cleared here before the page is refilled.
    m_end = false;
    fillSlots();
}

void PinStrip::fillSlots()
{
    for (int k = 0; k < SlotCount; ++k) {
        // Example with eight pins, page two: positions 7 and 8 show pins, position 9 exceeds the
        // count, so m_end is set and next is hidden, and slots 3 to 6 get placeholders.
        ++m_position;
        if (m_position > count()) {
            m_end = true;
            m_next->hide();
        }
        if (m_end) {
            showPlaceholder(k);
            continue;
        }
        showPin(k, m_pins[size_t(m_position - 1)]);
    }
}

void PinStrip::showPin(int slot, const Pinned &pin)
{
    const qint32 pictureId = pin.pictureId;
    ImageView *view = m_views[size_t(slot)];
    // The slot keeps its picture whatever it can show of it, so a click
    // still shows the item: a media item, a picture without a thumbnail.
    qint32 kind = 0;
    const QByteArray thumb = PictureRows::thumbnail(m_ctx, pictureId, &kind);
    if (!thumb.isEmpty() && view->loadFromData(thumb)) {
        if (const std::optional<QRectF> region = PinRegions::ofPin(m_ctx, pin.pinId)) {
            // Only the region: the person, not the whole picture.
            const QImage whole = view->image();
            // The region is read as fractions of the thumbnail: (0.25, 0.1, 0.5, 0.5) on a 200×100
            // thumbnail gives 50,10 and 100×50, clipped to the image. An empty result falls back
            // to the whole thumbnail fitted to the height.
            const QRect crop = QRect(qRound(region->x() * whole.width()), qRound(region->y() * whole.height()),
                                     qRound(region->width() * whole.width()), qRound(region->height() * whole.height())) &
                               whole.rect();
            if (!crop.isEmpty()) {
                view->setImage(whole.copy(crop));
                view->zoomToFit();
            } else {
                view->zoomToFitHeight();
            }
        } else {
            view->zoomToFitHeight();
        }
    } else if (kind == 1) {
        if (Placeholders::load(view, Placeholders::Media))
            view->zoomToFit();
    } else {
        showPlaceholder(slot);
    }
    // Set last, after showPlaceholder has zeroed it, so even a slot showing a placeholder reports
    // this picture.
    m_shown[size_t(slot)] = pictureId;
}

} // namespace trelvane
