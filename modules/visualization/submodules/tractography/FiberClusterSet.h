#pragma once

#include "modules/visualization/submodules/tractography/FiberCluster.h"

#include <memory>
#include <string>
#include <vector>

/// The fibers of one bundle: its clusters in creation order, the physical
/// extent of the tensor volume (millimetres per axis, set by the tracker) and
/// the orientation of exported files. Shared by the bundle record, the tracker
/// of the run that made it and the fiber renderer. GUI thread only; read-back
/// and export need the context of the clusters' buffers current (clusters
/// that already hold a CPU copy need none).
class FiberClusterSet
{
public:
    enum Orientation : int32_t
    {
        RAS = 0,
        LPS = 1
    };

    FiberClusterSet();

    size_t size() const { return m_clusters.size(); }
    void add(std::shared_ptr<FiberCluster> cluster) { m_clusters.push_back(std::move(cluster)); }
    /// The cluster at i (the set keeps ownership); throws std::out_of_range
    /// for i not below size().
    FiberCluster* operator[](unsigned i) const;

    void setPhysicalDimension(const float* xyz);
    const float* getPhysicalDimension() const { return m_physicalDimension; }
    void setOutputFileOrientation(Orientation orientation) { m_orientation = orientation; }
    Orientation getOutputFileOrientation() const { return m_orientation; }

    /// Finds the host's byte order (and says it on standard output).
    void checkEndianess();
    bool isHostBigEndian() const { return m_hostBigEndian; }
    /// Copies four bytes, in big-endian order whatever the host's order.
    void toBigEndian(unsigned char* dst, const unsigned char* src) const;

    /// Copies the vertices of every cluster that has them on the GPU only into
    /// its CPU copy; clusters that have a CPU copy are left alone. False when
    /// a buffer could not be read (that cluster keeps no CPU copy).
    bool retrieveFibersFromGPU();

    /// Writes the bundle as legacy VTK binary polydata (big-endian) to base
    /// followed by "_RAS.vtk" or "_LPS.vtk", each pair of halves joined into
    /// one polyline, coordinates in millimetres from the volume's corner (x and
    /// y negated for RAS). A set without clusters writes nothing and succeeds.
    /// On failure returns false with the reason in `error` (when given), in
    /// the user's words (the line on standard output also names the class
    /// and operation); a file that could not be written completely is removed.
    bool saveFibers(const std::string& base, std::string* error = nullptr);

    /// The bytes saveFibers writes, for a caller that writes them together
    /// with other files; empty (and true) for a set without clusters. False,
    /// with the reason in `error` (when given), as saveFibers refuses.
    bool fibersFile(const std::string& base, std::string& bytes, std::string* error = nullptr);

    /// The name saveFibers writes for `base`.
    std::string fileNameFor(const std::string& base) const;

private:
    std::vector<std::shared_ptr<FiberCluster>> m_clusters;
    float m_physicalDimension[3] = {0.0f, 0.0f, 0.0f};
    Orientation m_orientation = LPS;
    bool m_hostBigEndian = false;
};
