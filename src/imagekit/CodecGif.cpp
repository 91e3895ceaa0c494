// GIF through giflib: the first image, with its local or the global colour
// table, interlaced or not, placed on its logical screen. Rows are decoded
// one by one into the image; nothing is read before the size is checked.
#include "imagekit/CodecsInternal.h"

#include "base/Format.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora::codec {
namespace {

std::string GifError(int code) {
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return kTruncatedText;
    const char* text = GifErrorString(code);
    return std::string("GIF 文件读取失败: ") + (text ? text : "unknown error");
}

struct GifHandle {
    GifFileType* gif = nullptr;
    ~GifHandle() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

// A GIF's LZW codes are at least 3 bits wide and none stands for more than
// 4096 pixels, so the pixel count a file can hold is bounded by its size.
bool PlausibleForFileSize(uint64_t pixels, long long fileSize) {
    if (fileSize < 0) return true;
    return pixels <= (static_cast<uint64_t>(fileSize) * 8 / 3 + 1) * 4096;
}

int ReadFromStream(GifFileType* gif, GifByteType* bytes, int count) {
    return static_cast<int>(std::fread(bytes, 1, static_cast<size_t>(count), static_cast<std::FILE*>(gif->UserData)));
}

} // namespace

bool ReadGif(std::FILE* f, Image& image, std::string& error) {
    const long long fileSize = FileSize(f);
    int code = 0;
    GifHandle h;
    h.gif = DGifOpen(f, ReadFromStream, &code);
    if (!h.gif) {
        error = code == D_GIF_ERR_NOT_GIF_FILE ? "不是有效的 GIF 文件" : GifError(code);
        return false;
    }
    GifFileType* gif = h.gif;
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            error = "GIF 文件中没有影像";
            return false;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &extCode, &ext) == GIF_ERROR) {
                error = GifError(gif->Error);
                return false;
            }
            while (ext) {
                if (extCode == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    error = GifError(gif->Error);
                    return false;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        break;
    }
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || desc.Width <= 0 || desc.Height <= 0) {
        error = "GIF 文件无效 (没有调色板或尺寸为零)";
        return false;
    }
    // The first image on its logical screen; an image that does not fit the
    // screen stands alone, and so does one on a screen far larger than the
    // file could fill (the rest of it would be background only).
    const bool onScreen = desc.Left >= 0 && desc.Top >= 0 && desc.Left + desc.Width <= gif->SWidth &&
                          desc.Top + desc.Height <= gif->SHeight &&
                          PlausibleForFileSize(static_cast<uint64_t>(gif->SWidth) * static_cast<uint64_t>(gif->SHeight),
                                               fileSize);
    const int width = onScreen ? gif->SWidth : desc.Width;
    const int height = onScreen ? gif->SHeight : desc.Height;
    const int left = onScreen ? desc.Left : 0, top = onScreen ? desc.Top : 0;
    const int colours = map->ColorCount;
    const int bpp = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    if (!CheckImageSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bpp, error)) return false;
    if (!PlausibleForFileSize(static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height), fileSize)) {
        error = kTruncatedText;
        return false;
    }
    if (!image.Create(width, height, bpp)) {
        error = image.LastError();
        return false;
    }
    std::vector<Rgb> palette(static_cast<size_t>(1) << bpp);
    for (int i = 0; i < colours && i < static_cast<int>(palette.size()); ++i)
        palette[i] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    // Transparent parts show white, as on a page.
    if (transparent >= 0 && transparent < static_cast<int>(palette.size())) palette[transparent] = {255, 255, 255, 0};
    image.SetPalette(palette);
    const int background = gif->SBackGroundColor < colours ? gif->SBackGroundColor : 0;
    const bool fill = width != desc.Width || height != desc.Height;

    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    auto store = [&](int row) {
        const int y = top + row;
        if (bpp == 8) {
            uint8_t* dst = image.Row(y) + left;
            for (int x = 0; x < desc.Width; ++x) dst[x] = line[x] < colours ? line[x] : 0;
        } else {
            for (int x = 0; x < desc.Width; ++x)
                image.SetPixelIndex(left + x, y, line[x] < colours ? line[x] : 0);
        }
    };
    if (fill && background != 0) {
        // Whole bytes of the background index, row by row.
        uint8_t pattern = static_cast<uint8_t>(background);
        if (bpp == 1) pattern = background ? 0xFF : 0x00;
        if (bpp == 4) pattern = static_cast<uint8_t>(background << 4 | background);
        const size_t rowBytes = (static_cast<size_t>(width) * bpp + 7) / 8;
        for (int y = 0; y < height; ++y) std::memset(image.Row(y), pattern, rowBytes);
    }
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                error = GifError(gif->Error);
                return false;
            }
            store(row);
        }
    }
    return true;
}

} // namespace velmora::codec
