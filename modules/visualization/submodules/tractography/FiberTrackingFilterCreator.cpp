/*
 * Packs region voxels and region sizes into a shared buffer for the tracker, keeping whole triples
 * only; 7 values give 2 triples.
 */
#include "modules/visualization/submodules/tractography/FiberTrackingFilterCreator.h"

#include <iostream>

std::shared_ptr<FiberTrackingFilterCreator::_filter_buffer>
FiberTrackingFilterCreator::createFilterFromVoxelIndices(felnDiffAcquisition& /*acquisition*/, std::vector<int> voxels,
                                                         std::vector<int> regionSizes)
{
    auto buffer = std::make_shared<_filter_buffer>();
    const size_t triples = voxels.size() / 3;
    std::cout << "num_filter_points " << triples << std::endl;
    buffer->voxels.resize(3 * triples);
    // Going through unsigned makes negative input well defined: -1 becomes 65535, and 65537 wraps
    // to 1.
    for (size_t i = 0; i < 3 * triples; ++i)
        buffer->voxels[i] = int(unsigned(voxels[i]) & 0xFFFFu);
    buffer->regionSizes = std::move(regionSizes);
    buffer->numVoxels = unsigned(triples);
    buffer->numRegions = unsigned(buffer->regionSizes.size());
    return buffer;
}
