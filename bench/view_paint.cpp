// Paint of the image view on a 200-megapixel 24-bit scan in a 1600 x 1000
// client area: a 1:1 paint, a global-view paint, a wheel-zoom step (zoom about
// the cursor and paint everything) and a pan (scroll and paint everything) at
// several scales. Goal: under 20 ms each after the first (the first paint
// below 1:2 builds the area-averaged pyramid).
// Run with QT_QPA_PLATFORM=offscreen.
#include "app/SilentUserInterface.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "base/ProgressBar.h"
#include "gui/ImageView.h"
#include "imagekit/Image.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

struct Scene {
    velmora::SilentUserInterface ui;
    velmora::CVelmoraApp app{ui};
    velmora::gui::ImageView* view = nullptr;
    QImage target{1600, 1000, QImage::Format_RGB32};

    Scene() {
        auto image = std::make_unique<velmora::Image>();
        // 16000 x 12500 = 200 megapixels, 24 bits: a few stripes, not flat.
        if (!image->Create(16000, 12500, 24)) std::abort();
        for (int y = 0; y < image->Height(); ++y) {
            uint8_t* row = image->Row(y);
            for (size_t i = 0; i < image->Stride(); ++i) row[i] = static_cast<uint8_t>((i + static_cast<size_t>(y)) & 0xff);
        }
        app.GetCurrentDocument()->sourceImage = std::move(image);
        view = new velmora::gui::ImageView(app);
        view->resize(1600 + 20, 1000 + 20);
        view->setScrollPosition({7000, 6000});
    }
    ~Scene() { delete view; }
};

Scene& TheScene() {
    static int argc = 1;
    static char name[] = "view_paint";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    static Scene scene;
    return scene;
}

void Paint(benchmark::State& state, bool global) {
    Scene& s = TheScene();
    velmora::ImageViewState& core = s.view->core();
    core.globalView = global;
    if (global) core.ComputeZoom(1600, 1000);
    const QRect exposed(0, 0, 1600, 1000);
    {
        QPainter p(&s.target);
        s.view->paintContents(p, exposed);  // the first paint (builds the reduced copy)
    }
    for (auto _ : state) {
        QPainter p(&s.target);
        s.view->paintContents(p, exposed);
        benchmark::DoNotOptimize(s.target.constBits());
    }
}

void PaintAll(Scene& s) {
    QPainter p(&s.target);
    s.view->paintContents(p, QRect(0, 0, 1600, 1000));
    benchmark::DoNotOptimize(s.target.constBits());
}

// Range(0): the scale in thousandths. Each step zooms in or out by one notch
// about a point off the centre, alternately, so the scale stays near the mark.
void BM_WheelZoomStep(benchmark::State& state) {
    Scene& s = TheScene();
    velmora::ImageViewState& core = s.view->core();
    core.globalView = false;
    core.scale = static_cast<float>(state.range(0)) / 1000.0f;
    s.view->setScrollPosition({static_cast<int>(7000 * core.scale), static_cast<int>(6000 * core.scale)});
    PaintAll(s);
    bool in = true;
    for (auto _ : state) {
        s.view->zoomAbout(in ? 1.25f : 0.8f, QPoint(600, 400));
        in = !in;
        PaintAll(s);
    }
}

// Range(0): the scale in thousandths; each step drags the view by 37 x 23 pixels.
void BM_Pan(benchmark::State& state) {
    Scene& s = TheScene();
    velmora::ImageViewState& core = s.view->core();
    core.globalView = false;
    core.scale = static_cast<float>(state.range(0)) / 1000.0f;
    s.view->zoomAbout(1.0f, QPoint());  // scroll range for the scale
    s.view->setScrollPosition({static_cast<int>(5000 * core.scale), static_cast<int>(4000 * core.scale)});
    PaintAll(s);
    int step = 0;
    for (auto _ : state) {
        const QPoint at = s.view->scrollPosition();
        const int sign = (step++ / 50) % 2 ? -1 : 1;
        s.view->setScrollPosition(at + QPoint(37 * sign, 23 * sign));
        PaintAll(s);
    }
}

void BM_PaintOneToOne(benchmark::State& state) { Paint(state, false); }
void BM_PaintGlobalView(benchmark::State& state) { Paint(state, true); }

BENCHMARK(BM_PaintOneToOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintGlobalView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WheelZoomStep)->Arg(100)->Arg(300)->Arg(700)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pan)->Arg(100)->Arg(300)->Arg(700)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
