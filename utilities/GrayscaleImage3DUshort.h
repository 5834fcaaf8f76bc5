#pragma once

#include "utilities/ImageBuffer.h"

/// One-channel 3-D image of unsigned 16-bit voxels (intensity-mapped volumes),
/// handed around as std::shared_ptr.
class GrayscaleImage3DUshort : public ImageBuffer
{
public:
    /// New zeroed voxels.
    GrayscaleImage3DUshort(unsigned width, unsigned height, unsigned depth);

    /// Voxel `index`; an invalid index is reported and gives voxel 0.
    unsigned short* at(unsigned index) const;
    unsigned short* getData() const { return m_Data; }

private:
    unsigned short* m_Data;
};
