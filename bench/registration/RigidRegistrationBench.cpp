// Rigid registration of a 128^3 head-like phantom (1.5 mm voxels) against a
// copy turned 5 degrees about z and moved (3, -2, 1) mm: FELN's engine through
// its driver (centroid start, the application's settings) and, in the same
// run, Debian's elastix with an Euler transform, Mattes mutual information,
// 3 resolutions, adaptive stochastic gradient descent and 2048 random samples.
// Counters: rotation error (degrees), error at the floating grid's centre and
// the largest error at its corners (millimetres), against the known transform.
// Also one evaluation of the engine's metric (mutual information, PVI, 256 x
// 256 bins) over the full-resolution pair by its worker threads, 1, 4, 8 and
// 12 (the engine's) of them, idle and beside one and two busy processes
// (bench/common/ParallelLoad.h), wall and process CPU time.

#include "bench/common/ParallelLoad.h"
#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/felnRegistration.h"
#include "modules/visualization/submodules/registration/metrics/MIMetric.h"
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"
#include "tests/registration/RegistrationPhantoms.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

struct Pair
{
    phantom::Grid grid{{128, 128, 128}, {1.5, 1.5, 1.5}};
    phantom::Rigid map;
    std::vector<std::uint16_t> reference, floating;
    fs::path folder;

    Pair()
    {
        const double centre[3] = {grid.centre(0), grid.centre(1), grid.centre(2)};
        reference = phantom::sample(grid, phantom::Rigid{}, centre, phantom::Contrast::T1);
        const double angles[3] = {0.0, 0.0, 5.0}, shift[3] = {3.0, -2.0, 1.0};
        map = phantom::turnedAndShifted(grid, grid, angles, shift);
        floating = phantom::sample(grid, map, centre, phantom::Contrast::T1);
        folder = fs::temp_directory_path() / ("feln_registration_bench_" + std::to_string(getpid()));
        fs::create_directories(folder);
        writeMetaImage("reference", reference);
        writeMetaImage("floating", floating);
        writeParameters();
    }
    ~Pair()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void writeMetaImage(const std::string& name, const std::vector<std::uint16_t>& voxels) const
    {
        std::ofstream header(folder / (name + ".mhd"));
        header << "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
               << "TransformMatrix = 1 0 0 0 1 0 0 0 1\nOffset = 0 0 0\nCenterOfRotation = 0 0 0\n"
               << "ElementSpacing = " << grid.spacing[0] << " " << grid.spacing[1] << " " << grid.spacing[2] << "\n"
               << "DimSize = " << grid.dims[0] << " " << grid.dims[1] << " " << grid.dims[2] << "\n"
               << "ElementType = MET_USHORT\nElementDataFile = " << name << ".raw\n";
        std::ofstream raw(folder / (name + ".raw"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(voxels.data()),
                  static_cast<std::streamsize>(voxels.size() * sizeof(std::uint16_t)));
    }

    void writeParameters() const
    {
        std::ofstream p(folder / "rigid.txt");
        p << "(FixedInternalImagePixelType \"float\")\n(MovingInternalImagePixelType \"float\")\n"
             "(FixedImageDimension 3)\n(MovingImageDimension 3)\n(UseDirectionCosines \"true\")\n"
             "(Registration \"MultiResolutionRegistration\")\n(Interpolator \"LinearInterpolator\")\n"
             "(ResampleInterpolator \"FinalBSplineInterpolator\")\n(Resampler \"DefaultResampler\")\n"
             "(FixedImagePyramid \"FixedSmoothingImagePyramid\")\n(MovingImagePyramid \"MovingSmoothingImagePyramid\")\n"
             "(Optimizer \"AdaptiveStochasticGradientDescent\")\n(Transform \"EulerTransform\")\n"
             "(Metric \"AdvancedMattesMutualInformation\")\n(AutomaticScalesEstimation \"true\")\n"
             "(AutomaticTransformInitialization \"true\")\n(AutomaticTransformInitializationMethod \"CenterOfGravity\")\n"
             "(HowToCombineTransforms \"Compose\")\n(NumberOfHistogramBins 32)\n(NumberOfResolutions 3)\n"
             "(MaximumNumberOfIterations 256)\n(AutomaticParameterEstimation \"true\")\n"
             "(ImageSampler \"RandomCoordinate\")\n(NumberOfSpatialSamples 2048)\n(NewSamplesEveryIteration \"true\")\n"
             "(CheckNumberOfSamples \"true\")\n(MaximumNumberOfSamplingAttempts 8)\n"
             "(NumberOfSamplesForExactGradient 4096)\n(DefaultPixelValue 0)\n(FinalBSplineInterpolationOrder 3)\n"
             "(WriteResultImage \"false\")\n(WriteIterationInfo \"false\")\n(ResultImageFormat \"mhd\")\n";
    }
};

Pair& pair()
{
    static Pair instance;
    return instance;
}

void report(benchmark::State& state, const phantom::Residual& residual)
{
    state.counters["rotation_deg"] = residual.rotationDegrees;
    state.counters["centre_mm"] = residual.centreMillimetres;
    state.counters["corner_mm"] = residual.cornerMillimetres;
}

void BM_FelnRigidRegistration(benchmark::State& state)
{
    Pair& p = pair();
    const fs::path reportFile = p.folder / "feln" / "output.txt";
    phantom::Residual residual{};
    for (auto _ : state)
    {
        ImgFormat reference, floating;
        for (int a = 0; a < 3; ++a)
        {
            reference.dims[a] = floating.dims[a] = static_cast<unsigned short>(p.grid.dims[a]);
            reference.spacing[a] = floating.spacing[a] = p.grid.spacing[a];
        }
        // The driver lets go of the filtered copies, as it does of the noise filter's.
        reference.filteredBuffer.reset(new unsigned short[p.grid.size()]);
        floating.filteredBuffer.reset(new unsigned short[p.grid.size()]);
        std::memcpy(reference.filteredBuffer.get(), p.reference.data(), p.grid.size() * sizeof(unsigned short));
        std::memcpy(floating.filteredBuffer.get(), p.floating.data(), p.grid.size() * sizeof(unsigned short));
        double matrix[4][4], inverse[4][4];
        felnRegistration driver;
        const RegistrationOutcome outcome =
            driver.registering(&reference, &floating, matrix, inverse, nullptr, RegistrationInitialParameters{},
                               reportFile.string());
        if (!outcome.completed())
        {
            state.SkipWithError(outcome.message.c_str());
            return;
        }
        residual = phantom::compare(matrix, p.grid, p.grid, p.map);
    }
    report(state, residual);
}

RegistrationImage engineImage(const Pair& p, const std::vector<std::uint16_t>& voxels)
{
    RegistrationImage image(static_cast<unsigned>(p.grid.dims[0]), static_cast<unsigned>(p.grid.dims[1]),
                            static_cast<unsigned>(p.grid.dims[2]), 0);
    for (std::size_t i = 0; i < voxels.size(); ++i)
        image[i] = voxels[i];
    image.setSpacing(p.grid.spacing[0], p.grid.spacing[1], p.grid.spacing[2]);
    return image;
}

// One metric evaluation as the engine makes them, with the workers of
// state.range(0) threads.
void BM_MutualInformationEvaluation(benchmark::State& state)
{
    const Pair& p = pair();
    RegistrationConfig config;
    config.maxThreads(int(state.range(0)));
    RegistrationImage reference = engineImage(p, p.reference), floating = engineImage(p, p.floating);
    MIMetric metric;
    metric.parseConfig(config);
    metric.preprocessImages(reference, floating);
    RigidTransform transform;
    transform.setParameters({0.01, -0.02, 0.05, 1.0, -0.5, 0.25});
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::CompetingLoad load(int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(metric.calculate(reference, floating, transform));
}

int runElastix(const fs::path& folder, const fs::path& out)
{
    const std::string f = (folder / "reference.mhd").string(), m = (folder / "floating.mhd").string(),
                      param = (folder / "rigid.txt").string(), o = out.string();
    std::vector<std::string> arguments = {"elastix", "-f", f, "-m", m, "-p", param, "-out", o};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "elastix", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// elastix's Euler transform maps reference millimetres to floating
/// millimetres: R (x - c) + c + t with R = Rz Rx Ry (ITK's default order).
bool elastixRegister(const fs::path& parametersFile, const phantom::Grid& grid, double (*matrix)[4])
{
    std::ifstream in(parametersFile);
    std::string line;
    std::vector<double> parameters, centre;
    while (std::getline(in, line))
    {
        auto numbersAfter = [&line](const std::string& key, std::vector<double>& values) {
            if (line.rfind("(" + key + " ", 0) != 0)
                return;
            std::istringstream stream(line.substr(key.size() + 2));
            double v;
            while (stream >> v)
                values.push_back(v);
        };
        numbersAfter("TransformParameters", parameters);
        numbersAfter("CenterOfRotationPoint", centre);
    }
    if (parameters.size() != 6 || centre.size() != 3)
        return false;
    const double ax = parameters[0], ay = parameters[1], az = parameters[2];
    const double Rx[3][3] = {{1, 0, 0}, {0, std::cos(ax), -std::sin(ax)}, {0, std::sin(ax), std::cos(ax)}};
    const double Ry[3][3] = {{std::cos(ay), 0, std::sin(ay)}, {0, 1, 0}, {-std::sin(ay), 0, std::cos(ay)}};
    const double Rz[3][3] = {{std::cos(az), -std::sin(az), 0}, {std::sin(az), std::cos(az), 0}, {0, 0, 1}};
    double xy[3][3], R[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            xy[r][c] = 0;
            for (int k = 0; k < 3; ++k)
                xy[r][c] += Rx[r][k] * Ry[k][c];
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            R[r][c] = 0;
            for (int k = 0; k < 3; ++k)
                R[r][c] += Rz[r][k] * xy[k][c];
        }
    // Floating to reference: x = R^T (y - c - t) + c, then to voxel indices.
    double offset[3];
    for (int r = 0; r < 3; ++r)
        offset[r] = centre[static_cast<std::size_t>(r)] + parameters[static_cast<std::size_t>(3 + r)];
    for (int r = 0; r < 3; ++r)
    {
        double translation = centre[static_cast<std::size_t>(r)];
        for (int k = 0; k < 3; ++k)
        {
            matrix[r][k] = R[k][r] * grid.spacing[k] / grid.spacing[r];
            translation -= R[k][r] * offset[k];
        }
        matrix[r][3] = translation / grid.spacing[r];
    }
    matrix[3][0] = matrix[3][1] = matrix[3][2] = 0.0;
    matrix[3][3] = 1.0;
    return true;
}

void BM_ElastixRigidRegistration(benchmark::State& state)
{
    Pair& p = pair();
    phantom::Residual residual{};
    int run = 0;
    for (auto _ : state)
    {
        const fs::path out = p.folder / ("elastix_" + std::to_string(run++));
        fs::create_directories(out);
        if (runElastix(p.folder, out) != 0)
        {
            state.SkipWithError("elastix failed (is Debian's elastix installed?)");
            return;
        }
        double matrix[4][4];
        if (!elastixRegister(out / "TransformParameters.0.txt", p.grid, matrix))
        {
            state.SkipWithError("elastix wrote no Euler transform");
            return;
        }
        residual = phantom::compare(matrix, p.grid, p.grid, p.map);
    }
    report(state, residual);
}
} // namespace

BENCHMARK(BM_FelnRigidRegistration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ElastixRigidRegistration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The engine's own count, 12, beside the usual ones.
BENCHMARK(BM_MutualInformationEvaluation)
    ->Apply([](benchmark::internal::Benchmark* b) {
        std::vector<int64_t> threads = feln_bench::benchmarkThreadCounts();
        threads.push_back(12);
        feln_bench::threadsAndLoad(b, threads);
    })
    ->MinTime(1.0);
