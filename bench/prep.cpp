// Image preparation on a large 24-bit scan, against a plain copy of its
// pixels. Goal: each operation within 3x the copy, indexed colour within 6x.
// VELMORA_BENCH_MEGAPIXELS sets the size (default 100).
#include "imageprep/Binarization.h"
#include "imageprep/Crop.h"
#include "imageprep/IndexColour.h"
#include "imageprep/ScanOps.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace velmora {
namespace {

// Built once per process, side x side pixels like the codec benchmark's scan (10000 x 10000 by
// default).
const Image& Scan() {
    static Image image = [] {
        const char* env = std::getenv("VELMORA_BENCH_MEGAPIXELS");
        const double mp = env ? std::atof(env) : 100.0;
        const int side = static_cast<int>(std::sqrt(mp * 1e6));
        Image im;
        im.Create(side, side, 24);
        // Paper with line work and some colour noise: many occupied bins.
        std::mt19937 rng(1);
        for (int y = 0; y < side; ++y) {
            uint8_t* p = im.Row(y);
            for (int x = 0; x < side; ++x, p += 3) {
                // Dark 2-pixel lines every 97 columns and 89 rows. Each channel adds its own slice
                // of one random number: 0 to 15 on the first, 0 to 31 on the others. Values
                // therefore top out at 220 + 31 = 251 and never wrap.
                const bool line = (x % 97) < 2 || (y % 89) < 2;
                const uint8_t base = line ? 40 : 220;
                const unsigned r = rng();
                p[0] = static_cast<uint8_t>(base + (r & 15));
                p[1] = static_cast<uint8_t>(base + ((r >> 4) & 31));
                p[2] = static_cast<uint8_t>(base + ((r >> 9) & 31));
            }
        }
        return im;
    }();
    return image;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Scan().PixelBytes()));
}

// The baseline copies pixels into an image allocated once, before timing; ClobberMemory keeps the
// copy from being dropped.
void BM_PlainCopy(benchmark::State& state) {
    const Image& src = Scan();
    Image dst;
    dst.Create(src.Width(), src.Height(), 24);
    for (auto _ : state) {
        std::memcpy(dst.Bits(), src.Bits(), src.PixelBytes());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// A copy as the kit makes one: a new image (fresh memory) filled with the pixels.
void BM_ImageCopy(benchmark::State& state) {
    // Allocation, copy and freeing at the end of each pass are all timed.
    for (auto _ : state) {
        Image copy = Scan();
        benchmark::DoNotOptimize(copy.Bits());
    }
    SetBytes(state);
}

// Turns the same copy again on every pass. The scan is square, so its size does not change between
// passes.
void BM_Rotate(benchmark::State& state) {
    Image im = Scan();
    const auto r = static_cast<Rotation>(state.range(0));
    for (auto _ : state) RotateImage(im, r, nullptr);
    SetBytes(state);
}

// Every pass works on the same copy, made once before timing.
void BM_Invert(benchmark::State& state) {
    Image im = Scan();
    for (auto _ : state) InvertImage(im, nullptr);
    SetBytes(state);
}

// A fresh colour copy per pass, made outside the timing, so every timed conversion starts from the
// colour scan.
void BM_Grey(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Image im = Scan();
        state.ResumeTiming();
        GreyImage(im);
    }
    SetBytes(state);
}

void BM_Binarize(benchmark::State& state) {
    // Four fixed samples; the output image is reused across passes.
    const std::vector<BinarizationSample> samples = {{100, 100, 60}, {5000, 200, 70}, {300, 7000, 55}, {9000, 9000, 65}};
    Image out;
    for (auto _ : state) Binarize(Scan(), samples, out, nullptr);
    SetBytes(state);
}

void BM_IndexColour(benchmark::State& state) {
    Image out;
    for (auto _ : state) ConvertToIndexed(Scan(), out, nullptr);
    SetBytes(state);
}

// Copied outside the timing because the crop changes the image; the rectangle leaves one pixel off
// each edge.
void BM_Crop(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Image im = Scan();
        state.ResumeTiming();
        MapOrigin origin{500000, 3300000};
        PixelRect box;
        CropWithOrigin(im, {1, 1, im.Width() - 1, im.Height() - 1}, 2.5, origin, box);
    }
    SetBytes(state);
}

// A two-second minimum per case, so each large-image case runs several passes.
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImageCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Rotate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Grey)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Binarize)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IndexColour)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Crop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
