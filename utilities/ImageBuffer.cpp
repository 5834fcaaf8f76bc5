/*
 * Builds images over a DataBuffer, checking type, dimensions and element count inside the
 * initializer lists, so a bad argument throws before an image exists. The same count of values
 * sizes the buffer, while later index checks use the pixel count, which leaves components out.
 */
#include "utilities/ImageBuffer.h"

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
ImageBuffer::Type checkedType(ImageBuffer::Type type)
{
    if (type != ImageBuffer::USHORT_IMAGE && type != ImageBuffer::FLOAT_IMAGE)
        throw std::invalid_argument("ImageBuffer: invalid voxel type " + std::to_string(static_cast<int>(type)));
    return type;
}

unsigned checkedCount(unsigned width, unsigned height, unsigned depth, unsigned short components)
{
    if (width == 0 || height == 0 || depth == 0 || components == 0)
        throw std::invalid_argument("ImageBuffer: empty image " + std::to_string(width) + " x " +
                                    std::to_string(height) + " x " + std::to_string(depth) + " with " +
                                    std::to_string(components) + " components");
    // Widening the first factor makes the product 64-bit: 65536 x 65536 x 1 x 1 gives 4294967296
    // and is refused below, where 32-bit arithmetic would give 0.
    const std::uint64_t count = std::uint64_t(width) * height * depth * components;
    if (count > UINT32_MAX)
        throw std::invalid_argument("ImageBuffer: " + std::to_string(count) + " elements exceed 32-bit indexing");
    return static_cast<unsigned>(count);
}
} // namespace

// m_Buffer is declared ahead of m_PixelCount, so checkedCount runs before the plain 32-bit product
// is formed. Keep that member order.
ImageBuffer::ImageBuffer(std::unique_ptr<std::uint16_t[]> data, unsigned width, unsigned height, unsigned depth,
                         unsigned short components)
    : m_Type(USHORT_IMAGE),
      m_Buffer(std::move(data), DataBuffer::USHORT_TYPE, checkedCount(width, height, depth, components)),
      m_Components(components), m_PixelCount(width * height * depth), m_Width(width), m_Height(height),
      m_Depth(depth)
{
}

ImageBuffer::ImageBuffer(std::unique_ptr<float[]> data, unsigned width, unsigned height, unsigned depth,
                         unsigned short components)
    : m_Type(FLOAT_IMAGE), m_Buffer(std::move(data), checkedCount(width, height, depth, components)),
      m_Components(components), m_PixelCount(width * height * depth), m_Width(width), m_Height(height),
      m_Depth(depth)
{
}

// m_Type comes first, so a wrong type is refused before voxels are allocated.
ImageBuffer::ImageBuffer(Type type, unsigned width, unsigned height, unsigned depth, unsigned short components)
    : m_Type(checkedType(type)), m_Buffer(getDataBufferType(type), checkedCount(width, height, depth, components)),
      m_Components(components), m_PixelCount(width * height * depth), m_Width(width), m_Height(height),
      m_Depth(depth)
{
}

// With 3 components, a 10 x 10 x 1 image accepts 0 to 99, not 299.
bool ImageBuffer::isValidPixelIndex(unsigned index) const
{
    if (index < m_PixelCount)
        return true;
    std::cerr << "ImageBuffer::isValidPixelIndex -->> Invalid pixel index!" << std::endl;
    return false;
}

DataBuffer::Type ImageBuffer::getDataBufferType(Type type)
{
    return checkedType(type) == USHORT_IMAGE ? DataBuffer::USHORT_TYPE : DataBuffer::FLOAT_TYPE;
}
