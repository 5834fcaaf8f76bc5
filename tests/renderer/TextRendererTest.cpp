// The text renderer's placement of texts on its grid, the atlas file checks
// and the caption texts: no OpenGL context needed.
#include "renderer/text/TextRenderer2DView.h"
#include "renderer/text/felnTextRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{
// Checks the text renderer's arithmetic, its file decoding and the caption strings by calling them
// directly and comparing results, without drawing anything. The grid tests add texts, change the
// size, origin, alignment or grid, and then read the stored entry back through getTextInfo, either
// as a small placement copy or as normalized-device geometry. The atlas tests decode BMP files
// that a helper builds in memory, so that one header field or the byte count can be wrong at a
// time. Error paths are judged by their text on stderr, so each such call runs between the start
// of a capture and its reading.
struct Placement
{
    std::uint16_t row, column, height, width, margin;
    bool rightAligned;
};

// A missing entry is recorded as a failure and an all-zero placement returned, so the calling test
// goes on without touching a null pointer. The index follows getTextInfo, where a negative one
// means the last text.
Placement placementOf(const felnTextRenderer& texts, std::int16_t index)
{
    const felnTextRenderer::_text_info* info = texts.getTextInfo(index);
    EXPECT_NE(info, nullptr);
    if (info == nullptr)
        return {};
    // The braces fill Placement by position, so this order must match its member order; most
    // members share one type, and a swap would still compile.
    return {info->originRow, info->originColumn, info->glyphHeight, info->glyphWidth, info->rightMargin,
            info->rightAligned};
}

/// The normalized-device box a text's first glyph covers, from its grid
/// placement: x from 2 c / C - 1, y from 1 - 2 r / R, half sizes w / C, h / R.
void expectRenderGeometry(const felnTextRenderer& texts, std::int16_t index)
{
    // There is no null check here: the index must name an existing text.
    const felnTextRenderer::_text_info& info = *texts.getTextInfo(index);
    const float columns = texts.getGridColumns(), rows = texts.getGridRows();
    // renderOrigin is the centre of the first glyph and renderSize half its extent. With 640
    // columns, a glyph 6 wide at column 5 has half width 6 / 640 = 0.009375, left edge 2 * 5 / 640
    // - 1 = -0.984375 and centre -0.975.
    EXPECT_FLOAT_EQ(info.renderSize[0], info.glyphWidth / columns);
    EXPECT_FLOAT_EQ(info.renderSize[1], info.glyphHeight / rows);
    // Left edge of the first glyph and top edge of the text.
    EXPECT_NEAR(info.renderOrigin[0] - info.renderSize[0], 2.0f * info.originColumn / columns - 1.0f, 1e-5f);
    // Rows count downwards while device y points up, hence the subtraction: row 20 of 480 has its
    // top edge at 1 - 40 / 480, about 0.917.
    EXPECT_NEAR(info.renderOrigin[1] + info.renderSize[1], 1.0f - 2.0f * info.originRow / rows, 1e-5f);
}

// Builds a BMP in memory whose header may disagree with its contents. The default pixelBytes, the
// largest size_t, stands for as many bytes as the dimensions need; another value sets the byte
// count while the header keeps its claim.
std::vector<unsigned char> bmp(std::int32_t width, std::int32_t height, int bits = 24, int compression = 0,
                               std::size_t pixelBytes = std::size_t(-1))
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and are stored in 12, 2
    // pixels take 6 and are stored in 8. The row length is computed for 24 bits whatever `bits`
    // says.
    const std::size_t stride = (static_cast<std::size_t>(width > 0 ? width : 0) * 3 + 3) / 4 * 4;
    const std::size_t full = stride * static_cast<std::size_t>(height > 0 ? height : -height);
    std::vector<unsigned char> file(54 + (pixelBytes == std::size_t(-1) ? full : pixelBytes), 0);
    // BMP header numbers are little-endian, lowest byte first; a negative height goes in as its
    // two's complement.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            file[at + b] = static_cast<unsigned char>(v >> (8 * b));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()));
    put(10, 54);
    put(14, 40);
    put(18, static_cast<std::uint32_t>(width));
    put(22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = static_cast<unsigned char>(bits);
    put(30, static_cast<std::uint32_t>(compression));
    // Each pixel byte holds its own file offset modulo 256, so a row taken from the wrong place or
    // padding left in shows up as a wrong value.
    for (std::size_t i = 54; i < file.size(); ++i)
        file[i] = static_cast<unsigned char>(i);
    return file;
}
} // namespace

TEST(TextRendererTest, NewTextsGoOnTheFourByFourGridUntilAGridIsSet)
{
    felnTextRenderer texts;
    EXPECT_EQ(texts.getTextCount(), 0u);
    EXPECT_EQ(texts.getGridColumns(), 4);
    EXPECT_EQ(texts.getGridRows(), 4);
    texts.addText("ab");
    Placement p = placementOf(texts, 0);
    EXPECT_EQ(p.height, 1);
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.column, 0);
    const felnTextRenderer::_text_info& info = *texts.getTextInfo(0);
    EXPECT_EQ(info.text, "ab");
    EXPECT_EQ(info.length, 2);
    for (float c : info.color)
        EXPECT_EQ(c, 1.0f);
    // One cell of four: the glyph quad spans -1 .. -0.5 across and 1 .. 0.5 down.
    EXPECT_FLOAT_EQ(info.renderSize[0], 0.25f);
    EXPECT_FLOAT_EQ(info.renderOrigin[0], -0.75f);
    EXPECT_FLOAT_EQ(info.renderOrigin[1], 0.75f);

    // The new default applies to texts added later: text 0 keeps its 1 x 1 glyphs, which the 2 * 1
    // in its expected column relies on.
    texts.setDefaultSize(15, 6);
    texts.addText("later");
    texts.setTextOrigin(20, 5, -1);
    // On the 4-column grid this would give 4 - 2 - 3 = -1, so the 635 expected below can only come
    // from setGrid computing the column again.
    texts.rightAligneText(0, 3);
    texts.setGrid(640, 480);
    // setGrid re-places every text: the right-aligned one against the new right edge.
    p = placementOf(texts, 0);
    EXPECT_TRUE(p.rightAligned);
    EXPECT_EQ(p.column, 640 - 2 * 1 - 3);
    EXPECT_EQ(p.margin, 3);
    p = placementOf(texts, 1);
    EXPECT_EQ(p.height, 15);
    EXPECT_EQ(p.width, 6);
    EXPECT_EQ(p.row, 20);
    EXPECT_EQ(p.column, 5);
    for (std::int16_t i = 0; i < 2; ++i)
        expectRenderGeometry(texts, i);
}

TEST(TextRendererTest, IndicesBeyondTheListDoNothingAndNegativeOnesMeanTheLast)
{
    felnTextRenderer texts;
    // With an empty list even -1 has no text to mean, so these three calls must leave nothing
    // behind.
    texts.setTextColor(1, 0, 0, 1, -1);
    texts.changeText("x", 0);
    texts.rightAligneText(-1, 2);
    EXPECT_EQ(texts.getTextInfo(-1), nullptr);
    EXPECT_EQ(texts.getTextInfo(0), nullptr);

    texts.setGrid(100, 50);
    texts.addText("first");
    texts.addText("second");
    // Any negative index will do, not just -1: -7 colours the second of two texts and leaves the
    // first white.
    texts.setTextColor(0.5f, 0.25f, 0.0f, 1.0f, -7);
    EXPECT_EQ(texts.getTextInfo(1)->color[0], 0.5f);
    EXPECT_EQ(texts.getTextInfo(0)->color[0], 1.0f);
    // Index 2 is the first one past the end of two texts.
    texts.setTextOrigin(9, 9, 2);
    texts.changeText("none", 100);
    EXPECT_EQ(texts.getTextInfo(2), nullptr);
    EXPECT_EQ(placementOf(texts, 1).row, 0);
    EXPECT_EQ(texts.getTextInfo(1)->text, "second");
    EXPECT_EQ(texts.getTextInfo(-1), texts.getTextInfo(1));
}

TEST(TextRendererTest, RightAlignmentFollowsTextLengthAndGrid)
{
    felnTextRenderer texts;
    texts.setGrid(200, 100);
    texts.setDefaultSize(10, 4);
    texts.addText("12345");
    texts.setTextOrigin(7, 0, 0);
    texts.rightAligneText(0, 6);
    // 200 - 20 - 6 = 174: right alignment replaces the column and leaves row 7 alone.
    EXPECT_EQ(placementOf(texts, 0).column, 200 - 5 * 4 - 6);
    EXPECT_EQ(placementOf(texts, 0).row, 7);

    // A changed text is right-aligned again, with margin 0.
    texts.changeText("12", 0);
    Placement p = placementOf(texts, 0);
    EXPECT_EQ(p.column, 200 - 2 * 4);
    EXPECT_EQ(p.margin, 0);
    EXPECT_TRUE(p.rightAligned);
    EXPECT_EQ(texts.getTextInfo(0)->length, 2);

    // Resizing keeps it flush with the new edge; a bigger glyph too.
    texts.setGrid(300, 100);
    EXPECT_EQ(placementOf(texts, 0).column, 300 - 2 * 4);
    texts.setTextSize(20, 8, 0);
    texts.updateAllText();
    EXPECT_EQ(placementOf(texts, 0).column, 300 - 2 * 8);
    expectRenderGeometry(texts, 0);

    // Wider than the grid: it starts at the left edge.
    texts.changeText(std::string(100, 'w'), 0);
    EXPECT_EQ(placementOf(texts, 0).column, 0);

    // An empty text has no characters and keeps its place.
    texts.addText("");
    EXPECT_EQ(texts.getTextInfo(1)->length, 0);
}

TEST(TextRendererTest, OverlongTextsAreCutWithAMessage)
{
    felnTextRenderer texts;
    CaptureStderr();
    texts.addText(std::string(70000, 'a'));
    const std::string errors = GetCapturedStderr();
    EXPECT_NE(errors.find("cut to 65535"), std::string::npos) << errors;
    // 65535 is the largest unsigned 16-bit number. The stored string is cut along with the length,
    // so the two agree.
    EXPECT_EQ(texts.getTextInfo(0)->length, 65535);
    EXPECT_EQ(texts.getTextInfo(0)->text.size(), 65535u);
}

TEST(TextRendererTest, AtlasFilesAreCheckedBeforeTheirPixelsAreRead)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> file;
        const char* message;
    };
    std::vector<unsigned char> notBM = bmp(2, 2);
    notBM[0] = 'P';
    // Each case spoils one thing in an otherwise valid file. A row of 256 pixels is 768 bytes and
    // needs no padding, so one byte less than 256 * 768 is already too short. The 100000-wide file
    // also lacks pixels, yet must be refused for its size, so the size check comes first.
    const Case cases[] = {
        {"not BM", notBM, "Not a correct BMP file!"},
        {"compressed", bmp(2, 2, 24, 1), "Not a correct BMP file!"},
        {"32 bits", bmp(2, 2, 32), "Not a correct BMP file!"},
        {"shorter than its header says", bmp(256, 256, 24, 0, 256 * 256 * 3 - 1), "bytes of pixels where its header needs"},
        {"no pixels at all", bmp(256, 256, 24, 0, 1), "bytes of pixels where its header needs"},
        {"zero width", bmp(0, 4, 24, 0, 16), "unusable size"},
        {"rows stored top first", bmp(2, -2), "unusable size"},
        {"absurd size", bmp(100000, 1, 24, 0, 12), "unusable size"},
    };
    for (const Case& c : cases)
    {
        std::uint32_t width = 0, height = 0;
        std::vector<unsigned char> pixels;
        CaptureStderr();
        EXPECT_FALSE(felnTextRenderer::decodeBMP(c.file, width, height, pixels)) << c.what;
        const std::string errors = GetCapturedStderr();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the prefix.
        EXPECT_EQ(errors.rfind("felnTextRenderer::loadBMPImage -> ", 0), 0u) << c.what << ": " << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.what << ": " << errors;
        EXPECT_TRUE(pixels.empty()) << c.what;
    }
}

TEST(TextRendererTest, AtlasRowsComeTopRowFirstWithoutTheirPadding)
{
    // 3 x 2 pixels: rows of 9 bytes stored with 3 bytes of padding each; the
    // first stored row is the bottom one.
    const std::vector<unsigned char> file = bmp(3, 2);
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> pixels;
    ASSERT_TRUE(felnTextRenderer::decodeBMP(file, width, height, pixels));
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    // Fatal on a mismatch, because the loop below indexes up to byte 17.
    ASSERT_EQ(pixels.size(), 18u);
    for (std::size_t i = 0; i < 9; ++i)
    {
        // The upper row is stored second, at 54 + 12 = 66, so the first byte out is 66 and byte 9
        // is 54. Bytes within a row keep their stored order.
        EXPECT_EQ(pixels[i], file[54 + 12 + i]) << "top row, byte " << i;
        EXPECT_EQ(pixels[9 + i], file[54 + i]) << "bottom row, byte " << i;
    }
    // The last row needs no padding.
    const std::vector<unsigned char> unpadded(file.begin(), file.end() - 3);
    EXPECT_TRUE(felnTextRenderer::decodeBMP(unpadded, width, height, pixels));
}

TEST(TextRendererTest, ResourceFilesMustExistAndHoldMoreThanAHeader)
{
    CaptureStderr();
    EXPECT_EQ(felnTextRenderer::loadResourceFile(":/no_such_atlas"), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "felnTextRenderer::loadResourceFile -> Unable to open file: ':/no_such_atlas'!\n");

    // The process id in the name keeps test processes running at the same time off each other's
    // file.
    const QString path = QDir::temp().filePath(QString("feln_atlas_%1.bmp").arg(QCoreApplication::applicationPid()));
    // 54 bytes are a header alone and 55 the smallest file accepted. The content is all 'B',
    // without the BM signature, so loading judges only the size here and leaves the header to
    // decodeBMP.
    for (int size : {54, 55})
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, 'B'));
        file.close();
        CaptureStderr();
        auto content = felnTextRenderer::loadResourceFile(path.toStdString());
        const std::string errors = GetCapturedStderr();
        if (size == 54)
        {
            EXPECT_EQ(content, nullptr);
            EXPECT_EQ(errors, "felnTextRenderer::loadResourceFile -> Not a correct BMP file!\n");
        }
        else
        {
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(content->size(), 55u);
            EXPECT_TRUE(errors.empty()) << errors;
        }
    }
    QFile::remove(path);
}

TEST(CaptionTextsTest, CountersSlabLettersAndViewNames)
{
    using T = TextRenderer2DView;
    EXPECT_EQ(T::sliceCounterText(T::AXIAL, 90, 180), "Im: 90/180 AXI");
    EXPECT_EQ(T::sliceCounterText(T::CORONAL, 1, 256), "Im: 1/256 COR");
    EXPECT_EQ(T::sliceCounterText(T::SAGITTAL, 256, 256), "Im: 256/256 SAG");
    EXPECT_EQ(T::slabText(1.2f), "Slab: 1.200mm");
    EXPECT_EQ(T::slabText(0.0f), "Slab: 0.000mm");
    // In full this would be 43 characters: 6 for the label, 31 digits, 4 for the decimals and 2
    // for the unit. The cut therefore falls within the digits and drops the unit.
    EXPECT_EQ(T::slabText(1e30f).size(), 29u) << "cut at 29 characters";
    EXPECT_EQ(T::viewName(T::AXIAL), "Axial view");
    EXPECT_EQ(T::viewName(T::CORONAL), "Coronal view");
    EXPECT_EQ(T::viewName(T::SAGITTAL), "Sagittal view");

    struct Case
    {
        T::TAxis axis;
        T::TVoxelOrder order;
        const char* left;
        const char* right;
    };
    // The voxel order swaps the two letters on every axis; sagittal views use A and P in place of
    // R and L.
    const Case cases[] = {
        {T::AXIAL, T::RADIOLOGICAL, "R", "L"},   {T::AXIAL, T::NEUROLOGICAL, "L", "R"},
        {T::CORONAL, T::RADIOLOGICAL, "R", "L"}, {T::CORONAL, T::NEUROLOGICAL, "L", "R"},
        {T::SAGITTAL, T::RADIOLOGICAL, "A", "P"}, {T::SAGITTAL, T::NEUROLOGICAL, "P", "A"},
    };
    for (const Case& c : cases)
    {
        std::string left, right;
        T::orientationLetters(c.axis, c.order, left, right);
        EXPECT_EQ(left, c.left) << c.axis << " " << c.order;
        EXPECT_EQ(right, c.right) << c.axis << " " << c.order;
    }
}

TEST(CaptionTextsTest, TwoDCaptionStoresUntilItIsInitialized)
{
    TextRenderer2DView caption;
    EXPECT_FALSE(caption.isInitialized());
    // The setters must work before initialize, keeping their values without creating any text.
    caption.setCurrentSlice(7);
    caption.setVoxelOrder(TextRenderer2DView::NEUROLOGICAL);
    EXPECT_EQ(caption.getCurrentSlice(), 7u);
    EXPECT_EQ(caption.getVoxelOrder(), TextRenderer2DView::NEUROLOGICAL);
    EXPECT_EQ(caption.getTextRenderer().getTextCount(), 0u) << "no texts before initialize";
}
