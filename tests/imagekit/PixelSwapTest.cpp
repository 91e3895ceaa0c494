// Red and blue swapped across runs of every length around the vector
// block, in place and into another buffer.
#include "imagekit/CodecsInternal.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::codec {
namespace {

TEST(SwapRedBlue, EveryRunLengthInPlaceAndApart) {
    for (size_t pixels = 0; pixels < 70; ++pixels) {
        std::vector<uint8_t> src(pixels * 3 + 1), expected(src.size()), apart(src.size(), 0xEE);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
        expected = src;
        for (size_t p = 0; p < pixels; ++p) std::swap(expected[3 * p], expected[3 * p + 2]);
        std::vector<uint8_t> inPlace = src;
        SwapRedBlue(inPlace.data(), inPlace.data(), pixels);
        EXPECT_EQ(inPlace, expected) << pixels << " pixels in place";
        SwapRedBlue(src.data(), apart.data(), pixels);
        expected.back() = 0xEE;  // the byte past the run is not written
        EXPECT_EQ(apart, expected) << pixels << " pixels apart";
    }
}

} // namespace
} // namespace velmora::codec
