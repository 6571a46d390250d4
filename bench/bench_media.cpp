// The dossier's player on a real X display (run under Xvfb through
// bench/media_latency.sh): from pressing ?INITIALPLAY to the first video
// frame on screen (target: under 500 ms for a local file), and closing a
// dossier while it plays (target: under 200 ms). The video is a 1280 x 720
// H.264 test pattern with a tone, made at start with ffmpeg.
//
// With TRELVANE_MEDIA_SHOT=<file.png> the screen is saved once a frame shows.

#include "data/datacontext.h"
#include "dossier/dossier_window.h"
#include "dossier/main_trelvane.h"
#include "dossier/media_panel.h"
#include "dossier/pictures_panel.h"
#include "base/globals.h"
#include "platform/mediaplayer.h"
#include "support/mediafiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace trelvane;

namespace {

QString g_video;
qint32 g_person = 0;

// Whether the test pattern shows in `image`: its bars are strongly
// coloured, the placeholder and the black host are not.
bool showsFrame(const QImage &image)
{
    int coloured = 0;
    int seen = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 4; x < image.width(); x += 8) {
            const QColor c = image.pixelColor(x, y);
            const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            coloured += spread > 120 ? 1 : 0;
            ++seen;
        }
    }
    return seen > 0 && coloured * 10 > seen;
}

// A band across the middle of `widget`, as it is on screen (small, so that
// watching for the frame takes little of the machine).
QImage grab(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, widget->height() / 2 - 8));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget->width(), 16).toImage();
}

struct OpenDossier {
    QMdiSubWindow *sub = nullptr;
    DossierWindow *window = nullptr;
};

OpenDossier openDossier(QMdiArea &area)
{
    OpenDossier d;
    d.sub = MainTrelvane::start(&area);
    d.sub->showMaximized();
    d.window = qobject_cast<DossierWindow *>(d.sub->widget());
    QElapsedTimer wait;
    wait.start();
    while (!d.window->isVisible() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    d.window->goToPerson(g_person, QStringLiteral("Filmed"));
    QCoreApplication::processEvents();
    return d;
}

// Presses play and waits for a frame; returns the milliseconds, or -1.
double playToFirstFrame(OpenDossier &d)
{
    MediaPanel *panel = d.window->mediaPanel();
    QWidget *surface = panel->videoSurface();
    QElapsedTimer clock;
    clock.start();
    panel->button(QStringLiteral("INITIALPLAY"))->click();
    while (clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
        if (showsFrame(grab(surface)))
            return double(clock.nsecsElapsed()) / 1e6;
        QThread::usleep(2000);
    }
    return -1;
}

void closeDossier(OpenDossier &d)
{
    d.sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The first time (the engine loads its decoders then), the median and the
// longest, in milliseconds, beside the mean that the benchmark reports.
void report(benchmark::State &state, std::vector<double> times)
{
    if (times.empty())
        return;
    state.counters["first_ms"] = times.front();
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}

bool needsDisplay(benchmark::State &state)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !g_video.isEmpty())
        return false;
    state.SkipWithError("needs an X display (run bench/media_latency.sh)");
    return true;
}

// Runs `measure` once per iteration on a dossier opened and playing in a
// frame-sized area; `measure` returns the iteration's milliseconds, or -1
// when no frame showed. `measure` closes the dossier.
template <typename Measure> void runPlaying(benchmark::State &state, Measure measure)
{
    if (needsDisplay(state))
        return;
    QMdiArea area;
    area.resize(1600, 1000);
    area.show();
    std::vector<double> times;
    for (auto _ : state) {
        OpenDossier d = openDossier(area);
        const double ms = measure(d);
        if (ms < 0) {
            state.SkipWithError("no frame within 5 s");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    report(state, times);
}

void BM_PressPlayToFirstFrame(benchmark::State &state)
{
    runPlaying(state, [](OpenDossier &d) {
        const double ms = playToFirstFrame(d);
        if (const QByteArray shot = qgetenv("TRELVANE_MEDIA_SHOT"); ms >= 0 && !shot.isEmpty()) {
            QThread::msleep(500); // a frame further in
            QCoreApplication::processEvents();
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
            qunsetenv("TRELVANE_MEDIA_SHOT");
        }
        closeDossier(d);
        return ms;
    });
}
BENCHMARK(BM_PressPlayToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CloseWhilePlaying(benchmark::State &state)
{
    runPlaying(state, [](OpenDossier &d) {
        if (playToFirstFrame(d) < 0) {
            closeDossier(d);
            return -1.0;
        }
        QElapsedTimer clock;
        clock.start();
        closeDossier(d);
        return double(clock.nsecsElapsed()) / 1e6;
    });
}
BENCHMARK(BM_CloseWhilePlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString video = dir.filePath(QStringLiteral("pattern.mp4"));
    if (QGuiApplication::platformName() == QLatin1String("xcb") && test::makeMedia(video, 20, QSize(1280, 720))) {
        g_video = video;
        DataContext ctx;
        FileManager &persons = ctx.persons();
        FileManager &pictures = ctx.pictures();
        if (persons.primeForInsert() == StoreStatus::Ok) {
            persons.buffer().setText(Per::TITLE, QStringLiteral("Filmed"));
            persons.insert();
            g_person = persons.buffer().number(Per::ID_PERSON);
        }
        if (pictures.primeForInsert() == StoreStatus::Ok) {
            pictures.buffer().setNumber(Pic::ID_PERSON, g_person);
            pictures.buffer().setNumber(Pic::TYPE_OF_FILE, 1);
            pictures.buffer().setText(Pic::PATH, video);
            pictures.insert();
        }
        MediaEngine::setUp();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MediaEngine::release();
    return 0;
}
