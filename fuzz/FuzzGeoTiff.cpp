// What is read of a TIFF file by its name (libgeotiff only opens files by
// name): the image through the file reader (pread, not the in-memory stream)
// with its GeoKey directory, the NoData value and alpha band `velmora-cli
// crop` keeps, whose colours it takes back from under the alpha. `info`'s
// separate read of the keys runs the same reader; run here as well it only
// doubled libgeotiff's 256 KB allocation per run.
#include "imagekit/Image.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_path;

void RemoveScratch() { std::remove(g_path.c_str()); }

const std::string& ScratchPath() {
    if (g_path.empty()) {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm", ec)
                                              ? std::filesystem::path("/dev/shm")
                                              : std::filesystem::temp_directory_path();
        g_path = (dir / ("velmora-fuzz-geotiff-" + std::to_string(getpid()) + ".tif")).string();
        std::atexit(RemoveScratch);
    }
    return g_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ScratchPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) std::abort();
    velmora::Image image;
    if (image.Load(path, velmora::ImageFormat::Tiff) && image.Alpha()) {
        // A band always covers the image it came with.
        if (image.Alpha()->size() != static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height()))
            std::abort();
        velmora::UndoOverWhite(image, *image.Alpha());
    }
    return 0;
}
