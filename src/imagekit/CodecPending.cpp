/*
 * Each function here puts a not-yet-supported message for its format into the error text and
 * returns false, leaving the image and the path untouched. GIF has a reader only, so no GIF writer
 * is defined.
 */
#include "imagekit/CodecsInternal.h"

namespace velmora::codec {

// Formats still to come.
bool ReadJpeg(const std::string&, Image&, std::string& e) { e = "暂不支持 JPEG"; return false; }
bool WriteJpeg(const Image&, const std::string&, std::string& e) { e = "暂不支持 JPEG"; return false; }
bool ReadPng(const std::string&, Image&, std::string& e) { e = "暂不支持 PNG"; return false; }
bool WritePng(const Image&, const std::string&, std::string& e) { e = "暂不支持 PNG"; return false; }
bool ReadGif(const std::string&, Image&, std::string& e) { e = "暂不支持 GIF"; return false; }
bool ReadPcx(const std::string&, Image&, std::string& e) { e = "暂不支持 PCX"; return false; }
bool WritePcx(const Image&, const std::string&, std::string& e) { e = "暂不支持 PCX"; return false; }

} // namespace velmora::codec
