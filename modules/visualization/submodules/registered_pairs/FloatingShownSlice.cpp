#include "modules/visualization/submodules/registered_pairs/FloatingShownSlice.h"

#include <algorithm>
#include <cmath>

FloatingShownSlice FloatingShownSlice::of(View view, const glm::vec3 corners[4], unsigned int voxels)
{
    FloatingShownSlice shown;
    // Upper left to upper right: the view's left-right direction.
    const glm::vec3 across = corners[0] - corners[1];
    shown.radiological = (view == SAGITTAL ? across.y : across.x) >= 0.0f;
    if (voxels == 0)
        return shown;
    const glm::vec3 centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0f;
    const float along = view == AXIAL ? centre.z : view == CORONAL ? centre.y : centre.x;
    // Voxel i spans texture coordinates i / n to (i + 1) / n; a centre outside
    // the volume takes its nearest edge slice.
    const double index = std::isfinite(along) ? std::floor(static_cast<double>(along) * voxels) : 0.0;
    const unsigned int volumeSlice =
        static_cast<unsigned int>(std::clamp(index, 0.0, static_cast<double>(voxels - 1))) + 1;
    // The views' numbering: coronal slices count against the volume's y axis,
    // sagittal ones against its x axis in neurological order.
    const bool countedBack = view == CORONAL || (view == SAGITTAL && !shown.radiological);
    shown.slice = countedBack ? voxels + 1 - volumeSlice : volumeSlice;
    return shown;
}
