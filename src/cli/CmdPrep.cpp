// velmora-cli prep / index-dir / binarize / crop: the image-preparation
// commands on files.
#include "app/DlgIndexColour.h"
#include "app/RectifiedOutput.h"
#include "app/DocImagePrep.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"
#include "cli/Messages.h"
#include "cli/OutputCheck.h"
#include "imagekit/GeoSidecar.h"
#include "imageprep/Binarization.h"
#include "imageprep/IndexColour.h"
#include "imageprep/ScanOps.h"
#include "mapsheet/Crs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace velmora::cli {
namespace {

// Exit status 2 when a file cannot be read or written (1, a usage error, comes from the parser).
constexpr int kFileError = 2;

// The progress display is cleared before the message is printed. Returning kFileError lets callers
// write `return Fail(...)` to exit in one step.
int Fail(const std::string& text) {
    ConsoleUserInterface::ClearProgress();
    std::fprintf(stderr, "velmora-cli: %s\n", Say(text).c_str());
    return kFileError;
}

// An extension that FormatFromExtension maps to Unknown becomes nullopt, so callers can test the
// result with `!`.
std::optional<ImageFormat> FormatOf(const std::string& path) {
    const ImageFormat f = FormatFromExtension(PathExtension(path));
    if (f == ImageFormat::Unknown) return std::nullopt;
    return f;
}

// Failures are reported here through Fail, so callers just return kFileError without printing
// again. An unsupported extension is refused before any read is tried.
bool LoadImage(const std::string& path, Image& image) {
    const auto format = FormatOf(path);
    if (!format) {
        Fail(path + ": 系统不支持这种格式");
        return false;
    }
    if (!image.Load(path, *format)) {
        Fail(path + ": " + image.LastError());
        return false;
    }
    return true;
}

// When SystemReason finds a reason, the message comes from WriteFailure(path). Otherwise it is the
// image's own LastError, or "cannot be written" when that is empty.
bool SaveImage(const Image& image, const std::string& path) {
    const auto format = FormatOf(path);
    if (!format) {
        Fail(path + ": 系统不支持这种格式");
        return false;
    }
    if (!image.Save(path, *format)) {
        const std::string why = SystemReason(path);
        Fail(why.empty() ? path + ": " + (image.LastError().empty() ? "cannot be written" : image.LastError())
                         : WriteFailure(path));
        return false;
    }
    return true;
}

// The map system a GeoKey directory names, as the rectified output keeps it.
std::optional<MapCrs> MapCrsOf(const GeoTiffCrs& g) {
    // An unset GeoKey directory gives no system, so callers write no coordinate-system files at
    // all.
    if (!g.IsSet()) return std::nullopt;
    MapCrs crs;
    crs.epsg = g.projectedEpsg;
    // A geographic code of zero or less falls back to 4610. The datum index on the next line is 0
    // only for 4214 and 1 for every other code.
    crs.geographicEpsg = g.geographicEpsg > 0 ? g.geographicEpsg : 4610;
    crs.datum = crs.geographicEpsg == 4214 ? 0 : 1;
    crs.centralMeridian = g.originLongitude;
    crs.name = g.citation;
    return crs;
}

// An unknown extension gives nullopt, which never compares equal to Tiff, so such a path counts as
// not TIFF.
bool IsTiffPath(const std::string& path) { return FormatOf(path) == ImageFormat::Tiff; }

// TIFF and PNG outputs hold an alpha band; JPEG, BMP and PCX show the
// pixels laid over white as read.
bool HoldsAlpha(const std::string& path) { return IsTiffPath(path) || FormatOf(path) == ImageFormat::Png; }

// The coordinate system beside an output: the ".prj" the rectified output
// has, and for a JPEG, PNG or BMP the ".aux.xml" GDAL reads instead.
bool WriteCrsFiles(const std::string& out, const MapCrs& crs) {
    std::string error;
    // The output's extension is replaced, so "sheet.jpg" gets "sheet.prj" beside it.
    const std::string prj = PathWithoutExtension(out) + ".prj";
    // An empty WKT counts as failure, and any text MapCrsWkt left in error is added to the
    // message.
    const std::string esri = MapCrsWkt(crs, WktFlavour::Esri, error);
    if (esri.empty() || !WriteBytesAtomically(prj, esri)) {
        Fail(prj + ": cannot be written" + (error.empty() ? "" : " (" + error + ")"));
        return false;
    }
    // A TIFF output gets only the .prj; the .aux.xml is written for the other formats.
    if (IsTiffPath(out)) return true;
    const std::string aux = GdalAuxXmlPath(out);
    const std::string wkt = MapCrsWkt(crs, WktFlavour::Wkt2, error);
    if (wkt.empty() || !WriteBytesAtomically(aux, GdalAuxXmlText(wkt))) {
        Fail(aux + ": cannot be written" + (error.empty() ? "" : " (" + error + ")"));
        return false;
    }
    return true;
}

// Beside a JPEG, PNG or BMP made from a georeferenced image, the six-line
// world file carries the tie point and pixel size the TIFF tags held.
bool WriteWorldFileFromTags(const Image& image, const std::string& out) {
    // TIFF outputs get no world file here, and that counts as success.
    if (IsTiffPath(out)) return true;
    const auto& ties = image.GeoTiePoints();
    const auto& scale = image.GeoPixelScale();
    // A world file is written only when the first tie point sits at raster (0,0) and the x scale
    // is positive. A missing georeference is not an error, so these cases return true.
    if (ties.empty() || scale.size() < 2 || ties[0].i != 0 || ties[0].j != 0 || scale[0] <= 0) return true;
    std::string ext = PathExtension(out);
    std::string worldExt = SixLineWorldFileExtension(ext);
    // When SixLineWorldFileExtension knows no world-file extension for this image extension,
    // ".wld" is used.
    if (worldExt.empty()) worldExt = ".wld";
    const double d = scale[0];
    const std::string path = PathWithoutExtension(out) + worldExt;
    // The tie point is the outer corner of the upper-left pixel, and the world file wants its
    // centre: tie (1000, 5000) with d = 2 gives (1001, 4999). Only the x scale is read, so the
    // same size is used on both axes.
    if (!WriteBytesAtomically(path, SixLineWorldFileText(d, ties[0].x + d / 2, ties[0].y - d / 2))) {
        Fail(path + ": cannot be written");
        return false;
    }
    return true;
}

// A whole-string number: optional blanks around it, nothing else.
template <typename T>
std::optional<T> ParseNumber(const std::string& text) {
    std::istringstream in(text);
    T value;
    // Empty or non-numeric text fails the extraction.
    if (!(in >> value)) return std::nullopt;
    in >> std::ws;
    // Anything left after the number and trailing blanks refuses the whole string: "12 " parses,
    // "12x" does not.
    if (!in.eof()) return std::nullopt;
    return value;
}

constexpr const char* kPrepUsage = "prep rotate-cw|rotate-ccw|rotate-180|invert|grey|index IN OUT [--quiet]";

// RunPrep switches on the index into this list, and treats indices 3 and up as keeping the map
// grid, so the three rotations must stay first.
const std::vector<std::string> kOps = {"rotate-cw", "rotate-ccw", "rotate-180", "invert", "grey", "index"};

// args holds the operation, the input path and the output path. The output format is checked
// before loading, so an unsupported output fails before any work is done.
int RunPrep(const std::vector<std::string>& args, bool quiet) {
    if (!FormatOf(args[2])) return Fail(args[2] + ": 系统不支持这种格式");

    ConsoleUserInterface ui;
    ui.quiet = quiet;
    Image image;
    if (!LoadImage(args[1], image)) return kFileError;
    bool ok = true;
    // The option check in SetUpPrep limits the operation to kOps, so one of the six cases always
    // matches.
    switch (IndexOf(args[0], kOps)) {
    case 0: ok = RotateImage(image, Rotation::Clockwise, ui.progressSink()); break;
    case 1: ok = RotateImage(image, Rotation::CounterClockwise, ui.progressSink()); break;
    case 2: ok = RotateImage(image, Rotation::HalfTurn, ui.progressSink()); break;
    case 3: ok = InvertImage(image, ui.progressSink()); break;
    case 4: ok = GreyImage(image); break;
    case 5: {
        // Only 24-bit colour is indexed; any other depth fails before any work is done.
        if (image.Bpp() != 24) return Fail(args[1] + ": index needs a 24-bit colour image");
        Image indexed;
        // A PNG palette holds one alpha an entry, not a band: it keeps the
        // colours as shown over white.
        const bool band = IsTiffPath(args[2]);
        ok = IndexMapImage(image, indexed, band, ui.progressSink());
        // For a non-TIFF output the indexed image keeps no alpha.
        if (ok && !band) indexed.SetAlpha(nullptr);
        // The image is replaced only on success, so a failed index leaves the loaded image in
        // place.
        if (ok) image = std::move(indexed);
        break;
    }
    }
    if (!ok) return Fail(args[1] + ": " + image.LastError());
    // A TIFF or PNG written marks the margin as the file read did.
    if (HoldsAlpha(args[2])) CarryNoMapMarks(image);
    if (!SaveImage(image, args[2])) return kFileError;
    // Rotations move the pixels off the map grid; the others keep it.
    const bool sameGrid = IndexOf(args[0], kOps) >= 3;
    // A rotated output gets neither a world file nor coordinate-system files.
    if (!sameGrid) return 0;
    if (!WriteWorldFileFromTags(image, args[2])) return kFileError;
    // CRS files are written only when the file read had a GeoKey directory set.
    if (const auto crs = MapCrsOf(image.GeoCrs()); crs && !WriteCrsFiles(args[2], *crs)) return kFileError;
    return 0;
}

// Success needs both a finished run and an empty failure list, so one failed file gives kFileError
// even when the others were converted.
int RunIndexDir(const std::vector<std::string>& args, bool quiet) {
    ConsoleUserInterface ui;
    ui.quiet = quiet;
    const DirectoryConversion r = RunDirectoryConversion(ui, args[0], args[1]);
    return r.status == DirectoryConversion::Status::Done && r.failed.empty() ? 0 : kFileError;
}

constexpr const char* kBinarizeUsage = "binarize IN --samples SAMPLES.txt OUT";

// IN, SAMPLES.txt, OUT.
int RunBinarize(const std::vector<std::string>& args) {
    if (!FormatOf(args[2])) return Fail(args[2] + ": 系统不支持这种格式");
    Image image;
    if (!LoadImage(args[0], image)) return kFileError;

    std::ifstream in(args[1]);
    if (!in) return Fail(args[1] + ": cannot be read");
    std::vector<BinarizationSample> samples;
    std::string line;
    int number = 0, ignored = 0;
    while (std::getline(in, line)) {
        ++number;
        // Blank lines (spaces, tabs, CR) are skipped but still counted, so line numbers in
        // messages match the file.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::istringstream fields(line);
        long x = 0, y = 0;
        // A line must hold exactly two integers: "10 20 30" and "10" are both refused.
        if (!(fields >> x >> y) || !(fields >> std::ws).eof())
            return Fail(args[1] + ":" + std::to_string(number) + ": expected \"x y\"");
        if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height())
            return Fail(args[1] + ":" + std::to_string(number) + ": sample outside the image");
        // Lines past the kMaxSamples cap are counted and skipped, but they are still checked
        // first, so a bad line after the cap still fails the command.
        if (static_cast<int>(samples.size()) >= CVelmoraDoc::kMaxSamples) {
            ++ignored;
            continue;
        }
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        // The stored row counts from the bottom: with a height of 100, y = 0 becomes row 99. The
        // grey is still read at the top-down position given.
        samples.push_back({ix, image.Height() - 1 - iy, SampleGrey(image.GetPixelColor(ix, iy))});
    }
    if (samples.empty()) return Fail(args[1] + ": 请先进行二值化采样");
    // Dropped samples only bring a warning; binarizing continues with the first kMaxSamples.
    if (ignored > 0)
        std::fprintf(stderr, "velmora-cli: %d samples beyond the first %d ignored\n", ignored, CVelmoraDoc::kMaxSamples);

    ConsoleUserInterface ui;
    Image result;
    if (!Binarize(image, samples, result, ui.progressSink())) return Fail(args[0] + ": " + result.LastError());
    // The 1-bit result takes the source's resolution.
    result.SetXDpi(image.XDpi());
    result.SetYDpi(image.YDpi());
    return SaveImage(result, args[2]) ? 0 : kFileError;
}

// The six standard lines of a world file: pixel size, two zero rotation
// terms, the negative pixel size, and the centre of the upper-left pixel.
struct WorldFile {
    double pixelSize = 0, x0 = 0, yTop = 0;
};

// A file that cannot be opened gives nullopt with error left empty, which RunCrop reads as "no
// world file". A set error means the file exists but cannot be used.
std::optional<WorldFile> ReadWorldFile(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    double v[6];
    std::string line;
    for (int i = 0; i < 6; ++i) {
        // A file with fewer than six lines fails on the first missing line with that line's
        // number.
        const auto value = std::getline(in, line) ? ParseNumber<double>(line) : std::nullopt;
        if (!value || !std::isfinite(*value)) {
            error = path + ":" + std::to_string(i + 1) + ": not a world-file number";
            return std::nullopt;
        }
        v[i] = *value;
    }
    // The fourth value must be minus the first, within a relative 1e-9: 2 with -2 passes, while 2
    // with -2.5 is refused. Both rotation terms must be exactly zero.
    if (v[0] <= 0 || v[1] != 0 || v[2] != 0 || std::fabs(v[3] + v[0]) > 1e-9 * v[0]) {
        error = path + ": only north-up world files with square pixels can be cropped";
        return std::nullopt;
    }
    return WorldFile{v[0], v[4], v[5]};
}

// The NoData value and alpha band the file read marks its margin with, so
// that the cut file marks the same pixels as holding no map. Only where the
// output holds the band are the colours taken back from under white.
void KeepNoMapMarks(Image& image, CVelmoraDoc& doc, const std::string& out) {
    // Nothing is done when the output format holds no alpha band or when CarryNoMapMarks returns
    // false.
    if (!HoldsAlpha(out) || !CarryNoMapMarks(image)) return;
    TiffWriteOptions options = *image.GetTiffWriteOptions();
    // The band is cut with the image; the save takes the document's.
    doc.rectifiedAlpha = std::move(options.alpha);
    // The alpha now lives in doc.rectifiedAlpha alone; the stored options and the image keep none.
    options.alpha.reset();
    doc.rectifiedTiffOptions = options;
    image.SetAlpha(nullptr);
}

constexpr const char* kCropUsage = "crop IN.tif LEFT TOP RIGHT BOTTOM OUT.tif";

int RunCrop(const std::vector<std::string>& args, const CropBox& box) {
    const std::string& out = args[1];
    // GIF is refused even when FormatOf knows its extension.
    if (!FormatOf(out) || PathExtension(out) == ".gif") return Fail(out + ": 系统不支持这种格式");

    ConsoleUserInterface ui;
    CVelmoraApp app(ui);
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    auto image = std::make_unique<Image>();
    if (!LoadImage(args[0], *image)) return kFileError;

    // The world file is looked for as ".tfw" beside the input, whatever the input's extension.
    const std::string worldPath = PathWithoutExtension(args[0]) + ".tfw";
    std::string error;
    // The origin comes from the world file first, then the GeoTIFF tags, and otherwise the crop
    // goes on without one.
    if (const auto world = ReadWorldFile(worldPath, error)) {
        doc.pixelSize = world->pixelSize;
        doc.rectX0 = world->x0;
        doc.rectYTop = world->yTop;
    } else if (!error.empty()) {
        return Fail(error);
    } else if (!image->GeoTiePoints().empty() && image->GeoPixelScale().size() >= 2 &&
               image->GeoTiePoints()[0].i == 0 && image->GeoTiePoints()[0].j == 0) {
        // The tie point is the outer corner of the upper-left pixel (pixel is area).
        const double d = image->GeoPixelScale()[0];
        doc.pixelSize = d;
        doc.rectX0 = image->GeoTiePoints()[0].x + d / 2;
        doc.rectYTop = image->GeoTiePoints()[0].y - d / 2;
    } else {
        std::fprintf(stderr, "velmora-cli: %s: no world file; the crop has no map origin\n", worldPath.c_str());
    }
    // The CRS is taken from the tags even when the origin came from the world file.
    doc.rectifiedCrs = MapCrsOf(image->GeoCrs());
    // This must run before the image is moved into the document on the next line.
    KeepNoMapMarks(*image, doc, out);
    doc.rectifiedImage = std::move(image);
    // No message is printed here when CropRectified fails; only the exit status is returned.
    if (!CropRectified(app, box)) return kFileError;
    // The save writes the .prj and, beside a JPEG, PNG or BMP, the .aux.xml.
    if (!doc.SaveRectified(out)) return Fail(WriteFailure(out));
    return 0;
}

// Positional arguments in the order given, each required.
std::shared_ptr<std::vector<std::string>> AddFiles(CLI::App& command,
                                                   const std::vector<std::pair<const char*, const char*>>& names) {
    // The vector is sized up front and never resized, so the references CLI11 holds to its
    // elements stay valid. The shared_ptr keeps it alive in the runner after SetUp returns.
    auto values = std::make_shared<std::vector<std::string>>(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        command.add_option(names[i].first, (*values)[i], names[i].second)->required();
    return values;
}

CommandRunner SetUpPrep(CLI::App& command) {
    auto op = std::make_shared<std::string>();
    command.add_option("OPERATION", *op, "what to do")->required()->check(OneOf(kOps));
    auto files = AddFiles(command, {{"IN", "image to read"}, {"OUT", "image to write, format by extension"}});
    auto quiet = std::make_shared<bool>(false);
    command.add_flag("-q,--quiet", *quiet, "no progress");
    // The runner refers to command, so it must be run while command still exists. A nonzero result
    // from CheckBeforeWork becomes the exit status.
    return [op, files, quiet, &command] {
        const std::string &in = (*files)[0], &out = (*files)[1];
        if (const int e = CheckBeforeWork(command, {{in}, RectifiedFilesOf(out), EstimateOutputBytes(in)})) return e;
        return RunPrep({*op, in, out}, *quiet);
    };
}

CommandRunner SetUpIndexDir(CLI::App& command) {
    auto dirs = AddFiles(command, {{"SRC", "folder whose *.tif files are converted"},
                                   {"DST", "a different folder that receives them"}});
    auto quiet = std::make_shared<bool>(false);
    command.add_flag("-q,--quiet", *quiet, "no progress and no messages");
    return [dirs, quiet] { return RunIndexDir(*dirs, *quiet); };
}

CommandRunner SetUpBinarize(CLI::App& command) {
    // AddFiles is called once before --samples and once after, so IN and OUT stay positional in
    // that order.
    auto in = AddFiles(command, {{"IN", "image to read"}});
    auto samples = std::make_shared<std::string>();
    command.add_option("--samples", *samples, "text file with one 'x y' sample position per line")->required();
    auto out = AddFiles(command, {{"OUT", "1-bit image to write"}});
    return [in, samples, out, &command] {
        if (const int e = CheckBeforeWork(command, {{(*in)[0], *samples}, {(*out)[0]}})) return e;
        return RunBinarize({(*in)[0], *samples, (*out)[0]});
    };
}

CommandRunner SetUpCrop(CLI::App& command) {
    auto in = AddFiles(command, {{"IN", "rectified image (its .tfw or GeoTIFF tags give the origin)"}});
    auto box = std::make_shared<CropBox>();
    command.add_option("LEFT", box->left, "first column kept")->required();
    command.add_option("TOP", box->top, "first row kept")->required();
    // RIGHT and BOTTOM are exclusive: LEFT 10 with RIGHT 20 keeps 10 columns.
    command.add_option("RIGHT", box->right, "column after the last one kept")->required();
    command.add_option("BOTTOM", box->bottom, "row after the last one kept")->required();
    auto out = AddFiles(command, {{"OUT", "cropped image to write with its world file"}});
    return [in, box, out, &command] {
        const std::string &from = (*in)[0], &to = (*out)[0];
        // The .tfw is listed among the inputs checked, beside IN.
        if (const int e = CheckBeforeWork(command, {{from, PathWithoutExtension(from) + ".tfw"}, RectifiedFilesOf(to),
                                                    EstimateOutputBytes(from)}))
            return e;
        return RunCrop({from, to}, *box);
    };
}

const CommandRegistrar regPrep("prep", kPrepUsage, "Rotate, invert, turn grey or index the colours of one image.",
                               &SetUpPrep);
const CommandRegistrar regIndexDir("index-dir", "index-dir SRC DST [--quiet]",
                                   "Convert every TIFF file of a folder to indexed colour into another folder.",
                                   &SetUpIndexDir);
const CommandRegistrar regBinarize("binarize", kBinarizeUsage,
                                   "Make a 1-bit image whose threshold follows the grey of the samples.",
                                   &SetUpBinarize);
const CommandRegistrar regCrop("crop", kCropUsage,
                               "Cut a rectified image to pixel bounds; its world file moves with the cut.",
                               &SetUpCrop);

} // namespace
} // namespace velmora::cli
