/*
 * Builds a borrowed view of a diffusion acquisition and decides whether the tensor fit may use it.
 * Counts and buffer length are checked before the volume pointers are collected, b-values and
 * gradients are copied, and validate() has the last word. Volumes and mask stay plain pointers, so
 * the data behind them has to outlive the view.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/DiffusionSeries.h"

#include "acquisitions/model/felnDiffAcquisition.h"

#include <memory>

std::string DiffusionSeries::validate() const
{
    if (dimensions[0] == 0 || dimensions[1] == 0 || dimensions[2] == 0)
        return "The diffusion series has no voxels!";
    // The product is formed in 64 bits because voxelCount() would wrap: 65535 x 65535 x 2 is
    // 8589672450, over the limit.
    if (uint64_t(dimensions[0]) * dimensions[1] * dimensions[2] > 0xffffffffull)
        return "The diffusion series has more than 4294967295 voxels per volume!";
    if (volumes.empty())
        return "The diffusion series has no diffusion measures!";
    // numMeasures() narrows the size to 16 bits, so 65536 volumes would be counted as 0.
    if (volumes.size() > 65535)
        return "The diffusion series has more than 65535 diffusion measures!";
    if (bValues.size() != volumes.size() || gradients.size() != 3 * volumes.size())
        return "The diffusion series has " + std::to_string(volumes.size()) + " volumes but " +
               std::to_string(bValues.size()) + " b-values and " + std::to_string(gradients.size() / 3) +
               " gradient directions!";
    for (size_t k = 0; k < volumes.size(); ++k)
        if (!volumes[k])
            return "Volume " + std::to_string(k) + " of the diffusion series has no voxels!";
    return {};
}

bool DiffusionSeries::fromAcquisition(const felnDiffAcquisition& acquisition, DiffusionSeries& out,
                                      std::string& error)
{
    // Starting from an empty view keeps a reused `out` from gaining volumes on top of its old
    // ones, since they are appended below.
    out = DiffusionSeries();
    const int measures = acquisition.getNumDiffusionMeasures();
    const int volumes = acquisition.getDimensions(3);
    // Fewer measures than volumes is accepted; the volumes after the first `measures` are left
    // out.
    if (measures <= 0 || measures > volumes)
    {
        error = "The acquisition has " + std::to_string(measures) + " diffusion measures for " +
                std::to_string(volumes) + " volumes!";
        return false;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        out.dimensions[axis] = acquisition.getDimensions(static_cast<uint16_t>(axis));
        out.spacing[axis] = static_cast<float>(acquisition.getPixelSpacing(static_cast<uint16_t>(axis)));
    }
    // Refused before the fit reads a voxel: a volume buffer that is empty (no
    // length recorded) or shorter than the dimensions would be read past its end.
    const uint64_t bytesNeeded = 2ull * out.voxelCount();
    if (acquisition.getImageBufferLength() < bytesNeeded)
    {
        error = "The acquisition's volumes hold " + std::to_string(acquisition.getImageBufferLength()) +
                " bytes, " + std::to_string(bytesNeeded) + " needed!";
        return false;
    }
    for (int k = 0; k < measures; ++k)
        out.volumes.push_back(reinterpret_cast<const uint16_t*>(acquisition.getImageBuffer(static_cast<uint16_t>(k))));

    // Both arrays are taken over here and freed with delete[] on each way out, which is why their
    // values are copied below.
    std::unique_ptr<float[]> b(acquisition.getBValues());
    std::unique_ptr<float[]> g(acquisition.getGradientOrientations());
    if (!b || !g)
    {
        error = "The acquisition has no b-values or gradient directions!";
        return false;
    }
    out.bValues.assign(b.get(), b.get() + measures);
    out.gradients.assign(g.get(), g.get() + 3 * measures);
    out.mask = acquisition.getMask();
    error = out.validate();
    return error.empty();
}
