// Voxel index <-> world LPS mm of felnVolumeGeometry, the LPS reorientation
// and the structural NIfTI loader, against nibabel (geometry_reference.py,
// run with Debian's python3-nibabel) on six grids: anisotropic, oblique,
// flipped (both signs of the determinant) and with permuted axes.
//
// nibabel's affines map voxel indices to RAS millimetres; LPS is RAS with x
// and y negated.

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnReorientImageVolumeToLPS.h"
#include "acquisitions/model/felnSinglePrecision.h"
#include "acquisitions/model/felnVolumeGeometry.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoader3DAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "tests/acquisitions/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace feln_geometry_test {

using Affine = std::array<std::array<double, 4>, 4>;

// A voxel index paired with the world position the script gives for it. The position is turned
// into LPS while parsing, so the tests compare it without another sign change.
struct ReferencePoint
{
    felnVoxelIndex index;
    felnWorldLPS world;
};

// The reference values for one grid, filled line by line in referenceGrids(): a "grid" line opens
// the record and the lines after it, up to the next "grid", supply the rest.
struct ReferenceGrid
{
    std::string name;
    std::array<uint16_t, 3> shape{};
    Affine rasAffine{};
    double determinant = 0.0;
    std::vector<ReferencePoint> points;
    // The affine after the axes have been reordered to L, P, S, but still mapping to RAS
    // millimetres. It must go through lpsOfRasAffine() before it is compared with a
    // felnVolumeGeometry matrix.
    Affine lpsOrderedRasAffine{};
    std::array<uint16_t, 3> lpsShape{};
    // Voxel values of the reordered grid as one flat list, compared element by element with the
    // acquisition's buffer, so both must use the same storage order.
    std::vector<uint16_t> lpsData;
    // The same for the diffusion series, with its volumes back to back: volume v starts at v times
    // the voxel count.
    std::vector<uint16_t> lpsSeriesData;
    std::string file;
    std::string seriesFile;
};

// Negating x and y is its own inverse, so the same step would also lead from LPS back to RAS. For
// example (10, -4, 7.5) becomes (-10, 4, 7.5).
felnWorldLPS lpsOfRas(double x, double y, double z)
{
    felnWorldLPS p;
    p.xyz = {-x, -y, z};
    return p;
}

// Takes sixteen numbers row by row from the rest of the line. The array starts at zero, so
// elements missing from a short line stay 0.
Affine readAffine(std::istringstream& in)
{
    Affine a{};
    for (auto& row : a)
        for (double& v : row)
            in >> v;
    return a;
}

// Runs the script once for the whole program; empty with the reason in
// `problem` when nibabel is not there.
const std::vector<ReferenceGrid>& referenceGrids(std::string& problem)
{
    // Kept static beside the grids because the script is not run again: a failure of the first
    // call must reach each later caller too. It is declared first so that it exists when the
    // initialiser below writes to it.
    static std::string failure;
    static const std::vector<ReferenceGrid> grids = [] {
        std::vector<ReferenceGrid> out;
        const std::string folder = feln_test::processFolder().string() + "/geometry_reference";
        std::filesystem::create_directories(folder);
        QProcess python;
        python.start("/usr/bin/python3",
                     QStringList{FELN_GEOMETRY_REFERENCE_SCRIPT, QString::fromStdString(folder)});
        // Without an answer within 30 s the empty list is returned and becomes the stored result,
        // so later tests report the same reason instead of trying again.
        if (!python.waitForStarted(30000)) {
            failure = "/usr/bin/python3 did not start";
            return out;
        }
        // The wait comes first because exit status and exit code mean something only once the
        // process has ended. The status tells a crash from a normal exit, and the code catches a
        // Python exception.
        if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit ||
            python.exitCode() != 0) {
            failure = "geometry_reference.py failed: " + python.readAllStandardError().toStdString();
            return out;
        }
        std::istringstream lines(python.readAllStandardOutput().toStdString());
        // Each line is a key followed by its values. Unknown keys fall through the chain below and
        // are ignored.
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            if (key == "grid") {
                out.emplace_back();
                in >> out.back().name >> out.back().shape[0] >> out.back().shape[1] >> out.back().shape[2];
                // The paths are built here rather than read from the output, so they rely on the
                // script numbering its files from 0 in the order it prints the grids: the first
                // grid is grid0.nii with grid0_dwi.nii.
                out.back().file = folder + "/grid" + std::to_string(out.size() - 1) + ".nii";
                out.back().seriesFile = folder + "/grid" + std::to_string(out.size() - 1) + "_dwi.nii";
                continue;
            }
            // Values printed before the first "grid" line have no record to go into, and
            // out.back() on an empty vector would be undefined.
            if (out.empty())
                continue;
            ReferenceGrid& g = out.back();
            if (key == "affine") {
                g.rasAffine = readAffine(in);
            } else if (key == "det") {
                in >> g.determinant;
            } else if (key == "point") {
                ReferencePoint p;
                double ras[3];
                in >> p.index[0] >> p.index[1] >> p.index[2] >> ras[0] >> ras[1] >> ras[2];
                p.world = lpsOfRas(ras[0], ras[1], ras[2]);
                g.points.push_back(p);
            } else if (key == "lps_affine") {
                g.lpsOrderedRasAffine = readAffine(in);
            } else if (key == "lps_shape") {
                in >> g.lpsShape[0] >> g.lpsShape[1] >> g.lpsShape[2];
            } else if (key == "lps_data") {
                // The values run to the end of the line, where the extraction fails and ends the
                // loop. Their number is not checked here; the tests compare it with the voxel
                // count.
                for (unsigned v; in >> v;)
                    g.lpsData.push_back(uint16_t(v));
            } else if (key == "lps_dwi_data") {
                for (unsigned v; in >> v;)
                    g.lpsSeriesData.push_back(uint16_t(v));
            }
        }
        // The grids read so far are still returned, but the non-empty reason makes SetUp() fail,
        // so no test passes on a partial set.
        if (out.size() != 6)
            failure = "geometry_reference.py printed " + std::to_string(out.size()) + " grids, 6 expected";
        return out;
    }();
    // Assigned on success as well, which clears whatever text the caller passed in.
    problem = failure;
    return grids;
}

// A separate probe, so that a missing package skips the tests while a script that fails with the
// packages present counts as a failure. If the interpreter cannot start, waitForFinished() returns
// false and the exit values are not looked at.
bool nibabelPresent()
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList{"-c", "import nibabel, numpy"});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// The placement a loader would give an RAS affine: voxel axis r runs along
// column r of the affine (its length is the spacing), the first voxel at the
// translation; x and y negated into LPS.
felnVolumeGeometry geometryOfRasAffine(const Affine& a, const std::array<uint16_t, 3>& shape)
{
    felnVolumeGeometry g;
    g.dimensions = shape;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // The affine holds a voxel axis in a column, whereas direction holds it in a row. A RAS
        // column (0, -2, 0) becomes (0, 2, 0) in LPS, which gives spacing 2 and direction row (0,
        // 1, 0). A zero column has no direction and would divide by zero.
        const felnWorldLPS column = lpsOfRas(a[0][axis], a[1][axis], a[2][axis]);
        const double length = std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
        g.spacing[axis] = length;
        for (int c = 0; c < 3; ++c)
            g.direction[axis][std::size_t(c)] = column[c] / length;
    }
    g.origin = lpsOfRas(a[0][3], a[1][3], a[2][3]);
    return g;
}

// The LPS form of nibabel's affine: rows 0 and 1 negated.
Affine lpsOfRasAffine(Affine a)
{
    // The whole row is negated, including the translation in column 3, since the origin changes
    // frame along with the axes. The argument is a copy, so the caller's affine stays in RAS.
    for (std::size_t r = 0; r < 2; ++r)
        for (double& v : a[r])
            v = -v;
    return a;
}

// Column 3 has its own tolerance because it holds positions in millimetres, which can be much
// larger than the per-voxel steps in the other columns. EXPECT rather than ASSERT lets one run
// list every element that differs.
void expectMatrixNear(const felnVolumeGeometry::Matrix4& actual, const Affine& expected, double linearTolerance,
                      double translationTolerance, const std::string& what)
{
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], c == 3 ? translationTolerance : linearTolerance)
                << what << ", element [" << r << "][" << c << "]";
}


// Gives each test the shared reference grids. A skip or a fatal failure in SetUp() keeps the test
// body from running, so the bodies may dereference grids without a null check.
class GeometryAgainstNibabel : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!nibabelPresent())
            GTEST_SKIP() << "/usr/bin/python3 with python3-nibabel and python3-numpy is not installed";
        std::string problem;
        grids = &referenceGrids(problem);
        ASSERT_TRUE(problem.empty()) << problem;
    }

    // Points at the static vector inside referenceGrids(), which outlives the fixture; nothing is
    // owned here.
    const std::vector<ReferenceGrid>* grids = nullptr;
};

} // namespace feln_geometry_test

using namespace feln_geometry_test;

// Guards the reference set itself: if the script's grids lost one handedness, the other tests
// would still pass but no longer cover the sign handling.
TEST_F(GeometryAgainstNibabel, TheGridsCoverBothHandednessesObliqueAndPermutedAxes)
{
    int negative = 0, positive = 0;
    for (const ReferenceGrid& g : *grids)
        (g.determinant < 0 ? negative : positive) += 1;
    EXPECT_GE(negative, 2);
    EXPECT_GE(positive, 2);
}

TEST_F(GeometryAgainstNibabel, VoxelIndexToWorldAndBack)
{
    for (const ReferenceGrid& g : *grids) {
        SCOPED_TRACE(g.name);
        const felnVolumeGeometry geometry = geometryOfRasAffine(g.rasAffine, g.shape);
        // Stops a grid with missing points from passing because the loop below had little or
        // nothing to check.
        ASSERT_EQ(g.points.size(), 7u);
        for (const ReferencePoint& p : g.points) {
            const felnWorldLPS world = geometry.voxelToWorld(p.index);
            // Starts from the reference position, not from the world value just computed, so
            // matching errors in the two directions cannot cancel out.
            const felnVoxelIndex back = geometry.worldToVoxel(p.world);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(world[c], p.world[c], 1e-9) << "world mm, axis " << c << " of voxel (" << p.index[0]
                                                        << ", " << p.index[1] << ", " << p.index[2] << ")";
                EXPECT_NEAR(back[c], p.index[c], 1e-9) << "voxel index, axis " << c;
            }
        }
        // The LPS flip of x and y keeps the sign of the determinant.
        EXPECT_NEAR(geometry.determinant(), g.determinant, 1e-9);
        // The points sample the mapping; this compares all sixteen elements, including the bottom
        // row.
        expectMatrixNear(geometry.voxelToWorldMatrix(), lpsOfRasAffine(g.rasAffine), 1e-12, 1e-12, "matrix");
    }
}

TEST_F(GeometryAgainstNibabel, ReorientationToLPSMatchesAsReoriented)
{
    for (const ReferenceGrid& g : *grids) {
        SCOPED_TRACE(g.name);
        felnAcquisition volume;
        volume.setGeometry(geometryOfRasAffine(g.rasAffine, g.shape));
        volume.setBitsAllocated(16);
        // Read after setGeometry(), since the count comes from the dimensions set there.
        const std::size_t count = volume.getGeometry().voxelCount();
        auto* words = new uint16_t[count];
        // Each voxel carries its storage position (modulo 65536), so a voxel moved to the wrong
        // place shows up as a wrong value.
        for (std::size_t i = 0; i < count; ++i)
            words[i] = uint16_t(i);
        volume.setImageBuffer(reinterpret_cast<unsigned char*>(words));
        // The length is in bytes, two for each 16-bit voxel.
        volume.setImageBufferLength(uint32_t(2 * count));
        // Keeps what the call prints out of the test log. Each capture must be ended by
        // GetCapturedStdout() before the next one starts; the text is dropped.
        testing::internal::CaptureStdout();
        felnReorientImageVolumeToLPS::reorient(&volume);
        testing::internal::GetCapturedStdout();

        const felnVolumeGeometry& lps = volume.getGeometry();
        EXPECT_EQ(lps.dimensions, g.lpsShape);
        // Spacings of a permuted grid are kept in single precision.
        expectMatrixNear(lps.voxelToWorldMatrix(), lpsOfRasAffine(g.lpsOrderedRasAffine), 1e-6, 1e-5,
                         "reoriented matrix");
        ASSERT_EQ(g.lpsData.size(), count);
        // The buffer is asked for again after the reordering instead of reusing words, so the
        // check reads what the volume holds now.
        const auto* reordered = reinterpret_cast<const uint16_t*>(volume.getImageBuffer());
        EXPECT_EQ(std::vector<uint16_t>(reordered, reordered + count), g.lpsData);
        // L, P, S: every direction row has its largest component positive, on its own axis.
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                if (c != r) {
                    // One comparison covers both conditions, as a value greater than an absolute
                    // value is positive. For r = 0 the row (0.8, -0.6, 0) passes, while (-0.8,
                    // 0.6, 0) fails.
                    EXPECT_GT(lps.direction[r][r], std::fabs(lps.direction[r][c]));
                }
    }
}

// The file nibabel wrote, through the user's path. The structural loader
// puts the first stored voxel at 0 before the reorientation and leaves the
// file's translation out; the rest of its placement is nibabel's.
TEST_F(GeometryAgainstNibabel, StructuralLoaderPlacesTheFileAsNibabel)
{
    for (const ReferenceGrid& g : *grids) {
        SCOPED_TRACE(g.name);
        NiftiFileLoader3DAcquisition loader;
        testing::internal::CaptureStdout();
        std::unique_ptr<felnAcquisitionAbstract> loaded(loader.loadImage(g.file));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(loaded, nullptr) << loader.getError();
        // The loader returns the abstract type; the cast also checks that a structural file yields
        // a felnAcquisition.
        auto* volume = dynamic_cast<felnAcquisition*>(loaded.get());
        ASSERT_NE(volume, nullptr);

        Affine expected = lpsOfRasAffine(g.lpsOrderedRasAffine);
        // Subtracting the file's translation leaves the shift caused by reversed axes. With 4
        // voxels of 2 mm along R and a RAS translation of 10, the file origin is at L = -10 and
        // the reordered first voxel, old index 3, at -16, so -6 is expected.
        const felnWorldLPS fileTranslation = lpsOfRas(g.rasAffine[0][3], g.rasAffine[1][3], g.rasAffine[2][3]);
        for (std::size_t c = 0; c < 3; ++c)
            expected[c][3] -= fileTranslation[int(c)];
        const felnVolumeGeometry& lps = volume->getGeometry();
        EXPECT_EQ(lps.dimensions, g.lpsShape);
        // The file holds its affine in single precision, and so does the
        // acquisition its voxel sizes.
        expectMatrixNear(lps.voxelToWorldMatrix(), expected, 1e-5, 1e-4, "loaded matrix");
        // Exact equality on purpose: a spacing that changes when rounded to single precision was
        // stored with more digits than the acquisition should keep.
        for (std::size_t a = 0; a < 3; ++a)
            EXPECT_EQ(lps.spacing[a], felnSinglePrecision(lps.spacing[a])) << "spacing " << a;
        const std::size_t count = lps.voxelCount();
        ASSERT_EQ(g.lpsData.size(), count);
        const auto* stored = reinterpret_cast<const uint16_t*>(volume->getImageBuffer());
        EXPECT_EQ(std::vector<uint16_t>(stored, stored + count), g.lpsData);
    }
}

// The same grids as diffusion series of three volumes: the diffusion loader
// takes its grid from the same step and reorients every volume alike.
TEST_F(GeometryAgainstNibabel, DiffusionLoaderPlacesTheSeriesAsNibabel)
{
    for (const ReferenceGrid& g : *grids) {
        SCOPED_TRACE(g.name);
        NiftiFileLoaderDiffusionAcquisition loader;
        testing::internal::CaptureStdout();
        std::unique_ptr<felnAcquisitionAbstract> loaded(loader.loadImage(g.seriesFile));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(loaded, nullptr) << loader.getError();
        auto* series = dynamic_cast<felnDiffAcquisition*>(loaded.get());
        ASSERT_NE(series, nullptr);

        Affine expected = lpsOfRasAffine(g.lpsOrderedRasAffine);
        const felnWorldLPS fileTranslation = lpsOfRas(g.rasAffine[0][3], g.rasAffine[1][3], g.rasAffine[2][3]);
        // The same correction as for the structural loader: the translation goes, the shift from
        // reversed axes stays.
        for (std::size_t c = 0; c < 3; ++c)
            expected[c][3] -= fileTranslation[int(c)];
        const felnVolumeGeometry& lps = series->getGeometry();
        EXPECT_EQ(lps.dimensions, g.lpsShape);
        expectMatrixNear(lps.voxelToWorldMatrix(), expected, 1e-5, 1e-4, "loaded matrix");
        for (std::size_t a = 0; a < 3; ++a)
            EXPECT_EQ(lps.spacing[a], felnSinglePrecision(lps.spacing[a])) << "spacing " << a;
        const std::size_t count = lps.voxelCount();
        // Dimension 3 counts the volumes. Both this and the reference size are fatal checks
        // because the loop below indexes by them.
        ASSERT_EQ(series->getDimensions(3), 3);
        ASSERT_EQ(g.lpsSeriesData.size(), 3 * count);
        for (uint16_t v = 0; v < 3; ++v) {
            const auto* stored = reinterpret_cast<const uint16_t*>(series->getImageBuffer(v));
            ASSERT_NE(stored, nullptr);
            // Each volume is compared with its own slice of the reference. With 60 voxels, volume
            // 2 is checked against elements 120 to 179, so swapped volumes are caught as well as
            // misplaced voxels.
            EXPECT_EQ(std::vector<uint16_t>(stored, stored + count),
                      std::vector<uint16_t>(g.lpsSeriesData.begin() + std::ptrdiff_t(v * count),
                                            g.lpsSeriesData.begin() + std::ptrdiff_t((v + 1) * count)))
                << "volume " << v;
        }
    }
}

// Cases nibabel has no say in.
TEST(felnVolumeGeometry, ReverseAndPermuteKeepEveryVoxelWhereItWas)
{
    // Three different sizes and spacings, so that a mix-up of axes cannot go unnoticed.
    felnVolumeGeometry g;
    g.dimensions = {4, 3, 5};
    g.spacing = {0.8, 1.7, 2.3};
    g.origin.xyz = {10.0, -4.0, 7.5};
    const double s = std::sin(0.3), c = std::cos(0.3);
    // A rotation by 0.3 rad about z with the third axis turned round, which makes the directions
    // left-handed.
    g.direction = {{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, -1.0}}};
    const felnVoxelIndex voxel{{2.0, 1.0, 3.0}};
    const felnWorldLPS before = g.voxelToWorld(voxel);

    felnVolumeGeometry reversed = g;
    reversed.reverseAxis(2);
    // Reversing an axis of n voxels moves index k to n - 1 - k, here 5 - 1 - 3 = 1; the other two
    // indices stay.
    const felnWorldLPS afterReverse = reversed.voxelToWorld(felnVoxelIndex{{2.0, 1.0, 5.0 - 1.0 - 3.0}});
    felnVolumeGeometry permuted = g;
    permuted.permuteAxes({2, 0, 1}); // new axis 0 is old axis 2, ...
    // The index follows the axes: old (2, 1, 3) read in the order 2, 0, 1 gives (3, 2, 1), just as
    // the dimensions (4, 3, 5) become (5, 4, 3).
    const felnWorldLPS afterPermute = permuted.voxelToWorld(felnVoxelIndex{{3.0, 2.0, 1.0}});
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(afterReverse[a], before[a], 1e-12);
        EXPECT_NEAR(afterPermute[a], before[a], 1e-12);
    }
    EXPECT_EQ(permuted.dimensions, (std::array<uint16_t, 3>{5, 4, 3}));
    // Turning one axis round mirrors the grid, so the sign changes and the size does not.
    EXPECT_NEAR(reversed.determinant(), -g.determinant(), 1e-12);
    EXPECT_NEAR(permuted.determinant(), g.determinant(), 1e-12); // a cyclic permutation
}

// With two parallel axes the voxel-to-world mapping has no inverse. worldToVoxel() must then
// answer NaN in all three components, not a finite index that could be taken for a real voxel.
TEST(felnVolumeGeometry, DegenerateAxesGiveNoVoxelIndex)
{
    felnVolumeGeometry g;
    g.direction[2] = g.direction[0]; // two axes along one direction
    const felnVoxelIndex index = g.worldToVoxel(felnWorldLPS{{1.0, 2.0, 3.0}});
    for (int a = 0; a < 3; ++a)
        EXPECT_TRUE(std::isnan(index[a]));
    EXPECT_EQ(g.determinant(), 0.0);
}
