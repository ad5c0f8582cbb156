/*
 * Decodes a PNG held in memory into an Image of 0xAARRGGBB texels through libpng's simplified API.
 * PngReader owns the png_image so that every early return frees it. DecodePng reads the header,
 * checks the size, sizes the texel buffer, then has libpng fill it. The output image is written
 * only on success.
 */
#include "Platform/ImageCodecs.h"

#include <png.h>

#include <new>

namespace Platform {

namespace {

// The simplified API keeps the library's error jumps inside the library.
class PngReader {
public:
    // The struct is zeroed by its initializer before the version is set, as the simplified API
    // expects.
    PngReader() { m_image.version = PNG_IMAGE_VERSION; }
    ~PngReader() { png_image_free(&m_image); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_image& Get() { return m_image; }
    // Falls back to a generic text when libpng left no message.
    std::string Message() const { return m_image.message[0] ? m_image.message : "cannot decode the PNG image"; }

private:
    png_image m_image{};
};

} // namespace

bool DecodePng(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error)
{
    PngReader reader;
    png_image& png = reader.Get();
    if (!png_image_begin_read_from_memory(&png, bytes, size)) {
        error = reader.Message();
        return false;
    }
    if (png.width == 0 || png.height == 0 || png.width > kMaxImageSide || png.height > kMaxImageSide) {
        error = "PNG image size out of range";
        return false;
    }
    // B, G, R, A in memory: texels 0xAARRGGBB.
    png.format = PNG_FORMAT_BGRA;
    Image decoded;
    decoded.width = static_cast<int>(png.width);
    decoded.height = static_cast<int>(png.height);
    try {
        // A failed allocation reports an error instead of letting the exception escape.
        decoded.texels.resize(static_cast<std::size_t>(png.width) * png.height);
    } catch (const std::bad_alloc&) {
        error = "no memory for the PNG image";
        return false;
    }
    // A row stride of 0 lets libpng use rows packed back to back, width texels each, which is how
    // the vector is laid out.
    if (!png_image_finish_read(&png, nullptr, decoded.texels.data(), 0, nullptr)) {
        error = reader.Message();
        return false;
    }
    image = std::move(decoded);
    return true;
}

} // namespace Platform
