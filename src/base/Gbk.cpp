/*
 * Converts between UTF-8 and GBK with iconv. Each call's output goes through a 1 KiB buffer that
 * is appended to the result, so input of any length works. Bytes that cannot be converted are
 * replaced and skipped, so the conversion never stops at bad input.
 */
#include "base/Gbk.h"

#include <cerrno>
#include <iconv.h>

namespace velmora {
namespace {

std::string Convert(std::string_view in, const char* to, const char* from, std::string_view replacement,
                    size_t skip) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    // When iconv offers no such conversion, the input comes back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    out.reserve(in.size() * 3 / 2 + 8);
    char buffer[1024];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the buffer filled up; its bytes are already appended, so iconv is
            // simply called again.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: replace the offending unit and go on.
            out.append(replacement);
            size_t n = skip;
            if (skip == 0) {  // one UTF-8 character
                const unsigned char c = static_cast<unsigned char>(*src);
                // The skip length comes from the lead byte: below 0x80 is one byte, below 0xE0
                // two, below 0xF0 three, else four; for example 0xE4 skips 3 bytes.
                n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            }
            // An incomplete sequence at the end of the input (EINVAL) can be shorter than the
            // skip; the clamp keeps `src` inside the input.
            n = std::min(n, srcLeft);
            src += n;
            srcLeft -= n;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string Utf8ToGbk(std::string_view utf8) { return Convert(utf8, "GBK", "UTF-8", "?", 0); }

// GBK skips one byte after a bad sequence, while UTF-8 (skip 0) skips a whole character.
std::string GbkToUtf8(std::string_view gbk) { return Convert(gbk, "UTF-8", "GBK", "\xEF\xBF\xBD", 1); }

} // namespace velmora
