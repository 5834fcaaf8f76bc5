// Draws the bitmap font atlas of the view captions from a TrueType font:
//
//   feln_font_atlas <font file> <output .bmp>
//
// The atlas is an uncompressed 24-bit BMP of 256 x 256 pixels, pixel data at
// byte 54, white glyphs with grey anti-aliased edges on black (the three
// channels equal). Its lower 300/384 holds 6 rows of 16 cells, each 16 pixels
// wide and 33 1/3 pixels high, with the character codes 32 to 127 in order
// from the bottom row up (127 is drawn as a bullet); the band above them is
// black. Use a monospaced face: every glyph is centred in its cell by its
// advance and all share one baseline per row.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

namespace
{
constexpr int SIDE = 256;
constexpr int COLUMNS = 16;
constexpr int ROWS = 6;
constexpr int CELL_WIDTH = SIDE / COLUMNS;                // 16
constexpr double CELL_HEIGHT = SIDE * (300.0 / 384.0) / ROWS; // 33.33
constexpr int PIXEL_SIZE = 25;                            // em size; line height about 29 px
constexpr int MARGIN = 1;                                 // kept black around every cell

void put32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value)
{
    for (int b = 0; b < 4; ++b)
        out[at + b] = static_cast<unsigned char>((value >> (8 * b)) & 0xff);
}

std::vector<unsigned char> bmpFile(const std::vector<unsigned char>& coverage)
{
    const std::uint32_t rowBytes = SIDE * 3; // 768: no padding needed
    const std::uint32_t imageSize = rowBytes * SIDE;
    std::vector<unsigned char> out(54 + imageSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<std::uint32_t>(out.size()));
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, SIDE);
    put32(out, 22, SIDE); // positive: the first stored row is the bottom one
    out[26] = 1;          // planes
    out[28] = 24;         // bits per pixel
    put32(out, 30, 0);    // no compression
    put32(out, 34, imageSize);
    put32(out, 38, 2835);
    put32(out, 42, 2835);
    for (int stored = 0; stored < SIDE; ++stored)
    {
        const int pictureRow = SIDE - 1 - stored;
        for (int x = 0; x < SIDE; ++x)
        {
            const unsigned char v = coverage[static_cast<std::size_t>(pictureRow) * SIDE + x];
            const std::size_t at = 54 + static_cast<std::size_t>(stored) * rowBytes + 3 * x;
            out[at] = out[at + 1] = out[at + 2] = v;
        }
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: feln_font_atlas <font file> <output .bmp>" << std::endl;
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0)
    {
        std::cerr << "feln_font_atlas: cannot open the font " << argv[1] << std::endl;
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE);
    const double ascender = face->size->metrics.ascender / 64.0;
    const double descender = face->size->metrics.descender / 64.0; // negative
    const double lineHeight = ascender - descender;

    std::vector<unsigned char> coverage(static_cast<std::size_t>(SIDE) * SIDE, 0);
    for (int code = 32; code <= 127; ++code)
    {
        const int letter = code - 32;
        const int column = letter % COLUMNS;
        const int rowFromBottom = letter / COLUMNS;
        const int left = column * CELL_WIDTH;
        const double cellTop = SIDE - (rowFromBottom + 1) * CELL_HEIGHT;
        const int top = static_cast<int>(std::ceil(cellTop));
        const int bottom = static_cast<int>(std::floor(cellTop + CELL_HEIGHT)); // exclusive
        const unsigned long character = code == 127 ? 0x2022ul : static_cast<unsigned long>(code);
        if (FT_Load_Char(face, character, FT_LOAD_RENDER) != 0)
        {
            std::cerr << "feln_font_atlas: the font has no glyph for code " << code << std::endl;
            return 1;
        }
        const FT_GlyphSlot glyph = face->glyph;
        const double advance = glyph->advance.x / 64.0;
        const int originX = left + static_cast<int>(std::lround((CELL_WIDTH - advance) / 2.0));
        const int baseline = static_cast<int>(std::lround(cellTop + (CELL_HEIGHT - lineHeight) / 2.0 + ascender));
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned int by = 0; by < bitmap.rows; ++by)
            for (unsigned int bx = 0; bx < bitmap.width; ++bx)
            {
                const int x = originX + glyph->bitmap_left + static_cast<int>(bx);
                const int y = baseline - glyph->bitmap_top + static_cast<int>(by);
                // Clip to the cell less its margin, so linear filtering of one
                // cell never picks up its neighbours.
                if (x < left + MARGIN || x >= left + CELL_WIDTH - MARGIN || y < top + MARGIN || y >= bottom - MARGIN)
                    continue;
                const unsigned char value = bitmap.buffer[static_cast<std::ptrdiff_t>(by) * bitmap.pitch + bx];
                unsigned char& target = coverage[static_cast<std::size_t>(y) * SIDE + x];
                target = std::max(target, value);
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::vector<unsigned char> file = bmpFile(coverage);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out)
    {
        std::cerr << "feln_font_atlas: cannot write " << argv[2] << std::endl;
        return 1;
    }
    return 0;
}
