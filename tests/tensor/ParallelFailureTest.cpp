// An exception thrown inside the tensor fit's parallel loop (here an
// allocation that fails in a worker thread) does not end the program: it is
// carried out of the parallel region and the fit's own rules apply (not
// enough memory: nothing computed, the field empty and ready for a new fit).
//
// This executable replaces the global operator new so that one allocation
// size fails on demand; it holds nothing else.

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "tests/tensor/TensorSeries.h"
#include "utilities/ParallelExceptionCapture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace
{
std::atomic<std::size_t> failingSize{0};
std::atomic<int> failures{0};

void* allocate(std::size_t size)
{
    const std::size_t failing = failingSize.load();
    if (failing != 0 && size == failing && omp_get_thread_num() > 0)
    {
        ++failures;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(ParallelExceptionCapture, TheFirstExceptionOfAnyThreadIsThrownAfterTheRegion)
{
    ParallelExceptionCapture capture;
    std::atomic<int> done{0};
#pragma omp parallel for num_threads(4) schedule(static, 1)
    for (int i = 0; i < 64; ++i)
        capture.run([&] {
            if (i == 37)
                throw std::runtime_error("iteration 37");
            ++done;
        });
    EXPECT_TRUE(capture.failed());
    EXPECT_LT(done.load(), 64);
    try
    {
        capture.rethrow();
        ADD_FAILURE() << "nothing was thrown";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "iteration 37");
    }
    EXPECT_NO_THROW(capture.rethrow()) << "thrown once";
}

TEST(DTI, AllocationFailureInAWorkerThreadIsTheFitsOutOfMemoryCase)
{
    const tensortest::Scheme scheme = tensortest::makeScheme(1, 12, 1000.0f);
    constexpr int X = 7, Y = 8, Z = 2;
    const tensortest::SyntheticSeries series =
        tensortest::makeSeries(scheme, X, Y, Z, [](int, int, int, double& S0) {
            S0 = 20000.0;
            return tensortest::makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity());
        });
    const int threads = omp_get_max_threads();
    omp_set_num_threads(4);
    DTI field;
    // Each thread's row of signals: X voxels of N floats.
    failingSize = std::size_t(X) * scheme.size() * sizeof(float);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool fitted = field.init(series.view(), TensorFitter::LLS);
    failingSize = 0;
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_GT(failures.load(), 0) << "the allocation failed in a worker thread";
    EXPECT_FALSE(fitted);
    EXPECT_NE(err.find("DTI::init --> Not enough memory for the tensor field of 112 voxels!"), std::string::npos)
        << err;
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::NONE);
    EXPECT_EQ(field.getTensorCoefficients(), nullptr);

    // Nothing is left half-done: the same fit runs once memory is there.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(field.init(series.view(), TensorFitter::LLS));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(field.getTensorCoefficients(), nullptr);
    omp_set_num_threads(threads);
}
