#include "imageprep/ScanOps.h"

#include "base/ProgressBar.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora {

namespace {

// A running sum of 100/steps per step, shown as its (rounded) integer part.
class StepProgress {
public:
    StepProgress(ProgressSink* sink, const char* caption, int steps, bool rounded)
        : bar_(sink), step_(steps > 0 ? 100.0 / steps : 0.0), offset_(rounded ? 0.5 : 0.0) {
        bar_.SetCaption(caption);
    }
    void Advance(int steps = 1) {
        for (int i = 0; i < steps; ++i) sum_ += step_;
        bar_.SetPos(static_cast<int>(sum_ + offset_));
    }

private:
    CProgressBar bar_;
    double step_, sum_ = 0.0, offset_;
};

// Destination position of source pixel (x, y) in a w x h image.
constexpr void Target(Rotation r, int w, int h, int x, int y, int& tx, int& ty) {
    tx = x;
    ty = y;
    switch (r) {
    case Rotation::Clockwise: tx = h - 1 - y; ty = x; break;
    case Rotation::CounterClockwise: tx = y; ty = w - 1 - x; break;
    case Rotation::HalfTurn: tx = w - 1 - x; ty = h - 1 - y; break;
    }
}

// Rows of whole-byte pixels: an image's, or a band of one byte a pixel.
template <typename Byte>
struct Plane {
    Byte* base;
    ptrdiff_t stride;
    int width, height;
    Byte* Row(int y) const { return base + static_cast<ptrdiff_t>(y) * stride; }
};
using SourcePlane = Plane<const uint8_t>;
using TargetPlane = Plane<uint8_t>;

SourcePlane SourceOf(const Image& image) {
    return {image.Bits(), static_cast<ptrdiff_t>(image.Stride()), image.Width(), image.Height()};
}
TargetPlane TargetOf(Image& image) {
    return {image.Bits(), static_cast<ptrdiff_t>(image.Stride()), image.Width(), image.Height()};
}

template <int Bytes>
inline void CopyPixel(const uint8_t* s, uint8_t* d) {
    if constexpr (Bytes == 1) {
        *d = *s;
    } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

// Whole-byte pixels. Quarter turns walk the source in bands of rows and
// tiles of columns so that source and destination both stay in cache: one
// source column of a band becomes a run of one destination row.
template <int Bytes, Rotation R>
void RotateBytes(const SourcePlane& src, const TargetPlane& dst, StepProgress* progress) {
    const int w = src.width, h = src.height;
    if constexpr (R == Rotation::HalfTurn) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = src.Row(y);
            uint8_t* d = dst.Row(h - 1 - y) + static_cast<size_t>(w - 1) * Bytes;
            for (int x = 0; x < w; ++x, s += Bytes, d -= Bytes) CopyPixel<Bytes>(s, d);
            if (progress) progress->Advance();
        }
    } else {
        constexpr int kBand = 32, kTile = 64;
        const ptrdiff_t srcStride = src.stride;
        for (int y0 = 0; y0 < h; y0 += kBand) {
            const int y1 = std::min(h, y0 + kBand);
            for (int x0 = 0; x0 < w; x0 += kTile) {
                const int x1 = std::min(w, x0 + kTile);
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* s = src.Row(y0) + static_cast<size_t>(x) * Bytes;
                    if constexpr (R == Rotation::Clockwise) {
                        // (x, y) -> (h - 1 - y, x): leftwards along destination row x.
                        uint8_t* d = dst.Row(x) + static_cast<size_t>(h - 1 - y0) * Bytes;
                        for (int y = y0; y < y1; ++y, s += srcStride, d -= Bytes) CopyPixel<Bytes>(s, d);
                    } else {
                        // (x, y) -> (y, w - 1 - x): rightwards along destination row w - 1 - x.
                        uint8_t* d = dst.Row(w - 1 - x) + static_cast<size_t>(y0) * Bytes;
                        for (int y = y0; y < y1; ++y, s += srcStride, d += Bytes) CopyPixel<Bytes>(s, d);
                    }
                }
            }
            if (progress) progress->Advance(y1 - y0);
        }
    }
}

template <int Bytes>
void RotateBytes(const SourcePlane& src, const TargetPlane& dst, Rotation r, StepProgress* progress) {
    switch (r) {
    case Rotation::Clockwise: RotateBytes<Bytes, Rotation::Clockwise>(src, dst, progress); break;
    case Rotation::CounterClockwise: RotateBytes<Bytes, Rotation::CounterClockwise>(src, dst, progress); break;
    case Rotation::HalfTurn: RotateBytes<Bytes, Rotation::HalfTurn>(src, dst, progress); break;
    }
}

void RotateIndices(const Image& src, Image& dst, Rotation r, StepProgress& progress) {
    const int w = src.Width(), h = src.Height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int tx = 0, ty = 0;
            Target(r, w, h, x, y, tx, ty);
            dst.SetPixelIndex(tx, ty, src.GetPixelIndex(x, y));
        }
        progress.Advance();
    }
}

// Inverts the colour under each pixel's alpha and lays it over white again:
// a transparent pixel stays white, an opaque one becomes 255 - v.
void InvertUnderAlpha(Image& image, const std::vector<uint8_t>& alpha, ProgressSink* progress) {
    StepProgress bar(progress, "影像颜色反转...", image.Height(), false);
    const int w = image.Width(), channels = image.Bpp() / 8;
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* p = image.Row(y);
        const uint8_t* a = alpha.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c, ++p)
                *p = a[x] == 255 ? static_cast<uint8_t>(255 - *p) : LaidOverWhite(255 - UnderWhite(*p, a[x]), a[x]);
        bar.Advance();
    }
}

// Where the samples themselves were inverted, the NoData value follows them
// so that it marks the same pixels.
void InvertNoData(Image& image) {
    const auto& v = image.NoData();
    if (NoDataInByteRange(v)) image.SetNoData(255 - *v);
}

} // namespace

const char* RotationCaption(Rotation rotation) {
    switch (rotation) {
    case Rotation::Clockwise: return "顺时针旋转90度...";
    case Rotation::CounterClockwise: return "逆时针旋转90度...";
    case Rotation::HalfTurn: return "旋转180度...";
    }
    return "";
}

bool RotateImage(Image& image, Rotation rotation, ProgressSink* progress) {
    if (!image.IsValid()) return false;
    const bool quarter = rotation != Rotation::HalfTurn;
    Image turned;
    if (!turned.Create(quarter ? image.Height() : image.Width(), quarter ? image.Width() : image.Height(),
                       image.Bpp())) {
        image.SetLastError(turned.LastError());
        return false;
    }
    if (image.Bpp() <= 8) turned.SetPalette(image.Palette());
    // The alpha band turns with the pixels it marks.
    const auto& band = image.Alpha();
    const size_t pixels = static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height());
    std::shared_ptr<std::vector<uint8_t>> turnedBand;
    if (band && band->size() == pixels) {
        turnedBand = std::make_shared<std::vector<uint8_t>>(pixels);
        const SourcePlane in{band->data(), image.Width(), image.Width(), image.Height()};
        const TargetPlane out{turnedBand->data(), turned.Width(), turned.Width(), turned.Height()};
        RotateBytes<1>(in, out, rotation, nullptr);
    }

    StepProgress bar(progress, RotationCaption(rotation), image.Height(), true);
    switch (image.Bpp()) {
    case 24: RotateBytes<3>(SourceOf(image), TargetOf(turned), rotation, &bar); break;
    case 8: RotateBytes<1>(SourceOf(image), TargetOf(turned), rotation, &bar); break;
    default: RotateIndices(image, turned, rotation, bar); break;
    }
    turned.SetNoData(image.NoData());
    turned.SetAlpha(std::move(turnedBand));
    image = std::move(turned);
    return true;
}

bool InvertImage(Image& image, ProgressSink* progress) {
    if (!image.IsValid()) return false;
    const auto& band = image.Alpha();
    const bool alpha = band && band->size() == static_cast<size_t>(image.Width()) * image.Height();
    // A grey image with alpha inverts its samples, not its ramp, so that it
    // stays the grey file with alpha it was read from.
    if (alpha && (image.Bpp() == 24 || (image.Bpp() == 8 && image.IsGrayScale()))) {
        InvertUnderAlpha(image, *band, progress);
        InvertNoData(image);
        return true;
    }
    if (image.ColorCount() > 0) {
        StepProgress bar(progress, "影像颜色反转...", 256, false);
        for (int i = 0; i < image.ColorCount(); ++i) {
            Rgb c = image.PaletteEntry(i);
            c.red = static_cast<uint8_t>(255 - c.red);
            c.green = static_cast<uint8_t>(255 - c.green);
            c.blue = static_cast<uint8_t>(255 - c.blue);
            image.SetPaletteEntry(i, c);
            bar.Advance();
        }
        return true;
    }
    StepProgress bar(progress, "影像颜色反转...", image.Height(), false);
    const size_t rowBytes = static_cast<size_t>(image.Width()) * 3;
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* p = image.Row(y);
        size_t i = 0;
        for (; i + 8 <= rowBytes; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            v = ~v;
            std::memcpy(p + i, &v, 8);
        }
        for (; i < rowBytes; ++i) p[i] = static_cast<uint8_t>(~p[i]);
        bar.Advance();
    }
    InvertNoData(image);
    return true;
}

bool GreyImage(Image& image) { return image.IsValid() && image.GrayScale(); }

} // namespace velmora
