/*
 * Decodes image files into 32-bit ARGB pictures and loads them into textures through a device.
 * DecodeImage detects the format, passes DDS, PNG and JPEG data to their own decoders, and passes
 * BMP and TGA to stb_image after checking that the file holds the bytes its header declares. The
 * resize and halving helpers rescale these pictures. The two loaders decode the data, settle the
 * texture size and level count against the device limits, create the texture, and write every
 * level by locking it, copying rows, halving the picture and unlocking. A texture reaches the
 * caller only after every level has been written.
 */
#include "Platform/Image.h"

#include "Platform/ImageCodecs.h"
#include "Platform/ImageDds.h"
#include "Platform/System.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
// The decoder is compiled here in memory-only form, limited to BMP and TGA, and refuses any side
// above this limit.
#define STBI_MAX_DIMENSIONS 16384 // kMaxImageSide
#include <stb_image.h>

namespace Platform {

namespace {

bool StartsWith(const std::uint8_t* bytes, std::size_t size, const char* magic, std::size_t length)
{
    // Data shorter than the signature never matches.
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

ImageFileFormat GuessFileFormat(const std::uint8_t* bytes, std::size_t size)
{
    // The PNG, JPEG and BMP signatures are tested in that order.
    if (StartsWith(bytes, size, "\x89PNG", 4))
        return ImageFileFormat::Png;
    if (StartsWith(bytes, size, "\xFF\xD8", 2))
        return ImageFileFormat::Jpg;
    if (StartsWith(bytes, size, "BM", 2))
        return ImageFileFormat::Bmp;
    // Anything unrecognised, including damaged files in other formats, is handed to the TGA
    // decoder, which rejects it if it cannot parse it.
    return ImageFileFormat::Tga; // the one format without a signature
}

std::uint32_t Little16(const std::uint8_t* p)
{
    return p[0] | p[1] << 8;
}
std::uint32_t Little32(const std::uint8_t* p)
{
    return Little16(p) | Little16(p + 2) << 16;
}

// stb_image reads zeros past the end of a short file, so an uncompressed
// TGA or BMP is measured against its header first: a truncated file is a
// failure, not a picture padded with black.
bool UncompressedDataFits(const std::uint8_t* bytes, std::size_t size, ImageFileFormat format, std::string& error)
{
    // needed stays 0 for any layout this function does not measure, and such data passes to the
    // decoder unchecked.
    std::uint64_t needed = 0;
    // A TGA shorter than its fixed 18-byte header fails at once.
    if (format == ImageFileFormat::Tga && size < 18) {
        needed = 18;
    } else if (format == ImageFileFormat::Tga) {
        const std::uint32_t type = bytes[2];
        // The start offset skips the 18-byte header, the ID field whose length is the first byte,
        // and the colour map. The colour map's size is its entry count times the entry size
        // rounded up to whole bytes.
        const std::uint64_t colorMap = bytes[1] ? Little16(bytes + 5) * ((bytes[7] + 7u) / 8) : 0;
        const std::uint64_t texels = std::uint64_t{Little16(bytes + 12)} * Little16(bytes + 14);
        const std::uint64_t texelBytes = (bytes[16] + 7u) / 8;
        const std::uint64_t start = 18 + bytes[0] + colorMap;
        if (type == 9 || type == 10 || type == 11) {
            // Run-length data has no size up front, but each packet of at
            // least one byte and one texel yields at most 128 texels: a tiny
            // file must not claim a huge picture and be decoded at length.
            const std::uint64_t packets = size > start ? (size - start) / (1 + texelBytes) : 0;
            // With 100 bytes after the header and 3-byte texels there are at most 25 packets,
            // which allows at most 3200 texels. A 64x64 picture therefore fails, because needed is
            // set just past the end of the file.
            needed = texels > packets * 128 ? size + 1 : 0;
        } else if (type == 1 || type == 2 || type == 3) {
            // The remaining TGA types store texels in full. Any other type leaves needed at 0.
            needed = start + texels * texelBytes;
        }
    } else if (format == ImageFileFormat::Bmp && size >= 26 && Little32(bytes + 14) == 12) {
        // The oldest header: 16-bit sizes and never any compression.
        const std::uint64_t rowBytes = (std::uint64_t{Little16(bytes + 18)} * Little16(bytes + 24) + 31) / 32 * 4;
        // The row size is the width times the bit count, rounded up to whole 32-bit words. Ten
        // 24-bit texels make 240 bits, rounded up to 256 bits, which is 32 bytes. The requirement
        // is the pixel-data offset plus one row per line.
        needed = Little32(bytes + 10) + rowBytes * Little16(bytes + 20);
    } else if (format == ImageFileFormat::Bmp && size >= 30) {
        const std::uint32_t headerSize = Little32(bytes + 14);
        // Headers too short to carry a compression field are passed to the decoder unmeasured.
        if (headerSize < 40 || size < 34)
            return true;
        const std::uint32_t compression = Little32(bytes + 30);
        // Only compression values 0 and 3 are measured; any other value is left to the decoder.
        if (compression != 0 && compression != 3)
            return true;
        const auto width = static_cast<std::int32_t>(Little32(bytes + 18));
        const auto height = static_cast<std::int32_t>(Little32(bytes + 22));
        const std::uint64_t bits = Little16(bytes + 28);
        // Height is negative for a top-down BMP, so both sides are taken as absolute values in 64
        // bits. This keeps a size of INT_MIN from overflowing.
        const std::uint64_t rowBytes =
            (std::uint64_t{static_cast<std::uint32_t>(std::abs(std::int64_t{width}))} * bits + 31) / 32 * 4;
        needed = Little32(bytes + 10) + rowBytes * static_cast<std::uint64_t>(std::abs(std::int64_t{height}));
    }
    if (needed > size) {
        error = "image data shorter than its header says";
        return false;
    }
    return true;
}

std::uint32_t Channel(std::uint32_t texel, int shift)
{
    return (texel >> shift) & 0xFF;
}

// Tent-filtered sample at a fractional position, edges clamped.
std::uint32_t Sample(const Image& image, float x, float y)
{
    // The texel at the floor of the position and its right and lower neighbours are blended by the
    // fractional parts. Neighbours past an edge are clamped onto it.
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    const int x0 = std::clamp(static_cast<int>(fx), 0, image.width - 1);
    const int y0 = std::clamp(static_cast<int>(fy), 0, image.height - 1);
    const int x1 = std::clamp(static_cast<int>(fx) + 1, 0, image.width - 1);
    const int y1 = std::clamp(static_cast<int>(fy) + 1, 0, image.height - 1);
    const std::uint32_t c00 = image.At(x0, y0), c10 = image.At(x1, y0), c01 = image.At(x0, y1), c11 = image.At(x1, y1);
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float top = Channel(c00, shift) * (1 - tx) + Channel(c10, shift) * tx;
        const float bottom = Channel(c01, shift) * (1 - tx) + Channel(c11, shift) * tx;
        const float value = top * (1 - ty) + bottom * ty;
        // Each channel is rounded to the nearest integer and clamped to 0..255 before it is put
        // back in place.
        result |= static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L)) << shift;
    }
    return result;
}

int ResolveLevels(int requested, int width, int height)
{
    // The full chain is counted the same way as in FullChainLevels. A request of 0 or less means
    // the full chain, and a larger request is cut down to it.
    int full = 1;
    for (int w = width, h = height; w > 1 || h > 1; ++full) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    if (requested <= 0)
        return full;
    return std::min(requested, full);
}

int ResolveSize(int requested, int imageSize, int maximum)
{
    // A size of 0 or less follows the picture, rounded up to a power of two. A 300x200 picture
    // gives 512x256, and either side is then capped at the device maximum.
    const int size = requested <= 0 ? RoundUpToPowerOfTwo(imageSize) : requested;
    return std::min(size, maximum);
}

// The picture at its final size, with the colour key applied.
Image PrepareTop(const Image& source, int width, int height, std::uint32_t filter, std::uint32_t colorKey)
{
    Image image = source;
    // A colour key of 0 means no key. Matching texels become transparent black before any
    // resizing, so filtered edges blend toward transparency.
    if (colorKey != 0) {
        for (std::uint32_t& texel : image.texels) {
            if (texel == colorKey)
                texel = 0;
        }
    }
    if (image.width != width || image.height != height)
        image = ResizeImage(image, width, height, filter);
    return image;
}

void WriteLevel(const Image& image, const LockedRect& locked)
{
    // Rows are copied four bytes per texel to each row start given by the lock's pitch. The target
    // format must therefore be a 32-bit one, which CheckTarget ensures.
    auto* row = static_cast<std::uint8_t*>(locked.bits);
    for (int y = 0; y < image.height; ++y, row += locked.pitch)
        std::memcpy(row, &image.texels[static_cast<std::size_t>(y) * image.width], image.width * 4u);
}

bool CheckTarget(PixelFormat& format)
{
    // Unknown is settled to A8R8G8B8 through the reference. Only the two 32-bit formats that
    // WriteLevel can fill are accepted.
    if (format == PixelFormat::Unknown)
        format = PixelFormat::A8R8G8B8;
    return format == PixelFormat::A8R8G8B8 || format == PixelFormat::X8R8G8B8;
}

// Fills every level of an image from its top level, halving as it goes.
template <typename Lock, typename Unlock>
HRESULT FillLevels(Image level, int levels, std::uint32_t mipFilter, Lock lock, Unlock unlock)
{
    // The picture is taken by value and halved in place before each level after the first. A
    // failed lock or unlock ends the fill with that result, and the remaining levels are left
    // unwritten.
    for (int i = 0; i < levels; ++i) {
        if (i > 0)
            level = HalveImage(level, mipFilter);
        LockedRect locked;
        HRESULT hr = lock(i, locked);
        if (FAILED(hr))
            return hr;
        WriteLevel(level, locked);
        hr = unlock(i);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace

int RoundUpToPowerOfTwo(int value)
{
    int result = 1;
    // The doubling stops at 2^30, so very large values cannot overflow. 300 gives 512, and any
    // value of 1 or less gives 1.
    while (result < value && result <= INT_MAX / 2)
        result *= 2;
    return result;
}

HRESULT DecodeImage(const void* data, std::size_t size, DecodedImage& decoded, std::string& error)
{
    // The outputs are cleared first, so a failure never leaves part of an earlier result behind.
    decoded = DecodedImage();
    error.clear();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!data || size == 0) {
        error = "no image data";
        return GFXERR_INVALIDDATA;
    }
    // DDS is recognised before the size limit applies. A cube DDS yields six faces, and every
    // other file yields one.
    if (IsDds(data, size)) {
        DdsLayout layout;
        if (!ReadDdsHeader(data, size, layout, error))
            return GFXERR_INVALIDDATA;
        decoded.info.width = static_cast<int>(layout.width);
        decoded.info.height = static_cast<int>(layout.height);
        decoded.info.mipLevels = static_cast<int>(layout.levels);
        decoded.info.fileFormat = ImageFileFormat::Dds;
        decoded.info.resourceType = layout.cube ? ResourceType::CubeTexture : ResourceType::Texture;
        decoded.faces.resize(layout.cube ? 6 : 1);
        for (std::size_t face = 0; face < decoded.faces.size(); ++face) {
            if (!DecodeDdsFace(data, size, layout, static_cast<int>(face), decoded.faces[face], error))
                return GFXERR_INVALIDDATA;
        }
        return S_OK;
    }
    // stb_image takes its length as an int, so anything larger is refused before that decoder is
    // reached.
    if (size > static_cast<std::size_t>(INT_MAX)) {
        error = "image too large";
        return GFXERR_INVALIDDATA;
    }
    const ImageFileFormat fileFormat = GuessFileFormat(bytes, size);
    decoded.info.fileFormat = fileFormat;
    if (fileFormat == ImageFileFormat::Png || fileFormat == ImageFileFormat::Jpg) {
        Image image;
        const bool ok = fileFormat == ImageFileFormat::Png ? DecodePng(bytes, size, image, error)
                                                           : DecodeJpeg(bytes, size, image, error);
        // The result is cleared again on failure, because the info fields were already filled in.
        if (!ok) {
            decoded = DecodedImage();
            return GFXERR_INVALIDDATA;
        }
        decoded.info.width = image.width;
        decoded.info.height = image.height;
        decoded.faces.push_back(std::move(image));
        return S_OK;
    }
    // The truncation check runs before decoding, so a short BMP or TGA fails here instead of being
    // decoded with zero-filled data.
    if (!UncompressedDataFits(bytes, size, fileFormat, error))
        return GFXERR_INVALIDDATA;
    int width = 0, height = 0, channels = 0;
    // Four channels are always requested, whatever the file stores, so every texel arrives as RGBA
    // bytes.
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        error = reason ? reason : "cannot decode the image";
        return GFXERR_INVALIDDATA;
    }
    Image image;
    image.width = width;
    image.height = height;
    image.texels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < image.texels.size(); ++i) {
        const stbi_uc* p = pixels + 4 * i;
        // The RGBA bytes are packed as 0xAARRGGBB.
        image.texels[i] = static_cast<std::uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
    }
    stbi_image_free(pixels);
    decoded.info.width = width;
    decoded.info.height = height;
    decoded.faces.push_back(std::move(image));
    return S_OK;
}

Image ResizeImage(const Image& source, int width, int height, std::uint32_t filter)
{
    Image result;
    result.width = width;
    result.height = height;
    result.texels.resize(static_cast<std::size_t>(width) * height);
    // An empty source yields a picture of the requested size filled with zeros.
    if (source.texels.empty())
        return result;
    // Point and None both take the nearest texel. Every other filter is bilinear.
    const bool nearest = filter == ImageFilter::Point || filter == ImageFilter::None;
    const float sx = static_cast<float>(source.width) / width;
    const float sy = static_cast<float>(source.height) / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Texel centres map onto texel centres.
            const float u = (x + 0.5f) * sx - 0.5f;
            const float v = (y + 0.5f) * sy - 0.5f;
            std::uint32_t& out = result.texels[static_cast<std::size_t>(y) * width + x];
            if (nearest) {
                out = source.At(std::clamp(static_cast<int>(std::lround(u)), 0, source.width - 1),
                                std::clamp(static_cast<int>(std::lround(v)), 0, source.height - 1));
            } else {
                out = Sample(source, u, v);
            }
        }
    }
    return result;
}

Image HalveImage(const Image& source, std::uint32_t filter)
{
    Image result;
    // Each side is halved but kept at least 1, so a 1x1 picture stays 1x1.
    result.width = std::max(1, source.width / 2);
    result.height = std::max(1, source.height / 2);
    result.texels.resize(static_cast<std::size_t>(result.width) * result.height);
    if (source.texels.empty())
        return result;
    // Only the low 16 bits of the filter select the kind, so any flags in the higher bits do not
    // stop the tent filter from being chosen. Default is excluded explicitly.
    if (filter != ImageFilter::Default && (filter & 0xFFFF) == ImageFilter::Triangle) {
        // Four texels on each axis are weighted 1, 3, 3 and 1, starting one texel before the pair.
        // The weights in both axes sum to 8 x 8 = 64.
        static const std::uint32_t kTent[4] = {1, 3, 3, 1};
        for (int y = 0; y < result.height; ++y) {
            for (int x = 0; x < result.width; ++x) {
                std::uint32_t sums[4] = {};
                for (int j = 0; j < 4; ++j) {
                    const int sy = std::clamp(2 * y - 1 + j, 0, source.height - 1);
                    for (int i = 0; i < 4; ++i) {
                        const int sx = std::clamp(2 * x - 1 + i, 0, source.width - 1);
                        const std::uint32_t texel = source.At(sx, sy);
                        for (int c = 0; c < 4; ++c)
                            sums[c] += kTent[i] * kTent[j] * Channel(texel, 8 * c);
                    }
                }
                std::uint32_t out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= ((sums[c] + 32) / 64) << (8 * c);
                result.texels[static_cast<std::size_t>(y) * result.width + x] = out;
            }
        }
        return result;
    }
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            // Otherwise each output texel is the box average of a 2x2 block, with the second texel
            // clamped at an odd edge.
            const int x0 = std::min(2 * x, source.width - 1), x1 = std::min(2 * x + 1, source.width - 1);
            const int y0 = std::min(2 * y, source.height - 1), y1 = std::min(2 * y + 1, source.height - 1);
            const std::uint32_t c[4] = {source.At(x0, y0), source.At(x1, y0), source.At(x0, y1), source.At(x1, y1)};
            std::uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const std::uint32_t sum =
                    Channel(c[0], shift) + Channel(c[1], shift) + Channel(c[2], shift) + Channel(c[3], shift);
                // Adding 2 before dividing by 4 rounds the average to nearest.
                out |= ((sum + 2) / 4) << shift;
            }
            result.texels[static_cast<std::size_t>(y) * result.width + x] = out;
        }
    }
    return result;
}

// What both texture loaders do first: check the request (settling the
// format), decode the bytes and read the device's limits.
static HRESULT DecodeForDevice(IGraphicsDevice* device, const void* data, std::size_t size, PixelFormat& format,
                               ResourcePool pool, ImageInfo* info, DecodedImage& decoded, DeviceCaps& caps)
{
    // A null device, a format other than the two 32-bit ones, and the default pool are all refused
    // before any decoding.
    if (!device || !CheckTarget(format) || pool == ResourcePool::Default)
        return GFXERR_INVALIDCALL;
    std::string error;
    HRESULT hr = DecodeImage(data, size, decoded, error);
    if (FAILED(hr))
        return hr;
    if (info)
        *info = decoded.info;
    // The caps supply the size limits that the loaders clamp to.
    device->GetDeviceCaps(caps);
    return S_OK;
}

HRESULT LoadTextureFromMemory(IGraphicsDevice* device, const void* data, std::size_t size, int width, int height,
                              int mipLevels, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                              std::uint32_t filter, std::uint32_t mipFilter, std::uint32_t colorKey, ImageInfo* info,
                              GraphicsPtr<ITexture>& texture)
{
    // The output is cleared first, so it stays null on every failure path.
    texture.Reset();
    DecodedImage decoded;
    DeviceCaps caps;
    HRESULT hr = DecodeForDevice(device, data, size, format, pool, info, decoded, caps);
    if (FAILED(hr))
        return hr;
    // For a DDS file only its first face is loaded.
    const Image& source = decoded.faces[0];
    const int w = ResolveSize(width, source.width, caps.maxTextureWidth);
    const int h = ResolveSize(height, source.height, caps.maxTextureHeight);
    const int levels = ResolveLevels(mipLevels, w, h);
    GraphicsPtr<ITexture> created;
    hr = device->CreateTexture(w, h, levels, usage, format, pool, created);
    if (FAILED(hr))
        return hr;
    // The top level is keyed and resized once, and FillLevels then derives the smaller levels from
    // it.
    hr = FillLevels(
        PrepareTop(source, w, h, filter, colorKey), levels, mipFilter,
        [&](int level, LockedRect& locked) { return created->LockRect(level, locked, 0); },
        [&](int level) { return created->UnlockRect(level); });
    if (FAILED(hr))
        return hr;
    // Only after every level has been written does the caller receive the texture. On failure the
    // new texture is left to be released with the local pointer.
    texture = created;
    return S_OK;
}

HRESULT LoadCubeTextureFromMemory(IGraphicsDevice* device, const void* data, std::size_t size, int edge, int mipLevels,
                                  std::uint32_t usage, PixelFormat format, ResourcePool pool, std::uint32_t filter,
                                  std::uint32_t mipFilter, std::uint32_t colorKey, ImageInfo* info,
                                  GraphicsPtr<ICubeTexture>& texture)
{
    texture.Reset();
    DecodedImage decoded;
    DeviceCaps caps;
    HRESULT hr = DecodeForDevice(device, data, size, format, pool, info, decoded, caps);
    if (FAILED(hr))
        return hr;
    const Image& first = decoded.faces[0];
    // Each face is the longer side squared: a strip of a picture would cost
    // seconds and megabytes for nothing a cube can show.
    const int shorter = std::min(first.width, first.height);
    const int longer = std::max(first.width, first.height);
    // A 512x200 picture is refused because 512 exceeds 400, while a 512x256 picture is accepted.
    if (longer > 2 * shorter) {
        Report("A cube texture needs a picture about square: %dx%d has one side more than twice the other\n",
               first.width, first.height);
        return GFXERR_INVALIDDATA;
    }
    // The cube edge follows the longer side of the first face.
    const int e = ResolveSize(edge, std::max(first.width, first.height), caps.maxTextureWidth);
    const int levels = ResolveLevels(mipLevels, e, e);
    GraphicsPtr<ICubeTexture> created;
    hr = device->CreateCubeTexture(e, levels, usage, format, pool, created);
    if (FAILED(hr))
        return hr;
    for (int face = 0; face < 6; ++face) {
        // A cube DDS supplies its six faces in order. A single picture is repeated on all six.
        const Image& source = decoded.faces[decoded.faces.size() == 6 ? static_cast<std::size_t>(face) : 0];
        const auto cubeFace = static_cast<CubeFace>(face);
        hr = FillLevels(
            PrepareTop(source, e, e, filter, colorKey), levels, mipFilter,
            [&](int level, LockedRect& locked) { return created->LockRect(cubeFace, level, locked, 0); },
            [&](int level) { return created->UnlockRect(cubeFace, level); });
        if (FAILED(hr))
            return hr;
    }
    texture = created;
    return S_OK;
}

} // namespace Platform
