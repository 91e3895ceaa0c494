// Full extraction (sheet corners, then the located kilometre grid) of a
// synthetic 1:10 000 sheet scanned at 300 dpi. The grid part should cost the
// same on a scan with wide blank margins (it follows the grid lines), while
// the frame strips grow with the scan.
#include "base/ProgressBar.h"
#include "extract/GridGeneration.h"
#include "mapsheet/GaussProjection.h"
#include "mapsheet/MapChecks.h"
#include "mapsheet/SheetNumber.h"
#include "synth/SynthSheet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace velmora;

// Everything one benchmark case needs: the scan, the truth the renderer reports for it (its
// corners' image and ground positions are read below), and the map parameters validated from the
// sheet's data.
struct Sheet {
    Image scan;
    synth::Truth truth;
    MapParams params;
};

// The scan of sheet J50G001001 (1:10 000), 24-bit colour with map content,
// turned by half a degree; `margin` pixels of blank paper added on each side.
std::unique_ptr<Sheet> MakeSheet(int margin) {
    SheetInfo info;
    // Scale hint 0; on a failed parse no sheet is made and nullptr comes back, as it does when
    // rendering fails below.
    if (!ParseSheetNumber("J50G001001", 0, info)) return nullptr;
    const ScaleCodeInfo* code = ScaleCode(info.scaleCode);
    const CGaussProjection projection(DatumIndexOf(info.numberForm.value_or(NumberForm::New)));
    const double L0 = info.centralMeridian * M_PI / 180;
    synth::SheetSpec spec;
    spec.number = "J50G001001";
    spec.northLatitude = info.northLatitude;
    spec.westLongitude = info.westLongitude;
    // Sheet size goes from arc minutes to radians: one minute is pi/10800, so 3.75 minutes gives
    // about 0.00109 rad.
    spec.height = code->heightMinutes * M_PI / 10800;
    spec.width = code->widthMinutes * M_PI / 10800;
    spec.scaleDenominator = code->scaleDenominator;
    spec.gridSpacing = 1000;
    // The projection is captured by value, and its x and y come back swapped into GroundXY as {y,
    // x}.
    spec.project = [projection, L0](double B, double L) {
        double x = 0, y = 0;
        projection.Forward(B, L, L0, 0, 500000, x, y);
        return synth::GroundXY{y, x};
    };
    synth::ScanOptions options;
    options.dpi = 300;
    options.rotateDegrees = 0.5;

    auto sheet = std::make_unique<Sheet>();
    Image rendered;
    std::string error;
    if (!synth::RenderSheet(spec, options, rendered, sheet->truth, error)) return nullptr;
    // With a margin, the rendered scan is pasted into a larger 24-bit image filled with the byte
    // 240. It goes margin rows down and 3 * margin bytes in, so a margin of 3000 adds 6000 pixels
    // to each dimension.
    if (margin == 0) {
        sheet->scan = std::move(rendered);
    } else {
        sheet->scan.Create(rendered.Width() + 2 * margin, rendered.Height() + 2 * margin, 24);
        for (int y = 0; y < sheet->scan.Height(); ++y) std::memset(sheet->scan.Row(y), 240, sheet->scan.Stride());
        for (int y = 0; y < rendered.Height(); ++y)
            std::memcpy(sheet->scan.Row(y + margin) + 3 * margin, rendered.Row(y), 3 * static_cast<size_t>(rendered.Width()));
        // The truth corners move with the paste: a corner at pixel (100, 200) sits at (3100, 3200)
        // with a margin of 3000, and it still marks the same point of the map.
        for (auto& c : sheet->truth.corners) c.x += margin, c.y += margin;
    }
    MapParamInputs in;
    in.scanDpi = 300;
    in.scaleDenominator = code->scaleDenominator;
    in.datum = DatumIndexOf(info.numberForm.value_or(NumberForm::New));
    in.gridSpacing = 1000;
    in.centralMeridian = info.centralMeridian;
    // Fills the params the extraction reads from these inputs; the datum comes from the sheet's
    // number form, or from New when it has none.
    ValidateMapParams(in, sheet->params);
    return sheet;
}

const Sheet& SheetWithMargin(int margin) {
    // Both sheets are rendered on the first call, before any timing loop starts, and kept for the
    // whole process. Any nonzero margin gets the 3000-pixel sheet.
    static std::unique_ptr<Sheet> plain = MakeSheet(0), padded = MakeSheet(3000);
    return margin ? *padded : *plain;
}

std::array<ImagePoint, 4> Corners(const Sheet& sheet) {
    // A copy per call, so whatever the extraction does to its params never carries into the next
    // iteration.
    MapParams params = sheet.params;
    return ExtractSheetCorners(MeasuredScan{&sheet.scan, 0, nullptr}, params);
}

// Pairs each truth corner's ground coordinates with the image corner at the same index, so the
// corner order must match between the two arrays.
bool Grid(const Sheet& sheet, const std::array<ImagePoint, 4>& corners) {
    ControlPointSet set;
    for (int i = 0; i < 4; ++i) {
        set.cornerGround[i] = {sheet.truth.corners[static_cast<size_t>(i)].ground.X,
                               sheet.truth.corners[static_cast<size_t>(i)].ground.Y};
        set.cornerImage[i] = corners[static_cast<size_t>(i)];
    }
    MapParams params = sheet.params;
    GridLattice lattice;
    return GenerateGrid(params, MeasuredScan{&sheet.scan, 0, nullptr}, set, false, true, lattice);
}

void BM_FullExtraction(benchmark::State& state) {
    const Sheet& sheet = SheetWithMargin(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto corners = Corners(sheet);
        benchmark::DoNotOptimize(Grid(sheet, corners));
    }
    // The pixel count of the scan, so the time can be set against its size.
    state.counters["pixels"] = static_cast<double>(sheet.scan.Width()) * sheet.scan.Height();
}

// Takes the truth corners instead of detecting them, so only the grid is timed. Because they were
// shifted with the margin, they fit both scans.
void BM_GridOnly(benchmark::State& state) {
    const Sheet& sheet = SheetWithMargin(static_cast<int>(state.range(0)));
    std::array<ImagePoint, 4> corners;
    for (int i = 0; i < 4; ++i)
        corners[static_cast<size_t>(i)] = {static_cast<float>(sheet.truth.corners[static_cast<size_t>(i)].x),
                                           static_cast<float>(sheet.truth.corners[static_cast<size_t>(i)].y)};
    for (auto _ : state) benchmark::DoNotOptimize(Grid(sheet, corners));
}

void BM_CornersOnly(benchmark::State& state) {
    const Sheet& sheet = SheetWithMargin(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Corners(sheet));
}

// Process CPU time counts every thread's work. The full run is timed on the plain sheet only; the
// two parts run on both sheets so the margin's effect on each can be compared.
BENCHMARK(BM_FullExtraction)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GridOnly)->Arg(0)->Arg(3000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CornersOnly)->Arg(0)->Arg(3000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
