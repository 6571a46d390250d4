// The viewer with pictures as large as real photographs: a 24-megapixel JPEG
// (6000 x 4000) and a 50-megapixel PNG (8660 x 5774), both made here.
// Targets: open to the first painted frame fitted to a 1600 x 1000 view under
// 250 ms for the JPEG; every repaint while panning, zooming a step or dragging
// the lens under 16 ms (median and worst of 100 are reported); rotate, flip,
// grey and invert of the 24 MP picture under 150 ms each; never more than two
// full-size copies of the picture in memory.
// Yardstick: what a plain viewer does, a full decode and a smooth scale to
// the view (BM_Open_Yardstick_*).

#include "platform/imageview.h"
#include "viewer/lens.h"
#include "viewer/viewer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <vector>

using namespace trelvane;

namespace {

const QSize ViewSize(1600, 1000);

// A photograph-like picture: smooth gradients, shapes and grain.
QImage photograph(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(0.6, QColor(200, 190, 160));
    sky.setColorAt(1, QColor(60, 80, 40));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 60; ++i) {
        p.setBrush(QColor::fromHsv((i * 37) % 360, 120, 90 + (i * 13) % 150));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF((i * 7919) % w, (i * 104729) % h), w / 30.0 + i * 5, h / 30.0 + i * 3);
    }
    p.end();
    quint32 seed = 7;
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 28) - 8;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

QByteArray encode(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

const QByteArray &jpeg24()
{
    static const QByteArray bytes = encode(photograph(6000, 4000), "jpeg", 90);
    return bytes;
}

const QByteArray &png50()
{
    static const QByteArray bytes = encode(photograph(8660, 5774), "png", 90);
    return bytes;
}

const QByteArray &png24()
{
    static const QByteArray bytes = encode(photograph(6000, 4000), "png", 90);
    return bytes;
}

const QByteArray &picture(int which) { return which == 0 ? jpeg24() : png50(); }

double ms(qint64 ns) { return ns / 1e6; }

// Processor time of the process (all its threads: Qt spreads some drawing
// over a pool), in ms: what a repaint costs, whatever else the machine runs.
double processMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Times one repaint (or step) by the wall clock and by this thread's processor time.
struct Sample {
    QElapsedTimer wall;
    double cpu = processMs();
    Sample() { wall.start(); }
};

struct Times {
    std::vector<double> wall, cpu;
    void add(const Sample &s)
    {
        wall.push_back(ms(s.wall.nsecsElapsed()));
        cpu.push_back(processMs() - s.cpu);
    }
    void clear()
    {
        wall.clear();
        cpu.clear();
    }
};

void distribution(benchmark::State &state, Times times)
{
    std::sort(times.wall.begin(), times.wall.end());
    std::sort(times.cpu.begin(), times.cpu.end());
    state.counters["median_ms"] = times.wall[times.wall.size() / 2];
    state.counters["worst_ms"] = times.wall.back();
    state.counters["cpu_median_ms"] = times.cpu[times.cpu.size() / 2];
    state.counters["cpu_worst_ms"] = times.cpu.back();
    state.counters["repaints"] = double(times.wall.size());
}

// Peak resident memory since the last reset, in bytes.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

qint64 resident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

std::unique_ptr<ImageView> shownView()
{
    auto view = std::make_unique<ImageView>();
    view->resize(ViewSize);
    view->show();
    QApplication::processEvents();
    return view;
}

// Open to the first painted frame, fitted (arg 0: the JPEG, 1: the PNG).
void BM_Open_Fitted(benchmark::State &state)
{
    const QByteArray &bytes = picture(int(state.range(0)));
    for (auto _ : state) {
        auto view = shownView();
        QElapsedTimer timer;
        timer.start();
        view->zoomToFit();
        view->loadFromData(bytes);
        view->repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        view->waitForBackgroundWork();
    }
}
BENCHMARK(BM_Open_Fitted)->Arg(0)->Arg(1)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The yardstick: a full decode, then the whole picture scaled smoothly to the view.
void BM_Open_Yardstick(benchmark::State &state)
{
    const QByteArray &bytes = picture(int(state.range(0)));
    for (auto _ : state) {
        QImage image = QImage::fromData(bytes);
        QImage fitted = image.scaled(ViewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(fitted.bits());
    }
}
BENCHMARK(BM_Open_Yardstick)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The viewer window itself, opened at its starting zoom of 100 % (full size needed).
void BM_Open_Viewer100(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ViewerWindow viewer(jpeg24());
        viewer.resize(ViewSize + QSize(0, 60));
        viewer.show();
        viewer.view()->repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_Open_Viewer100)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What the user waits for at 100 %: from opening the viewer on a 24 MP
// picture (arg 0: JPEG, 1: PNG; the bytes in memory, as the store hands
// them over) until the whole picture at full size is on screen: no preview
// left, no decode running. bench/run_anchors.sh sets it beside one full
// decode of the same file by vips.
void BM_Viewer100_FullPicture(benchmark::State &state)
{
    const QByteArray &bytes = state.range(0) == 0 ? jpeg24() : png24();
    state.SetLabel(state.range(0) == 0 ? "24 MP JPEG, cache=warm" : "24 MP PNG, cache=warm");
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ViewerWindow viewer(bytes);
        viewer.resize(ViewSize + QSize(0, 60));
        viewer.show();
        viewer.view()->waitForBackgroundWork();
        const bool full = !viewer.view()->image().isNull() &&
                          viewer.view()->image().size() == viewer.view()->pictureSize();
        viewer.view()->repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!full || viewer.view()->pictureSize() != QSize(6000, 4000))
            state.SkipWithError("the full picture is not shown");
    }
}
BENCHMARK(BM_Viewer100_FullPicture)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// 100 repaints while panning at 100 % (arg: 0 JPEG, 1 PNG).
void BM_Repaint_Pan(benchmark::State &state)
{
    auto view = shownView();
    view->loadFromData(picture(int(state.range(0))));
    view->setZoomPercent(100);
    view->waitForBackgroundWork();
    view->setMouseMode(ImageView::MousePan);
    Times times;
    for (auto _ : state) {
        times.clear();
        const QPoint start(800, 500);
        QMouseEvent press(QEvent::MouseButtonPress, start, view->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &press);
        for (int i = 1; i <= 100; ++i) {
            const QPoint at = start - QPoint(i * 13, i * 7);
            const Sample sample;
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view.get(), &move);
            view->repaint();
            times.add(sample);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, start, view->mapToGlobal(start), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &release);
    }
    distribution(state, times);
}
BENCHMARK(BM_Repaint_Pan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100 zoom steps (in and out around the fit) with their repaints. The scaled
// copy of each new zoom is made in the background, as when a hand zooms.
void BM_Repaint_ZoomStep(benchmark::State &state)
{
    auto view = shownView();
    view->zoomToFit();
    view->loadFromData(picture(int(state.range(0))));
    view->setZoomPercent(view->zoomPercent()); // leave the fit, keep its zoom
    view->image();                             // full size at hand, as after the first zoom
    view->waitForBackgroundWork();
    Times times;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < 100; ++i) {
            const Sample sample;
            if ((i / 4) % 2 == 0)
                view->zoomIn();
            else
                view->zoomOut();
            view->repaint();
            times.add(sample);
            QApplication::processEvents(); // copies made meanwhile arrive
        }
    }
    view->waitForBackgroundWork();
    distribution(state, times);
}
BENCHMARK(BM_Repaint_ZoomStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100 repaints while the lens is dragged over the fitted picture (arg: zoom, 0 for fit).
void BM_Repaint_LensDrag(benchmark::State &state)
{
    ViewerWindow viewer(jpeg24());
    viewer.resize(ViewSize + QSize(0, 60));
    viewer.show();
    QApplication::processEvents();
    ImageView *view = viewer.view();
    if (state.range(0) == 0)
        view->zoomToFit();
    else
        view->setZoomPercent(double(state.range(0)));
    view->waitForBackgroundWork();
    view->repaint();
    Times times;
    for (auto _ : state) {
        times.clear();
        const QPoint start = viewer.lens()->state().centre();
        QMouseEvent press(QEvent::MouseButtonPress, start, view->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        for (int i = 1; i <= 100; ++i) {
            const QPoint at = start + QPoint((i % 50) * 9 - 200, (i % 30) * 7 - 100);
            const Sample sample;
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &move);
            view->repaint();
            times.add(sample);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, start, view->mapToGlobal(start), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
    }
    distribution(state, times);
}
BENCHMARK(BM_Repaint_LensDrag)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

// One operation on the 24 MP picture, with the repaint that shows it.
void BM_Operation(benchmark::State &state)
{
    auto view = shownView();
    view->zoomToFit();
    view->loadFromData(jpeg24());
    view->image();
    view->waitForBackgroundWork();
    const auto operation = ImageView::Operation(state.range(0));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view->apply(operation);
        view->repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_Operation)
    ->ArgName("op")
    ->DenseRange(0, 6)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// Peak memory over opening, zooming past the reduced size, and every
// operation, counted in full-size copies of the picture (6000 x 4000 x 4 bytes).
void BM_Memory(benchmark::State &state)
{
    const double copy = 6000.0 * 4000.0 * 4.0;
    const QByteArray &bytes = jpeg24();
    for (auto _ : state) {
        QApplication::processEvents();
        resetPeak();
        const qint64 base = resident();
        {
            ViewerWindow viewer(bytes);
            viewer.resize(ViewSize + QSize(0, 60));
            viewer.show();
            ImageView *view = viewer.view();
            view->zoomToFit();
            view->repaint();
            view->zoomIn();
            view->repaint();
            view->waitForBackgroundWork();
            for (int op = 0; op <= 6; ++op) {
                view->apply(ImageView::Operation(op));
                view->repaint();
                view->waitForBackgroundWork();
            }
            view->setZoomPercent(300);
            view->repaint();
            state.counters["peak_copies"] = (peakResident() - base) / copy;
        }
    }
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Made before the clock runs.
    fprintf(stderr, "pictures: JPEG %lld bytes, PNG %lld bytes\n", qint64(jpeg24().size()), qint64(png50().size()));
    // For the yardsticks of bench/run_anchors.sh: the 24 MP pictures as files.
    const QString keep = qEnvironmentVariable("TRELVANE_BENCH_PICTURES_DIR");
    if (!keep.isEmpty()) {
        for (const auto &[name, bytes] : {std::pair{"viewer24.jpg", &jpeg24()}, std::pair{"viewer24.png", &png24()}}) {
            QFile out(QDir(keep).filePath(QLatin1String(name)));
            if (out.size() != bytes->size() && (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size()))
                return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
