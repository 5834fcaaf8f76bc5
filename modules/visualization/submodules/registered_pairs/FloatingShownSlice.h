#pragma once

#include <glm/vec3.hpp>

/// The slice of its own volume that a floating 2D view shows, and the
/// left-right order it shows it in. The view draws a plane given by the
/// floating volume's texture coordinates of its four corners (upper right,
/// upper left, lower left, lower right, as Model2DSlice gives them); the slice
/// is the one of the floating volume's voxels that holds the plane's centre,
/// along the view's own axis (z axial, y coronal, x sagittal), numbered as the
/// captions number slices; the order is radiological when the view's left to
/// right runs along the floating volume's x (axial, coronal) or y (sagittal).
struct FloatingShownSlice
{
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };

    unsigned int slice = 0; ///< 1-based, as Model2DSlice::VIEW_ORDER numbers it; 0 without voxels
    bool radiological = true;

    /// `voxels` is the floating volume's voxel count along the view's axis.
    static FloatingShownSlice of(View view, const glm::vec3 corners[4], unsigned int voxels);
};
