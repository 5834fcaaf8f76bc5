// The font atlas, the text renderer and the caption passes drawn on a real
// context (Mesa llvmpipe under xvfb-run) and read back: glyph pixels must
// lie where the captions put their texts, at device pixel ratios 1 and 2.
#include "CaptionPixels.h"
#include "GlTestSupport.h"

#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnGeneralFunctions.h"
#include "renderer/text/TextRenderer2DView.h"
#include "renderer/text/TextRenderer3DView.h"
#include "renderer/text/felnTextRenderer.h"

#include <memory>
#include <string>
#include <vector>

using captiontest::TextBox;
using captiontest::Tint;
using gltest::GlTest;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
/// A width x height float target, cleared to opaque black and bound.
struct CaptionTarget
{
    // Leaves the frame buffer bound with a viewport of its full size, so whatever is drawn next
    // lands in it. Create it before rendering, and set any special viewport after it.
    CaptionTarget(int w, int h)
        : width(w), height(h),
          fbo(w, h, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F)
    {
        fbo.binding();
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Takes a snapshot: tint() needs it to have run, since pixels is null before, and later
    // drawing stays unseen until the next call.
    void read() { pixels = fbo.getDataFromTextureAttach(0); }
    /// Tint of the pixel `row` rows below the top edge.
    Tint tint(int row, int column) const
    {
        // The data starts with the bottom row and holds four floats per pixel, so the row is
        // flipped. In a 200 x 100 target, row 10, column 20 is pixel (99 - 10) * 200 + 20 = 17820,
        // at float 71280.
        const float* p = pixels.get() + 4 * (std::size_t(height - 1 - row) * width + column);
        return captiontest::tintOf(p[0], p[1], p[2]);
    }
    captiontest::TintAt tints() const
    {
        // The returned function keeps a pointer to this target, so it must not be used after the
        // target is gone.
        return [this](int r, int c) { return tint(r, c); };
    }
    int width, height;
    felnFrameBufferObject fbo;
    std::unique_ptr<float[]> pixels;
};

// Logical to device pixels, with the fraction cut off: 15 gives 30 at ratio 2 and would give 22 at
// 1.5.
int s(int logical, float ratio) { return static_cast<int>(logical * ratio); }

// Expected place of a text in device pixels, while row and column come already scaled. A character
// cell is 15 x 6 logical pixels, and the cell width is scaled before it is multiplied by the
// length: 10 characters are 60 wide at ratio 1 and 120 at ratio 2.
TextBox box(const std::string& text, int row, int column, float ratio, Tint tint)
{
    return TextBox{text, row, column, s(15, ratio), static_cast<int>(text.size()) * s(6, ratio), tint};
}

// Puts the end of the text margin pixels from the right edge; the margin must already be scaled.
// "Axial view" in a 640 wide view with margin 5 starts at 640 - 60 - 5 = 575.
TextBox rightAligned(const std::string& text, int row, int margin, int width, float ratio, Tint tint)
{
    return box(text, row, width - static_cast<int>(text.size()) * s(6, ratio) - margin, ratio, tint);
}

// One set of texts goes both to the caption, through fill(), and to the expected boxes, so the two
// sides cannot drift apart.
struct AcquisitionTexts
{
    std::string institution = "JFK IMAGING CENTER", model = "Scanner 9", series = "Head 3mm", patient = "1CT1",
                birth = "19700101", study = "Brain";
};

/// The boxes of the eleven texts of a w x h axial caption, from the caption layout.
std::vector<TextBox> axialBoxes(int w, int h, float r, const AcquisitionTexts& t, const std::string& counter,
                                const char* left, const char* right, const std::string& slab)
{
    // The order matters: expectRecords() compares box i with text i of the renderer, so a text
    // moved in the caption has to move here too. The institution name alone sits flush with the
    // right edge, with margin 0.
    return {
        box(counter, s(20, r), s(5, r), r, Tint::GREEN),
        box(left, h / 2, s(5, r), r, Tint::YELLOW),
        box(right, h / 2, w - s(10, r), r, Tint::YELLOW),
        box(slab, h - s(20, r), s(5, r), r, Tint::WHITE),
        rightAligned(t.institution, s(20, r), 0, w, r, Tint::WHITE),
        rightAligned(t.model, s(35, r), s(5, r), w, r, Tint::WHITE),
        box(t.series, s(35, r), s(5, r), r, Tint::WHITE),
        rightAligned("ID: " + t.patient, h - s(35, r), s(5, r), w, r, Tint::WHITE),
        rightAligned("Birth: " + t.birth, h - s(20, r), s(5, r), w, r, Tint::WHITE),
        box("Study: " + t.study, s(5, r), s(5, r), r, Tint::WHITE),
        rightAligned("Axial view", s(5, r), s(5, r), w, r, Tint::WHITE),
    };
}

// Call it before initialize(): acquisition texts set later do not reach the screen.
void fill(TextRenderer2DView& caption, const AcquisitionTexts& t)
{
    caption.setInstitutionName(t.institution);
    caption.setManufacturesModel(t.model);
    caption.setSerieDescription(t.series);
    caption.setPatientID(t.patient);
    caption.setPatientBirthDate(t.birth);
    caption.setStudyDescription(t.study);
}

/// Every record's place, as the text renderer holds it, against its box.
void expectRecords(const felnTextRenderer& texts, const std::vector<TextBox>& boxes, const std::string& label)
{
    // Stops before the loop could ask for a text that does not exist. A failed ASSERT leaves only
    // this helper, so the calling test goes on to its pixel checks.
    ASSERT_EQ(texts.getTextCount(), boxes.size()) << label;
    for (std::size_t i = 0; i < boxes.size(); ++i)
    {
        const felnTextRenderer::_text_info& info = *texts.getTextInfo(static_cast<std::int16_t>(i));
        EXPECT_EQ(info.text, boxes[i].what) << label << " text " << i;
        EXPECT_EQ(info.originRow, boxes[i].row) << label << " text " << i;
        EXPECT_EQ(info.originColumn, boxes[i].column) << label << " text " << i;
        EXPECT_EQ(info.glyphHeight, boxes[i].height) << label << " text " << i;
    }
}
} // namespace

TEST_F(GlTest, AtlasIsOurFontInTheCellLayout)
{
    auto file = felnTextRenderer::loadResourceFile(":/text_bmp");
    ASSERT_NE(file, nullptr);
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> rows;
    ASSERT_TRUE(felnTextRenderer::decodeBMP(*file, width, height, rows));
    ASSERT_EQ(width, 256u);
    ASSERT_EQ(height, 256u);
    // Reads the first of three bytes per pixel, which is enough because the loop below requires
    // all three to be equal.
    auto value = [&](int x, int y) { return rows[(std::size_t(y) * 256 + x) * 3]; };
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const unsigned char* p = &rows[(std::size_t(y) * 256 + x) * 3];
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "grey pixel at " << x << ", " << y;
            // Six glyph rows of 33 1/3 pixels take up 200 of the 256 rows, which leaves the upper
            // 56 empty.
            if (y < 56)
            {
                ASSERT_EQ(p[0], 0) << "the band above the glyphs is black: " << x << ", " << y;
            }
        }
    // Code c sits in column (c - 32) % 16 of glyph row (c - 32) / 16, counted
    // from the bottom; each cell is 16 x 33 1/3 pixels.
    bool antiAliased = false;
    for (int code = 32; code < 128; ++code)
    {
        const int letter = code - 32;
        const int x0 = (letter % 16) * 16;
        // Top edge of the cell, with y counted downwards. For "A", code 65, letter is 33, so x0 is
        // 16 and the glyph row is 2, giving 256 - 3 * 33 1/3 = 156.
        const double top = 256 - (letter / 16 + 1) * (256.0 * 300 / 384 / 6);
        int lit = 0;
        // Cell edges fall between pixel rows, so the scan begins one row inside and stops short of
        // the next cell. The space, with its top at 222.67, is scanned from 223 to 254, and a
        // neighbour's edge is not counted.
        for (int y = static_cast<int>(top) + 1; y < static_cast<int>(top + 33.3); ++y)
            for (int x = x0; x < x0 + 16; ++x)
            {
                lit += value(x, y) > 128;
                antiAliased = antiAliased || (value(x, y) > 0 && value(x, y) < 255);
            }
        // Only the space may be blank; code 127 must have lit pixels like the others.
        if (code == 32)
            EXPECT_EQ(lit, 0) << "space";
        else
            EXPECT_GT(lit, 8) << "code " << code << " has a glyph in its cell";
    }
    EXPECT_TRUE(antiAliased);

    const GLTexture texture = felnTextRenderer::loadBMPImage(":/text_bmp");
    ASSERT_NE(texture, 0u);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);

    // A missing atlas gives texture 0 and a message, and the process goes on, unlike a missing
    // shader stage.
    CaptureStderr();
    EXPECT_EQ(felnTextRenderer::loadBMPImage(":/no_atlas_here").get(), 0u);
    EXPECT_NE(GetCapturedStderr().find("Unable to open file: ':/no_atlas_here'!"), std::string::npos);
}

TEST_F(GlTest, GlyphsCoverTheirCellsOfTheGrid)
{
    CaptionTarget target(200, 100);
    felnTextRenderer texts;
    texts.render(); // before initialize: nothing, no error
    CaptureStdout();
    texts.initialize();
    GetCapturedStdout();
    ASSERT_NE(texts.getAtlasTexture(), 0u);
    texts.setGrid(200, 100);
    texts.setDefaultSize(15, 6);
    texts.addText("H#W");
    texts.setTextOrigin(10, 20, 0);
    // This text has no box in the list below, as none of its six characters should leave a visible
    // glyph. The length is passed explicitly with the bytes.
    texts.addText(std::string("\x01\x1f  \x80\xff", 6)); // control codes draw as spaces, codes above 127 nothing
    texts.setTextOrigin(40, 20, 1);
    texts.addText("");
    texts.addText("I");
    // Index -1 means the text added last, here "I" at index 3; the empty text before it still
    // takes index 2.
    texts.setTextOrigin(60, 100, -1);
    texts.setTextColor(0, 1, 0, 1, -1);
    texts.setTextSize(30, 12, -1);
    // The bare text renderer is given its blend state by the test, whereas the caption tests below
    // render without setting any.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    texts.render();
    glDisable(GL_BLEND);
    target.read();
    // Each character of "H#W" in its own 6-column cell.
    const std::vector<TextBox> boxes = {
        {"H", 10, 20, 15, 6, Tint::WHITE},
        {"#", 10, 26, 15, 6, Tint::WHITE},
        {"W", 10, 32, 15, 6, Tint::WHITE},
        {"I at double size", 60, 100, 30, 12, Tint::GREEN},
    };
    // The boxes of "H#W" start at columns 20, 26 and 32, one 6-pixel cell apart, so a wrong
    // advance shows up at the second letter. The "I" has its own size and colour, which must not
    // spill over to the other texts.
    captiontest::expectTextsInBoxes(target.tints(), 200, 100, boxes, 6, "glyph cells");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, TextRenderersShareOneProgramAndAtlasWhileOneOfThemLives)
{
    // Held by pointers so that each renderer can be destroyed at a chosen moment while the context
    // stays current.
    auto first = std::make_unique<felnTextRenderer>();
    auto second = std::make_unique<felnTextRenderer>();
    CaptureStdout();
    first->initialize();
    second->initialize();
    GetCapturedStdout();
    // Keeps the bare texture name, which can still be put to glIsTexture once both renderers are
    // gone.
    const GLuint atlas = first->getAtlasTexture();
    ASSERT_NE(atlas, 0u);
    EXPECT_EQ(second->getAtlasTexture(), atlas) << "one font atlas for both";

    // The first one gone, the second still draws its text with them.
    first.reset();
    ASSERT_TRUE(glIsTexture(atlas));
    CaptionTarget target(200, 100);
    second->setGrid(200, 100);
    second->setDefaultSize(15, 6);
    second->addText("H");
    second->setTextOrigin(10, 20, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Drawing shows that the shared program survived as well, which the texture query alone would
    // not tell.
    second->render();
    glDisable(GL_BLEND);
    target.read();
    captiontest::expectTextsInBoxes(target.tints(), 200, 100, {{"H", 10, 20, 15, 6, Tint::WHITE}}, 6,
                                    "drawn after the first renderer went");

    // The last one gone, so are they; a new renderer makes its own again.
    second.reset();
    EXPECT_FALSE(glIsTexture(atlas));
    felnTextRenderer third;
    CaptureStdout();
    third.initialize();
    GetCapturedStdout();
    // Checked against 0 and not against the old name, since GL may hand out a deleted name again.
    EXPECT_NE(third.getAtlasTexture(), 0u);
    EXPECT_TRUE(glIsTexture(third.getAtlasTexture()));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, GlyphsAreUprightAndTakenFromTheirOwnCells)
{
    // "_" lies in the bottom of its cell, "'" and "^" (its neighbours in the
    // atlas are "^" and "`") at the top; "/" rises to the right.
    CaptionTarget target(120, 60);
    felnTextRenderer texts;
    CaptureStdout();
    texts.initialize();
    GetCapturedStdout();
    texts.setGrid(120, 60);
    // Cells of 30 x 12 pixels give the position checks room: the three characters start at columns
    // 10, 22 and 34 and cover rows 10 to 39.
    texts.setDefaultSize(30, 12);
    texts.addText("_'/");
    texts.setTextOrigin(10, 10, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    texts.render();
    glDisable(GL_BLEND);
    target.read();
    // Mean lit row and column of each character's cell, relative to the cell.
    for (int k = 0; k < 3; ++k)
    {
        double rows = 0, columns = 0;
        int lit = 0;
        for (int r = 10; r < 40; ++r)
            for (int c = 10 + 12 * k; c < 22 + 12 * k; ++c)
                if (target.tint(r, c) != Tint::NONE)
                {
                    rows += r - 10;
                    columns += c - 10 - 12 * k;
                    ++lit;
                }
        // Also guards the division by lit below, which would have nothing to average for an empty
        // cell.
        ASSERT_GT(lit, 3) << "character " << k;
        const double meanRow = rows / lit;
        if (k == 0)
        {
            // The middle of a cell is at row 15, so a glyph drawn upside down would put the
            // underscore's mean far below 20 and the apostrophe's above 14.
            EXPECT_GT(meanRow, 20) << "underscore at the bottom";
        }
        if (k == 1)
        {
            EXPECT_LT(meanRow, 14) << "apostrophe at the top";
        }
        if (k == 2)
        {
            // Top half of "/" to the right of its bottom half.
            double top = 0, bottom = 0;
            int topCount = 0, bottomCount = 0;
            // Columns 34 to 45 are the third cell, 10 + 12 * 2 onwards, and row 25 is its middle,
            // 10 + 15.
            for (int r = 10; r < 40; ++r)
                for (int c = 34; c < 46; ++c)
                    if (target.tint(r, c) != Tint::NONE)
                    {
                        if (r < 25)
                            top += c, ++topCount;
                        else
                            bottom += c, ++bottomCount;
                    }
            ASSERT_GT(topCount, 0);
            ASSERT_GT(bottomCount, 0);
            // A mirrored slash would reverse the two means; the margin of 2 columns keeps a nearly
            // vertical stroke from passing.
            EXPECT_GT(top / topCount, bottom / bottomCount + 2) << "slash rises to the right";
        }
    }
}

TEST_F(GlTest, TwoDCaptionPutsItsTextsWhereTheLayoutSaysAtRatioOneAndTwo)
{
    const AcquisitionTexts t;
    for (float ratio : {1.0f, 2.0f})
    {
        const std::string label = "ratio " + std::to_string(ratio);
        TextRenderer2DView caption;
        fill(caption, t);
        caption.setAxis(TextRenderer2DView::AXIAL);
        caption.setMaxSlice(180);
        caption.setPixelSpacing(1.2f);
        caption.setCurrentSlice(90);
        caption.setVoxelOrder(TextRenderer2DView::RADIOLOGICAL);
        caption.pixelRatioChanged(ratio);
        CaptureStdout();
        caption.initialize();
        GetCapturedStdout();
        // The slice and its maximum were set before initialize(), yet the counter still shows
        // zeros; 90/180 is expected only after resize() and render().
        EXPECT_EQ(caption.getTextRenderer().getTextInfo(0)->text, "Im: 0/0") << "until the first update";

        // The second size reuses the same caption, so resize() has to move texts already laid out,
        // above all those tied to the right and bottom edges.
        for (auto [w, h] : {std::pair{640, 400}, std::pair{720, 450}})
        {
            CaptionTarget target(w, h);
            caption.resize(w, h);
            // Switched on beforehand so that render() has a state to put back; with the test off,
            // a caption that merely disabled it would go unnoticed.
            glEnable(GL_DEPTH_TEST);
            caption.render();
            EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the depth test is left as it was";
            EXPECT_FALSE(glIsEnabled(GL_BLEND));
            glDisable(GL_DEPTH_TEST);
            glm::ivec4 viewport;
            // The four ints of an ivec4 lie next to each other, so GL can write the viewport
            // through the address of x.
            glGetIntegerv(GL_VIEWPORT, &viewport.x);
            // The target's constructor set a viewport of the full w x h, so this square one was
            // put there by render(). The 3D caption, in contrast, must leave the viewport as it
            // found it.
            EXPECT_EQ(viewport, felnGeneralFunctions::squareViewport(w, h)) << "the 2D renderer's square viewport";
            target.read();
            const std::vector<TextBox> boxes =
                axialBoxes(w, h, ratio, t, "Im: 90/180 AXI", "R", "L", "Slab: 1.200mm");
            const std::string where = label + " " + std::to_string(w) + " x " + std::to_string(h);
            expectRecords(caption.getTextRenderer(), boxes, where);
            // The records show where the caption meant its texts to be, the pixels where they were
            // drawn. The number before the label grows with the area of a cell, from 4 at ratio 1
            // to 16 at ratio 2.
            captiontest::expectTextsInBoxes(target.tints(), w, h, boxes, static_cast<int>(4 * ratio * ratio), where);
        }
    }
}

TEST_F(GlTest, TwoDCaptionFollowsSliceAndOrderAndShowsEmptyTextsAlone)
{
    TextRenderer2DView caption;
    caption.setAxis(TextRenderer2DView::SAGITTAL);
    caption.setMaxSlice(256);
    caption.setPixelSpacing(1.0f);
    caption.setCurrentSlice(128);
    CaptureStdout();
    // Capturing starts before resize() because the shaders are compiled inside it when
    // initialize() has not been called.
    caption.resize(300, 300); // initializes first
    GetCapturedStdout();
    // Taken once and used to the end, so the later checks see each change the caption makes to its
    // records.
    const felnTextRenderer& texts = caption.getTextRenderer();
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::SLICE_COUNTER)->text, "Im: 128/256 SAG");
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::LEFT_LETTER)->text, "A");
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::RIGHT_LETTER)->text, "P");
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::PATIENT_ID)->text, "ID: ");
    // The trailing space counts as a character: 4 * 6 = 24, so the text starts at 300 - 24 - 5 =
    // 271.
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::PATIENT_ID)->originColumn, 300 - 4 * 6 - 5);
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::VIEW_NAME)->text, "Sagittal view");
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::SLAB)->text, "Slab: 1.000mm");
    // Neither resize() nor render() follows, so these setters must update the shown texts
    // themselves. The reversed voxel order swaps the two letters.
    caption.setCurrentSlice(3);
    caption.setVoxelOrder(TextRenderer2DView::NEUROLOGICAL);
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::SLICE_COUNTER)->text, "Im: 3/256 SAG");
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::LEFT_LETTER)->text, "P");
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::RIGHT_LETTER)->text, "A");
    // Acquisition texts set after initialize are not shown.
    caption.setPatientID("late");
    // Even a new layout keeps the old text, so a changed patient ID needs to be set before
    // initialize().
    caption.resize(300, 300);
    EXPECT_EQ(texts.getTextInfo(TextRenderer2DView::PATIENT_ID)->text, "ID: ");
}

TEST_F(GlTest, ThreeDCaptionShowsItsNameAndTheViewSize)
{
    TextRenderer3DView caption;
    caption.render(); // before initialize: nothing
    // A size given this early must not keep the initialize() below from setting the caption up.
    caption.resize(10, 10);
    CaptureStdout();
    caption.initialize();
    GetCapturedStdout();
    for (auto [w, h, ratio] : {std::tuple{800, 600, 1.0f}, std::tuple{640, 480, 1.0f}})
    {
        CaptionTarget target(w, h);
        caption.pixelRatioChanged(ratio);
        caption.resize(w, h);
        // Set after the target's constructor, which sets a viewport itself. These values match no
        // view size used here, so finding them again means that render() restored them.
        glViewport(3, 4, 50, 60);
        caption.render();
        glm::ivec4 viewport;
        glGetIntegerv(GL_VIEWPORT, &viewport.x);
        EXPECT_EQ(viewport, glm::ivec4(3, 4, 50, 60)) << "the viewport it found";
        target.read();
        const std::string size = "w: " + std::to_string(w) + " h: " + std::to_string(h);
        // This caption hands out a pointer, not a reference as the 2D one does, so it is checked
        // before it is followed.
        ASSERT_NE(caption.getTextRenderer(), nullptr);
        EXPECT_EQ(caption.getTextRenderer()->getTextInfo(1)->text, size);
        const std::vector<TextBox> boxes = {
            rightAligned("3D view", 5, 5, w, 1.0f, Tint::WHITE),
            box(size, 5, 5, 1.0f, Tint::WHITE),
        };
        captiontest::expectTextsInBoxes(target.tints(), w, h, boxes, 20, size);
    }

    // At ratio 2 from the start, glyphs and margins double.
    TextRenderer3DView doubled;
    // Set before initialize(), so the first layout already uses the doubled sizes and no later
    // change of ratio is involved.
    doubled.pixelRatioChanged(2.0f);
    CaptureStdout();
    doubled.initialize();
    GetCapturedStdout();
    CaptionTarget target(800, 600);
    doubled.resize(800, 600);
    doubled.render();
    target.read();
    // Margins of 5 become 10 and cells 6 wide become 12, so "3D view" with its 7 characters starts
    // at 800 - 84 - 10 = 706.
    const std::vector<TextBox> boxes = {
        rightAligned("3D view", 10, 10, 800, 2.0f, Tint::WHITE),
        box("w: 800 h: 600", 10, 10, 2.0f, Tint::WHITE),
    };
    captiontest::expectTextsInBoxes(target.tints(), 800, 600, boxes, 40, "ratio 2");
}
