#include "platform/imageview.h"

#include "platform/imageload.h"
#include "platform/imageops.h"
#include "platform/picturefile.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

// Loading a picture into the view: large JPEGs first at a reduced size, the
// full decode and the scaled copy made on a worker, and what stops or waits
// for that work.

namespace trelvane {

namespace {
// JPEGs from this many pixels on are first decoded at a reduced size.
constexpr qint64 PreviewFromPixels = 2'000'000;
} // namespace

bool ImageView::loadFromFile(const QString &path)
{
    // A large JPEG is first decoded at the reduced size the zoom allows (loadFromData).
    const PictureFile::Contents file = PictureFile::read(path);
    return file.ok() && loadFromData(file.bytes);
}

bool ImageView::loadFromData(const QByteArray &bytes)
{
    if (decodePreview(bytes))
        return true;
    const QImage image = ImageLoad::fromData(bytes);
    if (image.isNull())
        return false;
    setImage(image);
    return true;
}

bool ImageView::decodePreview(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xff\xd8\xff") || !ImageLoad::withinLimits(bytes))
        return false;
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize stored = reader.size();
    if (!stored.isValid() || qint64(stored.width()) * stored.height() < PreviewFromPixels)
        return false;
    // A picture past the limit is refused by the full decode; do not show a preview of it.
    if (qint64(stored.width()) * stored.height() * 4 > qint64(ImageLoad::AllocationLimitMb) * 1024 * 1024)
        return false;
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize full = turned ? stored.transposed() : stored;
    double needed = m_zoom;
    if (m_fit != Fit::None && width() > 0 && height() > 0) {
        const double fx = double(width()) / full.width();
        const double fy = double(height()) / full.height();
        needed = m_fit == Fit::Whole ? std::min(fx, fy) : m_fit == Fit::Width ? fx : fy;
    }
    // The smallest reduction that still gives the zoom its pixels. When even
    // half is too small (at 100 %, say), the picture is decoded once, at its
    // full size: a reduced copy would only be shown enlarged until the full
    // decode replaced it.
    int k = 8;
    while (k > 2 && 1.0 / k < needed - 1e-9)
        k /= 2;
    if (1.0 / k < needed - 1e-9)
        return false;
    reader.setAutoTransform(true);
    reader.setScaledSize(QSize((stored.width() + k - 1) / k, (stored.height() + k - 1) / k));
    QImage preview;
    if (!reader.read(&preview) || preview.isNull())
        return false;
    ImageLoad::toSrgb(preview);
    resetPicture();
    m_preview = ImageOps::drawable(std::move(preview));
    m_pending = bytes;
    m_size = full;
    applyFit();
    if (m_zoom > previewScale() + 1e-9)
        startFullDecode();
    update();
    return true;
}

double ImageView::previewScale() const
{
    return m_preview.isNull() || m_size.isEmpty() ? 0.0 : double(m_preview.width()) / m_size.width();
}

void ImageView::ensureFullSize()
{
    if (m_pending.isEmpty())
        return;
    if (m_fullJob) {
        m_fullJob->waitForFinished();
        fullDecoded();
        return;
    }
    const QImage full = ImageLoad::fromData(m_pending);
    m_pending.clear();
    m_image = full.isNull() ? m_preview.scaled(m_size) : ImageOps::drawable(full);
    m_preview = QImage();
    rebuildDisplay();
}

void ImageView::startFullDecode()
{
    if (m_pending.isEmpty() || m_fullJob)
        return;
    m_fullJob = new QFutureWatcher<QImage>(this);
    connect(m_fullJob, &QFutureWatcher<QImage>::finished, this, &ImageView::fullDecoded);
    const QByteArray bytes = m_pending;
    m_fullJob->setFuture(QtConcurrent::run([bytes] { return ImageOps::drawable(ImageLoad::fromData(bytes)); }));
}

void ImageView::fullDecoded()
{
    if (!m_fullJob)
        return;
    QFutureWatcher<QImage> *job = m_fullJob;
    m_fullJob = nullptr;
    // Taken out of the job, so that no second reference keeps the picture alive or forces a copy.
    const QImage full = job->future().takeResult();
    job->deleteLater();
    if (m_pending.isEmpty())
        return;
    m_pending.clear();
    m_image = full.isNull() ? m_preview.scaled(m_size) : full;
    m_preview = QImage();
    rebuildDisplay();
    update();
}

bool ImageView::hasScaledCopy() const { return !m_scaled.isNull() && qFuzzyCompare(m_scaledZoom, m_zoom); }

void ImageView::ensureScaledCopy()
{
    if (m_size.isEmpty() || m_zoom >= 1.0 || hasScaledCopy() || m_scaleJob)
        return; // one copy is made at a time; when it is done the zoom is checked again
    const QSize size(std::max(1, int(std::lround(m_size.width() * m_zoom))),
                     std::max(1, int(std::lround(m_size.height() * m_zoom))));
    if (m_display.isNull() && m_preview.size() == size) {
        m_scaled = m_preview; // the reduced decode is already the picture at this zoom
        m_scaledZoom = m_zoom;
        return;
    }
    const QImage source = m_display.isNull() ? m_preview : m_display;
    if (source.isNull() || source.width() < size.width())
        return; // the full decode is on its way
    m_scaleJob = new QFutureWatcher<QImage>(this);
    connect(m_scaleJob, &QFutureWatcher<QImage>::finished, this, &ImageView::scaledCopyMade);
    m_scalingZoom = m_zoom;
    m_scalingGeneration = m_generation;
    const Qt::TransformationMode mode = m_stretchFilter ? Qt::SmoothTransformation : Qt::FastTransformation;
    m_scaleJob->setFuture(
        QtConcurrent::run([source, size, mode] { return source.scaled(size, Qt::IgnoreAspectRatio, mode); }));
}

void ImageView::scaledCopyMade()
{
    QFutureWatcher<QImage> *job = m_scaleJob;
    if (!job)
        return;
    m_scaleJob = nullptr;
    const double zoom = m_scalingZoom;
    m_scalingZoom = 0.0;
    const QImage result = job->future().takeResult();
    job->deleteLater();
    if (m_scalingGeneration != m_generation)
        return;
    m_scaled = result;
    m_scaledZoom = zoom;
    if (qFuzzyCompare(zoom, m_zoom))
        update();
    else
        m_scaleTimer->start();
}

void ImageView::cancelBackgroundWork()
{
    // Jobs hold copies of what they work on; wait so no thread outlives the view's picture.
    for (QFutureWatcher<QImage> *job : {m_fullJob, m_scaleJob}) {
        if (job) {
            disconnect(job, nullptr, this, nullptr);
            job->waitForFinished();
            delete job;
        }
    }
    m_fullJob = nullptr;
    m_scaleJob = nullptr;
    m_scalingZoom = 0.0;
}

void ImageView::waitForBackgroundWork()
{
    if (m_fullJob) {
        m_fullJob->waitForFinished();
        fullDecoded();
    }
    ensureScaledCopy();
    if (m_scaleJob) {
        m_scaleJob->waitForFinished();
        scaledCopyMade();
    }
}

} // namespace trelvane
