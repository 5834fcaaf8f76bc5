#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class FiberClusterSet;
class ModelDTI;

/// Statistics of the fiber bundles of a DTI model: voxel, fiber and vertex
/// counts, the histogram and the mean and sample standard deviation of a
/// diffusion measure over the voxels a bundle crosses (each voxel once),
/// Cohen's kappa between the voxel sets of two bundles, and the mean FA
/// along a bundle, aligned at the seeds.
///
/// A short-lived object over a model it does not own. The vertices of a
/// bundle may live on the GPU only: every operation reads them back first,
/// so the context of the 3D view must be current (the caller's duty). The
/// voxel grid is the tensor field's, so every voxel index lies inside the
/// value buffers of that field. GUI thread only.
class ModelDTIFiberBundleStatistic
{
public:
    /// Diffusion measures, in the order of every table of them.
    enum Measure : uint16_t
    {
        FA = 0,
        MD = 1,
        L1 = 2,
        L2 = 3,
        L3 = 4,
        RD = 5,
        MEASURE_COUNT = 6
    };

    explicit ModelDTIFiberBundleStatistic(ModelDTI* model);

    /// The voxel of a vertex in normalised volume coordinates (0 to 1 along
    /// each axis): each axis floor(coordinate x dimension), clamped into the
    /// grid (a coordinate that is not a number gives voxel 0).
    static uint32_t computeBufferIndex(unsigned short X, unsigned short Y, unsigned short Z, float x, float y, float z);

    /// Cohen's kappa of the voxel sets of two bundles over the voxels whose FA
    /// is not below 0.15. 0 when either bundle is missing or no voxel takes
    /// part. Writes the counts and agreements on standard output.
    float computeKvalue(short bundleA, short bundleB);

    /// Distinct voxels crossed, fibers (seed pairs) and vertices; zeros
    /// without a bundle.
    void countVoxelsAndFibers(short bundle, unsigned& voxels, unsigned& fibers, unsigned& points);

    /// `bins` counts of the values at the distinct voxels of the bundle, the
    /// bins spanning `minimum` to `maximum` in equal widths (a value equal to
    /// the maximum in the last bin). Values outside that range (or not a
    /// number) fall in no bin; a maximum that is not above the minimum gives
    /// all zeros.
    std::vector<float> computeHistogram(short bundle, unsigned short bins, const float* values, float minimum,
                                        float maximum);

    /// Mean and sample standard deviation (n - 1) of the values at the
    /// distinct voxels of the bundle; 0 and 0 without a bundle or voxels.
    /// One voxel has no deviation: the SD is then not a number.
    std::vector<float> computeMeanAndSD(short bundle, const float* values);

    /// Mean FA at each position along the bundle (the middle position is the
    /// seeds') and the number of samples there; writes each vertex's signed
    /// step number from its seed into its w and sends the vertices back to
    /// the GPU. Empty without a bundle or without any vertex.
    std::pair<std::vector<float>, std::vector<int>> computeProfile(short bundle);

private:
    /// The bundle's set with its vertices read back; null when missing.
    std::shared_ptr<FiberClusterSet> fetch(short bundle) const;
    bool grid(unsigned short& X, unsigned short& Y, unsigned short& Z) const;
    /// Distinct voxels visited by the bundle's vertices, in visiting order.
    std::vector<uint32_t> visitedVoxels(const FiberClusterSet& set) const;

    ModelDTI* m_model;
};
