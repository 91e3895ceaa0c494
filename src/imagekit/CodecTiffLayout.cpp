// The TIFF writer for GIS layouts: tiles or strips, internal overviews, the
// Cloud-Optimized order, compression with a predictor, NoData and alpha.
// Deflate and ZSTD blocks are compressed on every core and handed to libtiff
// raw; the other codecs go through libtiff one block at a time.
#include "imagekit/CodecsInternal.h"

#include "base/Format.h"

#include <libdeflate.h>
#include <tiffio.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace velmora {

std::optional<TiffCompression> TiffCompressionFromName(const std::string& name) {
    static const std::pair<const char*, TiffCompression> kNames[] = {
        {"none", TiffCompression::None}, {"lzw", TiffCompression::Lzw},   {"deflate", TiffCompression::Deflate},
        {"zstd", TiffCompression::Zstd}, {"jpeg", TiffCompression::Jpeg}, {"packbits", TiffCompression::PackBits}};
    for (const auto& [word, c] : kNames)
        if (name == word) return c;
    return std::nullopt;
}

namespace {

uint16_t LibTiffCode(TiffCompression c) {
    switch (c) {
    case TiffCompression::None: return COMPRESSION_NONE;
    case TiffCompression::Lzw: return COMPRESSION_LZW;
    case TiffCompression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::Zstd: return COMPRESSION_ZSTD;
    case TiffCompression::Jpeg: return COMPRESSION_JPEG;
    case TiffCompression::PackBits: return COMPRESSION_PACKBITS;
    }
    return COMPRESSION_NONE;
}

} // namespace

bool TiffCompressionAvailable(TiffCompression c) { return TIFFIsCODECConfigured(LibTiffCode(c)) != 0; }

bool ValidateTiffWriteOptions(const TiffWriteOptions& o, const Image& image, std::string& error) {
    if (o.Tiled() && (o.tileSize < 16 || o.tileSize > 4096 || o.tileSize % 16 != 0)) {
        error = Format("tile size %d: must be a multiple of 16 from 16 to 4096", o.tileSize);
        return false;
    }
    if (!TiffCompressionAvailable(o.compression)) {
        error = "this libtiff cannot write the compression asked for";
        return false;
    }
    const bool greyOrColour = image.Bpp() == 24 || (image.Bpp() == 8 && image.IsGrayScale());
    if (o.compression == TiffCompression::Jpeg) {
        if (!greyOrColour) {
            error = "JPEG compression needs a grey or 24-bit colour image";
            return false;
        }
        if (o.quality < 1 || o.quality > 100) {
            error = Format("JPEG quality %d: must be from 1 to 100", o.quality);
            return false;
        }
        if (o.alpha) {
            error = "JPEG compression cannot carry an alpha band; use a NoData value";
            return false;
        }
    }
    if (o.alpha) {
        if (image.Bpp() < 8) {
            error = "an alpha band needs an 8-bit or 24-bit image";
            return false;
        }
        if (o.alpha->size() != static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height())) {
            error = "the alpha band does not match the image size";
            return false;
        }
    }
    if (o.nodata && (!std::isfinite(*o.nodata) || *o.nodata < 0 || *o.nodata > 255)) {
        error = "NoData value: must be from 0 to 255";
        return false;
    }
    return true;
}

namespace codec {
namespace {

struct TiffHandle {
    TIFF* tif = nullptr;
    ~TiffHandle() { if (tif) TIFFClose(tif); }
};

// One level of the pyramid: the image itself or an overview of it, with the
// alpha band beside it when there is one.
struct Level {
    const Image* image = nullptr;
    const std::vector<uint8_t>* alpha = nullptr;
    Image ownImage;
    std::vector<uint8_t> ownAlpha;
};

// Half the size, each pixel the average of the 2 x 2 it covers (the last
// row or column alone where the size is odd). Palette and bilevel images
// take the upper-left pixel: their indices do not average.
void HalveImage(const Image& src, const std::vector<uint8_t>* alpha, Level& out) {
    const int w = std::max(1, (src.Width() + 1) / 2), h = std::max(1, (src.Height() + 1) / 2);
    Image& dst = out.ownImage;
    dst.Create(w, h, src.Bpp());
    if (src.Bpp() <= 8) dst.SetPalette(src.Palette());
    const bool average = src.Bpp() == 24 || (src.Bpp() == 8 && src.IsGrayScale());
    const int channels = src.Bpp() == 24 ? 3 : 1;
    const int sw = src.Width(), sh = src.Height();
    if (alpha) out.ownAlpha.assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const int y0 = 2 * y, y1 = std::min(2 * y + 1, sh - 1);
        const uint8_t* r0 = src.Row(y0);
        const uint8_t* r1 = src.Row(y1);
        uint8_t* d = dst.Row(y);
        if (average) {
            for (int x = 0; x < w; ++x) {
                const int x0 = 2 * x, x1 = std::min(2 * x + 1, sw - 1);
                for (int c = 0; c < channels; ++c) {
                    const unsigned sum = r0[x0 * channels + c] + r0[x1 * channels + c] + r1[x0 * channels + c] +
                                         r1[x1 * channels + c];
                    d[x * channels + c] = static_cast<uint8_t>((sum + 2) / 4);
                }
            }
        } else {
            for (int x = 0; x < w; ++x) dst.SetPixelIndex(x, y, src.GetPixelIndex(2 * x, y0));
        }
        if (alpha) {
            const uint8_t* a0 = alpha->data() + static_cast<size_t>(y0) * sw;
            const uint8_t* a1 = alpha->data() + static_cast<size_t>(y1) * sw;
            uint8_t* da = out.ownAlpha.data() + static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                const int x0 = 2 * x, x1 = std::min(2 * x + 1, sw - 1);
                da[x] = static_cast<uint8_t>((a0[x0] + a0[x1] + a1[x0] + a1[x1] + 2u) / 4u);
            }
        }
    }
    out.image = &out.ownImage;
    out.alpha = alpha ? &out.ownAlpha : nullptr;
}

// The image, then overviews halving it until its longer side is at most
// 256 pixels (and no smaller than one tile is useful).
std::vector<Level> BuildLevels(const Image& image, const TiffWriteOptions& o) {
    std::vector<Level> levels(1);
    levels[0].image = &image;
    levels[0].alpha = o.alpha.get();
    if (!o.WithOverviews()) return levels;
    constexpr int kSmallest = 256;
    levels.reserve(32);
    while (std::max(levels.back().image->Width(), levels.back().image->Height()) > kSmallest) {
        Level next;
        HalveImage(*levels.back().image, levels.back().alpha, next);
        levels.push_back(std::move(next));
        // The pointers of a moved level point into its own storage again.
        Level& l = levels.back();
        l.image = &l.ownImage;
        if (l.alpha) l.alpha = &l.ownAlpha;
    }
    return levels;
}

// The blocks of one level: tiles, or strips as blocks of full width.
struct Blocks {
    int width = 0, height = 0;  // of one block
    int across = 0, down = 0;
    int Count() const { return across * down; }
};

Blocks BlocksOf(const Image& image, const TiffWriteOptions& o, int samples) {
    Blocks b;
    if (o.Tiled()) {
        b.width = b.height = o.tileSize;
    } else {
        // Strips of about 64 KiB, as the plain writer makes them.
        const size_t rowBytes = (static_cast<size_t>(image.Width()) * image.Bpp() / (image.Bpp() == 24 ? 3 : 1) *
                                     samples + 7) / 8;
        b.width = image.Width();
        b.height = static_cast<int>(std::clamp<size_t>((64u << 10) / std::max<size_t>(rowBytes, 1), 1,
                                                       static_cast<size_t>(image.Height())));
        // JPEG codes whole 16-row MCUs.
        if (o.compression == TiffCompression::Jpeg) b.height = std::min(image.Height(), (b.height + 15) / 16 * 16);
    }
    b.across = (image.Width() + b.width - 1) / b.width;
    b.down = (image.Height() + b.height - 1) / b.height;
    return b;
}

// Bytes of one row of a block in the file's sample layout.
size_t BlockRowBytes(const Image& image, int blockWidth, int samples) {
    const int bitsPerSample = image.Bpp() == 24 ? 8 : image.Bpp();
    return (static_cast<size_t>(blockWidth) * bitsPerSample * samples + 7) / 8;
}

// Block (bx, by) in the file's sample order (R, G, B[, A] or index[, A]),
// zero past the image's edge.
void FillBlock(const Level& level, const Blocks& b, int bx, int by, int samples, uint8_t* out) {
    const Image& image = *level.image;
    const size_t rowBytes = BlockRowBytes(image, b.width, samples);
    const int x0 = bx * b.width, y0 = by * b.height;
    const int cols = std::min(b.width, image.Width() - x0);
    const int rows = std::min(b.height, image.Height() - y0);
    if (cols < b.width || rows < b.height) std::memset(out, 0, rowBytes * b.height);
    const bool alpha = level.alpha != nullptr;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* src = image.Row(y0 + r);
        uint8_t* dst = out + r * rowBytes;
        const uint8_t* a = alpha ? level.alpha->data() + static_cast<size_t>(y0 + r) * image.Width() + x0 : nullptr;
        if (image.Bpp() == 24) {
            src += static_cast<size_t>(x0) * 3;
            if (alpha) {
                for (int x = 0; x < cols; ++x, src += 3, dst += 4) {
                    dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = a[x];
                }
            } else {
                SwapRedBlue(src, dst, static_cast<size_t>(cols));
            }
        } else if (image.Bpp() == 8) {
            src += x0;
            if (alpha) {
                for (int x = 0; x < cols; ++x, dst += 2) dst[0] = src[x], dst[1] = a[x];
            } else {
                std::memcpy(dst, src, static_cast<size_t>(cols));
            }
        } else {
            // Block columns start on a byte: tile sides are multiples of 16.
            const size_t first = static_cast<size_t>(x0) * image.Bpp() / 8;
            std::memcpy(dst, src + first, (static_cast<size_t>(cols) * image.Bpp() + 7) / 8);
        }
    }
}

// Horizontal differencing of 8-bit samples, each row on its own.
void ApplyPredictor(uint8_t* block, size_t rowBytes, int rows, int samples) {
    for (int r = 0; r < rows; ++r) {
        uint8_t* row = block + r * rowBytes;
        for (size_t i = rowBytes; i-- > static_cast<size_t>(samples);) row[i] = static_cast<uint8_t>(row[i] - row[i - samples]);
    }
}

// One worker's deflate state. libdeflate (which libtiff itself uses) makes
// zlib streams at level 6 in a fraction of zlib's time.
class Deflater {
public:
    ~Deflater() {
        if (c_) libdeflate_free_compressor(c_);
    }
    bool Compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
        if (!c_ && !(c_ = libdeflate_alloc_compressor(6))) return false;
        out.resize(libdeflate_zlib_compress_bound(c_, size));
        const size_t n = libdeflate_zlib_compress(c_, data, size, out.data(), out.size());
        out.resize(n);
        return n > 0;
    }

private:
    libdeflate_compressor* c_ = nullptr;
};

bool CompressBlock(TiffCompression c, const uint8_t* data, size_t size, std::vector<uint8_t>& out, Deflater& deflater) {
    if (c == TiffCompression::Deflate) return deflater.Compress(data, size, out);
    if (c == TiffCompression::Zstd) {
        out.resize(ZSTD_compressBound(size));
        const size_t n = ZSTD_compress(out.data(), out.size(), data, size, 9);
        if (ZSTD_isError(n)) return false;
        out.resize(n);
        return true;
    }
    out.assign(data, data + size);  // uncompressed
    return true;
}

class LayoutWriter {
public:
    LayoutWriter(const Image& image, const TiffWriteOptions& o, const std::string& path, std::string& error)
        : image_(image), o_(o), path_(path), error_(error) {}

    bool Write() {
        levels_ = BuildLevels(image_, o_);
        samples_ = (image_.Bpp() == 24 ? 3 : 1) + (o_.alpha ? 1 : 0);
        // Classic TIFF offsets are 32 bits: a file that may pass 4 GiB
        // uncompressed, overviews and all, is written as BigTIFF.
        uint64_t bytes = 0;
        for (const Level& l : levels_) bytes += l.image->PixelBytes() * static_cast<uint64_t>(samples_) /
                                                 static_cast<uint64_t>(image_.Bpp() == 24 ? 3 : 1);
        const bool big = bytes > 0xF0000000ull;
        h_.tif = OpenTiffWriting(path_, big, messages_);
        if (!h_.tif) return Fail();
        return o_.cog ? WriteCog() : WriteInOrder();
    }

private:
    bool Fail() {
        error_ = std::string(kWriteFailedText) + ": " + (messages_.error.empty() ? path_ : messages_.error);
        return false;
    }

    bool SetTags(size_t level) {
        TIFF* tif = h_.tif;
        const Image& image = *levels_[level].image;
        if (level > 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        SetPixelTags(tif, image, o_.alpha ? 1 : 0);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, LibTiffCode(o_.compression));
        const bool differencing = o_.predictor && image.Bpp() >= 8 &&
                                  (o_.compression == TiffCompression::Deflate || o_.compression == TiffCompression::Lzw ||
                                   o_.compression == TiffCompression::Zstd);
        if (differencing) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        predictor_ = differencing;
        if (o_.compression == TiffCompression::Jpeg && image.Bpp() == 24) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        }
        SetCodecSettings(image);
        const Blocks b = BlocksOf(image, o_, samples_);
        if (o_.Tiled()) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(b.width));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<uint32_t>(b.height));
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(b.height));
        }
        if (o_.nodata) {
            const std::string text = Format("%.17g", *o_.nodata);
            TIFFSetField(tif, TIFFTAG_GDAL_NODATA, text.c_str());
        }
        if (level == 0) {
            if (!SetGeoTags(tif, image_)) return false;
        }
        return true;
    }

    // Codec settings libtiff forgets whenever it reads a directory back.
    void SetCodecSettings(const Image& image) {
        TIFF* tif = h_.tif;
        if (o_.compression == TiffCompression::Jpeg) {
            if (image.Bpp() == 24) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, o_.quality);
            // Every block carries its own tables: no shared JPEGTables tag
            // that would have to follow the directories written up front.
            TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
        }
        if (o_.compression == TiffCompression::Zstd) TIFFSetField(tif, TIFFTAG_ZSTD_LEVEL, 9);
        if (o_.compression == TiffCompression::Deflate) TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 6);
    }

    // Blocks of one level, in order; deflate, ZSTD and uncompressed blocks
    // are made on every core, a band of them at a time.
    bool WriteBlocks(size_t level) {
        TIFF* tif = h_.tif;
        const Level& l = levels_[level];
        const Blocks b = BlocksOf(*l.image, o_, samples_);
        const size_t rowBytes = BlockRowBytes(*l.image, b.width, samples_);
        const size_t blockBytes = rowBytes * b.height;
        const bool raw = o_.compression == TiffCompression::Deflate || o_.compression == TiffCompression::Zstd ||
                         o_.compression == TiffCompression::None;
        const bool tiled = o_.Tiled();
        if (!raw) {
            std::vector<uint8_t> block(blockBytes);
            for (int by = 0; by < b.down; ++by)
                for (int bx = 0; bx < b.across; ++bx) {
                    FillBlock(l, b, bx, by, samples_, block.data());
                    const uint32_t index = static_cast<uint32_t>(by * b.across + bx);
                    // A strip is only as long as the rows left.
                    const tmsize_t size = tiled ? static_cast<tmsize_t>(blockBytes)
                                                : static_cast<tmsize_t>(rowBytes * std::min(b.height, l.image->Height() - by * b.height));
                    const tmsize_t done = tiled ? TIFFWriteEncodedTile(tif, index, block.data(), size)
                                                : TIFFWriteEncodedStrip(tif, index, block.data(), size);
                    if (done < 0) return false;
                }
            return true;
        }
        const unsigned workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 64u));
        // A band of about 16 MiB of blocks per round of threads: small strips
        // would otherwise start threads more often than they compress.
        const int band = static_cast<int>(std::max<size_t>(workers * 2, (16u << 20) / std::max<size_t>(blockBytes, 1)));
        const int count = b.Count();
        std::vector<std::vector<uint8_t>> out(static_cast<size_t>(std::min(band, count)));
        const bool copyOnly = o_.compression == TiffCompression::None;
        // Uncompressed blocks are laid out in one band buffer, reused from
        // band to band, and written from there: no allocation, and no
        // clearing, per block.
        std::vector<uint8_t> laidOut(copyOnly ? blockBytes * out.size() : 0);
        for (int first = 0; first < count; first += band) {
            const int n = std::min(band, count - first);
            std::atomic<int> next{0};
            std::atomic<bool> ok{true};
            auto work = [&] {
                std::vector<uint8_t> block(copyOnly ? 0 : blockBytes);
                Deflater deflater;
                for (int k; (k = next.fetch_add(1)) < n;) {
                    const int index = first + k;
                    const int bx = index % b.across, by = index / b.across;
                    const int rows = tiled ? b.height : std::min(b.height, l.image->Height() - by * b.height);
                    if (copyOnly) {
                        FillBlock(l, b, bx, by, samples_, laidOut.data() + static_cast<size_t>(k) * blockBytes);
                        continue;
                    }
                    FillBlock(l, b, bx, by, samples_, block.data());
                    if (predictor_) ApplyPredictor(block.data(), rowBytes, rows, samples_);
                    if (!CompressBlock(o_.compression, block.data(), rowBytes * rows, out[static_cast<size_t>(k)], deflater))
                        ok = false;
                }
            };
            std::vector<std::thread> pool;
            for (unsigned t = 1; t < std::min<unsigned>(workers, static_cast<unsigned>(n)); ++t) pool.emplace_back(work);
            work();
            for (auto& t : pool) t.join();
            if (!ok) return false;
            for (int k = 0; k < n; ++k) {
                auto& data = out[static_cast<size_t>(k)];
                const uint32_t index = static_cast<uint32_t>(first + k);
                uint8_t* bytes = data.data();
                tmsize_t size = static_cast<tmsize_t>(data.size());
                if (copyOnly) {
                    const int by = static_cast<int>(index) / b.across;
                    const int rows = tiled ? b.height : std::min(b.height, l.image->Height() - by * b.height);
                    bytes = laidOut.data() + static_cast<size_t>(k) * blockBytes;
                    size = static_cast<tmsize_t>(rowBytes * rows);
                }
                const tmsize_t done = tiled ? TIFFWriteRawTile(tif, index, bytes, size) : TIFFWriteRawStrip(tif, index, bytes, size);
                if (done < 0) return false;
                std::vector<uint8_t>().swap(data);
            }
        }
        return true;
    }

    // Each directory after its data, the image first, its overviews after it.
    bool WriteInOrder() {
        for (size_t level = 0; level < levels_.size(); ++level) {
            if (!SetTags(level) || !WriteBlocks(level) || !TIFFWriteDirectory(h_.tif)) return Fail();
        }
        return true;
    }

    // Every directory first, with its tile index right behind the
    // directories, then the data from the smallest overview up: a reader
    // over the network gets the whole structure in the first bytes.
    bool WriteCog() {
        TIFF* tif = h_.tif;
        for (size_t level = 0; level < levels_.size(); ++level) {
            if (!SetTags(level)) return Fail();
            TIFFDeferStrileArrayWriting(tif);
            if (!TIFFWriteCheck(tif, 1, "WriteCog") || !TIFFWriteDirectory(tif)) return Fail();
        }
        for (size_t level = 0; level < levels_.size(); ++level) {
            if (!TIFFSetDirectory(tif, static_cast<tdir_t>(level)) || !TIFFForceStrileArrayWriting(tif)) return Fail();
        }
        for (size_t level = levels_.size(); level-- > 0;) {
            if (!TIFFSetDirectory(tif, static_cast<tdir_t>(level))) return Fail();
            SetCodecSettings(*levels_[level].image);
            predictor_ = o_.predictor && levels_[level].image->Bpp() >= 8 &&
                         (o_.compression == TiffCompression::Deflate || o_.compression == TiffCompression::Lzw ||
                          o_.compression == TiffCompression::Zstd);
            if (!WriteBlocks(level) || !TIFFFlush(tif)) return Fail();
        }
        return true;
    }

    const Image& image_;
    const TiffWriteOptions& o_;
    const std::string& path_;
    std::string& error_;
    TiffMessages messages_;
    TiffHandle h_;
    std::vector<Level> levels_;
    int samples_ = 1;
    bool predictor_ = false;
};

} // namespace

bool WriteTiffWithOptions(const Image& image, const std::string& path, const TiffWriteOptions& options,
                          std::string& error) {
    if (!ValidateTiffWriteOptions(options, image, error)) return false;
    LayoutWriter writer(image, options, path, error);
    return writer.Write();
}

} // namespace codec
} // namespace velmora
