#include "acquisitions/nifti/felnNiftiReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

constexpr std::size_t kNifti1HeaderBytes = 348;
constexpr std::size_t kNifti2HeaderBytes = 540;

} // namespace

const char* const felnNiftiReader::kCompressedRefusal =
    "The file is compressed (gzip): compressed NIfTI is not read. Decompress it (gunzip) and open the .nii "
    "file it gives.";

namespace {

void swapBytes(unsigned char* p, std::size_t size)
{
    std::reverse(p, p + size);
}

// Field readers at byte offsets of the published layouts.
class Fields
{
public:
    Fields(const unsigned char* bytes, bool swapped) : m_bytes(bytes), m_swapped(swapped) {}

    template <typename T>
    T at(std::size_t offset) const
    {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, m_bytes + offset, sizeof(T));
        if (m_swapped)
            swapBytes(raw, sizeof(T));
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

private:
    const unsigned char* m_bytes;
    bool m_swapped;
};

/// Why `path` is no regular file ("it is a named pipe, not a regular file"),
/// or "" for a regular file and for a path that cannot be looked at (the
/// open that follows says why).
std::string kindRefusal(const std::string& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return std::string();
    if (S_ISDIR(info.st_mode))
        return "it is a folder, not a file";
    if (S_ISFIFO(info.st_mode))
        return "it is a named pipe, not a regular file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK(info.st_mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

/// Opens a regular file for reading. Anything else is refused before it is
/// opened (a named pipe would block the open until a writer came), and once
/// more on the open descriptor, which a file replaced in between cannot pass.
std::FILE* openRegular(const std::string& path, std::string& refusal)
{
    refusal = kindRefusal(path);
    if (!refusal.empty())
        return nullptr;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat info{};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        refusal = "it is not a regular file";
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr)
        ::close(descriptor);
    return file;
}

bool fileLength(std::FILE* file, uint64_t& length)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    length = uint64_t(end);
    return true;
}

} // namespace

felnNiftiReader::felnNiftiReader() = default;

felnNiftiReader::~felnNiftiReader()
{
    if (m_file)
        std::fclose(m_file);
}

bool felnNiftiReader::fail(const char* text)
{
    m_error = text;
    return false;
}

bool felnNiftiReader::load(const std::string& path)
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    // Nothing of an earlier file carries over to this one (its byte order
    // above all).
    m_error.clear();
    m_header = Header();
    m_nifti1Dim0 = 0;
    m_nifti1Datatype = 0;
    m_swapped = false;
    m_dataPath.clear();
    m_pairReason.clear();
    m_dataBytes = 0;
    m_dataStart = 0;
    std::string refusal;
    m_file = openRegular(path, refusal);
    if (!refusal.empty())
        return fail(("Cannot read the file: " + refusal + ".").c_str());
    uint64_t length = 0;
    if (!m_file || !fileLength(m_file, length))
        return fail("Cannot read the file. No reading privilege or the file does not exist.");

    unsigned char bytes[kNifti2HeaderBytes];
    const std::size_t first = std::fread(bytes, 1, 4, m_file);
    // gzip's magic bytes, whatever the file is called: compressed NIfTI
    // (".nii.gz") is not read.
    if (first >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b)
        return fail(kCompressedRefusal);
    if (first != 4)
        return fail("Invalid NIFTI format. Size of header is not 540 or 348");
    int32_t size;
    std::memcpy(&size, bytes, 4);
    if (size != int32_t(kNifti1HeaderBytes) && size != int32_t(kNifti2HeaderBytes)) {
        swapBytes(reinterpret_cast<unsigned char*>(&size), 4);
        if (size != int32_t(kNifti1HeaderBytes) && size != int32_t(kNifti2HeaderBytes))
            return fail("Invalid NIFTI format. Size of header is not 540 or 348");
        m_swapped = true;
    }
    const std::size_t headerBytes = std::size_t(size);
    if (std::fread(bytes + 4, 1, headerBytes - 4, m_file) != headerBytes - 4)
        return fail("Invalid NIFTI format. The header is truncated.");

    const bool ok = headerBytes == kNifti2HeaderBytes ? readNifti2(bytes, path) : readNifti1(bytes, path);
    if (!ok)
        return false;

    if (m_dataPath == path) {
        // Single file: the voxels start at vox_offset.
        const std::string offset = std::to_string(m_header.voxOffset);
        if (m_header.voxOffset < int64_t(headerBytes))
            return fail(("Invalid NIFTI format. vox_offset " + offset + " lies inside the " +
                         std::to_string(headerBytes) + "-byte header: the voxels cannot start there.")
                            .c_str());
        if (uint64_t(m_header.voxOffset) > length || std::fseek(m_file, long(m_header.voxOffset), SEEK_SET) != 0)
            return fail(("Invalid NIFTI format. vox_offset " + offset + " lies beyond the end of the file (" +
                         std::to_string(length) + " bytes).")
                            .c_str());
        m_dataBytes = length - uint64_t(m_header.voxOffset);
        m_dataStart = uint64_t(m_header.voxOffset);
    } else {
        std::fclose(m_file);
        std::string refusal;
        m_file = openRegular(m_dataPath, refusal);
        if (!refusal.empty()) {
            m_error = "Failed to open the img file " + m_dataPath + ": " + refusal + ". " + m_pairReason;
            return false;
        }
        if (!m_file || !fileLength(m_file, m_dataBytes))
            return failToOpenImage();
        m_dataStart = 0;
    }
    return !std::ferror(m_file);
}

bool felnNiftiReader::readNifti2(const unsigned char* bytes, const std::string& path)
{
    const Fields f(bytes, m_swapped);
    Header& h = m_header;
    h.sizeofHdr = 540;
    std::memcpy(h.magic, bytes + 4, 8);
    if (std::memcmp(h.magic, "n+2", 3) != 0)
        return fail("Invalid NIFTI format. No NIFTI tag found.");
    h.datatype = f.at<int16_t>(12);
    h.bitpix = f.at<int16_t>(14);
    for (int i = 0; i < 8; ++i) {
        h.dim[i] = f.at<int64_t>(16 + 8 * i);
        h.pixdim[i] = f.at<double>(104 + 8 * i);
    }
    h.voxOffset = f.at<int64_t>(168);
    h.sclSlope = f.at<double>(176);
    h.sclInter = f.at<double>(184);
    h.calMax = f.at<double>(192);
    h.calMin = f.at<double>(200);
    h.qformCode = f.at<int32_t>(344);
    h.sformCode = f.at<int32_t>(348);
    h.quaternB = f.at<double>(352);
    h.quaternC = f.at<double>(360);
    h.quaternD = f.at<double>(368);
    h.qoffsetX = f.at<double>(376);
    h.qoffsetY = f.at<double>(384);
    h.qoffsetZ = f.at<double>(392);
    for (int i = 0; i < 4; ++i) {
        h.srowX[i] = f.at<double>(400 + 8 * i);
        h.srowY[i] = f.at<double>(432 + 8 * i);
        h.srowZ[i] = f.at<double>(464 + 8 * i);
    }
    m_dataPath = path;
    return true;
}

bool felnNiftiReader::readNifti1(const unsigned char* bytes, const std::string& path)
{
    const Fields f(bytes, m_swapped);
    Header& h = m_header;
    h.sizeofHdr = 348;
    std::memcpy(h.magic, bytes + 344, 4);
    h.datatype = f.at<int16_t>(70);
    h.bitpix = f.at<int16_t>(72);
    for (int i = 0; i < 8; ++i) {
        h.dim[i] = f.at<int16_t>(40 + 2 * i);
        h.pixdim[i] = f.at<float>(76 + 4 * i);
    }
    const float voxOffset = f.at<float>(108);
    // Truncated toward zero; NaN and absurd values are refused below for a
    // single file (a pair does not use it).
    h.voxOffset = std::isfinite(voxOffset) && std::fabs(voxOffset) < 9.0e18f ? int64_t(voxOffset) : -1;
    h.sclSlope = f.at<float>(112);
    h.sclInter = f.at<float>(116);
    h.calMax = f.at<float>(124);
    h.calMin = f.at<float>(128);
    h.qformCode = f.at<int16_t>(252);
    h.sformCode = f.at<int16_t>(254);
    h.quaternB = f.at<float>(256);
    h.quaternC = f.at<float>(260);
    h.quaternD = f.at<float>(264);
    h.qoffsetX = f.at<float>(268);
    h.qoffsetY = f.at<float>(272);
    h.qoffsetZ = f.at<float>(276);
    for (int i = 0; i < 4; ++i) {
        h.srowX[i] = f.at<float>(280 + 4 * i);
        h.srowY[i] = f.at<float>(296 + 4 * i);
        h.srowZ[i] = f.at<float>(312 + 4 * i);
    }
    m_nifti1Dim0 = int16_t(h.dim[0]);
    m_nifti1Datatype = h.datatype;

    const char* magic = h.magic;
    const bool isNifti = magic[0] == 'n' && (magic[1] == 'i' || magic[1] == '+') && (magic[2] == '1' || magic[2] == '2');
    if (isNifti && magic[1] == '+') {
        // Truncated toward zero later; a value that is no number of bytes at
        // all is refused with the value the header holds.
        if (!std::isfinite(voxOffset) || std::fabs(voxOffset) >= 9.0e18f) {
            std::ostringstream text;
            text << "Invalid NIFTI format. vox_offset " << voxOffset << " is not a byte offset.";
            m_error = text.str();
            return false;
        }
        m_dataPath = path;
        return true;
    }
    // "ni1" or an ANALYZE 7.5 header: the voxels are in the image file beside
    // it, from its first byte.
    if (path.size() < 4)
        return fail("Failed to find the img file.");
    m_dataPath = path.substr(0, path.size() - 4) + ".img";
    m_pairReason = isNifti ? "The header " + path + " is the header of a header/image pair (magic \"ni1\")."
                           : "The header " + path +
                                 " has no NIfTI magic (\"n+1\" or \"ni1\"), so it is read as an ANALYZE 7.5 "
                                 "header whose voxels stand in a separate image file.";
    if (m_dataPath == path)
        return failToOpenImage();
    return true;
}

bool felnNiftiReader::failToOpenImage()
{
    m_error = "Failed to open the img file " + m_dataPath + ". " + m_pairReason;
    return false;
}

std::size_t felnNiftiReader::readElements(void* out, std::size_t elementSize, std::size_t count)
{
    if (!m_file || elementSize == 0)
        return 0;
    // Whole elements per block, so that a cancel never splits one.
    const std::size_t block = std::max<std::size_t>(1, kReadBlockBytes / elementSize);
    std::size_t read = 0;
    while (read < count) {
        if (m_cancelled && m_cancelled())
            break;
        const std::size_t wanted = std::min(block, count - read);
        const std::size_t got = std::fread(static_cast<unsigned char*>(out) + read * elementSize, elementSize, wanted, m_file);
        read += got;
        if (got < wanted)
            break;
    }
    if (m_swapped && elementSize > 1) {
        unsigned char* p = static_cast<unsigned char*>(out);
        for (std::size_t i = 0; i < read; ++i)
            swapBytes(p + i * elementSize, elementSize);
    }
    return read;
}

std::size_t felnNiftiReader::readElementsAt(void* out, std::size_t elementSize, std::size_t count,
                                            uint64_t offset) const
{
    if (!m_file || elementSize == 0)
        return 0;
    const int descriptor = fileno(m_file);
    unsigned char* bytes = static_cast<unsigned char*>(out);
    const std::size_t wanted = elementSize * count;
    std::size_t done = 0;
    while (done < wanted) {
        if (m_cancelled && m_cancelled())
            break;
        const std::size_t chunk = std::min(kReadBlockBytes, wanted - done);
        const ssize_t n = pread(descriptor, bytes + done, chunk, off_t(m_dataStart + offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    const std::size_t read = done / elementSize;
    if (m_swapped && elementSize > 1)
        for (std::size_t i = 0; i < read; ++i)
            swapBytes(bytes + i * elementSize, elementSize);
    return read;
}

void felnNiftiReader::voxelSize(double out[3]) const
{
    // The lengths of the orientation's columns: the sform holds the geometry
    // even where pixdim says otherwise; the quaternion and method 1 give
    // pixdim itself.
    double A[3][3];
    orientation(A);
    for (int c = 0; c < 3; ++c)
        out[c] = std::sqrt(A[0][c] * A[0][c] + A[1][c] * A[1][c] + A[2][c] * A[2][c]);
}

felnNiftiReader::Transform felnNiftiReader::transformInUse() const
{
    const Header& h = m_header;
    // Any sform code other than 0 chooses the stored rows; negative codes are
    // not valid NIfTI but old writers left them.
    if (h.sformCode != 0)
        return Transform::StoredRows;
    if (h.qformCode > 0)
        return Transform::Quaternion;
    // No code: NIfTI-1's method 1 (an ANALYZE 7.5 header has no codes), the
    // voxel axes along the world axes scaled by pixdim; rows left in the
    // header by an earlier writer mean nothing then.
    return Transform::VoxelSizes;
}

void felnNiftiReader::orientation(double out[3][3]) const
{
    const Header& h = m_header;
    switch (transformInUse()) {
    case Transform::StoredRows:
        for (int c = 0; c < 3; ++c) {
            out[0][c] = h.srowX[c];
            out[1][c] = h.srowY[c];
            out[2][c] = h.srowZ[c];
        }
        return;
    case Transform::Quaternion: {
        // Method 2 of the NIfTI-1 standard: rotation from the quaternion,
        // columns scaled by the voxel sizes, the slice column by qfac.
        const double b = h.quaternB, c = h.quaternC, d = h.quaternD;
        const double squares = b * b + c * c + d * d;
        const double a = squares > 1.0 ? 0.0 : std::sqrt(1.0 - squares);
        const double qfac = h.pixdim[0] < 0.0 ? -1.0 : 1.0;
        const double R[3][3] = {
            {a * a + b * b - c * c - d * d, 2 * b * c - 2 * a * d, 2 * b * d + 2 * a * c},
            {2 * b * c + 2 * a * d, a * a + c * c - b * b - d * d, 2 * c * d - 2 * a * b},
            {2 * b * d - 2 * a * c, 2 * c * d + 2 * a * b, a * a + d * d - b * b - c * c},
        };
        const double scale[3] = {h.pixdim[1], h.pixdim[2], qfac * h.pixdim[3]};
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                out[r][col] = R[r][col] * scale[col];
        return;
    }
    case Transform::VoxelSizes:
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                out[r][col] = r == col ? h.pixdim[col + 1] : 0.0;
        return;
    }
}

void felnNiftiReader::translation(double out[3]) const
{
    const Header& h = m_header;
    switch (transformInUse()) {
    case Transform::StoredRows:
        out[0] = h.srowX[3];
        out[1] = h.srowY[3];
        out[2] = h.srowZ[3];
        return;
    case Transform::Quaternion:
        out[0] = h.qoffsetX;
        out[1] = h.qoffsetY;
        out[2] = h.qoffsetZ;
        return;
    case Transform::VoxelSizes:
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
}

std::string felnNiftiReader::geometryRefusal() const
{
    for (int axis = 1; axis <= 3; ++axis) {
        const double size = m_header.pixdim[axis];
        if (!(size > 0.0) || !std::isfinite(size)) {
            std::ostringstream text;
            text << "Invalid voxel size pixdim[" << axis << "] = " << size << "!";
            return text.str();
        }
        if (size < kSmallestVoxelSize || size > kLargestVoxelSize) {
            std::ostringstream text;
            text << "Invalid voxel size pixdim[" << axis << "] = " << size << ": no scanner gives voxels outside "
                 << kSmallestVoxelSize << " to " << kLargestVoxelSize << " mm!";
            return text.str();
        }
    }
    double A[3][3];
    orientation(A);
    const char* const form = m_header.sformCode != 0 ? "sform" : m_header.qformCode > 0 ? "qform" : "voxel sizes";
    for (const auto& row : A)
        for (const double value : row)
            if (!std::isfinite(value))
                return std::string("The orientation of the voxel axes (") + form + ") is not a number!";
    // Columns scaled to unit length: the determinant is the volume the three
    // directions span, 1 for perpendicular axes, 0 for axes in one plane.
    double unit[3][3];
    for (int c = 0; c < 3; ++c) {
        const double length = std::sqrt(A[0][c] * A[0][c] + A[1][c] * A[1][c] + A[2][c] * A[2][c]);
        for (int r = 0; r < 3; ++r)
            unit[r][c] = length > 0.0 ? A[r][c] / length : 0.0;
    }
    const double volume = unit[0][0] * (unit[1][1] * unit[2][2] - unit[1][2] * unit[2][1]) -
                          unit[0][1] * (unit[1][0] * unit[2][2] - unit[1][2] * unit[2][0]) +
                          unit[0][2] * (unit[1][0] * unit[2][1] - unit[1][1] * unit[2][0]);
    if (!(std::fabs(volume) > 1e-6))
        return std::string("The orientation of the voxel axes (") + form +
               ") is degenerate: all zero, or two axes along one line or three in one plane!";
    return std::string();
}

std::string felnNiftiReader::headerPathOf(const std::string& path)
{
    if (path.size() < 4)
        return path;
    const std::string suffix = path.substr(path.size() - 4);
    if (suffix != ".img" && suffix != ".IMG")
        return path;
    const std::string stem = path.substr(0, path.size() - 4);
    // Looked up without opening it: a named pipe of that name would block.
    for (const char* header : {".hdr", ".HDR"}) {
        struct stat info{};
        if (::stat((stem + header).c_str(), &info) == 0)
            return stem + header;
    }
    return path;
}
