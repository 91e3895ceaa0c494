#pragma once
// Per-format readers and writers behind Image::Load / Image::Save. Readers
// read an open stream from its start (a file or a buffer in memory), fill
// `image` (already destroyed) and return false with `error` set; writers
// write `path` (a temporary name the caller renames into place).
#include "imagekit/Image.h"

#include <cstdio>
#include <string>

typedef struct tiff TIFF;

namespace velmora::codec {

bool ReadTiff(std::FILE* f, Image& image, std::string& error);
bool WriteTiff(const Image& image, const std::string& path, std::string& error);
bool ReadBmp(std::FILE* f, Image& image, std::string& error);
bool WriteBmp(const Image& image, const std::string& path, std::string& error);
bool ReadJpeg(std::FILE* f, Image& image, std::string& error);
bool WriteJpeg(const Image& image, const std::string& path, std::string& error);
bool ReadPng(std::FILE* f, Image& image, std::string& error);
bool WritePng(const Image& image, const std::string& path, std::string& error);
bool ReadGif(std::FILE* f, Image& image, std::string& error);
bool ReadPcx(std::FILE* f, Image& image, std::string& error);
bool WritePcx(const Image& image, const std::string& path, std::string& error);

// GeoTIFF's pixel scale and tie point tags.
inline constexpr uint32_t kPixelScaleTag = 33550;
inline constexpr uint32_t kTiepointTag = 33922;

// libtiff handle with the GeoTIFF tags registered and no message on stderr.
TIFF* OpenTiffQuietly(const std::string& path, const char* mode);
// The first message libtiff gives about a file.
struct TiffMessages {
    std::string error;
};
// libtiff over an open stream the caller owns (a file or a buffer in memory).
// A file is read with pread at libtiff's own offset, straight into the
// buffer libtiff names (for uncompressed strips, the image's rows) instead of
// through the stream's buffer and a copy out of it.
struct TiffStream {
    std::FILE* f = nullptr;
    int fd = -1;
    long long offset = 0, size = -1;
};
// Reads `f` from its start; `stream` must outlive the handle.
TIFF* OpenTiffStream(std::FILE* f, TiffStream& stream, TiffMessages& messages);
// A new file for writing ("w", or BigTIFF "w8"); libtiff's messages land in `messages`.
TIFF* OpenTiffWriting(const std::string& path, bool bigTiff, TiffMessages& messages);
// Size, samples, photometric and palette of `image` (plus an alpha sample).
void SetPixelTags(TIFF* tif, const Image& image, int extraSamples);
// Resolution, pixel scale, tie points and the GeoKey directory.
bool SetGeoTags(TIFF* tif, const Image& image);
// Tiles, overviews, compression, NoData and alpha as the options ask.
bool WriteTiffWithOptions(const Image& image, const std::string& path, const TiffWriteOptions& options,
                          std::string& error);
// The coordinate system as a GeoKey directory in the directory being written.
bool WriteGeoKeys(TIFF* tif, const GeoTiffCrs& crs);
// The coordinate system of the current directory's GeoKeys; false without one.
bool ReadGeoKeys(TIFF* tif, GeoTiffCrs& crs);

// Shared texts, so every codec words the common failures alike.
inline const char* kTruncatedText = "文件已损坏或不完整 (数据被截断)";
inline const char* kWriteFailedText = "无法写入文件";
inline const char* kOpenFailedText = "无法打开文件";

// RAII FILE* for the own codecs.
struct File {
    std::FILE* f = nullptr;
    File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {
        // Scans run to hundreds of megabytes: fewer, larger system calls.
        if (f) std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    }
    ~File() { if (f) std::fclose(f); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    explicit operator bool() const { return f != nullptr; }
    // Closes and reports whether everything written reached the file.
    bool Close() {
        if (!f) return false;
        const bool ok = std::ferror(f) == 0;
        const bool closed = std::fclose(f) == 0;
        f = nullptr;
        return ok && closed;
    }
};

// Size of an open file in bytes, -1 when unknown.
long long FileSize(std::FILE* f);

// What a compressed file can fill: `decodedBytes` of pixel data from
// `dataBytes` of file at most `ratio` bytes per byte (plus a small allowance
// every file gets). Readers check this before they allocate, so a header of a
// few hundred bytes cannot claim gigabytes. Unknown sizes (-1) pass.
bool PlausibleExpansion(uint64_t decodedBytes, long long dataBytes, uint64_t ratio);

// B,G,R pixels to R,G,B and back; `src` may equal `dst`, no other overlap.
void SwapRedBlue(const uint8_t* src, uint8_t* dst, size_t pixels);

// 24-bit rows store B,G,R; these spread indexed rows into that layout.
void IndexedRowToBgr(const Image& image, int y, uint8_t* bgr);
// Indices of row y, one byte per pixel (for 1/4/8-bit images).
void RowToIndices(const Image& image, int y, uint8_t* indices);

} // namespace velmora::codec
