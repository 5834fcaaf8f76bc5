/*
 * Fits a diffusion tensor to the voxels of a series, splits each tensor into sorted eigenvalues
 * and eigenvectors, and serves scalar and colour maps made from them. Both init() overloads end in
 * compute(), which lets fill() and storeVoxel() build a separate staging object and swaps it in
 * only after success. The getters read three eigen buffers with four floats per voxel: the
 * eigenvalue magnitude, then x, y and z of its vector. Whole-field FA, MD and RD maps are built on
 * first request and kept until the next swap or cleanAndReset().
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DirectionalColorMaps.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/SliceRows.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorProgress.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"
#include "utilities/Diagnostics.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <Eigen/Eigenvalues>

#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kInit = "DTI::init";

/// Wall-clock seconds from the raw monotonic clock, or the time of day.
double wallSeconds()
{
    // The origin of either clock is arbitrary for this use: fill() takes only the difference of
    // two readings.
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0)
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

/// A float array for a whole-field buffer. Large buffers are aligned to 2 MiB
/// and advised for transparent huge pages: the fit writes each buffer once,
/// and the first touch of fresh 4 KiB pages would otherwise cost as much as
/// the fit itself.
float* allocateFieldArray(size_t count)
{
    // The memory comes back uninitialised, so whoever asks for it must write every element before
    // reading. Both branches yield memory that std::free() accepts, which is what the deleter of
    // FieldArray calls.
    constexpr size_t kHugePage = size_t(2) << 20;
    const size_t bytes = count * sizeof(float);
    void* p = nullptr;
    if (bytes >= kHugePage)
    {
        // Rounds up to whole huge pages, so that the last one is not shared with other data: 3 MiB
        // becomes (3 + 2 MiB - 1 byte) / 2 MiB = 2 pages, that is 4 MiB.
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (posix_memalign(&p, kHugePage, rounded) != 0)
            throw std::bad_alloc();
        // The result is ignored because this is only a hint: if the kernel declines it, the array
        // works the same on ordinary pages.
        madvise(p, rounded, MADV_HUGEPAGE);
    }
    else
    {
        // malloc(0) may return null, which the next test would take for exhausted memory, so an
        // empty request asks for one byte.
        p = std::malloc(bytes > 0 ? bytes : 1);
        if (!p)
            throw std::bad_alloc();
    }
    return static_cast<float*>(p);
}

/// Six finite coefficients, not all zero.
bool hasTensor(const double* c)
{
    bool nonZero = false;
    for (int j = 0; j < 6; ++j)
    {
        // One NaN or infinity rejects the voxel whatever the other coefficients are, so the loop
        // can stop here.
        if (!std::isfinite(c[j]))
            return false;
        nonZero = nonZero || c[j] != 0.0;
    }
    return nonZero;
}

// FA from three eigenvalues: the spread around their mean relative to their overall size. Equal
// values give 0. For (3, 0, 0), S = 9, m = 1 and the squared deviations sum to 4 + 1 + 1 = 6, so
// the result is sqrt(3 * 6 / 18) = 1. The sums run in double and only the result is narrowed.
float fractionalAnisotropyOf(float l1, float l2, float l3)
{
    const double a = l1, b = l2, c = l3;
    const double S = a * a + b * b + c * c;
    // Written as a negated comparison so that a NaN sum also ends here and gives 0, as does a
    // voxel whose eigenvalues are all zero.
    if (!(S > 0.0))
        return 0.0f;
    const double m = (a + b + c) / 3.0;
    return static_cast<float>(std::sqrt(3.0 * ((a - m) * (a - m) + (b - m) * (b - m) + (c - m) * (c - m)) / (2.0 * S)));
}

} // namespace

DTI::DTI() : m_colorMap(std::make_unique<VEC2RGBAbsoluteColorMap>()) {}

DTI::~DTI() = default;

void DTI::resetExtremes()
{
    m_mdMin = m_rdMin = m_l1Min = m_l2Min = m_l3Min = kInitialMin;
    m_mdMax = m_rdMax = m_l1Max = m_l2Max = m_l3Max = kInitialMax;
}

// Setting the algorithm back to NONE is what lets the next init() fit again with the same code.
// Dimensions, spacing and voxel count keep their values, so the presence of a field must be judged
// by m_eigen1, not by m_voxelCount. The last error and the colour map stay too.
void DTI::cleanAndReset()
{
    m_coefficients.reset();
    m_eigen1.reset();
    m_eigen2.reset();
    m_eigen3.reset();
    m_fitter.reset();
    m_faImage.reset();
    m_meanDiffusivity.reset();
    m_radialDiffusivity.reset();
    m_algorithm = TensorFitter::NONE;
    resetExtremes();
}

bool DTI::init(const felnDiffAcquisition* acquisition, TensorFitter::ALGORITHM code)
{
    if (code == TensorFitter::NONE)
        return false;
    // Only the estimator code is compared, not the acquisition: to fit another acquisition with
    // the same code, cleanAndReset() has to come first. This return and the one above leave
    // m_lastError untouched.
    if (code == m_algorithm)
        return true;
    m_lastError.clear();
    if (!acquisition)
        return refuse("No diffusion acquisition!");
    DiffusionSeries series;
    std::string error;
    if (!DiffusionSeries::fromAcquisition(*acquisition, series, error))
        return refuse(error);
    return compute(series, std::make_unique<TensorFitter>(acquisition, code), code);
}

bool DTI::init(const DiffusionSeries& series, TensorFitter::ALGORITHM code)
{
    if (code == TensorFitter::NONE)
        return false;
    if (code == m_algorithm)
        return true;
    m_lastError.clear();
    // An empty text means the series is usable. The check must come before the fitter is built,
    // because that reads the b-values and gradients through raw pointers.
    const std::string error = series.validate();
    if (!error.empty())
        return refuse(error);
    return compute(series,
                   std::make_unique<TensorFitter>(series.bValues.data(), series.gradients.data(), series.numMeasures(), code),
                   code);
}

// Records and prints the reason, then returns false so that a caller can leave with a single
// return statement.
bool DTI::refuse(const std::string& reason)
{
    m_lastError = reason;
    feln::console::err(kInit, feln::arrow::kFile, reason);
    return false;
}

// Exchanges ownership by pointer, so no voxel data is copied; the previous field ends up in the
// other object and is freed with it. Caches and their extremes must travel with the eigen buffers,
// or a map of the old field would be served for the new one. A new member that describes the field
// has to be added here.
void DTI::swapContents(DTI& other)
{
    std::swap(m_numMeasures, other.m_numMeasures);
    std::swap(m_dimensions, other.m_dimensions);
    std::swap(m_voxelCount, other.m_voxelCount);
    std::swap(m_spacing, other.m_spacing);
    std::swap(m_coefficients, other.m_coefficients);
    std::swap(m_eigen1, other.m_eigen1);
    std::swap(m_eigen2, other.m_eigen2);
    std::swap(m_eigen3, other.m_eigen3);
    std::swap(m_fitter, other.m_fitter);
    std::swap(m_mdMin, other.m_mdMin);
    std::swap(m_mdMax, other.m_mdMax);
    std::swap(m_rdMin, other.m_rdMin);
    std::swap(m_rdMax, other.m_rdMax);
    std::swap(m_l1Min, other.m_l1Min);
    std::swap(m_l1Max, other.m_l1Max);
    std::swap(m_l2Min, other.m_l2Min);
    std::swap(m_l2Max, other.m_l2Max);
    std::swap(m_l3Min, other.m_l3Min);
    std::swap(m_l3Max, other.m_l3Max);
    std::swap(m_algorithm, other.m_algorithm);
    std::swap(m_faImage, other.m_faImage);
    std::swap(m_meanDiffusivity, other.m_meanDiffusivity);
    std::swap(m_radialDiffusivity, other.m_radialDiffusivity);
}

// Runs the checks from cheap to costly: estimator, mask, then the fit itself. Nothing of the
// current field changes before swapContents(); up to there only m_lastError is written.
bool DTI::compute(const DiffusionSeries& series, std::unique_ptr<TensorFitter> fitter, TensorFitter::ALGORITHM code)
{
    if (!fitter->hasEstimator())
    {
        // The fitter has already printed why, unless the code names no estimator.
        const bool unknown = fitter->getError().empty();
        m_lastError = unknown ? "Unknown estimator code " + std::to_string(int(code)) + "!" : fitter->getErrorText();
        if (unknown)
            feln::console::err(kInit, feln::arrow::kFile, m_lastError);
        feln::console::err(kInit, feln::arrow::kFile, "No tensor computed!");
        return false;
    }

    // The new field is built apart and takes the place of this one only when
    // it is complete: a refused, cancelled or failed fit leaves the field (and
    // every map made from it) as it was.
    if (series.mask && std::all_of(series.mask, series.mask + series.voxelCount(), [](short m) { return m == 0; }))
        return refuse("The series' mask leaves no voxel to fit: no field computed!");

    DTI staging;
    // A fresh DTI has no progress report, so without this line the fit would run without one and
    // could not be cancelled through it.
    staging.m_progress = m_progress;
    bool fitted = false;
    if (!staging.fill(series, std::move(fitter), fitted))
    {
        // The staging object is about to be destroyed and swapContents() does not carry the error
        // text, so it is copied by hand.
        m_lastError = staging.m_lastError;
        return false;
    }
    // A field of zeros is no result: the estimator fitted nothing.
    if (!fitted)
        return refuse(std::string("The ") + TensorFitter::algorithmName(code) +
                      " estimator gave no voxel a tensor: no field computed!");
    // Set only now, so the code that init() compares against always belongs to a finished field;
    // the swap carries it over.
    staging.m_algorithm = code;
    swapContents(staging);
    // Each new fit goes back to the absolute colour scheme, so a scheme chosen earlier has to be
    // selected again afterwards.
    setColorCodeAlgorithm(Absolute);
    return true;
}

// Expects a field without data, as compute() provides. Returning true means only that the run
// completed: the caller must still look at anyTensor, because an estimator may have given no voxel
// a usable tensor.
bool DTI::fill(const DiffusionSeries& series, std::unique_ptr<TensorFitter> fitter, bool& anyTensor)
{
    anyTensor = false;
    std::atomic<bool> fittedAny{false};
    for (int axis = 0; axis < 3; ++axis)
    {
        m_dimensions[axis] = series.dimensions[axis];
        m_spacing[axis] = series.spacing[axis];
    }
    m_numMeasures = series.numMeasures();
    m_voxelCount = series.voxelCount();
    m_fitter = std::move(fitter);

    // Failures leave in two ways: lack of memory becomes a false return with an error text, while
    // other exceptions, a cancel among them, are thrown on. The progress report is finished on
    // both ways as well as after success.
    try
    {
        // The four buffers take 6 + 4 + 4 + 4 = 18 floats, or 72 bytes, per voxel: 72 MB for a
        // million voxels. The factors are size_t because a 32-bit product would wrap for very
        // large fields.
        m_coefficients.reset(allocateFieldArray(size_t(6) * m_voxelCount));
        m_eigen1.reset(allocateFieldArray(size_t(4) * m_voxelCount));
        m_eigen2.reset(allocateFieldArray(size_t(4) * m_voxelCount));
        m_eigen3.reset(allocateFieldArray(size_t(4) * m_voxelCount));

        const double startSeconds = wallSeconds();
        if (m_progress)
        {
            m_progress->setMinPercentage(0);
            m_progress->setMaxPercentage(100);
            m_progress->setLabelText("Computing tensors...");
            m_progress->start();
        }
        const int X = m_dimensions[0], Y = m_dimensions[1], Z = m_dimensions[2];
        const unsigned N = m_numMeasures;
        constexpr int C = FitterBase::kCoefficientCount;
        const auto sliceBegun = [&](int z) {
            feln::console::out(kInit, feln::arrow::kFile, "Calculating slice " + std::to_string(z) + "...");
            if (m_progress)
            {
                // Reports the share of slices already begun before this one: slice 10 of 40 gives
                // 25. The last slice gives 97, so the end is signalled by finish() and not by a
                // value of 100.
                m_progress->setCurrentPercentage(z * 100 / Z);
                m_progress->onProgressUpdate(false);
            }
        };
        // Each thread's row of signals (measure fastest: each volume is read
        // along the row in one sequential sweep) and of coefficients.
        const auto makeRowWork = [&]() -> std::function<void(int, int)> {
            // The two vectors belong to the closure and are reused for each row, so a row needs no
            // allocation for them. The lambda is mutable because the rows write into them.
            // Everything else is captured by reference, so the closure must not outlive this call
            // of fill().
            return [&, rowSignals = std::vector<float>(size_t(X) * N),
                    rowCoefficients = std::vector<double>(size_t(X) * C)](int z, int y) mutable {
                // Index of the row's first voxel: with X = 4 and Y = 3, row y = 2 of slice z = 1
                // starts at 4 * (2 + 3 * 1) = 20.
                const uint32_t row = uint32_t(X) * (uint32_t(y) + uint32_t(Y) * uint32_t(z));
                float* signals = rowSignals.data();
                double* coefficients = rowCoefficients.data();
                for (unsigned k = 0; k < N; ++k)
                {
                    // Transposes from one volume per measure to one block of N signals per voxel.
                    // With N = 3, measure 1 of voxel 2 lands at 1 + 2 * 3 = 7, inside that voxel's
                    // block 6 to 8, which is the layout handed to fitRun().
                    const uint16_t* source = series.volumes[k] + row;
                    float* target = signals + k;
                    for (int x = 0; x < X; ++x)
                        target[size_t(x) * N] = static_cast<float>(source[x]);
                }
                // Each run of voxels inside the mask in one call, which lets
                // the estimator fit several voxels at once.
                const auto inside = [&](int at) { return !series.mask || series.mask[row + uint32_t(at)] != 0; };
                // Splits the row into runs: for a mask row 0 1 1 0, voxel 0 is zeroed, voxels 1
                // and 2 go to the estimator in one call, and voxel 3 is zeroed. Voxels outside are
                // taken one at a time. Each step advances x to end, which is at least x + 1, so
                // the loop ends.
                for (int x = 0; x < X;)
                {
                    int end = x + 1;
                    if (inside(x))
                    {
                        while (end < X && inside(end))
                            ++end;
                        m_fitter->fitRun(signals + size_t(x) * N, N, end - x, coefficients + size_t(x) * C);
                    }
                    else
                        std::fill(coefficients + size_t(x) * C, coefficients + size_t(end) * C, 0.0);
                    x = end;
                }
                bool rowFitted = false;
                for (int x = 0; x < X; ++x)
                {
                    const double* c = coefficients + size_t(x) * C;
                    // Every voxel is stored, masked ones included, since the buffers were not
                    // initialised on allocation.
                    storeVoxel(row + uint32_t(x), c);
                    rowFitted = rowFitted || hasTensor(c);
                }
                // Gathers the answer in a local first, so a thread touches the shared flag at most
                // once per row. Relaxed order is enough: the flag only goes from false to true and
                // is read after the threads have joined.
                if (rowFitted)
                    fittedAny.store(true, std::memory_order_relaxed);
            };
        };
        // One parallel region for the whole field, its threads taking one row
        // at a time (SliceRows.h); an exception of any thread, a cancel of the
        // progress report included, comes out of it.
        fitRowsInSliceOrder(Z, Y, sliceBegun, makeRowWork);

        // The extremes in parallel: each thread's over the voxels it takes,
        // then the extremes of those, with the same strict comparisons, so the
        // values are the ones a single pass finds. Blocks are taken as the
        // threads come free, as the rows above.
#pragma omp parallel
        {
            float low[3] = {m_l1Min, m_l2Min, m_l3Min}, high[3] = {m_l1Max, m_l2Max, m_l3Max};
            const float* buffers[3] = {m_eigen1.get(), m_eigen2.get(), m_eigen3.get()};
#pragma omp for schedule(dynamic, 16384) nowait
            for (int64_t i = 0; i < int64_t(m_voxelCount); ++i)
                for (int k = 0; k < 3; ++k)
                {
                    // Element 4 * i is the magnitude; the three vector components after it must
                    // stay out of the extremes.
                    const float l = buffers[k][4 * i];
                    if (l < low[k]) low[k] = l;
                    if (l > high[k]) high[k] = l;
                }
#pragma omp critical(dti_extremes)
            {
                // Merging goes through pointers to the members so that the three eigenvalues share
                // one loop. The critical section keeps two threads from comparing and writing the
                // same member at once.
                float* mins[3] = {&m_l1Min, &m_l2Min, &m_l3Min};
                float* maxs[3] = {&m_l1Max, &m_l2Max, &m_l3Max};
                for (int k = 0; k < 3; ++k)
                {
                    if (low[k] < *mins[k]) *mins[k] = low[k];
                    if (high[k] > *maxs[k]) *maxs[k] = high[k];
                }
            }
        }

        anyTensor = fittedAny.load();
        if (m_progress)
            m_progress->finish();
        feln::console::out(kInit, feln::arrow::kFile,
                           feln::console::joined("Time elapsed: ", wallSeconds() - startSeconds, " sec"));
        const std::string summary = m_fitter->summary();
        if (!summary.empty())
            feln::console::outLine(summary);
    }
    catch (const std::bad_alloc&)
    {
        const uint32_t voxels = m_voxelCount;
        cleanAndReset();
        if (m_progress)
            m_progress->finish();
        m_lastError = "Not enough memory for the tensor field of " + std::to_string(voxels) + " voxels!";
        feln::console::err(kInit, feln::arrow::kFile, m_lastError);
        return false;
    }
    catch (...)
    {
        // A cancelled or failed fit: the partial field goes with this staging
        // object, the caller's field is untouched.
        if (m_progress)
            m_progress->finish();
        throw;
    }
    return true;
}

// Turns the six coefficients into the layout the getters read. It writes only the slots of its own
// voxel, which is why the threads can call it at the same time for different voxels.
void DTI::storeVoxel(uint32_t voxel, const double* c)
{
    Eigen::Matrix3d D;
    // Coefficients come as xx, yy, zz, xy, xz, yz, so the off-diagonal entries 3, 4 and 5 are each
    // written twice to make the matrix symmetric.
    D << c[0], c[3], c[4], c[3], c[1], c[5], c[4], c[5], c[2];
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(D, Eigen::ComputeEigenvectors);
    // These defaults stay if the solver fails: three zero eigenvalues with the coordinate axes as
    // vectors, so the voxel still has unit vectors and an FA of 0.
    Eigen::Vector3d lambda = Eigen::Vector3d::Zero();
    Eigen::Matrix3d vectors = Eigen::Matrix3d::Identity();
    if (solver.info() == Eigen::Success)
    {
        lambda = solver.eigenvalues();
        vectors = solver.eigenvectors();
    }
    else
    {
#pragma omp critical(dti_output)
        feln::console::out("solver.info()", feln::arrow::kShort, "not success!");
    }

    // Eigen returns the eigenvalues in increasing signed order, whereas the buffers need
    // decreasing magnitude. The values -3, 1, 2 give the order 0, 2, 1 and are stored as 3, 2, 1.
    uint16_t order[3];
    sortEigenvalues(lambda.data(), order[0], order[1], order[2]);

    float* buffers[3] = {m_eigen1.get() + 4 * size_t(voxel), m_eigen2.get() + 4 * size_t(voxel),
                         m_eigen3.get() + 4 * size_t(voxel)};
    for (int k = 0; k < 3; ++k)
    {
        float* e = buffers[k];
        // The sign is dropped here, so the derived maps work on magnitudes; only the coefficients
        // still show that a tensor had a negative eigenvalue.
        e[0] = static_cast<float>(std::fabs(lambda[order[k]]));
        // Eigenvectors are the columns of the matrix, so the column index must be the same
        // order[k] as for the eigenvalue, or value and vector would no longer belong together.
        e[1] = static_cast<float>(vectors(0, order[k]));
        e[2] = static_cast<float>(vectors(1, order[k]));
        e[3] = static_cast<float>(vectors(2, order[k]));
    }
    const float* e1 = buffers[0] + 1;
    const float* e2 = buffers[1] + 1;
    float* e3 = buffers[2] + 1;
    // Makes the frame right-handed: if (e1 x e2) . e3 is negative, e3 is reversed, which is
    // allowed because an eigenvector's sign is free. With the failure defaults the order is 2, 1,
    // 0, so e1 = z, e2 = y and e3 = x; z x y = -x gives -1, and e3 becomes -x.
    const float cx = e1[1] * e2[2] - e1[2] * e2[1];
    const float cy = e1[2] * e2[0] - e1[0] * e2[2];
    const float cz = e1[0] * e2[1] - e1[1] * e2[0];
    if (cx * e3[0] + cy * e3[1] + cz * e3[2] < 0.0f)
    {
        e3[0] = -e3[0];
        e3[1] = -e3[1];
        e3[2] = -e3[2];
    }

    float* out = m_coefficients.get() + 6 * size_t(voxel);
    for (int j = 0; j < 6; ++j)
        out[j] = static_cast<float>(c[j]);
}

void DTI::sortEigenvalues(const double* l, uint16_t& first, uint16_t& second, uint16_t& third)
{
    const double a0 = std::fabs(l[0]), a1 = std::fabs(l[1]), a2 = std::fabs(l[2]);
    // The strict tests decide ties: three equal magnitudes fall through to the last branch and
    // give 2, 1, 0, while 2, 2, 1 gives 1, 0, 2. Each path writes a permutation of 0, 1, 2, so
    // storeVoxel() uses every eigenvector once.
    if (a0 > a1 && a0 > a2)
    {
        first = 0;
        if (a1 > a2)
        {
            second = 1;
            third = 2;
        }
        else
        {
            second = 2;
            third = 1;
        }
    }
    else if (a0 > a1)
    {
        first = 2;
        second = 0;
        third = 1;
    }
    else if (a1 > a2)
    {
        first = 1;
        if (a0 > a2)
        {
            second = 0;
            third = 2;
        }
        else
        {
            second = 2;
            third = 0;
        }
    }
    else
    {
        first = 2;
        second = 1;
        third = 0;
    }
}

// An axis above 2 is reported and answered with 0, so a caller that divides by the result must
// check the axis itself.
uint16_t DTI::getDimensions(uint16_t axis) const
{
    if (axis > 2)
    {
        feln::console::err("DTI::getDimensions", feln::arrow::kShort,
                           feln::console::joined("Index out of range! Value = ", axis));
        return 0;
    }
    return m_dimensions[axis];
}

float DTI::getPixelSpacing(uint16_t axis) const
{
    if (axis > 2)
    {
        feln::console::err("DTI::getPixelSpacing", feln::arrow::kShort,
                           feln::console::joined("Index out of range! Value = ", axis));
        return 0.0f;
    }
    return m_spacing[axis];
}

bool DTI::checkVoxel(uint32_t voxel, const char* operation) const
{
    // The buffer test matters after cleanAndReset(), which keeps the voxel count: an index that
    // was valid before is then refused instead of reading through a null pointer.
    if (voxel < m_voxelCount && m_eigen1)
        return true;
    feln::console::err(std::string("DTI::") + operation, feln::arrow::kFile,
                       "Index out of range!  Value = " + std::to_string(voxel));
    return false;
}

float DTI::getEigenValue01(uint32_t voxel) const
{
    return checkVoxel(voxel, "getEigenValue01") ? m_eigen1[4 * size_t(voxel)] : 0.0f;
}

float DTI::getEigenValue02(uint32_t voxel) const
{
    return checkVoxel(voxel, "getEigenValue02") ? m_eigen2[4 * size_t(voxel)] : 0.0f;
}

float DTI::getEigenValue03(uint32_t voxel) const
{
    return checkVoxel(voxel, "getEigenValue03") ? m_eigen3[4 * size_t(voxel)] : 0.0f;
}

namespace
{
// Skips element 0, the magnitude: the vector of voxel 5 is at 21, 22 and 23. The callers have
// already checked the index.
void readVector(const float* buffer, uint32_t voxel, float& x, float& y, float& z)
{
    const float* e = buffer + 4 * size_t(voxel);
    x = e[1];
    y = e[2];
    z = e[3];
}
} // namespace

void DTI::getEigenVector01(uint32_t voxel, float& x, float& y, float& z) const
{
    // The outputs are zeroed first, so a refused index gives a zero vector and not whatever the
    // caller's variables held.
    x = y = z = 0.0f;
    if (checkVoxel(voxel, "getEigenVector01"))
        readVector(m_eigen1.get(), voxel, x, y, z);
}

void DTI::getEigenVector02(uint32_t voxel, float& x, float& y, float& z) const
{
    x = y = z = 0.0f;
    if (checkVoxel(voxel, "getEigenVector02"))
        readVector(m_eigen2.get(), voxel, x, y, z);
}

void DTI::getEigenVector03(uint32_t voxel, float& x, float& y, float& z) const
{
    x = y = z = 0.0f;
    if (checkVoxel(voxel, "getEigenVector03"))
        readVector(m_eigen3.get(), voxel, x, y, z);
}

std::unique_ptr<float[]> DTI::getEigenValueBuffer(uint16_t which) const
{
    // Any other number, or a field that does not exist, leads to a null source and an empty
    // result, without a message.
    const float* source = which == 1 ? m_eigen1.get() : which == 2 ? m_eigen2.get() : which == 3 ? m_eigen3.get() : nullptr;
    if (!source)
        return nullptr;
    std::unique_ptr<float[]> out(new float[m_voxelCount]);
    for (uint32_t i = 0; i < m_voxelCount; ++i)
        out[i] = source[4 * size_t(i)];
    return out;
}

float DTI::getFractionalAnisotropy(uint32_t voxel) const
{
    if (!checkVoxel(voxel, "FractionalAnisotropy"))
        return 0.0f;
    const size_t k = 4 * size_t(voxel);
    return fractionalAnisotropyOf(m_eigen1[k], m_eigen2[k], m_eigen3[k]);
}

std::shared_ptr<GrayscaleImage3DFloat> DTI::getFractionalAnisotropy() const
{
    // Without a field the result is a null pointer and nothing is cached. The image is shared, so
    // a caller that holds it can go on using it after the field has been replaced or reset.
    if (!m_faImage && m_eigen1)
    {
        std::unique_ptr<float[]> fa(new float[m_voxelCount]);
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < int64_t(m_voxelCount); ++i)
            fa[i] = fractionalAnisotropyOf(m_eigen1[4 * i], m_eigen2[4 * i], m_eigen3[4 * i]);
        m_faImage = std::make_shared<GrayscaleImage3DFloat>(std::move(fa), m_dimensions[0], m_dimensions[1],
                                                            m_dimensions[2]);
    }
    return m_faImage;
}

float DTI::getMeanDiffusivity(uint32_t voxel) const
{
    if (!checkVoxel(voxel, "getMeanDiffusivity"))
        return 0.0f;
    const size_t k = 4 * size_t(voxel);
    return (m_eigen1[k] + m_eigen2[k] + m_eigen3[k]) / 3.0f;
}

float DTI::getRadialDiffusivity(uint32_t voxel) const
{
    if (!checkVoxel(voxel, "getRadialDiffusivity"))
        return 0.0f;
    const size_t k = 4 * size_t(voxel);
    // Averages the two smaller magnitudes, the diffusion across the main direction. Eigenvalues 3,
    // 2 and 1 give 1.5, against a mean diffusivity of 2.
    return (m_eigen2[k] + m_eigen3[k]) / 2.0f;
}

const float* DTI::getMeanDiffusivity() const
{
    // The minimum and maximum are updated in the same pass, so their getters return the start
    // values until this has run once for the current field. The pointer stays owned by the field
    // and is no longer valid after a new fit or a reset.
    if (!m_meanDiffusivity && m_eigen1)
    {
        m_meanDiffusivity.reset(allocateFieldArray(m_voxelCount));
        for (uint32_t i = 0; i < m_voxelCount; ++i)
        {
            const size_t k = 4 * size_t(i);
            const float md = (m_eigen1[k] + m_eigen2[k] + m_eigen3[k]) / 3.0f;
            m_meanDiffusivity[i] = md;
            if (md < m_mdMin) m_mdMin = md;
            if (md > m_mdMax) m_mdMax = md;
        }
    }
    return m_meanDiffusivity.get();
}

const float* DTI::getRadialDiffusivity() const
{
    // Works like the MD cache above, with its own pair of extremes; null without a field.
    if (!m_radialDiffusivity && m_eigen1)
    {
        m_radialDiffusivity.reset(allocateFieldArray(m_voxelCount));
        for (uint32_t i = 0; i < m_voxelCount; ++i)
        {
            const size_t k = 4 * size_t(i);
            const float rd = (m_eigen2[k] + m_eigen3[k]) / 2.0f;
            m_radialDiffusivity[i] = rd;
            if (rd < m_rdMin) m_rdMin = rd;
            if (rd > m_rdMax) m_rdMax = rd;
        }
    }
    return m_radialDiffusivity.get();
}

std::shared_ptr<GrayscaleImage3DFloat> DTI::MeanDiffusivityNormalized() const
{
    if (!m_eigen1)
        return nullptr;
    // Two passes are needed because the divisor is known only after all voxels have been seen.
    // Means of 1, 2 and 4 become 0.25, 0.5 and 1.
    std::unique_ptr<float[]> out(new float[m_voxelCount]);
    float largest = 0.0f;
    for (uint32_t i = 0; i < m_voxelCount; ++i)
    {
        const size_t k = 4 * size_t(i);
        out[i] = (m_eigen1[k] + m_eigen2[k] + m_eigen3[k]) / 3.0f;
        if (out[i] > largest)
            largest = out[i];
    }
    // An empty field (largest MD 0) gives zeros rather than 0/0.
    for (uint32_t i = 0; i < m_voxelCount; ++i)
        out[i] = largest > 0.0f ? out[i] / largest : 0.0f;
    return std::make_shared<GrayscaleImage3DFloat>(std::move(out), m_dimensions[0], m_dimensions[1], m_dimensions[2]);
}

void DTI::ColorCodedFractionalAnisotropy(uint32_t voxel, float& r, float& g, float& b) const
{
    // On a refused index r, g and b keep the values the caller passed in, unlike the eigenvector
    // getters, which zero theirs.
    if (!checkVoxel(voxel, "ColorCodedFractionalAnisotropy"))
        return;
    const size_t k = 4 * size_t(voxel);
    const float fa = fractionalAnisotropyOf(m_eigen1[k], m_eigen2[k], m_eigen3[k]);
    // Scaling the unit vector by FA hands the map a vector whose length is the FA, so direction
    // and anisotropy arrive together.
    m_colorMap->map(fa * m_eigen1[k + 1], fa * m_eigen1[k + 2], fa * m_eigen1[k + 3], r, g, b);
}

std::unique_ptr<float[]> DTI::ColorCodedFractionalAnisotropy() const
{
    if (!m_eigen1)
        return nullptr;
    // Zero-initialised: a map that writes nothing for a zero vector (Boy's
    // surface) leaves black, not stale memory.
    std::unique_ptr<float[]> out(new float[3 * size_t(m_voxelCount)]());
    // Uses the per-voxel overload, so the array shows the scheme selected at the time of the call;
    // a later change of scheme does not alter it.
    for (uint32_t i = 0; i < m_voxelCount; ++i)
        ColorCodedFractionalAnisotropy(i, out[3 * size_t(i)], out[3 * size_t(i) + 1], out[3 * size_t(i) + 2]);
    return out;
}

// Replaces only the map object; the field and its caches are untouched, and arrays already handed
// out keep their colours.
void DTI::setColorCodeAlgorithm(felnColorCodeAlgorithm scheme)
{
    switch (scheme)
    {
    case NoSymmetry:
        m_colorMap = std::make_unique<VEC2RGBNoSymmetryColorMap>();
        feln::console::outLine("DTI::setColorCodeAlgorithm-> NoSymmetryColorMap Algorithm!");
        break;
    case MirrorSymmetry:
        m_colorMap = std::make_unique<VEC2RGBMirrorSymmetryColorMap>();
        feln::console::outLine("DTI::setColorCodeAlgorithm-> MirrorSymmetryColorMap Algorithm!");
        break;
    case RotationalSymmetry:
        m_colorMap = std::make_unique<VEC2RGBRotationalSymmetryColorMap>();
        feln::console::outLine("DTI::setColorCodeAlgorithm-> RotationalSymmetryColorMap Algorithm!");
        break;
    case New:
    {
        auto map = std::make_unique<VEC2RGBNewColorMap>();
        // Set while the pointer still has its concrete type, since m_colorMap holds it as the base
        // class afterwards.
        map->setInterpolationRange(20.0f);
        m_colorMap = std::move(map);
        feln::console::outLine("DTI::setColorCodeAlgorithm-> NewColorMap Algorithm!");
        break;
    }
    case BoySurface:
        m_colorMap = std::make_unique<VEC2RGBBoySurfaceColorMap>();
        feln::console::outLine("DTI::setColorCodeAlgorithm-> BoySurfaceColorMap Algorithm!");
        break;
    // Values outside the enumeration also end here, so m_colorMap is never left null for the
    // colour coding to call.
    case Absolute:
    default:
        m_colorMap = std::make_unique<VEC2RGBAbsoluteColorMap>();
        feln::console::outLine("DTI::setColorCodeAlgorithm-> AbsoluteColorMap Algorithm!");
        break;
    }
}
