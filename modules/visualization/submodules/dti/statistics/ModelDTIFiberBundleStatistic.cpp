/*
 * Computes statistics of fiber bundles on the voxel grid of the diffusion field: counts, a
 * histogram, mean and deviation, the agreement of two bundles, and a profile along the fibers. The
 * public calculations first go through fetch(), which brings the vertices back from the GPU, and
 * most then reduce the bundle to the set of voxels it visits, so a voxel crossed by many fibers
 * weighs once. The profile instead samples at every vertex, and it also writes to the bundle: each
 * vertex's w receives its signed step from the seed and is sent to the GPU.
 */
#include "modules/visualization/submodules/dti/statistics/ModelDTIFiberBundleStatistic.h"

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
/// floor(coordinate x dimension) clamped into 0 .. dimension - 1, without the
/// wrap-around a narrow integer conversion would give far outside the grid.
uint32_t axisIndex(unsigned short dimension, float coordinate)
{
    // With dimension 128, coordinate 0.5 gives 64, while 1.0 gives 128 and is clamped to 127
    // below.
    const float scaled = std::floor(coordinate * float(dimension));
    // Written as a negation so that a coordinate that is not a number also ends at 0. The
    // dimension test keeps the subtraction below from wrapping around.
    if (!(scaled >= 0.0f) || dimension == 0)
        return 0;
    if (scaled >= float(dimension))
        return uint32_t(dimension) - 1;
    return uint32_t(scaled);
}

/// The vertices of one half-fiber: `count` vertices from `first`, cut at the
/// end of the cluster's vertex array.
struct Half
{
    size_t first = 0;
    size_t count = 0;
};

/// The unit direction of a half's first step (zero when it has no step).
void firstStep(const FiberCluster::my_vec4* v, const Half& half, float out[3])
{
    // The zero vector is the answer for a half with fewer than two vertices; its dot product with
    // any finite direction is 0, which computeProfile() treats as not aligned.
    out[0] = out[1] = out[2] = 0.0f;
    if (half.count < 2)
        return;
    const FiberCluster::my_vec4& a = v[half.first];
    const FiberCluster::my_vec4& b = v[half.first + 1];
    out[0] = b.x - a.x;
    out[1] = b.y - a.y;
    out[2] = b.z - a.z;
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    // Two coincident vertices have no direction; skipping the division leaves zeros instead of
    // values that are not numbers.
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            out[i] /= length;
}

/// The halves of a cluster, in order, each within the cluster's vertices.
std::vector<Half> halvesOf(const FiberCluster& cluster)
{
    std::vector<Half> halves;
    const unsigned* counts = cluster.getNumVerticesPerFiber();
    // Without vertices the total is 0, so the halves are still listed but are all empty and no
    // caller indexes a null array through them.
    const size_t total = cluster.getFiberVertices() != nullptr ? cluster.getNumFiberSegmentPoints() : 0;
    if (counts == nullptr)
        return halves;
    size_t offset = 0;
    for (unsigned h = 0; h < cluster.getNumFibers(); ++h)
    {
        Half half;
        // Counts 5, 4, 6 with 12 vertices give (0, 5), (5, 4) and (9, 3): the last half is cut. A
        // half that would start past the end gets count 0, and the subtraction cannot go below
        // zero.
        half.first = std::min(offset, total);
        half.count = std::min<size_t>(counts[h], total - half.first);
        halves.push_back(half);
        offset += counts[h];
    }
    return halves;
}
} // namespace

ModelDTIFiberBundleStatistic::ModelDTIFiberBundleStatistic(ModelDTI* model) : m_model(model) {}

uint32_t ModelDTIFiberBundleStatistic::computeBufferIndex(unsigned short X, unsigned short Y, unsigned short Z,
                                                          float x, float y, float z)
{
    // x runs fastest, then y, then z. In a grid with X = 10 and Y = 20, cell (3, 2, 1) has index 3
    // + 10 * (2 + 20 * 1) = 223. Coordinates are normalized per axis, and the clamping in
    // axisIndex() keeps the index inside a non-empty grid.
    return axisIndex(X, x) + uint32_t(X) * (axisIndex(Y, y) + uint32_t(Y) * axisIndex(Z, z));
}

std::shared_ptr<FiberClusterSet> ModelDTIFiberBundleStatistic::fetch(short bundle) const
{
    if (m_model == nullptr)
        return nullptr;
    std::shared_ptr<FiberClusterSet> set = m_model->getFiberBundleSet(bundle);
    if (set)
        set->retrieveFibersFromGPU(); // clusters it cannot read keep no vertices and are passed over
    return set;
}

bool ModelDTIFiberBundleStatistic::grid(unsigned short& X, unsigned short& Y, unsigned short& Z) const
{
    const DTI* field = m_model != nullptr ? m_model->getDTI() : nullptr;
    if (field == nullptr)
        return false;
    X = field->getDimensions(0);
    Y = field->getDimensions(1);
    Z = field->getDimensions(2);
    // The product is taken in size_t because three 16-bit dimensions can exceed an int. Requiring
    // it to be positive and no larger than the field's voxel count lets callers size arrays and
    // index by voxel without further checks.
    return size_t(X) * Y * Z > 0 && size_t(X) * Y * Z <= field->getVoxelCount();
}

std::vector<uint32_t> ModelDTIFiberBundleStatistic::visitedVoxels(const FiberClusterSet& set) const
{
    std::vector<uint32_t> voxels;
    unsigned short X = 0, Y = 0, Z = 0;
    if (!grid(X, Y, Z))
        return voxels;
    // One flag per voxel makes the duplicate test constant time, at the cost of an array as large
    // as the grid. The result lists voxels in the order of their first visit, not sorted.
    std::vector<unsigned char> seen(size_t(X) * Y * Z, 0);
    for (unsigned c = 0; c < set.size(); ++c)
    {
        const FiberCluster& cluster = *set[c];
        const FiberCluster::my_vec4* v = cluster.getFiberVertices();
        if (v == nullptr)
            continue;
        for (unsigned k = 0; k < cluster.getNumFiberSegmentPoints(); ++k)
        {
            const uint32_t voxel = computeBufferIndex(X, Y, Z, v[k].x, v[k].y, v[k].z);
            if (seen[voxel] == 0)
            {
                seen[voxel] = 1;
                voxels.push_back(voxel);
            }
        }
    }
    return voxels;
}

void ModelDTIFiberBundleStatistic::countVoxelsAndFibers(short bundle, unsigned& voxels, unsigned& fibers,
                                                        unsigned& points)
{
    voxels = fibers = points = 0;
    std::shared_ptr<FiberClusterSet> set = fetch(bundle);
    if (!set)
        return;
    voxels = unsigned(visitedVoxels(*set).size());
    for (unsigned c = 0; c < set->size(); ++c)
    {
        // A fiber is stored as two halves running out from its seed, so 10 stored entries count as
        // 5 fibers. Unlike the points, fibers are counted even for a cluster whose vertices could
        // not be read.
        fibers += (*set)[c]->getNumFibers() / 2;
        if ((*set)[c]->getFiberVertices() != nullptr)
            points += (*set)[c]->getNumFiberSegmentPoints();
    }
}

std::vector<float> ModelDTIFiberBundleStatistic::computeHistogram(short bundle, unsigned short bins,
                                                                  const float* values, float minimum, float maximum)
{
    std::vector<float> counts(bins, 0.0f);
    std::shared_ptr<FiberClusterSet> set = fetch(bundle);
    // The negated comparison also turns away limits that are not numbers, and infinite limits
    // would make the bin width infinite. The result still has the requested number of bins, all
    // zero.
    if (!set || values == nullptr || bins == 0 || !(maximum > minimum) || std::isinf(maximum) || std::isinf(minimum))
        return counts;
    const float width = (maximum - minimum) / float(bins);
    for (uint32_t voxel : visitedVoxels(*set))
    {
        // The array comes without a length: the caller must supply one value per voxel of the
        // field's grid, in the order of computeBufferIndex().
        const float v = values[voxel];
        if (!(v >= minimum && v <= maximum))
            continue; // no bin holds it
        const float bin = std::floor((v - minimum) / width);
        // The range includes its maximum, which would fall one past the end: with 10 bins over
        // 0..1, 0.25 goes to bin 2 and 1.0 is moved from 10 to 9.
        const size_t index = bin >= float(bins) ? size_t(bins) - 1 : size_t(bin);
        counts[index] += 1.0f;
    }
    return counts;
}

std::vector<float> ModelDTIFiberBundleStatistic::computeMeanAndSD(short bundle, const float* values)
{
    std::vector<float> result{0.0f, 0.0f};
    std::shared_ptr<FiberClusterSet> set = fetch(bundle);
    if (!set || values == nullptr)
        return result;
    const std::vector<uint32_t> voxels = visitedVoxels(*set);
    if (voxels.empty())
        return result;
    // Summed in double, as adding many floats to a large float total would lose the small ones.
    double sum = 0.0;
    for (uint32_t voxel : voxels)
        sum += values[voxel];
    const double n = double(voxels.size());
    const double mean = sum / n;
    // A second pass over the same voxels, since the deviations need the finished mean. Values 1,
    // 2, 3 have mean 2 and squares 2, and dividing by n - 1 gives a deviation of 1.
    double squares = 0.0;
    for (uint32_t voxel : voxels)
        squares += (values[voxel] - mean) * (values[voxel] - mean);
    result[0] = float(mean);
    result[1] = float(std::sqrt(squares / (n - 1.0))); // one voxel: 0 / 0
    return result;
}

// Cohen's kappa of the two bundles' voxel masks: how far their agreement exceeds what chance would
// give, 1 for full agreement and about 0 for chance level.
float ModelDTIFiberBundleStatistic::computeKvalue(short bundleA, short bundleB)
{
    std::shared_ptr<FiberClusterSet> a = fetch(bundleA);
    std::shared_ptr<FiberClusterSet> b = a ? fetch(bundleB) : nullptr;
    unsigned short X = 0, Y = 0, Z = 0;
    if (!a || !b || !grid(X, Y, Z))
        return 0.0f;
    std::shared_ptr<GrayscaleImage3DFloat> faImage = m_model->getDTI()->getFractionalAnisotropy();
    const float* fa = faImage ? faImage->getData() : nullptr;
    if (fa == nullptr)
        return 0.0f;
    const size_t size = size_t(X) * Y * Z;
    // Masks turn the two voxel lists into direct lookups, so one sweep over the grid can sort
    // every voxel into one of four classes.
    std::vector<unsigned char> inA(size, 0), inB(size, 0);
    for (uint32_t voxel : visitedVoxels(*a))
        inA[voxel] = 1;
    for (uint32_t voxel : visitedVoxels(*b))
        inB[voxel] = 1;
    unsigned long long pp = 0, pn = 0, np = 0, nn = 0;
    for (size_t i = 0; i < size; ++i)
    {
        // Voxels of low anisotropy are left out of all four classes; counted, those outside both
        // bundles would swell nn and raise the observed agreement.
        if (fa[i] < 0.15f)
            continue; // a voxel whose FA is not a number takes part
        if (inA[i] && inB[i])
            ++pp;
        else if (inA[i])
            ++pn;
        else if (inB[i])
            ++np;
        else
            ++nn;
    }
    const unsigned long long total = pp + pn + np + nn;
    const float N = float(total);
    // With pp 20, nn 60, pn 10 and np 10, po is 0.8, Enn is 0.7 * 0.7 = 0.49, Epp is 0.3 * 0.3 =
    // 0.09 and pe is 0.58, so the result is 0.22 / 0.42, about 0.52.
    const float po = float(pp + nn) / N;
    const float Enn = (float(nn + np) / N) * (float(nn + pn) / N);
    const float Epp = (float(pp + pn) / N) * (float(pp + np) / N);
    const float pe = Enn + Epp;
    std::cout << "num_voxels " << total << std::endl;
    std::cout << "nn " << nn << std::endl;
    std::cout << "pp " << pp << std::endl;
    std::cout << "np " << np << std::endl;
    std::cout << "pn " << pn << std::endl;
    std::cout << "Enn " << Enn << std::endl;
    std::cout << "Epp " << Epp << std::endl;
    std::cout << "observed_agreement " << po << std::endl;
    std::cout << "expected_agreement " << pe << std::endl;
    if (total == 0)
        return 0.0f; // no voxel to agree on
    return (po - pe) / (1.0f - pe);
}

// Averages the anisotropy by vertex distance from the seed over all fibers of the bundle. Returns
// the means with the number of samples behind each; both are empty when the bundle, the grid or
// the anisotropy image is missing or there are no vertices.
std::pair<std::vector<float>, std::vector<int>> ModelDTIFiberBundleStatistic::computeProfile(short bundle)
{
    std::pair<std::vector<float>, std::vector<int>> profile;
    std::shared_ptr<FiberClusterSet> set = fetch(bundle);
    unsigned short X = 0, Y = 0, Z = 0;
    if (!set || !grid(X, Y, Z))
        return profile;
    std::shared_ptr<GrayscaleImage3DFloat> faImage = m_model->getDTI()->getFractionalAnisotropy();
    const float* fa = faImage ? faImage->getData() : nullptr;
    if (fa == nullptr)
        return profile;

    // The longest half sets the size of the profile, so all clusters are split before any value is
    // added.
    std::vector<std::vector<Half>> halves(set->size());
    size_t longest = 0;
    for (unsigned c = 0; c < set->size(); ++c)
    {
        halves[c] = halvesOf(*(*set)[c]);
        for (const Half& h : halves[c])
            longest = std::max(longest, h.count);
    }
    if (longest == 0)
        return profile;
    // The seed sits in the middle. With a longest half of 4 there are 7 slots and the seed is slot
    // 3; step 2 goes to slot 1 in the lower half and slot 5 in the upper.
    const size_t seedPosition = longest - 1;
    std::vector<float> sums(2 * longest - 1, 0.0f);
    std::vector<int> counts(2 * longest - 1, 0);

    for (unsigned c = 0; c < set->size(); ++c)
    {
        FiberCluster& cluster = *(*set)[c];
        FiberCluster::my_vec4* v = cluster.getFiberVertices();
        if (v == nullptr)
            continue;
        float reference[3];
        // Treating the whole cluster as one half makes the reference the first step in its vertex
        // array. The fibers of a cluster are oriented against it, and each cluster has its own.
        Half all;
        all.count = cluster.getNumFiberSegmentPoints();
        firstStep(v, all, reference);
        const std::vector<Half>& list = halves[c];
        // Halves are taken in pairs that form one fiber; an unpaired last half is passed over.
        for (size_t j = 0; j + 1 < list.size(); j += 2)
        {
            float step[3];
            firstStep(v, list[j], step);
            // The half that leaves the seed along the reference becomes the lower one, whatever
            // its place in the pair. This keeps the same side of the fibers on the same side of
            // the profile, so the means do not mix the two ends.
            const bool firstIsLower = step[0] * reference[0] + step[1] * reference[1] + step[2] * reference[2] > 0.0f;
            const Half& lower = firstIsLower ? list[j] : list[j + 1];
            const Half& upper = firstIsLower ? list[j + 1] : list[j];
            for (size_t k = 0; k < lower.count; ++k)
            {
                FiberCluster::my_vec4& p = v[lower.first + k];
                sums[seedPosition - k] += fa[computeBufferIndex(X, Y, Z, p.x, p.y, p.z)];
                counts[seedPosition - k] += 1;
                // Negative steps mark the lower half, so w gives the vertex's profile slot
                // relative to the seed.
                p.w = -float(k);
            }
            for (size_t k = 0; k < upper.count; ++k)
            {
                FiberCluster::my_vec4& p = v[upper.first + k];
                // Set before the seed is skipped, so the upper half's copy of the seed also gets 0
                // instead of keeping an old value.
                p.w = float(k);
                if (k == 0)
                    continue; // the seed is the lower half's
                sums[seedPosition + k] += fa[computeBufferIndex(X, Y, Z, p.x, p.y, p.z)];
                counts[seedPosition + k] += 1;
            }
        }
        // The new w values exist only in the CPU copy until this call sends them.
        cluster.updateGPUVertices();
    }
    // A slot that received no sample keeps 0 in both lists, so its count is what tells it from a
    // true mean of 0.
    for (size_t i = 0; i < sums.size(); ++i)
        if (counts[i] > 0)
            sums[i] /= float(counts[i]);
    profile.first = std::move(sums);
    profile.second = std::move(counts);
    return profile;
}
