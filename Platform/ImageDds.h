#pragma once

#include "Platform/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The DDS reader behind DecodeImage.
namespace Platform {

enum class DdsCompression { None, Dxt1, Dxt3, Dxt5 };

struct DdsLayout {
    std::uint32_t width = 0, height = 0, levels = 1, bitCount = 0;
    std::uint32_t masks[4] = {}; // red, green, blue, alpha
    bool cube = false, luminance = false, alphaOnly = false;
    DdsCompression compression = DdsCompression::None;
    std::uint64_t faceOffsets[6] = {};
};

bool IsDds(const void* data, std::size_t size);
// Reads and checks the header, and that every level of every face lies
// inside `size` bytes.
bool ReadDdsHeader(const void* data, std::size_t size, DdsLayout& layout, std::string& error);
std::uint64_t LevelBytes(const DdsLayout& layout, std::uint32_t width, std::uint32_t height);
// The most detailed level of one face.
bool DecodeDdsFace(const void* data, std::size_t size, const DdsLayout& layout, int face, Image& image,
                   std::string& error);

} // namespace Platform
