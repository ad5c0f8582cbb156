/*
 * Reads DDS files held in memory. ReadDdsHeader checks the 124-byte header, picks either a DXT
 * block compression or a set of channel masks, and records where each face's data starts after
 * confirming that every mip level of every face fits in the buffer. DecodeDdsFace then turns the
 * top level of one face into 0xAARRGGBB texels, either by decoding 4x4 blocks or by extracting the
 * masked channels of each texel. Both use LevelBytes to size a level, so the recorded offsets and
 * the decoding agree. A layout must come from a successful ReadDdsHeader on the same bytes before
 * any face is decoded.
 */
#include "Platform/ImageDds.h"

#include <algorithm>
#include <cstring>

namespace Platform {

namespace {

// Compared with the first four bytes read little-endian, so the file must begin with those
// characters in that order.
constexpr std::uint32_t kMagic = 0x20534444u; // "DDS "
// Excludes the magic; the header's own size field must equal this value.
constexpr std::size_t kHeaderSize = 124;
// Larger pictures are treated as a lying header rather than allocated.
constexpr std::uint32_t kMaxEdge = 16384;

// Header flag saying the mip count field is valid; without it the file is read as one level.
constexpr std::uint32_t kFlagMipCount = 0x20000;
// Pixel-format flags: AlphaOnly without Rgb or Luminance gives black texels that carry only alpha.
constexpr std::uint32_t kPixelAlphaPixels = 0x1;
constexpr std::uint32_t kPixelAlphaOnly = 0x2;
constexpr std::uint32_t kPixelFourCC = 0x4;
constexpr std::uint32_t kPixelRgb = 0x40;
constexpr std::uint32_t kPixelLuminance = 0x20000;
// A cube must set every face bit in kCaps2AllFaces; volume textures are rejected outright.
constexpr std::uint32_t kCaps2Cube = 0x200;
constexpr std::uint32_t kCaps2AllFaces = 0xFC00;
constexpr std::uint32_t kCaps2Volume = 0x200000;

// Packs four characters little-endian so the result compares directly with Read32 of the header's
// FourCC field.
constexpr std::uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

std::uint32_t Read32(const std::uint8_t* p)
{
    // The last byte is cast before shifting so its top bit never lands in a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Extracts the channel under `mask` from a texel and scales it to 0..255.
std::uint32_t Channel(std::uint32_t texel, std::uint32_t mask, std::uint32_t missing)
{
    // A zero mask means the channel is absent; callers pass 255 for alpha and 0 for colour.
    if (mask == 0)
        return missing;
    int shift = 0;
    // Finds the lowest set bit; this terminates because the mask is non-zero here.
    while (!((mask >> shift) & 1u))
        ++shift;
    const std::uint32_t max = mask >> shift;
    const std::uint32_t value = (texel & mask) >> shift;
    // Rounded rescale in 64 bits to avoid overflow: mask 0x1F gives max 31, and a value of 16
    // becomes (4080 + 15) / 31 = 132.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) * 255 + max / 2) / max);
}

std::uint32_t Rgb565(std::uint16_t c)
{
    const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Expands the 5- and 6-bit fields with rounding: red 31 gives 255, and green 32 gives (8160 +
    // 31) / 63 = 130.
    return (r * 255 + 15) / 31 << 16 | (g * 255 + 31) / 63 << 8 | (b * 255 + 15) / 31;
}

// Rounded weighted mean of the three low bytes only, so callers OR the alpha back in; a 2:1 mix of
// 255 and 0 gives 170.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int wa, int wb, int total)
{
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        result |= ((ca * wa + cb * wb + total / 2) / total) << shift;
    }
    return result;
}

// Colours of a 4x4 block without alpha; `threeColour` allows the
// transparent mode of DXT1.
void DecodeColourBlock(const std::uint8_t* block, bool allowTransparent, std::uint32_t out[16])
{
    const std::uint16_t c0 = static_cast<std::uint16_t>(block[0] | block[1] << 8);
    const std::uint16_t c1 = static_cast<std::uint16_t>(block[2] | block[3] << 8);
    std::uint32_t palette[4];
    palette[0] = Rgb565(c0) | 0xFF000000u;
    palette[1] = Rgb565(c1) | 0xFF000000u;
    // Four opaque colours when c0 > c1 or for DXT3/5 colour halves; otherwise three colours, with
    // index 3 giving transparent black.
    if (c0 > c1 || !allowTransparent) {
        palette[2] = Mix(palette[0], palette[1], 2, 1, 3) | 0xFF000000u;
        palette[3] = Mix(palette[0], palette[1], 1, 2, 3) | 0xFF000000u;
    } else {
        palette[2] = Mix(palette[0], palette[1], 1, 1, 2) | 0xFF000000u;
        palette[3] = 0;
    }
    // Each texel has a 2-bit index, with texel 0 in the low bits and rows in order within the
    // block.
    const std::uint32_t bits = Read32(block + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = palette[(bits >> (2 * i)) & 3];
}

void DecodeBlock(const std::uint8_t* block, DdsCompression compression, std::uint32_t out[16])
{
    switch (compression) {
    case DdsCompression::Dxt1:
        DecodeColourBlock(block, true, out);
        return;
    case DdsCompression::Dxt3:
        // DXT3 and DXT5 blocks hold 8 bytes of alpha first, then an 8-byte colour block.
        DecodeColourBlock(block + 8, false, out);
        for (int i = 0; i < 16; ++i) {
            // Two 4-bit alphas per byte, low nibble first; multiplying by 17 maps 15 to 255.
            const std::uint32_t alpha = (block[i / 2] >> (4 * (i & 1))) & 0xF;
            out[i] = (out[i] & 0xFFFFFFu) | (alpha * 17) << 24;
        }
        return;
    case DdsCompression::Dxt5: {
        DecodeColourBlock(block + 8, false, out);
        const std::uint32_t a0 = block[0], a1 = block[1];
        std::uint32_t alphas[8] = {a0, a1};
        // With a0 > a1 there are six interpolated steps, for example (6 * 255 + 3) / 7 = 219 for
        // a0 = 255 and a1 = 0. Otherwise there are four steps plus a fixed 0 and 255.
        if (a0 > a1) {
            for (std::uint32_t i = 1; i < 7; ++i)
                alphas[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
        } else {
            for (std::uint32_t i = 1; i < 5; ++i)
                alphas[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
            alphas[6] = 0;
            alphas[7] = 255;
        }
        // Sixteen 3-bit indices packed into 48 bits across six bytes.
        std::uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            out[i] = (out[i] & 0xFFFFFFu) | alphas[(bits >> (3 * i)) & 7] << 24;
        return;
    }
    // Uncompressed data never reaches here from DecodeDdsFace, which returns before its block
    // path.
    case DdsCompression::None:
        return;
    }
}

bool Fail(std::string& error, const char* why)
{
    error = why;
    return false;
}

} // namespace

bool IsDds(const void* data, std::size_t size)
{
    return size >= 4 && Read32(static_cast<const std::uint8_t*>(data)) == kMagic;
}

bool ReadDdsHeader(const void* data, std::size_t size, DdsLayout& layout, std::string& error)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!IsDds(data, size))
        return Fail(error, "not a DDS file");
    // Needs the magic plus the whole header before any field is read.
    if (size < 4 + kHeaderSize)
        return Fail(error, "DDS header truncated");
    const std::uint8_t* h = bytes + 4;
    // The header size and the pixel-format size (32) are checked so that a misaligned header is
    // rejected.
    if (Read32(h) != kHeaderSize || Read32(h + 72) != 32)
        return Fail(error, "DDS header sizes are wrong");
    const std::uint32_t flags = Read32(h + 4);
    layout.height = Read32(h + 8);
    layout.width = Read32(h + 12);
    const std::uint32_t mipCount = Read32(h + 24);
    const std::uint32_t pixelFlags = Read32(h + 76);
    const std::uint32_t fourCC = Read32(h + 80);
    layout.bitCount = Read32(h + 84);
    for (int i = 0; i < 4; ++i)
        layout.masks[i] = Read32(h + 88 + 4 * i);
    const std::uint32_t caps2 = Read32(h + 108);

    if (layout.width == 0 || layout.height == 0 || layout.width > kMaxEdge || layout.height > kMaxEdge)
        return Fail(error, "DDS size out of range");
    if (caps2 & kCaps2Volume)
        return Fail(error, "DDS volume textures are not supported");
    layout.cube = (caps2 & kCaps2Cube) != 0;
    if (layout.cube && ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || layout.width != layout.height))
        return Fail(error, "DDS cube map lacks faces or is not square");

    // Counts the levels down to 1x1: 256x64 gives 9.
    std::uint32_t fullChain = 1;
    for (std::uint32_t w = layout.width, ht = layout.height; w > 1 || ht > 1; ++fullChain) {
        w = std::max(1u, w / 2);
        ht = std::max(1u, ht / 2);
    }
    // The stored count is used only when its flag is set and it is non-zero.
    layout.levels = (flags & kFlagMipCount) && mipCount > 0 ? mipCount : 1;
    if (layout.levels > fullChain)
        return Fail(error, "DDS mip count larger than the chain");

    layout.compression = DdsCompression::None;
    if (pixelFlags & kPixelFourCC) {
        if (fourCC == FourCC('D', 'X', 'T', '1'))
            layout.compression = DdsCompression::Dxt1;
        else if (fourCC == FourCC('D', 'X', 'T', '3'))
            layout.compression = DdsCompression::Dxt3;
        else if (fourCC == FourCC('D', 'X', 'T', '5'))
            layout.compression = DdsCompression::Dxt5;
        else
            return Fail(error, "DDS compression not supported");
    } else if (pixelFlags & (kPixelRgb | kPixelLuminance | kPixelAlphaOnly)) {
        // Only whole bytes are accepted, because DecodeDdsFace reads bitCount / 8 bytes per texel.
        if (layout.bitCount != 8 && layout.bitCount != 16 && layout.bitCount != 24 && layout.bitCount != 32)
            return Fail(error, "DDS bit count not supported");
        // The alpha mask is dropped unless the format declares alpha, so Channel makes those
        // texels opaque.
        if (!(pixelFlags & (kPixelAlphaPixels | kPixelAlphaOnly)))
            layout.masks[3] = 0;
        layout.luminance = (pixelFlags & kPixelLuminance) != 0;
        layout.alphaOnly = (pixelFlags & kPixelAlphaOnly) != 0 && !(pixelFlags & (kPixelRgb | kPixelLuminance));
    } else {
        return Fail(error, "DDS pixel format not supported");
    }

    // Every level of every face must lie inside the data.
    std::uint64_t offset = 4 + kHeaderSize;
    // Faces lie one after another, each with its full mip chain; only each face's start is
    // recorded.
    const int faces = layout.cube ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
        layout.faceOffsets[face] = offset;
        std::uint32_t w = layout.width, ht = layout.height;
        for (std::uint32_t level = 0; level < layout.levels; ++level) {
            offset += LevelBytes(layout, w, ht);
            w = std::max(1u, w / 2);
            ht = std::max(1u, ht / 2);
        }
    }
    // The offset is 64-bit, so the total cannot wrap before it is compared with the size.
    if (offset > size)
        return Fail(error, "DDS data shorter than its header says");
    return true;
}

std::uint64_t LevelBytes(const DdsLayout& layout, std::uint32_t width, std::uint32_t height)
{
    if (layout.compression != DdsCompression::None) {
        // Partial blocks round up to at least one block: 5x3 in DXT1 is 2x1 blocks, which is 16
        // bytes.
        const std::uint64_t blocks =
            std::max(1u, (width + 3) / 4) * static_cast<std::uint64_t>(std::max(1u, (height + 3) / 4));
        return blocks * (layout.compression == DdsCompression::Dxt1 ? 8 : 16);
    }
    return static_cast<std::uint64_t>(width) * height * (layout.bitCount / 8);
}

bool DecodeDdsFace(const void* data, std::size_t size, const DdsLayout& layout, int face, Image& image,
                   std::string& error)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint64_t offset = layout.faceOffsets[face];
    // Rechecks that the top level fits, since the layout is passed in separately from the bytes.
    if (offset + LevelBytes(layout, layout.width, layout.height) > size)
        return Fail(error, "DDS data shorter than its header says");
    const std::uint8_t* p = bytes + offset;
    const int w = static_cast<int>(layout.width), h = static_cast<int>(layout.height);
    image.width = w;
    image.height = h;
    image.texels.assign(static_cast<std::size_t>(w) * h, 0);
    if (layout.compression != DdsCompression::None) {
        const int blockBytes = layout.compression == DdsCompression::Dxt1 ? 8 : 16;
        std::uint32_t block[16];
        // Edge blocks are decoded whole, but texels beyond the width or height are not stored.
        for (int by = 0; by < (h + 3) / 4; ++by) {
            for (int bx = 0; bx < (w + 3) / 4; ++bx) {
                DecodeBlock(p, layout.compression, block);
                p += blockBytes;
                for (int y = 0; y < 4 && by * 4 + y < h; ++y)
                    for (int x = 0; x < 4 && bx * 4 + x < w; ++x)
                        image.texels[static_cast<std::size_t>(by * 4 + y) * w + bx * 4 + x] = block[y * 4 + x];
            }
        }
        return true;
    }
    const int texelBytes = static_cast<int>(layout.bitCount / 8);
    for (std::size_t i = 0; i < image.texels.size(); ++i, p += texelBytes) {
        std::uint32_t texel = 0;
        for (int b = 0; b < texelBytes; ++b)
            texel |= static_cast<std::uint32_t>(p[b]) << (8 * b);
        const std::uint32_t a = Channel(texel, layout.masks[3], 255);
        std::uint32_t r, g, b;
        if (layout.alphaOnly) {
            r = g = b = 0;
        } else if (layout.luminance) {
            // Luminance takes its value from the first mask and copies it to all three colours.
            r = g = b = Channel(texel, layout.masks[0], 0);
        } else {
            r = Channel(texel, layout.masks[0], 0);
            g = Channel(texel, layout.masks[1], 0);
            b = Channel(texel, layout.masks[2], 0);
        }
        image.texels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return true;
}

} // namespace Platform
