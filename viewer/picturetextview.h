#pragma once
// The text recognised in the picture a viewer shows: the key T opens a
// small window beside the viewer holding that text, where it can be
// selected and copied; words a search found are marked on the picture.

#include <QObject>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;
class QPlainTextEdit;

namespace trelvane {

class DataContext;
class ViewerWindow;

class PictureTextView : public QObject {
    Q_OBJECT
public:
    // Attaches to `viewer` (which owns it) for picture `pictureId` of `ctx`,
    // marking `highlight` (picture pixels) on the picture.
    PictureTextView(ViewerWindow &viewer, DataContext &ctx, int pictureId, const std::vector<QRect> &highlight);

    QString text() const { return m_text; }
    bool hasText() const { return m_found; }
    const std::vector<QRect> &highlight() const { return m_highlight; }
    // Opens (or brings up) the text window; what the key T does.
    void showText();
    QPlainTextEdit *textWindow() const { return m_window; }

private:
    void paintHighlight(QPainter *painter);

    ViewerWindow &m_viewer;
    QString m_text;
    bool m_found = false;
    std::vector<QRect> m_highlight;
    QPlainTextEdit *m_window = nullptr;
};

} // namespace trelvane
