/*
 * Reads the stored text of one picture in its constructor, then serves it in two ways. The T
 * shortcut on the viewer opens a read-only tool window, made on first use. Each paint of the view
 * marks the highlight boxes, given in picture pixels, in view coordinates.
 */
#include "viewer/picturetextview.h"

#include "data/datacontext.h"
#include "platform/imageview.h"
#include "viewer/viewer.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>

namespace trelvane {

PictureTextView::PictureTextView(ViewerWindow &viewer, DataContext &ctx, int pictureId,
                                 const std::vector<QRect> &highlight)
    : QObject(&viewer), m_viewer(viewer), m_highlight(highlight)
{
    setObjectName(QStringLiteral("PictureTextView"));
    FileManager &texts = ctx.file(TableId::PictureText);
    texts.open();
    Record &row = texts.buffer();
    // The shared buffer is cleared before the key is set and again after the read, so it holds no
    // text of this picture once the table closes.
    row.clear();
    row.setNumber(PicTxt::ID_PICTURE, pictureId);
    // Picture 0 is never looked up, and m_found stays false.
    if (pictureId != 0 && texts.tryFetch(PicTxt::ID_Picture_Key) == StoreStatus::Ok) {
        m_found = true;
        m_text = row.text(PicTxt::TEXT);
    }
    row.clear();
    texts.close();

    auto *key = new QShortcut(QKeySequence(Qt::Key_T), &viewer);
    key->setObjectName(QStringLiteral("PICTURETEXTKEY"));
    connect(key, &QShortcut::activated, this, &PictureTextView::showText);
    connect(viewer.view(), &ImageView::painted, this, &PictureTextView::paintHighlight);
}

void PictureTextView::showText()
{
    if (!m_window) {
        m_window = new QPlainTextEdit(&m_viewer);
        m_window->setWindowFlag(Qt::Tool);
        m_window->setObjectName(QStringLiteral("PICTURETEXT"));
        m_window->setWindowTitle(tr("Text in the Picture"));
        m_window->setReadOnly(true);
        m_window->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_window->setPlainText(m_found ? m_text : QString());
        // m_found tells an empty recognised text apart from one never read.
        m_window->setPlaceholderText(m_found ? tr("No text was found in this picture.")
                                             : tr("The text of this picture has not been read yet."));
        m_window->resize(420, 300);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PictureTextView::paintHighlight(QPainter *painter)
{
    if (m_highlight.empty() || m_viewer.fromFile())
        return; // the marks belong to the stored picture
    const ImageView *view = m_viewer.view();
    painter->save();
    painter->setPen(QPen(QColor(255, 140, 0), 2));
    painter->setBrush(QColor(255, 220, 0, 90));
    for (const QRect &box : m_highlight) {
        // QRect's bottomRight is inclusive, hence the + (1, 1): a 5 × 5 box at (10, 20) maps the
        // corners (10, 20) and (15, 25), covering all five pixels.
        const QRectF shown(view->imageToView(box.topLeft()), view->imageToView(box.bottomRight() + QPoint(1, 1)));
        // normalized keeps the mark positive whichever way the view maps the corners.
        painter->drawRect(shown.normalized());
    }
    painter->restore();
}

} // namespace trelvane
