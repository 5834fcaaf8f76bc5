#include "modules/visualization/submodules/dti/models/tensor_fitter/SliceRows.h"

#include "utilities/ParallelExceptionCapture.h"

#include <omp.h>

#include <atomic>
#include <cstdint>

void fitRowsInSliceOrder(int slices, int rowsPerSlice, const std::function<void(int z)>& sliceBegun,
                         const std::function<std::function<void(int z, int y)>()>& makeRowWork)
{
    if (slices <= 0 || rowsPerSlice <= 0)
        return;
    const uint64_t rows = uint64_t(slices) * uint64_t(rowsPerSlice);
    ParallelExceptionCapture capture;
    // The next row to hand out, z * rowsPerSlice + y; its own cache line, away
    // from what the caller's thread writes.
    alignas(64) std::atomic<uint64_t> next{0};
    alignas(64) int reported = 0; // slices told so far, on the calling thread only
    const auto reportUpTo = [&](int lastSlice) {
        while (reported <= lastSlice && !capture.failed())
        {
            const int z = reported++;
            capture.run([&] { sliceBegun(z); });
        }
    };

#pragma omp parallel
    {
        const bool callingThread = omp_get_thread_num() == 0;
        std::function<void(int, int)> work;
        capture.run([&] { work = makeRowWork(); });
        while (!capture.failed())
        {
            const uint64_t row = next.fetch_add(1, std::memory_order_relaxed);
            if (row >= rows)
                break;
            const int z = int(row / uint64_t(rowsPerSlice)), y = int(row % uint64_t(rowsPerSlice));
            if (callingThread)
            {
                reportUpTo(z);
                if (capture.failed())
                    break;
            }
            capture.run([&] { work(z, y); });
        }
    }
    // The slices that other threads began while the calling thread was on
    // its last row.
    reportUpTo(slices - 1);
    capture.rethrow();
}
