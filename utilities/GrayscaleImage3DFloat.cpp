#include "utilities/GrayscaleImage3DFloat.h"

GrayscaleImage3DFloat::GrayscaleImage3DFloat(float* voxels, unsigned width, unsigned height, unsigned depth)
    : ImageBuffer(reinterpret_cast<char*>(voxels), FLOAT_IMAGE, width, height, depth, 1),
      m_Data(reinterpret_cast<float*>(getBuffer()))
{
}

float* GrayscaleImage3DFloat::at(unsigned index) const
{
    return isValidPixelIndex(index) ? m_Data + index : m_Data;
}
