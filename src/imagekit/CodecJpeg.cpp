// JPEG through libjpeg(-turbo): grey and colour (CMYK/YCCK to RGB) read row by
// row into the image; baseline writing at the image's quality (90 by default)
// with the resolution in the JFIF header. libjpeg errors unwind by longjmp.
#include "imagekit/CodecsInternal.h"

#include "base/Format.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace velmora::codec {
namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::string message;
};

void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    char buf[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buf);
    err->message = buf;
    std::longjmp(err->jump, 1);
}

// Warnings stay quiet, but running out of data is a truncated file, not a
// picture with a grey bottom.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}

void Silent(j_common_ptr) {}

void InitErrors(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    err.pub.output_message = Silent;
}

// Every complete JPEG codes each 8x8 block of its full-resolution component
// with at least one Huffman bit (64 pixels per bit, 512 per byte); twice that
// is the most a file may claim. Arithmetic coding goes below a bit per block.
constexpr uint64_t kHuffmanPixelsPerByte = 1024;
constexpr uint64_t kArithmeticPixelsPerByte = 8192;
constexpr long kMarkerMemory = 64l << 20;

// Kept out of the setjmp frame so no local is clobbered by the jump.
bool Decode(jpeg_decompress_struct& cinfo, ErrorManager& err, std::FILE* f, long long fileSize, Image& image,
            std::string& error, std::vector<uint8_t>& scratch) {
    if (setjmp(err.jump)) {
        error = "JPEG 文件读取失败: " + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // The header's markers need little; libjpeg refuses what passes this.
    cinfo.mem->max_memory_to_use = kMarkerMemory;
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const int bpp = grey ? 8 : 24;
    if (!CheckImageSize(cinfo.image_width, cinfo.image_height, bpp, error)) return false;
    // Checked before libjpeg sizes its own buffers (a progressive file's
    // coefficients are held whole).
    const uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
    if (!PlausibleExpansion(pixels, fileSize, cinfo.arith_code ? kArithmeticPixelsPerByte : kHuffmanPixelsPerByte)) {
        error = kTruncatedText;
        return false;
    }
    // A progressive file keeps every coefficient (two bytes a sample) at once.
    cinfo.mem->max_memory_to_use = static_cast<long>(
        std::min<uint64_t>(pixels * static_cast<unsigned>(cinfo.num_components) * 2 + kMarkerMemory, LONG_MAX));
    if (grey) {
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else if (cmyk) {
        cinfo.out_color_space = JCS_CMYK;
    } else {
#ifdef JCS_EXTENSIONS
        cinfo.out_color_space = JCS_EXT_BGR;  // straight into the image's byte order
#else
        cinfo.out_color_space = JCS_RGB;
#endif
    }
    jpeg_start_decompress(&cinfo);
    if (!image.Create(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), bpp)) {
        error = image.LastError();
        return false;
    }
    const bool direct = !cmyk && cinfo.out_color_space != JCS_RGB;
    if (!direct) scratch.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
    // Adobe writes CMYK inverted; others plain.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        uint8_t* row = image.Row(y);
        JSAMPROW target = direct ? row : scratch.data();
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
            error = kTruncatedText;
            return false;
        }
        if (direct) continue;
        const uint8_t* s = scratch.data();
        const unsigned w = cinfo.output_width;
        if (cmyk) {
            for (unsigned x = 0; x < w; ++x, s += 4, row += 3) {
                unsigned c = s[0], m = s[1], yy = s[2], k = s[3];
                if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                row[0] = static_cast<uint8_t>(yy * k / 255);
                row[1] = static_cast<uint8_t>(m * k / 255);
                row[2] = static_cast<uint8_t>(c * k / 255);
            }
        } else {
            for (unsigned x = 0; x < w; ++x, s += 3, row += 3) {
                row[0] = s[2];
                row[1] = s[1];
                row[2] = s[0];
            }
        }
    }
    if (cinfo.density_unit == 1 || cinfo.density_unit == 2) {
        const float scale = cinfo.density_unit == 2 ? 2.54f : 1.0f;
        if (cinfo.X_density > 0) image.SetXDpi(cinfo.X_density * scale);
        if (cinfo.Y_density > 0) image.SetYDpi(cinfo.Y_density * scale);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool Encode(jpeg_compress_struct& cinfo, ErrorManager& err, std::FILE* f, const Image& image, std::string& error,
            std::vector<uint8_t>& scratch) {
    if (setjmp(err.jump)) {
        error = "JPEG 文件写入失败: " + err.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    // Palettes of greys only (a bilevel result, a grey ramp) give a grey JPEG.
    bool grey = image.Bpp() <= 8;
    for (const Rgb& c : image.Palette()) grey = grey && c.red == c.green && c.green == c.blue;
    const bool greyRamp = image.Bpp() == 8 && image.IsGrayScale();
    cinfo.image_width = static_cast<JDIMENSION>(image.Width());
    cinfo.image_height = static_cast<JDIMENSION>(image.Height());
    cinfo.input_components = grey ? 1 : 3;
#ifdef JCS_EXTENSIONS
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
#else
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
#endif
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, image.JpegQuality(), TRUE);  // baseline tables
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(std::clamp(std::lround(image.XDpi()), 1L, 65535L));
    cinfo.Y_density = static_cast<UINT16>(std::clamp(std::lround(image.YDpi()), 1L, 65535L));
    jpeg_start_compress(&cinfo, TRUE);
    const bool direct = greyRamp || (image.Bpp() == 24 && cinfo.in_color_space != JCS_RGB);
    if (!direct) scratch.resize(static_cast<size_t>(image.Width()) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        JSAMPROW row;
        if (direct) {
            row = const_cast<uint8_t*>(image.Row(y));
        } else {
            if (grey) {
                RowToIndices(image, y, scratch.data());
                for (int x = 0; x < image.Width(); ++x) scratch[x] = image.PaletteEntry(scratch[x]).red;
            } else if (image.Bpp() == 24) {
                const uint8_t* s = image.Row(y);
                for (int x = 0; x < image.Width(); ++x) {
                    scratch[3 * x] = s[3 * x + 2];
                    scratch[3 * x + 1] = s[3 * x + 1];
                    scratch[3 * x + 2] = s[3 * x];
                }
            } else {
                IndexedRowToBgr(image, y, scratch.data());
#ifndef JCS_EXTENSIONS
                for (int x = 0; x < image.Width(); ++x) std::swap(scratch[3 * x], scratch[3 * x + 2]);
#endif
            }
            row = scratch.data();
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

bool ReadJpeg(std::FILE* f, Image& image, std::string& error) {
    const long long fileSize = FileSize(f);
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    InitErrors(err);
    cinfo.err = &err.pub;
    std::vector<uint8_t> scratch;
    const bool ok = Decode(cinfo, err, f, fileSize, image, error, scratch);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

bool WriteJpeg(const Image& image, const std::string& path, std::string& error) {
    File file(path, "wb");
    if (!file) {
        error = std::string(kWriteFailedText) + ": " + path;
        return false;
    }
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    InitErrors(err);
    cinfo.err = &err.pub;
    std::vector<uint8_t> scratch;
    bool ok = Encode(cinfo, err, file.f, image, error, scratch);
    jpeg_destroy_compress(&cinfo);
    if (!file.Close() && ok) {
        ok = false;
        error = std::string(kWriteFailedText) + ": " + path;
    }
    return ok;
}

} // namespace velmora::codec
