/*
 * Writes a rectified image and the georeferencing files beside it. SaveRectified picks the format
 * from the extension and sets GeoTIFF tags, codec option, TIFF layout and alpha on the image. Only
 * after the image is saved and its placement is set does it call WriteSidecars: the .tfw, a
 * six-line world file for JPEG, BMP and PNG, and with a CRS the .prj plus, outside TIFF and PCX, a
 * GDAL .aux.xml. The world files and tie points all derive from one pixel size and upper-left
 * pixel centre, so they agree.
 */
#include "workflow/RectifiedFiles.h"

#include "base/FileUtil.h"
#include "base/Format.h"
#include "imagekit/GeoSidecar.h"
#include "workflow/Scan.h"

namespace velmora {

namespace {

// Any other extension gives Unknown, which SaveRectified refuses to save.
ImageFormat RectifiedFormat(const std::string& ext) {
    if (ext == ".tif" || ext == ".tiff") return ImageFormat::Tiff;
    if (ext == ".bmp") return ImageFormat::Bmp;
    if (ext == ".jpg" || ext == ".jpeg") return ImageFormat::Jpeg;
    if (ext == ".pcx") return ImageFormat::Pcx;
    if (ext == ".png") return ImageFormat::Png;
    return ImageFormat::Unknown;
}

// The files beside a written image: the world files, the .prj and the .aux.xml.
bool WriteSidecars(const std::string& path, const std::string& ext, ImageFormat format, const Image& image,
                   const MapPlacement& place, std::string& message) {
    const double d = place.pixelSize;
    // The .tfw is written for every format, TIFF included, even though a TIFF also carries tie
    // points.
    const std::string worldPath = PathWithoutExtension(path) + ".tfw";
    const std::string text = WorldFileText(d, place.x0, place.yTop, image.XDpi(), image.Width(), image.Height());
    if (!WriteBytesAtomically(worldPath, text)) {
        message = "无法写入坐标文件：" + worldPath;
        return false;
    }
    // GIS programs look for a six-line world file under their own name
    // beside JPEG, PNG and BMP, and for the coordinate system in a .prj
    // (GDAL, beside those three, only in its .aux.xml).
    const std::string sixLineExt = SixLineWorldFileExtension(ext);
    const std::string sixLinePath = PathWithoutExtension(path) + sixLineExt;
    // An empty extension from SixLineWorldFileExtension means the format has only the .tfw, so
    // this write is skipped.
    if (!sixLineExt.empty() && !WriteBytesAtomically(sixLinePath, SixLineWorldFileText(d, place.x0, place.yTop))) {
        message = "无法写入坐标文件：" + sixLinePath;
        return false;
    }
    // Without a CRS the world files alone count as a complete success.
    if (!place.crs) return true;
    const std::string prjPath = PathWithoutExtension(path) + ".prj";
    std::string error;
    const std::string wkt = MapCrsWkt(*place.crs, WktFlavour::Esri, error);
    // An empty WKT is a failure too; any text MapCrsWkt left in error is added to the message.
    if (wkt.empty() || !WriteBytesAtomically(prjPath, wkt)) {
        message = "无法写入坐标系文件：" + prjPath + (error.empty() ? "" : "\n" + error);
        return false;
    }
    // A TIFF already holds its CRS in the GeoTIFF keys set by SaveRectified; PCX is also given no
    // .aux.xml.
    if (format != ImageFormat::Tiff && format != ImageFormat::Pcx) {
        const std::string auxPath = GdalAuxXmlPath(path);
        const std::string wkt2 = MapCrsWkt(*place.crs, WktFlavour::Wkt2, error);
        if (wkt2.empty() || !WriteBytesAtomically(auxPath, GdalAuxXmlText(wkt2))) {
            message = "无法写入坐标系文件：" + auxPath + (error.empty() ? "" : "\n" + error);
            return false;
        }
    }
    return true;
}

} // namespace

// Lines one to six are the standard world file: pixel width, two zero rotation terms, negative
// pixel height since rows run south, then the centre of the upper-left pixel; six further lines
// hold the resolution, size and three more corner positions. Example: d = 2, x0 = 1000, yTop =
// 5000, width 100, height 50 gives (DRx,DRy) = 1200 4900.
std::string WorldFileText(double d, double x0, double yTop, float dpi, int width, int height) {
    std::string t;
    t += Format("%lf\r\n", d);
    t += "0.000000\r\n";
    t += "0.000000\r\n";
    t += Format("%lf\r\n", -d);
    t += Format("%lf\r\n", x0);
    t += Format("%lf\r\n", yTop);
    t += Format("DPI=    %f\r\n", static_cast<double>(dpi));
    t += Format("WIDTH=  %d\r\n", width);
    t += Format("HEIGHT= %d\r\n", height);
    t += Format("(URx,URy)= %lf %lf\r\n", x0 + width * d, yTop);
    t += Format("(DRx,DRy)= %lf %lf\r\n", x0 + width * d, yTop - height * d);
    t += Format("(DLx,DLy)= %lf %lf\r\n", x0, yTop - height * d);
    return t;
}

// Builds the full text with zero resolution and size and cuts just after the sixth line feed,
// keeping its CR LF; the first six lines do not depend on those arguments.
std::string SixLineWorldFileText(double d, double x0, double yTop) {
    const std::string t = WorldFileText(d, x0, yTop, 0.0f, 0, 0);
    size_t end = 0;
    for (int line = 0; line < 6; ++line) end = t.find('\n', end) + 1;
    return t.substr(0, end);
}

std::string SixLineWorldFileExtension(const std::string& ext) {
    if (ext == ".jpg" || ext == ".jpeg") return ".jgw";
    if (ext == ".bmp") return ".bpw";
    if (ext == ".png") return ".pgw";
    return {};
}

// With an EPSG code only that projected code is written; otherwise the projection is built on the
// geographic code, with the central meridian as origin longitude, scale 1 and false easting
// 500000.
GeoTiffCrs ToGeoTiffCrs(const MapCrs& crs) {
    GeoTiffCrs g;
    g.citation = crs.name;
    if (crs.epsg) {
        g.projectedEpsg = crs.epsg;
        return g;
    }
    g.geographicEpsg = crs.geographicEpsg;
    g.originLongitude = crs.centralMeridian;
    g.scale = 1.0;
    g.falseEasting = 500000.0;
    return g;
}

std::vector<TiePoint> RectifiedTiePoints(double d, double x0, double yTop, int width, int height) {
    // GeoTIFF raster space is pixel-is-area: raster (0, 0) is the outer corner
    // of the upper-left pixel, half a pixel west and north of its centre.
    const double west = x0 - d / 2, north = yTop + d / 2;
    // Example: d = 2, x0 = 1000, yTop = 5000, width 100, height 50 gives west 999, north 5001,
    // east 1199, south 4901.
    const double east = west + width * d, south = north - height * d;
    return {{0, 0, 0, west, north, 0},
            {static_cast<double>(width), 0, 0, east, north, 0},
            {static_cast<double>(width), static_cast<double>(height), 0, east, south, 0},
            {0, static_cast<double>(height), 0, west, south, 0}};
}

std::optional<MapCrs> RectifiedCrs(const MapParams& params) {
    // The negated comparison also turns a NaN meridian away, along with zero and negative ones.
    if (!(params.centralMeridian > 0)) return std::nullopt;
    return ChooseMapCrs(params.datum, params.centralMeridian, params.scaleDenominator);
}

void FinishRectifiedImage(Image& image, const MapParams& params, int imageKind,
                          const std::optional<std::vector<Rgb>>& palette) {
    const float dpi = static_cast<float>(params.outputDpi);
    image.SetXDpi(dpi);
    image.SetYDpi(dpi);
    // The palette is applied only while the output is still 8-bit; an output of another depth gets
    // none.
    if (imageKind == kImageIndexed && palette && image.Bpp() == 8) image.SetPalette(*palette);
}

bool SaveRectified(const std::string& path, Image& image, const MapPlacement& place,
                   const RectifiedSaveOptions& options, std::string& message) {
    message.clear();
    const std::string ext = PathExtension(path);
    if (ext.empty()) return false;
    const ImageFormat format = RectifiedFormat(ext);
    const double d = place.pixelSize;

    // The tags are set on the caller's image; without a CRS a default GeoTiffCrs is set rather
    // than keeping whatever was there.
    if (format == ImageFormat::Tiff) {
        image.SetGeoTiePoints(RectifiedTiePoints(d, place.x0, place.yTop, image.Width(), image.Height()));
        image.SetGeoPixelScale(d, d, 0.0);
        image.SetGeoCrs(place.crs ? ToGeoTiffCrs(*place.crs) : GeoTiffCrs{});
    }
    // Every format but TIFF always gets codec option 1.
    image.SetCodecOption(format == ImageFormat::Tiff ? options.codecOption : 1);
    std::optional<TiffWriteOptions> layout;
    // The layout is copied so the run's alpha band can be attached without touching options, and
    // it is checked against this image before anything is written.
    if (format == ImageFormat::Tiff && options.layout) {
        layout = options.layout;
        layout->alpha = options.alpha;
        std::string why;
        if (!ValidateTiffWriteOptions(*layout, image, why)) {
            message = "纠正影像保存失败：" + path + "\n" + why;
            return false;
        }
    }
    // Non-TIFF formats and TIFFs without a layout pass an empty optional, meaning plain strips.
    image.SetTiffWriteOptions(layout);
    // A PNG holds the band itself: its writer takes it from the image.
    if (format == ImageFormat::Png) image.SetAlpha(options.alpha);
    // The image is written beside its place and renamed, so a failure keeps
    // what was there; its world file is then left alone as well, since a new
    // one would no longer match the old image.
    if (format == ImageFormat::Unknown || !image.Save(path, format)) {
        const std::string why = format == ImageFormat::Unknown ? "系统不支持这种格式" : image.LastError();
        message = "纠正影像保存失败：" + path + (why.empty() ? "" : "\n" + why);
        return false;
    }
    // A negative placement means unset: the image alone is written and the save still succeeds.
    if (place.x0 < 0 || place.yTop < 0) return true;
    return WriteSidecars(path, ext, format, image, place, message);
}

} // namespace velmora
