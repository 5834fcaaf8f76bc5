#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class DTI;

/// Seed points of a tracking run, in texture units of the tensor volume
/// (voxel i of an axis of D voxels has its centre at (i + 0.5) / D), four
/// floats each: x, y, z and the direction code w. Seeds come in pairs at one
/// position: w = +c then -c (whole brain, c = 1) or -c then +c (ROI seeds, c
/// the plane code of the region: 3 sagittal, 2 coronal, 1 axial). The trackers
/// read the plane from |w| and the direction from its sign.
///
/// No state between calls, no OpenGL; runs on the caller's thread.
class FiberTrackingSeedCreator
{
public:
    /// The seed array (4 floats per seed, owned by the buffer) and the number
    /// of seeds the tracker uses; the array may hold room for more.
    struct _seed_buffer
    {
        std::unique_ptr<float[]> seeds;
        unsigned numSeeds = 0;
    };

    FiberTrackingSeedCreator() = default;

    /// 27 positions (a third of a voxel apart) in every voxel whose FA is
    /// strictly above seedFA, each emitted twice (w = +1, -1). A field too
    /// large for one seed array gives an empty buffer and a message.
    _seed_buffer createSeedsFromWholeBrain(const DTI* dti, float seedFA);

    /// 45 positions in every listed voxel whose FA is strictly above seedFA,
    /// each twice. The list holds 0-based voxel triples; a triple whose three
    /// values are all below -0.5 is a plane marker (-3 sagittal, -2 coronal,
    /// -1 axial) for the voxels after it. Voxels outside the field are skipped
    /// with a message.
    std::shared_ptr<_seed_buffer> createSeedsFromVoxelIndices(const DTI* dti, float seedFA, std::vector<int> voxels);
};
