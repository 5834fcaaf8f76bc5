// Rigid registration, FELN's engine through its driver (centroid start, the
// application's settings) and, in the same run on the same processors,
// Debian's elastix with an Euler transform, Mattes mutual information, 3
// resolutions, adaptive stochastic gradient descent and 2048 random samples,
// told the same thread count (-threads). Two pairs: a 128^3 head-like phantom
// (1.5 mm voxels) against a copy turned 5 degrees about z and moved (3, -2, 1)
// mm, and Colin27 at 1 mm (181 x 217 x 181, Debian's mricron-data) against a
// copy turned and moved the same way (trilinear). Each run limits the process
// to `threads` processors (the engine uses the processors it may use; elastix
// gets -threads with the same count) and starts `busy` busy processes on them.
// Counters: wall time (the benchmark's time), cpu_ms (processor time of the
// program measured: the engine's process, or elastix's), threads, busy, and
// the rotation error (degrees), the error at the floating grid's centre and
// the largest error at its corners (millimetres), against the known transform.
// Also one evaluation of the engine's metric (mutual information, PVI, 256 x
// 256 bins, twelve slabs) over the full-resolution phantom pair, and over
// Colin27's, on 1, 4 and 8 processors (FELN_BENCH_THREADS), idle and beside
// one and two busy processes.

#include "bench/common/ParallelLoad.h"
#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/felnRegistration.h"
#include "modules/visualization/submodules/registration/metrics/MIMetric.h"
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"
#include "tests/registration/RegistrationPhantoms.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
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

constexpr const char* kColin27 = "/usr/share/mricron/templates/ch2.nii.gz";

/// Colin27 as stored (NIfTI-1, gzip, unsigned 8 bits), or nothing.
bool readColin27(phantom::Grid& grid, std::vector<std::uint16_t>& voxels)
{
    gzFile in = gzopen(kColin27, "rb");
    if (in == nullptr)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    for (int n; (n = gzread(in, chunk, sizeof chunk)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    gzclose(in);
    if (bytes.size() < 352)
        return false;
    std::int16_t dim[8], datatype;
    float pixdim[8], offset;
    std::memcpy(dim, bytes.data() + 40, sizeof dim);
    std::memcpy(&datatype, bytes.data() + 70, sizeof datatype);
    std::memcpy(pixdim, bytes.data() + 76, sizeof pixdim);
    std::memcpy(&offset, bytes.data() + 108, sizeof offset);
    if (datatype != 2 || dim[0] < 3)
        return false;
    grid = phantom::Grid{{dim[1], dim[2], dim[3]}, {pixdim[1], pixdim[2], pixdim[3]}};
    const std::size_t first = static_cast<std::size_t>(offset);
    if (bytes.size() < first + grid.size())
        return false;
    voxels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                  bytes.begin() + static_cast<std::ptrdiff_t>(first + grid.size()));
    return true;
}

/// The volume seen through `map` (floating millimetres to reference
/// millimetres), trilinear, 0 outside.
std::vector<std::uint16_t> moved(const phantom::Grid& grid, const std::vector<std::uint16_t>& voxels,
                                 const phantom::Rigid& map)
{
    std::vector<std::uint16_t> result(grid.size(), 0);
    const int X = grid.dims[0], Y = grid.dims[1], Z = grid.dims[2];
    auto at = [&](int x, int y, int z) {
        return double(voxels[std::size_t(x) + std::size_t(X) * (std::size_t(y) + std::size_t(Y) * std::size_t(z))]);
    };
    for (int k = 0; k < Z; ++k)
        for (int j = 0; j < Y; ++j)
            for (int i = 0; i < X; ++i)
            {
                const double p[3] = {i * grid.spacing[0], j * grid.spacing[1], k * grid.spacing[2]};
                double q[3];
                map.apply(p, q);
                const double u[3] = {q[0] / grid.spacing[0], q[1] / grid.spacing[1], q[2] / grid.spacing[2]};
                if (!(u[0] >= 0 && u[1] >= 0 && u[2] >= 0 && u[0] <= X - 1 && u[1] <= Y - 1 && u[2] <= Z - 1))
                    continue;
                const int x0 = std::min(int(u[0]), X - 2), y0 = std::min(int(u[1]), Y - 2),
                          z0 = std::min(int(u[2]), Z - 2);
                const double fx = u[0] - x0, fy = u[1] - y0, fz = u[2] - z0;
                double value = 0.0;
                for (int c = 0; c < 8; ++c)
                    value += ((c & 1) ? fx : 1 - fx) * ((c & 2) ? fy : 1 - fy) * ((c & 4) ? fz : 1 - fz) *
                             at(x0 + (c & 1), y0 + ((c >> 1) & 1), z0 + ((c >> 2) & 1));
                result[std::size_t(i) + std::size_t(X) * (std::size_t(j) + std::size_t(Y) * std::size_t(k))] =
                    static_cast<std::uint16_t>(std::lround(value));
            }
    return result;
}

/// A registration pair with its known map and, in its own folder, the files
/// elastix reads.
struct Pair
{
    std::string name;
    phantom::Grid grid{{128, 128, 128}, {1.5, 1.5, 1.5}};
    phantom::Rigid map;
    std::vector<std::uint16_t> reference, floating;
    fs::path folder;

    /// The phantom (colin27 = false) or Colin27; empty when Colin27 is not installed.
    explicit Pair(bool colin27)
    {
        name = colin27 ? "colin27" : "phantom";
        const double angles[3] = {0.0, 0.0, 5.0}, shift[3] = {3.0, -2.0, 1.0};
        if (colin27)
        {
            if (!readColin27(grid, reference))
                return;
            map = phantom::turnedAndShifted(grid, grid, angles, shift);
            floating = moved(grid, reference, map);
        }
        else
        {
            const double centre[3] = {grid.centre(0), grid.centre(1), grid.centre(2)};
            reference = phantom::sample(grid, phantom::Rigid{}, centre, phantom::Contrast::T1);
            map = phantom::turnedAndShifted(grid, grid, angles, shift);
            floating = phantom::sample(grid, map, centre, phantom::Contrast::T1);
        }
        folder = fs::temp_directory_path() / ("feln_registration_bench_" + name + "_" + std::to_string(getpid()));
        fs::create_directories(folder);
        writeMetaImage("reference", reference);
        writeMetaImage("floating", floating);
        writeParameters();
    }
    ~Pair()
    {
        std::error_code ignored;
        if (!folder.empty())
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

Pair& pair(int which)
{
    static Pair phantomPair(false), colinPair(true);
    return which == 0 ? phantomPair : colinPair;
}

void report(benchmark::State& state, const phantom::Residual& residual, double cpuSeconds, int threads)
{
    state.counters["rotation_deg"] = residual.rotationDegrees;
    state.counters["centre_mm"] = residual.centreMillimetres;
    state.counters["corner_mm"] = residual.cornerMillimetres;
    feln_bench::reportProcessorTime(state, cpuSeconds, threads);
    state.counters["busy"] = double(state.range(2));
}

/// The pair of the run, or null (the run is then skipped) when it is not installed.
Pair* runPair(benchmark::State& state)
{
    Pair& p = pair(int(state.range(0)));
    if (p.reference.empty())
    {
        state.SkipWithError("Colin27 not found (apt-get install mricron-data)");
        return nullptr;
    }
    return &p;
}

void BM_FelnRigidRegistration(benchmark::State& state)
{
    Pair* p = runPair(state);
    if (p == nullptr)
        return;
    const fs::path reportFile = p->folder / "feln" / "output.txt";
    const feln_bench::ProcessorLimit limit(int(state.range(1)));
    const feln_bench::CompetingLoad load(int(state.range(2)));
    state.SetLabel(p->name + ": feln on " + std::to_string(limit.processors()) + " threads, " +
                   std::to_string(load.processes()) + " busy");
    phantom::Residual residual{};
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double start = feln_bench::processorSeconds();
        ImgFormat reference, floating;
        for (int a = 0; a < 3; ++a)
        {
            reference.dims[a] = floating.dims[a] = static_cast<unsigned short>(p->grid.dims[a]);
            reference.spacing[a] = floating.spacing[a] = p->grid.spacing[a];
        }
        // The driver lets go of the filtered copies, as it does of the noise filter's.
        reference.filteredBuffer.reset(new unsigned short[p->grid.size()]);
        floating.filteredBuffer.reset(new unsigned short[p->grid.size()]);
        std::memcpy(reference.filteredBuffer.get(), p->reference.data(), p->grid.size() * sizeof(unsigned short));
        std::memcpy(floating.filteredBuffer.get(), p->floating.data(), p->grid.size() * sizeof(unsigned short));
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
        cpu += feln_bench::processorSeconds() - start;
        residual = phantom::compare(matrix, p->grid, p->grid, p->map);
    }
    report(state, residual, cpu, limit.processors());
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

// One metric evaluation as the engine makes them (its twelve slabs, the
// reference held) on state.range(0) processors, over the phantom pair or
// Colin27's.
void mutualInformationEvaluation(benchmark::State& state, int pairIndex)
{
    const Pair& p = pair(pairIndex);
    if (p.reference.empty())
    {
        state.SkipWithError("Colin27 not found (apt-get install mricron-data)");
        return;
    }
    RegistrationConfig config;
    RegistrationImage reference = engineImage(p, p.reference), floating = engineImage(p, p.floating);
    MIMetric metric;
    metric.parseConfig(config);
    metric.preprocessImages(reference, floating);
    metric.holdReference(&reference);
    RigidTransform transform;
    transform.setParameters({0.01, -0.02, 0.05, 1.0, -0.5, 0.25});
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::ProcessorLimit limit(int(state.range(0)));
    const feln_bench::CompetingLoad load(int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(metric.calculate(reference, floating, transform));
}

void BM_MutualInformationEvaluation(benchmark::State& state) { mutualInformationEvaluation(state, 0); }

void BM_MutualInformationEvaluationColin27(benchmark::State& state) { mutualInformationEvaluation(state, 1); }

/// elastix on `threads` threads; its processor seconds are added to `cpuSeconds`.
int runElastix(const fs::path& folder, const fs::path& out, int threads, double& cpuSeconds)
{
    const std::string f = (folder / "reference.mhd").string(), m = (folder / "floating.mhd").string(),
                      param = (folder / "rigid.txt").string(), o = out.string();
    std::vector<std::string> arguments = {"elastix", "-f",   f,  "-m",      m,
                                          "-p",      param, "-out", o, "-threads", std::to_string(threads)};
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
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cpuSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// elastix's Euler transform maps reference millimetres to floating
/// millimetres: R (x - c) + c + t with R = Rz Rx Ry (ITK's default order).
bool elastixRegister(const fs::path& parametersFile, const phantom::Grid& reference, const phantom::Grid& floating,
                     double (*matrix)[4])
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
            matrix[r][k] = R[k][r] * floating.spacing[k] / reference.spacing[r];
            translation -= R[k][r] * offset[k];
        }
        matrix[r][3] = translation / reference.spacing[r];
    }
    matrix[3][0] = matrix[3][1] = matrix[3][2] = 0.0;
    matrix[3][3] = 1.0;
    return true;
}

void BM_ElastixRigidRegistration(benchmark::State& state)
{
    Pair* p = runPair(state);
    if (p == nullptr)
        return;
    const feln_bench::ProcessorLimit limit(int(state.range(1)));
    const feln_bench::CompetingLoad load(int(state.range(2)));
    state.SetLabel(p->name + ": elastix -threads " + std::to_string(limit.processors()) + ", " +
                   std::to_string(load.processes()) + " busy");
    phantom::Residual residual{};
    double cpu = 0.0;
    int run = 0;
    for (auto _ : state)
    {
        const fs::path out = p->folder / ("elastix_" + std::to_string(run++));
        fs::create_directories(out);
        if (runElastix(p->folder, out, limit.processors(), cpu) != 0)
        {
            state.SkipWithError("elastix failed (is Debian's elastix installed?)");
            return;
        }
        double matrix[4][4];
        if (!elastixRegister(out / "TransformParameters.0.txt", p->grid, p->grid, matrix))
        {
            state.SkipWithError("elastix wrote no Euler transform");
            return;
        }
        residual = phantom::compare(matrix, p->grid, p->grid, p->map);
    }
    report(state, residual, cpu, limit.processors());
}

// Pairs x processors (FELN_BENCH_THREADS, else 1, 4 and 8) x busy processes,
// each program twice per run, the two programs' runs one after the other so
// that both see the machine alike.
const bool registered = [] {
    for (const int pairIndex : {0, 1})
        for (const int64_t threads : feln_bench::benchmarkThreadCounts())
            for (const int busy : {0, 1})
                for (auto* function : {&BM_FelnRigidRegistration, &BM_ElastixRigidRegistration})
                    benchmark::RegisterBenchmark(function == &BM_FelnRigidRegistration ? "BM_FelnRigidRegistration"
                                                                                       : "BM_ElastixRigidRegistration",
                                                 function)
                        ->ArgNames({"pair", "threads", "busy"})
                        ->Args({pairIndex, threads, int64_t(busy)})
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime()
                        ->Iterations(2);
    return true;
}();
} // namespace

BENCHMARK(BM_MutualInformationEvaluation)->Apply(feln_bench::threadsAndLoad)->MinTime(1.0);
BENCHMARK(BM_MutualInformationEvaluationColin27)->Apply(feln_bench::threadsAndLoad)->MinTime(1.0);
