/*
 * Scores two binned images by the sum of their voxel products, divided by the root of the product
 * of their squared sums. Each evaluation cuts the floating slices into ranges, lets one thread per
 * range fill its own three sums, and combines them after the join. Configuration has to come
 * first, since binning and slicing use its bin counts and thread limit. The factory at the end
 * turns a metric name into a new object.
 */
#include "modules/visualization/submodules/registration/metrics/NCCMetric.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/metrics/MIMetric.h"
#include "modules/visualization/submodules/registration/transformations/Transform.h"
#include "modules/visualization/submodules/registration/util/Thread.h"
#include "modules/visualization/submodules/registration/util/ThreadGroup.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

void NCCMetric::parseConfig(const RegistrationConfig& config)
{
    numBinsReference = config.numBinsReference();
    numBinsFloating = config.numBinsFloating();
    maxThreads = config.maxThreads();
}

void NCCMetric::preprocessImages(RegistrationImage& reference, RegistrationImage& floating)
{
    binImage(reference, numBinsReference);
    binImage(floating, numBinsFloating);
}

void NCCMetric::calculateFormulaComponents(const RegistrationImage& reference, const RegistrationImage& floating,
                                           const Transform& transform, std::pair<int, int> slices, double& sumRF,
                                           double& sumRR, double& sumFF)
{
    // The sums stay as they were, so an evaluation with an empty reference ends at 0.
    if (reference.is_empty() || floating.is_empty())
        return;
    const ForwardMatrix forward(transform);
    const int wR = reference.width(), hR = reference.height(), dR = reference.depth();
    const int wF = floating.width(), hF = floating.height();
    const double sxR = reference.spacing(0), syR = reference.spacing(1), szR = reference.spacing(2);
    const double sxF = floating.spacing(0), syF = floating.spacing(1), szF = floating.spacing(2);
    // Local totals keep the inner loop from writing to the caller's slots, which lie side by side
    // in vectors shared by the threads.
    double rf = 0.0, rr = 0.0, ff = 0.0;
    for (int z = slices.first; z <= slices.second; ++z)
        for (int y = 0; y < hF; ++y)
            for (int x = 0; x < wF; ++x)
            {
                double qx, qy, qz;
                // Floating index times spacing gives a physical position; the mapped position
                // divided by the reference spacing is a continuous reference index.
                forward.map(x * sxF, y * syF, z * szF, qx, qy, qz);
                const double ux = qx / sxR, uy = qy / syR, uz = qz / szR;
                // Written as a negated range test so that a NaN coordinate, which fails every
                // comparison, is skipped too. The last voxel centre still counts: with wR = 4, ux
                // = 3.0 is accepted and 3.1 is not.
                if (!(ux >= 0.0 && ux <= wR - 1 && uy >= 0.0 && uy <= hR - 1 && uz >= 0.0 && uz <= dR - 1))
                    continue;
                // 64-bit products: bins beyond 46341 would overflow 32 bits.
                const std::int64_t r = static_cast<std::int64_t>(trilinearClamped(reference, ux, uy, uz));
                const std::int64_t f = floating(x, y, z);
                rf += static_cast<double>(r * f);
                rr += static_cast<double>(r * r);
                ff += static_cast<double>(f * f);
            }
    // Adds to the arguments without clearing them, so the caller must start them at 0.
    sumRF += rf;
    sumRR += rr;
    sumFF += ff;
}

void* NCCMetric::threadEntryPoint(void* argument)
{
    // The record was made for this thread alone: it goes when the routine returns.
    const std::unique_ptr<ThreadParameters> p(static_cast<ThreadParameters*>(argument));
    // An exception is stored in this range's slot instead of leaving the thread routine; the
    // calling thread rethrows it after the join.
    try
    {
        p->metric->calculateFormulaComponents(p->reference, p->floating, p->transform, p->slices,
                                              p->sumReferenceFloating, p->sumReferenceReference,
                                              p->sumFloatingFloating);
    }
    catch (...)
    {
        *p->error = std::current_exception();
    }
    return nullptr;
}

double NCCMetric::calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                            const Transform& transform)
{
    const std::vector<std::pair<int, int>> ranges = splitSlices(floating.depth(), maxThreads < 1 ? 1 : maxThreads);
    const std::size_t count = ranges.size();
    // Sized in full before any thread starts, because the thread records hold references and
    // pointers to these elements, which a later resize could invalidate.
    std::vector<double> rf(count, 0.0), rr(count, 0.0), ff(count, 0.0);
    std::vector<std::exception_ptr> errors(count);
    {
        ThreadGroup group;
        for (std::size_t i = 0; i < count; ++i)
        {
            auto* parameters = new ThreadParameters{static_cast<int>(i), this, reference, floating, transform,
                                                    ranges[i],           rf[i], rr[i],     ff[i],    &errors[i]};
            group.addThread(new Thread(&NCCMetric::threadEntryPoint, parameters));
        }
        // The sums and error slots may be read only once the threads have finished.
        group.joinAll();
    }
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    // Adding in range order keeps the rounding independent of which thread finishes first.
    double sumRF = 0.0, sumRR = 0.0, sumFF = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        sumRF += rf[i];
        sumRR += rr[i];
        sumFF += ff[i];
    }
    // No mean is subtracted. Voxel pairs (1, 2) and (2, 4) give sumRF = 10, sumRR = 5 and sumFF =
    // 20, so 10 / sqrt(100) = 1. The denominator is 0 without overlap or when one image is 0 at
    // all accepted samples, and the result is then 0.
    const double denominator = std::sqrt(sumFF * sumRR);
    return denominator > 0.0 ? sumRF / denominator : 0.0;
}

// Names must match exactly, including case; any other name yields the MI metric, never null. The
// object comes from new, so the caller has to delete it.
Metric* MetricFactory::getMetric(std::string& name)
{
    if (name == "MI")
        return new MIMetric();
    if (name == "NMI")
        return new NMIMetric();
    if (name == "ECC")
        return new ECCMetric();
    if (name == "NCC")
        return new NCCMetric();
    return new MIMetric();
}
