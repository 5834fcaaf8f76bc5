/*
 * Converts gradient directions by negating x when the determinant is positive.
 */
#include "acquisitions/model/FslBvecConvention.h"

namespace fslbvec
{

bool negatesX(double voxelToWorldDeterminant)
{
    // A determinant of exactly 0 counts as not negated.
    return voxelToWorldDeterminant > 0.0;
}

void fileToVoxelAxes(const float fileDirection[3], double voxelToWorldDeterminant, float voxelAxes[3])
{
    // Adding 0 turns the -0 of a negated 0 into 0.
    voxelAxes[0] = negatesX(voxelToWorldDeterminant) ? -fileDirection[0] + 0.0f : fileDirection[0];
    voxelAxes[1] = fileDirection[1];
    voxelAxes[2] = fileDirection[2];
}

void voxelAxesToFile(const float voxelAxes[3], double voxelToWorldDeterminant, float fileDirection[3])
{
    // Negating twice restores x, so one function serves both ways: with determinant 8, (0.6, 0,
    // 0.8) becomes (-0.6, 0, 0.8) and back.
    fileToVoxelAxes(voxelAxes, voxelToWorldDeterminant, fileDirection);
}

} // namespace fslbvec
