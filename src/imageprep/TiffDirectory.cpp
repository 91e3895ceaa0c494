#include "imageprep/TiffDirectory.h"

#include "base/ProgressBar.h"
#include "imageprep/IndexColour.h"
#include "imagekit/Image.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace velmora {

namespace fs = std::filesystem;

namespace {
bool HasTifExtension(const std::string& name) {
    if (name.size() < 5) return false;  // at least one character before ".tif"
    std::string ext = name.substr(name.size() - 4);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".tif";
}

bool SameDirectory(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(fs::path(a), fs::path(b), ec) && !ec;
}

// The world file and the coordinate-system file belong to the pixels, which
// keep their places: they go along (".tfw", ".prj", either case of extension).
bool CopySidecars(const fs::path& from, const fs::path& to) {
    for (const char* ext : {".tfw", ".TFW", ".prj", ".PRJ"}) {
        fs::path source = from, target = to;
        source.replace_extension(ext);
        target.replace_extension(ext);
        std::error_code ec;
        if (!fs::is_regular_file(source, ec)) continue;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
    }
    return true;
}

bool ConvertImage(const fs::path& from, const fs::path& to, ProgressSink* progress) {
    Image image;
    if (!image.Load(from.string(), ImageFormat::Tiff)) return false;
    // The copy marks the margin as the file did (alpha band, NoData).
    if (image.Bpp() != 24) {
        CarryNoMapMarks(image);
        return image.Save(to.string(), ImageFormat::Tiff);
    }
    Image indexed;
    if (!IndexMapImage(image, indexed, true, progress)) return false;
    if (CancelRequested(progress)) return false;  // a stopped run writes no file
    CarryNoMapMarks(indexed);
    return indexed.Save(to.string(), ImageFormat::Tiff);
}

bool ConvertOne(const fs::path& from, const fs::path& to, ProgressSink* progress) {
    return ConvertImage(from, to, progress) && CopySidecars(from, to);
}
} // namespace

std::vector<std::string> ListTiffFiles(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(fs::path(directory), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!HasTifExtension(name)) continue;
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

DirectoryConversion ConvertTiffDirectory(const std::string& source, const std::string& target,
                                         ProgressSink* progress) {
    DirectoryConversion result;
    if (SameDirectory(source, target)) {
        result.status = DirectoryConversion::Status::SameDirectory;
        return result;
    }
    const std::vector<std::string> names = ListTiffFiles(source);
    if (names.empty()) return result;

    for (const std::string& name : names) {
        // Stopped: the files done so far stay, nothing further is written.
        if (CancelRequested(progress)) break;
        // A directory entry's name is one path component, so the output
        // stays inside the target directory.
        if (!ConvertOne(fs::path(source) / name, fs::path(target) / name, progress)) result.failed.push_back(name);
        ++result.counted;
    }
    result.status = DirectoryConversion::Status::Done;
    return result;
}

} // namespace velmora
