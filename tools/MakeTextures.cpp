// Makes the sample game's generated textures: the loading screen's picture
// and bar, the placeholder that stands in for a texture that cannot be
// loaded, the interface sheet, the lens flare's sprites, the game window's
// icon, the sky's dome, sun, moon and cloud atlas, the particles' puffs and
// flames, the scorch mark, the bike's shadow, the bloom's noise, and the
// shots' streak, plasma and explosion sheets and glow, and the bolt (a DDS
// file).
//   make_textures <Data/Textures folder>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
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
    std::uint32_t Get(int x, int y) const
    {
        const std::uint8_t* texel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return static_cast<std::uint32_t>(texel[3]) << 24 | static_cast<std::uint32_t>(texel[0]) << 16 |
               static_cast<std::uint32_t>(texel[1]) << 8 | texel[2];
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

// An uncompressed 32-bit DDS (A8R8G8B8, one level): the header's fields in
// little-endian order, then the texels as B, G, R, A bytes, rows from the top.
bool WriteDds(const std::string& path, const Picture& picture)
{
    std::vector<std::uint8_t> bytes;
    const auto put = [&bytes](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    bytes.insert(bytes.end(), {'D', 'D', 'S', ' '});
    put(124);                            // header size
    put(0x1 | 0x2 | 0x4 | 0x8 | 0x1000); // caps, height, width, pitch, pixel format
    put(height);
    put(width);
    put(width * 4); // pitch
    put(0);         // depth
    put(0);         // levels
    for (int i = 0; i < 11; ++i)
        put(0);
    put(32);          // pixel format size
    put(0x40 | 0x1);  // RGB with alpha
    put(0);           // no four-character code
    put(32);          // bits a texel
    put(0x00FF0000u); // red
    put(0x0000FF00u); // green
    put(0x000000FFu); // blue
    put(0xFF000000u); // alpha
    put(0x1000);      // a texture
    for (int i = 0; i < 4; ++i)
        put(0);
    for (std::size_t texel = 0; texel < picture.rgba.size(); texel += 4)
        bytes.insert(bytes.end(),
                     {picture.rgba[texel + 2], picture.rgba[texel + 1], picture.rgba[texel], picture.rgba[texel + 3]});
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A soft round spot: `colour` with an alpha falling from the centre to the
// rim of a circle of `radius` texels around (cx, cy).
std::uint32_t Spot(float x, float y, float cx, float cy, float radius, float hardness, std::uint32_t colour)
{
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / radius;
    const float a = std::clamp((1.0f - d) * hardness, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(a * 255.0f) << 24 | (colour & 0xFFFFFFu);
}

// A small lattice noise in 0..1, smooth enough for sky and cloud texture.
float Noise(int x, int y, int period)
{
    auto hash = [](int i, int j) {
        std::uint32_t h = static_cast<std::uint32_t>(i) * 374761393u + static_cast<std::uint32_t>(j) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
    };
    const int cell = 16;
    const int i = x / cell, j = y / cell;
    const float fx = static_cast<float>(x % cell) / cell, fy = static_cast<float>(y % cell) / cell;
    const int cells = period / cell;
    const float a = hash(i % cells, j % cells), b = hash((i + 1) % cells, j % cells);
    const float c = hash(i % cells, (j + 1) % cells), d = hash((i + 1) % cells, (j + 1) % cells);
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

std::uint32_t Grey(float level, float alpha = 1.0f)
{
    const auto v = static_cast<std::uint32_t>(std::clamp(level, 0.0f, 1.0f) * 255.0f);
    return static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24 | v << 16 | v << 8 | v;
}

bool WriteSkyTextures(const std::string& folder)
{
    // The dome: nearly white with faint streaks, so the ring colours show.
    Picture dome = Make(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            dome.Set(x, y, Grey(0.88f + 0.12f * Noise(x, y * 4, 128)));

    // The sun: a white-yellow disc in a glow that fades out at the rim.
    Picture sun = Make(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float d = std::sqrt((x - 31.5f) * (x - 31.5f) + (y - 31.5f) * (y - 31.5f));
            const std::uint32_t colour = d < 10.0f ? 0xFFFFFFF0u : Spot(x, y, 31.5f, 31.5f, 32.0f, 1.2f, 0xFFF0C0u);
            sun.Set(x, y, colour);
        }

    // The moon: a pale disc with darker patches, transparent around it.
    Picture moon = Make(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float d = std::sqrt((x - 31.5f) * (x - 31.5f) + (y - 31.5f) * (y - 31.5f));
            const float shade = 0.75f + 0.25f * Noise(x * 3, y * 3, 192);
            moon.Set(x, y, Grey(shade, std::clamp((28.0f - d) * 0.5f, 0.0f, 1.0f)));
        }

    // The clouds: a 4 x 4 atlas of soft white puffs, each cell different.
    Picture atlas = Make(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int cell = (y / 64) * 4 + x / 64;
            const float cx = 32.0f + static_cast<float>(cell % 3 - 1) * 4.0f;
            const float cy = 32.0f + static_cast<float>(cell % 5 - 2) * 3.0f;
            const float lx = static_cast<float>(x % 64), ly = static_cast<float>(y % 64);
            const float d = std::sqrt((lx - cx) * (lx - cx) + (ly - cy) * (ly - cy)) / 30.0f;
            const float lumps = 0.6f + 0.4f * Noise(x + cell * 64, y, 256);
            const float alpha = std::clamp((1.0f - d) * 1.6f * lumps, 0.0f, 1.0f);
            atlas.Set(x, y, Grey(0.85f + 0.15f * lumps, alpha));
        }
    return WriteTga(folder + "/sky.tga", dome) && WriteTga(folder + "/sun.tga", sun) &&
           WriteTga(folder + "/moon.tga", moon) && WriteTga(folder + "/cloud.tga", atlas);
}

// A soft round puff of one colour: opaque in the middle, clear at the rim,
// drawn into the cell at (left, top) of `size` texels.
void Puff(Picture& picture, int left, int top, int size, std::uint32_t rgb, float grain)
{
    const float centre = (size - 1) / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x - centre, y - centre) / centre;
            // A fixed ripple makes the puff look less like a disc.
            const float ripple = 1.0f - grain * 0.5f * (1.0f + std::sin(x * 1.7f + y * 2.3f));
            const float alpha = std::clamp((1.0f - d) * 1.6f, 0.0f, 1.0f) * ripple;
            picture.Set(left + x, top + y, static_cast<std::uint32_t>(alpha * 255.0f) << 24 | rgb);
        }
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
    // The interface sheet, 256 x 256: plain rectangles the layouts cut out,
    // 8 texels apart, each repeated one texel right and down so a quad's far
    // edge never samples its neighbour. Row 0: button normal (blue), over
    // (green) and pressed (red), 64 x 16 at x 0, 72 and 144; the background
    // (dark) at 216 and the cursor (yellow) at 240, 16 x 16. Row 24: the
    // boost bar (orange), the gold, silver and bronze medals, 16 x 16 at x 0,
    // 24, 48 and 72, and a translucent panel, 64 x 16 at 96.
    Picture sheet = Make(256, 256);
    const struct {
        int x, y, w, h;
        std::uint32_t argb;
    } regions[] = {{0, 0, 64, 16, 0xFF2050C0u},   {72, 0, 64, 16, 0xFF30A040u},  {144, 0, 64, 16, 0xFFC03020u},
                   {216, 0, 16, 16, 0xFF202830u}, {240, 0, 16, 16, 0xFFFFD000u}, {0, 24, 16, 16, 0xFFFF8000u},
                   {24, 24, 16, 16, 0xFFFFC020u}, {48, 24, 16, 16, 0xFFC0C0C8u}, {72, 24, 16, 16, 0xFFC07830u},
                   {96, 24, 64, 16, 0x80000000u}};
    for (const auto& region : regions)
        for (int y = region.y; y <= region.y + region.h && y < 256; ++y)
            for (int x = region.x; x <= region.x + region.w && x < 256; ++x)
                sheet.Set(x, y, region.argb);

    // The flare sprites, each a quarter of the sheet: a soft glow, a ring, a
    // small disc and a hexagon-like blot, white with the shape in alpha.
    Picture flares = Make(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int quarter = (y / 128) * 2 + x / 128;
            const float dx = static_cast<float>(x % 128) - 63.5f;
            const float dy = static_cast<float>(y % 128) - 63.5f;
            const float r = std::sqrt(dx * dx + dy * dy) / 64.0f;
            float a = 0;
            if (quarter == 0)
                a = r < 1 ? (1 - r) * (1 - r) : 0;
            else if (quarter == 1)
                a = std::fabs(r - 0.8f) < 0.1f ? 1 - std::fabs(r - 0.8f) * 10 : 0;
            else if (quarter == 2)
                a = r < 0.5f ? 1 : 0;
            else
                a = std::max(std::fabs(dx), std::fabs(dx) * 0.5f + std::fabs(dy) * 0.866f) < 56 ? 0.6f : 0;
            flares.Set(x, y, (static_cast<std::uint32_t>(a * 255) << 24) | 0xFFFFFFu);
        }

    // The icon: an orange wheel with a dark hub on a clear ground.
    Picture icon = Make(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = 2 * x - 31;
            const int dy = 2 * y - 31;
            const int distance = dx * dx + dy * dy;
            icon.Set(x, y, distance < 100 ? 0xFF202020u : distance < 30 * 30 ? 0xFFFF8000u : 0x00000000u);
        }

    Picture smoke = Make(32, 32);
    Puff(smoke, 0, 0, 32, 0xE0E0E0u, 0.3f);
    Picture dust = Make(32, 32);
    Puff(dust, 0, 0, 32, 0xB09070u, 0.4f);
    Picture scorch = Make(32, 32);
    Puff(scorch, 0, 0, 32, 0x101010u, 0.2f);
    // Four frames of a flame in a 2 x 2 grid, each a little smaller and redder.
    Picture fire = Make(64, 64);
    const std::uint32_t flameColours[4] = {0xFFE080u, 0xFFC040u, 0xFF9020u, 0xE06010u};
    for (int frame = 0; frame < 4; ++frame)
        Puff(fire, (frame % 2) * 32, (frame / 2) * 32, 32 - frame * 2, flameColours[frame], 0.2f * frame);
    // Grey noise for the bloom's final blend: a faint grain, at most about
    // one part in eighteen over the frame, fine enough not to blotch when
    // stretched over the screen.
    constexpr int kNoiseSize = 256;
    constexpr std::uint32_t kNoiseMostAlpha = 14;
    Picture noise = Make(kNoiseSize, kNoiseSize);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kNoiseSize; ++y)
        for (int x = 0; x < kNoiseSize; ++x) {
            seed = seed * 1103515245u + 12345u;
            const std::uint32_t v = (seed >> 16) & 0xFF;
            noise.Set(x, y, (v * kNoiseMostAlpha / 0xFF) << 24 | v << 16 | v << 8 | v);
        }
    // level1's ground plane beyond the road: a mottled earth colour stretched
    // once over the whole plane, and a fine light grain repeated over it.
    Picture groundColour = Make(64, 64);
    Picture groundDetail = Make(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float mottle =
                0.5f + 0.25f * std::sin(x * 0.37f) * std::cos(y * 0.29f) + 0.25f * std::sin((x + y) * 0.13f);
            const auto channel = [mottle](float low, float high) {
                return static_cast<std::uint32_t>(low + (high - low) * mottle);
            };
            groundColour.Set(x, y, 0xFF000000u | channel(70, 105) << 16 | channel(60, 90) << 8 | channel(35, 50));
            seed = seed * 1103515245u + 12345u;
            const std::uint32_t grain = 200 + ((seed >> 16) & 0x37);
            groundDetail.Set(x, y, 0xFF000000u | grain << 16 | grain << 8 | grain);
        }
    std::filesystem::create_directories(folder + "/level1");
    // level2's (the race build's sample) ground: the same mottle in greens.
    Picture grassColour = Make(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t earth = groundColour.Get(x, y);
            const std::uint32_t r = (earth >> 16) & 0xFF, g = (earth >> 8) & 0xFF;
            grassColour.Set(x, y, 0xFF000000u | (r / 2) << 16 | (g + 40) << 8 | (r / 3));
        }
    std::filesystem::create_directories(folder + "/level2");
    // The tracer's streak: white-hot at the head (u = 1), fading to a clear
    // tail, soft across its width.
    Picture streak = Make(64, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const float across = 1.0f - std::fabs(y - 7.5f) / 8.0f;
            const float along = static_cast<float>(x) / 63.0f;
            const float a = std::clamp(across * across * along * 1.5f, 0.0f, 1.0f);
            streak.Set(x, y, static_cast<std::uint32_t>(a * 255.0f) << 24 | 0xFFF0B0u);
        }
    // The plasma sheet: 4 x 2 frames of a blue puff, each a little larger.
    Picture plasma = Make(64, 32);
    for (int frame = 0; frame < 8; ++frame)
        Puff(plasma, (frame % 4) * 16, (frame / 4) * 16, 16, frame % 2 ? 0x80C0FFu : 0x4080FFu, 0.1f * (frame % 3));
    // The explosion sheet: 4 x 4 frames of a fireball that swells, reddens
    // and thins out.
    Picture blast = Make(128, 128);
    for (int frame = 0; frame < 16; ++frame) {
        const std::uint32_t colours[4] = {0xFFF0A0u, 0xFFC050u, 0xF08030u, 0x806050u};
        Puff(blast, (frame % 4) * 32, (frame / 4) * 32, 32, colours[frame / 4], 0.15f * (frame % 4));
    }
    // A soft white glow for shots that shine.
    Picture glow = Make(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            glow.Set(x, y, Spot(static_cast<float>(x), static_cast<float>(y), 15.5f, 15.5f, 16, 1.0f, 0xFFFFFFu));
    // The bolt: a jagged bright line along the texture with a blue halo,
    // its course a seeded random walk across the middle.
    Picture bolt = Make(128, 32);
    std::uint32_t walk = 2024;
    float course = 15.5f;
    for (int x = 0; x < 128; ++x) {
        walk = walk * 1103515245u + 12345u;
        const float step = static_cast<float>((walk >> 16) & 0xFF) / 255.0f - 0.5f;
        course = std::clamp(course + step * 5.0f, 8.0f, 23.0f);
        for (int y = 0; y < 32; ++y) {
            const float d = std::fabs(static_cast<float>(y) - course);
            const float core = std::clamp(1.5f - d, 0.0f, 1.0f);
            const float halo = std::clamp(1.0f - d / 8.0f, 0.0f, 1.0f);
            const float a = std::max(core, halo * halo * 0.6f);
            const std::uint32_t rgb = core > 0.5f ? 0xFFFFFFu : 0x80B0FFu;
            bolt.Set(x, y, static_cast<std::uint32_t>(a * 255.0f) << 24 | rgb);
        }
    }
    // The bike's shadow: a soft dark oval filling the footprint the decal
    // maps onto the texture, clear at every edge texel so that clamped
    // coordinates beyond the footprint show nothing.
    Picture bikeShadow = Make(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float u = (static_cast<float>(x) - 31.5f) / 28.0f;
            const float v = (static_cast<float>(y) - 31.5f) / 28.0f;
            const float a = std::clamp((1.0f - std::sqrt(u * u + v * v)) * 2.5f, 0.0f, 1.0f) * 0.6f;
            bikeShadow.Set(x, y, static_cast<std::uint32_t>(a * 255.0f) << 24);
        }
    const bool written =
        WriteTga(folder + "/bike_shadow.tga", bikeShadow) && WriteDds(folder + "/razlom.dds", bolt) &&
        WriteDds(folder + "/level1/color.dds", groundColour) &&
        WriteDds(folder + "/level1/detail1.dds", groundDetail) && WriteDds(folder + "/level2/color.dds", grassColour) &&
        WriteDds(folder + "/level2/detail1.dds", groundDetail) && WriteTga(folder + "/trasser.tga", streak) &&
        WriteTga(folder + "/plazma.tga", plasma) && WriteTga(folder + "/glow_shot.tga", glow) &&
        WriteTga(folder + "/explosion.tga", blast) && WriteTga(folder + "/error.tga", error) &&
        WriteTga(folder + "/load.tga", bar) && WriteTga(folder + "/interface.tga", sheet) &&
        WriteTga(folder + "/flare.tga", flares) && WriteTga(folder + "/icon.tga", icon) &&
        WriteTga(folder + "/smoke.tga", smoke) && WriteTga(folder + "/dust.tga", dust) &&
        WriteTga(folder + "/scorch.tga", scorch) && WriteTga(folder + "/fire.tga", fire) &&
        WriteTga(folder + "/noise.tga", noise) &&
        // Images are recognised by their content, so the picture keeps
        // its name while being stored losslessly.
        stbi_write_png((folder + "/publisher.jpg").c_str(), 256, 256, 4, publisher.rgba.data(), 256 * 4) != 0 &&
        WriteSkyTextures(folder);
    if (!written) {
        std::fprintf(stderr, "make_textures: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
