// Red and blue swapped across a run of 3-byte pixels: the image keeps B,G,R,
// TIFF and PNG store R,G,B, so every colour row crosses this once. Sixteen
// bytes at a time where the processor shuffles bytes, which keeps a large
// scan's read and write near the speed of copying it.
#include "imagekit/CodecsInternal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_SWAP_SSSE3 1
#endif

namespace velmora::codec {
namespace {

void SwapScalar(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        const uint8_t r = src[0], g = src[1], b = src[2];
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
    }
}

#ifdef VELMORA_SWAP_SSSE3
// Five pixels per 16-byte load; the sixteenth byte is stored back as it was
// read, so the same loop works in place. Each load comes before the store
// that overlaps it, so in place no load waits on a store.
__attribute__((target("ssse3"))) void SwapSsse3(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    if (pixels < 11) {
        SwapScalar(src, dst, pixels);
        return;
    }
    // 16 bytes are read and written from a pixel on: the vector loop stops
    // while at least 6 pixels remain past the last block.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    size_t i = 0;
    for (; i + 11 <= pixels; i += 5, src += 15, dst += 15) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
        v = next;
    }
    SwapScalar(src, dst, pixels - i);
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

} // namespace

void SwapRedBlue(const uint8_t* src, uint8_t* dst, size_t pixels) {
#ifdef VELMORA_SWAP_SSSE3
    if (HasSsse3()) {
        SwapSsse3(src, dst, pixels);
        return;
    }
#endif
    SwapScalar(src, dst, pixels);
}

} // namespace velmora::codec
