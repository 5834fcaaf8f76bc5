#pragma once

#include <Eigen/Dense>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class felnDiffAcquisition;
class GrayscaleImage3DFloat;

/// Generalized q-sampling imaging (Yeh et al., 2010) of one diffusion series.
///
/// For every voxel v the orientation distribution function (ODF) is sampled
/// on the directions u_j of a subdivided icosahedron as
///     p_j = sum_k sinc(sqrt(0.01506 b_k) * lambda * (g_k . u_j)) * S_k(v),
/// (k over the weighted volumes), then scaled by its largest positive value
/// and stretched to [0, 1]; up to three peak directions per voxel derive from
/// that. The generalized FA (GFA: standard deviation over root mean square)
/// is taken from the ODF before the stretch, with the unweighted volumes
/// added at sinc(0) = 1 as in standard q-sampling, and is then normalised over
/// the volume; a colour-coded GFA combines it with the strongest peak.
///
/// Sphere meshes: level l of an icosahedron subdivided L times has
/// 12, 42, 162, 642 or 2562 unit vertices (l = 0 ... 4). Vertices 2k and 2k+1
/// are antipodal, the even one with x >= 0, and the vertices of level l are
/// the first ones of every finer level. Sampling direction j is vertex 2j; it
/// stands for the pair (2j, 2j+1), so R = N_L / 2 directions.
///
/// Every volume of the series enters the transform with the unit direction
/// g / |g| of its gradient g and the b-value b |g|^2, as the tensor fit reads
/// the pair; a volume whose b |g|^2 is below 5 s/mm^2 (b0 entries, no
/// direction, broken entries) has a zero column. Voxel v = x + X (y + Y z) reads the 16-bit buffers of the series.
///
/// Usage: construct, computeAllSamplesGQI(), computeAllSamplesPeaks(), then
/// read. The passes are OpenMP loops over the voxels; they throw
/// std::bad_alloc when memory runs out and leave the object without ODFs.
class GQI
{
public:
    /// One level of the sphere meshes: its triangles (three corners each,
    /// indices into getBaseDirections()) and its number of vertices.
    struct mesh_subset_property
    {
        std::vector<unsigned int> indexBuffer;
        unsigned int verticesAmount = 0;
    };

    /// Subdivision levels offered: 0 ... kMaxResolution.
    static constexpr int kMaxResolution = 4;

    /// Thrown by a pass whose cancel check said yes; the object keeps what
    /// it had before that pass.
    struct Cancelled : std::runtime_error
    {
        Cancelled() : std::runtime_error("GQI: the computation was cancelled") {}
    };

    /// Reads the gradient table and the dimensions and builds the meshes, the
    /// transform and the neighbour relation. Throws std::invalid_argument for
    /// a null acquisition, a level outside 0 ... kMaxResolution or a series
    /// without volumes.
    GQI(felnDiffAcquisition* acquisition, int icoResolution);
    ~GQI();

    GQI(const GQI&) = delete;
    GQI& operator=(const GQI&) = delete;

    /// ODFs and GFA of every voxel on the sampling directions, GFA
    /// normalised over the volume.
    void computeAllSamplesGQI();
    /// The same on other directions (the peak pass then needs the ODFs on the
    /// sampling directions and refuses these).
    void computeAllSamplesGQI(const std::vector<glm::vec3>& directions);
    /// Peak lists of every voxel; does nothing when they exist.
    void computeAllSamplesPeaks();

    /// Asked by the passes between blocks of voxels, from their threads (may
    /// be empty); once it says yes the pass throws Cancelled.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    /// Bytes a pass over the whole volume keeps (ODFs on `directions`
    /// directions, GFA, peak lists), which the ODF pass compares with the
    /// memory available before it starts.
    static std::size_t bytesNeeded(std::size_t voxels, std::size_t directions);

    /// ODF of one voxel on the current transform's directions, in a new array.
    std::unique_ptr<float[]> computeODF(unsigned int voxel) const;
    /// Peak directions of one ODF on the sampling directions, strongest first.
    std::vector<glm::vec3> computePeaks(const float* odf) const;

    // Construction steps, public for the tests of the sphere meshes.
    void setTransformGQI(const std::vector<glm::vec3>& directions);
    void generateIcoCoordsMeshSphere();
    static bool AlignEvenMesh(std::vector<glm::vec3>& vertices, std::vector<unsigned int>& indices);
    static void shrinkVec3(std::vector<glm::vec3>& vertices, std::vector<unsigned int>& indices, bool verbose);
    void SetPeaksNeighborRelation();

    std::vector<glm::vec3> getBaseDirections() const { return m_baseDirections; }
    const std::vector<glm::vec3>& getSamplingDirections() const { return m_samplingDirections; }
    int getIcoResolution() const { return m_icoResolution; }
    unsigned int getNumGradients() const { return m_numGradients; }
    const std::vector<glm::vec3>& getGradientDirections() const { return m_gradientDirections; }
    const std::vector<float>& getBValuesUsed() const { return m_bValues; }
    const Eigen::MatrixXd& getTransform() const { return m_transform; }
    /// Sampling-length factor of the transform: 1.7507044 up to 100 weighted
    /// volumes, 1.5915494 from 101 on.
    double getSamplingLength() const { return m_samplingLength; }
    bool areNeighbors(unsigned int a, unsigned int b) const;
    const std::vector<int>& getNeighborCounts() const { return m_neighborCount; }

    /// Null before the ODF pass or for a voxel outside the volume.
    const float* getVoxelODF(int voxel) const;
    const float* getVoxelODF(unsigned int voxel) const;
    /// Number of values of each stored ODF (0 before the ODF pass).
    unsigned int getODFSize() const { return m_odfSize; }
    bool hasODFs() const { return m_odfs != nullptr; }
    /// 0 before a pass computed it or for a voxel outside the volume.
    float getVoxelGFA(int voxel) const;
    /// The GFA as a volume over this object's array; created on the first call
    /// (null before a pass computed the GFA), the same image afterwards.
    std::shared_ptr<GrayscaleImage3DFloat> getVolumeGFA();
    /// New array of 3 floats per voxel (|p.x| g, |p.y| g, |p.z| g) with p the
    /// strongest peak and g the GFA; (0, 0, 0) without peaks. Empty (with a
    /// diagnostic) before the peak pass.
    std::unique_ptr<float[]> getColorCodedGFA() const;
    /// The voxel's peaks; empty, with a diagnostic, before the peak pass.
    const std::vector<glm::vec3>& getPeakList(int voxel) const;
    bool arePeaksComputed() const { return m_peaksComputed; }

    /// A copy of level icoResIndex's triangle list; empty, with a diagnostic,
    /// for a level beyond the last.
    std::vector<unsigned int> getIndexBuffer(unsigned int icoResIndex) const;
    /// Level icoResIndex's vertex count; 0, with a diagnostic, beyond the last.
    unsigned int getMeshSubsetVerticesAmount(unsigned int icoResIndex) const;
    unsigned int getIndexBufferSetSize() const { return static_cast<unsigned int>(m_indexBufferSet.size()); }

    const unsigned int* getVolumeDims() const { return m_volumeDims; }
    std::size_t getVoxelCount() const { return std::size_t(m_volumeDims[0]) * m_volumeDims[1] * m_volumeDims[2]; }

    /// GFA (standard deviation over root mean square) of r values; 0 when
    /// their mean is below 1e-4.
    static float odfGFA(const float* odf, unsigned int r);

private:
    /// Per-thread buffers of one block of voxels.
    struct BlockScratch
    {
        std::vector<double> measures; // G x kBlock, the block's voxels along each row
        std::vector<double> projections;
        std::vector<float> unstretched; // one ODF before the stretch, for its GFA
    };
    /// ODFs of voxels [first, first + count) into out (count rows of R
    /// floats) and, unless gfa is null, their GFA into gfa[0 ... count);
    /// count is at most one block.
    void computeODFBlock(std::size_t first, std::size_t count, float* out, float* gfa, BlockScratch& scratch) const;
    std::vector<const unsigned short*> volumeBuffers() const;
    bool reportLevel(unsigned int icoResIndex, const char* operation) const;
    /// Throws Cancelled when the cancel check says yes.
    void stopIfCancelled() const;

    felnDiffAcquisition* m_acquisition = nullptr;
    int m_icoResolution = 0;
    std::vector<glm::vec3> m_baseDirections;
    std::vector<glm::vec3> m_samplingDirections;
    std::vector<unsigned char> m_neighborRelation; // R x R, row-major
    std::vector<int> m_neighborCount;
    std::vector<std::vector<unsigned int>> m_neighborLists; // the same relation, per direction
    std::vector<glm::vec3> m_gradientDirections;
    std::vector<float> m_bValues;
    unsigned int m_volumeDims[3] = {0, 0, 0};
    unsigned int m_numGradients = 0;
    unsigned int m_numWeighted = 0;
    double m_samplingLength = 0.0;
    Eigen::MatrixXd m_transform;
    std::vector<double> m_transformRows; // the same, row after row
    bool m_transformOnSamplingDirections = true;
    unsigned int m_maxPeaks = 3;
    float m_peakRatio = 0.5f;
    std::vector<std::vector<glm::vec3>> m_peakList;
    bool m_peaksComputed = false;
    std::vector<mesh_subset_property> m_indexBufferSet;
    struct FreeBlock
    {
        void operator()(float* block) const { std::free(block); }
    };
    using ODFBlock = std::unique_ptr<float[], FreeBlock>;
    /// All ODFs in one block, voxel after voxel (m_odfSize floats each).
    ODFBlock m_odfs;
    unsigned int m_odfSize = 0;
    /// Owned here until getVolumeGFA hands it to the shared image.
    std::unique_ptr<float[]> m_gfaOwned;
    float* m_gfa = nullptr;
    std::shared_ptr<GrayscaleImage3DFloat> m_volumeGFA;
    std::vector<unsigned int> m_indexBuffer;
    std::function<bool()> m_cancelled;
};
