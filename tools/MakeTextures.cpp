// Makes the sample game's start-up textures: the loading screen's picture and
// bar, the placeholder that stands in for a texture that cannot be loaded,
// and the game window's icon.
//   make_textures <Data/Textures folder>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> rgba;
    void Set(int x, int y, std::uint32_t argb)
    {
        std::uint8_t* texel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        texel[0] = static_cast<std::uint8_t>(argb >> 16);
        texel[1] = static_cast<std::uint8_t>(argb >> 8);
        texel[2] = static_cast<std::uint8_t>(argb);
        texel[3] = static_cast<std::uint8_t>(argb >> 24);
    }
};

Picture Make(int width, int height)
{
    return Picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
}

bool WriteTga(const std::string& path, const Picture& picture)
{
    return stbi_write_tga(path.c_str(), picture.width, picture.height, 4, picture.rgba.data()) != 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_textures <Data/Textures folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    stbi_write_tga_with_rle = 0;

    // Magenta and black squares: unmistakable wherever a texture is missing.
    Picture error = Make(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            error.Set(x, y, ((x / 4 + y / 4) % 2) ? 0xFF000000u : 0xFFFF00FFu);

    // One orange step of the progress bar, repeated once per percent.
    Picture bar = Make(4, 1);
    for (int x = 0; x < 4; ++x)
        bar.Set(x, 0, 0xFFFF8000u);

    // The publisher's picture: a blue left half and a green right half over
    // the three quarters the loading screen shows, grey below.
    Picture publisher = Make(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            publisher.Set(x, y, y >= 192 ? 0xFF808080u : (x < 128 ? 0xFF2040C0u : 0xFF30A040u));
    // The icon: an orange wheel with a dark hub on a clear ground.
    Picture icon = Make(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = 2 * x - 31;
            const int dy = 2 * y - 31;
            const int distance = dx * dx + dy * dy;
            icon.Set(x, y, distance < 100 ? 0xFF202020u : distance < 30 * 30 ? 0xFFFF8000u : 0x00000000u);
        }
    const bool written =
        WriteTga(folder + "/error.tga", error) && WriteTga(folder + "/load.tga", bar) &&
        WriteTga(folder + "/icon.tga", icon) &&
        // Images are recognised by their content, so the picture keeps
        // its name while being stored losslessly.
        stbi_write_png((folder + "/publisher.jpg").c_str(), 256, 256, 4, publisher.rgba.data(), 256 * 4) != 0;
    if (!written) {
        std::fprintf(stderr, "make_textures: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
