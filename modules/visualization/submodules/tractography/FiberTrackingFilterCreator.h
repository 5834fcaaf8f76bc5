#pragma once

#include <memory>
#include <vector>

class felnDiffAcquisition;

/// The voxels of a bundle's NOT or AND regions as the tracker takes them.
/// No state between calls, no OpenGL.
class FiberTrackingFilterCreator
{
public:
    /// Voxel triples (x, y, z) of all regions back to back, and per region one
    /// less than the number of its triples.
    struct _filter_buffer
    {
        std::vector<int> voxels;
        std::vector<int> regionSizes;
        unsigned numVoxels = 0;
        unsigned numRegions = 0;
    };

    FiberTrackingFilterCreator() = default;

    /// Copies the triples (each value reduced to its low 16 bits, read as
    /// unsigned: voxel coordinates are below 65536) and the region sizes. The
    /// acquisition does not affect the result. A trailing incomplete triple is
    /// dropped.
    std::shared_ptr<_filter_buffer> createFilterFromVoxelIndices(felnDiffAcquisition& acquisition,
                                                                 std::vector<int> voxels,
                                                                 std::vector<int> regionSizes);
};
