// Opening a large diffusion series when the address space runs out, as under
// `ulimit -v`: the application runs in a child process (feln_out_of_memory_child)
// whose limit is set once its window is idle, at half, one and a half and two
// times the series' voxel bytes above what the idle window uses, and at two
// times once a small volume was open before. Each load
// must end in a message about memory, leave no tab, give its memory back and
// leave a program that opens a small volume afterwards; the child says which
// of these held. A crash of the child fails the test with its signal.

#include "tests/acquisitions/NiftiFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// 128 x 128 x 70 voxels, 100 volumes of signed 16 bits: 229 MB.
constexpr int kX = 128, kY = 128, kZ = 70, kVolumes = 100;
constexpr long long kVoxelBytes = 2ll * kX * kY * kZ * kVolumes;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "feln_out_of_memory_gl_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

struct Limit
{
    /// The limit above the idle window's address space, in voxel bytes of the series.
    double voxelBytes;
    /// A small volume is open before the limit is set (the views' and
    /// fitters' threads already run).
    bool afterATab;
};

std::ostream& operator<<(std::ostream& out, const Limit& limit)
{
    return out << limit.voxelBytes << " x the voxels" << (limit.afterATab ? " after a tab" : "");
}

class OutOfMemoryGL : public ::testing::TestWithParam<Limit>
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir();
        ASSERT_TRUE(folder->isValid());
        series = folder->filePath("dwi.nii").toStdString();
        feln_test::NiftiHeaderFields fields;
        const int16_t dims[8] = {4, kX, kY, kZ, kVolumes, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        fields.pixdim[1] = fields.pixdim[2] = fields.pixdim[3] = 2.0f;
        for (int r = 0; r < 3; ++r)
            fields.srow[r][r] = 2.0f;
        std::vector<unsigned char> header = feln_test::nifti1Header(fields);
        header.resize(std::size_t(fields.voxOffset), 0);
        std::ofstream out(series, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
        const std::vector<char> chunk(std::size_t(kX) * kY * 2, '\x01');
        for (long long written = 0; written < kVoxelBytes; written += std::streamsize(chunk.size()))
            out.write(chunk.data(), std::streamsize(chunk.size()));
        out.close();
        ASSERT_TRUE(out.good());
        std::ofstream bval(folder->filePath("dwi.bval").toStdString());
        std::ofstream bvec(folder->filePath("dwi.bvec").toStdString());
        for (int axis = 0; axis < 3; ++axis) {
            for (int v = 0; v < kVolumes; ++v) {
                if (axis == 0)
                    bval << (v < 10 ? 0 : 1000) << ' ';
                // Directions spread over the sphere; the b = 0 volumes have none.
                const double t = 0.37 * v, z = v < 10 ? 0.0 : 1.0 - 2.0 * (v - 10) / 90.0;
                const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
                const double g[3] = {v < 10 ? 0.0 : r * std::cos(t), v < 10 ? 0.0 : r * std::sin(t), z};
                bvec << g[axis] << ' ';
            }
            bvec << '\n';
        }
        small = folder->filePath("small.nii").toStdString();
        feln_test::NiftiHeaderFields volume;
        const int16_t smallDims[8] = {3, 8, 8, 8, 1, 1, 1, 1};
        std::copy(smallDims, smallDims + 8, volume.dim);
        feln_test::writeNifti(small, volume, std::vector<int16_t>(512, 100));
    }

    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static QTemporaryDir* folder;
    static std::string series;
    static std::string small;
};

QTemporaryDir* OutOfMemoryGL::folder = nullptr;
std::string OutOfMemoryGL::series;
std::string OutOfMemoryGL::small;
} // namespace

TEST_P(OutOfMemoryGL, LoadEndsInAMessageAndTheProgramGoesOn)
{
    application();
    const long long extraMiB = static_cast<long long>(GetParam().voxelBytes * double(kVoxelBytes)) / (1024 * 1024);
    QStringList arguments{QString::fromStdString(series), QString::number(extraMiB), QString::fromStdString(small)};
    if (GetParam().afterATab)
        arguments << "after-a-tab";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(FELN_OUT_OF_MEMORY_CHILD, arguments);
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(240000);
    if (!finished)
        child.kill();
    const std::string output = child.readAll().toStdString();
    // Only the lines that say what happened.
    std::string summary;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = std::min(output.find('\n', at), output.size());
        const std::string line = output.substr(at, end - at);
        for (const char* start : {"idle", "BOX", "after", "RESULT", "Not enough", "AcquisitionObserver"})
            if (line.rfind(start, 0) == 0)
                summary += line + "\n";
        at = end + 1;
    }
    ASSERT_TRUE(finished) << "the child hung\n" << summary;
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child crashed\n" << summary << output.substr(
        output.size() > 4000 ? output.size() - 4000 : 0);
    EXPECT_EQ(child.exitCode(), 0) << summary;
    EXPECT_NE(summary.find("RESULT memoryMessage=1 noTab=1 givenBack=1 smallWorks=1"), std::string::npos) << summary;
}

INSTANTIATE_TEST_SUITE_P(HalfToTwiceTheVoxelsAboveTheIdleWindow, OutOfMemoryGL,
                         ::testing::Values(Limit{0.5, false}, Limit{1.5, false}, Limit{2.0, false},
                                           Limit{2.0, true}),
                         [](const ::testing::TestParamInfo<Limit>& info) {
                             return std::to_string(int(info.param.voxelBytes * 10)) + "tenths" +
                                    (info.param.afterATab ? "AfterATab" : "");
                         });
