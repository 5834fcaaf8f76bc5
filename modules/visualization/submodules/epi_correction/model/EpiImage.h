#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace feln::epi
{
/// A 3-D image with its physical placement, as the EPI correction passes it
/// between ITK's filters and the elastix programs. The voxels live in an ITK
/// image held behind this handle, so that no header of the program includes
/// ITK. Copies are deep; an empty image (default-constructed or moved from)
/// has no voxels.
///
/// Geometry follows ITK: spacing and origin in millimetres, the direction a
/// row-major 3 x 3 matrix whose column c is the direction of image axis c in
/// LPS space. Voxel (x, y, z) is element x + y * X + z * X * Y of the buffer.
class Image
{
public:
    enum PixelType
    {
        FLOAT32,
        UINT16,
        UINT8
    };

    Image();
    /// Zero-filled, spacing 1, origin 0, identity direction.
    Image(unsigned x, unsigned y, unsigned z, PixelType type);
    ~Image();
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    bool isEmpty() const;
    PixelType getPixelType() const;
    /// Voxel counts along x, y and z ({0, 0, 0} for an empty image).
    std::array<unsigned, 3> getSize() const;
    std::size_t getNumberOfPixels() const;
    std::array<double, 3> getSpacing() const;
    void setSpacing(const std::array<double, 3>& spacing);
    std::array<double, 3> getOrigin() const;
    void setOrigin(const std::array<double, 3>& origin);
    std::array<double, 9> getDirection() const;
    void setDirection(const std::array<double, 9>& direction);

    /// The voxels; null unless the image has that pixel type.
    float* getBufferAsFloat();
    const float* getBufferAsFloat() const;
    std::uint16_t* getBufferAsUInt16();
    const std::uint16_t* getBufferAsUInt16() const;
    std::uint8_t* getBufferAsUInt8();
    const std::uint8_t* getBufferAsUInt8() const;

    /// The ITK image behind the handle (for the filter layer only).
    struct Impl;
    explicit Image(std::unique_ptr<Impl> impl);
    Impl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

/// Reads a 3-D scalar image (NIfTI or a DICOM file, by content) as 32-bit
/// float. Throws std::runtime_error with a sentence for the user when the
/// file cannot be read or holds anything else than one 3-D volume.
Image readImage(const std::string& path);
/// Reads a NIfTI file written by the elastix programs (any scalar type) as float.
Image readResultImage(const std::string& path);
/// Writes the image as NIfTI (uncompressed); throws std::runtime_error.
void writeImage(const Image& image, const std::string& path);
/// Joins 16-bit volumes of one grid into a 4-D image (the series axis last,
/// spacing 1) and writes it as uncompressed NIfTI; throws std::runtime_error.
void writeSeries(const std::vector<Image>& volumes, const std::string& path);

/// The float image reoriented so that its axes run along L, P and S
/// (ITK's orientation filter with the image's own direction, towards the
/// orientation ITK codes RAI); voxels keep their physical positions.
Image reorientToLPS(const Image& image);
/// Smallest and largest voxel value.
std::pair<double, double> minimumMaximum(const Image& image);
/// 8-bit image: `inside` where lower <= value <= upper, else `outside`.
Image binaryThreshold(const Image& image, double lower, double upper, std::uint8_t inside, std::uint8_t outside);
/// Voxels outside [lower, upper] become `outside`; the type is kept.
Image threshold(const Image& image, double lower, double upper, double outside);
Image divide(const Image& image, double constant);
Image multiply(const Image& image, double constant);
/// 16-bit unsigned image: each value truncated toward zero, values below 0
/// become 0 and values above 65535 become 65535 (never wrapped).
Image castToUInt16(const Image& image);
} // namespace feln::epi
