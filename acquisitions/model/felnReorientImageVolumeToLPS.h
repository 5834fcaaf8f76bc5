#pragma once

class felnAcquisition;

/// Brings a volume to L, P, S voxel order (axis 0 toward patient left,
/// axis 1 toward posterior, axis 2 toward superior).
///
/// Decides from the dominant component of each direction-cosine row, so an
/// oblique volume is only brought to the nearest axis order, never resampled.
class felnReorientImageVolumeToLPS
{
public:
    /// Reverses the voxel axes that point the wrong way and permutes the axes
    /// into L, P, S order, in place: voxels (8- or 16-bit by bits allocated),
    /// dimensions, spacing, direction cosines, and the origin, which follows
    /// every reversal to the new first voxel. Returns 1.
    static int reorient(felnAcquisition* acquisition);
};
