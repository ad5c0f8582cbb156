#pragma once

#include "Platform/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The PNG and JPEG readers behind DecodeImage: the formats' own libraries,
// fuzzed far beyond what a small decoder gets.
namespace Platform {

// The largest side any decoder accepts.
constexpr int kMaxImageSide = 16384;

// Each fills `image` with texels 0xAARRGGBB, or says why it cannot in
// `error` and returns false. A damaged or truncated file is a failure, never
// a picture padded with grey.
bool DecodePng(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error);
bool DecodeJpeg(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error);

} // namespace Platform
