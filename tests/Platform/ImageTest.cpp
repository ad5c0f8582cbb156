/*
 * Builds small image files in memory and checks them against the image decoder and the texture
 * loaders. The fixture writers emit TGA, BMP, PNG, JPEG and DDS bytes from texels packed as
 * 0xAARRGGBB, rows top first. DecodeImage tests compare each decoded first row with the expected
 * texels. They also feed every truncated prefix and a set of headers that promise more than the
 * file holds, and each of these must give GFXERR_INVALIDDATA. TextureFixture creates a headless
 * device, and its tests load 2D and cube textures, then read the levels back through LockRect.
 */
#include "Platform/Image.h"
#include "Platform/GraphicsHeadless.h"
#include "Platform/System.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Platform;

namespace {

// --- Fixture writers: texels are 0xAARRGGBB, rows top first ---------------------

void Put16(std::string& out, std::uint32_t v)
{
    // Writes the low 16 bits little-endian, low byte first; higher bits of v are dropped.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v)
{
    // Two little-endian halves make a little-endian 32-bit word, so 0xAARRGGBB lands in memory as
    // B, G, R, A.
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string Tga32(int width, int height, const std::vector<std::uint32_t>& texels)
{
    // The first 12 header bytes stay zero except the image type at byte 2; width and height
    // follow, so they sit at bytes 12-15 (the lying-file tests overwrite exactly those).
    std::string out(12, '\0');
    out[2] = 2; // uncompressed true colour
    Put16(out, static_cast<std::uint32_t>(width));
    Put16(out, static_cast<std::uint32_t>(height));
    out += static_cast<char>(32);
    out += static_cast<char>(0x28); // top-left origin, 8 alpha bits
    for (std::uint32_t t : texels)
        Put32(out, t); // B, G, R, A
    return out;
}

// Run-length: one run of `count` copies of `texel`.
std::string TgaRle(int count, std::uint32_t texel)
{
    // Same 18-byte header as Tga32, but with type 10 and a height of one row, so the image is
    // count x 1.
    std::string out(12, '\0');
    out[2] = 10;
    Put16(out, static_cast<std::uint32_t>(count));
    Put16(out, 1);
    out += static_cast<char>(32);
    out += static_cast<char>(0x28);
    // Packet byte: the high bit marks a run, and the low seven bits hold count - 1, so count must
    // be 1..128; 128 gives 0xFF. The whole file is 12 + 4 + 2 + 1 + 4 = 23 bytes.
    out += static_cast<char>(0x80 | (count - 1));
    Put32(out, texel);
    return out;
}

std::string Bmp24(int width, int height, const std::vector<std::uint32_t>& texels)
{
    // Each row is padded to a multiple of four bytes: width 2 gives 6 bytes rounded to 8, and
    // width 3 gives 9 rounded to 12.
    const int row = (width * 3 + 3) / 4 * 4;
    std::string out = "BM";
    // File size is the 54-byte header (14-byte file header plus 40-byte info header) plus padded
    // rows, and the pixel data starts at offset 54.
    Put32(out, static_cast<std::uint32_t>(54 + row * height));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    for (int y = height - 1; y >= 0; --y) { // bottom-up
        std::string line;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t t = texels[static_cast<std::size_t>(y * width + x)];
            line += static_cast<char>(t & 0xFF);
            line += static_cast<char>((t >> 8) & 0xFF);
            line += static_cast<char>((t >> 16) & 0xFF);
        }
        // Pads the row with zero bytes to the four-byte stride; alpha is never written, since
        // 24-bit rows hold only B, G, R.
        line.resize(static_cast<std::size_t>(row), '\0');
        out += line;
    }
    return out;
}

// The same picture behind the 12-byte header of the oldest bitmaps.
std::string Bmp24CoreHeader(int width, int height, const std::vector<std::uint32_t>& texels)
{
    const std::string modern = Bmp24(width, height, texels);
    std::string out = "BM";
    // The modern header is 54 bytes and this one is 14 + 12 = 26, so the file is 28 bytes shorter
    // and the pixels start at 26.
    Put32(out, static_cast<std::uint32_t>(modern.size() - 28));
    Put32(out, 0);
    Put32(out, 26);
    Put32(out, 12);
    // The 12-byte header stores width and height as 16-bit fields, so only sizes below 65536
    // survive here.
    Put16(out, static_cast<std::uint32_t>(width));
    Put16(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, 24);
    // Reuses the padded bottom-up rows of Bmp24 unchanged by dropping its 54-byte header.
    return out + modern.substr(54);
}

// Reorders each 0xAARRGGBB texel into R, G, B, A bytes, the component order stb_image_write
// expects for four channels.
std::vector<unsigned char> Rgba(const std::vector<std::uint32_t>& texels)
{
    std::vector<unsigned char> rgba;
    for (std::uint32_t t : texels) {
        rgba.push_back(static_cast<unsigned char>(t >> 16));
        rgba.push_back(static_cast<unsigned char>(t >> 8));
        rgba.push_back(static_cast<unsigned char>(t));
        rgba.push_back(static_cast<unsigned char>(t >> 24));
    }
    return rgba;
}

void Append(void* context, void* data, int size)
{
    // stb_image_write callback: context is the std::string passed to stbi_write_png_to_func, and
    // each chunk of encoded bytes is appended in order.
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string Png(int width, int height, const std::vector<std::uint32_t>& texels)
{
    std::string out;
    const auto rgba = Rgba(texels);
    // Stride is width * 4 because Rgba emits four tightly packed bytes per texel; the return value
    // is ignored, so a failed write leaves out empty.
    stbi_write_png_to_func(Append, &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

// A baseline grey 8x8 JPEG written by hand: one block whose only
// coefficient is DC, quantisers 1, and one-code Huffman tables.
std::string GreyJpg()
{
    std::string out("\xFF\xD8", 2);
    out += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    out += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    std::string counts(16, '\0');
    counts[0] = 1;
    out += std::string("\xFF\xC4\x00\x14\x00", 5) + counts + "\x0A";               // DC: category 10
    out += std::string("\xFF\xC4\x00\x14\x10", 5) + counts + std::string(1, '\0'); // AC: end of block
    out += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // Code 0, DC -512 as ten bits (0111111111), end of block 0, padded with ones:
    // every texel 128 - 512 / 8 = 64.
    out += std::string("\x3F\xEF\xFF\xD9", 4);
    return out;
}

struct DdsHeader {
    // Defaults describe an uncompressed 4x4, 32-bit image with one level, so a test changes only
    // the fields its case needs.
    std::uint32_t width = 4, height = 4, mipCount = 0;
    std::uint32_t pixelFlags = 0x41; // RGB with alpha
    std::uint32_t fourCC = 0, bitCount = 32;
    std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    std::uint32_t caps2 = 0;
};

std::string Dds(const DdsHeader& h, const std::string& payload)
{
    std::string out = "DDS ";
    Put32(out, 124);
    // Width, height and pixel-format fields are always flagged; the extra bit is set only when
    // mipCount is non-zero.
    Put32(out, 0x1007 | (h.mipCount ? 0x20000u : 0u));
    Put32(out, h.height);
    Put32(out, h.width);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, h.mipCount);
    // Skips the 11 reserved words, so the pixel-format block starts where the DDS layout puts it,
    // with its own size of 32.
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);
    Put32(out, h.pixelFlags);
    Put32(out, h.fourCC);
    Put32(out, h.bitCount);
    for (std::uint32_t mask : h.masks)
        Put32(out, mask);
    // Caps, then caps2 (cube bits set by tests), then three zero words, which close the 124-byte
    // header; the payload starts at byte 128.
    Put32(out, 0x1000);
    Put32(out, h.caps2);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    return out + payload;
}

constexpr std::uint32_t FourCC(const char* s)
{
    // Packs the first four characters little-endian, so Put32 writes them back in their original
    // order, such as "DXT1".
    return static_cast<std::uint32_t>(s[0]) | static_cast<std::uint32_t>(s[1]) << 8 |
           static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[3]) << 24;
}

// A 4x4 block whose first row uses palette entries 0, 1, 2, 3.
std::string ColourBlock(std::uint16_t c0, std::uint16_t c1)
{
    std::string out;
    Put16(out, c0);
    Put16(out, c1);
    // Index bits are 2 per texel, low bits first: 0xE4 is 11 10 01 00, so the first row reads 0,
    // 1, 2, 3, and the three zero bytes leave the other rows on entry 0.
    Put32(out, 0xE4);
    return out;
}

std::vector<std::uint32_t> FirstRow(const Image& image)
{
    // Texels are row-major with the top row first, so the first width entries are the top row;
    // this needs at least width texels.
    return {image.texels.begin(), image.texels.begin() + image.width};
}

struct TextureFixture : ::testing::Test {
    // The graphics system is a local, so only the device created from it lives on in the fixture;
    // EXPECT rather than ASSERT is used because the constructor cannot return early.
    TextureFixture()
    {
        PresentParameters p;
        p.backBufferWidth = 16;
        p.backBufferHeight = 16;
        p.backBufferFormat = PixelFormat::A8R8G8B8;
        HeadlessGraphicsSystem system;
        EXPECT_EQ(system.CreateDevice(nullptr, 0, p, device), S_OK);
    }

    // Texels of one level of a managed texture.
    static Image Level(ITexture* texture, int level)
    {
        SurfaceDesc desc;
        texture->GetLevelDesc(level, desc);
        Image image;
        image.width = desc.width;
        image.height = desc.height;
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(level, locked, LockFlags::ReadOnly), S_OK);
        for (int y = 0; y < desc.height; ++y) {
            // Rows are reached through pitch, not width * 4, since a locked row may be wider than
            // its texels; each texel is read as one 32-bit value.
            const auto* row = static_cast<const std::uint32_t*>(
                static_cast<const void*>(static_cast<const char*>(locked.bits) + y * locked.pitch));
            image.texels.insert(image.texels.end(), row, row + desc.width);
        }
        // Unlocks after copying, so the texel vector owns its data and does not point into the
        // locked surface.
        texture->UnlockRect(level);
        return image;
    }

    GraphicsPtr<IGraphicsDevice> device;
};

// Opaque red, opaque green, half-transparent blue and fully transparent white; as a 2x2 image the
// top row is red, green.
const std::vector<std::uint32_t> kFour = {0xFFFF0000u, 0xFF00FF00u, 0x800000FFu, 0x00FFFFFFu};

} // namespace

TEST(DecodeImage, EachFormatGivesTheExpectedTexels)
{
    DdsHeader rgb565;
    rgb565.width = 2;
    rgb565.height = 1;
    // Drops the alpha bit from the default flags, and mask 3 below is 0, so the expected texels
    // come out opaque.
    rgb565.pixelFlags = 0x40;
    rgb565.bitCount = 16;
    rgb565.masks[0] = 0xF800;
    rgb565.masks[1] = 0x07E0;
    rgb565.masks[2] = 0x001F;
    rgb565.masks[3] = 0;
    std::string rgb565Texels;
    // 0xF800 is full red, and 0x07FF is full green plus full blue, giving 0xFFFF0000 and
    // 0xFF00FFFF.
    Put16(rgb565Texels, 0xF800);
    Put16(rgb565Texels, 0x07FF);

    DdsHeader argb;
    argb.width = 2;
    argb.height = 2;
    std::string argbTexels;
    for (std::uint32_t t : kFour)
        Put32(argbTexels, t);

    DdsHeader dxt;
    // Marks the pixel format as compressed, so fourCC names the block format and the masks are not
    // used.
    dxt.pixelFlags = 0x4;
    dxt.fourCC = FourCC("DXT1");
    DdsHeader dxt3 = dxt;
    dxt3.fourCC = FourCC("DXT3");
    DdsHeader dxt5 = dxt;
    dxt5.fourCC = FourCC("DXT5");
    // Four-bit alphas, low nibble first: 0xF gives 0xFF for texel 0, 0x8 gives 0x88 for texel 1,
    // and the zero byte gives 0 for texels 2 and 3.
    std::string dxt3Alpha = "\x8F";
    dxt3Alpha.resize(8, '\0');
    // Endpoints 255 and 0, then 3-bit indices low first: 0x88 gives texel 0 index 0 (255), texel 1
    // index 1 (0), and texel 2 index 2, which is (6 * 255 + 0) / 7 = 218.6, rounded to 0xDB.
    std::string dxt5Alpha = std::string("\xFF\x00\x88", 3);
    dxt5Alpha.resize(8, '\0');

    struct Case {
        const char* what;
        std::string file;
        ImageFileFormat format;
        std::vector<std::uint32_t> firstRow;
        int tolerance;
    };
    // DXT1 palette: with c0 > c1 the two extra entries are 2/3 and 1/3 blends, (170, 0, 85) and
    // (85, 0, 170); with c0 < c1 they are the average and transparent black.
    const Case cases[] = {
        {"TGA 32-bit", Tga32(2, 2, kFour), ImageFileFormat::Tga, {0xFFFF0000u, 0xFF00FF00u}, 0},
        {"TGA run-length", TgaRle(3, 0x80102030u), ImageFileFormat::Tga, {0x80102030u, 0x80102030u, 0x80102030u}, 0},
        {"BMP 24-bit", Bmp24(2, 2, kFour), ImageFileFormat::Bmp, {0xFFFF0000u, 0xFF00FF00u}, 0},
        {"BMP 24-bit, 12-byte header",
         Bmp24CoreHeader(2, 2, kFour),
         ImageFileFormat::Bmp,
         {0xFFFF0000u, 0xFF00FF00u},
         0},
        {"PNG", Png(2, 2, kFour), ImageFileFormat::Png, {0xFFFF0000u, 0xFF00FF00u}, 0},
        {"JPEG", GreyJpg(), ImageFileFormat::Jpg, std::vector<std::uint32_t>(8, 0xFF404040u), 1},
        {"DDS A8R8G8B8", Dds(argb, argbTexels), ImageFileFormat::Dds, {0xFFFF0000u, 0xFF00FF00u}, 0},
        {"DDS R5G6B5", Dds(rgb565, rgb565Texels), ImageFileFormat::Dds, {0xFFFF0000u, 0xFF00FFFFu}, 0},
        {"DXT1 four colours",
         Dds(dxt, ColourBlock(0xF800, 0x001F)),
         ImageFileFormat::Dds,
         {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu},
         0},
        {"DXT1 with transparency",
         Dds(dxt, ColourBlock(0x001F, 0xF800)),
         ImageFileFormat::Dds,
         {0xFF0000FFu, 0xFFFF0000u, 0xFF800080u, 0x00000000u},
         0},
        {"DXT3",
         Dds(dxt3, dxt3Alpha + ColourBlock(0xF800, 0x001F)),
         ImageFileFormat::Dds,
         {0xFFFF0000u, 0x880000FFu, 0x00AA0055u, 0x005500AAu},
         0},
        {"DXT5",
         Dds(dxt5, dxt5Alpha + ColourBlock(0xF800, 0x001F)),
         ImageFileFormat::Dds,
         {0xFFFF0000u, 0x000000FFu, 0xDBAA0055u, 0xFF5500AAu},
         0},
    };
    for (const Case& c : cases) {
        DecodedImage decoded;
        std::string error;
        ASSERT_EQ(DecodeImage(c.file.data(), c.file.size(), decoded, error), S_OK) << c.what << ": " << error;
        EXPECT_EQ(decoded.info.fileFormat, c.format) << c.what;
        ASSERT_EQ(decoded.faces.size(), 1u) << c.what;
        const std::vector<std::uint32_t> row = FirstRow(decoded.faces[0]);
        ASSERT_EQ(row.size(), c.firstRow.size()) << c.what;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Compares each 8-bit channel separately, so the one-step tolerance of the JPEG case
            // applies per channel, not to the packed word.
            for (int shift = 0; shift < 32; shift += 8) {
                const int got = static_cast<int>((row[i] >> shift) & 0xFF);
                const int want = static_cast<int>((c.firstRow[i] >> shift) & 0xFF);
                EXPECT_LE(std::abs(got - want), c.tolerance) << c.what << " texel " << i << " shift " << shift;
            }
        }
    }
}

TEST(DecodeImage, TruncatedOrLyingFilesFailCleanly)
{
    DdsHeader dxt;
    dxt.width = 8;
    dxt.height = 8;
    dxt.mipCount = 4;
    dxt.pixelFlags = 0x4;
    dxt.fourCC = FourCC("DXT5");
    // 8x8 DXT5 with four levels: 4 blocks for 8x8, then one each for 4x4, 2x2 and 1x1, 16 bytes
    // per block.
    const std::string dxtFile = Dds(dxt, std::string((4 + 1 + 1 + 1) * 16, '\x55'));
    // Each file, and how much of it must be there: a PNG decodes without
    // its closing 12-byte end chunk.
    const std::pair<std::string, std::size_t> files[] = {
        {Tga32(3, 2, {1, 2, 3, 4, 5, 6}), 0},
        {Bmp24(3, 2, {1, 2, 3, 4, 5, 6}), 0},
        {Bmp24CoreHeader(3, 2, {1, 2, 3, 4, 5, 6}), 0},
        {Png(3, 2, {1, 2, 3, 4, 5, 6}), 12},
        {GreyJpg(), 0},
        {dxtFile, 0},
    };
    for (const auto& [file, optional] : files) {
        DecodedImage decoded;
        std::string error;
        ASSERT_EQ(DecodeImage(file.data(), file.size(), decoded, error), S_OK) << error;
        // Every shorter prefix fails, and nothing reads past it (the copy
        // has no slack for ASan to miss).
        for (std::size_t length = 0; length < file.size() - optional; ++length) {
            // Copies exactly length bytes into a fresh vector, so any read past the prefix falls
            // outside its allocation.
            std::vector<char> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_EQ(DecodeImage(prefix.data(), prefix.size(), decoded, error), GFXERR_INVALIDDATA)
                << "length " << length << " of " << file.size();
        }
    }

    DdsHeader huge;
    huge.width = huge.height = 4096;
    DdsHeader tooManyMips;
    tooManyMips.mipCount = 4; // a 4x4 chain has 3 levels
    DdsHeader partialCube;
    partialCube.caps2 = 0x200 | 0x400;
    DdsHeader zero;
    zero.width = 0;
    DdsHeader unknownCompression;
    unknownCompression.pixelFlags = 0x4;
    unknownCompression.fourCC = FourCC("ATI2");
    // 4 * 4 texels * 4 bytes * 6 faces is 384 bytes, enough for a plain 4x4 image or a full cube,
    // so each failure below comes from the header alone.
    const std::string payload(4 * 4 * 4 * 6, '\0');
    std::string hugeTga = Tga32(1, 1, {0});
    // Bytes 12-15 are width and height, so this claims 65535 x 65535 texels while holding one.
    hugeTga[12] = hugeTga[13] = hugeTga[14] = hugeTga[15] = '\xFF';
    // A Huffman table whose counts (255 + 255, the rest read past the end)
    // declare more codes than a table holds.
    const std::string overfullHuffman("\xFF\xD8\xFF\xC4\x00\x13\x00\xFF\xFF", 9);
    // Each entry must fail with INVALIDDATA and a non-empty message, not succeed or crash.
    const std::string lying[] = {Dds(huge, payload),
                                 Dds(tooManyMips, payload),
                                 Dds(partialCube, payload),
                                 Dds(zero, payload),
                                 Dds(unknownCompression, payload),
                                 hugeTga,
                                 overfullHuffman,
                                 "not an image at all"};
    for (const std::string& file : lying) {
        DecodedImage decoded;
        std::string error;
        EXPECT_EQ(DecodeImage(file.data(), file.size(), decoded, error), GFXERR_INVALIDDATA);
        EXPECT_FALSE(error.empty());
    }
}

TEST(DecodeImage, RunLengthTgaMustHoldEnoughPacketsForItsSize)
{
    // Each 5-byte packet gives at most 128 texels: a 29-byte file cannot hold
    // 8230 x 9920 of them, and must not be decoded at length to find out.
    std::string huge = TgaRle(128, 0x80102030u) + std::string(6, '\0');
    // Width 8230 and height 9920 replace the run's 128 x 1, claiming 81,641,600 texels from 29
    // bytes.
    huge[12] = static_cast<char>(8230 & 0xFF);
    huge[13] = static_cast<char>(8230 >> 8);
    huge[14] = static_cast<char>(9920 & 0xFF);
    huge[15] = static_cast<char>(9920 >> 8);
    ASSERT_EQ(huge.size(), 29u);
    DecodedImage decoded;
    std::string error;
    EXPECT_EQ(DecodeImage(huge.data(), huge.size(), decoded, error), GFXERR_INVALIDDATA);
    EXPECT_EQ(error, "image data shorter than its header says");

    // One packet's full run of 128 still fits.
    const std::string full = TgaRle(128, 0x80102030u);
    // Same 23-byte file with its true size: one 0xFF packet covers all 128 texels.
    ASSERT_EQ(DecodeImage(full.data(), full.size(), decoded, error), S_OK) << error;
    ASSERT_EQ(decoded.faces.size(), 1u);
    EXPECT_EQ(decoded.faces[0].width, 128);
}

TEST_F(TextureFixture, DefaultSizeRoundsUpToPowersOfTwoAndRescales)
{
    // A 3x1 image with default size rounds up to 4x1, and a full chain from 4 wide down to 1 gives
    // three levels.
    const std::string file = Tga32(3, 1, {0xFF000000u, 0xFF5A0000u, 0xFFB40000u}); // red 0, 90, 180
    GraphicsPtr<ITexture> texture;
    ImageInfo info;
    ASSERT_EQ(LoadTextureFromMemory(device.Get(), file.data(), file.size(), kImageDefault, kImageDefault, kImageDefault,
                                    0, PixelFormat::Unknown, ResourcePool::Managed, ImageFilter::Default,
                                    ImageFilter::Default, 0, &info, texture),
              S_OK);
    EXPECT_EQ(info.width, 3);
    ASSERT_EQ(texture->GetLevelCount(), 3); // 4x1, 2x1, 1x1
    SurfaceDesc desc;
    texture->GetLevelDesc(0, desc);
    EXPECT_EQ(desc.width, 4);
    EXPECT_EQ(desc.height, 1);
    EXPECT_EQ(desc.format, PixelFormat::A8R8G8B8);
    EXPECT_EQ(desc.pool, ResourcePool::Managed);

    // Texel centres map onto texel centres: x' = (x + 0.5) * 3/4 - 0.5.
    auto red = [](const Image& image) {
        std::vector<int> values;
        for (std::uint32_t t : image.texels)
            values.push_back(static_cast<int>((t >> 16) & 0xFF));
        return values;
    };
    // x = 1 maps to 0.625, giving 90 * 0.625 = 56; x = 2 maps to 1.375, giving 90 + 0.375 * 90 =
    // 124; the edges clamp to 0 and 180.
    EXPECT_EQ(red(Level(texture.Get(), 0)), (std::vector<int>{0, 56, 124, 180}));
    // Each value is the average of a pair from level 0: (0 + 56) / 2 = 28 and (124 + 180) / 2 =
    // 152, and level 2 is (28 + 152) / 2 = 90.
    EXPECT_EQ(red(Level(texture.Get(), 1)), (std::vector<int>{28, 152}));
    EXPECT_EQ(red(Level(texture.Get(), 2)), (std::vector<int>{90}));

    GraphicsPtr<ITexture> single;
    // An explicit 2x2 with one level and point filtering: target x 0 and 1 land on source 0.75 and
    // 2.25, which pick texels 0 and 2, and the single source row is repeated.
    ASSERT_EQ(LoadTextureFromMemory(device.Get(), file.data(), file.size(), 2, 2, 1, 0, PixelFormat::Unknown,
                                    ResourcePool::Managed, ImageFilter::Point, ImageFilter::Default, 0, nullptr,
                                    single),
              S_OK);
    EXPECT_EQ(single->GetLevelCount(), 1);
    EXPECT_EQ(Level(single.Get(), 0).texels,
              (std::vector<std::uint32_t>{0xFF000000u, 0xFFB40000u, 0xFF000000u, 0xFFB40000u}));
}

TEST_F(TextureFixture, ColourKeyFailuresAndPools)
{
    const std::string file = Tga32(2, 1, {0xFFFF00FFu, 0xFF102030u});
    GraphicsPtr<ITexture> texture;
    ASSERT_EQ(LoadTextureFromMemory(device.Get(), file.data(), file.size(), kImageDefault, kImageDefault, 1, 0,
                                    PixelFormat::Unknown, ResourcePool::Managed, ImageFilter::Default,
                                    ImageFilter::Default, 0xFFFF00FFu, nullptr, texture),
              S_OK);
    // The texel equal to the colour key becomes 0, transparent black, and the other texel stays as
    // it was.
    EXPECT_EQ(Level(texture.Get(), 0).texels, (std::vector<std::uint32_t>{0u, 0xFF102030u}));

    const std::string garbage = "garbage";
    EXPECT_EQ(LoadTextureFromMemory(device.Get(), garbage.data(), garbage.size(), kImageDefault, kImageDefault, 1, 0,
                                    PixelFormat::Unknown, ResourcePool::Managed, ImageFilter::Default,
                                    ImageFilter::Default, 0, nullptr, texture),
              GFXERR_INVALIDDATA);
    // A failed load leaves the out pointer empty.
    EXPECT_FALSE(texture);

    // Makes the next device creation fail, so the loader must pass GFXERR_OUTOFVIDEOMEMORY through
    // and still leave texture empty.
    dynamic_cast<HeadlessDevice*>(device.Get())->FailNextCreations(1);
    EXPECT_EQ(LoadTextureFromMemory(device.Get(), file.data(), file.size(), kImageDefault, kImageDefault, 1, 0,
                                    PixelFormat::Unknown, ResourcePool::Managed, ImageFilter::Default,
                                    ImageFilter::Default, 0, nullptr, texture),
              GFXERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(texture);
}

TEST_F(TextureFixture, CubeTextureTakesTheSixFacesOfACubeFile)
{
    DdsHeader cube;
    cube.width = cube.height = 2;
    // Each face is a solid 2x2 of one colour, written in the order the loop below casts to
    // CubeFace.
    cube.caps2 = 0x200 | 0xFC00;
    const std::uint32_t colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    std::string payload;
    for (std::uint32_t colour : colours)
        for (int i = 0; i < 4; ++i)
            Put32(payload, colour);
    const std::string file = Dds(cube, payload);

    GraphicsPtr<ICubeTexture> texture;
    ImageInfo info;
    ASSERT_EQ(LoadCubeTextureFromMemory(device.Get(), file.data(), file.size(), kImageDefault, kImageDefault, 0,
                                        PixelFormat::Unknown, ResourcePool::Managed, ImageFilter::Default,
                                        ImageFilter::Default, 0, &info, texture),
              S_OK);
    EXPECT_EQ(info.resourceType, ResourceType::CubeTexture);
    EXPECT_EQ(texture->GetLevelCount(), 2);
    // Level 1 of each face is 1x1; averaging a solid face keeps its colour, so each face must
    // equal colours[face].
    for (int face = 0; face < 6; ++face) {
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(static_cast<CubeFace>(face), 1, locked, 0), S_OK);
        std::uint32_t texel;
        std::memcpy(&texel, locked.bits, 4);
        EXPECT_EQ(texel, colours[face]) << "face " << face;
        texture->UnlockRect(static_cast<CubeFace>(face), 1);
    }
}

namespace {
// Collects report text across calls, and the loop clears it before each case.
std::string g_reports;
void KeepReport(const std::string& text)
{
    g_reports += text;
}
} // namespace

TEST_F(TextureFixture, CubeTextureRefusesAPictureFarFromSquare)
{
    struct Case {
        int width, height;
        bool loads;
    } cases[] = {{2, 1, true}, {2, 4, true}, {3, 1, false}, {1, 3, false}, {4096, 1, false}};
    // Routes reports into g_reports for this test, and the call to SetReportSink(nullptr) at the
    // end stops later tests writing to it.
    SetReportSink(KeepReport);
    for (const Case& c : cases) {
        g_reports.clear();
        const std::string file =
            Tga32(c.width, c.height, std::vector<std::uint32_t>(static_cast<std::size_t>(c.width) * c.height, ~0u));
        GraphicsPtr<ICubeTexture> texture;
        const HRESULT hr = LoadCubeTextureFromMemory(device.Get(), file.data(), file.size(), kImageDefault, 1, 0,
                                                     PixelFormat::Unknown, ResourcePool::Managed, ImageFilter::Default,
                                                     ImageFilter::Default, 0, nullptr, texture);
        EXPECT_EQ(hr, c.loads ? S_OK : GFXERR_INVALIDDATA) << c.width << "x" << c.height;
        EXPECT_EQ(static_cast<bool>(texture), c.loads);
        // Only the refused sizes must produce a report naming the picture as WxH, such as "3x1";
        // the loaded ones must not mention their size.
        EXPECT_EQ(g_reports.find(std::to_string(c.width) + "x" + std::to_string(c.height)) != std::string::npos,
                  !c.loads)
            << g_reports;
    }
    SetReportSink(nullptr);
}
