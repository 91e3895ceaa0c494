// velmora-cli info: what the image kit makes of files — format, size, depth,
// colours, the kind the document would classify, resolution, and where a
// file is georeferenced, its geotransform and coordinate system.
#include "workflow/Scan.h"
#include "base/FileUtil.h"
#include "base/Format.h"
#include "cli/Command.h"
#include "imagekit/Image.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

constexpr const char* kUsage = "info [--json] FILE...";

// Any value without a case, ImageFormat::Unknown among them, prints as "unknown".
const char* FormatName(ImageFormat f) {
    switch (f) {
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Pcx: return "PCX";
    case ImageFormat::Png: return "PNG";
    default: return "unknown";
    }
}

// The format by the file's first bytes, so a misnamed file still reads;
// the extension decides when the bytes say nothing.
ImageFormat SniffFormat(const std::string& path) {
    // Up to eight bytes are read and n counts how many arrived. A short or unreadable file tests
    // only the signatures that fit, then falls through to the extension.
    std::array<unsigned char, 8> b{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(b.data()), b.size());
    const auto n = in.gcount();
    // TIFF in either byte order: "II" with the marker's low byte first or "MM" with its high byte
    // first, accepting 42 or 43 as the marker.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
        return ImageFormat::Tiff;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return ImageFormat::Bmp;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
    if (n >= 4 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8') return ImageFormat::Gif;
    if (n >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return ImageFormat::Png;
    if (n >= 2 && b[0] == 0x0A && b[1] <= 5) return ImageFormat::Pcx;
    return FormatFromExtension(PathExtension(path));
}

// A 1-bit image is bilevel whatever its palette; deeper images are indexed or ordinary according
// to IsIndexedColour.
const char* KindName(const Image& image) {
    if (image.Bpp() == 1) return "bilevel";
    return IsIndexedColour(image) ? "indexed" : "ordinary";
}

// Reads at most 64 KiB, so a longer file comes back cut short. A missing file gives an empty
// string, which both callers treat as no file.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// GDAL's order: x0, pixel width, row rotation, y0, column rotation, pixel height.
std::optional<std::array<double, 6>> GeoTransform(const std::string& path, const Image& image, std::string& from) {
    // Example: a tie point at pixel (10, 20) and ground (1000, 5000) with scale 2 gives x0 = 1000
    // - 10*2 = 980 and y0 = 5000 + 20*2 = 5040. The pixel height is -2 because rows run downwards.
    // Only the first tie point is used, and the rotation terms are 0.
    const auto& scale = image.GeoPixelScale();
    const auto& ties = image.GeoTiePoints();
    if (scale.size() >= 2 && !ties.empty()) {
        from = "GeoTIFF";
        const TiePoint& t = ties[0];
        return std::array<double, 6>{t.x - t.i * scale[0], scale[0], 0, t.y + t.j * scale[1], 0, -scale[1]};
    }
    // A world file names the centre of the upper-left pixel; the transform its corner.
    const std::string ext = PathExtension(path);
    const std::string base = PathWithoutExtension(path);
    std::vector<std::string> names;
    // The extension includes its dot, so ".tif" gives ".tfw", ".jpg" gives ".jgw" and ".png" gives
    // ".pgw". The generic ".tfw" and ".wld" are tried after it.
    if (ext.size() >= 3) names.push_back(std::string(".") + ext[1] + ext.back() + "w");
    names.insert(names.end(), {".tfw", ".wld"});
    for (const std::string& n : names) {
        std::istringstream in(ReadSmallFile(base + n));
        double v[6];
        int k = 0;
        while (k < 6 && in >> v[k]) ++k;
        if (k < 6) continue;
        from = base + n;
        // Steps back half a pixel along both axes. Example: A = 2, D = 0, B = 0, E = -2, C = 1001,
        // F = 4999 gives x0 = 1001 - 1 - 0 = 1000 and y0 = 4999 - 0 + 1 = 5000.
        return std::array<double, 6>{v[4] - v[0] / 2 - v[2] / 2, v[0], v[2], v[5] - v[1] / 2 - v[3] / 2, v[1], v[3]};
    }
    return std::nullopt;
}

nlohmann::json CrsJson(const std::string& path, ImageFormat format) {
    GeoTiffCrs crs;
    if (format == ImageFormat::Tiff && ReadGeoTiffCrs(path, crs)) {
        nlohmann::json j;
        if (crs.projectedEpsg) {
            j["epsg"] = crs.projectedEpsg;
        } else {
            j["baseEpsg"] = crs.geographicEpsg;
            j["projection"] = "Transverse Mercator";
            j["centralMeridian"] = crs.originLongitude;
            j["latitudeOfOrigin"] = crs.originLatitude;
            j["scale"] = crs.scale;
            j["falseEasting"] = crs.falseEasting;
            j["falseNorthing"] = crs.falseNorthing;
        }
        if (!crs.citation.empty()) j["name"] = crs.citation;
        return j;
    }
    const std::string prj = ReadSmallFile(PathWithoutExtension(path) + ".prj");
    if (!prj.empty()) return {{"wkt", prj}};
    return nullptr;
}

// A file that cannot be recognised or loaded is reported on stderr and skipped. The loop carries
// on with the rest, and the run exits 2 if any file failed.
int RunInfo(const std::vector<std::string>& files, bool json) {
    int status = 0;
    for (const std::string& file : files) {
        const ImageFormat format = SniffFormat(file);
        Image image;
        if (format == ImageFormat::Unknown || !image.Load(file, format)) {
            std::fprintf(stderr, "velmora-cli info: %s: %s\n", file.c_str(),
                         format == ImageFormat::Unknown ? "not an image format the program reads"
                                                        : image.LastError().c_str());
            status = 2;
            continue;
        }
        std::string from;
        const auto transform = GeoTransform(file, image, from);
        // The coordinate system is looked up only for georeferenced files, so an ungeoreferenced
        // file carries neither geoTransform nor crs.
        const nlohmann::json crs = transform ? CrsJson(file, format) : nlohmann::json(nullptr);
        if (json) {
            // For 24-bit images "colours" is 1 << 24, that is 16777216, rather than the colour
            // count.
            nlohmann::json j = {{"file", file},
                                {"format", FormatName(format)},
                                {"width", image.Width()},
                                {"height", image.Height()},
                                {"bitsPerPixel", image.Bpp()},
                                {"colours", image.Bpp() == 24 ? 1 << 24 : image.ColorCount()},
                                {"kind", KindName(image)},
                                {"dpiX", image.XDpi()},
                                {"dpiY", image.YDpi()}};
            if (transform) {
                j["geoTransform"] = *transform;
                j["crs"] = crs;
            }
            // An indent of -1 keeps each object on a single line. Invalid UTF-8, say in a path or
            // citation, is replaced instead of throwing.
            std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        } else {
            std::printf("%s: %s, %d x %d, %d bits per pixel, %d colours, %s, %g x %g dpi\n", file.c_str(),
                        FormatName(format), image.Width(), image.Height(), image.Bpp(),
                        image.Bpp() == 24 ? 1 << 24 : image.ColorCount(), KindName(image),
                        static_cast<double>(image.XDpi()), static_cast<double>(image.YDpi()));
            if (transform) {
                const auto& t = *transform;
                // Only the origin and the pixel size are printed; the rotation terms appear in the
                // JSON output alone.
                std::printf("  origin (%.6f, %.6f), pixel %.6f x %.6f (%s)\n", t[0], t[3], t[1], t[5],
                            from.c_str());
                // Nothing is printed when crs is null. Otherwise the EPSG code takes precedence,
                // then the citation name, and only then "from .prj".
                if (crs.is_object())
                    std::printf("  coordinate system: %s\n",
                                crs.contains("epsg") ? Format("EPSG:%d", crs["epsg"].get<int>()).c_str()
                                : crs.contains("name") ? crs["name"].get<std::string>().c_str()
                                                        : "from .prj");
            }
        }
    }
    return status;
}

CommandRunner SetUp(CLI::App& command) {
    // Shared pointers keep the bound values alive after SetUp returns, until the runner reads them
    // once parsing is done.
    auto files = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    command.add_option("FILE", *files, "image files to describe")->required();
    command.add_flag("--json", *json, "one JSON object per file and line");
    return [files, json] { return RunInfo(*files, *json); };
}

const CommandRegistrar infoReg("info", kUsage,
                               "Describe image files: format, size, depth, colours, kind, resolution and, where "
                               "georeferenced, the geotransform and coordinate system.",
                               &SetUp);

} // namespace
} // namespace velmora::cli
