/*
 * Turns a diffusion series into one orientation distribution function (ODF) per voxel, and from
 * these derives GFA, peak directions and a colour map. The constructor reads the gradients and
 * builds the sphere mesh, then the transform and the neighbour table that depend on it.
 * computeAllSamplesGQI multiplies the signals by the transform in blocks across threads and stores
 * ODFs and GFA. computeAllSamplesPeaks searches the stored ODFs, or makes them block by block when
 * there are none. Mesh vertices 2i and 2i+1 are opposite points, and direction numbers rely on
 * that.
 */
#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/MemoryAvailable.h"
#include "utilities/ParallelExceptionCapture.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <sys/mman.h>

#ifdef _OPENMP
#include <omp.h>
#endif

// The two kernels get an x86-64-v3 clone beside the default one. Not under
// ThreadSanitizer: the loader runs a clone's resolver before the sanitizer's
// runtime is set up, and an instrumented resolver ends the program at start.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FELN_GQI_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FELN_GQI_NO_CLONES
#endif
#if defined(__x86_64__) && !defined(FELN_GQI_NO_CLONES)
#define FELN_GQI_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define FELN_GQI_CLONES
#endif

namespace
{

const char* const kSourcePath = "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging";

/// Voxels per matrix product: the signals of a block form one G x B matrix,
/// so the transform is read once per block instead of once per voxel.
constexpr std::size_t kBlock = 32;
constexpr std::size_t kProgressStep = 50000;

// The coordinates of a regular icosahedron's corners. Their squares add up to 1 (0.2764 + 0.7236),
// so the corners lie on the unit sphere.
const float kA = 0.5257311f;
const float kB = 0.8506508f;

// Follows a swap of vertices a and b in the triangle list. Both renames happen in one pass with
// else-if, so a corner just changed from a to b is not changed back.
void renameCorner(std::vector<unsigned int>& indices, unsigned int a, unsigned int b)
{
    for (unsigned int& corner : indices)
    {
        if (corner == a)
            corner = b;
        else if (corner == b)
            corner = a;
    }
}

/// P = T S for one block: T is R x G (row-major), S is G x kBlock (row-major,
/// zero-padded), P is written voxel after voxel (kBlock x R). Each sum runs
/// over k in order whatever the instruction set, so every clone gives the
/// same values.
FELN_GQI_CLONES void projectBlock(const double* T, const double* S,
                                                                              double* P, std::size_t R,
                                                                              std::size_t G)
{
    for (std::size_t j = 0; j < R; ++j)
    {
        double sums[kBlock] = {};
        const double* row = T + j * G;
        for (std::size_t k = 0; k < G; ++k)
        {
            const double t = row[k];
            const double* s = S + k * kBlock;
            // The length of this loop is fixed, which lets it be vectorised. The zero-padded
            // columns of a short last block simply give zero sums.
            for (std::size_t b = 0; b < kBlock; ++b)
                sums[b] += t * s[b];
        }
        // Written with the voxel as the outer index, so that the R values of one voxel lie side by
        // side for the steps that follow.
        for (std::size_t b = 0; b < kBlock; ++b)
            P[b * R + j] = sums[b];
    }
}

/// ODF of one voxel from its projections p (R values): each positive value
/// divided by the largest one (others 0), then stretched to [0, 1]; all zero
/// when the values span less than 1e-4. Returns false for such a flat ODF.
FELN_GQI_CLONES bool normaliseProjection(const double* p, float* odf,
                                                                                     std::size_t R)
{
    double largest = 0.0;
#pragma omp simd reduction(max : largest)
    for (std::size_t j = 0; j < R; ++j)
        largest = p[j] > largest ? p[j] : largest;
    float lo = std::numeric_limits<float>::max();
    // This is the smallest positive float, not the lowest one. It serves because the values are
    // never negative: when all are 0, hi - lo is still far below 1e-4 and the ODF counts as flat.
    float hi = std::numeric_limits<float>::min();
#pragma omp simd reduction(min : lo) reduction(max : hi)
    for (std::size_t j = 0; j < R; ++j)
    {
        // largest is positive whenever some p[j] is; a zero largest leaves
        // every value at 0.
        const float value = p[j] > 0.0 ? float(p[j] / largest) : 0.0f;
        odf[j] = value;
        lo = value < lo ? value : lo;
        hi = value > hi ? value : hi;
    }
    if (std::fabs(hi - lo) < 1e-4f)
    {
        std::fill(odf, odf + R, 0.0f);
        return false;
    }
    // Projections 2, 4 and 3 become 0.5, 1 and 0.75 after the division, and 0, 1 and 0.5 after
    // this stretch.
    const float range = hi - lo;
#pragma omp simd
    for (std::size_t j = 0; j < R; ++j)
        odf[j] = (odf[j] - lo) / range;
    return true;
}

/// The q-space ODF itself, before the stretch to [0, 1], for its GFA: the
/// projections p of the weighted volumes plus the sum of the unweighted
/// signals, whose kernel sinc(0) is 1 on every direction, divided by the
/// largest value; values below 0 count as 0. The stretch would remove exactly
/// the part of the ODF common to all directions, so that an isotropic voxel
/// with small ripples from the gradient scheme would look as anisotropic as
/// a fibre. False (and nothing written) when no value is positive.
bool unstretchedODF(const double* p, double unweighted, std::size_t R, float* odf)
{
    double largest = 0.0;
    for (std::size_t j = 0; j < R; ++j)
        largest = std::max(largest, p[j] + unweighted);
    if (!(largest > 0.0))
        return false;
    for (std::size_t j = 0; j < R; ++j)
        odf[j] = float(std::max(p[j] + unweighted, 0.0) / largest);
    // With projections 2 and -1 and an unweighted sum of 3, the sums are 5 and 2, and the values
    // written are 1 and 0.4.
    return true;
}

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Rounds up to whole 2 MiB pages, because aligned_alloc wants a size that is a multiple of the
// alignment. 1,000,000 floats are 4,000,000 bytes and become 4,194,304.
std::size_t odfBlockBytes(std::size_t count)
{
    return (count * sizeof(float) + kHugePage - 1) / kHugePage * kHugePage;
}

/// A block for all ODFs of a volume (hundreds of megabytes). It is asked for
/// in huge pages where the system offers them: the first write to each 4 KiB
/// page would otherwise cost a page fault, which dominates the ODF pass.
float* allocateODFBlock(std::size_t count)
{
    const std::size_t bytes = odfBlockBytes(count);
    void* block = std::aligned_alloc(kHugePage, bytes);
    if (!block)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only a hint: if the system declines, the block works the same with ordinary pages, so the
    // result is not checked.
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<float*>(block);
}

// Near 0 the quotient would become 0/0, so the limit 1 is returned. The function is even, which is
// why one direction of each opposite pair is enough.
double sinc(double x)
{
    return std::fabs(x) < 1e-7 ? 1.0 : std::sin(x) / x;
}

/// Prints one progress line when the processed count crosses a multiple of
/// the progress step.
void reportProgress(std::atomic<std::size_t>& processed, std::size_t added, std::size_t total,
                    std::chrono::steady_clock::time_point start, const char* pass)
{
    // fetch_add gives each caller its own stretch of the count, so just one thread sees a given
    // multiple being crossed. Going from 49,984 to 50,016 changes the quotient from 0 to 1 and
    // prints a line.
    const std::size_t before = processed.fetch_add(added);
    const std::size_t after = before + added;
    if (before / kProgressStep == after / kProgressStep)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double percent = 100.0 * double(after) / double(total);
#pragma omp critical(gqi_progress)
    std::printf("GQI::%s -> %.1f %% of %zu voxels, %.1f s\n", pass, percent, total, seconds);
}

} // namespace

// Checks its input, reads the gradients, then builds mesh, transform and neighbour table. It
// throws invalid_argument for a missing series, an empty one or a resolution out of range. The
// acquisition is kept as a plain pointer and read again by each computation, so it has to outlive
// this object.
GQI::GQI(felnDiffAcquisition* acquisition, int icoResolution) : m_acquisition(acquisition), m_icoResolution(icoResolution)
{
    if (!acquisition)
        throw std::invalid_argument("GQI: no diffusion acquisition");
    if (icoResolution < 0 || icoResolution > kMaxResolution)
        throw std::invalid_argument("GQI: the sphere resolution " + std::to_string(icoResolution) +
                                    " is outside 0 ... " + std::to_string(kMaxResolution));
    const unsigned int volumes = acquisition->getDimensions(3);
    if (volumes == 0)
        throw std::invalid_argument("GQI: the diffusion series has no volumes");

    // Every volume enters the transform; b0 and unusable entries weigh zero.
    m_numGradients = volumes;
    m_numWeighted = acquisition->getNumGradientVol();
    m_gradientDirections.resize(volumes);
    m_bValues.resize(volumes);
    std::printf("GQI::GQI -> %u volumes, %u of them diffusion-weighted\n", volumes, m_numWeighted);
    for (unsigned int k = 0; k < volumes; ++k)
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        acquisition->getGradientOrientation(k, x, y, z);
        const glm::vec3 g(x, y, z);
        const float length = std::sqrt(glm::dot(g, g));
        // A direction that is not of unit length scales its b-value by its
        // squared length, as the tensor estimators read it (b g g^T).
        if (length > 0.0f && std::isfinite(length)) // false for NaN entries as well
        {
            m_gradientDirections[k] = g / length;
            // A direction of length 0.5 with b = 1000 is entered as a unit vector with b = 250.
            m_bValues[k] = float(double(acquisition->getBValue(uint16_t(k))) * double(length) * double(length));
        }
        else
        {
            // With b = 0 the volume gets a zero column in the transform, and its signal is added
            // to the unweighted sum that GFA uses.
            m_gradientDirections[k] = glm::vec3(0.0f);
            m_bValues[k] = 0.0f;
        }
    }
    for (int i = 0; i < 3; ++i)
        m_volumeDims[i] = acquisition->getDimensions(uint16_t(i));

    // The order matters: the mesh yields the sampling directions the transform is built on, and
    // the neighbour table needs both the final triangles and those directions.
    generateIcoCoordsMeshSphere();
    setTransformGQI(m_samplingDirections);
    SetPeaksNeighborRelation();
}

GQI::~GQI() = default;

// Estimates the memory of a full pass, including the peaks that usually follow it. With 24-byte
// vectors, 1,000,000 voxels on 321 directions need 1,284,000,000 bytes for ODFs before rounding,
// plus 76 bytes per voxel.
std::size_t GQI::bytesNeeded(std::size_t voxels, std::size_t directions)
{
    // Each peak list is a vector with room for up to three directions on the
    // heap (a 48-byte allocation with its header).
    constexpr std::size_t kPeakListBytes = sizeof(std::vector<glm::vec3>) + 48;
    return odfBlockBytes(voxels * directions) + voxels * (sizeof(float) + kPeakListBytes);
}

// Called from within the parallel loops, about once per block or batch. The Cancelled exception
// ends the pass before its results are stored.
void GQI::stopIfCancelled() const
{
    if (m_cancelled && m_cancelled())
        throw Cancelled();
}

// Starts from an icosahedron of 12 vertices and 20 triangles and splits each triangle into four
// per level. Each level's triangles are stored with its vertex count. Later levels add vertices
// behind the existing ones and leave those in place, so a coarse level's indices also fit the
// final vertex list.
void GQI::generateIcoCoordsMeshSphere()
{
    std::vector<glm::vec3> vertices = {{-kA, kB, 0.0f},  {kA, kB, 0.0f},   {-kA, -kB, 0.0f}, {kA, -kB, 0.0f},
                                       {0.0f, -kA, kB},  {0.0f, kA, kB},   {0.0f, -kA, -kB}, {0.0f, kA, -kB},
                                       {kB, 0.0f, -kA},  {kB, 0.0f, kA},   {-kB, 0.0f, -kA}, {-kB, 0.0f, kA}};
    std::vector<unsigned int> triangles = {0, 11, 5, 0, 5,  1,  0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                           4, 11, 10, 2, 10, 7,  6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                                           6, 8,  3, 8, 9, 4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    AlignEvenMesh(vertices, triangles);
    m_indexBufferSet.clear();
    m_indexBufferSet.push_back({triangles, unsigned(vertices.size())});

    for (int level = 1; level <= m_icoResolution; ++level)
    {
        std::vector<unsigned int> finer;
        finer.reserve(triangles.size() * 4);
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        {
            const unsigned int i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
            const auto s = unsigned(vertices.size());
            const glm::vec3 v0 = vertices[i0], v1 = vertices[i1], v2 = vertices[i2];
            // The midpoint of an edge lies inside the sphere; normalising moves it out to the
            // surface.
            vertices.push_back(glm::normalize((v0 + v1) * 0.5f));
            vertices.push_back(glm::normalize((v1 + v2) * 0.5f));
            vertices.push_back(glm::normalize((v2 + v0) * 0.5f));
            // s, s + 1 and s + 2 are the midpoints of edges i0-i1, i1-i2 and i2-i0. Three
            // triangles keep one old corner each and the fourth joins the midpoints, all with the
            // winding of the parent.
            finer.insert(finer.end(), {i0, s, s + 2, s, i1, s + 1, s + 1, i2, s + 2, s, s + 1, s + 2});
        }
        triangles.swap(finer);
        // An inner edge belongs to two triangles, so its midpoint was added twice. Level 1 has 12
        // + 60 = 72 vertices here and 42 after the duplicates are merged.
        AlignEvenMesh(vertices, triangles);
        shrinkVec3(vertices, triangles, false);
        // Merging renumbers the vertices, so the pairing of opposite points is established again
        // before the level is stored.
        AlignEvenMesh(vertices, triangles);
        m_indexBufferSet.push_back({triangles, unsigned(vertices.size())});
        std::printf("GQI::generateIcoCoordsMeshSphere -> level %d: %zu vertices, %zu triangles\n", level,
                    vertices.size(), triangles.size() / 3);
    }
    shrinkVec3(vertices, triangles, true);
    AlignEvenMesh(vertices, triangles);
    m_indexBuffer = triangles;
    m_baseDirections = vertices;
    m_samplingDirections.clear();
    // Takes the even vertex of each pair, half the sphere. Direction d is therefore vertex 2d, and
    // 42 vertices give 21 directions.
    for (std::size_t i = 0; i < m_baseDirections.size(); i += 2)
        m_samplingDirections.push_back(m_baseDirections[i]);
}

// Reorders the vertices so that 2i and 2i+1 are opposite points, the first with x not below 0, and
// renames triangle corners to match. In the first mesh, vertex 0 is opposite vertex 3: vertices 1
// and 3 change places, then 0 and 1, as vertex 0 has a negative x.
bool GQI::AlignEvenMesh(std::vector<glm::vec3>& vertices, std::vector<unsigned int>& indices)
{
    const std::size_t n = vertices.size();
    for (std::size_t i = 0; i + 1 < n; i += 2)
    {
        // The search starts behind i, so pairs already settled are not broken up. A pair that is
        // already in place is found at once and stays where it is.
        for (std::size_t j = i + 1; j < n; ++j)
        {
            if (glm::dot(vertices[i], vertices[j]) < -0.999f)
            {
                if (j != i + 1)
                {
                    std::swap(vertices[i + 1], vertices[j]);
                    renameCorner(indices, unsigned(i + 1), unsigned(j));
                }
                break;
            }
        }
    }
    for (std::size_t i = 0; i + 1 < n; i += 2)
    {
        if (vertices[i].x < 0.0f)
        {
            std::swap(vertices[i], vertices[i + 1]);
            renameCorner(indices, unsigned(i), unsigned(i + 1));
        }
    }
    return true;
}

// Merges vertices whose directions agree to a cosine of 0.999, about 2.6 degrees, and points the
// triangles at the survivors. The first of a group is kept, so the order of the others holds. For
// vertices a, b, a the kept list is a, b and newIndex is 0, 1, 0.
void GQI::shrinkVec3(std::vector<glm::vec3>& vertices, std::vector<unsigned int>& indices, bool verbose)
{
    const std::size_t before = vertices.size();
    std::vector<glm::vec3> kept;
    kept.reserve(before);
    std::vector<unsigned int> newIndex(before);
    for (std::size_t i = 0; i < before; ++i)
    {
        // Starting at the size of the list means "no match"; it is also the index the vertex gets
        // if it is appended.
        std::size_t match = kept.size();
        for (std::size_t k = 0; k < kept.size(); ++k)
        {
            if (glm::dot(vertices[i], kept[k]) >= 0.999f)
            {
                match = k;
                break;
            }
        }
        if (match == kept.size())
            kept.push_back(vertices[i]);
        newIndex[i] = unsigned(match);
    }
    for (unsigned int& corner : indices)
        corner = newIndex[corner];
    vertices.swap(kept);
    if (verbose)
        std::printf("GQI::shrinkVec3 -> %zu vertices before, %zu after\n", before, vertices.size());
}

// Fills the matrix that maps a voxel's signals to its ODF: one row per direction, one column per
// volume. It replaces the transform in use, so later ODFs, including those of computeODF, lie on
// the directions given here.
void GQI::setTransformGQI(const std::vector<glm::vec3>& directions)
{
    // Up to 100 weighted volumes use the longer sampling length; from 101 on the shorter one
    // applies.
    m_samplingLength = m_numWeighted <= 100 ? 1.7507044 : 1.5915494;
    const auto R = Eigen::Index(directions.size());
    const auto G = Eigen::Index(m_numGradients);
    m_transform = Eigen::MatrixXd::Zero(R, G);
    for (Eigen::Index k = 0; k < G; ++k)
    {
        // The column stays zero, so the volume has no part in the projections. computeODFBlock
        // uses the same limit of 5 to pick the unweighted volumes; if the two differed, a volume
        // would be counted twice or not at all.
        if (m_bValues[k] < 5.0f)
            continue;
        const double scale = std::sqrt(double(m_bValues[k]) * 0.01506) * m_samplingLength;
        for (Eigen::Index j = 0; j < R; ++j)
        {
            const float cosine = glm::dot(m_gradientDirections[k], directions[j]);
            // With b = 1000 and length 1.5915494 the scale is about 6.18. A direction at right
            // angles to the gradient gets weight 1, one along it about -0.017.
            m_transform(j, k) = double(float(sinc(scale * double(cosine))));
        }
    }
    // Eigen stores its matrices by column, while projectBlock reads along rows. This copy has to
    // be refreshed whenever the matrix changes.
    m_transformRows.resize(std::size_t(R) * std::size_t(G));
    for (Eigen::Index j = 0; j < R; ++j)
        for (Eigen::Index k = 0; k < G; ++k)
            m_transformRows[std::size_t(j * G + k)] = m_transform(j, k);
    // Remembered for computeAllSamplesPeaks, whose neighbour table holds only for the sampling
    // directions. Comparing addresses first spares the element-wise comparison in the usual case.
    m_transformOnSamplingDirections = &directions == &m_samplingDirections || directions == m_samplingDirections;
    std::printf("GQI::setTransformGQI -> transform of %ld x %ld, sampling length %.7f\n", long(R), long(G),
                m_samplingLength);
}

// Marks two directions as neighbours when a mesh edge joins them or their opposites. The lists
// hold the same relation as the table, in a form that is quick to walk for each voxel.
void GQI::SetPeaksNeighborRelation()
{
    const std::size_t R = m_samplingDirections.size();
    m_neighborRelation.assign(R * R, 0);
    for (std::size_t t = 0; t + 2 < m_indexBuffer.size(); t += 3)
    {
        // Halving a vertex number gives its direction, because both members of an opposite pair
        // share one: vertices 6 and 7 are direction 3.
        const unsigned int d[3] = {m_indexBuffer[t] / 2, m_indexBuffer[t + 1] / 2, m_indexBuffer[t + 2] / 2};
        for (int e = 0; e < 3; ++e)
        {
            const unsigned int a = d[e], b = d[(e + 1) % 3];
            // A direction must not become its own neighbour, which would happen if an edge joined
            // the two ends of one pair.
            if (a == b)
                continue;
            m_neighborRelation[a * R + b] = 1;
            m_neighborRelation[b * R + a] = 1;
        }
    }
    m_neighborCount.assign(R, 0);
    m_neighborLists.assign(R, {});
    for (std::size_t a = 0; a < R; ++a)
        for (std::size_t b = 0; b < R; ++b)
            if (m_neighborRelation[a * R + b])
            {
                ++m_neighborCount[a];
                m_neighborLists[a].push_back(unsigned(b));
            }
}

bool GQI::areNeighbors(unsigned int a, unsigned int b) const
{
    const std::size_t R = m_samplingDirections.size();
    return a < R && b < R && m_neighborRelation[a * R + b] != 0;
}

// Checks every volume before a pass starts, so that the worker loops can read without tests.
// Throws when a volume has no voxels or is too short at 2 bytes per voxel; a reported length of 0
// skips the size test.
std::vector<const unsigned short*> GQI::volumeBuffers() const
{
    std::vector<const unsigned short*> buffers(m_numGradients);
    const std::size_t bytes = 2 * getVoxelCount();
    const std::size_t length = m_acquisition->getImageBufferLength();
    if (length != 0 && length < bytes)
        throw std::runtime_error("GQI: the volumes hold " + std::to_string(length) + " bytes, " +
                                 std::to_string(bytes) + " expected");
    for (unsigned int k = 0; k < m_numGradients; ++k)
    {
        buffers[k] = reinterpret_cast<const unsigned short*>(m_acquisition->getImageBuffer(uint16_t(k)));
        if (!buffers[k])
            throw std::runtime_error("GQI: volume " + std::to_string(k) + " of the series has no voxels");
    }
    return buffers;
}

// Computes ODFs for up to kBlock consecutive voxels into out, R values each, and their GFA if gfa
// is not null. The buffers must have passed volumeBuffers. It changes only its arguments, so
// threads can run it side by side, each with its own scratch.
void GQI::computeODFBlock(std::size_t first, std::size_t count, float* out, float* gfa, BlockScratch& scratch) const
{
    const std::size_t G = m_numGradients;
    const auto R = std::size_t(m_transform.rows());
    // Set to zero each time, since the scratch is reused: a short block would otherwise keep
    // signals of an earlier one in its unused columns.
    scratch.measures.assign(G * kBlock, 0.0);
    for (std::size_t k = 0; k < G; ++k)
    {
        const auto* volume = reinterpret_cast<const unsigned short*>(m_acquisition->getImageBuffer(uint16_t(k)));
        double* row = scratch.measures.data() + k * kBlock;
        for (std::size_t b = 0; b < count; ++b)
            row[b] = double(volume[first + b]);
    }
    scratch.projections.resize(kBlock * R);
    projectBlock(m_transformRows.data(), scratch.measures.data(), scratch.projections.data(), R, G);
    for (std::size_t b = 0; b < count; ++b)
    {
        const double* p = scratch.projections.data() + b * R;
        const bool shaped = normaliseProjection(p, out + b * R, R);
        if (!gfa)
            continue;
        double unweighted = 0.0;
        for (std::size_t k = 0; k < G; ++k)
            if (m_bValues[k] < 5.0f)
                unweighted += scratch.measures[k * kBlock + b];
        scratch.unstretched.resize(R);
        // GFA comes from the unstretched ODF, while out keeps the stretched one. A flat voxel gets
        // 0.
        gfa[b] = shaped && unstretchedODF(p, unweighted, R, scratch.unstretched.data())
                     ? odfGFA(scratch.unstretched.data(), unsigned(R))
                     : 0.0f;
    }
}

std::unique_ptr<float[]> GQI::computeODF(unsigned int voxel) const
{
    if (voxel >= getVoxelCount())
        throw std::out_of_range("GQI::computeODF: voxel " + std::to_string(voxel) + " is outside the volume");
    // Called for its checks only; the returned list is not needed.
    volumeBuffers();
    std::unique_ptr<float[]> odf(new float[std::size_t(m_transform.rows())]);
    BlockScratch scratch;
    computeODFBlock(voxel, 1, odf.get(), nullptr, scratch);
    return odf;
}

// The square root of R times the squared deviations from the mean over (R - 1) times the squared
// values. Equal values give 0. For 1, 0, 0 the mean is 1/3, the deviations sum to 2/3, and the
// result is sqrt(3 * 2/3 / 2) = 1.
float GQI::odfGFA(const float* odf, unsigned int R)
{
    const float r = float(R);
    float mean = 0.0f;
    for (unsigned int j = 0; j < R; ++j)
        mean += odf[j] / r;
    // Also keeps an all-zero ODF away from the division by its energy, which would be 0.
    if (std::fabs(mean) < 1e-4f)
        return 0.0f;
    float spread = 0.0f, energy = 0.0f;
    for (unsigned int j = 0; j < R; ++j)
    {
        spread += (odf[j] - mean) * (odf[j] - mean);
        energy += odf[j] * odf[j];
    }
    return std::sqrt(r * spread / ((r - 1.0f) * energy));
}

void GQI::computeAllSamplesGQI()
{
    computeAllSamplesGQI(m_samplingDirections);
}

// Computes and stores the ODFs of all voxels on the given directions, with their GFA. The ODFs
// held before are released ahead of the memory check, so a refused or cancelled pass leaves none
// stored.
void GQI::computeAllSamplesGQI(const std::vector<glm::vec3>& directions)
{
    std::printf("GQI::computeAllSamplesGQI -> ODFs on %zu directions\n", directions.size());
    const auto start = std::chrono::steady_clock::now();
    // A new pass replaces the previous ODFs only when it completes.
    m_odfs.reset();
    m_odfSize = 0;
    setTransformGQI(directions);
    volumeBuffers();

    const std::size_t n = getVoxelCount();
    const auto R = unsigned(directions.size());
    // Linux grants a block larger than the machine's memory and ends the
    // process once its pages are touched: the size is compared first.
    if (const std::string refusal = feln::memory::shortage(
            bytesNeeded(n, R), "the orientation distribution functions of this series on " + std::to_string(R) +
                                   " directions");
        !refusal.empty())
        throw std::runtime_error(refusal);
    ODFBlock odfs(allocateODFBlock(n * R));
    std::unique_ptr<float[]> gfa(new float[n]);

    // Rounds up: 100 voxels make 4 blocks, the last starting at voxel 96 with a count of 4.
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    std::atomic<std::size_t> processed{0};
    ParallelExceptionCapture capture;
#pragma omp parallel
    {
        // One per thread, reused for all its blocks, which saves allocating for each.
        BlockScratch scratch;
#pragma omp for schedule(static)
        for (long block = 0; block < long(blocks); ++block)
        {
            // An exception may not leave an OpenMP loop body, so the work runs inside capture and
            // rethrow() follows after the region. Each block writes only its own part of odfs and
            // gfa, and no lock is needed.
            capture.run([&] {
                stopIfCancelled();
                const std::size_t first = std::size_t(block) * kBlock;
                const std::size_t count = std::min(kBlock, n - first);
                float* out = odfs.get() + first * R;
                computeODFBlock(first, count, out, gfa.get() + first, scratch);
                reportProgress(processed, count, n, start, "computeAllSamplesGQI");
            });
        }
    }
    // Has to come before the results are stored, so that a failed pass does not publish
    // half-filled arrays.
    capture.rethrow();

    // GFA over the volume to [0, 1]. A volume of one GFA value has no range
    // to stretch and keeps its values.
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::min();
    for (std::size_t v = 0; v < n; ++v)
    {
        lo = std::min(lo, gfa[v]);
        hi = std::max(hi, gfa[v]);
    }
    if (hi - lo > 0.0f)
    {
        const float range = hi - lo;
        // GFA values of 0.1, 0.3 and 0.5 become 0, 0.5 and 1, so they are relative to this volume.
        for (std::size_t v = 0; v < n; ++v)
            gfa[v] = (gfa[v] - lo) / range;
    }

    m_odfs = std::move(odfs);
    m_odfSize = R;
    // Until getVolumeGFA has been called the array belongs to this object and can be replaced.
    // After that it belongs to the shared image, and whoever holds the image should see the new
    // values.
    if (!m_volumeGFA)
    {
        m_gfaOwned = std::move(gfa);
        m_gfa = m_gfaOwned.get();
    }
    else
    {
        // The shared image keeps its array: refresh its values in place.
        std::copy(gfa.get(), gfa.get() + n, m_gfa);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    std::printf("GQI::computeAllSamplesGQI -> done in %lld s\n", static_cast<long long>(seconds.count()));
}

// Finds the directions where the ODF is no lower than at any neighbour, strongest first. odf must
// hold one value per sampling direction. Each peak stands for its opposite as well.
std::vector<glm::vec3> GQI::computePeaks(const float* odf) const
{
    const unsigned int R = unsigned(m_samplingDirections.size());
    std::vector<unsigned int> candidates;
    for (unsigned int i = 0; i < R; ++i)
    {
        bool peak = true;
        // Equal neighbours do not rule each other out, so a plateau gives several candidates.
        // Written as a negated comparison, the test also rejects a candidate beside a NaN.
        for (unsigned int k : m_neighborLists[i])
            if (!(odf[k] <= odf[i]))
            {
                peak = false;
                break;
            }
        if (peak)
            candidates.push_back(i);
    }
    std::vector<glm::vec3> peaks;
    // When half of the directions or more are candidates the ODF has no shape. An all-zero ODF
    // makes each direction a candidate and ends here without peaks.
    if (candidates.size() >= R / 2)
        return peaks;
    // Sorts by falling value. The lists are short, so a simple exchange sort is enough.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        for (std::size_t j = i + 1; j < candidates.size(); ++j)
            if (odf[candidates[j]] > odf[candidates[i]])
                std::swap(candidates[i], candidates[j]);
    if (candidates.empty())
        return peaks;
    const float threshold = m_peakRatio * odf[candidates[0]];
    for (unsigned int c : candidates)
    {
        // The candidates are sorted, so the first one below the threshold ends the search. With a
        // ratio of 0.5 and a top value of 1, a candidate at 0.4 and all after it are left out.
        if (!(odf[c] >= threshold) || peaks.size() >= m_maxPeaks)
            break;
        peaks.push_back(m_samplingDirections[c]);
    }
    return peaks;
}

// Fills the peak list once; further calls return at once. Stored ODFs are searched directly.
// Without them, each block's ODFs are computed, searched and overwritten by the next, so memory
// for the whole volume is not needed, and the GFA is stored along the way.
void GQI::computeAllSamplesPeaks()
{
    if (m_peaksComputed)
        return;
    const std::size_t n = getVoxelCount();
    const unsigned int R = unsigned(m_samplingDirections.size());
    // The neighbour lists are numbered by sampling direction, so ODFs on other directions would
    // give meaningless peaks.
    if (m_odfs && (!m_transformOnSamplingDirections || m_odfSize != R))
        throw std::logic_error("GQI::computeAllSamplesPeaks: the stored ODFs are not on the sampling directions");
    std::printf("GQI::computeAllSamplesPeaks -> peaks of %zu voxels\n", n);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<glm::vec3>> peakList(n);
    std::atomic<std::size_t> processed{0};
    ParallelExceptionCapture capture;

    if (m_odfs)
    {
        // Each thread adds its voxels to the shared count in batches: one
        // atomic add per voxel from every thread kept the count's cache line
        // moving between the cores.
        constexpr std::size_t kCountBatch = 256;
#pragma omp parallel
        {
            // Private to each thread. A thread with 1000 voxels reports three batches of 256 and
            // has 232 left for the call after the loop.
            std::size_t pending = 0;
#pragma omp for schedule(static)
            for (long v = 0; v < long(n); ++v)
            {
                capture.run([&] {
                    peakList[std::size_t(v)] = computePeaks(m_odfs.get() + std::size_t(v) * R);
                    if (++pending == kCountBatch)
                    {
                        // Cancelling is checked once per batch, since asking at every voxel would
                        // cost time for no gain.
                        stopIfCancelled();
                        reportProgress(processed, pending, n, start, "computeAllSamplesPeaks");
                        pending = 0;
                    }
                });
            }
            if (pending > 0)
                capture.run([&] { reportProgress(processed, pending, n, start, "computeAllSamplesPeaks"); });
        }
        capture.rethrow();
    }
    else
    {
        volumeBuffers();
        std::unique_ptr<float[]> gfa(new float[n]);
        const std::size_t blocks = (n + kBlock - 1) / kBlock;
#pragma omp parallel
        {
            BlockScratch scratch;
            // Holds one block's ODFs and keeps its memory from block to block.
            std::vector<float> odfs;
#pragma omp for schedule(static)
            for (long block = 0; block < long(blocks); ++block)
            {
                capture.run([&] {
                    stopIfCancelled();
                    const std::size_t first = std::size_t(block) * kBlock;
                    const std::size_t count = std::min(kBlock, n - first);
                    odfs.resize(count * R);
                    computeODFBlock(first, count, odfs.data(), gfa.get() + first, scratch);
                    for (std::size_t b = 0; b < count; ++b)
                        peakList[first + b] = computePeaks(odfs.data() + b * R);
                    reportProgress(processed, count, n, start, "computeAllSamplesPeaks");
                });
            }
        }
        capture.rethrow();
        if (m_volumeGFA)
            std::copy(gfa.get(), gfa.get() + n, m_gfa);
        else
        {
            m_gfaOwned = std::move(gfa);
            m_gfa = m_gfaOwned.get();
        }
    }
    // Reached only when no thread has failed or been stopped. After a cancelled pass
    // m_peaksComputed is still false, and a later call starts over.
    m_peakList = std::move(peakList);
    m_peaksComputed = true;
}

// Returns a pointer into the stored block, valid until the next computeAllSamplesGQI or the end of
// this object. It points to m_odfSize values. Null when no ODFs are stored or the voxel lies
// outside the volume.
const float* GQI::getVoxelODF(unsigned int voxel) const
{
    if (!m_odfs || voxel >= getVoxelCount())
        return nullptr;
    return m_odfs.get() + std::size_t(voxel) * m_odfSize;
}

const float* GQI::getVoxelODF(int voxel) const
{
    return voxel < 0 ? nullptr : getVoxelODF(unsigned(voxel));
}

float GQI::getVoxelGFA(int voxel) const
{
    if (!m_gfa || voxel < 0 || std::size_t(voxel) >= getVoxelCount())
        return 0.0f;
    return m_gfa[voxel];
}

// The first call after a computation hands the GFA array to a shared image; later calls return the
// same image. m_gfa goes on pointing at that array, so reading and refreshing still work. Null
// before any GFA exists.
std::shared_ptr<GrayscaleImage3DFloat> GQI::getVolumeGFA()
{
    if (!m_volumeGFA && m_gfaOwned)
        m_volumeGFA = std::make_shared<GrayscaleImage3DFloat>(std::move(m_gfaOwned), m_volumeDims[0], m_volumeDims[1],
                                                              m_volumeDims[2]);
    return m_volumeGFA;
}

// Three floats per voxel: the absolute components of the strongest peak, scaled by GFA. A peak of
// (0.6, 0, -0.8) with GFA 0.5 gives 0.3, 0, 0.4. The sign is dropped because a peak and its
// opposite mean the same; voxels without peaks are black.
std::unique_ptr<float[]> GQI::getColorCodedGFA() const
{
    if (!m_peaksComputed || !m_gfa)
    {
        std::cerr << "Peak List not computed!" << std::endl;
        return nullptr;
    }
    const std::size_t n = getVoxelCount();
    std::unique_ptr<float[]> colours(new float[3 * n]);
    for (std::size_t v = 0; v < n; ++v)
    {
        const std::vector<glm::vec3>& peaks = m_peakList[v];
        const glm::vec3 p = peaks.empty() ? glm::vec3(0.0f) : glm::abs(peaks.front()) * m_gfa[v];
        colours[3 * v] = p.x;
        colours[3 * v + 1] = p.y;
        colours[3 * v + 2] = p.z;
    }
    return colours;
}

const std::vector<glm::vec3>& GQI::getPeakList(int voxel) const
{
    // Gives the method something lasting to refer to when there is no list to return.
    static const std::vector<glm::vec3> none;
    if (!m_peaksComputed)
    {
        std::cerr << "Peak List not computed!" << std::endl;
        return none;
    }
    if (voxel < 0 || std::size_t(voxel) >= m_peakList.size())
        return none;
    return m_peakList[std::size_t(voxel)];
}

// Valid levels run from 0 to the resolution given to the constructor. A level beyond that is
// logged with the name of the calling method, and the caller returns an empty result.
bool GQI::reportLevel(unsigned int icoResIndex, const char* operation) const
{
    if (icoResIndex < m_indexBufferSet.size())
        return true;
    std::cerr << "In function " << kSourcePath << "::" << operation << ", the variable icoResIndex = " << icoResIndex
              << " is higher than the size of m_indexBufferSet" << std::endl;
    return false;
}

std::vector<unsigned int> GQI::getIndexBuffer(unsigned int icoResIndex) const
{
    if (!reportLevel(icoResIndex, "getIndexBuffer"))
        return {};
    return m_indexBufferSet[icoResIndex].indexBuffer;
}

// The number of leading mesh vertices that the level's index buffer uses: 12 for level 0, 42 for
// level 1.
unsigned int GQI::getMeshSubsetVerticesAmount(unsigned int icoResIndex) const
{
    if (!reportLevel(icoResIndex, "getMeshSubsetVerticesAmount"))
        return 0;
    return m_indexBufferSet[icoResIndex].verticesAmount;
}
