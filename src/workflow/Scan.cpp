/*
 * Opens a scan for rectification. ScanFormat checks that the file opens and maps its extension to
 * a format, and LoadScan decodes it and classes it as bilevel, ordinary or indexed.
 * ConvertForAutomaticMode turns bilevel scans into greyscale and, when asked, indexed ones into
 * 24-bit, and KeepIndexedPalette keeps the palette only of scans still indexed. OpenScan runs
 * these steps in that order.
 */
#include "workflow/Scan.h"

#include "base/FileUtil.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

bool IsIndexedColour(const Image& image) {
    // Indexed means a palette with at least one non-grey entry; greyscale, 24-bit and 1-bit
    // images, and grey palettes, count as not indexed.
    if (image.IsGrayScale()) return false;
    if (image.Bpp() == 24 || image.Bpp() == 1) return false;
    if (image.ColorCount() == 0) return false;
    for (const Rgb& c : image.Palette())
        if (!(c.red == c.green && c.green == c.blue)) return true;
    return false;
}

ImageFormat ScanFormat(const std::string& path, std::string& error) {
    error.clear();
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        error = "无法打开文件 " + path + "。";
        return ImageFormat::Unknown;
    }
    const std::string ext = PathExtension(path);
    if (ext.empty()) return ImageFormat::Unknown;
    const ImageFormat format = FormatFromExtension(ext);
    if (format == ImageFormat::Unknown) error = "系统不支持这种格式";
    return format;
}

Scan LoadScan(const std::string& path, ImageFormat format) {
    Scan scan;
    auto image = std::make_unique<Image>();
    if (!image->Load(path, format)) {
        scan.error = image->LastError();
        return scan;
    }
    scan.image = std::move(image);
    scan.kind = scan.image->Bpp() == 1 ? kImageBilevel : kImageOrdinary;
    if (IsIndexedColour(*scan.image)) scan.kind = kImageIndexed;
    // The larger of the two axis resolutions is taken as the scan's.
    scan.dpi = std::max(scan.image->XDpi(), scan.image->YDpi());
    return scan;
}

void ConvertForAutomaticMode(Scan& scan, bool indexedToColour) {
    Image& image = *scan.image;
    if (scan.kind == kImageBilevel) {
        image.GrayScale();
    } else if (scan.kind == kImageIndexed && indexedToColour) {
        image.IncreaseBpp24();
        scan.kind = kImageOrdinary;
        scan.raisedToColour = true;
    } else {
        return;
    }
    // After either conversion both axes are set to scan.dpi, the larger of the loaded pair; scans
    // that were not converted return before this.
    image.SetXDpi(scan.dpi);
    image.SetYDpi(scan.dpi);
}

void KeepIndexedPalette(Scan& scan) {
    if (scan.kind == kImageIndexed)
        scan.palette = scan.image->Palette();
    else
        scan.palette.reset();
}

Scan OpenScan(const std::string& path) {
    Scan scan;
    const ImageFormat format = ScanFormat(path, scan.error);
    if (format == ImageFormat::Unknown) return scan;
    scan = LoadScan(path, format);
    if (!scan.image) return scan;
    // With true, every indexed scan becomes 24-bit ordinary, so the palette step that follows
    // clears its palette.
    ConvertForAutomaticMode(scan, true);
    KeepIndexedPalette(scan);
    return scan;
}

} // namespace velmora
