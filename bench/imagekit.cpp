// Codec speed on a large 24-bit scan (default 100 megapixels, 300 MB of
// pixels), against a plain copy of its pixels and a plain read of the same
// bytes from the page cache. Goal: an uncompressed TIFF or BMP of a
// 100-megapixel scan loads in under 1 s of CPU time (rows are decoded straight
// into the image, nothing is allocated per pixel); the compressed formats are
// bounded by their libraries. VELMORA_BENCH_MEGAPIXELS sets the size.
#include "imagekit/Image.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Built once per process. The side is the square root of the pixel count, so the default 100 gives
// 10000 x 10000 pixels, which is 300 MB at 3 bytes each. The fixed seed gives the same picture on
// every run.
const Image& Scan() {
    static Image image = [] {
        const char* env = std::getenv("VELMORA_BENCH_MEGAPIXELS");
        const double mp = env ? std::atof(env) : 100.0;
        const int side = static_cast<int>(std::sqrt(mp * 1e6));
        Image im;
        im.Create(side, side, 24);
        std::mt19937 rng(1);
        for (int y = 0; y < side; ++y) {
            uint8_t* p = im.Row(y);
            for (int x = 0; x < side; ++x, p += 3) {
                // Dark 3-pixel lines every 400 pixels on light paper. Noise of 0 to 7 is
                // subtracted equally from all three channels, so the scan stays grey.
                const bool ink = (x % 400) < 3 || (y % 400) < 3;
                const uint8_t base = ink ? 30 : 235;
                const uint8_t noise = static_cast<uint8_t>(rng() & 7);
                p[0] = p[1] = p[2] = static_cast<uint8_t>(base - noise);
            }
        }
        im.SetXDpi(600);
        im.SetYDpi(600);
        return im;
    }();
    return image;
}

std::string PathFor(const char* ext) { return std::string("/tmp/velmora_bench_scan") + ext; }

// Throughput is counted in pixel bytes, not file bytes, so every codec's figure compares directly
// with the copy and the raw read.
void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Scan().PixelBytes()));
}

void BM_CopyPixels(benchmark::State& state) {
    const Image& scan = Scan();
    std::vector<uint8_t> copy(scan.PixelBytes());
    for (auto _ : state) {
        std::memcpy(copy.data(), scan.Bits(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    SetBytes(state);
}

// The file is written once before timing. Only opening and reading it back are timed, and it is
// removed afterwards.
void BM_RawFileRead(benchmark::State& state) {
    const std::string path = PathFor(".raw");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(Scan().Bits(), 1, Scan().PixelBytes(), f);
        std::fclose(f);
    }
    std::vector<uint8_t> buffer(Scan().PixelBytes());
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
        std::fclose(f);
    }
    std::remove(path.c_str());
    SetBytes(state);
}

// Works on a copy so the codec option does not change the shared scan; every iteration rewrites
// the same path.
void Save(benchmark::State& state, ImageFormat format, const char* ext, int option) {
    Image scan = Scan();
    scan.SetCodecOption(option);
    for (auto _ : state)
        if (!scan.Save(PathFor(ext), format)) state.SkipWithError(scan.LastError().c_str());
    SetBytes(state);
}

// The file is written once, with the option under test, before timing. Each iteration then decodes
// it into the same Image object, with the format given rather than detected.
void Load(benchmark::State& state, ImageFormat format, const char* ext, int option) {
    Image scan = Scan();
    scan.SetCodecOption(option);
    if (!scan.Save(PathFor(ext), format)) state.SkipWithError(scan.LastError().c_str());
    Image image;
    for (auto _ : state)
        if (!image.Load(PathFor(ext), format)) state.SkipWithError(image.LastError().c_str());
    std::remove(PathFor(ext).c_str());
    SetBytes(state);
}

BENCHMARK(BM_CopyPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFileRead)->Unit(benchmark::kMillisecond);
// Each capture's name labels the case; the integer is the codec option set before the file is
// written.
BENCHMARK_CAPTURE(Save, tiff, ImageFormat::Tiff, ".tif", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, tiff, ImageFormat::Tiff, ".tif", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, tiff_lzw, ImageFormat::Tiff, ".tif", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, bmp, ImageFormat::Bmp, ".bmp", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, bmp, ImageFormat::Bmp, ".bmp", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Save, jpeg, ImageFormat::Jpeg, ".jpg", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, jpeg, ImageFormat::Jpeg, ".jpg", 1)->Unit(benchmark::kMillisecond);
// PCX and PNG are only loaded; Load's own setup writes the file they read.
BENCHMARK_CAPTURE(Load, pcx, ImageFormat::Pcx, ".pcx", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, png, ImageFormat::Png, ".png", 1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
