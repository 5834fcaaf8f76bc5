#pragma once

#include "utilities/ImageBuffer.h"

#include <memory>

/// One-channel 3-D image of float voxels (FA, MD and other scalar maps),
/// handed around as std::shared_ptr.
class GrayscaleImage3DFloat : public ImageBuffer
{
public:
    /// Takes over `voxels`, width*height*depth floats.
    GrayscaleImage3DFloat(std::unique_ptr<float[]> voxels, unsigned width, unsigned height, unsigned depth);

    /// Voxel `index`; an invalid index is reported and gives voxel 0.
    float* at(unsigned index) const;
    float* getData() const { return m_Data; }

private:
    float* m_Data;
};
