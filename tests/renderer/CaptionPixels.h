#pragma once

// Reading captions back: which pixels of a frame are lit, in which colour,
// and whether they stay inside the boxes the captions' texts should cover.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace captiontest
{
enum class Tint
{
    NONE,
    WHITE,
    GREEN,
    YELLOW,
    OTHER
};

inline Tint tintOf(float r, float g, float b)
{
    const float threshold = 0.25f;
    const bool R = r > threshold, G = g > threshold, B = b > threshold;
    if (!R && !G && !B)
        return Tint::NONE;
    if (R && G && B)
        return Tint::WHITE;
    if (G && !R && !B && r < 0.05f && b < 0.05f)
        return Tint::GREEN;
    if (R && G && !B && b < 0.05f)
        return Tint::YELLOW;
    return Tint::OTHER;
}

/// A box of device pixels, rows counted from the top edge.
struct TextBox
{
    std::string what;
    int row, column, height, width;
    Tint tint;
    bool contains(int r, int c) const { return r >= row && r < row + height && c >= column && c < column + width; }
};

/// A frame as a function (row from the top, column) -> tint.
using TintAt = std::function<Tint(int row, int column)>;

/// Every lit pixel lies in a box of its tint, and every box holds at least
/// `minimumLit` lit pixels of its tint.
inline void expectTextsInBoxes(const TintAt& tintAt, int width, int height, const std::vector<TextBox>& boxes,
                               int minimumLit, const std::string& label)
{
    std::vector<int> lit(boxes.size(), 0);
    int stray = 0;
    std::string firstStray;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
        {
            const Tint tint = tintAt(r, c);
            if (tint == Tint::NONE)
                continue;
            bool placed = false;
            for (std::size_t b = 0; b < boxes.size(); ++b)
                if (boxes[b].contains(r, c) && boxes[b].tint == tint)
                {
                    ++lit[b];
                    placed = true;
                }
            if (!placed && stray++ == 0)
                firstStray = "row " + std::to_string(r) + " column " + std::to_string(c) + " tint " +
                             std::to_string(static_cast<int>(tint));
        }
    EXPECT_EQ(stray, 0) << label << ": lit pixels outside the text boxes, first at " << firstStray;
    for (std::size_t b = 0; b < boxes.size(); ++b)
        EXPECT_GE(lit[b], minimumLit) << label << ": " << boxes[b].what << " at row " << boxes[b].row << " column "
                                      << boxes[b].column;
}
} // namespace captiontest
