#pragma once

#include "utilities/DataBuffer.h"

#include <cstdint>
#include <memory>

/// A DataBuffer with image dimensions: width x height x depth voxels of
/// `components` values each, voxel index x + width * (y + height * z).
class ImageBuffer
{
public:
    // A fixed underlying type: a Type made from any int is a valid value,
    // which the constructors can check and refuse.
    enum Type : int
    {
        USHORT_IMAGE = 0, ///< unsigned 16-bit voxels (DataBuffer type 1)
        FLOAT_IMAGE = 1   ///< float voxels (DataBuffer type 2)
    };

    /// Takes over `data`, width*height*depth*components voxel values: 16-bit
    /// data makes a type 0 image, float data a type 1 image. Throws
    /// std::invalid_argument for a zero dimension or component count, an
    /// element count beyond 32 bits, or no data.
    ImageBuffer(std::unique_ptr<std::uint16_t[]> data, unsigned width, unsigned height, unsigned depth,
                unsigned short components);
    ImageBuffer(std::unique_ptr<float[]> data, unsigned width, unsigned height, unsigned depth,
                unsigned short components);
    /// The same over a new zeroed buffer; also throws for a type other than 0 or 1.
    ImageBuffer(Type type, unsigned width, unsigned height, unsigned depth, unsigned short components);

    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    /// The voxel array (reinterpret it as float for type 1).
    unsigned short* getBuffer() const { return m_Buffer.getBuffer(); }
    const DataBuffer& getDataBuffer() const { return m_Buffer; }

    /// True when `index` addresses a voxel; otherwise reports on standard error.
    bool isValidPixelIndex(unsigned index) const;

    static DataBuffer::Type getDataBufferType(Type type);

    Type getType() const { return m_Type; }
    unsigned getWidth() const { return m_Width; }
    unsigned getHeight() const { return m_Height; }
    unsigned getDepth() const { return m_Depth; }
    unsigned short getComponents() const { return m_Components; }
    /// width x height x depth; components are not counted.
    unsigned getPixelCount() const { return m_PixelCount; }

private:
    Type m_Type;
    DataBuffer m_Buffer;
    unsigned short m_Components;
    unsigned m_PixelCount;
    unsigned m_Width;
    unsigned m_Height;
    unsigned m_Depth;
};
