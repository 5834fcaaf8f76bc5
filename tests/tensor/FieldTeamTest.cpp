// The tensor field of every estimator on any team of threads is the field of
// one thread, bit for bit: the threads take the rows as they come free, so
// which thread fits a row changes from run to run, and nothing of a voxel's
// fit may depend on it. The series has what makes estimators take other
// paths: voxels whose samples are all zero, a zero S0, a zero or an outlying
// diffusion-weighted sample, and a mask that cuts the rows into runs.

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "tests/tensor/TensorSeries.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace field_team
{

using tensortest::SyntheticSeries;

SyntheticSeries awkwardSeries()
{
    const tensortest::Scheme scheme = tensortest::makeScheme(2, 30, 1000.0f);
    SyntheticSeries s = tensortest::makeSeries(
        scheme, 17, 12, 3,
        [](int x, int y, int z, double& S0) {
            S0 = 1500.0 + 90.0 * x + 40.0 * y;
            const double fa = 0.1 + 0.05 * ((x + 2 * y + z) % 16);
            const Eigen::Vector3d l = tensortest::prolateEigenvalues(fa, 0.6e-3 + 0.1e-3 * z);
            return tensortest::makeTensor(l[0], l[1], l[2], tensortest::rotation(0.4 * x, 0.3 * y, 0.8 * z));
        },
        25.0, 58);
    const size_t N = s.volumes.size();
    for (uint32_t v = 0; v < s.voxelCount(); ++v)
    {
        if (v % 11 == 0)
            for (auto& volume : s.volumes)
                volume[v] = 0;
        else if (v % 11 == 5)
            s.volumes[0][v] = 0;
        if (v % 7 == 3)
            s.volumes[2 + v % (N - 2)][v] = 0;
        if (v % 5 == 2)
            s.volumes[2 + (v / 5) % (N - 2)][v] = uint16_t(s.volumes[2 + (v / 5) % (N - 2)][v] * 3 / 10);
    }
    return s;
}

std::vector<short> cuttingMask(const SyntheticSeries& s)
{
    std::vector<short> mask(s.voxelCount(), 1);
    for (uint32_t v = 0; v < s.voxelCount(); ++v)
    {
        const int x = int(v % uint32_t(s.X)), y = int(v / uint32_t(s.X)) % s.Y;
        if (v % 9 == 4 || (x >= 6 && x <= 8 && y % 4 == 1) || x == s.X - 1)
            mask[v] = 0;
    }
    return mask;
}

struct Field
{
    bool fitted = false;
    std::vector<float> values; // coefficients, then per voxel three eigenvectors and three magnitudes
    std::vector<float> extremes;
    std::string lines; // what the fit printed, but its time
};

Field fieldOn(int threads, const SyntheticSeries& s, const short* mask, const felnDiffAcquisition* acquisition,
              TensorFitter::ALGORITHM code)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    DTI dti;
    Field out;
    testing::internal::CaptureStdout();
    out.fitted = acquisition ? dti.init(acquisition, code) : dti.init(s.view(mask), code);
    std::istringstream printed(testing::internal::GetCapturedStdout());
    omp_set_num_threads(saved);
    for (std::string line; std::getline(printed, line);)
        if (line.rfind("DTI::init --> Time elapsed: ", 0) != 0)
            out.lines += line + "\n";
    if (!out.fitted)
        return out;
    const uint32_t voxels = s.voxelCount();
    out.values.assign(dti.getTensorCoefficients(), dti.getTensorCoefficients() + 6 * size_t(voxels));
    for (uint32_t i = 0; i < voxels; ++i)
    {
        float v[12];
        dti.getEigenVector01(i, v[0], v[1], v[2]);
        dti.getEigenVector02(i, v[3], v[4], v[5]);
        dti.getEigenVector03(i, v[6], v[7], v[8]);
        v[9] = dti.getEigenValue01(i);
        v[10] = dti.getEigenValue02(i);
        v[11] = dti.getEigenValue03(i);
        out.values.insert(out.values.end(), v, v + 12);
    }
    out.extremes = {dti.getMinL1(), dti.getMaxL1(), dti.getMinL2(), dti.getMaxL2(), dti.getMinL3(), dti.getMaxL3()};
    return out;
}

} // namespace field_team

TEST(FieldTeam, EveryEstimatorsFieldOnAnyTeamIsTheOneThreadField)
{
    using namespace field_team;
    const SyntheticSeries s = awkwardSeries();
    const std::vector<short> mask = cuttingMask(s);
    const auto acquisition = s.acquisition();
    const TensorFitter::ALGORITHM codes[] = {TensorFitter::LLS,   TensorFitter::CLLS,    TensorFitter::WLLS,
                                             TensorFitter::IWLLS, TensorFitter::CWLLS,   TensorFitter::NLS,
                                             TensorFitter::CNLS,  TensorFitter::RESTORE, TensorFitter::CRESTORE,
                                             TensorFitter::BARM};
    for (const TensorFitter::ALGORITHM code : codes)
    {
        // The robust estimators take their noise level from the acquisition,
        // which carries no mask; the others run on the masked series.
        const bool robust = code == TensorFitter::RESTORE || code == TensorFitter::CRESTORE;
        const felnDiffAcquisition* from = robust ? acquisition.get() : nullptr;
        const short* withMask = robust ? nullptr : mask.data();
        const Field one = fieldOn(1, s, withMask, from, code);
        ASSERT_TRUE(one.fitted) << TensorFitter::algorithmName(code);
        for (const int threads : {2, 3, 8})
        {
            SCOPED_TRACE(std::string(TensorFitter::algorithmName(code)) + " on " + std::to_string(threads) + " threads");
            const Field many = fieldOn(threads, s, withMask, from, code);
            ASSERT_TRUE(many.fitted);
            ASSERT_EQ(many.values.size(), one.values.size());
            size_t first = 0;
            while (first < one.values.size() && std::memcmp(&one.values[first], &many.values[first], sizeof(float)) == 0)
                ++first;
            EXPECT_EQ(first, one.values.size()) << "first difference at value " << first << ": " << one.values[first]
                                                << " on one thread, " << many.values[first];
            EXPECT_EQ(std::memcmp(one.extremes.data(), many.extremes.data(), one.extremes.size() * sizeof(float)), 0);
            EXPECT_EQ(many.lines, one.lines) << "the fit's lines and its estimator's summary";
        }
    }
}
