#include "modules/visualization/submodules/epi_correction/model/EpiImage.h"

#include "acquisitions/dicom/felnDicomProcessor.h"
#include "acquisitions/nifti/felnNiftiReader.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkClampImageFilter.h>
#include <itkDivideImageFilter.h>
#include <itkGDCMImageIOFactory.h>
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageIOFactory.h>
#include <itkJoinSeriesImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkMultiplyImageFilter.h>
#include <itkNiftiImageIO.h>
#include <itkNiftiImageIOFactory.h>
#include <itkOrientImageFilter.h>
#include <itkThresholdImageFilter.h>

#include <zlib.h>

#include <Eigen/SVD>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace feln::epi
{
namespace
{
using FloatImage = itk::Image<float, 3>;
using UInt16Image = itk::Image<std::uint16_t, 3>;
using UInt8Image = itk::Image<std::uint8_t, 3>;
using SeriesImage = itk::Image<std::uint16_t, 4>;
} // namespace

struct Image::Impl
{
    PixelType type = FLOAT32;
    FloatImage::Pointer floatImage;
    UInt16Image::Pointer uint16Image;
    UInt8Image::Pointer uint8Image;

    itk::ImageBase<3>* base() const
    {
        switch (type)
        {
        case FLOAT32: return floatImage.GetPointer();
        case UINT16: return uint16Image.GetPointer();
        default: return uint8Image.GetPointer();
        }
    }
};

namespace
{
template <class ItkImage>
typename ItkImage::Pointer allocate(unsigned x, unsigned y, unsigned z)
{
    auto image = ItkImage::New();
    typename ItkImage::RegionType region;
    typename ItkImage::SizeType size;
    size[0] = x;
    size[1] = y;
    size[2] = z;
    region.SetSize(size);
    image->SetRegions(region);
    image->Allocate(true);
    return image;
}

template <class ItkImage>
typename ItkImage::Pointer deepCopy(const ItkImage* source)
{
    if (source == nullptr)
        return nullptr;
    auto copy = ItkImage::New();
    copy->CopyInformation(source);
    copy->SetRegions(source->GetLargestPossibleRegion());
    copy->Allocate();
    const std::size_t n = source->GetLargestPossibleRegion().GetNumberOfPixels();
    std::copy(source->GetBufferPointer(), source->GetBufferPointer() + n, copy->GetBufferPointer());
    return copy;
}

std::unique_ptr<Image::Impl> wrap(FloatImage::Pointer image)
{
    auto impl = std::make_unique<Image::Impl>();
    impl->type = Image::FLOAT32;
    impl->floatImage = std::move(image);
    return impl;
}

std::unique_ptr<Image::Impl> wrap(UInt16Image::Pointer image)
{
    auto impl = std::make_unique<Image::Impl>();
    impl->type = Image::UINT16;
    impl->uint16Image = std::move(image);
    return impl;
}

std::unique_ptr<Image::Impl> wrap(UInt8Image::Pointer image)
{
    auto impl = std::make_unique<Image::Impl>();
    impl->type = Image::UINT8;
    impl->uint8Image = std::move(image);
    return impl;
}

const Image::Impl& checked(const Image& image, const char* operation)
{
    if (image.isEmpty())
        throw std::invalid_argument(std::string("feln::epi::") + operation + " -> The image is empty!");
    return *image.impl();
}

FloatImage* floatOf(const Image& image, const char* operation)
{
    const Image::Impl& impl = checked(image, operation);
    if (impl.type != Image::FLOAT32)
        throw std::invalid_argument(std::string("feln::epi::") + operation + " -> A float image is needed!");
    return impl.floatImage.GetPointer();
}

// The NIfTI and DICOM readers, registered once for the whole process (the
// build does not generate ITK's automatic factory registration).
void registerImageIO()
{
    static std::once_flag once;
    std::call_once(once, [] {
        itk::NiftiImageIOFactory::RegisterOneFactory();
        itk::GDCMImageIOFactory::RegisterOneFactory();
    });
}

// ITK's exception texts name a source file and line first; the user needs the
// description only.
std::string descriptionOf(const itk::ExceptionObject& exception)
{
    const char* description = exception.GetDescription();
    return description != nullptr && *description != '\0' ? std::string(description) : std::string(exception.what());
}

template <class ItkImage>
void writeItk(const ItkImage* image, const std::string& path)
{
    auto writer = itk::ImageFileWriter<ItkImage>::New();
    writer->SetImageIO(itk::NiftiImageIO::New());
    writer->SetFileName(path);
    writer->SetInput(image);
    writer->SetUseCompression(false);
    try
    {
        writer->Update();
    }
    catch (const itk::ExceptionObject& exception)
    {
        throw std::runtime_error("The file " + path + " cannot be written: " + descriptionOf(exception));
    }
}

template <class Filter>
Image runFilter(Filter* filter, const char* operation)
{
    try
    {
        filter->Update();
    }
    catch (const itk::ExceptionObject& exception)
    {
        throw std::runtime_error(std::string("feln::epi::") + operation + " -> " + descriptionOf(exception));
    }
    // Held before the filter lets go of it.
    typename Filter::OutputImageType::Pointer output = filter->GetOutput();
    output->DisconnectPipeline();
    return Image(wrap(output));
}
} // namespace

Image::Image() = default;

Image::Image(unsigned x, unsigned y, unsigned z, PixelType type)
{
    switch (type)
    {
    case FLOAT32: m_impl = wrap(allocate<FloatImage>(x, y, z)); break;
    case UINT16: m_impl = wrap(allocate<UInt16Image>(x, y, z)); break;
    default: m_impl = wrap(allocate<UInt8Image>(x, y, z)); break;
    }
}

Image::Image(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Image::~Image() = default;

Image::Image(const Image& other)
{
    *this = other;
}

Image& Image::operator=(const Image& other)
{
    if (this == &other)
        return *this;
    if (other.isEmpty())
    {
        m_impl.reset();
        return *this;
    }
    auto impl = std::make_unique<Impl>();
    impl->type = other.m_impl->type;
    impl->floatImage = deepCopy(other.m_impl->floatImage.GetPointer());
    impl->uint16Image = deepCopy(other.m_impl->uint16Image.GetPointer());
    impl->uint8Image = deepCopy(other.m_impl->uint8Image.GetPointer());
    m_impl = std::move(impl);
    return *this;
}

Image::Image(Image&& other) noexcept = default;
Image& Image::operator=(Image&& other) noexcept = default;

bool Image::isEmpty() const
{
    return !m_impl || m_impl->base() == nullptr;
}

Image::PixelType Image::getPixelType() const
{
    return m_impl ? m_impl->type : FLOAT32;
}

std::array<unsigned, 3> Image::getSize() const
{
    if (isEmpty())
        return {0, 0, 0};
    const auto size = m_impl->base()->GetLargestPossibleRegion().GetSize();
    return {unsigned(size[0]), unsigned(size[1]), unsigned(size[2])};
}

std::size_t Image::getNumberOfPixels() const
{
    const auto size = getSize();
    return std::size_t(size[0]) * size[1] * size[2];
}

std::array<double, 3> Image::getSpacing() const
{
    if (isEmpty())
        return {1.0, 1.0, 1.0};
    const auto spacing = m_impl->base()->GetSpacing();
    return {spacing[0], spacing[1], spacing[2]};
}

void Image::setSpacing(const std::array<double, 3>& spacing)
{
    if (isEmpty())
        return;
    itk::ImageBase<3>::SpacingType value;
    for (unsigned i = 0; i < 3; ++i)
        value[i] = spacing[i];
    m_impl->base()->SetSpacing(value);
}

std::array<double, 3> Image::getOrigin() const
{
    if (isEmpty())
        return {0.0, 0.0, 0.0};
    const auto origin = m_impl->base()->GetOrigin();
    return {origin[0], origin[1], origin[2]};
}

void Image::setOrigin(const std::array<double, 3>& origin)
{
    if (isEmpty())
        return;
    itk::ImageBase<3>::PointType value;
    for (unsigned i = 0; i < 3; ++i)
        value[i] = origin[i];
    m_impl->base()->SetOrigin(value);
}

std::array<double, 9> Image::getDirection() const
{
    if (isEmpty())
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto& direction = m_impl->base()->GetDirection();
    std::array<double, 9> d;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            d[3 * r + c] = direction[r][c];
    return d;
}

void Image::setDirection(const std::array<double, 9>& direction)
{
    if (isEmpty())
        return;
    itk::ImageBase<3>::DirectionType value;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
            value[r][c] = direction[3 * r + c];
    m_impl->base()->SetDirection(value);
}

float* Image::getBufferAsFloat()
{
    return m_impl && m_impl->type == FLOAT32 && m_impl->floatImage ? m_impl->floatImage->GetBufferPointer() : nullptr;
}

const float* Image::getBufferAsFloat() const
{
    return const_cast<Image*>(this)->getBufferAsFloat();
}

std::uint16_t* Image::getBufferAsUInt16()
{
    return m_impl && m_impl->type == UINT16 && m_impl->uint16Image ? m_impl->uint16Image->GetBufferPointer() : nullptr;
}

const std::uint16_t* Image::getBufferAsUInt16() const
{
    return const_cast<Image*>(this)->getBufferAsUInt16();
}

std::uint8_t* Image::getBufferAsUInt8()
{
    return m_impl && m_impl->type == UINT8 && m_impl->uint8Image ? m_impl->uint8Image->GetBufferPointer() : nullptr;
}

const std::uint8_t* Image::getBufferAsUInt8() const
{
    return const_cast<Image*>(this)->getBufferAsUInt8();
}

namespace
{
// A NIfTI-1 header as the NIfTI library reads it: through zlib, which passes
// an uncompressed file through unchanged, in the byte order in which dim[0]
// lies in 1..7 (or, when dim[0] is 0, in which the header size is 348).
struct Nifti1Header
{
    unsigned char bytes[348];
    bool swapped = false;

    float number(int offset) const
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, bytes + offset, 4);
        if (swapped)
            bits = __builtin_bswap32(bits);
        float value = 0;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    std::int16_t shortNumber(int offset) const
    {
        std::uint16_t bits = 0;
        std::memcpy(&bits, bytes + offset, 2);
        return std::int16_t(swapped ? __builtin_bswap16(bits) : bits);
    }
};

// Reads the header of the NIfTI-1 file at `path` (x.hdr for x.img); false
// when there is none to read (ITK then says why it cannot read the file).
bool readNifti1Header(const std::string& path, Nifti1Header& header)
{
    // The header of x.img is x.hdr (x.img.gz: x.hdr.gz).
    std::string headerPath = path;
    for (const auto& [image, name] : {std::pair<const char*, const char*>{".img", ".hdr"}, {".IMG", ".HDR"},
                                      {".img.gz", ".hdr.gz"}, {".IMG.GZ", ".HDR.GZ"}})
    {
        const std::size_t length = std::strlen(image);
        if (path.size() <= length || path.compare(path.size() - length, length, image) != 0)
            continue;
        const std::string candidate = path.substr(0, path.size() - length) + name;
        if (std::ifstream(candidate).good())
            headerPath = candidate;
        break;
    }
    gzFile in = gzopen(headerPath.c_str(), "rb");
    if (!in)
        return false;
    const int read = gzread(in, header.bytes, sizeof header.bytes);
    gzclose(in);
    if (read != int(sizeof header.bytes))
        return false;
    std::uint32_t size = 0;
    std::int16_t dim0 = 0;
    std::memcpy(&size, header.bytes, 4);
    std::memcpy(&dim0, header.bytes + 40, 2);
    const auto plausible = [](std::int16_t value) { return value >= 1 && value <= 7; };
    const auto swapped16 = [](std::int16_t value) { return std::int16_t(__builtin_bswap16(std::uint16_t(value))); };
    const bool asRead = dim0 != 0 ? plausible(dim0) : size == 348;
    const bool asSwapped = dim0 != 0 ? plausible(swapped16(dim0)) : __builtin_bswap32(size) == 348;
    if (!asRead && !asSwapped)
        return false;
    header.swapped = !asRead;
    return true;
}

// ITK's NIfTI reader ends the process (a numerics assertion) when the header's
// voxel sizes or orientation are not finite numbers: such a header is refused
// before ITK reads it.
void checkNiftiHeaderNumbers(const std::string& path, const char* fileKind)
{
    Nifti1Header nifti;
    if (!readNifti1Header(path, nifti))
        return; // ITK says why
    const auto number = [&nifti](int offset) { return nifti.number(offset); };
    // pixdim[8] at 76; quatern_b..d, qoffset_x..z and srow_x..z from 256 to 328.
    bool finite = true;
    for (int offset = 76; offset < 108; offset += 4)
        finite = finite && std::isfinite(number(offset));
    for (int offset = 256; offset < 328; offset += 4)
        finite = finite && std::isfinite(number(offset));
    if (!finite)
        throw std::runtime_error(std::string("The ") + fileKind + " " + path +
                                 " cannot be read: its header gives voxel sizes or an orientation that are not numbers.");
    // With an sform, ITK inverts the 4 x 4 matrix of its rows (and 0 0 0 1) by
    // a single-precision singular value decomposition, which never ends on
    // some ill-conditioned matrices (an offset near the largest float, or
    // entries 15 orders of magnitude apart). Measured on ITK 5.2: none of
    // 400 000 random matrices of condition number up to 1e7 made it loop,
    // while it looped from 3.6e7 on. Such sforms are refused; an ordinary one
    // (1 mm voxels, offsets of 300 mm) has a condition number near 3e5.
    const std::int16_t sformCode = nifti.shortNumber(254);
    if (sformCode > 0)
    {
        Eigen::Matrix4d sform = Eigen::Matrix4d::Identity();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                sform(row, column) = number(280 + 16 * row + 4 * column);
        const Eigen::Vector4d singular = Eigen::JacobiSVD<Eigen::Matrix4d>(sform).singularValues();
        constexpr double kWorstCondition = 1e7;
        if (!(singular(3) > 0) || singular(0) / singular(3) > kWorstCondition)
        {
            std::ostringstream condition;
            condition << (singular(3) > 0 ? singular(0) / singular(3) : std::numeric_limits<double>::infinity());
            throw std::runtime_error(std::string("The ") + fileKind + " " + path +
                                     " cannot be read: its header gives an sform too ill-conditioned to invert "
                                     "(condition number " +
                                     condition.str() + ", at most 1e+07).");
        }
    }
}

// The linear part (RAS, columns scaled by the voxel sizes) and the offset of
// the sform of a NIfTI file, when its sform code is not 0; false when the
// file has no sform in use or no header to read. An uncompressed file is read
// by the program's own NIfTI reader; a compressed one (NIfTI-1) through zlib.
bool sformOf(const std::string& path, Eigen::Matrix3d& linear, Eigen::Vector3d& offset)
{
    felnNiftiReader reader;
    if (reader.load(path))
    {
        if (reader.header().sformCode == 0)
            return false;
        double A[3][3], t[3];
        reader.orientation(A);
        reader.translation(t);
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                linear(r, c) = A[r][c];
            offset(r) = t[r];
        }
        return true;
    }
    Nifti1Header nifti;
    if (!readNifti1Header(path, nifti) || nifti.shortNumber(254) == 0)
        return false;
    std::uint32_t size = 0;
    std::memcpy(&size, nifti.bytes, 4);
    if ((nifti.swapped ? __builtin_bswap32(size) : size) != 348)
        return false;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            linear(r, c) = nifti.number(280 + 16 * r + 4 * c);
        offset(r) = nifti.number(280 + 16 * r + 12);
    }
    return true;
}

// ITK's NIfTI reader places a volume by its quaternion (qform) whenever the
// file has one and the sform code is not 1 ("scanner"), while this program's
// loaders, FSL, nibabel and MRtrix place it by the sform whenever its code is
// not 0. A file whose sform was moved after the qform was written (by a
// registration or by hand; SPM and FSL's tools write codes 2 to 4) lay
// elsewhere for the correction than for the user: the volume is placed by its
// sform here too.
void placeBySform(FloatImage& image, const std::string& path, const char* fileKind)
{
    Eigen::Matrix3d linear;
    Eigen::Vector3d offset;
    if (!sformOf(path, linear, offset))
        return;
    const Eigen::Vector3d toLps(-1.0, -1.0, 1.0);
    FloatImage::SpacingType spacing;
    FloatImage::DirectionType direction;
    FloatImage::PointType origin;
    Eigen::Matrix3d axes;
    for (int c = 0; c < 3; ++c)
    {
        const double length = linear.col(c).norm();
        if (!(length > 0.0) || !std::isfinite(length))
            throw std::runtime_error(std::string("The ") + fileKind + " " + path +
                                     " cannot be read: its sform gives voxel axis " + std::to_string(c + 1) +
                                     " no length.");
        spacing[c] = length;
        axes.col(c) = toLps.asDiagonal() * linear.col(c) / length;
    }
    // Single-precision rows of a turn are perpendicular to about 1e-7.
    constexpr double kLeastSquareness = 1e-4;
    if ((axes.transpose() * axes - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() > kLeastSquareness)
        throw std::runtime_error(std::string("The ") + fileKind + " " + path +
                                 " cannot be used: its sform sets the voxel axes at other angles than right "
                                 "angles (a shear), and the correction registers images of perpendicular axes "
                                 "only.");
    // The nearest exact turn (or turn and mirror), as ITK and elastix expect.
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(axes, Eigen::ComputeFullU | Eigen::ComputeFullV);
    axes = svd.matrixU() * svd.matrixV().transpose();
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            direction[r][c] = axes(r, c);
        origin[r] = toLps[r] * offset[r];
    }
    image.SetSpacing(spacing);
    image.SetDirection(direction);
    image.SetOrigin(origin);
}

// ITK allocates (and zero-fills) the whole image a NIfTI header claims before it
// reads a voxel: a file of a few hundred bytes claiming gigabytes would end in
// an allocation failure or minutes of work. The voxels claimed must fit in the
// file that holds them, the ".img" of a pair; a gzip file holds at most 1032
// times its size (deflate's greatest ratio).
void checkNiftiVoxelBytes(const std::string& path, const itk::ImageIOBase& io, const char* fileKind)
{
    std::string dataPath = path;
    for (const auto& [header, image] : {std::pair<const char*, const char*>{".hdr", ".img"}, {".HDR", ".IMG"},
                                        {".hdr.gz", ".img.gz"}, {".HDR.GZ", ".IMG.GZ"}})
    {
        const std::size_t length = std::strlen(header);
        if (path.size() > length && path.compare(path.size() - length, length, header) == 0)
        {
            dataPath = path.substr(0, path.size() - length) + image;
            break;
        }
    }
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(dataPath, error);
    if (error)
        return; // ITK says why
    unsigned char magic[2] = {0, 0};
    std::ifstream(dataPath, std::ios::binary).read(reinterpret_cast<char*>(magic), 2);
    const bool compressed = magic[0] == 0x1F && magic[1] == 0x8B;
    constexpr std::uintmax_t kDeflateRatio = 1032;
    const std::uintmax_t room = compressed ? bytes * kDeflateRatio : bytes;
    // Counted here with a check for overflow (ITK's own product wraps around).
    std::uintmax_t needed = io.GetComponentSize() * io.GetNumberOfComponents();
    bool overflow = false;
    for (unsigned axis = 0; axis < io.GetNumberOfDimensions(); ++axis)
        overflow = overflow || __builtin_mul_overflow(needed, std::uintmax_t(io.GetDimensions(axis)), &needed);
    if (overflow)
        throw std::runtime_error(std::string("The ") + fileKind + " " + path +
                                 " cannot be read: its header claims more voxels than can be counted.");
    if (needed > room)
        throw std::runtime_error(std::string("The ") + fileKind + " " + path + " cannot be read: its header claims " +
                                 std::to_string(needed) + " bytes of voxels, and " + dataPath + " holds " +
                                 (compressed ? "at most " + std::to_string(room) + " once decompressed."
                                             : "only " + std::to_string(bytes) + " bytes."));
}

// Reads the file's first header to check what it holds before any voxel is
// converted: a 4-D series or a colour image read as one float volume would
// silently be its first volume or its first channel. True for a NIfTI file.
bool checkScalarVolume(const std::string& path, const char* fileKind)
{
    // A file that is not NIfTI goes to GDCM, which trusts the file's lengths,
    // asserts on damaged structure and decodes compressed Pixel Data with
    // decoders that crash on damaged streams: it is checked first as the DICOM
    // import checks a file (structure, then a decoding in a child process, for
    // native Pixel Data too: ITK has GDCM decode them here).
    const bool nifti = itk::NiftiImageIO::New()->CanReadFile(path.c_str());
    if (nifti)
        checkNiftiHeaderNumbers(path, fileKind);
    else
    {
        const std::string problem = felnDicomProcessor::findProblemBeforeGdcmDecodes(path, true);
        if (!problem.empty())
            throw std::runtime_error(std::string("The ") + fileKind + " " + path +
                                     " cannot be read: it is no NIfTI image, nor a DICOM image that can be read (" +
                                     problem + ").");
    }
    itk::ImageIOBase::Pointer io =
        itk::ImageIOFactory::CreateImageIO(path.c_str(), itk::ImageIOFactory::IOFileModeEnum::ReadMode);
    if (!io)
        throw std::runtime_error(std::string("The ") + fileKind + " " + path +
                                 " cannot be read: it is not a NIfTI or DICOM image (or it cannot be opened).");
    try
    {
        io->SetFileName(path);
        io->ReadImageInformation();
    }
    catch (const itk::ExceptionObject& exception)
    {
        throw std::runtime_error(std::string("The ") + fileKind + " " + path + " cannot be read: " +
                                 descriptionOf(exception));
    }
    if (nifti)
        checkNiftiVoxelBytes(path, *io, fileKind);
    if (io->GetNumberOfComponents() != 1)
        throw std::runtime_error(std::string("The ") + fileKind + " " + path + " holds " +
                                 std::to_string(io->GetNumberOfComponents()) +
                                 " values per voxel: one scalar volume is needed.");
    unsigned dimensions = io->GetNumberOfDimensions();
    // Trailing axes of one voxel are no extra dimension.
    while (dimensions > 3 && io->GetDimensions(dimensions - 1) == 1)
        --dimensions;
    if (dimensions > 3)
        throw std::runtime_error(std::string("The ") + fileKind + " " + path + " has " + std::to_string(dimensions) +
                                 " dimensions: one 3-D volume is needed.");
    return nifti;
}

Image readFloat(const std::string& path, const char* fileKind)
{
    registerImageIO();
    const bool nifti = checkScalarVolume(path, fileKind);
    auto reader = itk::ImageFileReader<FloatImage>::New();
    reader->SetFileName(path);
    try
    {
        reader->Update();
    }
    catch (const itk::ExceptionObject& exception)
    {
        throw std::runtime_error(std::string("The ") + fileKind + " " + path + " cannot be read: " +
                                 descriptionOf(exception));
    }
    FloatImage::Pointer image = reader->GetOutput();
    image->DisconnectPipeline();
    if (nifti)
        placeBySform(*image, path, fileKind);
    return Image(wrap(image));
}
} // namespace

Image readImage(const std::string& path)
{
    return readFloat(path, "anatomical volume");
}

Image readResultImage(const std::string& path)
{
    return readFloat(path, "resampled volume");
}

void writeImage(const Image& image, const std::string& path)
{
    const Image::Impl& impl = checked(image, "writeImage");
    switch (impl.type)
    {
    case Image::FLOAT32: writeItk(impl.floatImage.GetPointer(), path); break;
    case Image::UINT16: writeItk(impl.uint16Image.GetPointer(), path); break;
    default: writeItk(impl.uint8Image.GetPointer(), path); break;
    }
}

void writeSeries(const std::vector<Image>& volumes, const std::string& path)
{
    if (volumes.empty())
        throw std::invalid_argument("feln::epi::writeSeries -> No volume to write!");
    auto join = itk::JoinSeriesImageFilter<UInt16Image, SeriesImage>::New();
    join->SetSpacing(1.0);
    join->SetOrigin(0.0);
    for (unsigned i = 0; i < volumes.size(); ++i)
    {
        const Image::Impl& impl = checked(volumes[i], "writeSeries");
        if (impl.type != Image::UINT16)
            throw std::invalid_argument("feln::epi::writeSeries -> Only 16-bit volumes are joined!");
        join->SetInput(i, impl.uint16Image);
    }
    try
    {
        join->Update();
    }
    catch (const itk::ExceptionObject& exception)
    {
        throw std::runtime_error("The volumes of " + path + " cannot be joined: " + descriptionOf(exception));
    }
    SeriesImage::Pointer series = join->GetOutput();
    series->DisconnectPipeline();
    join = nullptr; // only the joined copy stays while it is written
    writeItk(series.GetPointer(), path);
}

Image reorientToLPS(const Image& image)
{
    FloatImage* input = floatOf(image, "reorientToLPS");
    auto filter = itk::OrientImageFilter<FloatImage, FloatImage>::New();
    filter->UseImageDirectionOn();
    filter->SetDesiredCoordinateOrientation(itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI);
    filter->SetInput(input);
    return runFilter(filter.GetPointer(), "reorientToLPS");
}

std::pair<double, double> minimumMaximum(const Image& image)
{
    const Image::Impl& impl = checked(image, "minimumMaximum");
    auto compute = [](auto* itkImage) {
        using ItkImage = std::remove_pointer_t<decltype(itkImage)>;
        auto calculator = itk::MinimumMaximumImageCalculator<ItkImage>::New();
        calculator->SetImage(itkImage);
        calculator->Compute();
        return std::make_pair(double(calculator->GetMinimum()), double(calculator->GetMaximum()));
    };
    switch (impl.type)
    {
    case Image::FLOAT32: return compute(impl.floatImage.GetPointer());
    case Image::UINT16: return compute(impl.uint16Image.GetPointer());
    default: return compute(impl.uint8Image.GetPointer());
    }
}

Image binaryThreshold(const Image& image, double lower, double upper, std::uint8_t inside, std::uint8_t outside)
{
    FloatImage* input = floatOf(image, "binaryThreshold");
    auto filter = itk::BinaryThresholdImageFilter<FloatImage, UInt8Image>::New();
    filter->SetInput(input);
    filter->SetLowerThreshold(float(lower));
    filter->SetUpperThreshold(float(upper));
    filter->SetInsideValue(inside);
    filter->SetOutsideValue(outside);
    return runFilter(filter.GetPointer(), "binaryThreshold");
}

Image threshold(const Image& image, double lower, double upper, double outside)
{
    FloatImage* input = floatOf(image, "threshold");
    auto filter = itk::ThresholdImageFilter<FloatImage>::New();
    filter->SetInput(input);
    filter->ThresholdOutside(float(lower), float(upper));
    filter->SetOutsideValue(float(outside));
    return runFilter(filter.GetPointer(), "threshold");
}

Image divide(const Image& image, double constant)
{
    FloatImage* input = floatOf(image, "divide");
    auto filter = itk::DivideImageFilter<FloatImage, FloatImage, FloatImage>::New();
    filter->SetInput1(input);
    filter->SetConstant2(float(constant));
    return runFilter(filter.GetPointer(), "divide");
}

Image multiply(const Image& image, double constant)
{
    FloatImage* input = floatOf(image, "multiply");
    auto filter = itk::MultiplyImageFilter<FloatImage, FloatImage, FloatImage>::New();
    filter->SetInput1(input);
    filter->SetConstant2(float(constant));
    return runFilter(filter.GetPointer(), "multiply");
}

Image castToUInt16(const Image& image)
{
    FloatImage* input = floatOf(image, "castToUInt16");
    // The clamp filter bounds every value to the 16-bit range before the
    // conversion (a plain cast of a negative or too large float is undefined).
    auto filter = itk::ClampImageFilter<FloatImage, UInt16Image>::New();
    filter->SetInput(input);
    return runFilter(filter.GetPointer(), "castToUInt16");
}
} // namespace feln::epi
