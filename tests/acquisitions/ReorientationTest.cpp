/*
 * Builds small volumes in memory, runs `felnReorientImageVolumeToLPS::reorient` on them and checks
 * geometry, voxels and printed text. Each voxel is filled with its own index, so after the call
 * its value tells where it came from. A copy of the geometry is taken before the call, because
 * `reorient` changes the volume itself. The tests cover axis-aligned grids, directions that give
 * no clear order, spacing precision, empty grids and a buffer declared too short.
 */
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnReorientImageVolumeToLPS.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Rows = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

// Expected on standard output for each volume checked, also when nothing is permuted. The axis
// letters follow only after a permutation.
const std::string kFirstLine = "Reorient the samples in LPS-reference ...\n";

// A volume whose voxel holds its own linear index (mod 2^bits), with
// distinct spacings so that a permutation shows in them.
std::unique_ptr<felnAcquisition> makeVolume(const Rows& rows, const Vec3& origin, uint16_t bits,
                                            std::array<uint16_t, 3> dims = {3, 4, 5})
{
    auto volume = std::make_unique<felnAcquisition>();
    // These values are exact in single precision too, so they can be compared with `EXPECT_EQ`
    // after a permutation has rounded them.
    const double spacing[3] = {0.5, 1.25, 2.0};
    for (uint16_t a = 0; a < 3; ++a) {
        volume->setDimensions(a, dims[a]);
        volume->setPixelSpacing(a, spacing[a]);
        volume->setOrigin(a, origin[a]);
        // Row `a` is the patient direction of grid axis `a`, and `c` is the patient coordinate.
        for (uint16_t c = 0; c < 3; ++c)
            volume->setDirCos(a, c, rows[a][c]);
    }
    volume->setBitsAllocated(bits);
    // Widening the first factor makes the whole product `size_t` arithmetic, not `int`.
    const size_t count = size_t(dims[0]) * dims[1] * dims[2];
    const size_t bytes = count * (bits / 8);
    auto* buffer = new unsigned char[bytes];
    // The first grid axis runs fastest. With 8 bits the index wraps at 256, so voxel 300 holds 44.
    for (size_t i = 0; i < count; ++i) {
        if (bits == 8)
            buffer[i] = uint8_t(i);
        else
            reinterpret_cast<uint16_t*>(buffer)[i] = uint16_t(i);
    }
    volume->setImageBuffer(buffer);
    volume->setImageBufferLength(uint32_t(bytes));
    return volume;
}

// A copy by value, which keeps the old geometry after `reorient` has overwritten the volume's own.
struct Geometry
{
    size_t dims[3];
    double spacing[3];
    Vec3 origin;
    Rows rows;
};

Geometry geometryOf(const felnAcquisition& volume)
{
    Geometry g;
    for (uint16_t a = 0; a < 3; ++a) {
        g.dims[a] = volume.getDimensions(a);
        g.spacing[a] = volume.getPixelSpacing(a);
        g.origin[a] = volume.getOrigin(a);
        for (uint16_t c = 0; c < 3; ++c)
            g.rows[a][c] = volume.getDirCos(a, c);
    }
    return g;
}

// `index` counts voxels, not bytes. Any depth other than 8 is read as 16 bits.
unsigned voxelAt(const felnAcquisition& volume, size_t index)
{
    if (volume.getBitsAllocated() == 8)
        return volume.getImageBuffer()[index];
    return reinterpret_cast<const uint16_t*>(volume.getImageBuffer())[index];
}

// Every voxel of the reoriented volume sits at the same patient position as
// the voxel it came from: the geometry before and after describe one image.
void expectSamePatientImage(const Geometry& before, const felnAcquisition& after)
{
    const Geometry now = geometryOf(after);
    size_t index = 0;
    // The third axis is outermost and the first innermost, so `index` steps through the buffer in
    // storage order.
    for (size_t u2 = 0; u2 < now.dims[2]; ++u2)
        for (size_t u1 = 0; u1 < now.dims[1]; ++u1)
            for (size_t u0 = 0; u0 < now.dims[0]; ++u0, ++index) {
                const size_t u[3] = {u0, u1, u2};
                // Patient position of the new voxel: the origin plus index times spacing along
                // each row.
                Vec3 position = now.origin;
                for (int a = 0; a < 3; ++a)
                    for (int c = 0; c < 3; ++c)
                        position[c] += double(u[a]) * now.spacing[a] * now.rows[a][c];
                size_t old[3];
                // Goes back from the position to the old grid by projecting on the old rows. This
                // inverts the step above only for rows that are orthogonal and of unit length.
                // With x reversed, 3 voxels and 0.5 mm, new voxel 0 lies at x = -1; projected on
                // the old row that is 1, and 1 / 0.5 gives old voxel 2.
                for (int a = 0; a < 3; ++a) {
                    double along = 0;
                    for (int c = 0; c < 3; ++c)
                        along += (position[c] - before.origin[c]) * before.rows[a][c];
                    const double i = along / before.spacing[a];
                    // A fraction would mean that the new grid lies between the old voxels.
                    ASSERT_NEAR(i, std::round(i), 1e-6);
                    // Must come before the conversion to `size_t`, which would turn a negative
                    // index into a huge one.
                    ASSERT_GE(std::lround(i), 0);
                    old[a] = size_t(std::lround(i));
                    ASSERT_LT(old[a], before.dims[a]);
                }
                const size_t oldIndex = old[0] + before.dims[0] * (old[1] + before.dims[1] * old[2]);
                // Cuts the index to the voxel's width just as `makeVolume` did, so that wrapped
                // values still match.
                const unsigned expected =
                    after.getBitsAllocated() == 8 ? unsigned(uint8_t(oldIndex)) : unsigned(uint16_t(oldIndex));
                ASSERT_EQ(voxelAt(after, index), expected) << "new voxel " << u0 << "," << u1 << "," << u2;
            }
}

} // namespace

// Runs ten orientations with two origins, two depths and two grids, 80 volumes in all, and follows
// every voxel back to its source.
TEST(felnReorientImageVolumeToLPS, AxisAlignedVolumesEndInLPSOrderWithEveryVoxelInPlace)
{
    struct Case
    {
        const char* name;
        Rows rows;
        const char* letters; // printed after the first line
    };
    // The letters name the axis order after the reversals, so LIP prints "LSP" just as LSP does.
    // Volumes that only need reversing print no letters.
    const Case cases[] = {
        {"LPS", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, ""},
        {"RAS", {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, ""},
        {"LPI (superior to inferior)", {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, ""},
        {"RAI", {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, ""},
        {"coronal LSP", {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}, "LSP\n"},
        {"coronal LIP", {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}, "LSP\n"},
        {"PLS", {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}, "PLS\n"},
        {"sagittal PSL", {{{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}}, "PSL\n"},
        {"SLP", {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}, "SLP\n"},
        {"sagittal SPL reversed", {{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}}, "SPL\n"},
    };
    // The second origin is not zero in any coordinate, so an origin left unmoved or moved along
    // the wrong axis shows.
    const Vec3 origins[] = {{0, 0, 0}, {12.5, -30, 50}};
    // The larger grid has rows and slices long enough for the block reversal.
    const std::array<uint16_t, 3> grids[] = {{3, 4, 5}, {37, 19, 3}};
    for (const Case& c : cases)
        for (const Vec3& origin : origins)
            for (uint16_t bits : {uint16_t(8), uint16_t(16)})
                for (const auto& grid : grids) {
                    // The z coordinate alone tells the two origins apart (0 or 50), as the x size
                    // does for the grids.
                    SCOPED_TRACE(std::string(c.name) + " bits " + std::to_string(bits) + " origin z " +
                                 std::to_string(origin[2]) + " grid x " + std::to_string(grid[0]));
                    auto volume = makeVolume(c.rows, origin, bits, grid);
                    // Has to be taken before `reorient`, which replaces the rows, origin, sizes
                    // and spacings.
                    const Geometry before = geometryOf(*volume);
                    const unsigned char* address = volume->getImageBuffer();
                    CaptureStdout();
                    EXPECT_EQ(felnReorientImageVolumeToLPS::reorient(volume.get()), 1);
                    EXPECT_EQ(GetCapturedStdout(), kFirstLine + c.letters);
                    const Geometry after = geometryOf(*volume);
                    for (int r = 0; r < 3; ++r)
                        for (int col = 0; col < 3; ++col)
                            EXPECT_EQ(after.rows[r][col], r == col ? 1.0 : 0.0) << r << "," << col;
                    // The voxels are rearranged within the same buffer, so a pointer obtained
                    // before the call keeps pointing to the volume's voxels.
                    EXPECT_EQ(volume->getImageBuffer(), address);
                    expectSamePatientImage(before, *volume);
                }
}

TEST(felnReorientImageVolumeToLPS, WorkedExampleGivesPSLWithPermutedGridAndSpacing)
{
    // The rows point to P, to I (reversed to S) and to L. The new x axis is therefore old axis 2
    // (5 voxels of 2.0), y is old axis 0 (3 of 0.5) and z is old axis 1 (4 of 1.25).
    auto volume = makeVolume({{{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}}, {0, 0, 0}, 16, {3, 4, 5});
    CaptureStdout();
    felnReorientImageVolumeToLPS::reorient(volume.get());
    EXPECT_EQ(GetCapturedStdout(), kFirstLine + "PSL\n");
    EXPECT_EQ(volume->getDimensions(0), 5);
    EXPECT_EQ(volume->getDimensions(1), 3);
    EXPECT_EQ(volume->getDimensions(2), 4);
    EXPECT_EQ(volume->getPixelSpacing(0), 2.0);
    EXPECT_EQ(volume->getPixelSpacing(1), 0.5);
    EXPECT_EQ(volume->getPixelSpacing(2), 1.25);
}

TEST(felnReorientImageVolumeToLPS, OriginMovesToTheNewFirstVoxel)
{
    // Reverses x and z but not y, so the y origin must stay at 20 while the other two move.
    auto volume = makeVolume({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {10, 20, 30}, 16, {3, 4, 5});
    CaptureStdout();
    felnReorientImageVolumeToLPS::reorient(volume.get());
    // Ends the capture and drops the text. A capture left open would make the next `CaptureStdout`
    // fail.
    GetCapturedStdout();
    // x reversed: 2 voxels of 0.5 mm toward -x; z reversed: 4 slices of 2 mm toward -z.
    EXPECT_DOUBLE_EQ(volume->getOrigin(0), 9.0);
    EXPECT_DOUBLE_EQ(volume->getOrigin(1), 20.0);
    EXPECT_DOUBLE_EQ(volume->getOrigin(2), 22.0);
}

TEST(felnReorientImageVolumeToLPS, AmbiguousRowsAreNeitherReversedNorPermuted)
{
    // None of these gives one grid axis to each patient axis: a 45 degree turn with two equal
    // components, rows of zeros, a NaN, and two rows whose largest component is x, which leaves
    // none for y.
    const Rows cases[] = {
        {{{0.7071, 0.7071, 0}, {-0.7071, 0.7071, 0}, {0, 0, 1}}}, // key 42
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{{1, 0, 0}, {1, 0.2, 0}, {0, 0, 1}}}, // two rows along x
    };
    for (const Rows& rows : cases) {
        auto volume = makeVolume(rows, {0, 0, 0}, 16);
        const Geometry before = geometryOf(*volume);
        CaptureStdout();
        felnReorientImageVolumeToLPS::reorient(volume.get());
        // No letters after the first line means that no permutation was made.
        EXPECT_EQ(GetCapturedStdout(), kFirstLine);
        const Geometry after = geometryOf(*volume);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(after.dims[a], before.dims[a]);
            EXPECT_EQ(after.spacing[a], before.spacing[a]);
        }
        // 60 is 3 x 4 x 5, the whole default grid. Each voxel must still hold its own index.
        for (size_t i = 0; i < 60; ++i)
            ASSERT_EQ(voxelAt(*volume, i), i);
    }
}

TEST(felnReorientImageVolumeToLPS, PermutationRoundsSpacingToSinglePrecisionOnly)
{
    // Both orientations keep grid axis 0 along x, so spacing 0 belongs to the same axis with and
    // without the permutation.
    for (bool permute : {false, true}) {
        auto volume = makeVolume(permute ? Rows{{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}
                                         : Rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                                 {0, 0, 0}, 16);
        // 0.1 has no exact binary form and differs between `float` and `double`, which the default
        // spacings do not.
        volume->setPixelSpacing(0, 0.1);
        CaptureStdout();
        felnReorientImageVolumeToLPS::reorient(volume.get());
        GetCapturedStdout();
        EXPECT_EQ(volume->getPixelSpacing(0), permute ? double(0.1f) : 0.1);
    }
}

TEST(felnReorientImageVolumeToLPS, DegenerateGridsAndShortBuffersAreSafe)
{
    // The last size 0 gives no voxels and a buffer of zero bytes, yet the directions are still
    // expected to turn to LPS.
    auto flat = makeVolume({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}, 16, {4, 1, 0});
    CaptureStdout();
    felnReorientImageVolumeToLPS::reorient(flat.get());
    GetCapturedStdout();
    EXPECT_EQ(flat->getDirCos(0, 0), 1.0);

    auto shortBuffer = makeVolume({{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}, 16);
    // The grid needs 60 x 2 = 120 bytes. Only the declared length shrinks; the allocation stays
    // whole, so the test can still read voxel 0.
    shortBuffer->setImageBufferLength(10);
    // The complaint goes to standard error, which is captured apart from standard output.
    testing::internal::CaptureStderr();
    CaptureStdout();
    felnReorientImageVolumeToLPS::reorient(shortBuffer.get());
    GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "felnReorientImageVolumeToLPS::reorient -> The voxel buffer is smaller than the dimensions!\n");
    // A refused volume keeps its old direction along with its old voxels, so the two still match.
    // After a reversal in x, voxel 0 would hold 2.
    EXPECT_EQ(shortBuffer->getDirCos(0, 0), -1.0);
    EXPECT_EQ(voxelAt(*shortBuffer, 0), 0u);
}
