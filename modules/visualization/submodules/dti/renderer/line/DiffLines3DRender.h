#pragma once

#include "modules/visualization/submodules/dti/renderer/line/DiffLinesBaseRender.h"

/// Peak lines on the voxels that the 3D ray caster shows: the glyph
/// positions are normalized volume coordinates.
class DiffLines3DRender : public DiffLinesBaseRender
{
public:
    DiffLines3DRender(const DTI* dti, felnDiffAcquisition* acquisition, const float* scaleFactors);

    void initialize() override;
    /// Voxel extents: 1 / dimension per axis.
    void setVoxelDim(felnDiffAcquisition* acquisition) override;
    void setReorientMatrixPoint() override;
    /// Normalized volume coordinates into the 3D view box.
    glm::mat4 setAxialPointMatrix() const;
};
