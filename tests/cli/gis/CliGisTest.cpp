// velmora-cli end to end for GIS users: rectify with the accuracy figures and
// a compressed GeoTIFF, and info on every format the kit reads.
#include "imagekit/Image.h"
#include "support/Shell.h"
#include "support/TiffFields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace velmora;
using velmora::testsupport::HaveTool;
using velmora::testsupport::Shell;

namespace {

// Drives velmora-cli through the shell for rectify, info and crop, then reads back what each run
// wrote: the accuracy JSON and report lines, TIFF tags through libtiff, alpha bands through the
// image kit, and GDAL's own reading of the files when gdalinfo or gdalsrsinfo is installed. Cli
// sends stdout and stderr to two fixed temp files and returns both with the exit code. JsonLines
// splits the --json output of info into one object per file. Because the file names are fixed, the
// runs must not overlap.
struct CliRun {
    int code;
    std::string out, err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

CliRun Cli(const std::string& args) {
    const std::string out = testing::TempDir() + "/cli_out.txt", err = testing::TempDir() + "/cli_err.txt";
    // Arguments pass through unquoted, so a path with spaces would be split by the shell. A run
    // ended by a signal gives code -1.
    const int status = std::system((std::string(VELMORA_CLI) + " " + args + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    // Blank lines are skipped; any other line that is not valid JSON makes nlohmann::json::parse
    // throw, which fails the test.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(CliGis, RectifyGivesAccuracyFiguresAndACompressedGeoTiffThatInfoDescribes) {
    const std::string d = testing::TempDir() + "/";
    // synth writes a scan of the sheet with no map content, plus its truth file; the fixed seed
    // makes every run produce the same scan.
    ASSERT_EQ(0, Cli("synth --sheet J50F020020 --dpi 150 --no-content --seed 5 -o " + d + "scan.tif --truth " + d + "truth.json").code);
    const CliRun r = Cli("rectify " + d + "scan.tif --sheet J50F020020 --dpi 150 -o " + d + "out.tif --compress deflate"
                         " --report-json " + d + "accuracy.json --report " + d + "report.txt");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("accuracy: bilinear fit to"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("verdict:"), std::string::npos) << r.out;

    const auto acc = nlohmann::json::parse(ReadAll(d + "accuracy.json"));
    ASSERT_TRUE(acc.contains("points")) << acc.dump();
    // More than four points means the report covers points beyond the four corners.
    EXPECT_GT(acc["points"].size(), 4u);
    const auto& p = acc["points"][0];
    for (const char* key : {"kind", "index", "residual", "leftOut", "mm", "overTolerance"})
        EXPECT_TRUE(p.contains(key)) << key;
    EXPECT_TRUE(p["residual"].contains("px"));
    EXPECT_TRUE(p["residual"].contains("m"));
    // The test expects these figures for this sheet when no --tolerance-mm is given.
    EXPECT_EQ(acc["toleranceMm"], 0.3);
    EXPECT_EQ(acc["scaleDenominator"], 25000.0);
    // A clean synthetic sheet meets the digitising rule.
    EXPECT_TRUE(acc["pass"].get<bool>()) << acc["max"].dump();
    EXPECT_LT(acc["rms"]["mm"].get<double>(), 0.3);

    // A tolerance no sheet meets lists every point.
    const CliRun strict = Cli("rectify " + d + "scan.tif --sheet J50F020020 --dpi 150 -o " + d + "strict.bmp"
                              " --tolerance-mm 0.000001 --report-json " + d + "strict.json");
    ASSERT_EQ(strict.code, 0) << strict.err;
    const auto strictAcc = nlohmann::json::parse(ReadAll(d + "strict.json"));
    EXPECT_FALSE(strictAcc["pass"].get<bool>());
    // A tolerance far below any residual puts every point over it, so the overTolerance list is as
    // long as the points list.
    EXPECT_EQ(strictAcc["overTolerance"].size(), strictAcc["points"].size());
    EXPECT_NE(strict.out.find("verdict: over 0.00 mm"), std::string::npos) << strict.out;
    // A BMP output gets its world file under the .bpw extension.
    EXPECT_TRUE(std::filesystem::exists(d + "strict.bpw"));

    // Deflate strips, each of a sensible size, pixels as without compression.
    TIFF* tif = TIFFOpen((d + "out.tif").c_str(), "r");
    ASSERT_TRUE(tif);
    uint16_t compression = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Uncompressed bytes per strip are the scanline size times the rows per strip. Bounding this
    // between 32 and 64 KiB, with more than one row, checks that the strip height suits the line
    // width.
    const tmsize_t stripBytes = TIFFScanlineSize(tif) * static_cast<tmsize_t>(rowsPerStrip);
    TIFFClose(tif);
    EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_GT(rowsPerStrip, 1u);
    EXPECT_LE(stripBytes, 64 * 1024);
    EXPECT_GT(stripBytes, 32 * 1024);

    // info: the output's size, kind and coordinate system (J50: 1980 Xi'an, CM 117E, 1:25 000).
    const CliRun info = Cli("info --json " + d + "out.tif");
    ASSERT_EQ(info.code, 0) << info.err;
    const auto lines = JsonLines(info.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["format"], "TIFF");
    // The EPSG code info must report for this sheet's coordinate system.
    EXPECT_EQ(lines[0]["crs"]["epsg"], 2345);
    ASSERT_EQ(lines[0]["geoTransform"].size(), 6u);
    std::ifstream tfw(d + "out.tfw");
    double A, D, B, E, C, F;
    ASSERT_TRUE(tfw >> A >> D >> B >> E >> C >> F);
    // A world file gives the centre of the top-left pixel, while a GDAL geotransform gives its
    // outer corner. The origin therefore sits half a pixel back: x is C - A/2 and y is F - E/2.
    // Element 5, the y pixel size, equals E unchanged.
    EXPECT_DOUBLE_EQ(lines[0]["geoTransform"][0].get<double>(), C - A / 2);
    EXPECT_DOUBLE_EQ(lines[0]["geoTransform"][3].get<double>(), F - E / 2);
    EXPECT_DOUBLE_EQ(lines[0]["geoTransform"][5].get<double>(), E);
}

// The GIS layouts from the command line: a Cloud-Optimized, clipped GeoTIFF
// and a PNG with its world file and the .aux.xml that GDAL reads; the sheet
// number comes from the scan's file name.
TEST(CliGis, RectifyWritesACloudOptimizedClippedGeoTiffAndAPngThatGdalPlaces) {
    const std::string d = testing::TempDir() + "/";
    // The scan is named after the sheet so that the first rectify below, which has no --sheet,
    // takes the sheet from the file name.
    ASSERT_EQ(0, Cli("synth --sheet J50F020020 --dpi 100 --no-content --seed 5 -o " + d + "J50F020020.tif --truth " + d +
                     "truth.json").code);
    const CliRun cog = Cli("rectify " + d + "J50F020020.tif --dpi 100 -o " + d + "cog.tif --cog --compress deflate"
                           " --clip-neatline");
    ASSERT_EQ(cog.code, 0) << cog.err;
    // Taking the sheet from the file name is reported on stderr.
    EXPECT_NE(cog.err.find("sheet J50F020020, from the scan's file name"), std::string::npos) << cog.err;
    const CliRun png = Cli("rectify " + d + "J50F020020.tif --sheet J50F020020 --dpi 100 -o " + d + "out.png"
                           " --clip-neatline");
    ASSERT_EQ(png.code, 0) << png.err;
    // A PNG output gets a .pgw world file, a .prj and an .aux.xml beside it.
    for (const char* file : {"out.pgw", "out.prj", "out.png.aux.xml"})
        EXPECT_TRUE(std::filesystem::exists(d + file)) << file;
    // The PNG carries the same band as the GeoTIFF of the same run.
    Image cogImage, pngImage;
    ASSERT_TRUE(cogImage.Load(d + "cog.tif", ImageFormat::Tiff)) << cogImage.LastError();
    ASSERT_TRUE(pngImage.Load(d + "out.png", ImageFormat::Png)) << pngImage.LastError();
    // Both files must carry an alpha band, and the PNG's must equal the GeoTIFF's byte for byte.
    // It must also hold some zero (transparent) values, expected where --clip-neatline cuts away
    // the area outside the sheet.
    ASSERT_TRUE(cogImage.Alpha() && pngImage.Alpha());
    EXPECT_EQ(*pngImage.Alpha(), *cogImage.Alpha());
    EXPECT_TRUE(std::count(pngImage.Alpha()->begin(), pngImage.Alpha()->end(), 0) > 0);
    // Asking for --nodata and --alpha together is refused as a usage error, code 1.
    EXPECT_EQ(Cli("rectify " + d + "J50F020020.tif --dpi 100 -o " + d + "x.tif --nodata 0 --alpha").code, 1);
    // Everything below needs GDAL's tools. Without gdalinfo the test ends as skipped; without
    // gdalsrsinfo only the CRS comparison is left out.
    if (!HaveTool("gdalinfo")) GTEST_SKIP() << "no gdalinfo";
    const std::string info = Shell("gdalinfo '" + d + "cog.tif'");
    EXPECT_NE(info.find("Overviews:"), std::string::npos) << info;
    // The Cloud-Optimized layout as GDAL reads it: internal overviews, 512 by 512 tiles, an alpha
    // band and deflate compression.
    EXPECT_NE(info.find("Block=512x512"), std::string::npos) << info;
    EXPECT_NE(info.find("ColorInterp=Alpha"), std::string::npos) << info;
    EXPECT_NE(info.find("COMPRESSION=DEFLATE"), std::string::npos) << info;
    // The PNG's fourth band must be its alpha.
    EXPECT_NE(Shell("gdalinfo '" + d + "out.png'").find("Band 4 Block="), std::string::npos);
    EXPECT_NE(Shell("gdalinfo '" + d + "out.png'").find("ColorInterp=Alpha"), std::string::npos);
    if (!HaveTool("gdalsrsinfo")) return;
    const std::string tifCrs = Shell("gdalsrsinfo -o epsg '" + d + "cog.tif'");
    EXPECT_NE(tifCrs.find("EPSG:"), std::string::npos) << tifCrs;
    // Both outputs of the same sheet must resolve to the same EPSG code in GDAL.
    EXPECT_EQ(Shell("gdalsrsinfo -o epsg '" + d + "out.png'"), tifCrs);
}

TEST(CliGis, InfoListsEveryFormatAndGoesOnPastABadFile) {
    const std::string d = testing::TempDir() + "/info_";
    Image grey;
    // Each image is 21 by 13. Grey gets different x and y resolutions so that a swap of dpiX and
    // dpiY would show.
    ASSERT_TRUE(grey.Create(21, 13, 8));
    grey.SetXDpi(300);
    grey.SetYDpi(150);
    // rgb is a copy of grey raised to 24 bits, so it keeps grey's size and resolution.
    Image rgb = grey;
    ASSERT_TRUE(rgb.IncreaseBpp24());
    Image bilevel;
    ASSERT_TRUE(bilevel.Create(21, 13, 1));
    Image indexed;
    ASSERT_TRUE(indexed.Create(21, 13, 4));
    indexed.SetPaletteEntry(1, {0, 0, 255, 0});
    ASSERT_TRUE(grey.Save(d + "grey.tif", ImageFormat::Tiff));
    ASSERT_TRUE(bilevel.Save(d + "bilevel.bmp", ImageFormat::Bmp));
    ASSERT_TRUE(rgb.Save(d + "rgb.jpg", ImageFormat::Jpeg));
    ASSERT_TRUE(indexed.Save(d + "indexed.pcx", ImageFormat::Pcx));
    ASSERT_TRUE(grey.Save(d + "grey.png", ImageFormat::Png));
    std::vector<std::string> files = {"grey.tif", "bilevel.bmp", "rgb.jpg", "indexed.pcx", "grey.png"};
    // The GIF is added only when ImageMagick's convert exists and succeeds, writing a plain red
    // image of the same size.
    if (std::system(("convert -size 21x13 xc:red " + d + "red.gif 2>/dev/null").c_str()) == 0)
        files.push_back("red.gif");
    // A file named .tif that the reader cannot decode.
    std::ofstream(d + "broken.tif") << "II*\0garbage";
    std::string args = "info --json";
    for (const std::string& f : files) args += " " + d + f;
    // The unreadable file is followed by grey.tif again, to check that info carries on after a
    // failure.
    args += " " + d + "broken.tif " + d + "grey.tif";
    const CliRun r = Cli(args);
    // One unreadable file makes the whole run exit with 2, while the readable files are still
    // listed.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("broken.tif"), std::string::npos) << r.err;
    const auto lines = JsonLines(r.out);
    // One object per readable file plus the repeated grey.tif; the broken file adds nothing to
    // stdout.
    ASSERT_EQ(lines.size(), files.size() + 1);  // the good file after the bad one too
    // Expected format, bits per pixel and kind, in the order of files; the GIF entry is only used
    // when convert wrote red.gif.
    struct Want {
        const char* format;
        int bpp;
        const char* kind;
    } want[] = {{"TIFF", 8, "ordinary"}, {"BMP", 1, "bilevel"}, {"JPEG", 24, "ordinary"},
                // The kit writes PCX palettes as 8 bits; ImageMagick's one-colour GIF is a 1-bit palette.
                {"PCX", 8, "indexed"},   {"PNG", 8, "ordinary"}, {"GIF", 1, "bilevel"}};
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& j = lines[i];
        EXPECT_EQ(j["file"], d + files[i]);
        EXPECT_EQ(j["format"], want[i].format) << files[i];
        EXPECT_EQ(j["width"], 21) << files[i];
        EXPECT_EQ(j["height"], 13) << files[i];
        EXPECT_EQ(j["bitsPerPixel"], want[i].bpp) << files[i];
        EXPECT_EQ(j["kind"], want[i].kind) << files[i];
        for (const char* key : {"colours", "dpiX", "dpiY"}) EXPECT_TRUE(j.contains(key)) << key;
        // None of these files was saved with georeferencing, so none may report a geoTransform.
        EXPECT_FALSE(j.contains("geoTransform")) << files[i];
    }
    EXPECT_EQ(lines[0]["dpiX"], 300.0);
    EXPECT_EQ(lines[0]["dpiY"], 150.0);
    // 8-bit grey reports 256 colours; 24-bit colour reports 1 << 24, which is 16777216.
    EXPECT_EQ(lines[0]["colours"], 256);
    EXPECT_EQ(lines[2]["colours"], 1 << 24);

    // The plain listing names the same things, one line per file.
    const CliRun plain = Cli("info " + d + "grey.tif");
    EXPECT_EQ(plain.code, 0);
    EXPECT_NE(plain.out.find("TIFF, 21 x 13, 8 bits per pixel, 256 colours, ordinary, 300 x 150 dpi"),
              std::string::npos)
        << plain.out;
    // info with no files is a usage error, code 1.
    EXPECT_EQ(Cli("info").code, 1);
}

} // namespace

// crop keeps what marks the margin of a rectified TIFF: its alpha band (a
// colour file in deflate tiles, a grey one in strips, a colour one with
// partial alpha) or its NoData value. The alpha read back is the source's
// under the kept pixels, and so is the colour where alpha is opaque; under a
// partial alpha the colour differs by less than one level once laid over
// anything.
TEST(CliGis, CropKeepsTheAlphaBandAndNoData) {
    // Each case writes a georeferenced 70 by 50 source with the given depth, layout, compression
    // and margin marker, crops it, and reads the cut back scanline by scanline.
    struct Case {
        const char* name;
        int bpp;
        TiffLayout layout;
        TiffCompression compression;
        bool alpha;
        const char* nodata;
        bool partial = false;
    } cases[] = {
        {"rgb-alpha-tiles", 24, TiffLayout::Tiles, TiffCompression::Deflate, true, ""},
        {"grey-alpha-strips", 8, TiffLayout::Strips, TiffCompression::None, true, ""},
        {"grey-nodata", 8, TiffLayout::Strips, TiffCompression::Lzw, false, "7"},
        {"rgb-partial-alpha-strips", 24, TiffLayout::Strips, TiffCompression::None, true, "", true},
    };
    // The crop keeps columns 5 to 44 and rows 4 to 33. Its last two numbers are exclusive right
    // and bottom edges, giving 45 - 5 = 40 by 34 - 4 = 30 pixels.
    const int W = 70, H = 50, left = 5, top = 4;
    const bool gdal = HaveTool("gdalinfo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = testing::TempDir() + "/" + c.name;
        Image src;
        ASSERT_TRUE(src.Create(W, H, c.bpp));
        if (c.bpp == 8) src.SetGreyPalette();
        auto alpha = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y) {
            // Each row holds W * bpp / 8 bytes: 70 for grey and 210 for colour. Values run from 20
            // to 219.
            for (size_t i = 0; i < static_cast<size_t>(W) * c.bpp / 8; ++i)
                src.Row(y)[i] = static_cast<uint8_t>(20 + (i * 7 + y * 3) % 200);
            for (int x = 0; x < W; ++x)
                (*alpha)[y * W + x] = (x < 12 || (x + y) % 9 == 0) ? 0
                                      : c.partial && (x + y) % 5 != 0 ? 1 + (x * 37 + y * 11) % 254
                                                                      : 255;
        }
        // Pixel 0,0 sits at 500000, 3300000 with 2 m pixels, so cutting 5 columns moves the origin
        // 10 m east.
        src.SetGeoTiePoints({{0, 0, 0, 500000, 3300000, 0}});
        src.SetGeoPixelScale(2, 2);
        TiffWriteOptions o;
        o.layout = c.layout;
        o.tileSize = 32;
        o.compression = c.compression;
        if (c.alpha) o.alpha = alpha;
        // Only cases with a non-empty nodata string write NoData 7 into the source.
        if (*c.nodata) o.nodata = 7;
        src.SetTiffWriteOptions(o);
        ASSERT_TRUE(src.Save(d + "-src.tif", ImageFormat::Tiff)) << src.LastError();

        const CliRun r = Cli("crop " + d + "-src.tif " + std::to_string(left) + " " + std::to_string(top) + " 45 34 " +
                             d + "-cut.tif");
        ASSERT_EQ(r.code, 0) << r.err;
        TIFF* tif = TIFFOpen((d + "-cut.tif").c_str(), "r");
        ASSERT_TRUE(tif);
        const testsupport::TiffFields fields = testsupport::ReadTiffFields(tif);
        const uint32_t w = fields.width, h = fields.height;
        const uint16_t samples = fields.samples;
        // The cut's NoData tag must read as the case's nodata string.
        EXPECT_EQ(fields.nodata, c.nodata);
        EXPECT_EQ(w, 40u);
        EXPECT_EQ(h, 30u);
        const int colours = c.bpp / 8;
        // Samples per pixel are the colour channels plus one when alpha is kept. That extra sample
        // must be the only one and must be marked as unassociated alpha.
        ASSERT_EQ(samples, colours + (c.alpha ? 1 : 0));
        ASSERT_EQ(fields.extraCount, c.alpha ? 1 : 0);
        if (c.alpha) {
            EXPECT_EQ(fields.firstExtra, EXTRASAMPLE_UNASSALPHA);
        }
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        int wrongAlpha = 0, wrongColour = 0, farColour = 0;
        for (uint32_t y = 0; y < h; ++y) {
            ASSERT_GE(TIFFReadScanline(tif, line.data(), y, 0), 0);
            for (uint32_t x = 0; x < w; ++x) {
                const int sx = left + static_cast<int>(x), sy = top + static_cast<int>(y);
                const uint8_t* p = line.data() + static_cast<size_t>(x) * samples;
                // Cut pixel x, y comes from source pixel left + x, top + y, which is where its
                // alpha is looked up.
                const uint8_t a = (*alpha)[sy * W + sx];
                if (c.alpha) wrongAlpha += p[colours] != a;
                for (int k = 0; k < colours; ++k) {  // the file is RGB, the image BGR
                    // For grey, colours is 1, so the index reduces to sx.
                    const int own = src.Row(sy)[sx * colours + (colours - 1 - k)];
                    // Where there is no alpha, or alpha is opaque, colour must match exactly.
                    // Under a partial alpha a, a difference d counts only when d * a > 254; for a
                    // = 100 that allows d up to 2. Fully transparent pixels are not checked.
                    if (!c.alpha || a == 255)
                        wrongColour += p[k] != own;
                    else if (a != 0)
                        farColour += std::abs(p[k] - own) * a > 254;
                }
            }
        }
        TIFFClose(tif);
        EXPECT_EQ(wrongAlpha, 0);
        EXPECT_EQ(wrongColour, 0);
        EXPECT_EQ(farColour, 0);
        // The GDAL checks that follow run only when gdalinfo is installed.
        if (!gdal) continue;
        const std::string info = Shell("gdalinfo '" + d + "-cut.tif'");
        EXPECT_EQ(info.find("ColorInterp=Alpha") != std::string::npos, c.alpha) << info;
        EXPECT_EQ(info.find("NoData Value=7") != std::string::npos, *c.nodata != 0) << info;
        EXPECT_NE(info.find("Origin = (500010"), std::string::npos) << info;  // 5 columns of 2 m east
    }
}
