// A folder of one CT series, 200 slices of 512 x 512 signed 16-bit voxels
// (100 MiB of voxels), written once with GDCM into the temporary directory.

#include "DicomFixture.h"

#include "acquisitions/dicom/felnAcquisitionFactory.h"
#include "acquisitions/dicom/felnDicomStructure.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"

#include <benchmark/benchmark.h>

#include <gdcmDirectory.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kSlices = 200;
constexpr int kSize = 512;

const std::filesystem::path& seriesFolder()
{
    static const std::filesystem::path folder = [] {
        const auto path = feln_test::freshFolder("bench_series_512x512x200");
        feln_test::DicomSlice slice;
        slice.columns = kSize;
        slice.rows = kSize;
        slice.set(0x00281050, "40").set(0x00281051, "400").set(0x00281052, "-1024").set(0x00281053, "1");
        slice.set(0x00280030, "0.5\\0.5");
        // Written in reverse order so that the listing is not the slice order.
        for (int k = kSlices - 1; k >= 0; --k)
        {
            slice.ramp(-1024 + k, 1);
            for (auto& value : slice.values)
                value = -1024 + (value + 1024) % 4096;
            slice.set(0x00200032, "0\\0\\" + std::to_string(0.5 * k)).set(0x00200013, std::to_string(k + 1));
            feln_test::writeDicom(path / ("slice" + std::to_string(k) + ".dcm"), slice);
        }
        return path;
    }();
    return folder;
}

// The loader asks for transparent huge pages for its volume; the same advice for
// GDCM's buffer separates page-fault cost from reading cost.
void adviseHugePages(char* buffer, std::size_t bytes)
{
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t begin = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (address + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void BM_FactoryLoadsSeries(benchmark::State& state)
{
    felnAcquisitionParameters parameters;
    parameters.path = seriesFolder().string();
    // The processors print progress lines; keep them out of the timings' output.
    std::ostringstream discarded;
    std::streambuf* console = std::cout.rdbuf(discarded.rdbuf());
    for (auto _ : state)
    {
        std::unique_ptr<felnAcquisitionAbstract> acquisition(felnAcquisitionFactory::createAcquisition(parameters));
        benchmark::DoNotOptimize(acquisition.get());
        discarded.str(std::string());
    }
    std::cout.rdbuf(console);
    state.SetBytesProcessed(state.iterations() * int64_t(kSlices) * kSize * kSize * 2);
}

void BM_GdcmAloneReadsTheFiles(benchmark::State& state)
{
    const bool hugePages = state.range(0) != 0;
    gdcm::Directory directory;
    directory.Load(seriesFolder().string(), true);
    const auto names = directory.GetFilenames();
    const std::size_t sliceBytes = std::size_t(kSize) * kSize * 2;
    for (auto _ : state)
    {
        // One buffer for the volume, as the loader has.
        std::unique_ptr<char[]> voxels(new char[names.size() * sliceBytes]);
        if (hugePages)
            adviseHugePages(voxels.get(), names.size() * sliceBytes);
        std::size_t offset = 0;
        for (const std::string& name : names)
        {
            gdcm::ImageReader reader;
            reader.SetFileName(name.c_str());
            if (!reader.Read() || reader.GetImage().GetBufferLength() != sliceBytes)
            {
                state.SkipWithError("GDCM cannot read a slice");
                break;
            }
            reader.GetImage().GetBuffer(voxels.get() + offset);
            offset += sliceBytes;
        }
        benchmark::DoNotOptimize(voxels.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSlices) * kSize * kSize * 2);
}
// The structure check the import makes of every file before GDCM reads it
// (part of BM_FactoryLoadsSeries).
void BM_StructureCheckOfTheFiles(benchmark::State& state)
{
    gdcm::Directory directory;
    directory.Load(seriesFolder().string(), true);
    const auto names = directory.GetFilenames();
    for (auto _ : state)
        for (const std::string& name : names)
            if (!felnDicomStructure::findFileProblem(name).empty())
            {
                state.SkipWithError("a slice fails the structure check");
                break;
            }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}
} // namespace

BENCHMARK(BM_StructureCheckOfTheFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FactoryLoadsSeries)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GdcmAloneReadsTheFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
