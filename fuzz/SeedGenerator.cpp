// Writes the fuzz targets' starting inputs into a folder, one sub-folder per
// target: small images in every layout the readers know, written by our own
// writers, libtiff and giflib, and text files as the program writes them.
// Nothing is taken from elsewhere.
#include "workflow/PointsJson.h"
#include "imagekit/Image.h"
#include "points/ControlPointFile.h"
#include "points/ControlPointSet.h"

#include <gif_lib.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// Output folder from the command line. main sets it before any writer runs, and every Dir call
// builds under it.
fs::path g_root;

// Creates the target's sub-folder on every call (nothing happens if it already exists), so each
// writer can call Dir without setting up folders first. The throwing overload is used, so a folder
// that cannot be made ends the run with an exception.
fs::path Dir(const char* target) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    return dir;
}

void WriteText(const char* target, const std::string& name, const std::string& text) {
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(Dir(target) / name, std::ios::binary) << text;
}

// Deterministic test pattern. At 24 bpp each channel wraps in uint8_t, for example x=7 gives
// 7*40=280, stored as 24. Indexed depths use (x+2y) mod 2^bpp, for example bpp 1 at x=3, y=1 gives
// 5%2=1.
Image Picture(int w, int h, int bpp) {
    Image image;
    image.Create(w, h, bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (bpp == 24) image.SetPixelColor(x, y, Rgb{uint8_t(x * 40), uint8_t(y * 50), uint8_t((x ^ y) * 30), 0});
            else image.SetPixelIndex(x, y, static_cast<uint8_t>((x + 2 * y) % (1 << bpp)));
        }
    // One entry is changed at 8 bpp so these seeds carry a colour palette, unlike the grey files
    // OwnWriters writes afterwards.
    if (bpp == 8) image.SetPaletteEntry(3, Rgb{10, 200, 30, 0});  // not a grey ramp
    return image;
}

// Five formats times four depths, each named own-<bpp>.<ext> in that format's folder.
void OwnWriters() {
    struct Writer { ImageFormat format; const char* target; const char* ext; };
    for (const Writer& wr : {Writer{ImageFormat::Tiff, "tiff", "tif"}, Writer{ImageFormat::Bmp, "bmp", "bmp"},
                             Writer{ImageFormat::Png, "png", "png"}, Writer{ImageFormat::Pcx, "pcx", "pcx"},
                             Writer{ImageFormat::Jpeg, "jpeg", "jpg"}})
        for (const int bpp : {1, 4, 8, 24}) {
            Image image = Picture(9, 7, bpp);
            // JPEG takes only 8 and 24 bpp, so the jpeg folder gets own-8.jpg, own-24.jpg and the
            // grey file below.
            if (wr.format == ImageFormat::Jpeg && bpp < 8) continue;
            image.Save((Dir(wr.target) / ("own-" + std::to_string(bpp) + "." + wr.ext)).string(), wr.format);
        }
    // A larger 17×9 image with a grey palette, written as both JPEG and PNG.
    Image grey = Picture(17, 9, 8);
    grey.SetGreyPalette();
    grey.Save((Dir("jpeg") / "grey.jpg").string(), ImageFormat::Jpeg);
    grey.Save((Dir("png") / "grey.png").string(), ImageFormat::Png);
}

// libtiff layouts our writer does not make: compressions, tiles, alpha,
// 16 bits, separate planes, and the grey-with-extra-sample regression.
void TiffLayouts() {
    // Each row sets the tags written for one file, named after the row.
    struct Layout {
        const char* name;
        uint16_t spp, bps, photometric, compression, planar;
        // -1 means no EXTRASAMPLES tag is written.
        int extra;  // -1 none, else the extra-sample kind
        bool tiled;
    };
    const Layout layouts[] = {
        {"lzw-rgb", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG, -1, false},
        {"deflate-grey", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_CONTIG, -1, false},
        {"packbits-white", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG, -1, false},
        {"g4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, PLANARCONFIG_CONTIG, -1, false},
        {"g3", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, PLANARCONFIG_CONTIG, -1, false},
        {"jpeg-rgb", 3, 8, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, PLANARCONFIG_CONTIG, -1, false},
        {"tiled-rgb", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, -1, true},
        {"rgba16", 4, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA, false},
        {"grey-alpha", 2, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, false},
        {"grey-extra-unspecified", 2, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG,
         EXTRASAMPLE_UNSPECIFIED, false},
        {"separate-rgb", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, -1, false},
        {"grey2", 1, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG, -1, false},
        {"palette4", 1, 4, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, PLANARCONFIG_CONTIG, -1, false},
        {"palette8-alpha", 2, 8, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA,
         false},
        {"cmyk", 4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, PLANARCONFIG_CONTIG, -1, false},
    };
    // Every layout is 16×16, which matches the 16×16 tile so the tiled file is exactly one tile.
    const uint32_t w = 16, h = 16;
    for (const Layout& l : layouts) {
        const std::string path = (Dir("tiff") / (std::string(l.name) + ".tif")).string();
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        // If libtiff cannot open the file, that layout is skipped silently.
        if (!tif) continue;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.spp);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bps);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
        // With RGB colour mode libtiff accepts RGB scanlines and does the YCbCr conversion itself.
        if (l.compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (l.extra >= 0) {
            const uint16_t kind = static_cast<uint16_t>(l.extra);
            // The tag takes a count followed by a pointer to that many uint16 values, here one.
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            // A colour map needs 2^bps entries per channel, and the step spreads red over the full
            // range. For example, 4 bits gives n=16 and step=4369, so r[15]=65535; 8 bits gives
            // step=257.
            const int n = 1 << l.bps, step = 65535 / (n - 1);
            std::vector<uint16_t> r(n), g(n), b(n);
            for (int i = 0; i < n; ++i) r[i] = uint16_t(i * step), g[i] = uint16_t(65535 - i * step), b[i] = 30000;
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        // Separate planar storage writes every sample plane as its own pass of rows, while
        // contiguous storage writes one pass.
        const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
        if (l.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            // TIFFTileSize is read only after the tile tags are set, since the buffer size depends
            // on them.
            std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
            for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint8_t>(i * 7);
            TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0);
        } else {
            // JPEG gets one strip of all 16 rows, while the other layouts get two strips of 8 rows
            // each.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.compression == COMPRESSION_JPEG ? 16 : 8);
            // Counts one plane's bytes when planes are separate. For example, separate-rgb gives
            // 16 bytes per row, contiguous RGB gives 48, rgba16 gives 128, and 1-bit gives 2.
            std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
            for (int p = 0; p < planes; ++p)
                for (uint32_t y = 0; y < h; ++y) {
                    // XOR with p*50 gives each plane different bytes.
                    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 13 + y * 29) ^ (p * 50));
                    // Rows go in order 0 to 15 within each plane, and planes in order, with the
                    // plane passed as the sample index.
                    TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(p));
                }
        }
        // Closing flushes the data and writes the directory, so it is needed to finish every file.
        TIFFClose(tif);
    }
}

// GeoTIFFs as the rectifier writes them: a projected EPSG code, and a
// user-defined Transverse Mercator on a geographic one.
void GeoTiffFiles() {
    // One CRS is given only by a projected code, the other by a geographic code plus its own
    // origin longitude and false easting.
    GeoTiffCrs projected;
    projected.projectedEpsg = 2383;
    projected.citation = "Xian 1980 / 3-degree Gauss-Kruger CM 114E";
    GeoTiffCrs user;
    user.geographicEpsg = 4214;
    user.originLongitude = 117.75;
    user.falseEasting = 500000;
    user.citation = "Beijing 1954 Gauss-Kruger CM 117.75E";
    int n = 0;
    for (const GeoTiffCrs& crs : {projected, user}) {
        Image image = Picture(5, 4, 8);
        // One tie point maps raster (0,0,0) to model (500000, 3300000, 0), with 2.5 model units
        // per pixel on each axis.
        image.SetGeoTiePoints({TiePoint{0, 0, 0, 500000.0, 3300000.0, 0}});
        image.SetGeoPixelScale(2.5, 2.5);
        image.SetGeoCrs(crs);
        // The projected CRS becomes crs-0.tif and the user-defined one crs-1.tif.
        image.Save((Dir("geotiff") / ("crs-" + std::to_string(n++) + ".tif")).string(), ImageFormat::Tiff);
    }
}

void GifFiles() {
    for (const bool interlace : {false, true}) {
        const std::string path = (Dir("gif") / (interlace ? "interlaced.gif" : "plain.gif")).string();
        int error = 0;
        // false turns off the existence test, so a seed from an earlier run is overwritten.
        GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
        if (!gif) continue;
        GifColorType colours[16];
        for (int i = 0; i < 16; ++i) colours[i] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 8)};
        ColorMapObject* map = GifMakeMapObject(16, colours);
        // Logical screen of 24×20 with colour resolution 4, background index 2 and the 16-entry
        // global map.
        EGifPutScreenDesc(gif, 24, 20, 4, 2, map);
        const uint8_t graphics[4] = {1, 0, 0, 5};  // transparent index 5
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, graphics);
        // The 16×12 image at (2,3) fits the screen (18≤24, 15≤20) and has no local map, so it uses
        // the global one.
        EGifPutImageDesc(gif, 2, 3, 16, 12, interlace, nullptr);
        std::vector<GifPixelType> line(16);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 16; ++x) line[x] = static_cast<GifPixelType>((x + y) % 16);
            EGifPutLine(gif, line.data(), 16);
        }
        // The map object is freed only after the file is closed.
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
    }
}

// Hand-encoded RLE bitmaps (our writer stores plain rows).
void BmpRle() {
    // Little-endian store, low byte first, for example 40 becomes 28 00 00 00.
    auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    for (const bool rle4 : {false, true}) {
        const int colours = rle4 ? 16 : 256;
        const std::vector<uint8_t> data = {4, 0x12, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 0x34, 0, 0, 0, 1};
        // 14-byte file header, 40-byte info header, and four bytes per palette entry. For RLE8
        // that is 14+40+1024=1078.
        std::vector<uint8_t> file(14 + 40 + colours * 4);
        file[0] = 'B';
        file[1] = 'M';
        // The pixel-data offset is the size before the stream is appended, so the data starts
        // right after the palette.
        put32(file, 10, static_cast<uint32_t>(file.size()));
        put32(file, 14, 40);
        // Width 8 and a positive height 4, so the rows are stored bottom-up.
        put32(file, 18, 8);
        put32(file, 22, 4);
        file[26] = 1;
        file[28] = rle4 ? 4 : 8;
        // Compression 1 marks RLE8 and 2 marks RLE4, matching the 8 or 4 bits per pixel set above.
        put32(file, 30, rle4 ? 2 : 1);
        // BMP entries are stored blue, green, red, reserved. Blue and green are set to i and red
        // stays 0, so every entry is different.
        for (int i = 0; i < colours; ++i) file[54 + 4 * i] = file[55 + 4 * i] = static_cast<uint8_t>(i);
        file.insert(file.end(), data.begin(), data.end());
        // The file size is written only after the stream is appended, since it must include it.
        put32(file, 2, static_cast<uint32_t>(file.size()));
        std::ofstream(Dir("bmp") / (rle4 ? "rle4.bmp" : "rle8.bmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
}

ControlPointSet Points() {
    ControlPointSet set;
    const double ground[4][2] = {{745186.99, 3137923.67}, {794247.13, 3139042.10}, {795161.69, 3102073.09},
                                 {745948.74, 3100963.30}};
    for (int i = 0; i < 4; ++i) {
        set.cornerGround[i] = {ground[i][0], ground[i][1]};
        // The corner images run (100,80), (1000,80), (1000,780), (100,780) for i = 0 to 3.
        set.cornerImage[i] = {100.0f + 900.0f * (i == 1 || i == 2), 80.0f + 700.0f * (i >= 2)};
    }
    // The lattice is sized 3 by 2 before its six entries are filled, with i%3 as the column and
    // i/3 as the row. For example, i=4 gives ground (747000, 3136000) and image (450, 420).
    set.ResetLattice(3, 2);
    for (int i = 0; i < 6; ++i) {
        set.gridGround[i] = {746000.0 + 1000.0 * (i % 3), 3137000.0 - 1000.0 * (i / 3), i, 0};
        set.gridImage[i] = {150.0f + 300.0f * (i % 3), 120.0f + 300.0f * (i / 3)};
    }
    set.RecountValid();
    set.AppendFreePoint(12345.5f, 678.25f);
    // Replaces the ground coordinates of the free point just appended.
    set.freeGround.back() = {750000.5, 3120000.25, 7, 0};
    return set;
}

void TextSeeds() {
    const ControlPointSet set = Points();
    WriteText("pointfile", "lattice-and-free.txt", FormatPointFile(set));
    // A copy with the lattice dropped, so the free-only seeds keep the same corners and free
    // point.
    ControlPointSet freeOnly = set;
    freeOnly.DropLattice();
    WriteText("pointfile", "free-only.txt", FormatPointFile(freeOnly));
    WriteText("pointsjson", "points.json", PointsToJson(set));
    WriteText("pointsjson", "free-only.json", PointsToJson(freeOnly));
    int n = 0;
    for (const char* sheet : {"H50D012012", "H-50-144", "H-60-144-D-4", "H-60-[16]", "H-60-(36)", "H-60-144-64-D",
                              "J-50-5-甲", "h50g096096", "K-51-144-(12)", "H60"})
        WriteText("sheet", "sheet" + std::to_string(n++) + ".txt", std::string("\x04") + sheet);
    // Five newline-separated lines followed by one raw byte. The plane seed's first line is empty.
    WriteText("panel", "new.txt", "H50D012012\n100000\n10000\n117\n300\n\x01");
    WriteText("panel", "old.txt", "H-50-144-D\n50000\n1000\n117.3\n400\n\x0a");
    WriteText("panel", "plane.txt", "\n10000\n1000\n111.3030\n600\n\x51");
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one argument is required, otherwise the usage line is printed and the exit code is
    // 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // A null handler silences libtiff's warnings while the layouts are written.
    TIFFSetWarningHandler(nullptr);
    // Every reader folder is filled before the round-trip copy below reads them.
    OwnWriters();
    TiffLayouts();
    GeoTiffFiles();
    GifFiles();
    BmpRle();
    TextSeeds();
    // The writers' round trip starts from what every reader was seeded with.
    for (const char* reader : {"tiff", "png", "bmp", "gif", "pcx"}) {
        std::error_code ec;
        // A missing folder only sets ec and yields no entries. The reader prefix keeps equal names
        // apart, for example tiff/own-8.tif becomes roundtrip/tiff-own-8.tif. Sub-folders are not
        // walked.
        for (const auto& entry : fs::directory_iterator(g_root / reader, ec))
            fs::copy_file(entry.path(), Dir("roundtrip") / (std::string(reader) + "-" + entry.path().filename().string()),
                          fs::copy_options::overwrite_existing, ec);
    }
    return 0;
}
