#pragma once

#include <functional>
#include <string>
#include <utility>

class felnAcquisitionAbstract;
class felnDiffAcquisition;
class felnNiftiReader;

/// Loads a 4-D NIfTI diffusion series with its FSL b-value and b-vector files
/// into a felnDiffAcquisition: one 16-bit volume per measurement in L, P, S
/// voxel order, each marked b0 or diffusion-weighted, with the gradient
/// directions of the weighted volumes turned onto the reoriented voxel axes.
/// The b-vector file is read in FSL's convention (fslbvec::fileToVoxelAxes:
/// x negated for an image whose voxel-to-world determinant is positive).
class NiftiFileLoaderDiffusionAcquisition
{
public:
    /// A new felnDiffAcquisition owned by the caller, or null on failure.
    felnAcquisitionAbstract* loadImage(std::string path);

    /// Builds the series from a reader whose load succeeded; T is the element
    /// type of the file's datatype.
    template <typename T>
    felnAcquisitionAbstract* extractDiffusionImage(felnNiftiReader& reader, std::string& path);

    /// Reads "<name>.bval" and "<name>.bvec" beside a ".nii" path (else the
    /// path followed by ".bval" and ".bvec"): one b-value (s/mm^2) per volume,
    /// and three rows (x, y, z) of one number per volume, or one line of three
    /// numbers per volume (told apart by the line shape). Sets b-values,
    /// directions as the file gives them, the b0/weighted flags and counts.
    /// False, with the reason on standard error, when a file cannot be opened,
    /// holds a token that is not a number, or holds another count of b-values
    /// or directions than there are volumes (both counts are named), or when
    /// a volume weighted beyond b = 50 s/mm^2 has the direction 0 0 0.
    /// Directions whose length is not 1 are read as b |g|^2 along g / |g| by
    /// every model, which a line on standard output says.
    bool loadBvalsAndBvecs(felnDiffAcquisition* acquisition, std::string path);

    /// Replaces the direction g of every volume with b >= 1 and g != 0 by
    /// M g, M given row-major; directions are not normalised.
    void recalculateGradients(felnDiffAcquisition* acquisition, const float matrix[9]);

    /// Brings every volume to L, P, S order from the series' geometry, then
    /// takes over the reoriented geometry.
    void reorientVolumes(felnDiffAcquisition* acquisition);

    /// Why the last loadImage (or loadBvalsAndBvecs) failed, as printed; empty
    /// when the file was not a 4-D NIfTI-1 series (or nothing failed).
    const std::string& getError() const { return m_error; }

    /// Asked between blocks of voxels while a file is read (from any thread);
    /// once it says yes the reading stops and the load fails.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    /// True when the last load failed because a gradient file could not be opened.
    bool missedGradientFile() const { return m_missedGradientFile; }

private:
    std::string m_error;
    std::function<bool()> m_cancelled;
    bool m_missedGradientFile = false;
};
