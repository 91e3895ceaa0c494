/*
 * Loads and saves an Image through the per-format codec functions, plus helpers those codecs
 * share. A path or a memory buffer becomes a FILE stream, and the private Load resets the image
 * and its georeference before it hands the stream to one reader chosen by format. Any failure
 * leaves no pixels and an error text in error_. Save picks a writer and runs it on a temporary
 * name through WriteFileAtomically. The helpers measure a stream, bound how far compressed data
 * may expand, and unpack packed indexed rows.
 */
#include "imagekit/CodecsInternal.h"

#include "base/FileUtil.h"
#include "imagekit/Image.h"

#include <cstdio>

namespace velmora {

bool Image::Load(const std::string& path, ImageFormat format) {
    codec::File file(path, "rb");
    if (!file) {
        Load(nullptr, format);  // clears the image like any failed load
        // Replaces the bare open-failed text that Load(nullptr) left with one that names the path.
        error_ = std::string(codec::kOpenFailedText) + ": " + path;
        return false;
    }
    return Load(file.f, format);
}

bool Image::LoadFromMemory(const void* data, size_t size, ImageFormat format) {
    // An empty buffer is reported as truncated data, after the image is cleared the same way a
    // failed open clears it.
    if (size == 0) {
        Load(nullptr, format);
        error_ = codec::kTruncatedText;
        return false;
    }
    // fmemopen takes a non-const pointer, but the "rb" mode only reads the buffer. A null result
    // reaches Load, which reports the open failure.
    std::FILE* f = fmemopen(const_cast<void*>(data), size, "rb");
    const bool ok = Load(f, format);
    // Load never closes its stream, so the stream opened here is closed here.
    if (f) std::fclose(f);
    return ok;
}

// Clears the pixels and every georeference field, and sets the resolution back to 96 dpi, so
// nothing from the previous image survives a load that lacks those tags. The codec option, JPEG
// quality and TIFF write options are kept.
bool Image::Load(std::FILE* f, ImageFormat format) {
    Destroy();
    tiePoints_.clear();
    pixelScale_.clear();
    geoCrs_ = {};
    nodata_.reset();
    alpha_.reset();
    xDpi_ = yDpi_ = 96.0f;
    error_.clear();
    if (!f) {
        error_ = codec::kOpenFailedText;
        return false;
    }
    std::string error;
    bool ok = false;
    switch (format) {
    case ImageFormat::Tiff: ok = codec::ReadTiff(f, *this, error); break;
    case ImageFormat::Bmp: ok = codec::ReadBmp(f, *this, error); break;
    case ImageFormat::Jpeg: ok = codec::ReadJpeg(f, *this, error); break;
    case ImageFormat::Png: ok = codec::ReadPng(f, *this, error); break;
    case ImageFormat::Gif: ok = codec::ReadGif(f, *this, error); break;
    case ImageFormat::Pcx: ok = codec::ReadPcx(f, *this, error); break;
    case ImageFormat::Unknown: error = "不支持的图像格式"; break;
    }
    // A reader that returns true but leaves no pixels still counts as a failure. Destroy frees any
    // partial buffer, and a reader that gave no text gets a generic one.
    if (!ok || !IsValid()) {
        Destroy();
        error_ = error.empty() ? "无法读取影像文件" : error;
        return false;
    }
    return true;
}

bool Image::Save(const std::string& path, ImageFormat format) const {
    error_.clear();
    if (!IsValid()) {
        error_ = "没有影像数据可保存";
        return false;
    }
    bool (*writer)(const Image&, const std::string&, std::string&) = nullptr;
    switch (format) {
    case ImageFormat::Tiff: writer = codec::WriteTiff; break;
    case ImageFormat::Bmp: writer = codec::WriteBmp; break;
    case ImageFormat::Jpeg: writer = codec::WriteJpeg; break;
    case ImageFormat::Png: writer = codec::WritePng; break;
    case ImageFormat::Pcx: writer = codec::WritePcx; break;
    // GIF has no writer, so saving as GIF fails with the unsupported-format text.
    case ImageFormat::Gif:
    case ImageFormat::Unknown: break;
    }
    if (!writer) {
        error_ = "不支持保存为这种格式";
        return false;
    }
    std::string error;
    bool wrote = false;
    const bool ok = WriteFileAtomically(path, [&](const std::string& temp) {
        wrote = writer(*this, temp, error);
        return wrote;
    });
    if (!ok) {
        // When the writer succeeded but the atomic write still failed, or the writer failed
        // without a text, the error becomes the generic write-failed text with the final path.
        if (wrote || error.empty()) error = std::string(codec::kWriteFailedText) + ": " + path;
        error_ = error;
    }
    return ok;
}

namespace codec {

// Seeks to the end, reads the position there, and seeks back to where the stream was. It gives -1
// when the stream cannot report or change its position.
long long FileSize(std::FILE* f) {
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long long size = std::ftell(f);
    std::fseek(f, pos, SEEK_SET);
    return size;
}

// Example with ratio 4 and 10 MiB decoded: 3 MiB of data passes the first test (at least 2.5 MiB).
// 1 MiB of data fails, because 4 MiB is below 10 MiB minus the 1 MiB allowance.
bool PlausibleExpansion(uint64_t decodedBytes, long long dataBytes, uint64_t ratio) {
    // Small pictures pass whatever their file claims: they cost nothing.
    constexpr uint64_t kAllowance = 1u << 20;
    if (dataBytes < 0 || decodedBytes <= kAllowance) return true;
    const uint64_t data = static_cast<uint64_t>(dataBytes);
    if (data >= decodedBytes / ratio) return true;  // also keeps the product below from overflowing
    return data * ratio >= decodedBytes - kAllowance;
}

// 1-bit rows pack the leftmost pixel in the high bit, so x = 10 reads byte 1 shifted right by 5.
// 4-bit rows put even x in the high nibble. 8-bit rows are copied as they are.
void RowToIndices(const Image& image, int y, uint8_t* indices) {
    const uint8_t* row = image.Row(y);
    const int w = image.Width();
    switch (image.Bpp()) {
    case 1:
        for (int x = 0; x < w; ++x) indices[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        break;
    case 4:
        for (int x = 0; x < w; ++x) indices[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        break;
    default:
        for (int x = 0; x < w; ++x) indices[x] = row[x];
    }
}

// Writes 3 * Width() bytes. An index past the palette's end comes out black instead of reading
// beyond the vector.
void IndexedRowToBgr(const Image& image, int y, uint8_t* bgr) {
    const auto& pal = image.Palette();
    const uint8_t* row = image.Row(y);
    const int w = image.Width();
    for (int x = 0; x < w; ++x, bgr += 3) {
        unsigned index;
        switch (image.Bpp()) {
        case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: index = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
        default: index = row[x];
        }
        // Rgb{} is all zero, so an out-of-range index gives black.
        const Rgb c = index < pal.size() ? pal[index] : Rgb{};
        bgr[0] = c.blue;
        bgr[1] = c.green;
        bgr[2] = c.red;
    }
}

} // namespace codec
} // namespace velmora
