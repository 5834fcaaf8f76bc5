// Load speed of a 4-D diffusion series against a plain read of the same
// file's bytes from the page cache. The load (a few worker threads) runs idle
// and beside one and two busy processes (bench/common/ParallelLoad.h), wall
// and process CPU time.
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "bench/common/ParallelLoad.h"
#include "tests/acquisitions/NiftiFixture.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <vector>

namespace {

constexpr int16_t kX = 128, kY = 128, kZ = 60, kVolumes = 65;

class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return c; }
};

// Removes the benchmark's files when the program ends.
struct ScratchFolder
{
    std::filesystem::path path;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A RAS series like a scanner export: x and y are reversed by the loader.
const std::string& seriesPath()
{
    static ScratchFolder scratch{std::filesystem::temp_directory_path() /
                                 ("feln_nifti_bench_" + std::to_string(getpid()))};
    static const std::string path = [] {
        const std::filesystem::path folder = scratch.path;
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "dwi.nii").string();
        feln_test::NiftiHeaderFields fields;
        const int16_t dims[8] = {4, kX, kY, kZ, kVolumes, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        fields.datatype = 4;
        fields.bitpix = 16;
        std::vector<int16_t> voxels(std::size_t(kX) * kY * kZ * kVolumes);
        for (std::size_t i = 0; i < voxels.size(); ++i)
            voxels[i] = int16_t((i * 2654435761u >> 20) % 4000) - 50;
        feln_test::writeNifti(file, fields, voxels);
        std::ostringstream bval, bvec;
        for (int v = 0; v < kVolumes; ++v)
            bval << (v == 0 ? 0 : 1000) << " ";
        for (int axis = 0; axis < 3; ++axis) {
            for (int v = 0; v < kVolumes; ++v)
                bvec << (axis == v % 3 ? 1 : 0) << " ";
            bvec << "\n";
        }
        feln_test::writeText(folder / "dwi.bval", bval.str());
        feln_test::writeText(folder / "dwi.bvec", bvec.str());
        return file;
    }();
    return path;
}

std::size_t fileBytes()
{
    return std::filesystem::file_size(seriesPath());
}

void BM_LoadDiffusionSeries(benchmark::State& state)
{
    const std::string path = seriesPath();
    NullBuffer null;
    std::streambuf* console = std::cout.rdbuf(&null);
    state.SetLabel(std::to_string(state.range(0)) + " busy");
    const feln_bench::CompetingLoad load(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<felnAcquisitionAbstract> series(NiftiFileLoaderDiffusionAcquisition().loadImage(path));
        if (!series)
            state.SkipWithError("the series did not load");
        benchmark::DoNotOptimize(series.get());
    }
    std::cout.rdbuf(console);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes()));
}

// The reference: read() of the whole file into a buffer that is already
// mapped, i.e. one copy out of the page cache.
void BM_ReadFileFromPageCache(benchmark::State& state)
{
    const std::string path = seriesPath();
    std::vector<char> buffer(fileBytes());
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

} // namespace

BENCHMARK(BM_ReadFileFromPageCache)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LoadDiffusionSeries)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
