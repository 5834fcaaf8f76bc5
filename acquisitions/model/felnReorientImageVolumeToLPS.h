#pragma once

class felnAcquisition;
class felnDiffAcquisition;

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

    /// Reorients every volume of a diffusion series in its own buffer, each
    /// from the series' geometry as read (so all end in the same voxel order),
    /// then gives the series the reoriented dimensions, spacing, direction
    /// cosines and origin. A series without volumes is left as it is.
    static void reorient(felnDiffAcquisition* series);

    /// The series' geometry (dimensions, origin, spacing, direction cosines,
    /// bits allocated, per-volume bytes) onto a scratch volume, and back.
    static void copySeriesGeometry(const felnDiffAcquisition& from, felnAcquisition& to);
    static void takeSeriesGeometry(const felnAcquisition& from, felnDiffAcquisition& to);

    /// Replaces the direction g of every volume with b > 0 and g != 0 by M g
    /// (row r of M times g, summed in double precision); not normalised. With
    /// M the series' direction cosines this turns patient-axis directions
    /// onto its voxel axes.
    static void turnGradients(felnDiffAcquisition* series, const double matrix[3][3]);
};
