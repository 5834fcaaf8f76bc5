/*
 * Reads the base class's buffer as floats through a pointer taken once, after the base has been
 * constructed and has checked the dimensions.
 */
#include "utilities/GrayscaleImage3DFloat.h"

#include <utility>

GrayscaleImage3DFloat::GrayscaleImage3DFloat(std::unique_ptr<float[]> voxels, unsigned width, unsigned height,
                                             unsigned depth)
    : ImageBuffer(std::move(voxels), width, height, depth, 1),
      m_Data(reinterpret_cast<float*>(getBuffer()))
{
}

float* GrayscaleImage3DFloat::at(unsigned index) const
{
    return isValidPixelIndex(index) ? m_Data + index : m_Data;
}
