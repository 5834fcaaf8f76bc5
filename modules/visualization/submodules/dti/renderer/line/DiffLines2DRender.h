#pragma once

#include "modules/visualization/submodules/dti/renderer/line/DiffLinesBaseRender.h"

/// Peak lines over a 2D slice, placed like the superquadric glyphs of the view.
class DiffLines2DRender : public DiffLinesBaseRender
{
public:
    enum VIEW
    {
        SAGITTAL = 0,
        CORONAL = 1,
        AXIAL = 2
    };

    DiffLines2DRender(const DTI* dti, felnDiffAcquisition* acquisition, VIEW view, const float* scaleFactors);

    void initialize() override;
    /// Voxel extents: scale factor / dimension per axis.
    void setVoxelDim(felnDiffAcquisition* acquisition) override;
    void setReorientMatrixPoint() override;

    void toRAS();
    void toLAS();
    void setAxialViewRAS();
    void setCoronalViewRAS();
    void setSagittalViewRAS();
    void setAxialViewLAS();
    void setCoronalViewLAS();
    void setSagittalViewLAS();

    bool isNeurological() const { return m_order == 1; }

private:
    void setViewMatrices(bool neurological);

    VIEW m_view;
    int m_order = 0;
    glm::mat4 m_rotation{1.0f};
    glm::mat4 m_scale{1.0f};
    glm::mat4 m_centring{1.0f};
};
