/*
 * Takes the base's buffer pointer once at construction, so that a lookup needs only the range
 * check.
 */
#include "utilities/GrayscaleImage3DUshort.h"

GrayscaleImage3DUshort::GrayscaleImage3DUshort(unsigned width, unsigned height, unsigned depth)
    : ImageBuffer(USHORT_IMAGE, width, height, depth, 1), m_Data(getBuffer())
{
}

unsigned short* GrayscaleImage3DUshort::at(unsigned index) const
{
    return isValidPixelIndex(index) ? m_Data + index : m_Data;
}
