// Paint of the image view on a 200-megapixel 24-bit scan: one 1:1 paint of a
// 1600 x 1000 client area and one global-view paint. Goal: under 20 ms each
// after the first (the first global paint builds the reduced copy).
// Run with QT_QPA_PLATFORM=offscreen.
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/VelmoraView.h"
#include "base/ProgressBar.h"
#include "base/SilentUserInterface.h"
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
    velmora::gui::CVelmoraView* view = nullptr;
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
        view = new velmora::gui::CVelmoraView(app);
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
    velmora::CVelmoraView& core = s.view->core();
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

void BM_PaintOneToOne(benchmark::State& state) { Paint(state, false); }
void BM_PaintGlobalView(benchmark::State& state) { Paint(state, true); }

BENCHMARK(BM_PaintOneToOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintGlobalView)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
