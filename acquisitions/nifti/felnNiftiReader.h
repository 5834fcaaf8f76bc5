#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

/// Reader of one NIfTI file written in the published NIfTI-1 layout: a single
/// ".nii" file, or a header with its ".img" image (ANALYZE 7.5 headers too),
/// in either byte order. NIfTI-2 headers ("n+2", 540 bytes) are read into the
/// canonical record but leave the NIfTI-1 view at its initial values, so
/// loaders that test the NIfTI-1 view refuse them. Compressed files are not
/// decompressed: a file that starts with gzip's magic bytes (1f 8b), whatever
/// its name, is refused with kCompressedRefusal.
///
/// After a successful load() the stream stands at the first voxel.
class felnNiftiReader
{
public:
    /// The header in NIfTI-2 widths, whatever the file's version.
    struct Header
    {
        int32_t sizeofHdr = 0;
        int16_t datatype = 0;
        int16_t bitpix = 0;
        int64_t dim[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        double pixdim[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int64_t voxOffset = 0;
        double sclSlope = 0;
        double sclInter = 0;
        double calMax = 0;
        double calMin = 0;
        int32_t qformCode = 0;
        int32_t sformCode = 0;
        double quaternB = 0, quaternC = 0, quaternD = 0;
        double qoffsetX = 0, qoffsetY = 0, qoffsetZ = 0;
        double srowX[4] = {0, 0, 0, 0};
        double srowY[4] = {0, 0, 0, 0};
        double srowZ[4] = {0, 0, 0, 0};
        char magic[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    };

    /// The refusal of a gzip-compressed file.
    static const char* const kCompressedRefusal;

    felnNiftiReader();
    ~felnNiftiReader();
    felnNiftiReader(const felnNiftiReader&) = delete;
    felnNiftiReader& operator=(const felnNiftiReader&) = delete;

    /// Reads and checks the header of `path` and opens the voxel data.
    /// On failure errorText() says why.
    bool load(const std::string& path);
    /// The header of a pair for the path of its image: "brain.img" gives
    /// "brain.hdr" (or "brain.HDR") when that file exists; any other path is
    /// returned unchanged.
    static std::string headerPathOf(const std::string& path);
    const std::string& errorText() const { return m_error; }

    /// dim[0] and datatype as a NIfTI-1 header gives them; 0 for a NIfTI-2 file.
    int16_t nifti1Dim0() const { return m_nifti1Dim0; }
    int16_t nifti1Datatype() const { return m_nifti1Datatype; }
    bool isNifti2() const { return m_header.sizeofHdr == 540; }
    const Header& header() const { return m_header; }
    /// True when the file's byte order is the opposite of the machine's.
    bool byteSwapped() const { return m_swapped; }
    /// Path of the file the voxels are read from (the ".img" of a pair).
    const std::string& dataPath() const { return m_dataPath; }

    /// Bytes of voxel data the file holds after the first voxel.
    uint64_t dataBytesAvailable() const { return m_dataBytes; }

    /// Reads `count` elements of `elementSize` bytes in file order, swapping
    /// each one when byteSwapped(). Returns the number of whole elements read.
    std::size_t readElements(void* out, std::size_t elementSize, std::size_t count);
    /// The same from `offset` bytes past the first voxel, without moving the
    /// stream; safe to call from several threads at once.
    std::size_t readElementsAt(void* out, std::size_t elementSize, std::size_t count, uint64_t offset) const;

    /// Asked (from the reading threads) before each block of kReadBlockBytes
    /// bytes of voxels; once it says yes, reading stops short as at the end of
    /// the file.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    static constexpr std::size_t kReadBlockBytes = std::size_t(8) << 20;

    /// Millimetres between voxel centres along each voxel axis: the lengths of
    /// the columns of orientation() (pixdim[1..3] unless an sform says
    /// otherwise).
    void voxelSize(double out[3]) const;

    /// The 3 x 3 linear part of the voxel-to-RAS transform (row r = world axis
    /// r, column c = voxel axis c, columns scaled by the voxel sizes): the
    /// sform when sform_code is not 0 (negative codes of old writers included),
    /// else the quaternion (method 2) when qform_code > 0, else
    /// diag(pixdim[1..3]) (method 1), whatever the srow rows hold.
    void orientation(double out[3][3]) const;

    /// The RAS position (mm) of the centre of voxel (0, 0, 0) in the same
    /// transform as orientation(): the sform's fourth column,
    /// the quaternion's offsets, or 0 for method 1.
    void translation(double out[3]) const;

    /// Smallest and largest voxel size (mm) any scanner gives.
    static constexpr double kSmallestVoxelSize = 1e-6;
    static constexpr double kLargestVoxelSize = 1e6;

    /// Why the geometry cannot be used, or empty: a voxel size pixdim[1..3]
    /// that is not a number in [kSmallestVoxelSize, kLargestVoxelSize], or an
    /// orientation() that is not a number or places the three voxel axes in
    /// no volume (all zero, a zero or a repeated axis).
    std::string geometryRefusal() const;

private:
    /// Which of the header's transforms places the voxels.
    enum class Transform { StoredRows, Quaternion, VoxelSizes };
    Transform transformInUse() const;

    bool fail(const char* text);
    bool failToOpenImage();
    bool readNifti1(const unsigned char* bytes, const std::string& path);
    bool readNifti2(const unsigned char* bytes, const std::string& path);

    std::string m_error;
    Header m_header;
    int16_t m_nifti1Dim0 = 0;
    int16_t m_nifti1Datatype = 0;
    bool m_swapped = false;
    std::string m_dataPath;
    /// Why the voxels of a pair are looked for in m_dataPath.
    std::string m_pairReason;
    uint64_t m_dataBytes = 0;
    uint64_t m_dataStart = 0;
    std::FILE* m_file = nullptr;
    std::function<bool()> m_cancelled;
};
