#include "imagekit/Image.h"

namespace velmora {

// Placeholders until the codecs land.
bool Image::Load(const std::string&, ImageFormat) {
    Destroy();
    error_ = "不支持的格式";
    return false;
}
bool Image::Save(const std::string&, ImageFormat) const {
    error_ = "不支持的格式";
    return false;
}

} // namespace velmora
