#pragma once
// The pin strip above the main view: six slots showing, page by page, the
// pictures on which the current person is pinned, with a previous and a next
// button (both hidden until the first page is shown).
//
// The list of pinned pictures is handed in by the dossier's refresh. Each
// slot of a pin remembers its picture, and a left click on it reports that
// picture, whatever the slot could show: its thumbnail, ".\media.jpg" for a
// media item, the placeholder for a picture without a thumbnail or one that
// has gone. A slot past the last pin shows the placeholder and reports
// nothing. A pin with a region shows the region's part of the thumbnail.

#include <QObject>
#include <QRect>
#include <array>
#include <functional>
#include <vector>

class QPushButton;
class QWidget;

namespace trelvane {

class DataContext;
class ImageView;

class PinStrip : public QObject {
    Q_OBJECT
public:
    static constexpr int SlotCount = 6;
    using Placer = std::function<void(QWidget *control, QRect designRect)>;

    PinStrip(DataContext &ctx, QWidget *window, const Placer &place);

    struct Pinned {
        qint32 pictureId = 0;
        qint32 pinId = 0;
    };
    // Rebuild: the pins to show, page position back to 0.
    void setPins(std::vector<Pinned> pins);
    int count() const { return int(m_pins.size()); }

    void loadPlaceholders();
    void showFirstPage();
    void showNextPage();
    void showPreviousPage();

    ImageView *view(int slot) const { return m_views[size_t(slot)]; }
    // The picture slot `slot` stands for; 0 for a slot past the last pin.
    qint32 shownPicture(int slot) const { return m_shown[size_t(slot)]; }

Q_SIGNALS:
    // A left click on a slot showing picture `pictureId`.
    void pinClicked(qint32 pictureId);

public:
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }

private:
    void fillSlots();
    void showPlaceholder(int slot);
    void showPin(int slot, const Pinned &pin);

    DataContext &m_ctx;
    std::array<ImageView *, SlotCount> m_views{};
    std::array<qint32, SlotCount> m_shown{}; // picture each slot shows
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    std::vector<Pinned> m_pins;
    int m_position = 0;
    bool m_end = false;
};

} // namespace trelvane
