#pragma once

#include "Platform/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Textures from image files held in memory. PNG is decoded by libpng, JPEG
// by libjpeg-turbo, TGA and BMP by stb_image behind our own size checks;
// DDS (uncompressed, DXT1/3/5, 2D and cube) by our own reader. The format is found from the content, never from a file
// name.
namespace Platform {

// "Choose for me": the image's own size rounded up to powers of two, or the
// full mip chain.
constexpr int kImageDefault = -1;

namespace ImageFilter {
enum : std::uint32_t {
    None = 1,
    Point = 2,
    Linear = 3,
    Triangle = 4,
    Box = 5,
    Dither = 0x80000,
    Default = 0xFFFFFFFFu,
};
}

enum class ImageFileFormat : std::uint32_t { Bmp, Jpg, Tga, Png, Dds };

struct ImageInfo {
    int width = 0; // of the image in the file
    int height = 0;
    int mipLevels = 1; // stored in the file
    PixelFormat format = PixelFormat::A8R8G8B8;
    ResourceType resourceType = ResourceType::Texture;
    ImageFileFormat fileFormat = ImageFileFormat::Bmp;
};

// One picture as texels 0xAARRGGBB, whose bytes lie in memory as B, G, R, A.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> texels; // row after row, top row first
    std::uint32_t At(int x, int y) const { return texels[static_cast<std::size_t>(y) * width + x]; }
};

// A decoded file: one image, or six faces of a cube (+x, -x, +y, -y, +z, -z).
struct DecodedImage {
    ImageInfo info;
    std::vector<Image> faces;
};

// Decodes the most detailed level of every face. On failure returns
// GFXERR_INVALIDDATA and says why in `error`.
HRESULT DecodeImage(const void* data, std::size_t size, DecodedImage& decoded, std::string& error);

// Rescales with a tent filter (`filter` Point or None samples the nearest texel).
Image ResizeImage(const Image& source, int width, int height, std::uint32_t filter = ImageFilter::Triangle);
// The next mip level: each texel the mean of a 2x2 box.
Image HalveImage(const Image& source);
int RoundUpToPowerOfTwo(int value);

// Creates a texture from a file's bytes. `width`, `height`, `mipLevels` may
// be kImageDefault (or 0). Formats: Unknown (= A8R8G8B8), A8R8G8B8,
// X8R8G8B8. A texel equal to a non-zero `colorKey` becomes transparent black.
HRESULT LoadTextureFromMemory(IGraphicsDevice* device, const void* data, std::size_t size, int width, int height,
                              int mipLevels, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                              std::uint32_t filter, std::uint32_t mipFilter, std::uint32_t colorKey, ImageInfo* info,
                              GraphicsPtr<ITexture>& texture);

// The same for cube textures: a cube DDS gives its six faces; a flat image
// is used for all six.
HRESULT LoadCubeTextureFromMemory(IGraphicsDevice* device, const void* data, std::size_t size, int edge, int mipLevels,
                                  std::uint32_t usage, PixelFormat format, ResourcePool pool, std::uint32_t filter,
                                  std::uint32_t mipFilter, std::uint32_t colorKey, ImageInfo* info,
                                  GraphicsPtr<ICubeTexture>& texture);

} // namespace Platform
