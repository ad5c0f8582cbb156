#include "Platform/ImageCodecs.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

namespace Platform {

namespace {

// The library reports a fatal error by a call that must not return: it
// jumps back to ReadJpeg. Warnings (a truncated or damaged stream, which the
// library would otherwise fill with grey) are kept and fail the decode.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool warned;
};

[[noreturn]] void OnJpegError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->manager.format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level < 0 && !errors->warned) {
        errors->warned = true;
        errors->manager.format_message(info, errors->message);
    }
}

// Where the decoded texels go: owned by the caller, so nothing in the frame
// that the library jumps out of has a destructor to skip.
struct JpegTarget {
    std::uint32_t* (*allocate)(void* context, int width, int height);
    void* context;
};

// Plain C-style code only: no object with a destructor may live in this
// frame, since a library error leaves it by longjmp. The library's own
// memory is released by jpeg_destroy_decompress on every path.
bool ReadJpeg(const std::uint8_t* bytes, std::size_t size, const JpegTarget& target, char (&message)[JMSG_LENGTH_MAX])
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnJpegError;
    errors.manager.emit_message = OnJpegMessage;
    errors.message[0] = '\0';
    errors.warned = false;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, sizeof message, "%s", errors.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxImageSide ||
        info.image_height > kMaxImageSide) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, sizeof message, "JPEG image size out of range");
        return false;
    }
    // B, G, R, A in memory: texels 0xAARRGGBB with opaque alpha.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    std::uint32_t* texels =
        target.allocate(target.context, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    if (!texels) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, sizeof message, "no memory for the JPEG image");
        return false;
    }
    while (info.output_scanline < info.output_height && !errors.warned) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(texels + static_cast<std::size_t>(info.output_scanline) * info.output_width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (!errors.warned)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors.warned) {
        std::snprintf(message, sizeof message, "%s", errors.message);
        return false;
    }
    return true;
}

} // namespace

bool DecodeJpeg(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error)
{
    Image decoded;
    const JpegTarget target{[](void* context, int width, int height) -> std::uint32_t* {
                                auto* result = static_cast<Image*>(context);
                                try {
                                    result->texels.resize(static_cast<std::size_t>(width) * height);
                                } catch (const std::bad_alloc&) {
                                    return nullptr;
                                }
                                result->width = width;
                                result->height = height;
                                return result->texels.data();
                            },
                            &decoded};
    char message[JMSG_LENGTH_MAX] = {};
    if (!ReadJpeg(bytes, size, target, message)) {
        error = message[0] ? message : "cannot decode the JPEG image";
        return false;
    }
    image = std::move(decoded);
    return true;
}

} // namespace Platform
