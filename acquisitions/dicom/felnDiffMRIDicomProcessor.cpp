/*
 * Loads a diffusion MR series into an acquisition, either from one multi-frame file or from a
 * folder with one file per slice. Both paths sort the images into slices and volumes, class each
 * volume as reference, diffusion-weighted or to be left out, and copy the 16-bit samples of the
 * kept volumes into one buffer each. For a file, the frame map, the measures and the slice
 * positions must be settled before pixels are converted; for a folder, the list of files per
 * volume plays that part. Both end by correcting the slice step, reorienting the volumes and
 * turning the gradients to match.
 */
#include "acquisitions/dicom/felnDiffMRIDicomProcessor.h"

#include "acquisitions/dicom/felnDicomListing.h"
#include "acquisitions/dicom/felnDicomValues.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/model/felnReorientImageVolumeToLPS.h"
#include "acquisitions/model/felnSinglePrecision.h"
#include "utilities/Diagnostics.h"
#include "utilities/MemoryAvailable.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmPixelFormat.h>
#include <gdcmReader.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace
{
const gdcm::Tag kModality(0x0008, 0x0060);
const gdcm::Tag kAcquisitionContrast(0x0008, 0x9209);
const gdcm::Tag kPhilipsPrivateSequence(0x2005, 0x140F);
// Where a file holds this count it decides the number of slices; frames or positions are counted
// only without it. orderFrames also checks it against the places of the frames.
const gdcm::Tag kPrivateSliceCount(0x2001, 0x1018);
const gdcm::Tag kSeriesInstanceUID(0x0020, 0x000E);
const gdcm::Tag kInstanceNumber(0x0020, 0x0013);
const gdcm::Tag kImagePositionPatient(0x0020, 0x0032);
const gdcm::Tag kPerFrameGroups(0x5200, 0x9230);
const gdcm::Tag kSharedGroups(0x5200, 0x9229);
const gdcm::Tag kFrameContent(0x0020, 0x9111);
const gdcm::Tag kInStackPosition(0x0020, 0x9057);
const gdcm::Tag kPlanePosition(0x0020, 0x9113);
const gdcm::Tag kPixelMeasures(0x0028, 0x9110);
const gdcm::Tag kPixelSpacing(0x0028, 0x0030);
const gdcm::Tag kSliceThickness(0x0018, 0x0050);
const gdcm::Tag kSpacingBetweenSlices(0x0018, 0x0088);
const gdcm::Tag kMRDiffusion(0x0018, 0x9117);
const gdcm::Tag kBValue(0x0018, 0x9087);
const gdcm::Tag kDirectionality(0x0018, 0x9075);
const gdcm::Tag kGradientDirection(0x0018, 0x9076);
const gdcm::Tag kGradientOrientation(0x0018, 0x9089);
const gdcm::Tag kPixelData(0x7FE0, 0x0010);
const gdcm::Tag kBMatrix(0x0018, 0x9601);

/// Below this b-value (s/mm^2) a volume is a reference (b = 0) volume.
constexpr double kReferenceBValue = 50.0;
/// b-values and direction components within these are one measure.
constexpr double kSameBValue = 1.0;
constexpr double kSameDirection = 1e-4;

const char* const kFileOperation = "felnDiffMRIDicomProcessor::processDicomFile";
const char* const kFolderOperation = "felnDicomProcessor::processDirectory";
const char* const kPixelOperation = "felnDiffMRIDicomProcessor::processPixelData";

/// Millimetres within which two slice positions are the same slice.
constexpr double kSamePosition = 1e-4;

/// The first item's data set of a sequence element, or null.
const gdcm::DataSet* firstItem(const gdcm::DataSet& dataSet, const gdcm::Tag& tag,
                               gdcm::SmartPointer<gdcm::SequenceOfItems>& holder)
{
    // The returned pointer reaches into the sequence that holder keeps alive, so holder must live
    // as long as the pointer is used.
    holder = felnDicomValues::sequence(dataSet, tag);
    if (!holder || holder->GetNumberOfItems() < 1)
        return nullptr;
    // GDCM numbers sequence items from 1, not 0.
    return &holder->GetItem(1).GetNestedDataSet();
}

std::optional<std::array<double, 3>> positionOf(const gdcm::DataSet& dataSet)
{
    // A component that is no number reads as 0 here; only a list of fewer than three values counts
    // as no position.
    const auto values = felnDicomValues::decimalList(dataSet, kImagePositionPatient);
    if (!values || values->size() < 3)
        return std::nullopt;
    return std::array<double, 3>{(*values)[0], (*values)[1], (*values)[2]};
}

/// The b-matrix (xx, xy, xz, yy, yz, zz) a data set holds, in its Diffusion
/// B-Matrix Sequence (0018,9601) or by itself.
std::optional<std::array<double, 6>> bMatrixOf(const gdcm::DataSet& dataSet)
{
    gdcm::SmartPointer<gdcm::SequenceOfItems> holder;
    const gdcm::DataSet* item = firstItem(dataSet, kBMatrix, holder);
    const gdcm::DataSet& source = item ? *item : dataSet;
    std::array<double, 6> m{};
    for (uint16_t e = 0; e < 6; ++e)
    {
        // The six components have consecutive element numbers: e = 0 is (0018,9602) for xx and e =
        // 3 is (0018,9605) for yy. One missing component discards the whole matrix.
        const auto value = felnDicomValues::doubles(source, gdcm::Tag(0x0018, uint16_t(0x9602 + e)));
        if (!value || value->empty())
            return std::nullopt;
        m[e] = (*value)[0];
    }
    return m;
}

/// The gradient direction of a data set (0018,9089), when it is not 0.
std::optional<std::array<double, 3>> directionOf(const gdcm::DataSet& dataSet)
{
    const auto g = felnDicomValues::doubles(dataSet, kGradientOrientation);
    // A zero vector names no direction and counts as absent, which lets the caller try the
    // b-matrix instead.
    if (!g || g->size() < 3 || ((*g)[0] == 0.0 && (*g)[1] == 0.0 && (*g)[2] == 0.0))
        return std::nullopt;
    return std::array<double, 3>{(*g)[0], (*g)[1], (*g)[2]};
}

/// What the folder scan learns of one file from its header.
struct SliceFile
{
    std::string path;
    // Without a UID the file belongs to no series and is skipped when the series is chosen.
    std::optional<std::string> seriesUID;
    // Empty only when the element is absent; a value that cannot be read as a number counts as 0.
    std::optional<int64_t> instanceNumber;
    std::optional<std::array<double, 3>> position;
    // What canHandle says of this header; one such file makes its whole series a diffusion series.
    bool diffusion = false;
};

/// The bytes of the open file's Pixel Data: as stored when native, else as
/// the decoder program decoded them (or decoded here).
bool pixelBytes(const felnDicomProcessor::ReaderObjs& objects, std::vector<char>& decoded,
                const unsigned char*& source, std::size_t& available)
{
    // Sets source to memory owned by objects or by decoded, without a copy for native data. Both
    // must therefore outlive the use of source, and the open file must not change meanwhile.
    const gdcm::DataSet& dataSet = *objects.dataSet;
    const gdcm::Image& image = *objects.image;
    const gdcm::ByteValue* raw = dataSet.FindDataElement(kPixelData)
                                     ? dataSet.GetDataElement(kPixelData).GetByteValue()
                                     : nullptr;
    // Compressed Pixel Data are held as fragments, for which GDCM gives no byte value; those go on
    // to the decoded forms below.
    if (raw && raw->GetPointer())
    {
        source = reinterpret_cast<const unsigned char*>(raw->GetPointer());
        available = raw->GetLength();
        return true;
    }
    if (objects.decodedByProbe)
    {
        source = reinterpret_cast<const unsigned char*>(objects.decodedPixels.data());
        available = objects.decodedPixels.size();
        return true;
    }
    decoded.resize(image.GetBufferLength());
    // An image of length zero counts as a failure, just like one that GDCM cannot decode.
    if (decoded.empty() || !image.GetBuffer(decoded.data()))
        return false;
    source = reinterpret_cast<const unsigned char*>(decoded.data());
    available = decoded.size();
    return true;
}
} // namespace

felnDiffMRIDicomProcessor::felnDiffMRIDicomProcessor(const std::string& path) : felnDicomProcessor(path) {}

// Compares the unrounded b, not bValue: 1000.0 and 1000.8 are one measure, 1000.0 and 1001.5 are
// two. Opposite gradients differ as well, since the components are compared with their signs.
bool felnDiffMRIDicomProcessor::Measure::sameAs(const Measure& other) const
{
    if (isDWI != other.isDWI || isB0 != other.isB0 || std::fabs(b - other.b) > kSameBValue)
        return false;
    for (int a = 0; a < 3; ++a)
        if (std::fabs(double(gradient[a]) - double(other.gradient[a])) > kSameDirection)
            return false;
    return true;
}

// Decides in a fixed order: a low b-value makes a reference volume whatever else is given, then an
// explicit direction wins over the b-matrix. With neither, both flags stay unset, which is how the
// callers recognise a volume to leave out.
felnDiffMRIDicomProcessor::Measure
felnDiffMRIDicomProcessor::classified(double b, const std::optional<std::array<double, 3>>& direction,
                                      const std::optional<std::array<double, 6>>& bMatrix, std::string directionality)
{
    Measure measure;
    measure.b = b;
    measure.directionality = std::move(directionality);
    if (b < kReferenceBValue)
    {
        // bValue and gradient keep the defaults of a new Measure. The limit itself is not a
        // reference: 49.9 ends here, 50 goes on.
        measure.isB0 = true;
        return measure;
    }
    // Truncated, so 1000.9 is held as 1000.
    measure.bValue = felnDicomValues::truncateToInt32(b);
    if (direction)
    {
        for (int a = 0; a < 3; ++a)
            measure.gradient[a] = static_cast<float>((*direction)[std::size_t(a)]);
        measure.isDWI = true;
        return measure;
    }
    if (bMatrix)
    {
        const auto& m = *bMatrix;
        Eigen::Matrix3d B;
        B << m[0], m[1], m[2], m[1], m[3], m[4], m[2], m[4], m[5];
        const double trace = B.trace();
        // Negated so that a NaN trace is caught as well. The matrix overrules the stated b-value
        // here: with b = 1000 but a trace of 3 the volume is a reference. The measure is built
        // anew because bValue was already set from b.
        if (!(trace >= kReferenceBValue))
        {
            measure = Measure();
            measure.b = b;
            measure.isB0 = true;
            return measure;
        }
        // The principal eigenvector, its largest component positive.
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(B);
        // Eigen sorts the eigenvalues in increasing order, so column 2 belongs to the largest.
        Eigen::Vector3d axis = solver.eigenvectors().col(2);
        Eigen::Index largest = 0;
        axis.cwiseAbs().maxCoeff(&largest);
        // An eigenvector's sign is arbitrary. Fixing it gives equal matrices equal gradients,
        // without which sameAs could split one volume into two.
        if (axis[largest] < 0.0)
            axis = -axis;
        // The trace is a sum of products: it is rounded, not truncated.
        measure.b = trace;
        // A trace of 999.9996 gives 1000, where truncation would give 999.
        measure.bValue = felnDicomValues::truncateToInt32(std::round(trace));
        for (int a = 0; a < 3; ++a)
            measure.gradient[a] = static_cast<float>(axis[a]);
        measure.isDWI = true;
    }
    return measure;
}

felnDiffMRIDicomProcessor::~felnDiffMRIDicomProcessor()
{
    felnDiffMRIDicomProcessor::clean();
    // After a processed load, clean has left the acquisition alive and ownership is dropped here,
    // so the pointer from getAcquisition outlives this object and its holder must delete it.
    // Otherwise clean has already freed the acquisition.
    if (wasProcessed())
        static_cast<void>(m_acquisition.release());
}

// Needs a reader that has already read the header. The contrast is looked for at the top level
// first, then in the first item of the private sequence; one match is enough.
bool felnDiffMRIDicomProcessor::canHandle(gdcm::Reader* reader)
{
    const gdcm::DataSet& dataSet = reader->GetFile().GetDataSet();
    const auto modality = felnDicomValues::valueBytes(dataSet, kModality);
    // "MR" has an even length and carries no padding, so it is compared as it stands, unlike the
    // contrast below.
    if (!modality || felnDicomValues::firstText(*modality) != "MR")
        return false;
    // The stored value, padded to an even length by its blank.
    if (const auto bytes = felnDicomValues::valueBytes(dataSet, kAcquisitionContrast);
        bytes && felnDicomValues::firstText(*bytes) == "DIFFUSION ")
        return true;
    gdcm::SmartPointer<gdcm::SequenceOfItems> holder;
    const gdcm::DataSet* item = firstItem(dataSet, kPhilipsPrivateSequence, holder);
    if (!item)
        return false;
    const auto bytes = felnDicomValues::valueBytes(*item, kAcquisitionContrast);
    return bytes && felnDicomValues::firstText(*bytes) == "DIFFUSION ";
}

bool felnDiffMRIDicomProcessor::acceptsModality(const std::string& modality) const
{
    return modality == "MR";
}

// The processor still owns the object; see the destructor for when that ownership ends.
felnAcquisitionAbstract* felnDiffMRIDicomProcessor::getAcquisition()
{
    return m_acquisition.get();
}

void felnDiffMRIDicomProcessor::createAcquisition()
{
    // Frees the old acquisition before the new one is allocated, so the two never take up memory
    // together. A pointer obtained earlier from getAcquisition is invalid after this.
    m_acquisition.reset();
    m_acquisition = std::make_unique<felnDiffAcquisition>();
    m_acquisition->m_type = MRI_DIFFUSION_ACQUISITION;
}

void felnDiffMRIDicomProcessor::clean()
{
    felnDicomProcessor::clean();
    // A processed acquisition may be in a caller's hands, so only one from an unfinished or failed
    // load is destroyed.
    if (!wasProcessed())
    {
        m_acquisition.reset();
    }
}

bool felnDiffMRIDicomProcessor::canHandleFile()
{
    const ReaderObjs* objects = getReaderObjs();
    return objects && canHandle(objects->reader.get());
}

// Does not return: the code after each call relies on the checked condition. clean runs first and
// frees an unprocessed acquisition, so nothing that handles the exception may use references into
// it.
void felnDiffMRIDicomProcessor::fail(const std::string& operation, const std::string& text)
{
    clean();
    throw feln::Failure(operation, text);
}

// ------------------------------------------------------------ enhanced file

void felnDiffMRIDicomProcessor::processDicomFile()
{
    const ReaderObjs* objects = getReaderObjs();
    // createAcquisition must have run and a file must be open before this call.
    if (!objects || !m_acquisition)
        throw feln::Failure(kFileOperation, "No file is open!");
    if (!objects->dataSet->FindDataElement(kSeriesInstanceUID))
        fail(kFileOperation, "Series Instance UID attribute not found!");
    felnDiffAcquisition& acquisition = *m_acquisition;
    acquisition.m_path = getFilePath();
    getPatientInfo(acquisition);
    // Sets m_frames and first guesses of the slice and volume counts. orderFrames needs them, and
    // it also needs the direction cosines, so it has to stay after these header reads.
    getImageDimensions();
    getImageOrigin(acquisition);
    getPixelSpacing();
    getPixelFormat(acquisition);
    getOrientation(acquisition);
    getRescaleSlopeIntercept(acquisition);
    // The frames may be stored in any order: what each says decides its place.
    orderFrames();

    const uint16_t slices = acquisition.getDimensions(2);
    if (slices == 0 || m_fileVolumes == 0)
        fail(kFileOperation, "The numbers of slices (" + std::to_string(slices) + ") and volumes (" +
                                 std::to_string(m_fileVolumes) + ") of " + getFilePath() + " cannot be told!");
    // Widened to 64 bits, since the product of two 16-bit counts can exceed an int. For example,
    // 60 slices of 33 volumes must account for exactly 1980 frames.
    if (uint64_t(slices) * m_fileVolumes != m_frames)
        fail(kFileOperation, "The " + std::to_string(m_frames) + " frames of " + getFilePath() + " are not " +
                                 std::to_string(slices) + " slices of whole volumes!");
    // The list comes out short when a frame without a b-value ended the reading early.
    if (m_measures.size() != m_fileVolumes)
        fail(kFileOperation, "The Per-frame Functional Groups Sequence of " + getFilePath() +
                                 " does not give the b-value of every volume!");
    // Holds volume numbers as the file counts them; processPixelData reads just these and
    // renumbers them without gaps.
    m_keptVolumes.clear();
    std::vector<std::string> leftOut;
    for (uint16_t v = 0; v < m_fileVolumes; ++v)
    {
        const Measure& measure = m_measures[v];
        if (measure.isB0 || measure.isDWI)
            m_keptVolumes.push_back(v);
        else
            leftOut.push_back(describeLeftOut(v, measure, std::string()));
    }
    // Called before the check for an empty list, so the console names the volumes left out even
    // when the load then fails.
    noticeLeftOut(leftOut, m_fileVolumes);
    if (m_keptVolumes.empty())
        fail(kFileOperation, "No volume of " + getFilePath() + " is a reference or diffusion-weighted volume!");

    // With oneSlice false the buffers go straight into the acquisition and this pointer stays
    // null, so there is nothing to release.
    unsigned char* unused = nullptr;
    uint32_t length = 0;
    if (!processPixelData(&unused, &length, false))
        fail(kFileOperation, "Can't process Pixel Data!");
    getPixelStorageValueInterpretation(acquisition);

    // The volume starts at its first slice; slices may be stacked against the
    // normal row x column.
    gdcm::SmartPointer<gdcm::SequenceOfItems> perFrame = felnDicomValues::sequence(*objects->dataSet, kPerFrameGroups);
    // Filled only when every frame gave its position. Slice 0 after sorting need not be the file's
    // first frame, so the origin is set again from it.
    if (!m_slicePositions.empty())
    {
        for (uint16_t i = 0; i < 3; ++i)
            acquisition.setOrigin(i, m_slicePositions[0][i]);
        if (m_slicePositions.size() >= 2)
            takeSliceStep(m_slicePositions[0].data(), m_slicePositions[1].data());
    }
    else if (perFrame && slices >= 2 && perFrame->GetNumberOfItems() > m_fileVolumes)
    {
        // In the interleaved layout the first slice fills items 1 to V and the second starts at
        // item V + 1. With 33 volumes, items 1 and 34 are the same volume one slice apart.
        gdcm::SmartPointer<gdcm::SequenceOfItems> firstHolder, secondHolder;
        const gdcm::DataSet* first = firstItem(perFrame->GetItem(1).GetNestedDataSet(), kPlanePosition, firstHolder);
        const gdcm::DataSet* second =
            firstItem(perFrame->GetItem(m_fileVolumes + 1).GetNestedDataSet(), kPlanePosition, secondHolder);
        const auto p0 = first ? positionOf(*first) : std::nullopt;
        const auto p1 = second ? positionOf(*second) : std::nullopt;
        if (p0 && p1)
            takeSliceStep(p0->data(), p1->data());
    }
    acquisition.printAttributes();
    printDicomInfo();
    // Both steps must follow takeSliceStep, which may flip row 2 of the direction cosines. The
    // gradients are turned with the cosines as they stand after the volumes were reoriented.
    reorientVolumes();
    recalculateGradients();
}

void felnDiffMRIDicomProcessor::getImageDimensions()
{
    const ReaderObjs& objects = *getReaderObjs();
    const gdcm::Image& image = *objects.image;
    const gdcm::DataSet& dataSet = *objects.dataSet;
    felnDiffAcquisition& acquisition = *m_acquisition;
    const unsigned int dimensions = image.GetNumberOfDimensions();
    // Checked before the cast below, which would turn a width of 65536 into 0.
    for (unsigned int axis = 0; axis < 2; ++axis)
        if (image.GetDimension(axis) > std::numeric_limits<uint16_t>::max())
            fail(kFileOperation, "The image of " + objects.path + " is wider than 65535 voxels!");
    acquisition.setDimensions(0, static_cast<uint16_t>(image.GetDimension(0)));
    acquisition.setDimensions(1, static_cast<uint16_t>(image.GetDimension(1)));
    // An image of two dimensions counts as having no frames; orderFrames then leaves the order
    // alone.
    m_frames = dimensions == 3 ? image.GetDimension(2) : 0;
    if (dimensions == 2)
        acquisition.setDimensions(2, 0);

    uint32_t slices = 0;
    uint32_t volumes = 0;
    if (dataSet.FindDataElement(kPrivateSliceCount))
    {
        const auto count = felnDicomValues::integer(dataSet, kPrivateSliceCount);
        // Refusing 0 here also guards the division below.
        if (!count || *count <= 0 || *count > std::numeric_limits<uint16_t>::max())
            fail(kFileOperation, "The slice count (2001,1018) of " + objects.path + " is not a positive number!");
        slices = static_cast<uint32_t>(*count);
        // With 1980 frames and a count of 60 this gives 33. A remainder is dropped here, but the
        // slices and volumes are later checked against the number of frames.
        volumes = m_frames / slices;
    }
    else if (const auto perFrame = felnDicomValues::sequence(dataSet, kPerFrameGroups))
    {
        gdcm::SmartPointer<gdcm::SequenceOfItems> holder;
        const gdcm::DataSet* content =
            perFrame->GetNumberOfItems() >= 1 ? firstItem(perFrame->GetItem(1).GetNestedDataSet(), kFrameContent, holder)
                                              : nullptr;
        if (!content)
        {
            // Not fatal here: orderFrames can still work out both numbers from the positions of
            // the frames.
            feln::console::errLine("Number of volumes not found!");
            return;
        }
        // The volumes of the first slice come first: frames that share the
        // first frame's position in the stack.
        const auto firstPosition = felnDicomValues::unsignedLong(*content, kInStackPosition);
        // Bounded by both counts, as the sequence may have fewer or more items than the image has
        // frames.
        const std::size_t items = std::min<std::size_t>(perFrame->GetNumberOfItems(), m_frames);
        for (std::size_t frame = 1; frame <= items; ++frame)
        {
            gdcm::SmartPointer<gdcm::SequenceOfItems> frameHolder;
            const gdcm::DataSet* frameContent =
                firstItem(perFrame->GetItem(frame).GetNestedDataSet(), kFrameContent, frameHolder);
            const auto position = frameContent ? felnDicomValues::unsignedLong(*frameContent, kInStackPosition)
                                               : std::nullopt;
            // Only the leading run counts: stack positions 1, 1, 1, 2 give 3 volumes. A file
            // stored volume by volume gives 1 here, and orderFrames then replaces both numbers.
            if (position != firstPosition)
                break;
            ++volumes;
        }
        slices = volumes > 0 ? m_frames / volumes : 0;
    }
    else
    {
        feln::console::errLine("Per-frame Functional Groups Sequence not found");
        return;
    }
    // Checked before the casts to 16 bits, which would wrap silently.
    if (slices > std::numeric_limits<uint16_t>::max() || volumes > std::numeric_limits<uint16_t>::max())
        fail(kFileOperation, "The file " + objects.path + " holds more than 65535 slices or volumes!");
    acquisition.setDimensions(2, static_cast<uint16_t>(slices));
    acquisition.setDimensions(3, static_cast<uint16_t>(volumes));
    m_fileVolumes = static_cast<uint16_t>(volumes);
}

void felnDiffMRIDicomProcessor::getPixelSpacing()
{
    const ReaderObjs& objects = *getReaderObjs();
    const gdcm::Image& image = *objects.image;
    const gdcm::DataSet& dataSet = *objects.dataSet;
    // Index 0 is the distance between columns, 1 between rows and 2 between slices; the values
    // GDCM found are the starting point.
    double spacing[3] = {image.GetSpacing(0), image.GetSpacing(1), image.GetSpacing(2)};
    const auto perFrame = felnDicomValues::sequence(dataSet, kPerFrameGroups);
    const gdcm::DataSet* measures = nullptr;
    // measures points into these sequences, so both holders stay in scope until the last read of
    // it.
    gdcm::SmartPointer<gdcm::SequenceOfItems> holder, sharedHolder;
    if (perFrame && perFrame->GetNumberOfItems() >= 1)
        measures = firstItem(perFrame->GetItem(1).GetNestedDataSet(), kPixelMeasures, holder);
    // Pixel measures common to all frames stand in the shared groups.
    if (!measures)
        if (const gdcm::DataSet* shared = firstItem(dataSet, kSharedGroups, sharedHolder))
            measures = firstItem(*shared, kPixelMeasures, holder);
    // If either in-plane value is above 1, GDCM's pair is kept; otherwise the pixel measures,
    // where present, replace it along with the slice spacing.
    if (spacing[0] <= 1.0 && spacing[1] <= 1.0)
    {
        if (!perFrame)
            feln::console::errLine("Per-frame Functional Groups Sequence not found");
        else if (measures)
        {
            if (const auto thickness = felnDicomValues::decimal(*measures, kSliceThickness))
                spacing[2] = static_cast<float>(*thickness);
            // Pixel Spacing is the spacing between rows (along y), then
            // between columns (along x). Rounded through a volatile float:
            // GCC 12.2 vectorises the two neighbouring stores and drops the
            // rounding of both.
            if (const auto pixel = felnDicomValues::decimalList(*measures, kPixelSpacing); pixel && pixel->size() >= 2)
            {
                spacing[1] = felnSinglePrecision((*pixel)[0]);
                spacing[0] = felnSinglePrecision((*pixel)[1]);
            }
        }
    }
    // The thickness at the top level comes first, then the spacing between slices there, then the
    // one in the pixel measures. The result is provisional: takeSliceStep overwrites it once the
    // positions of two slices are known.
    if (std::fabs(spacing[2]) <= 1.0)
    {
        const auto thickness = felnDicomValues::valueBytes(dataSet, kSliceThickness);
        const auto between = felnDicomValues::valueBytes(dataSet, kSpacingBetweenSlices);
        if (thickness && !thickness->empty())
            spacing[2] = felnDicomValues::textToNumber(*thickness);
        else if (between && !between->empty())
            spacing[2] = felnDicomValues::textToNumber(*between);
        else if (measures)
        {
            if (const auto value = felnDicomValues::decimal(*measures, kSpacingBetweenSlices))
                spacing[2] = static_cast<float>(*value);
        }
        else if (!perFrame)
            feln::console::err("felnDiffMRIDicomProcessor::getPixelSpacing", feln::arrow::kLong,
                               "Per-frame Functional Groups Sequence not found");
    }
    // Only the in-plane pair is tested, before anything is stored in the acquisition.
    if (const std::string refusal = felnDicomValues::inPlaneSpacingRefusal(spacing[0], spacing[1], objects.path);
        !refusal.empty())
        fail("felnDiffMRIDicomProcessor::getPixelSpacing", refusal);
    for (uint16_t i = 0; i < 3; ++i)
        m_acquisition->setPixelSpacing(i, spacing[i]);
}

// Gives one measure per frame in the order of the file. It stops at the first frame with no
// b-value known so far, so a result of n measures, short of the number asked for, means that frame
// n + 1 is at fault.
std::vector<felnDiffMRIDicomProcessor::Measure> felnDiffMRIDicomProcessor::frameMeasures(std::size_t count)
{
    std::vector<Measure> measures;
    const gdcm::DataSet& dataSet = *getReaderObjs()->dataSet;
    const auto perFrame = felnDicomValues::sequence(dataSet, kPerFrameGroups);
    if (!perFrame)
        return measures;
    // An element a frame lacks keeps the previous frame's value.
    std::string directionality;
    // Declared outside the loop to carry values over: if frame 1 gives b = 1000 and frame 2 gives
    // none, frame 2 is read as 1000 too.
    std::optional<double> bValue;
    std::optional<std::array<double, 3>> gradient;
    const std::size_t frames = std::min<std::size_t>(count, perFrame->GetNumberOfItems());
    for (std::size_t frame = 1; frame <= frames; ++frame)
    {
        gdcm::SmartPointer<gdcm::SequenceOfItems> holder;
        const gdcm::DataSet* diffusion = firstItem(perFrame->GetItem(frame).GetNestedDataSet(), kMRDiffusion, holder);
        if (diffusion)
        {
            if (const auto values = felnDicomValues::doubles(*diffusion, kBValue); values && !values->empty())
                bValue = (*values)[0];
            if (const auto bytes = felnDicomValues::valueBytes(*diffusion, kDirectionality); bytes && !bytes->empty())
                directionality = felnDicomValues::firstText(*bytes);
        }
        if (!bValue)
            return measures; // no b-value for this frame: the caller refuses the file
        // Tested for each frame, before classified narrows the value to 32 bits.
        if (const std::string refusal = felnDicomValues::bValueRefusal(*bValue, getFilePath(),
                                                                         "frame " + std::to_string(frame));
            !refusal.empty())
            fail(kFileOperation, refusal);
        std::optional<std::array<double, 3>> direction;
        // Compared with the padding blank that makes the text an even length. Under another
        // directionality a gradient carried over from an earlier frame is not used.
        if (directionality == "DIRECTIONAL ")
        {
            gdcm::SmartPointer<gdcm::SequenceOfItems> directionHolder;
            const gdcm::DataSet* item =
                diffusion ? firstItem(*diffusion, kGradientDirection, directionHolder) : nullptr;
            const auto values = item ? felnDicomValues::doubles(*item, kGradientOrientation) : std::nullopt;
            if (values && values->size() >= 3)
                gradient = std::array<double, 3>{(*values)[0], (*values)[1], (*values)[2]};
            // A zero gradient is remembered but gives no direction, so the b-matrix gets its turn.
            if (gradient && ((*gradient)[0] != 0.0 || (*gradient)[1] != 0.0 || (*gradient)[2] != 0.0))
                direction = gradient;
        }
        // A frame without a direction may give its b-matrix.
        const auto bMatrix = diffusion && !direction ? bMatrixOf(*diffusion) : std::nullopt;
        std::string kind = directionality;
        // For a text of blanks only, the search gives npos, and npos + 1 wraps to 0, so the whole
        // text is erased.
        kind.erase(kind.find_last_not_of(' ') + 1);
        measures.push_back(classified(*bValue, direction, bMatrix, kind));
    }
    return measures;
}

void felnDiffMRIDicomProcessor::getBvalsBvecs()
{
    m_measures.clear();
    if (!felnDicomValues::sequence(*getReaderObjs()->dataSet, kPerFrameGroups))
    {
        feln::console::errLine("Per-frame Functional Groups Sequence not found");
        return;
    }
    // Takes the first V frames as the measures of the V volumes, which holds for the interleaved
    // layout, where the first slice shows each volume once.
    m_measures = frameMeasures(m_fileVolumes);
}

// Works out from each frame's own data which slice and volume it belongs to. It fills m_frameOf,
// m_measures and m_slicePositions and corrects the slice and volume counts. An empty m_frameOf
// afterwards means that the stored order is used as it is.
void felnDiffMRIDicomProcessor::orderFrames()
{
    felnDiffAcquisition& acquisition = *m_acquisition;
    const ReaderObjs& objects = *getReaderObjs();
    const std::string& path = objects.path;
    m_frameOf.clear();
    m_slicePositions.clear();
    const auto perFrame = felnDicomValues::sequence(*objects.dataSet, kPerFrameGroups);
    // Without per-frame data or frames there is nothing to sort by; the counts already found
    // stand, and the caller checks them.
    if (!perFrame || m_frames == 0)
    {
        getBvalsBvecs();
        return;
    }
    // The loops below fetch item f + 1 for each frame f, so there must be one item per frame.
    if (perFrame->GetNumberOfItems() < m_frames)
        fail(kFileOperation, "The Per-frame Functional Groups Sequence of " + path + " has " +
                                 std::to_string(perFrame->GetNumberOfItems()) + " items for " +
                                 std::to_string(m_frames) + " frames!");
    const std::vector<Measure> measures = frameMeasures(m_frames);
    if (measures.size() != m_frames)
        fail(kFileOperation, "Frame " + std::to_string(measures.size() + 1) + " of " + path +
                                 " has no b-value: the volume it belongs to cannot be told!");

    // Where each frame lies: its position along the slice normal, else its
    // number in the stack.
    const double normal[3] = {acquisition.getDirCos(2, 0), acquisition.getDirCos(2, 1), acquisition.getDirCos(2, 2)};
    std::vector<std::optional<std::array<double, 3>>> positions(m_frames);
    std::vector<std::optional<uint32_t>> stackNumbers(m_frames);
    // One frame without a value rules out that kind of key for all of them, since millimetres and
    // stack numbers cannot be compared with each other.
    bool allPositions = true, allStackNumbers = true;
    for (uint32_t f = 0; f < m_frames; ++f)
    {
        const gdcm::DataSet& item = perFrame->GetItem(f + 1).GetNestedDataSet();
        gdcm::SmartPointer<gdcm::SequenceOfItems> planeHolder, contentHolder;
        if (const gdcm::DataSet* plane = firstItem(item, kPlanePosition, planeHolder))
            positions[f] = positionOf(*plane);
        if (const gdcm::DataSet* content = firstItem(item, kFrameContent, contentHolder))
            stackNumbers[f] = felnDicomValues::unsignedLong(*content, kInStackPosition);
        allPositions = allPositions && positions[f].has_value();
        allStackNumbers = allStackNumbers && stackNumbers[f].has_value();
    }

    if (!allPositions && !allStackNumbers)
    {
        // Nothing says where a frame lies: the layout of the slice count
        // (slice by slice, the volumes interleaved) stands only when every
        // slice repeats the measures of the first.
        const uint32_t volumes = m_fileVolumes;
        // No whole number of slices fits; the caller's check of slices times volumes against the
        // frames then decides.
        if (volumes == 0 || m_frames % volumes != 0)
        {
            getBvalsBvecs();
            return;
        }
        for (uint32_t f = volumes; f < m_frames; ++f)
        {
            const Measure& a = measures[f];
            // With 3 volumes, frame 7 (counted from 0) is compared with frame 1: the same volume,
            // two slices further on.
            const Measure& b = measures[f % volumes];
            if (!a.sameAs(b))
                fail(kFileOperation, "The frames of " + path +
                                         " say neither their position nor their place in the stack, and their "
                                         "b-values and gradients do not repeat slice by slice: the frames cannot be "
                                         "told apart!");
        }
        // m_frameOf stays empty on this way out, so processPixelData reads the frames in stored
        // order.
        m_measures.assign(measures.begin(), measures.begin() + volumes);
        return;
    }

    // Slices: frames at one position (within a micrometre) or of one stack number.
    std::vector<double> keyOf(m_frames);
    for (uint32_t f = 0; f < m_frames; ++f)
    {
        if (allPositions)
        {
            const auto& p = *positions[f];
            // Projecting on the normal leaves only the distance along the stack: with a normal of
            // (0, 0, 1), the position (-120, -110, 42.5) gives 42.5.
            keyOf[f] = p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2];
        }
        else
            keyOf[f] = double(*stackNumbers[f]);
    }
    // Stack numbers are whole, so 0.5 keeps neighbours apart; positions get a thousandth of a
    // millimetre for rounding.
    const double tolerance = allPositions ? 1e-3 : 0.5;
    std::vector<double> sliceKeys;
    std::vector<uint32_t> sliceOfFrame(m_frames);
    std::vector<uint32_t> frameOfSlice; // one frame of each slice, for its position
    for (uint32_t f = 0; f < m_frames; ++f)
    {
        std::size_t s = 0;
        // A slice is known by the key of its first frame, and later frames are compared with that
        // one. The indices given here follow the file; rankOf later turns them into places in the
        // stack.
        while (s < sliceKeys.size() && std::fabs(sliceKeys[s] - keyOf[f]) > tolerance)
            ++s;
        if (s == sliceKeys.size())
        {
            sliceKeys.push_back(keyOf[f]);
            frameOfSlice.push_back(f);
        }
        sliceOfFrame[f] = uint32_t(s);
    }
    // Slices in order along the normal, starting from the end the first frame lies at.
    const std::size_t S = sliceKeys.size();
    std::vector<uint32_t> order(S);
    for (uint32_t s = 0; s < S; ++s)
        order[s] = s;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sliceKeys[a] < sliceKeys[b]; });
    // Frames stored at 30, 20, 10 sort to 10, 20, 30; the first frame lies at the far end, so the
    // order is turned back to 30, 20, 10. If the first frame lies in the middle of the stack, the
    // ascending order stands.
    if (S > 1 && order.back() == sliceOfFrame[0])
        std::reverse(order.begin(), order.end());
    // The inverse of order: from a slice's index to its place in the stack.
    std::vector<uint32_t> rankOf(S);
    for (uint32_t r = 0; r < S; ++r)
        rankOf[order[r]] = r;

    // Volumes: frames of one measure, the n-th frame of that measure in a slice
    // belonging to its n-th volume; volumes in the order the file first shows them.
    std::vector<Measure> distinct;
    // The occurrence keeps repeats apart: three b = 0 frames in one slice become (0, 0), (0, 1)
    // and (0, 2), three volumes instead of one.
    std::vector<std::pair<std::size_t, uint32_t>> volumeIdentity; // (measure, occurrence)
    std::vector<std::vector<uint32_t>> seen(S);                   // per slice, frames seen of each measure
    std::vector<uint32_t> volumeOfFrame(m_frames);
    std::vector<uint32_t> firstFrameOf; // per volume, its first frame in the file
    for (uint32_t f = 0; f < m_frames; ++f)
    {
        const Measure& m = measures[f];
        std::size_t d = 0;
        while (d < distinct.size() && !distinct[d].sameAs(m))
            ++d;
        if (d == distinct.size())
            distinct.push_back(m);
        std::vector<uint32_t>& counts = seen[sliceOfFrame[f]];
        // A slice's list grows when it meets a measure numbered beyond its end; the counts added
        // start at 0.
        if (counts.size() <= d)
            counts.resize(d + 1, 0);
        // Counts up after use, so within one slice no identity is given twice. The test of S * V
        // below depends on this.
        const std::pair<std::size_t, uint32_t> identity(d, counts[d]++);
        std::size_t v = 0;
        while (v < volumeIdentity.size() && volumeIdentity[v] != identity)
            ++v;
        if (v == volumeIdentity.size())
        {
            volumeIdentity.push_back(identity);
            // A new identity means that this frame is the volume's first in the file; its measure
            // will stand for the volume.
            firstFrameOf.push_back(f);
        }
        volumeOfFrame[f] = uint32_t(v);
    }
    const std::size_t V = volumeIdentity.size();
    if (S > std::numeric_limits<uint16_t>::max() || V > std::numeric_limits<uint16_t>::max())
        fail(kFileOperation, "The file " + path + " holds more than 65535 slices or volumes!");
    // Each pair of slice and volume occurs at most once, so equality proves that every pair is
    // there exactly once. With 60 slices and 33 volumes, one lost frame leaves 1979 instead of
    // 1980.
    if (S * V != m_frames)
    {
        // Some slice lacks a volume that another slice holds.
        std::vector<std::size_t> framesIn(S, 0);
        for (uint32_t f = 0; f < m_frames; ++f)
            ++framesIn[sliceOfFrame[f]];
        // Names the slice with the fewest frames, by its place in the stack counted from 1, so
        // that the message points to where data are lacking.
        std::size_t fewest = 0;
        for (std::size_t s = 1; s < S; ++s)
            if (framesIn[s] < framesIn[fewest])
                fewest = s;
        fail(kFileOperation, "The " + std::to_string(m_frames) + " frames of " + path + " do not form whole volumes: " +
                                 std::to_string(S) + " slice positions and " + std::to_string(V) +
                                 " different measures (b-value and gradient), but slice " +
                                 std::to_string(rankOf[fewest] + 1) + " has only " + std::to_string(framesIn[fewest]) +
                                 " frames!");
    }
    // The private slice count must agree with where the frames lie.
    if (const auto count = felnDicomValues::integer(*objects.dataSet, kPrivateSliceCount); count && *count != int64_t(S))
        fail(kFileOperation, "The " + std::to_string(m_frames) + " frames of " + path + " are not " +
                                 std::to_string(*count) + " slices of whole volumes!");

    m_frameOf.assign(m_frames, 0);
    // Indexed by slice place times V plus volume, the slot that processPixelData computes. With V
    // = 33, volume 5 of slice 2 is slot 71. The test above guarantees that each slot is written
    // once.
    for (uint32_t f = 0; f < m_frames; ++f)
        m_frameOf[std::size_t(rankOf[sliceOfFrame[f]]) * V + volumeOfFrame[f]] = f;
    // Each volume keeps the measure of its first frame (frames of one volume
    // may differ within the rounding of their b-values and directions).
    m_measures.clear();
    for (const uint32_t f : firstFrameOf)
        m_measures.push_back(measures[f]);
    if (allPositions)
        for (uint32_t r = 0; r < S; ++r)
            m_slicePositions.push_back(*positions[frameOfSlice[order[r]]]);
    // Replaces the first guesses of getImageDimensions with the counts the frames themselves gave.
    acquisition.setDimensions(2, static_cast<uint16_t>(S));
    acquisition.setDimensions(3, static_cast<uint16_t>(V));
    m_fileVolumes = static_cast<uint16_t>(V);
}

bool felnDiffMRIDicomProcessor::processPixelData(unsigned char** data, uint32_t* length)
{
    *data = nullptr;
    *length = 0;
    return false;
}

// With oneSlice true, data receives a new array that the caller must release with delete[]. With
// it false, the kept volumes are stored in the acquisition and data stays null. When false is
// returned, data is null and length is 0.
bool felnDiffMRIDicomProcessor::processPixelData(unsigned char** data, uint32_t* length, bool oneSlice)
{
    *data = nullptr;
    *length = 0;
    const ReaderObjs* objects = getReaderObjs();
    if (!objects || !m_acquisition)
        return false;
    const gdcm::Image& image = *objects->image;
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    // Per-slice files are taken each with its own format.
    const uint32_t type = oneSlice ? static_cast<uint32_t>(format.GetScalarType()) : getStype();
    // The conversion below reads exactly two bytes per sample, so other sample types are refused.
    if (type != gdcm::PixelFormat::UINT16 && type != gdcm::PixelFormat::INT16)
    {
        feln::console::err(kPixelOperation, feln::arrow::kShort, "The samples are not 16-bit.");
        return false;
    }
    felnDiffAcquisition& acquisition = *m_acquisition;
    const std::size_t pixels = std::size_t(acquisition.getDimensions(0)) * acquisition.getDimensions(1);
    // In a folder the size was set from the first file; a later file of another size would not fit
    // its place in the volume.
    if (image.GetDimension(0) != acquisition.getDimensions(0) || image.GetDimension(1) != acquisition.getDimensions(1))
    {
        feln::console::err(kPixelOperation, feln::arrow::kShort,
                           "The image of " + objects->path + " does not have the size of the series.");
        return false;
    }
    const uint16_t slices = oneSlice ? 1 : acquisition.getDimensions(2);
    const uint16_t volumes = oneSlice ? 1 : m_fileVolumes;
    const std::size_t samples = pixels * slices;
    const std::size_t bytes = 2 * samples;
    // Buffer lengths are handed on as 32-bit numbers, so a larger volume cannot be described.
    if (bytes > std::numeric_limits<uint32_t>::max())
        return false;
    // For 12 bits stored of 16 allocated, the shift is 4 and the mask 0x0F, which clears the four
    // unused bits of the high byte. The inner minimum keeps the unsigned subtraction from
    // wrapping, and the outer one limits the shift to one byte.
    const unsigned shift = std::min<unsigned>(format.GetBitsAllocated() - std::min(format.GetBitsStored(), format.GetBitsAllocated()), 8u);
    const unsigned char mask = static_cast<unsigned char>(0xFFu >> shift);

    // source may point into this vector, so it has to stay in scope until the last call of
    // convert.
    std::vector<char> decoded;
    const unsigned char* source = nullptr;
    std::size_t available = 0;
    if (!pixelBytes(*objects, decoded, source, available))
    {
        feln::console::err(kPixelOperation, feln::arrow::kShort, "GDCM could not decode the Pixel Data.");
        return false;
    }
    // For 128 x 128 pixels, 60 slices and 33 volumes this is 64880640 bytes. Slots and mapped
    // frames lie below slices times volumes, so this one test covers all reads made by convert.
    const std::size_t needed = 2 * pixels * std::size_t(slices) * volumes;
    if (available < needed)
    {
        feln::console::err(kPixelOperation, feln::arrow::kShort,
                           feln::console::joined("The Pixel Data of ", objects->path, " hold ", available, " bytes, ",
                                                 volumes, " volumes of ", slices, " slices need ", needed, "."));
        return false;
    }

    // Gathers one volume: its slices lie scattered among the frames and are written one after
    // another into out. low and high are only widened, so the caller chooses their starting
    // values.
    auto convert = [&](uint16_t volume, uint16_t* out, int32_t& low, int32_t& high) {
        for (uint16_t k = 0; k < slices; ++k)
        {
            const std::size_t slot = std::size_t(k) * volumes + volume;
            // Without a map, or for a single slice, the slot is itself the frame number.
            const std::size_t frame = oneSlice || m_frameOf.empty() ? slot : m_frameOf[slot];
            const unsigned char* in = source + 2 * pixels * frame;
            uint16_t* slice = out + pixels * k;
            for (std::size_t p = 0; p < pixels; ++p)
            {
                // The low byte comes first in the data. The value is built without a sign, so low
                // and high cover the stored bits from 0 to 65535, even for signed samples.
                const int32_t value = int32_t(in[2 * p + 1] & mask) << 8 | in[2 * p];
                slice[p] = static_cast<uint16_t>(value);
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
    };

    if (oneSlice)
    {
        auto slice = std::make_unique<unsigned char[]>(bytes);
        // The range of one slice is not used: the folder path has the acquisition find the range
        // once all volumes are stored.
        int32_t low = 0, high = 0;
        convert(0, reinterpret_cast<uint16_t*>(slice.get()), low, high);
        *data = slice.release();
        *length = static_cast<uint32_t>(bytes);
        return true;
    }

    // Only the volumes kept are de-interleaved, each into a buffer of its final size.
    std::vector<Measure> kept;
    std::vector<std::unique_ptr<unsigned char[]>> buffers;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (const uint16_t v : m_keptVolumes)
    {
        buffers.push_back(std::make_unique<unsigned char[]>(bytes));
        // Starting from the opposite extremes lets the first sample set both ends.
        int32_t low = std::numeric_limits<int32_t>::max(), high = std::numeric_limits<int32_t>::min();
        convert(v, reinterpret_cast<uint16_t*>(buffers.back().get()), low, high);
        ranges.emplace_back(low, high);
        kept.push_back(m_measures[v]);
    }
    // Sets the acquisition's volume count to the kept volumes before their buffers are stored
    // below.
    storeMeasures(kept);
    int32_t overallLow = std::numeric_limits<int32_t>::max(), overallHigh = std::numeric_limits<int32_t>::min();
    for (uint16_t i = 0; i < kept.size(); ++i)
    {
        // i counts kept volumes only: if volumes 0, 2 and 3 of the file are kept, they become 0, 1
        // and 2. The release passes the buffer over to the acquisition.
        acquisition.setImageBuffer(i, buffers[i].release());
        acquisition.setUmin(i, ranges[i].first);
        acquisition.setUmax(i, ranges[i].second);
        overallLow = std::min(overallLow, ranges[i].first);
        overallHigh = std::max(overallHigh, ranges[i].second);
    }
    acquisition.setUmin(overallLow);
    acquisition.setUmax(overallHigh);
    acquisition.setImageBufferLength(static_cast<uint32_t>(bytes));
    *length = static_cast<uint32_t>(bytes);
    return true;
}

// Takes the measures of the kept volumes in the order their buffers will be stored, since the
// index alone ties a buffer to its b-value and gradient.
void felnDiffMRIDicomProcessor::storeMeasures(const std::vector<Measure>& measures)
{
    felnDiffAcquisition& acquisition = *m_acquisition;
    acquisition.setDimensions(3, static_cast<uint16_t>(measures.size()));
    uint16_t b0 = 0, weighted = 0;
    for (uint16_t i = 0; i < measures.size(); ++i)
    {
        const Measure& measure = measures[i];
        acquisition.setBValue(i, static_cast<float>(measure.bValue));
        acquisition.setGradientOrientation(i, measure.gradient[0], measure.gradient[1], measure.gradient[2]);
        acquisition.setIsDWI(i, measure.isDWI);
        acquisition.setIsB0(i, measure.isB0);
        b0 += measure.isB0 ? 1 : 0;
        weighted += measure.isDWI ? 1 : 0;
    }
    acquisition.setNumB0Vol(b0);
    acquisition.setNumGradientVol(weighted);
}

// Measures the distance between two neighbouring slices along row 2 of the direction cosines. For
// z positions 10 and 7.5 and a row 2 of (0, 0, 1) the step is -2.5: the spacing becomes 2.5 and
// row 2 turns to (0, 0, -1).
void felnDiffMRIDicomProcessor::takeSliceStep(const double first[3], const double second[3])
{
    felnDiffAcquisition& acquisition = *m_acquisition;
    double step = 0.0;
    for (uint16_t i = 0; i < 3; ++i)
        step += (second[i] - first[i]) * acquisition.getDirCos(2, i);
    // Two positions in one plane give no step; the spacing from the header and row 2 then stay as
    // they are.
    if (std::fabs(step) < kSamePosition)
        return;
    acquisition.setPixelSpacing(2, std::fabs(step));
    // Row 2 must be the direction slice k steps in, or the volume comes out
    // mirrored along its slice axis.
    if (step < 0.0)
        for (uint16_t i = 0; i < 3; ++i)
            acquisition.setDirCos(2, i, -acquisition.getDirCos(2, i));
}

void felnDiffMRIDicomProcessor::reorientVolumes()
{
    felnReorientImageVolumeToLPS::reorient(m_acquisition.get());
}

void felnDiffMRIDicomProcessor::recalculateGradients()
{
    // Row 2 is read with any flip made by takeSliceStep, so the gradients follow the direction in
    // which the slices are really stacked.
    double rows[3][3];
    for (uint16_t r = 0; r < 3; ++r)
        for (uint16_t c = 0; c < 3; ++c)
            rows[r][c] = m_acquisition->getDirCos(r, c);
    felnReorientImageVolumeToLPS::turnGradients(m_acquisition.get(), rows);
}

// ------------------------------------------------------------ per-slice folder

void felnDiffMRIDicomProcessor::processDicomDirectory()
{
    // createAcquisition must have run before, as the pointer is used without a test. The last
    // three steps are those that end the multi-frame path.
    m_acquisition->m_path = getFilePath();
    processDiffusionDirectory();
    m_acquisition->printAttributes();
    reorientVolumes();
    recalculateGradients();
}

bool felnDiffMRIDicomProcessor::openSliceFile(const std::string& path)
{
    // Replaces the open file, so whatever was taken from the reader objects of the previous one
    // has to be fetched again.
    createGDCMDicomReader(path);
    if (!validateMediaStorageIsImage(getReaderObjs()->reader.get()))
        fail(kFolderOperation, "validateMediaStorageIsImage failed!");
    if (canHandleFile())
        return true;
    // Reached when canHandle refused the file. It fails for a file that has a Modality element,
    // which includes an MR file without diffusion contrast; a file lacking the element is let
    // through.
    if (const auto modality = felnDicomValues::valueBytes(*getReaderObjs()->dataSet, kModality))
        fail(kFolderOperation, "A file of modality " + felnDicomValues::firstText(*modality) +
                                   " was found in this directory!");
    return true;
}

// Reads the file now open, so openSliceFile comes first. Being const it cannot call fail, and
// throws without cleaning up.
felnDiffMRIDicomProcessor::Measure felnDiffMRIDicomProcessor::measureOfSliceFile() const
{
    const ReaderObjs& objects = *getReaderObjs();
    const gdcm::DataSet& dataSet = *objects.dataSet;
    const auto b = felnDicomValues::doubles(dataSet, kBValue);
    if (!b || b->empty())
        throw feln::Failure(kFolderOperation, "The file " + objects.path + " has no Diffusion b-value (0018,9087)!");
    if (const std::string refusal = felnDicomValues::bValueRefusal((*b)[0], objects.path, "its volume");
        !refusal.empty())
        throw feln::Failure(kFolderOperation, refusal);
    const auto direction = directionOf(dataSet);
    std::string kind;
    if (const auto bytes = felnDicomValues::valueBytes(dataSet, kDirectionality); bytes && !bytes->empty())
        kind = felnDicomValues::firstText(*bytes);
    kind.erase(kind.find_last_not_of(' ') + 1);
    // The direction counts here whatever the directionality says, unlike in frameMeasures; that
    // text is kept for the notice alone. The b-matrix is read only when no direction was found.
    return classified((*b)[0], direction, direction ? std::nullopt : bMatrixOf(dataSet), kind);
}

// Volumes are counted from 1 for the reader: volume 3 with b = 1000 gives "4 (b = 1000,
// ISOTROPIC)". A multi-frame file has no first file to name and passes an empty text.
std::string felnDiffMRIDicomProcessor::describeLeftOut(uint16_t volume, const Measure& measure,
                                                       const std::string& firstFile)
{
    std::string text = std::to_string(volume + 1) + " (b = " + std::to_string(measure.bValue);
    if (!measure.directionality.empty())
        text += ", " + measure.directionality;
    if (!firstFile.empty())
        text += ", first file " + firstFile;
    return text + ")";
}

void felnDiffMRIDicomProcessor::noticeLeftOut(const std::vector<std::string>& leftOut, std::size_t volumes)
{
    if (leftOut.empty())
        return;
    std::string list;
    // Joins the entries as in a sentence: three of them read "a, b and c".
    for (std::size_t i = 0; i < leftOut.size(); ++i)
        list += (i == 0 ? "" : i + 1 == leftOut.size() ? " and " : ", ") + leftOut[i];
    const std::string notice = std::to_string(leftOut.size()) + " of the " + std::to_string(volumes) +
                               " volumes of the series " + (leftOut.size() == 1 ? "has" : "have") +
                               " a b-value but neither a gradient direction nor a b-matrix (trace or isotropic "
                               "images, which a tensor fit cannot use) and " +
                               (leftOut.size() == 1 ? "was" : "were") + " left out: " +
                               (leftOut.size() == 1 ? "volume " : "volumes ") + list + ".";
    feln::console::out("felnDiffMRIDicomProcessor", feln::arrow::kShort, notice);
    // Besides the console, the notice is kept with the acquisition, so it remains available after
    // the load.
    m_acquisition->addLoadNotice(notice);
}

// volume must have room for all slices of the series; the open file's samples are copied to the
// place of the given slice.
bool felnDiffMRIDicomProcessor::readSliceData(uint16_t slice, unsigned char* volume)
{
    unsigned char* data = nullptr;
    uint32_t length = 0;
    const bool converted = processPixelData(&data, &length, true);
    // The slice handed out is this function's to release.
    const std::unique_ptr<unsigned char[]> owned(data);
    if (!converted)
        return false;
    // length is the same for every slice, because processPixelData refuses an image whose size
    // differs from the series. The cast makes the offset a 64-bit product on 64-bit platforms.
    std::memcpy(volume + std::size_t(slice) * length, owned.get(), length);
    // Each slice read adds its file's windows.
    getPixelStorageValueInterpretation(*m_acquisition);
    return true;
}

void felnDiffMRIDicomProcessor::processDiffusionDirectory()
{
    // The program's work folders below the folder hold copies: not read.
    const std::vector<std::string> names = felnDicomListing::listFolder(getFilePath());
    feln::console::outLine("Sorter:");
    feln::console::outLine(feln::console::joined("number of files:", names.size()));

    // The first pass reads headers only, to choose the series and sort its files. The pixels are
    // read in a second pass, one volume at a time.
    std::vector<SliceFile> files;
    for (const std::string& name : names)
    {
        stopIfCancelled();
        const std::string problem = findProblemBeforeHeaderRead(name, true);
        if (!problem.empty())
        {
            skipFile(kFolderOperation, name, problem);
            continue;
        }
        gdcm::Reader reader;
        reader.SetFileName(name.c_str());
        // Stops before the Pixel Data, so the scan does not load the images of the folder.
        if (!reader.ReadUpToTag(kPixelData, {kPixelData}))
        {
            skipFile(kFolderOperation, name, "GDCM cannot read its header");
            continue;
        }
        const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
        SliceFile file;
        file.path = name;
        file.seriesUID = felnDicomValues::text(dataSet, kSeriesInstanceUID);
        // An unreadable number becomes 0 and sorts accordingly; only a missing element stays empty
        // and is refused below.
        if (dataSet.FindDataElement(kInstanceNumber))
            file.instanceNumber = felnDicomValues::integer(dataSet, kInstanceNumber).value_or(0);
        file.position = positionOf(dataSet);
        file.diffusion = canHandle(&reader);
        files.push_back(std::move(file));
    }

    std::set<std::string> allSeries;
    std::set<std::string> diffusionSeries;
    for (const SliceFile& file : files)
        if (file.seriesUID)
        {
            allSeries.insert(*file.seriesUID);
            // One diffusion file is enough for the series to be a candidate.
            if (file.diffusion)
                diffusionSeries.insert(*file.seriesUID);
        }
    feln::console::outLine(feln::console::joined("There are ", allSeries.size(), " different volume data"));
    for (const std::string& series : allSeries)
        feln::console::outLine("Serie: " + series);
    if (diffusionSeries.empty())
        fail(kFolderOperation, "No diffusion-weighted series was found in " + getFilePath() + "!");
    // One series is read: the diffusion series whose UID is the smallest text.
    const std::string chosen = *diffusionSeries.begin();
    std::vector<SliceFile> members;
    for (SliceFile& file : files)
    {
        if (file.seriesUID && *file.seriesUID == chosen)
            members.push_back(std::move(file));
        else
            feln::console::err(kFolderOperation, feln::arrow::kShort,
                               "Skipping " + file.path + ": it is not of the series " + chosen + ".");
    }
    // Checked for all members before sorting, since the comparison below reads the numbers without
    // a test.
    for (const SliceFile& file : members)
        if (!file.instanceNumber)
            fail("felnDicomProcessor::sortFunc", "There is no other sorting rule! (" + file.path +
                                                     " has no Instance Number)");
    // Stable, so files with the same number keep the order of the listing.
    std::stable_sort(members.begin(), members.end(),
                     [](const SliceFile& a, const SliceFile& b) { return *a.instanceNumber < *b.instanceNumber; });

    // The series header comes from the first file.
    felnDiffAcquisition& acquisition = *m_acquisition;
    openSliceFile(members.front().path);
    getPatientInfo(acquisition);
    const ReaderObjs& objects = *getReaderObjs();
    const gdcm::Image& image = *objects.image;
    if (image.GetDimension(0) > std::numeric_limits<uint16_t>::max() ||
        image.GetDimension(1) > std::numeric_limits<uint16_t>::max())
        fail(kFolderOperation, "The image of " + objects.path + " is wider than 65535 voxels!");
    acquisition.setDimensions(0, static_cast<uint16_t>(image.GetDimension(0)));
    acquisition.setDimensions(1, static_cast<uint16_t>(image.GetDimension(1)));
    std::size_t slices = 0;
    if (objects.dataSet->FindDataElement(kPrivateSliceCount))
    {
        const auto count = felnDicomValues::integer(*objects.dataSet, kPrivateSliceCount);
        if (!count || *count <= 0)
            fail(kFolderOperation, "The slice count (2001,1018) of " + objects.path + " is not a positive number!");
        slices = static_cast<std::size_t>(*count);
    }
    else
    {
        // Without the private count: the number of distinct slice positions.
        std::vector<std::array<double, 3>> positions;
        for (const SliceFile& file : members)
        {
            if (!file.position)
                fail(kFolderOperation, "The file " + file.path +
                                           " has neither a slice count (2001,1018) nor Image Position (Patient)!");
            // Positions are one slice when each coordinate agrees within 1e-4 mm; every volume
            // repeats the same positions, so each counts once.
            const bool seen = std::any_of(positions.begin(), positions.end(), [&](const std::array<double, 3>& p) {
                return std::fabs(p[0] - (*file.position)[0]) < kSamePosition &&
                       std::fabs(p[1] - (*file.position)[1]) < kSamePosition &&
                       std::fabs(p[2] - (*file.position)[2]) < kSamePosition;
            });
            if (!seen)
                positions.push_back(*file.position);
        }
        slices = positions.size();
    }
    const std::size_t count = members.size();
    // The test for 0 stands first because it guards the remainder and the division after it. 1980
    // files with 60 slices pass and give 33 volumes.
    if (slices == 0 || slices > std::numeric_limits<uint16_t>::max() || count % slices != 0 ||
        count / slices > std::numeric_limits<uint16_t>::max())
        fail(kFolderOperation, "The series " + chosen + " in " + getFilePath() + " holds " + std::to_string(count) +
                                   " files, not a whole number of volumes of " + std::to_string(slices) +
                                   " slices!");
    const uint16_t volumes = static_cast<uint16_t>(count / slices);
    acquisition.setDimensions(2, static_cast<uint16_t>(slices));
    getImageOrigin(acquisition);
    getPixelSpacing();
    getPixelFormat(acquisition);
    getOrientation(acquisition);
    getRescaleSlopeIntercept(acquisition);
    getPixelStorageValueInterpretation(acquisition);

    // Slice by slice with the volumes interleaved: file j is slice j / V of
    // volume j mod V. Within a volume the slices go in the order of their
    // positions along the slice normal, whatever their numbers.
    m_volumeFiles.assign(volumes, {});
    // Files that the dealing puts at one position of a volume; a volume whose
    // files also differ in their measures says that first.
    std::string sharedPositions;
    std::vector<std::vector<const SliceFile*>> dealt(volumes);
    // Deals the files out like cards: with 33 volumes, file 0 goes to volume 0, file 32 to volume
    // 32 and file 33 to volume 0 again, as its second slice.
    for (std::size_t j = 0; j < count; ++j)
        dealt[j % volumes].push_back(&members[j]);
    // The cosines are available only now that getOrientation has run on the first file.
    const double normal[3] = {acquisition.getDirCos(2, 0), acquisition.getDirCos(2, 1), acquisition.getDirCos(2, 2)};
    const auto along = [&normal](const SliceFile* f) {
        return (*f->position)[0] * normal[0] + (*f->position)[1] * normal[1] + (*f->position)[2] * normal[2];
    };
    for (std::size_t v = 0; v < volumes; ++v)
    {
        auto& files = dealt[v];
        // Sorting needs the position of every file of the volume; if one lacks it, the order of
        // the instance numbers stays.
        if (std::all_of(files.begin(), files.end(), [](const SliceFile* f) { return f->position.has_value(); }))
        {
            std::vector<const SliceFile*> sorted = files;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [&](const SliceFile* a, const SliceFile* b) { return along(a) < along(b); });
            // After sorting, files at one position are neighbours, so comparing adjacent pairs
            // finds them. Only the first pair found is kept, and it is reported later, once the
            // measures have been compared.
            for (std::size_t k = 1; k < sorted.size() && sharedPositions.empty(); ++k)
                if (along(sorted[k]) - along(sorted[k - 1]) < kSamePosition)
                    sharedPositions = "The files " + sorted[k - 1]->path + " and " + sorted[k]->path + " of volume " +
                                      std::to_string(v) +
                                      " share one slice position: the files are not ordered slice by slice with "
                                      "the volumes interleaved!";
            // Once a shared position is known, the dealt order is left alone, for this volume and
            // those after it.
            if (sharedPositions.empty())
                files = sorted;
        }
        for (const SliceFile* f : files)
            m_volumeFiles[v].push_back(f->path);
    }
    // The volume starts at the first slice of the first volume.
    if (!dealt.empty() && !dealt[0].empty() && dealt[0][0]->position)
        for (uint16_t i = 0; i < 3; ++i)
            acquisition.setOrigin(i, (*dealt[0][0]->position)[i]);

    const std::size_t volumeBytes = 2 * std::size_t(acquisition.getDimensions(0)) * acquisition.getDimensions(1) * slices;
    if (volumeBytes > std::numeric_limits<uint32_t>::max())
        fail(kFolderOperation, "The volumes of " + getFilePath() + " are too large!");
    // Asks for the room of all volumes at once, including any that will be left out, before the
    // first buffer is allocated.
    if (const std::string refusal = feln::memory::shortage(uint64_t(volumeBytes) * volumes,
                                                           "the " + std::to_string(volumes) + " volumes of the series");
        !refusal.empty())
        fail(kFolderOperation, refusal);
    std::vector<Measure> kept;
    std::vector<std::string> leftOut;
    std::vector<std::unique_ptr<unsigned char[]>> buffers;
    // The positions of the first two slices of the first kept volume, from which the slice step is
    // taken at the end.
    std::optional<std::array<double, 3>> firstPositions[2];
    for (uint16_t v = 0; v < volumes; ++v)
    {
        auto buffer = std::make_unique<unsigned char[]>(volumeBytes);
        Measure measure;
        bool isotropic = false;
        for (std::size_t k = 0; k < slices; ++k)
        {
            const std::string& path = m_volumeFiles[v][k];
            stopIfCancelled();
            openSliceFile(path);
            const Measure slice = measureOfSliceFile();
            // The first file sets the measure of the volume and each later one must match it
            // within the tolerances of sameAs. This is what exposes a series that is not
            // interleaved as the dealing assumed.
            if (k == 0)
                measure = slice;
            else if (!slice.sameAs(measure))
                fail(kFolderOperation, "The file " + path + " does not carry the b-value and gradient of volume " +
                                           std::to_string(v) + ": the files are not ordered slice by slice with "
                                           "the volumes interleaved!");
            // A b-value without a gradient direction: an isotropic volume.
            if (!measure.isB0 && !measure.isDWI)
            {
                isotropic = true;
                // The first file settles this, so the rest of the volume is not opened; its buffer
                // is freed at the end of the turn.
                break;
            }
            if (!readSliceData(static_cast<uint16_t>(k), buffer.get()))
                fail(kFolderOperation, "Can't process Pixel Data from de the file " + path);
            // kept is still empty only while the first volume to be kept is being read. A volume
            // left out breaks off before this line.
            if (kept.empty() && k < 2)
                firstPositions[k] = positionOf(*getReaderObjs()->dataSet);
        }
        if (isotropic)
        {
            const std::filesystem::path first(m_volumeFiles[v].front());
            leftOut.push_back(describeLeftOut(v, measure, first.filename().string()));
            continue;
        }
        // Raised only after the volume's measures were found consistent, so that a mix-up of
        // b-values or gradients is reported first.
        if (!sharedPositions.empty())
            fail(kFolderOperation, sharedPositions);
        // kept and buffers grow together, and the same index in both means the same volume.
        kept.push_back(measure);
        buffers.push_back(std::move(buffer));
    }
    noticeLeftOut(leftOut, volumes);
    if (kept.empty())
        fail(kFolderOperation, "No volume of " + getFilePath() + " is a reference or diffusion-weighted volume!");
    // Sets the number of volumes before their buffers are handed over, as in the multi-frame path.
    storeMeasures(kept);
    for (uint16_t i = 0; i < kept.size(); ++i)
        acquisition.setImageBuffer(i, buffers[i].release());
    acquisition.setImageBufferLength(static_cast<uint32_t>(volumeBytes));
    // Comes after all buffers are in place, since the ranges seen while reading single slices were
    // dropped.
    acquisition.findMinMaxValues();
    // Replaces the spacing taken from the header with the measured distance between slices, and
    // must come before the caller reorients the volumes.
    if (firstPositions[0] && firstPositions[1])
        takeSliceStep(firstPositions[0]->data(), firstPositions[1]->data());
}
