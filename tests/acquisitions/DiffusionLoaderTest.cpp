/*
 * Runs the diffusion loader on small NIfTI files written to a scratch folder and checks voxels,
 * ranges, directions and printed text. Each test writes an image with its b-value and b-vector
 * files, calls loadDiffusion, and inspects the series or the captured messages. Expected values
 * must allow for the turn to LPS: in a plain RAS file x and y are reversed, so reoriented maps a
 * voxel's old index to its new one. Two tests differ: one reads a series installed with dipy, the
 * other calls the reorientation directly on a series built in memory.
 */
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "tests/acquisitions/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace feln_test;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// An empty series means the loader refused the file; the two texts then tell why.
struct DiffusionLoaded
{
    std::unique_ptr<felnDiffAcquisition> series;
    std::string out;
    std::string err;
};

// Both streams are captured around the load alone, and both captures end before any check, so
// failure messages from the test are not swallowed. The loader's raw pointer is taken over here,
// which frees the series when the result goes out of scope.
DiffusionLoaded loadDiffusion(const std::string& path)
{
    CaptureStdout();
    CaptureStderr();
    felnAcquisitionAbstract* result = NiftiFileLoaderDiffusionAcquisition().loadImage(path);
    DiffusionLoaded loaded;
    loaded.err = GetCapturedStderr();
    loaded.out = GetCapturedStdout();
    if (result) {
        // The class name is what backs the static_cast on the next line.
        EXPECT_EQ(result->getAcquisitionClassName(), "felnDiffAcquisition");
        loaded.series.reset(static_cast<felnDiffAcquisition*>(result));
    }
    return loaded;
}

// Reads voxel i of a volume as a 16-bit value in the machine's byte order. Nothing checks i, and
// an unknown volume gives a null buffer, so callers keep both in range.
uint16_t storedAt(const felnDiffAcquisition& series, uint16_t volume, std::size_t i)
{
    return reinterpret_cast<const uint16_t*>(series.getImageBuffer(volume))[i];
}

// 2 x 2 x 2 x n series with identity voxel-to-RAS and 1 mm voxels.
NiftiHeaderFields seriesSpec(int16_t n, int16_t datatype, int16_t bitpix)
{
    NiftiHeaderFields fields;
    // The first entry is the number of dimensions, 4; the sizes follow, with n as the volume
    // count.
    const int16_t dims[8] = {4, 2, 2, 2, n, 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    fields.datatype = datatype;
    fields.bitpix = bitpix;
    return fields;
}

// Writes the directions in the three-row layout: all x, then all y, then all z. (0, 0, 0), (0.6,
// 0.8, 0) and (0, 0, 1) become the rows "0 0.6 0", "0 0.8 0" and "0 0 1".
std::string gradientRows(const std::vector<std::array<float, 3>>& g)
{
    std::ostringstream text;
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto& d : g)
            text << d[axis] << " ";
        text << "\n";
    }
    return text.str();
}

// Old voxel (i, j, k) of a 2 x 2 x 2 RAS volume sits at new index
// (1 - i) + 2 * ((1 - j) + 2 * k) once x and y are reversed to LPS.
std::size_t reoriented(std::size_t i)
{
    // Splits the index into its axes, x running fastest. Index 4 is (0, 0, 1), which lands at 1 +
    // 2 * (1 + 2 * 1) = 7; index 0 lands at 3.
    const std::size_t x = i % 2, y = (i / 2) % 2, z = i / 4;
    return (1 - x) + 2 * ((1 - y) + 2 * z);
}

} // namespace

// Five datatypes, two byte orders and two file forms give twenty loads, all expected to end in the
// same geometry, counts and directions.
TEST(NiftiFileLoaderDiffusionAcquisition, EveryDatatypeLoadsInBothByteOrdersAndBothFileForms)
{
    struct Case
    {
        int16_t datatype, bitpix;
        // Hides the voxel type, which differs per row, behind one signature so that the rows fit
        // in one table.
        std::function<void(const std::string&, const NiftiHeaderFields&, const std::vector<double>&)> write;
        std::vector<double> values;   // 8 voxels, repeated with +v per volume
        std::vector<uint16_t> stored; // expected stored values of volume 0
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Makes a writer for the type of its argument; the argument's value is not used.
    auto as = [](auto sample) {
        using T = decltype(sample);
        // Volume v holds the listed values plus v, so the three volumes differ and the largest
        // value of the series is in the last. NaN may appear only in the floating-point row, since
        // converting it to an integer type is undefined.
        return [](const std::string& path, const NiftiHeaderFields& fields, const std::vector<double>& values) {
            std::vector<T> voxels;
            for (int v = 0; v < 3; ++v)
                for (double x : values)
                    voxels.push_back(std::isnan(x) ? T(x) : T(x + v));
            writeNifti(path, fields, voxels);
        };
    };
    // For the 32-bit integers the scale is 65535 / 70002, about 0.936: 70000 becomes 65533.1,
    // stored as 65533, and 7 becomes 6.55, stored as 7. For the floats it is 65535 / 102 = 642.5:
    // 12.5 gives 8031.25, stored as 8031, and 3 gives 1927.5, stored as 1928. Values that already
    // fit in 16 bits are stored unscaled.
    const Case cases[] = {
        {2, 8, as((unsigned char)0), {0, 1, 2, 3, 250, 5, 6, 7}, {0, 1, 2, 3, 250, 5, 6, 7}},
        {4, 16, as(int16_t(0)), {-5, 1, 2, 3, 30000, 5, 6, 7}, {0, 1, 2, 3, 30000, 5, 6, 7}},
        // Past 16 bits, or fractional: one scale for the series (no offset),
        // its largest value (70002, 102 in the last volume) at 65535, each
        // value on its nearest level; negative values and NaN give 0.
        {8, 32, as(int32_t(0)), {-5, 1, 2, 3, 70000, 5, 6, 7}, {0, 1, 2, 3, 65533, 5, 6, 7}},
        {16, 32, as(0.0f), {12.5, -0.5, nan, 3, 4.75, 5, 6, 100}, {8031, 0, 0, 1928, 3052, 3213, 3855, 64250}},
        {512, 16, as(uint16_t(0)), {0, 1, 2, 3, 65000, 5, 6, 7}, {0, 1, 2, 3, 65000, 5, 6, 7}},
    };
    const std::string folder = scratchFolder();
    for (const Case& c : cases)
        for (bool bigEndian : {false, true})
            for (bool pair : {false, true}) {
                SCOPED_TRACE("datatype " + std::to_string(c.datatype) + (bigEndian ? " big-endian" : " little-endian") +
                             (pair ? " .hdr/.img" : " .nii"));
                NiftiHeaderFields fields = seriesSpec(3, c.datatype, c.bitpix);
                fields.bigEndian = bigEndian;
                if (pair)
                    std::memcpy(fields.magic, "ni1", 4);
                // Type, byte order and form all enter the name, so no combination can read files
                // left by another.
                const std::string path = folder + "dwi" + std::to_string(c.datatype) + (bigEndian ? "b" : "l") +
                                         (pair ? ".hdr" : ".nii");
                // A .nii ending is replaced, dwi4l.nii giving dwi4l.bval, whereas a .hdr name is
                // kept whole, giving dwi4l.hdr.bval.
                const std::string textBase = pair ? path + "." : path.substr(0, path.size() - 3);
                writeText(textBase + "bval", "0 1000 1000\n");
                writeText(textBase + "bvec", gradientRows({{0, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}}));
                c.write(path, fields, c.values);

                const DiffusionLoaded loaded = loadDiffusion(path);
                ASSERT_TRUE(loaded.series) << loaded.out << loaded.err;
                const felnDiffAcquisition& s = *loaded.series;
                EXPECT_EQ(s.m_type, MRI_DIFFUSION_ACQUISITION);
                EXPECT_EQ(s.m_modality, "MRI-DIFFUSION");
                EXPECT_EQ(s.getDimensions(3), 3);
                // Eight voxels of two bytes, whatever the width in the file, because volumes are
                // stored as 16-bit values.
                EXPECT_EQ(s.getImageBufferLength(), 16u);
                EXPECT_EQ(s.getNumB0Vol(), 1);
                EXPECT_EQ(s.getNumGradientVol(), 2);
                // The identity is reached only after x and y have been reversed, since the file's
                // axes point right and anterior.
                for (uint16_t r = 0; r < 3; ++r)
                    for (uint16_t col = 0; col < 3; ++col)
                        EXPECT_EQ(s.getDirCos(r, col), r == col ? 1.0 : 0.0);
                uint16_t lowest = 65535, highest = 0;
                for (std::size_t i = 0; i < 8; ++i) {
                    // Stops at the first wrong voxel, as one error in the mapping would repeat for
                    // the rest.
                    ASSERT_EQ(storedAt(s, 0, reoriented(i)), c.stored[i]) << "voxel " << i;
                    lowest = std::min(lowest, c.stored[i]);
                    highest = std::max(highest, c.stored[i]);
                }
                EXPECT_EQ(s.getUmin(0), lowest);
                EXPECT_EQ(s.getUmax(0), highest);
                EXPECT_EQ(s.getUmin(), lowest);
                // Volume 0 only bounds the overall maximum from below, because the later volumes
                // hold larger values; the minimum is 0 in every row and so is shared.
                EXPECT_GE(s.getUmax(), highest);
                // FSL's convention for this positive-determinant image: the
                // file's (0.6, 0.8, 0) is (-0.6, 0.8, 0) along the voxel axes,
                // world RAS here, so (0.6, -0.8, 0) in LPS.
                float x, y, z;
                s.getGradientOrientation(1, x, y, z);
                EXPECT_FLOAT_EQ(x, 0.6f);
                EXPECT_FLOAT_EQ(y, -0.8f);
                EXPECT_EQ(z, 0.0f);
                EXPECT_EQ(loaded.err, "");
            }
}

// A volume counts as weighted from b = 1 upwards, so 5 is weighted and 0.9 is not. The flags and
// the two counters have to agree.
TEST(NiftiFileLoaderDiffusionAcquisition, VolumesAreClassifiedByBValueAndDirectionsTurned)
{
    const std::string folder = scratchFolder();
    NiftiHeaderFields fields = seriesSpec(6, 4, 16);
    writeNifti(folder + "c.nii", fields, std::vector<int16_t>(48, 100));
    writeText(folder + "c.bval", "1000 5 0 0.9 1000 0");
    // Read by column, this gives volume 0 the direction (0.6, 0.8, 0), volume 4 one of length 2,
    // and volume 5 only NaN, which is accepted because its b-value is 0.
    writeText(folder + "c.bvec", "0.6 0 0 0.6 2 nan\n0.8 0 0 0.6 0 nan\n0 0 1 0.5 0 nan\n");
    const DiffusionLoaded loaded = loadDiffusion(folder + "c.nii");
    ASSERT_TRUE(loaded.series) << loaded.err;
    const felnDiffAcquisition& s = *loaded.series;
    const bool weighted[6] = {true, true, false, false, true, false};
    for (uint16_t v = 0; v < 6; ++v) {
        EXPECT_EQ(s.isDWI(v), weighted[v]) << v;
        EXPECT_EQ(s.isB0(v), !weighted[v]) << v;
    }
    EXPECT_EQ(s.getNumB0Vol(), 3);
    EXPECT_EQ(s.getNumGradientVol(), 3);
    // D R F g with F = diag(-1, 1, 1) (FSL's x for a positive determinant),
    // R = diag(-1, -1, 1) in LPS and D = I, not normalised; volumes below
    // b = 1 keep the listed direction, a NaN one becomes 0.
    const float expected[6][3] = {{0.6f, -0.8f, 0}, {0, 0, 0}, {0, 0, 1}, {0.6f, 0.6f, 0.5f}, {2, 0, 0}, {0, 0, 0}};
    // Volume 0 shows the chain: (0.6, 0.8, 0) becomes (-0.6, 0.8, 0) after F and (0.6, -0.8, 0)
    // after R. Volume 3, with b = 0.9, skips it.
    for (uint16_t v = 0; v < 6; ++v) {
        float g[3];
        s.getGradientOrientation(v, g[0], g[1], g[2]);
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(g[a], expected[v][a]) << "volume " << v << " axis " << a;
    }
    // The listed 0.9 is held as a whole number and so reads back as 0.
    EXPECT_EQ(s.getBValue(3), 0.0f);
    // Printed in both turns.
    const std::string line = "grad 0.6 -0.8 0\n";
    // A second search starting one character later proves that the line occurs at least twice.
    const std::size_t first = loaded.out.find(line);
    ASSERT_NE(first, std::string::npos) << loaded.out;
    EXPECT_NE(loaded.out.find(line, first + 1), std::string::npos);
}

// Reference volumes that some scanners list as b = 5 or 10 (up to 50) without
// a direction load as weighted volumes of no direction, which no fit weights;
// directions whose length is not 1 load as listed, and the loader says how
// every model reads them.
TEST(NiftiFileLoaderDiffusionAcquisition, SmallUndirectedBValuesLoadAndLengthsOtherThanOneAreSaid)
{
    const std::string folder = scratchFolder();
    writeNifti(folder + "n.nii", seriesSpec(6, 4, 16), std::vector<int16_t>(48, 100));
    // The first three volumes sit at or below b = 50, the highest value accepted without a
    // direction; 51 is refused in the table of refusals.
    writeText(folder + "n.bval", "5 10 50 1000 1000 250");
    // By column, volume 3 has length 1, volume 4 has 0.5 and volume 5 has 2. That makes two of the
    // three directed volumes, the undirected ones being left out of the count.
    writeText(folder + "n.bvec", "0 0 0 0.6 0 0\n0 0 0 0.8 0 0\n0 0 0 0 0.5 2\n");
    const DiffusionLoaded loaded = loadDiffusion(folder + "n.nii");
    ASSERT_TRUE(loaded.series) << loaded.err;
    const felnDiffAcquisition& s = *loaded.series;
    const float b[6] = {5, 10, 50, 1000, 1000, 250};
    for (uint16_t v = 0; v < 6; ++v) {
        // The b-values stay as listed even where the length is not 1; the length is not folded
        // into them.
        EXPECT_EQ(s.getBValue(v), b[v]) << v;
        EXPECT_TRUE(s.isDWI(v)) << v;
    }
    for (uint16_t v = 0; v < 3; ++v) {
        float g[3];
        s.getGradientOrientation(v, g[0], g[1], g[2]);
        EXPECT_EQ(g[0] == 0.0f && g[1] == 0.0f && g[2] == 0.0f, true) << v;
    }
    float g[3];
    s.getGradientOrientation(5, g[0], g[1], g[2]);
    EXPECT_FLOAT_EQ(g[2], 2.0f);
    // By the stated rule, b = 1000 with length 0.5 acts as 250, and b = 250 with length 2 acts as
    // 1000.
    EXPECT_NE(loaded.out.find("NiftiFileLoaderDiffusionAcquisition --> The file " + folder + "n.bvec gives 2 of 3 "
                              "weighted volumes a direction whose length is not 1 (0.5 to 2): each is read as the "
                              "b-value times the squared length along the unit direction.\n"),
              std::string::npos)
        << loaded.out;

    // With every given direction at length 1 the notice must disappear, although three volumes
    // still have none.
    writeText(folder + "n.bvec", "0 0 0 0.6 0 0\n0 0 0 0.8 0 0\n0 0 0 0 1 1\n");
    const DiffusionLoaded unit = loadDiffusion(folder + "n.nii");
    ASSERT_TRUE(unit.series);
    EXPECT_EQ(unit.out.find("length is not 1"), std::string::npos) << unit.out;
}

// Both layouts describe the same four directions and must load alike.
TEST(NiftiFileLoaderDiffusionAcquisition, BVectorsReadAsThreeRowsOrAsOneLinePerVolume)
{
    const std::string folder = scratchFolder();
    // Four volumes make the layouts distinguishable, three rows of four against four lines of
    // three; with three volumes both would be 3 x 3.
    const char* layouts[] = {"0.6 0 0 0.6\n0.8 1 0 0\n0 0 1 0.8\n", "0.6 0.8 0\n0 1 0\n0 0 1\n0.6 0 0.8\n"};
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        writeNifti(folder + "l.nii", seriesSpec(4, 4, 16), std::vector<int16_t>(32, 1));
        writeText(folder + "l.bval", "1000 1000 1000 1000");
        writeText(folder + "l.bvec", layout);
        const DiffusionLoaded loaded = loadDiffusion(folder + "l.nii");
        ASSERT_TRUE(loaded.series);
        // The x component is negated twice and comes back unchanged, while y is negated once, so
        // (0, 1, 0) becomes (0, -1, 0).
        const float expected[4][3] = {{0.6f, -0.8f, 0}, {0, -1, 0}, {0, 0, 1}, {0.6f, 0, 0.8f}};
        for (uint16_t v = 0; v < 4; ++v) {
            float g[3];
            loaded.series->getGradientOrientation(v, g[0], g[1], g[2]);
            for (int a = 0; a < 3; ++a)
                EXPECT_FLOAT_EQ(g[a], expected[v][a]) << "volume " << v << " axis " << a;
        }
    }
}

// Here all three axes are reversed, not just x and y, and the directions have to follow the
// voxels.
TEST(NiftiFileLoaderDiffusionAcquisition, SuperiorToInferiorSeriesIsTurnedUprightWithItsGradients)
{
    const std::string folder = scratchFolder();
    NiftiHeaderFields fields = seriesSpec(2, 4, 16);
    fields.srow[2][2] = -1; // slices run from superior to inferior
    std::vector<int16_t> voxels;
    // Each voxel holds its own index, so a stored value tells where it came from.
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < 8; ++i)
            voxels.push_back(int16_t(i));
    writeNifti(folder + "si.nii", fields, voxels);
    writeText(folder + "si.bval", "0 1000");
    writeText(folder + "si.bvec", "0 0\n0 0\n0 1\n");
    const DiffusionLoaded loaded = loadDiffusion(folder + "si.nii");
    ASSERT_TRUE(loaded.series);
    const felnDiffAcquisition& s = *loaded.series;
    // The slice axis points to superior again, and the origin moves to what was the last slice:
    // one step of -1 from 0.
    EXPECT_EQ(s.getDirCos(2, 2), 1.0);
    EXPECT_DOUBLE_EQ(s.getOrigin(2), -1.0);
    // Old voxel (0, 0, 1) = 4 is the new (1, 1, 0) after all three reversals.
    for (uint16_t v = 0; v < 2; ++v)
        EXPECT_EQ(storedAt(s, v, 3), 4);
    // A gradient along the file's slice axis points inferior; on the
    // reversed slice axis that is -z.
    float x, y, z;
    s.getGradientOrientation(1, x, y, z);
    EXPECT_FLOAT_EQ(z, -1.0f);
}

// An upper-case .NII is not treated as the .nii ending, so here, as for .hdr, the suffix is added
// to the full name: dwi.NII.bval.
TEST(NiftiFileLoaderDiffusionAcquisition, GradientFileNamesFollowTheImageName)
{
    const std::string folder = scratchFolder();
    const char* names[] = {"dwi.NII", "dwi.hdr"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        NiftiHeaderFields fields = seriesSpec(1, 4, 16);
        if (std::string(name) == "dwi.hdr")
            std::memcpy(fields.magic, "ni1", 4);
        writeNifti(folder + name, fields, std::vector<int16_t>(8, 1));
        writeText(folder + name + ".bval", "0");
        writeText(folder + name + ".bvec", "0 0 0");
        EXPECT_TRUE(loadDiffusion(folder + name).series);
    }
}

// Each row spoils one thing about a valid series of two volumes and gives the exact text that must
// come out. The wording is compared literally, so changing a message in the loader means changing
// its row.
TEST(NiftiFileLoaderDiffusionAcquisition, RefusalsNameTheirReason)
{
    const std::string folder = scratchFolder();
    struct Case
    {
        const char* name;
        // Applied to the header before writing, so a row can contradict the voxels that follow it.
        std::function<void(NiftiHeaderFields&)> edit;
        const char* bval; // nullptr: no file
        const char* bvec;
        std::string out;  // expected standard output after the first line
        std::string err;
    };
    const std::string path = folder + "r.nii";
    const std::string bvalPath = folder + "r.bval", bvecPath = folder + "r.bvec";
    // Printed once header and voxels have been accepted. Rows that expect it fail later, on the
    // gradient files; the others fail before that.
    const std::string loaded = "4\nsetBitsAllocated 16\n";
    auto keep = [](NiftiHeaderFields&) {};
    // Two volumes need exactly two b-values and six direction numbers; the rows go below, above
    // and just past these counts and the limits on single values.
    const std::vector<Case> cases = {
        {"no gradient files", keep, nullptr, nullptr, loaded,
         "NiftiFileLoaderDiffusionAcquisition --> It was not possible to open the file " + bvalPath + "\n"},
        {"no b-vector file", keep, "0 1000", nullptr, loaded,
         "NiftiFileLoaderDiffusionAcquisition --> It was not possible to open the file " + bvecPath + "!\n"},
        {"empty b-value file", keep, "", "0 0 0 0 0 0", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvalPath + " holds 0 b-values for the 2 volumes of "
         "the series!\n"},
        {"too few b-vectors", keep, "0 1000", "0 1 0 0 0", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvecPath + " holds 5 numbers, 6 (three per volume) "
         "needed for the 2 volumes of the series!\n"},
        // A series one volume short of its gradient files: the entries would
        // shift against the volumes.
        {"one b-value more than volumes", keep, "0 1000 1000", "0 1 0\n0 0 1\n0 0 0\n", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvalPath + " holds 3 b-values for the 2 volumes of "
         "the series!\n"},
        {"three rows one direction longer", keep, "0 1000", "0 1 0\n0 0 1\n0 0 0\n", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvecPath + " holds 3 directions (three rows) for the "
         "2 volumes of the series!\n"},
        {"one line of three more than volumes", keep, "0 1000", "0 0 0\n1 0 0\n0 1 0\n0 0 1\n", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvecPath + " holds 4 directions (lines of three "
         "numbers) for the 2 volumes of the series!\n"},
        {"more numbers than three per volume", keep, "0 1000", "0 1 0 0 0 0 1", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvecPath + " holds 7 numbers, 6 (three per volume) "
         "needed for the 2 volumes of the series!\n"},
        // A trace image left at the end of a series: weighted, no direction.
        {"weighted volume with direction 0 0 0", keep, "0 1000", "0 0\n0 0\n0 0\n", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvecPath + " gives volume 1 (b-value 1000 in " +
             bvalPath + ") the direction 0 0 0: a volume weighted beyond b = 50 needs a direction!\n"},
        {"b = 51 with direction 0 0 0", keep, "51 1000", "0 1\n0 0\n0 0\n", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvecPath + " gives volume 0 (b-value 51 in " +
             bvalPath + ") the direction 0 0 0: a volume weighted beyond b = 50 needs a direction!\n"},
        {"a token that is not a number", keep, "0 1O00", "0 1 0 0 0 0", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvalPath +
             " holds a value that is not a number: \"1O00\"!\n"},
        {"weighted volume without direction", keep, "0 1000", "0 nan 0 0 0 0", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvecPath + " gives volume 1 no finite direction!\n"},
        {"negative b-value", keep, "0 -1000", "0 1 0 0 0 0", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvalPath +
             " gives volume 1 the b-value -1000: b-values are 0 or more!\n"},
        {"b-value just below 0", keep, "-0.5 1000", "0 1 0 0 0 0", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvalPath +
             " gives volume 0 the b-value -0.5: b-values are 0 or more!\n"},
        {"infinite b-value", keep, "0 inf", "0 1 0 0 0 0", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvalPath + " gives volume 1 the b-value inf!\n"},
        {"b-value beyond what the acquisition holds", keep, "0 1e30", "0 1 0 0 0 0", loaded,
         "NiftiFileLoaderDiffusionAcquisition --> The file " + bvalPath +
             " gives volume 1 the b-value 1e+30: b-values above 2147483647 cannot be held!\n"},
        {"voxel size beyond any scanner", [](NiftiHeaderFields& s) { s.pixdim[2] = 1e30f; }, "0 1000", "0 0 0 0 0 0",
         "4\nNiftiFileLoaderDiffusionAcquisition::loadImage -->> Invalid voxel size pixdim[2] = 1e+30: no scanner gives "
         "voxels outside 1e-06 to 1e+06 mm!\n", ""},
        {"all-zero sform", [](NiftiHeaderFields& s) { for (auto& row : s.srow) std::fill(row, row + 4, 0.0f); },
         "0 1000", "0 0 0 0 0 0",
         "4\nNiftiFileLoaderDiffusionAcquisition::loadImage -->> The orientation of the voxel axes (sform) is "
         "degenerate: all zero, or two axes along one line or three in one plane!\n", ""},
        {"3-D image", [](NiftiHeaderFields& s) { s.dim[0] = 3; }, "0 1000", "0 0 0 0 0 0", "", ""},
        {"datatype 64", [](NiftiHeaderFields& s) { s.datatype = 64; }, "0 1000", "0 0 0 0 0 0",
         "64\nNiftiFileLoaderDiffusionAcquisition -->> Unable to handle datatype = 64!\n", ""},
        {"no volumes", [](NiftiHeaderFields& s) { s.dim[4] = 0; }, "0 1000", "0 0 0 0 0 0",
         "4\nNiftiFileLoaderDiffusionAcquisition::loadImage -->> Unable to handle dimensions (2,2,2,0)!\n", ""},
        {"zero voxel size", [](NiftiHeaderFields& s) { s.pixdim[1] = 0; }, "0 1000", "0 0 0 0 0 0",
         "4\nNiftiFileLoaderDiffusionAcquisition::loadImage -->> Invalid voxel size pixdim[1] = 0!\n", ""},
        {"fewer voxel bytes than the dimensions need", [](NiftiHeaderFields& s) { s.dim[4] = 3; }, "0 1000 1000",
         "0 0 0 0 0 0 0 0 0",
         "4\nNiftiFileLoaderDiffusionAcquisition::loadImage -->> The file " + path +
             " holds 32 bytes of voxels, 48 needed!\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share the same paths, so files from the row before must go, or the rows for a
        // missing file would find one.
        std::remove(bvalPath.c_str());
        std::remove(bvecPath.c_str());
        NiftiHeaderFields fields = seriesSpec(2, 4, 16);
        c.edit(fields);
        // The voxels always fill two volumes, 32 bytes. A header claiming three needs 48, which is
        // what the last row relies on.
        writeNifti(path, fields, std::vector<int16_t>(16, 3));
        if (c.bval)
            writeText(bvalPath, c.bval);
        if (c.bvec)
            writeText(bvecPath, c.bvec);
        const DiffusionLoaded result = loadDiffusion(path);
        EXPECT_FALSE(result.series);
        const std::string first = "NiftiFileLoaderDiffusionAcquisition -->> load file...\n";
        // Tested as a prefix, because a load that got as far as the gradient files may print more
        // afterwards.
        ASSERT_EQ(result.out.rfind(first + c.out, 0), 0u) << result.out;
        // For a refusal on the header or voxels nothing may follow the message, so the whole
        // output is compared.
        if (c.out != loaded) {
            EXPECT_EQ(result.out, first + c.out);
        }
        EXPECT_EQ(result.err, c.err);
    }

    // A NIfTI-2 series and a file that is no NIfTI at all.
    NiftiHeaderFields fields = seriesSpec(2, 4, 16);
    // Refused without a message of its own: only the opening line appears, unlike the unreadable
    // file below, which is reported as failed.
    writeNifti2(path, fields, std::vector<int16_t>(16, 3));
    EXPECT_EQ(loadDiffusion(path).out, "NiftiFileLoaderDiffusionAcquisition -->> load file...\n");
    writeText(folder + "x.nii.gz", "\x1f\x8b compressed");
    EXPECT_EQ(loadDiffusion(folder + "x.nii.gz").out, "NiftiFileLoaderDiffusionAcquisition -->> load file...\n"
                                             "NiftiFileLoaderDiffusionAcquisition::loadImage -->> load file failed\n");
}

// Slope and intercept apply to the raw value first, and only the result is limited to 0.
TEST(NiftiFileLoaderDiffusionAcquisition, RescaleAppliesBeforeTheClampToZero)
{
    const std::string folder = scratchFolder();
    struct Case
    {
        float slope, intercept;
        int16_t raw;
        uint16_t stored;
    };
    // 30 - 50 = -20 must become 0; stored as an unsigned 16-bit value it would wrap to 65516. A
    // slope of 0 means no rescale, so the intercept 100 is ignored and 30 stays. 2 * 20000 = 40000
    // exceeds the file's signed type but fits the stored one.
    const Case cases[] = {{1, -50, 30, 0}, {1, -50, 80, 30}, {0, 100, 30, 30}, {2, 0, 20000, 40000}};
    for (const Case& c : cases) {
        NiftiHeaderFields fields = seriesSpec(1, 4, 16);
        fields.sclSlope = c.slope;
        fields.sclInter = c.intercept;
        writeNifti(folder + "s.nii", fields, std::vector<int16_t>(8, c.raw));
        writeText(folder + "s.bval", "0");
        writeText(folder + "s.bvec", "0 0 0");
        const DiffusionLoaded loaded = loadDiffusion(folder + "s.nii");
        ASSERT_TRUE(loaded.series);
        // All eight voxels are equal, so the first can be checked without working out where the
        // reversal put it.
        EXPECT_EQ(storedAt(*loaded.series, 0, 0), c.stored) << c.slope << " " << c.intercept << " " << c.raw;
    }
}

// Compares a real series with its own bytes, read here independently of the loader. It is skipped
// where the data is not installed.
TEST(NiftiFileLoaderDiffusionAcquisition, DipySmall64DLoadsWithTheFilesValues)
{
    const std::string base = "/usr/lib/python3/dist-packages/dipy/data/files/small_64D.";
    std::ifstream file(base + "nii", std::ios::binary);
    if (!file)
        GTEST_SKIP() << "python3-dipy is not installed (scripts/setup.sh --test installs it)";
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 352 bytes before the voxels, then 1000 voxels of two bytes for 65 volumes: 130352 in all.
    // The offsets used below depend on it.
    ASSERT_EQ(bytes.size(), 352u + 10 * 10 * 10 * 65 * 2);

    std::ifstream bvalFile(base + "bval");
    int b0 = 0, volumes = 0;
    // The volume counter advances only after a successful read, so it ends as the number of values
    // in the file.
    for (double b; bvalFile >> b; ++volumes)
        b0 += b < 1 ? 1 : 0;
    ASSERT_EQ(volumes, 65);

    const DiffusionLoaded loaded = loadDiffusion(base + "nii");
    ASSERT_TRUE(loaded.series) << loaded.err;
    const felnDiffAcquisition& s = *loaded.series;
    EXPECT_EQ(s.getDimensions(3), 65);
    EXPECT_EQ(s.getNumB0Vol(), b0);
    EXPECT_EQ(s.getNumGradientVol(), 65 - b0);
    EXPECT_EQ(b0, 1);
    // The file's first voxel axis runs toward posterior and its second toward
    // left: the loader swaps them ("PLS"), with no reversal.
    EXPECT_NE(loaded.out.find("\nPLS\n"), std::string::npos);
    // With i and j swapped, file voxel i + 10 * j in a slice is found at j + 10 * i: for i = 1 and
    // j = 2, voxel 21 of the file is voxel 12 of the series.
    for (uint16_t v = 0; v < 65; ++v)
        for (std::size_t k = 0; k < 10; ++k)
            for (std::size_t j = 0; j < 10; ++j)
                for (std::size_t i = 0; i < 10; ++i) {
                    int16_t value;
                    // Copied through memcpy because the byte vector gives no alignment guarantee
                    // for a 16-bit read.
                    std::memcpy(&value, bytes.data() + 352 + 2 * (v * 1000 + i + 10 * (j + 10 * k)), 2);
                    ASSERT_EQ(storedAt(s, v, j + 10 * (i + 10 * k)), uint16_t(value))
                        << "volume " << v << " voxel " << i << "," << j << "," << k;
                }
    // The turns are rotations here: unit directions stay unit.
    for (uint16_t v = 0; v < 65; ++v) {
        // Volumes without weighting need no direction, so their length says nothing.
        if (!s.isDWI(v))
            continue;
        float x, y, z;
        s.getGradientOrientation(v, x, y, z);
        // The tolerance leaves room for the rounding of the listed directions and of single
        // precision.
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 2e-3) << v;
    }
    EXPECT_EQ(loaded.err, "");
}

// Turning the first volume must not change the geometry the second is turned by. If the corrected
// axis were used for volume 1, it would look upright already and stay 11, 12, 13.
TEST(NiftiFileLoaderDiffusionAcquisition, ReorientVolumesReordersEveryVolumeFromTheSameGeometry)
{
    felnDiffAcquisition series;
    // A single row of three voxels, so a reversal of x is the only change to follow.
    for (uint16_t a = 0; a < 3; ++a)
        series.setDimensions(a, a == 0 ? 3 : 1);
    series.setDimensions(3, 2);
    // Makes x run against the LPS direction, which asks for exactly one reversal.
    series.setDirCos(0, 0, -1.0);
    series.setImageBufferLength(6);
    for (uint16_t v = 0; v < 2; ++v) {
        auto* buffer = new unsigned char[6];
        // The tens digit names the volume and the units digit the original position.
        const uint16_t values[3] = {uint16_t(10 * v + 1), uint16_t(10 * v + 2), uint16_t(10 * v + 3)};
        std::memcpy(buffer, values, 6);
        series.setImageBuffer(v, buffer);
    }
    CaptureStdout();
    NiftiFileLoaderDiffusionAcquisition().reorientVolumes(&series);
    // One line per volume shows that each went through the reordering.
    EXPECT_EQ(GetCapturedStdout(), "Reorient the samples in LPS-reference ...\n"
                                   "Reorient the samples in LPS-reference ...\n");
    EXPECT_EQ(series.getDirCos(0, 0), 1.0);
    EXPECT_EQ(storedAt(series, 0, 0), 3);
    EXPECT_EQ(storedAt(series, 1, 0), 13);
    EXPECT_EQ(storedAt(series, 1, 2), 11);
    // The first voxel is now the former third, two steps along the old -x axis from 0.
    EXPECT_DOUBLE_EQ(series.getOrigin(0), -2.0);
}
