// The VTK export of a bundle: exact bytes, orientation, empty runs, write
// failures, and the file as an independent VTK reader sees it.

#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "tests/tractography/VtkReaderCheck.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

namespace
{
using Vec = FiberCluster::my_vec4;

/// A cluster with a CPU copy only, from its halves' vertices.
std::shared_ptr<FiberCluster> cpuCluster(const std::vector<std::vector<Vec>>& halves)
{
    auto cluster = std::make_shared<FiberCluster>();
    // This array and the two below have one element more than needed, so an empty list of halves
    // still gives valid, non-empty allocations.
    std::unique_ptr<unsigned[]> counts(new unsigned[halves.size() + 1]);
    std::vector<Vec> all;
    std::unique_ptr<Vec[]> seeds(new Vec[halves.size() + 1]);
    for (size_t h = 0; h < halves.size(); ++h)
    {
        counts[h] = unsigned(halves[h].size());
        // The seed is the half's first vertex; an empty half has none and gets zeros.
        seeds[h] = halves[h].empty() ? Vec{0, 0, 0, 0} : halves[h][0];
        all.insert(all.end(), halves[h].begin(), halves[h].end());
    }
    std::unique_ptr<Vec[]> vertices(new Vec[all.size() + 1]);
    std::copy(all.begin(), all.end(), vertices.get());
    cluster->setSeedPositions(std::move(seeds), unsigned(halves.size()));
    cluster->setNumFibers(unsigned(halves.size()));
    cluster->setNumVerticesPerFiber(std::move(counts));
    cluster->setNumFiberSegmentPoints(unsigned(all.size()));
    // Only the CPU side is filled, and no GPU buffer is made, so these tests need no OpenGL
    // context.
    cluster->setFiberVertices(std::move(vertices));
    return cluster;
}

/// Big-endian bytes built from the value's bits, independently of the writer.
void appendBigEndian(std::string& out, uint32_t bits)
{
    // Shifting takes the highest byte first whatever the host's byte order: 4 becomes 00 00 00 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((bits >> shift) & 0xFF));
}
void appendFloat(std::string& out, float value)
{
    // memcpy takes over the bit pattern of the float unchanged, where a cast would convert the
    // value: 1.0f gives 3F 80 00 00.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    appendBigEndian(out, bits);
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are on every platform. A file that cannot be opened
    // reads as an empty string, which then fails the comparison in the calling test.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Three different extents, so swapped axes would change the exported numbers.
const float kExtent[3] = {10.0f, 20.0f, 30.0f};

/// Two clusters: pairs (2, 3) and (1, 1) in the first, (1, 2) in the second.
std::shared_ptr<FiberClusterSet> twoClusters()
{
    auto set = std::make_shared<FiberClusterSet>();
    set->setPhysicalDimension(kExtent);
    const Vec a0{0.5f, 0.25f, 0.125f, 1}, a1{0.6f, 0.25f, 0.125f, 1};
    const Vec b1{0.4f, 0.3f, 0.1f, 1}, b2{0.3f, 0.35f, 0.075f, 1};
    const Vec c0{0.1f, 0.2f, 0.3f, 1};
    const Vec e0{0.75f, 0.5f, 0.25f, 1}, f1{0.8f, 0.55f, 0.2f, 1};
    // Both halves of a pair begin with the same seed. The two clusters store 10 vertices, and each
    // of the three pairs drops one repeated seed on export, which leaves 7 points.
    set->add(cpuCluster({{a0, a1}, {a0, b1, b2}, {c0}, {c0}}));
    set->add(cpuCluster({{e0}, {e0, f1}}));
    return set;
}
} // namespace

TEST(FiberExport, TwoClustersGiveTheExactBytesOfTheLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.filePath("bundle").toStdString();
    auto set = twoClusters();
    set->setOutputFileOrientation(FiberClusterSet::RAS);
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set->saveFibers(base, &error)) << error;
    testing::internal::GetCapturedStdout();

    // Points pair by pair: first half reversed, second half without its seed.
    const float points[7][3] = {{0.6f, 0.25f, 0.125f}, {0.5f, 0.25f, 0.125f}, {0.4f, 0.3f, 0.1f},
                                {0.3f, 0.35f, 0.075f}, {0.1f, 0.2f, 0.3f},    {0.75f, 0.5f, 0.25f},
                                {0.8f, 0.55f, 0.2f}};
    std::string expected = "# vtk DataFile Version 1.0\nvtk output\nBINARY\nDATASET POLYDATA\nPOINTS 7 float\n";
    for (const auto& p : points)
    {
        // Scaled and then negated in float, because the result is compared byte for byte and a
        // rounding difference in the last bit would fail the test. RAS flips x and y; z keeps its
        // sign.
        appendFloat(expected, -(p[0] * kExtent[0]));
        appendFloat(expected, -(p[1] * kExtent[1]));
        appendFloat(expected, p[2] * kExtent[2]);
    }
    // Three lines and ten integers: 7 point indices plus a count in front of each line.
    expected += "\nLINES 3 10\n";
    // Read as 4: 0 1 2 3, then 1: 4, then 2: 5 6. The second cluster continues at 5 instead of
    // starting again at 0.
    for (uint32_t v : {4u, 0u, 1u, 2u, 3u, 1u, 4u, 2u, 5u, 6u})
        appendBigEndian(expected, v);
    EXPECT_EQ(readFile(base + "_RAS.vtk"), expected);
    EXPECT_FALSE(std::filesystem::exists(base + "_LPS.vtk"));
}

TEST(FiberExport, OrientationSetsTheSignsAndTheName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        FiberClusterSet::Orientation orientation;
        const char* suffix;
        float xySign;
    } cases[] = {{FiberClusterSet::RAS, "_RAS.vtk", -1.0f}, {FiberClusterSet::LPS, "_LPS.vtk", 1.0f}};
    for (const auto& c : cases)
    {
        // Skipping the underscore gives each case its own base name, so the two files cannot be
        // confused in the shared folder.
        const std::string base = dir.filePath(c.suffix + 1).toStdString();
        auto set = std::make_shared<FiberClusterSet>();
        // Checked on a new set before the orientation is set further down.
        EXPECT_EQ(set->getOutputFileOrientation(), FiberClusterSet::LPS) << "the default";
        set->setPhysicalDimension(kExtent);
        // Half of each extent gives 5, 10 and 15. Both halves are just the seed, so the pair
        // leaves a single point.
        set->add(cpuCluster({{{0.5f, 0.5f, 0.5f, 1}}, {{0.5f, 0.5f, 0.5f, 1}}}));
        set->setOutputFileOrientation(c.orientation);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(set->saveFibers(base));
        testing::internal::GetCapturedStdout();
        const std::string bytes = readFile(base + c.suffix);
        std::string point;
        appendFloat(point, c.xySign * 5.0f);
        appendFloat(point, c.xySign * 10.0f);
        appendFloat(point, 15.0f);
        const std::string header = "POINTS 1 float\n";
        // The point data begins right behind this header line, so its position is searched for
        // instead of counting the bytes of the lines before it.
        const size_t at = bytes.find(header);
        ASSERT_NE(at, std::string::npos) << c.suffix;
        EXPECT_EQ(bytes.substr(at + header.size(), 12), point) << c.suffix << ": z is never negated";
        // The text after the 12 bytes of one point is checked to the end of the file. The length 8
        // is given because the literal holds zero bytes, at which a plain C string would end; the
        // bytes are the count 1 and the index 0.
        EXPECT_EQ(bytes.substr(at + header.size() + 12), std::string("\nLINES 1 2\n") + std::string("\0\0\0\1\0\0\0\0", 8))
            << "a pair of two one-vertex halves is a line of one point";
    }
}

TEST(FiberExport, ARunWithoutFibersWritesEmptyPointsAndLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.filePath("empty").toStdString();
    auto set = std::make_shared<FiberClusterSet>();
    set->setPhysicalDimension(kExtent);
    // A cluster without fibers stands for a tracking that kept nothing. A file is still expected,
    // unlike for a set without clusters.
    set->add(std::make_shared<FiberCluster>());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set->saveFibers(base));
    testing::internal::GetCapturedStdout();
    // The line break after the point data is written even when there is none, hence the blank line
    // before LINES.
    EXPECT_EQ(readFile(base + "_LPS.vtk"),
              "# vtk DataFile Version 1.0\nvtk output\nBINARY\nDATASET POLYDATA\nPOINTS 0 float\n\nLINES 0 0\n");
}

TEST(FiberExport, ASetWithoutClustersWritesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FiberClusterSet set;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(set.saveFibers(dir.filePath("none").toStdString()));
    // Success without any output: neither a message nor, as the next check shows, a file.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(FiberExport, FailuresReachTheCaller)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto set = twoClusters();
    std::string error;
    testing::internal::CaptureStdout();
    const std::string missing = dir.filePath("no/such/folder/bundle").toStdString();
    // The folders on the way are not created for the caller; the failed open is returned as false
    // with a reason.
    EXPECT_FALSE(set->saveFibers(missing, &error));
    std::string out = testing::internal::GetCapturedStdout();
    // The printed line names the base path first and then the full file name with the system's
    // error text. It is compared in full so that error can be checked against it below.
    EXPECT_EQ(out, "FiberTrackingAlgorithmComputeShader -->> Unable to create file " + missing + "! (" + missing +
                       "_LPS.vtk: No such file or directory)\n");
    // The caller gets the words for the user, without the line's location.
    EXPECT_EQ("FiberTrackingAlgorithmComputeShader -->> " + error + "\n", out);

    // The device that is always full, through a link: refused before a byte is
    // written, and neither the link nor the device is replaced by a file.
    if (!std::filesystem::is_character_file("/dev/full"))
        GTEST_SKIP() << "/dev/full is not the full device on this machine";
    const std::string base = dir.filePath("full").toStdString();
    // The link sits exactly where the export will write, as the set keeps the default orientation
    // LPS.
    std::filesystem::create_symlink("/dev/full", base + "_LPS.vtk");
    // Emptied so that the text of the first failure cannot pass for the second.
    error.clear();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(set->saveFibers(base, &error));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(error.find(base + "_LPS.vtk: it is a device, not a regular file"), std::string::npos) << error;
    // is_symlink looks at the link itself and does not follow it. A writer that renamed a finished
    // file over this path would have replaced the link.
    EXPECT_TRUE(std::filesystem::is_symlink(base + "_LPS.vtk"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(FiberExport, LittleEndianHostsWriteOneAsBigEndianBytes)
{
    // The constructor prints the byte order it finds, so the capture must start before the set is
    // declared.
    testing::internal::CaptureStdout();
    FiberClusterSet set;
    const std::string out = testing::internal::GetCapturedStdout();
    const uint32_t probe = 1;
    // The lowest-addressed byte of the integer 1 is 1 on a little-endian host and 0 on a
    // big-endian one.
    const bool little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    EXPECT_EQ(set.isHostBigEndian(), !little);
    EXPECT_EQ(out, std::string("FiberTrackingAlgorithmComputeShader::checkEndianess() -->> System is ") +
                       (little ? "Little-Endian!" : "Big-Endian!") + "\n");
    const float one = 1.0f;
    unsigned char bytes[4];
    // 1.0f is 0x3F800000, so the highest byte 3F must come first on either kind of host.
    set.toBigEndian(bytes, reinterpret_cast<const unsigned char*>(&one));
    EXPECT_EQ(bytes[0], 0x3F);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x00);
}

TEST(FiberExport, IndexingPastTheEndThrowsWithTheIndex)
{
    auto set = twoClusters();
    // With two clusters, 1 is the last valid index and 2 the first one past the end.
    EXPECT_NE(set->operator[](1), nullptr);
    // Caught by hand because the message is checked too. Without an exception FAIL ends the test,
    // and an exception of another type would pass this handler and fail it as well.
    try
    {
        set->operator[](2);
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "FiberClusterSet::operator [] -->> Out of Range error: 2");
    }
}

TEST(FiberExport, AnIndependentVtkReaderSeesTheSamePointsAndLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.filePath("bundle").toStdString();
    auto set = twoClusters();
    set->setOutputFileOrientation(FiberClusterSet::RAS);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set->saveFibers(base));
    testing::internal::GetCapturedStdout();
    // The exact-bytes test shares its idea of the layout with the writer; reading the file with
    // VTK's own reader checks that idea from outside.
    const auto data = vtkcheck::readWithVtk(base + "_RAS.vtk");
    ASSERT_TRUE(data.ok) << data.error;
    ASSERT_EQ(data.points.size(), 7u);
    // The last vertex of the first half comes first: 0.6 * 10 and 0.25 * 20, both negated for RAS,
    // and 0.125 * 30 = 3.75. The tolerance covers the rounding of floats.
    EXPECT_NEAR(data.points[0][0], -6.0, 1e-5);
    EXPECT_NEAR(data.points[0][1], -5.0, 1e-5);
    EXPECT_NEAR(data.points[0][2], 3.75, 1e-5);
    // The end of the second cluster's only pair: 0.8 * 10, 0.55 * 20 and 0.2 * 30.
    EXPECT_NEAR(data.points[6][0], -8.0, 1e-5);
    EXPECT_NEAR(data.points[6][1], -11.0, 1e-5);
    EXPECT_NEAR(data.points[6][2], 6.0, 1e-5);
    ASSERT_EQ(data.lines.size(), 3u);
    EXPECT_EQ(data.lines[0], (std::vector<long>{0, 1, 2, 3}));
    // The pair of two one-vertex halves survives the reader as a line of one point.
    EXPECT_EQ(data.lines[1], (std::vector<long>{4}));
    EXPECT_EQ(data.lines[2], (std::vector<long>{5, 6}));
}
