// The visible voxels of the 3D view and the glyph draw command, on hand-made
// entry textures: the list written on the GPU equals, entry for entry, a CPU
// reference of the two stages (runs of one voxel merged within a 1 x 8 block,
// -1 pixels skipped, one point per run at the voxel's projected centre,
// pixel counts added up per target pixel, anisotropy filter), and the command
// record follows from the list.

#include "tests/glyphs/GlyphGlSupport.h"

#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/ProcessingBlocks.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelFinalProcessingGeometryShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelPreProcessingGeometryShader.h"
#include "renderer/felnFrameBufferObject.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

using glyphtest::readBuffer;

namespace
{
using Entry = std::pair<int, int>; // voxel index, pixel count

// Grid size of a test volume with its two scalings: `scale` holds the half extents in view units,
// and `voxelSize` is one voxel's share of the normalized 0..1 range, so 5 voxels along x give 0.2.
struct Volume
{
    unsigned short dims[3];
    float scale[3];
    float voxelSize[3];
    Volume(unsigned short x, unsigned short y, unsigned short z, float sx, float sy, float sz)
        : dims{x, y, z}, scale{sx, sy, sz}, voxelSize{1.0f / x, 1.0f / y, 1.0f / z}
    {
    }
    // x runs fastest, then y, then z. In a 5 x 4 x 3 volume voxel (4, 3, 2) gives 4 + 5 * (3 + 4 *
    // 2) = 59, the last of the 60. anisotropyTexels fills its values in this same order.
    int index(int x, int y, int z) const { return x + dims[0] * (y + dims[1] * z); }
};

/// Where a test places each voxel's centre on the target (pixel column, row).
struct Placement
{
    // True lays the slices side by side, giving each voxel its own pixel. False piles them up, so
    // counts of different voxels add up on one pixel and the draw order decides which voxel is
    // kept.
    bool separateSlices; // false: voxels that differ only in z share a pixel
    // The reference indexes its target with px and py unchecked, so with separate slices the
    // target must be at least dims[0] * dims[2] + 1 wide and dims[1] + 2 high. A 5 x 4 x 3 volume
    // reaches column 15 and row 5, so it needs 16 x 6.
    int px(int x, int z, const Volume& v) const { return x + (separateSlices ? v.dims[0] * z : 0) + 1; }
    int py(int y) const { return y + 2; }
};

/// The model-view matrix that takes each voxel centre (in the 3D view's
/// coordinates) to the centre of its pixel of `placement` (identity projection).
glm::mat4 placementMatrix(const Volume& v, const Placement& placement, int width, int height)
{
    // Read from right to left: voxel index i becomes the normalized centre (i + 0.5) / dims, which
    // the reorientation then moves into the range -scale..scale.
    const glm::mat4 toView = visible_voxels::centroidReorientationMatrix(v.scale) *
                             glm::translate(glm::mat4(1.0f), 0.5f * glm::vec3(v.voxelSize[0], v.voxelSize[1], v.voxelSize[2])) *
                             glm::scale(glm::mat4(1.0f), glm::vec3(v.voxelSize[0], v.voxelSize[1], v.voxelSize[2]));
    // Goes from voxel index to clip coordinates. The z row stays zero, so all points get depth 0
    // and cannot be clipped by depth, whatever their slice.
    glm::mat4 toPixel(0.0f);
    toPixel[0][0] = 2.0f / width;
    toPixel[1][1] = 2.0f / height;
    // glm indexes by column first, so this is the share of z in clip x: one slice further moves
    // the point dims[0] pixels to the right, as in Placement::px.
    toPixel[2][0] = placement.separateSlices ? 2.0f * v.dims[0] / width : 0.0f;
    // The half pixel aims at pixel centres, where rounding cannot tip a point into a neighbour.
    // Voxel x = 0 belongs in column 1, whose centre is 1.5 pixels from the left edge; on a width
    // of 37 that is 2 * 1.5 / 37 - 1 = -0.919. The 2.5 does the same for row 2.
    toPixel[3] = glm::vec4(2.0f * 1.5f / width - 1.0f, 2.0f * 2.5f / height - 1.0f, 0.0f, 1.0f);
    // Undoing toView first turns a centre in view coordinates back into its voxel index, which
    // toPixel expects.
    return toPixel * glm::inverse(toView);
}

struct VoxelXYZ
{
    int x, y, z;
    bool operator==(const VoxelXYZ& o) const { return x == o.x && y == o.y && z == o.z; }
};

/// CPU reference of both stages: the list the GPU must write, in order.
std::vector<Entry> referenceList(const std::vector<float>& rgba, int width, int height, const Volume& v,
                                 const Placement& placement, const std::vector<float>& fa, float threshold)
{
    struct Pixel
    {
        // The default voxel is also the valid voxel (0, 0, 0), so a pixel nobody drew to is
        // recognised by its count of 0 and not by its voxel.
        VoxelXYZ voxel{0, 0, 0};
        int count = 0;
    };
    std::vector<Pixel> target(std::size_t(width) * height);
    auto drawPoint = [&](const VoxelXYZ& voxel, int count) {
        Pixel& p = target[std::size_t(placement.py(voxel.y)) * width + placement.px(voxel.x, voxel.z, v)];
        p.voxel = voxel; // the colour of the last point replaces
        // Counts add up while the voxel is replaced. A column showing A A B A draws A twice, with
        // 2 and then 1, and A's pixel ends at 3.
        p.count += count;
    };
    const int range[2] = {1, 8};
    // The order of the blocks is part of the reference: it fixes the order of the points, and so
    // the surviving voxel where several share a pixel.
    const std::vector<int> blocks = visible_voxels::processingBlockOrigins(width, height, range, false);
    for (std::size_t b = 0; b < blocks.size(); b += 2)
    {
        // No real voxel equals (-1, -1, -1), so the first filled pixel always starts a new run,
        // and the count of 0 keeps this placeholder from being drawn. Starting afresh here also
        // means that runs end at block borders.
        VoxelXYZ current{-1, -1, -1};
        int count = 0;
        // The top strip is cut at the image edge: with a height of 21 it holds rows 16 to 20 only.
        for (int j = 0; j < std::min(8, height - blocks[b + 1]); ++j)
        {
            const float* t = &rgba[4 * (std::size_t(blocks[b + 1] + j) * width + blocks[b])];
            // Skipping leaves `current` and `count` as they are, so a run goes on after a gap if
            // the same voxel follows. The exact comparison works because empty pixels are filled
            // with this very value.
            if (t[0] == -1.0f || t[1] == -1.0f || t[2] == -1.0f)
                continue;
            // A coordinate of exactly 1.0 would give index dims, one past the end, so it is
            // clamped to the last voxel: 1.0 * 5 = 5 becomes 4.
            VoxelXYZ voxel{std::min(int(t[0] * float(v.dims[0])), v.dims[0] - 1),
                           std::min(int(t[1] * float(v.dims[1])), v.dims[1] - 1),
                           std::min(int(t[2] * float(v.dims[2])), v.dims[2] - 1)};
            if (voxel == current)
                ++count;
            else
            {
                if (count > 0)
                    drawPoint(current, count);
                current = voxel;
                count = 1;
            }
        }
        // The last run of a block has no following voxel to trigger its point, so it is drawn
        // here. A block of empty pixels draws nothing.
        if (count > 0)
            drawPoint(current, count);
    }
    std::vector<Entry> list;
    const std::vector<int> finalBlocks = visible_voxels::processingBlockOrigins(width, height, range, true);
    // The bound b + 2 leaves out the last pair, the terminator block, which lies outside the
    // target; the ten terminators are appended below instead. Entries follow target pixels, not
    // voxel indices: with separate slices of 5 x 4 x 3 voxels, fully visible and unfiltered, the
    // list starts 0, 5, 10, 15, 1, as each column is read upwards first.
    for (std::size_t b = 0; b + 2 < finalBlocks.size(); b += 2)
        for (int j = 0; j < std::min(8, height - finalBlocks[b + 1]); ++j)
        {
            const Pixel& p = target[std::size_t(finalBlocks[b + 1] + j) * width + finalBlocks[b]];
            if (p.count == 0)
                continue;
            const int index = v.index(p.voxel.x, p.voxel.y, p.voxel.z);
            // Strictly greater: a voxel whose anisotropy equals the threshold is dropped, so
            // threshold 0 still removes voxels of anisotropy 0.
            if (fa[std::size_t(index)] > threshold)
                list.push_back({index, p.count});
        }
    for (int k = 0; k < 10; ++k)
        list.push_back({-1, -1});
    return list;
}

/// An entry texture: columns of runs of random voxels with -1 pixels between
/// and inside runs, some coordinates exactly 1.0 (the last voxel).
std::vector<float> entryTexture(int width, int height, const Volume& v, uint32_t seed, double emptyShare)
{
    uint32_t state = seed;
    auto next = [&]() {
        // Unsigned arithmetic wraps at 2^32 by definition, so a seed gives the same texture on
        // each platform. The shift drops the low bits, which repeat after short periods in a
        // generator of this kind.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<float> rgba(std::size_t(width) * height * 4, -1.0f);
    // Positions inside a voxel, from its lower border to just below the upper one. Pixels of one
    // run thus differ in coordinates and must still be recognised as the same voxel.
    const float fractions[] = {0.0f, 0.3f, 0.7f, 0.999f};
    for (int x = 0; x < width; ++x)
    {
        int y = 0;
        while (y < height)
        {
            const int run = 1 + int(next() % 5);
            int voxel[3];
            for (int a = 0; a < 3; ++a)
                voxel[a] = int(next() % v.dims[a]);
            // Both counters advance in the loop header, so a pixel left empty by the `continue`
            // below still uses up a row and a step of the run.
            for (int k = 0; k < run && y < height; ++k, ++y)
            {
                float* t = &rgba[4 * (std::size_t(y) * width + x)];
                if ((next() % 1000) < unsigned(emptyShare * 1000))
                    continue; // stays -1
                for (int a = 0; a < 3; ++a)
                {
                    // Only the last voxel along an axis may be given as 1.0. The choice is made
                    // per pixel and axis, so one run can mix 1.0 with ordinary coordinates.
                    const bool last = voxel[a] == v.dims[a] - 1 && next() % 3 == 0;
                    t[a] = last ? 1.0f : (float(voxel[a]) + fractions[next() % 4]) / float(v.dims[a]);
                }
                t[3] = 0.0f;
            }
        }
    }
    return rgba;
}

// Fills `fa` for the CPU reference and returns the same values in the fourth component of RGBA
// texels for the GPU, so both sides filter on identical numbers.
std::vector<float> anisotropyTexels(const Volume& v, std::vector<float>& fa)
{
    const int n = v.dims[0] * v.dims[1] * v.dims[2];
    fa.assign(std::size_t(n), 0.0f);
    std::vector<float> texels(std::size_t(n) * 4, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        // Multiples of 0.25 are exact in float, so a threshold of 0.25 meets true equality: voxel
        // 1 (0.25) is dropped, voxels 2 (0.5) and 3 (0.75) stay. Voxel 0 would get 0 from the
        // pattern and never be listed.
        fa[std::size_t(i)] = i == 0 ? 0.75f : float(i % 4) * 0.25f; // voxel 0 is listed
        texels[4 * std::size_t(i) + 3] = fa[std::size_t(i)];
    }
    return texels;
}

class VisibleVoxelsGL : public glyphtest::GlyphGlTest
{
protected:
    /// Runs both stages on `rgba` and returns the first `count` list entries.
    template <typename FinalPass>
    std::vector<Entry> runStages(FinalPass& finalPass, const Volume& v, int width, int height,
                                 const std::vector<float>& rgba, const glm::mat4& modelView, GLuint faTexture,
                                 float threshold, std::size_t count)
    {
        // This pass lives only until the function returns, so its target texture must be consumed
        // by the final pass before then. The caller owns `finalPass` and can go on reading its
        // buffer afterwards.
        VisibleVoxelPreProcessingGeometryShader pre(v.dims, v.voxelSize, v.scale);
        pre.initialize();
        pre.resize(width, height);
        pre.setModelViewMatrix(modelView);
        pre.setProjectionMatrix(glm::mat4(1.0f));
        finalPass.initialize();
        finalPass.setColorCodedFaTBO(faTexture);
        finalPass.setFaThreshold(threshold);
        finalPass.resize(width, height);
        glViewport(0, 0, width, height);
        pre.process(texture2D(width, height, rgba));
        finalPass.process(pre.getVisibleVoxelFBO()->getTexture(0));
        // An entry is two ints, voxel index and pixel count, hence 2 * count.
        const auto raw = readBuffer<int>(finalPass.getFinalVisibleVoxelAsBuffer(), 2 * count);
        std::vector<Entry> list;
        for (std::size_t k = 0; k < count; ++k)
            list.push_back({raw[2 * k], raw[2 * k + 1]});
        return list;
    }
};
} // namespace

// A height of 17 needs a third strip for its single last row, while 16 fills two exactly and adds
// none: 5 columns * 2 strips * 2 coordinates = 20 numbers. The terminator block sits at (width,
// height), just outside the image.
TEST(ProcessingBlocks, OneStripPerEightRowsOfEachColumnThenTheTerminatorBlock)
{
    const int range[2] = {1, 8};
    const std::vector<int> pre = visible_voxels::processingBlockOrigins(3, 17, range, false);
    const std::vector<int> expected = {0, 0, 1, 0, 2, 0, 0, 8, 1, 8, 2, 8, 0, 16, 1, 16, 2, 16};
    EXPECT_EQ(pre, expected);
    std::vector<int> withTerminator = expected;
    withTerminator.push_back(3);
    withTerminator.push_back(17);
    EXPECT_EQ(visible_voxels::processingBlockOrigins(3, 17, range, true), withTerminator);
    EXPECT_EQ(visible_voxels::processingBlockOrigins(5, 16, range, false).size(), 2u * 5 * 2);
}

// The matrix maps a normalized p to scale * (2p - 1). The scales are powers of two, so the results
// are exact and can be compared with ==.
TEST(ProcessingBlocks, ReorientationCentresTheVolumeOnItsHalfExtents)
{
    const float s[3] = {1.0f, 0.5f, 0.25f};
    const glm::mat4 m = visible_voxels::centroidReorientationMatrix(s);
    const glm::vec4 low = m * glm::vec4(0, 0, 0, 1), high = m * glm::vec4(1, 1, 1, 1), mid = m * glm::vec4(0.5f, 0.5f, 0.5f, 1);
    EXPECT_EQ(low, glm::vec4(-1.0f, -0.5f, -0.25f, 1.0f));
    EXPECT_EQ(high, glm::vec4(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(mid, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(VisibleVoxelsGL, ListEqualsTheReferenceOfBothStagesEntryForEntry)
{
    const Volume v(5, 4, 3, 1.0f, 0.8f, 0.6f);
    std::vector<float> fa;
    const std::vector<float> faTexels = anisotropyTexels(v, fa);
    const GLuint faTexture = textureBuffer(GL_RGBA32F, faTexels.data(), faTexels.size() * sizeof(float));
    struct Case
    {
        const char* name;
        int width, height;
        Placement placement;
        float threshold;
        double emptyShare;
        uint32_t seed;
    };
    // Heights 21, 13 and 9 end in strips of 5, 5 and 1 rows; 16 divides evenly. Each size also
    // leaves room for the pixels that Placement assigns.
    const Case cases[] = {
        {"separate pixels, height not a multiple of 8", 37, 21, {true}, 0.25f, 0.25, 7u},
        {"slices share pixels: last voxel drawn, counts summed", 29, 16, {false}, 0.25f, 0.2, 11u},
        {"threshold 0 drops anisotropy 0 only", 23, 13, {true}, 0.0f, 0.4, 3u},
        {"mostly empty", 18, 9, {true}, 0.25f, 0.9, 5u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> rgba = entryTexture(c.width, c.height, v, c.seed, c.emptyShare);
        const std::vector<Entry> expected = referenceList(rgba, c.width, c.height, v, c.placement, fa, c.threshold);
        // Ten entries are the terminators alone, so more than ten proves that the case lists real
        // voxels.
        ASSERT_GT(expected.size(), 10u);
        VisibleVoxelFinalProcessingGeometryShader finalPass(v.dims);
        // The expected length includes the terminators, so a surplus GPU entry would take the
        // place of a -1 pair and fail the comparison.
        const std::vector<Entry> list = runStages(finalPass, v, c.width, c.height, rgba,
                                                  placementMatrix(v, c.placement, c.width, c.height), faTexture,
                                                  c.threshold, expected.size());
        EXPECT_EQ(list, expected);
        // Room for one entry per target pixel plus the ten terminators: 37 * 21 + 10 = 787 in the
        // first case.
        EXPECT_EQ(finalPass.getListCapacity(), unsigned(c.width * c.height + 10));
    }
}

TEST_F(VisibleVoxelsGL, RunsAcrossEmptyPixelsStayOneEntryAndVoxelZeroIsNotAnEmptyPixel)
{
    const Volume v(2, 2, 2, 1.0f, 1.0f, 1.0f);
    std::vector<float> fa;
    const std::vector<float> faTexels = anisotropyTexels(v, fa);
    const GLuint faTexture = textureBuffer(GL_RGBA32F, faTexels.data(), faTexels.size() * sizeof(float));
    // One column of 8 pixels: voxel (0,0,0) twice around a -1 pixel, then voxel
    // (1,1,1) at coordinate 1.0 three times; the other columns show nothing.
    const int width = 6, height = 8;
    std::vector<float> rgba(std::size_t(width) * height * 4, -1.0f);
    auto set = [&](int y, float a, float b, float c) {
        float* t = &rgba[4 * (std::size_t(y) * width + 0)];
        t[0] = a, t[1] = b, t[2] = c, t[3] = 0.0f;
    };
    set(0, 0.0f, 0.0f, 0.0f);
    set(2, 0.2f, 0.4f, 0.1f);
    set(3, 1.0f, 1.0f, 1.0f);
    set(4, 0.9f, 1.0f, 0.6f);
    set(7, 1.0f, 0.5f, 0.5f);
    const Placement placement{true};
    VisibleVoxelFinalProcessingGeometryShaderToCPU finalPass(v.dims);
    const std::vector<Entry> list =
        runStages(finalPass, v, width, height, rgba, placementMatrix(v, placement, width, height), faTexture, 0.0f, 12);
    // Voxel (1, 1, 1) has index 1 + 2 * (1 + 2 * 1) = 7. It lands in column 4 and voxel 0 in
    // column 1, which puts voxel 0 first. Both have anisotropy 0.75 and pass the threshold.
    const std::vector<Entry> expected = {{0, 2}, {7, 3}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                                         {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    EXPECT_EQ(list, expected);
    const std::vector<int> readBack = finalPass.getVisibleVoxelsIndicesFromGPU(2);
    EXPECT_EQ(readBack, (std::vector<int>{0, 2, 7, 3}));
    // A request beyond the buffer is cut to the capacity, here 6 * 8 + 10 = 58 entries or 116
    // ints.
    EXPECT_EQ(finalPass.getVisibleVoxelsIndicesFromGPU(1000).size(), 2u * finalPass.getListCapacity());
}

TEST_F(VisibleVoxelsGL, NothingVisibleLeavesOnlyTheTenTerminators)
{
    const Volume v(3, 3, 3, 1.0f, 1.0f, 1.0f);
    std::vector<float> fa;
    const std::vector<float> faTexels = anisotropyTexels(v, fa);
    const GLuint faTexture = textureBuffer(GL_RGBA32F, faTexels.data(), faTexels.size() * sizeof(float));
    const std::vector<float> rgba(std::size_t(9) * 11 * 4, -1.0f);
    VisibleVoxelFinalProcessingGeometryShader finalPass(v.dims);
    // The matrix has no influence here, since without a filled pixel no point is drawn.
    const std::vector<Entry> list =
        runStages(finalPass, v, 9, 11, rgba, placementMatrix(v, {true}, 9, 11), faTexture, 0.0f, 10);
    EXPECT_EQ(list, std::vector<Entry>(10, Entry{-1, -1}));
}

namespace
{
class CommandRecordGL : public glyphtest::GlyphGlTest
{
protected:
    /// Runs the processor on a list given as entries (terminators added).
    std::vector<unsigned> record(BaseIndirectRenderingCommandProcessing& processing, std::vector<int> list)
    {
        // `list` is a copy, so the entries appended here do not reach the caller's vector.
        for (int k = 0; k < 10; ++k)
        {
            list.push_back(-1);
            list.push_back(-1);
        }
        for (int k = 0; k < 7; ++k) // stale entries after the terminators are never read
        {
            list.push_back(3);
            list.push_back(99999);
        }
        // One RG32I texel holds one entry, voxel index and pixel count. The stale counts of 99999
        // are larger than the counts in most lists, so reading past the terminators would alter
        // the level and the voxel count.
        const GLuint texture = textureBuffer(GL_RG32I, list.data(), list.size() * sizeof(int));
        processing.process(texture);
        return readBuffer<unsigned>(processing.getRenderingCommandBuffer(), 5);
    }
};
} // namespace

TEST_F(CommandRecordGL, LevelOfDetailFollowsTheLargestPixelCount)
{
    IndirectRenderingCommandProcessing processing;
    processing.initialize();
    // The levels fit 3 + 2 * (largest count)^(1/4), rounded down and capped at 30: 81 gives 3 + 2
    // * 3 = 9. The cap is reached at 13.5^4 = 33215.06, so 33215 still yields 29 and 33216 yields
    // 30.
    const std::pair<int, unsigned> table[] = {{1, 5},   {16, 7},     {81, 9},     {256, 11},
                                              {10000, 23}, {33215, 29}, {33216, 30}, {2000000, 30}};
    for (const auto& [largest, level] : table)
    {
        SCOPED_TRACE(largest);
        // 23 voxels over the lanes, the largest count in the middle of the list.
        std::vector<int> list;
        for (int i = 0; i < 23; ++i)
        {
            list.push_back(100 + i);
            list.push_back(i == 11 ? largest : 1);
        }
        const std::vector<unsigned> words = record(processing, list);
        // The words are level, vertex count, instance count and two zeros. Level 5 needs 5 * 5 * 6
        // = 150 vertices, and the 23 listed voxels become 23 instances.
        EXPECT_EQ(words, (std::vector<unsigned>{level, level * level * 6, 23, 0, 0}));
    }
}

TEST_F(CommandRecordGL, ZeroPixelEntriesAreNotCountedAndOnlyTerminatorsDrawNothing)
{
    IndirectRenderingCommandProcessing processing;
    processing.initialize();
    std::vector<int> list;
    for (int i = 0; i < 47; ++i)
    {
        list.push_back(i);
        list.push_back(i % 3 == 0 ? 0 : 2); // 16 entries without pixels
    }
    // The multiples of 3 from 0 to 45 are the 16 entries without pixels, leaving 47 - 16 = 31
    // instances. The largest count, 2, gives 3 + 2 * 1.19 = 5.38, so level 5.
    EXPECT_EQ(record(processing, list), (std::vector<unsigned>{5, 5 * 5 * 6, 31, 0, 0}));
    // The same processor runs again, so the zero instances also show that the 31 from before were
    // not carried over.
    const std::vector<unsigned> empty = record(processing, {});
    EXPECT_EQ(empty[2], 0u); // no instances: nothing is drawn
    EXPECT_EQ(empty[3], 0u);
    EXPECT_EQ(empty[4], 0u);
}

TEST_F(CommandRecordGL, ReadBackRecordHoldsTheLargestCountAndTheVoxelCount)
{
    VisibleVoxelsGPUProcessingToCPU processing;
    processing.initialize();
    std::vector<int> list;
    for (int i = 0; i < 13; ++i)
    {
        list.push_back(i);
        list.push_back(i == 4 ? 77 : 3);
    }
    for (int k = 0; k < 10; ++k)
    {
        list.push_back(-1);
        list.push_back(-1);
    }
    processing.process(textureBuffer(GL_RG32I, list.data(), list.size() * sizeof(int)));
    unsigned count = 0, largest = 0;
    // The voxel count comes out first and the largest count second, the reverse of their order in
    // the record.
    processing.getVisibleVoxelsAmountPixelOccupancy(&count, &largest);
    EXPECT_EQ(count, 13u);
    EXPECT_EQ(largest, 77u);
    // Word 0 is the raw largest count here instead of a level, and the vertex count stays 0.
    EXPECT_EQ(readBuffer<unsigned>(processing.getProcessing().getRenderingCommandBuffer(), 5),
              (std::vector<unsigned>{77, 0, 13, 0, 0}));

    // Ten terminator pairs on the used processor: both the earlier 77 and 13 must be gone, and the
    // largest count must be 0 and not the terminators' -1.
    const std::vector<int> terminators(20, -1);
    processing.process(textureBuffer(GL_RG32I, terminators.data(), terminators.size() * sizeof(int)));
    EXPECT_EQ(readBuffer<unsigned>(processing.getProcessing().getRenderingCommandBuffer(), 5),
              (std::vector<unsigned>{0, 0, 0, 0, 0}));
}
