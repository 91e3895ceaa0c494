// libtiff handles: the GeoTIFF and NoData tags registered, libtiff's
// messages caught per file instead of printed, every allocation bounded by
// what the file can fill, and reading from an open stream by pread.
#include "imagekit/CodecsInternal.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::codec {
namespace {

// GeoTIFF tag numbers that GeoTagExtender registers as custom fields, next to the pixel-scale and
// tiepoint tags, so libtiff can read and write them.
constexpr uint32_t kGeoKeyDirectoryTag = 34735;
constexpr uint32_t kGeoDoubleParamsTag = 34736;
constexpr uint32_t kGeoAsciiParamsTag = 34737;

// The tag extender that was installed before GeoTagExtender. InitLibTiff stores it once, and
// GeoTagExtender calls it so that earlier registrations still run.
TIFFExtendProc g_parentExtender = nullptr;

// libtiff calls this for each TIFF it opens. It merges the GeoTIFF field definitions first, then
// the NoData field, and finally chains to the previous extender.
void GeoTagExtender(TIFF* tif) {
    static const TIFFFieldInfo kGeoFields[] = {
        {kPixelScaleTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("ModelPixelScaleTag")},
        {kTiepointTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("ModelTiepointTag")},
        {kGeoKeyDirectoryTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("GeoKeyDirectoryTag")},
        {kGeoDoubleParamsTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("GeoDoubleParamsTag")},
        {kGeoAsciiParamsTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
         const_cast<char*>("GeoAsciiParamsTag")},
    };
    // The count must match the length of kGeoFields: five entries.
    TIFFMergeFieldInfo(tif, kGeoFields, 5);
    static const TIFFFieldInfo kNoDataField[] = {
        {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
    // The NoData field is merged only when libtiff does not already know the tag, so a definition
    // that is already present is kept.
    if (!TIFFFindField(tif, TIFFTAG_GDAL_NODATA, TIFF_ANY)) TIFFMergeFieldInfo(tif, kNoDataField, 1);
    if (g_parentExtender) g_parentExtender(tif);
}

// Every open path calls this first. std::call_once makes sure the global handlers and the extender
// are installed exactly once, even when threads open files at the same time.
void InitLibTiff() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Nothing of libtiff's may reach stderr; messages are captured per file.
        TIFFSetErrorHandler(nullptr);
        // With the global handlers cleared, libtiff messages reach only the per-file handlers that
        // OpenTiff and OpenTiffStream pass in the open options.
        TIFFSetWarningHandler(nullptr);
        // TIFFSetTagExtender returns the extender it replaces, and GeoTagExtender chains to that
        // one.
        g_parentExtender = TIFFSetTagExtender(GeoTagExtender);
    });
}

using Messages = TiffMessages;

// Only the first error for each file is kept, and later ones are dropped. The text is cut to 511
// characters and prefixed with the module name when that name is non-empty.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<Messages*>(user);
    if (m && m->error.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        m->error = module && *module ? std::string(module) + ": " + buf : buf;
    }
    return 1;
}

// Warnings are thrown away.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most libtiff may allocate at once for a file of `fileSize` bytes: its
// tag arrays and strip buffers hold at most what the file holds, expanded as
// far as a codec can expand it.
tmsize_t LibTiffAllocationLimit(long long fileSize) {
    constexpr uint64_t kFloor = 16u << 20;
    constexpr uint64_t kExpansion = 4096;
    if (fileSize < 0) return static_cast<tmsize_t>(kMaxImageBytes);
    const uint64_t size = static_cast<uint64_t>(fileSize);
    // The size is compared before multiplying, so the product cannot overflow. A 1 KiB file gives
    // 4 MiB, which the floor raises to 16 MiB. A 1 MiB file gives 4 GiB, which is then capped at
    // kMaxImageBytes. An unknown size (negative) gets the cap directly.
    const uint64_t limit = size >= kMaxImageBytes / kExpansion ? kMaxImageBytes : std::max(kFloor, size * kExpansion);
    return static_cast<tmsize_t>(std::min<uint64_t>(limit, kMaxImageBytes));
}

// Opens by path, with error and warning capture. The allocation bound is set only for modes that
// start with 'r'; write modes get no limit.
TIFF* OpenTiff(const std::string& path, const char* mode, Messages& messages) {
    InitLibTiff();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // A file opened for reading is bounded by its size, as a stream is.
    if (mode[0] == 'r') {
        std::error_code ec;
        // This is the error_code overload, so it does not throw. If the size cannot be read, -1 is
        // passed, which falls back to kMaxImageBytes.
        const auto size = std::filesystem::file_size(path, ec);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, LibTiffAllocationLimit(ec ? -1 : static_cast<long long>(size)));
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
    TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

using Stream = TiffStream;

// With a descriptor, reads go through pread at the stream's own offset, so the FILE position is
// never moved. The loop retries on EINTR and stops at end of file or on an error, returning the
// bytes read so far; a short count signals the end to libtiff. Without a descriptor it reads
// through fread.
tmsize_t StreamRead(thandle_t h, void* buf, tmsize_t size) {
    auto* s = static_cast<Stream*>(h);
    if (s->fd < 0)
        return static_cast<tmsize_t>(std::fread(buf, 1, static_cast<size_t>(size), s->f));
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = pread(s->fd, static_cast<char*>(buf) + done, static_cast<size_t>(size - done), s->offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
        s->offset += n;
    }
    return done;
}
// The stream is read-only, so every write fails.
tmsize_t StreamWrite(thandle_t, void*, tmsize_t) { return -1; }
// Offsets above INT64_MAX cannot become an off_t and are refused. On the pread path a seek only
// moves s->offset, and SEEK_END counts from the size that fstat gave at open time.
toff_t StreamSeek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<Stream*>(h);
    if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
    if (s->fd < 0) {
        if (fseeko(s->f, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
        return static_cast<toff_t>(ftello(s->f));
    }
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->offset : s->size;
    const off_t to = base + static_cast<off_t>(offset);
    if (to < 0) return static_cast<toff_t>(-1);
    s->offset = to;
    return static_cast<toff_t>(to);
}
// Does nothing, so the FILE stays open and owned by the caller.
int StreamClose(thandle_t) { return 0; }
// Reports 0 when the size is unknown.
toff_t StreamSize(thandle_t h) {
    const auto* s = static_cast<Stream*>(h);
    const long long size = s->fd >= 0 ? s->size : FileSize(s->f);
    return size < 0 ? 0 : static_cast<toff_t>(size);
}
// Refusing to map makes libtiff read through StreamRead.
int StreamMap(thandle_t, void**, toff_t*) { return 0; }
void StreamUnmap(thandle_t, void*, toff_t) {}

} // namespace

// Uses pread only for a regular file positioned at its start, because pread offsets are absolute.
// `stream` is libtiff's client handle and must outlive the returned TIFF.
TIFF* OpenTiffStream(std::FILE* f, TiffStream& stream, TiffMessages& messages) {
    InitLibTiff();
    stream.f = f;
    // A regular file read from its start goes by pread; anything else
    // (a buffer in memory, a pipe) through the stream.
    struct stat st{};
    const int fd = fileno(f);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftello(f) == 0) {
        stream.fd = fd;
        stream.size = st.st_size;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, LibTiffAllocationLimit(FileSize(f)));
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
    TIFF* tif = TIFFClientOpenExt("TIFF", "r", &stream, StreamRead, StreamWrite, StreamSeek, StreamClose, StreamSize,
                                  StreamMap, StreamUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// Mode "w8" makes libtiff write BigTIFF, with 64-bit offsets.
TIFF* OpenTiffWriting(const std::string& path, bool bigTiff, TiffMessages& messages) {
    return OpenTiff(path, bigTiff ? "w8" : "w", messages);
}

// The thread_local sink is cleared on every call, so threads never share error text. Errors are
// captured only to keep them off stderr.
TIFF* OpenTiffQuietly(const std::string& path, const char* mode) {
    thread_local Messages ignored;
    ignored.error.clear();
    return OpenTiff(path, mode, ignored);
}

} // namespace velmora::codec
