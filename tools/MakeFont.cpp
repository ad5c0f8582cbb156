// Makes a bitmap font from a TrueType font: the glyph sheet (a TGA, white
// glyphs on their coverage as alpha) and the .fnt metrics the engine reads.
//   make_font <font.ttf> <pixel height> <sheet.tga> <metrics.fnt>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// 16 × 10 = 160 cells of 16 × 20 pixels fill the top 256 × 200 of the 256-pixel sheet.
constexpr int kColumns = 16;
constexpr int kRows = 10;
constexpr int kCellWidth = 16;
constexpr int kCellHeight = 20;
constexpr int kSheetSize = 256;

// The 160 cells: printable ASCII, then the Western code page's letters from
// 0xA0 (the same code points in Unicode).
int CodeOfCell(int cell)
{
    // Cell 0 is 32 (space) and cell 94 is 126. Cell 95 starts at 0xA0, so cell 159 is 0xE0.
    return cell < 95 ? 32 + cell : 0xA0 + (cell - 95);
}

} // namespace

// Exits with 2 for wrong arguments and 1 when the font cannot be read or an output cannot be
// written.
int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_font <font.ttf> <pixel height> <sheet.tga> <metrics.fnt>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo font;
    // Only the first font in the file, index 0, is used.
    if (ttf.empty() || !stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "make_font: cannot read the font %s\n", argv[1]);
        return 1;
    }
    // A pixel height that is not a number reads as 0 through atof.
    const float scale = stbtt_ScaleForPixelHeight(&font, static_cast<float>(std::atof(argv[2])));
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    // With an ascent of 1900 units and a scale of 0.01, the baseline sits at row 19 + 1 = 20 of
    // the cell.
    const int baseline = static_cast<int>(std::lround(ascent * scale)) + 1;

    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSheetSize) * kSheetSize * 4, 0);
    std::string metrics = "width\t" + std::to_string(kSheetSize) + "\nheight\t" + std::to_string(kSheetSize) + "\nx\t" +
                          std::to_string(kCellWidth) + "\ny\t" + std::to_string(kCellHeight) + "\n";
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        const int code = CodeOfCell(cell);
        int advance = 0;
        int bearing = 0;
        stbtt_GetCodepointHMetrics(&font, code, &advance, &bearing);
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        stbtt_GetCodepointBitmapBox(&font, code, scale, scale, &x0, &y0, &x1, &y1);
        const int left = (cell % kColumns) * kCellWidth;
        const int top = (cell / kColumns) * kCellHeight;
        // Glyph boxes larger than a cell are clipped to its size.
        const int width = std::min(x1 - x0, kCellWidth);
        const int height = std::min(y1 - y0, kCellHeight);
        std::vector<unsigned char> coverage(static_cast<std::size_t>(kCellWidth) * kCellHeight, 0);
        if (width > 0 && height > 0)
            stbtt_MakeCodepointBitmap(&font, coverage.data(), width, height, kCellWidth, scale, scale, code);
        const int offsetX = std::max(0, x0);
        // y0 is negative above the baseline. With a baseline of 15 and y0 = -12, the glyph starts
        // at row 3 of its cell.
        const int offsetY = baseline + y0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int px = left + offsetX + x;
                const int py = top + offsetY + y;
                // Pixels that land outside the cell are dropped, so no glyph spills into its
                // neighbours.
                if (px >= left + kCellWidth || py < top || py >= top + kCellHeight)
                    continue;
                std::uint8_t* texel = &rgba[(static_cast<std::size_t>(py) * kSheetSize + px) * 4];
                texel[0] = texel[1] = texel[2] = 255;
                texel[3] = coverage[static_cast<std::size_t>(y) * kCellWidth + x];
            }
        // The advance is rounded and capped at 14, two pixels less than the cell width.
        const int glyphWidth = std::min(static_cast<int>(std::lround(advance * scale)), kCellWidth - 2);
        // Code 32 is written as "space". Codes from 0xA0 up are written as a single byte with that
        // value.
        metrics += (code == 32 ? std::string("space") : std::string(1, static_cast<char>(code))) + "\t" +
                   std::to_string(glyphWidth) + "\n";
    }
    // Turns off RLE so that the sheet is written as an uncompressed TGA.
    stbi_write_tga_with_rle = 0;
    std::ofstream out(argv[4], std::ios::binary);
    out << metrics;
    // The metrics are written before the sheet, and one message covers a failure of either.
    if (!out || !stbi_write_tga(argv[3], kSheetSize, kSheetSize, 4, rgba.data())) {
        std::fprintf(stderr, "make_font: cannot write %s or %s\n", argv[3], argv[4]);
        return 1;
    }
    return 0;
}
