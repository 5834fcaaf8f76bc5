/*
 * Turns a NIfTI-1 file with one 3-D volume into an acquisition whose voxels are unsigned 16-bit
 * words. The header is checked first, from datatype and dimensions to geometry and memory, and
 * only then is the extraction for the file's element type started. Extraction goes over the raw
 * elements twice: the first pass finds the range of the values, the second stores them through one
 * level map built from that range. Reordering to LPS comes last because it works on an acquisition
 * that already has its geometry and voxel buffer. Most failures leave through one helper that
 * prints the reason, keeps it in m_error and yields null.
 */
#include "acquisitions/nifti/NiftiFileLoader3DAcquisition.h"

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnLevelMap.h"
#include "acquisitions/model/felnReorientImageVolumeToLPS.h"
#include "acquisitions/model/felnVoxelStorage.h"
#include "acquisitions/nifti/felnNiftiGeometry.h"
#include "acquisitions/nifti/felnNiftiReader.h"
#include "utilities/Diagnostics.h"
#include "utilities/MemoryAvailable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <limits>
#include <memory>
#include <new>

namespace {

// Value of one element after the header's rescale. cal_min and cal_max are
// the display range of NIfTI-1 only: they change no value.
struct ValueMap
{
    bool rescale = false;
    double slope = 1.0;
    double intercept = 0.0;

    // With slope 2 and intercept -10, a raw 7 becomes 4; without rescale it stays 7. Both passes
    // of extract3DImage use this operator, so the stored words are made from the same values the
    // range was measured on.
    double operator()(double raw) const { return rescale ? raw * slope + intercept : raw; }
};

ValueMap valueMapOf(const felnNiftiReader::Header& h)
{
    ValueMap map;
    // scl_slope = 0 means "no rescale". A slope or an intercept that is not a
    // finite number cannot give values; it is ignored as well.
    map.rescale = h.sclSlope != 0.0 && std::isfinite(h.sclSlope) && std::isfinite(h.sclInter);
    // Copied even when they are not finite: with rescale false the operator never reads them.
    map.slope = h.sclSlope;
    map.intercept = h.sclInter;
    return map;
}

// Prints "<where><reason>" and keeps the reason for the caller's message.
std::nullptr_t refuse(std::string& error, const char* location, const std::string& reason)
{
    feln::console::out(location, feln::arrow::kLong, reason);
    error = reason;
    // nullptr_t converts to the loaders' pointer type, so a refusal is a single return statement.
    return nullptr;
}

// Writes the parts in order into one string: joined("a = ", 5, "!") gives "a = 5!".
template <typename... Parts>
std::string joined(const Parts&... parts)
{
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

constexpr const char* kLoad = "NiftiFileLoader3DAcquisition::loadImage";
constexpr const char* kExtract = "NiftiFileLoader3DAcquisition::extract3DImage";

} // namespace

felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::loadImage(std::string path)
{
    // Cleared before anything can fail, so the return without a message further down does not
    // leave the reason of an earlier call behind.
    m_error.clear();
    feln::console::out(kLoad, feln::arrow::kLong, "Load file " + path + "...");
    felnNiftiReader reader;
    // Set before the first use of the reader, so that both load and the later voxel read run with
    // it.
    reader.setCancelCheck(m_cancelled);
    if (!reader.load(path)) {
        feln::console::out(kLoad, feln::arrow::kLong, "Load file failed");
        m_error = reader.errorText();
        return nullptr;
    }
    // 4-D files belong to the diffusion loader; NIfTI-2 files end here too.
    if (reader.nifti1Dim0() != 3)
        return nullptr;

    const int16_t datatype = reader.nifti1Datatype();
    // Keep this list in step with the dispatch at the end: its default reads doubles, so a code
    // accepted here without a case of its own there would be read as 64-bit floats.
    switch (datatype) {
    case 2: case 256: case 4: case 512: case 8: case 16: case 64: break;
    default:
        return refuse(m_error, kLoad, joined("Unable to handle datatype = ", datatype, "!"));
    }

    const felnNiftiReader::Header& h = reader.header();
    // extract3DImage narrows each dimension to uint16_t and gives the buffer length as uint32_t,
    // hence both limits. 1024 x 1024 x 2047 voxels take 4292870144 bytes and pass; one more slice
    // makes 2^32, one byte too many. The single dimensions are tested first, so the product is
    // never formed from a negative one.
    const bool dimensionsFit = h.dim[1] >= 1 && h.dim[1] <= 65535 && h.dim[2] >= 1 && h.dim[2] <= 65535 &&
                               h.dim[3] >= 1 && h.dim[3] <= 65535 &&
                               2 * uint64_t(h.dim[1]) * uint64_t(h.dim[2]) * uint64_t(h.dim[3]) <=
                                   std::numeric_limits<uint32_t>::max();
    if (!dimensionsFit) {
        return refuse(m_error, kLoad,
                      joined("Unable to handle dimensions (", h.dim[1], ",", h.dim[2], ",", h.dim[3], ")!"));
    }
    if (const std::string refusal = reader.geometryRefusal(); !refusal.empty())
        return refuse(m_error, kLoad, refusal);
    // The file's elements and the 16-bit volume made of them, compared with
    // what the machine has before either is taken.
    const uint64_t elementBytes = h.bitpix > 0 && h.bitpix % 8 == 0 ? uint64_t(h.bitpix / 8) : 8;
    if (const std::string refusal = feln::memory::shortage(
            uint64_t(h.dim[1]) * uint64_t(h.dim[2]) * uint64_t(h.dim[3]) * (std::min<uint64_t>(elementBytes, 8) + 2),
            "the volume of " + path);
        !refusal.empty())
        return refuse(m_error, kLoad, refusal);

    // The memory check is only an estimate made beforehand; an allocation can still fail during
    // extraction, and is then reported as a refusal instead of leaving as an exception.
    try {
        switch (datatype) {
        case 2: return extract3DImage<unsigned char>(reader, path);
        case 256: return extract3DImage<signed char>(reader, path);
        case 4: return extract3DImage<short>(reader, path);
        case 512: return extract3DImage<unsigned short>(reader, path);
        case 8: return extract3DImage<int>(reader, path);
        case 16: return extract3DImage<float>(reader, path);
        default: return extract3DImage<double>(reader, path);
        }
    } catch (const std::bad_alloc&) {
        // Rounded up to whole megabytes of 1000000 bytes, so 131072 bytes read as 1 MB and not 0.
        const uint64_t bytes = 2 * uint64_t(h.dim[1]) * uint64_t(h.dim[2]) * uint64_t(h.dim[3]);
        return refuse(m_error, kLoad,
                      joined("Not enough memory for ", path, ": its volume takes ", (bytes + 999999) / 1000000,
                             " MB!"));
    }
}

// T only decides how the raw bytes are read; each element then passes through double, which holds
// all seven element types exactly. Smart pointers own the buffers and the acquisition until the
// end, so an early return or an exception frees them.
template <typename T>
felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::extract3DImage(felnNiftiReader& reader, std::string& path)
{
    const felnNiftiReader::Header& h = reader.header();
    // These casts keep the values only because loadImage has limited each dimension to 1 .. 65535.
    const uint16_t X = uint16_t(h.dim[1]), Y = uint16_t(h.dim[2]), Z = uint16_t(h.dim[3]);
    // Widening X first makes the whole product std::size_t; as plain uint16_t factors they would
    // be multiplied as int, which 2000 x 2000 x 1000 overflows.
    const std::size_t count = std::size_t(X) * Y * Z;

    // A file shorter than its dimensions is refused: zeros in place of the
    // missing voxels would pass for data.
    const uint64_t needed = uint64_t(count) * sizeof(T);
    if (reader.dataBytesAvailable() < needed) {
        return refuse(m_error, kExtract,
                      joined("The file ", reader.dataPath(), " holds ", reader.dataBytesAvailable(),
                           " bytes of voxels, ", needed, " needed!"));
    }
    std::shared_ptr<unsigned char> rawStorage = felnVoxelStorage::allocate(needed);
    // Thrown so that loadImage reports it the same way as a failing new[].
    if (!rawStorage)
        throw std::bad_alloc();
    // The voxel buffer is the acquisition's own new[] array, which its users
    // may swap and release.
    std::unique_ptr<unsigned char[]> storedBuffer(new unsigned char[2 * count]);
    // new[] without an initialiser leaves the bytes unwritten, so the advice is given before the
    // second pass first touches them.
    felnVoxelStorage::adviseHugePages(storedBuffer.get(), 2 * count);
    const T* raw = reinterpret_cast<const T*>(rawStorage.get());
    // Any count short of the whole volume is a failure, so a partly filled buffer never reaches
    // the passes below.
    if (reader.readElements(rawStorage.get(), sizeof(T), count) != count) {
        return refuse(m_error, kExtract, joined("Failed to read the voxels of ", reader.dataPath(), "!"));
    }

    auto acquisition = std::make_unique<felnAcquisition>();
    acquisition->m_type = MRI_T1_T2_ACQUISITION;
    acquisition->m_path = path;
    acquisition->m_modality = "---";
    const felnNiftiGeometry::Grid grid = felnNiftiGeometry::lpsGrid(reader);
    felnVolumeGeometry geometry = grid.geometry;
    // The structural loader writes no negative zero along z either (adding
    // 0 turns -0 into 0).
    for (auto& row : geometry.direction)
        row[2] += 0.0;
    acquisition->setGeometry(geometry);
    acquisition->setPixelRepresentation(0);
    acquisition->setSamplesPerPixel(1);
    // Both branches end at 16 bits with high bit 15, because the stored voxels are 16-bit whatever
    // the file holds; the second only adds a message.
    if (h.bitpix == 16) {
        acquisition->setBitsAllocated(16);
        acquisition->setBitsStored(uint16_t(h.bitpix));
        acquisition->setHighBit(uint16_t(h.bitpix - 1));
    } else {
        feln::console::out(
            kExtract, feln::arrow::kLong,
            feln::console::joined("Bits Allocated ", uint16_t(h.bitpix), " not supported! Changing to 16!"));
        acquisition->setBitsAllocated(16);
        acquisition->setBitsStored(16);
        acquisition->setHighBit(15);
    }

    // Voxel-to-RAS columns; divided by the voxel sizes and with x and y
    // negated they are the LPS directions of the voxel axes.
    const char* labels[3] = {"x: ", "y: ", "z: "};
    feln::console::outLine("");
    feln::console::outLine("nifti RAS coordinate system");
    // A voxel axis is a column of rasSingle but a row of geometry.direction, hence the different
    // index order in the two loops; each printed line is one voxel axis.
    for (int c = 0; c < 3; ++c)
        feln::console::outLine(feln::console::joined(labels[c], grid.rasSingle[0][c], " ", grid.rasSingle[1][c], " ",
                                                     grid.rasSingle[2][c]));
    feln::console::outLine("");
    feln::console::outLine("dicom LPS coordinate system");
    for (std::size_t r = 0; r < 3; ++r)
        feln::console::outLine(feln::console::joined(labels[r], float(geometry.direction[r][0]), " ",
                                                     float(geometry.direction[r][1]), " ",
                                                     float(geometry.direction[r][2])));

    const ValueMap value = valueMapOf(h);
    // Starting from the opposite infinities lets the first finite value replace both limits.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    bool wholeNumbers = true;
    std::size_t notNumbers = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = value(double(raw[i]));
        // Tested after the rescale, since a finite element can become infinite through a large
        // slope. Skipping it keeps it out of the range and the whole-number test.
        if (!std::isfinite(v)) {
            ++notNumbers;
            continue;
        }
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        // One fraction anywhere decides for the whole volume: a raw 3 with slope 0.5 gives 1.5 and
        // clears the flag.
        if (v != std::floor(v))
            wholeNumbers = false;
    }
    // The printed figure never exceeds 0: a lowest value of 12 prints 0, one of -1024 prints
    // -1024.
    feln::console::outLine(feln::console::joined("min original value ", float(std::min(0.0, lowest))));

    // One map for every voxel: whole numbers that fit 16 bits keep their
    // values (shifted by a negative minimum), anything else is spread over
    // the 65536 levels; NaN and infinities take a level below every value.
    const felnLevelMap map = felnLevelMap::of(lowest, highest, wholeNumbers, notNumbers > 0);
    // The acquisition gets the level map's slope and intercept, not the header's, which are
    // already contained in the values. With slope 1 and intercept -1024, a stored 1064 stands for
    // 40.
    acquisition->setRescaleSlope(float(map.slope));
    acquisition->setRescaleIntercept(float(map.intercept));
    feln::console::outLine(
        feln::console::joined("real value = stored value x ", float(map.slope), " + ", float(map.intercept)));
    if (notNumbers > 0) {
        const std::string notice = joined(notNumbers, " voxels of ", path,
                                          " hold no number (NaN or infinity); they are shown on a level of their "
                                          "own, below the lowest value.");
        feln::console::out(kExtract, feln::arrow::kLong, notice);
        // The load still succeeds here and m_error stays empty, so the notice travels with the
        // acquisition.
        acquisition->addLoadNotice(notice);
    }
    uint16_t* stored = reinterpret_cast<uint16_t*>(storedBuffer.get());
    uint16_t storedMin = 65535, storedMax = 0;
    // The values are computed again from the raw elements; keeping them from the first pass would
    // take eight more bytes per voxel.
    for (std::size_t i = 0; i < count; ++i) {
        const double v = value(double(raw[i]));
        // Only finite values are given to the map. A voxel without a number stores 0 and counts in
        // the stored range, so a single NaN makes storedMin 0.
        const uint16_t u = std::isfinite(v) ? map.word(v) : uint16_t(0);
        stored[i] = u;
        storedMin = std::min(storedMin, u);
        storedMax = std::max(storedMax, u);
    }
    acquisition->setRawUmin(storedMin);
    acquisition->setRawUmax(storedMax);
    feln::console::outLine(feln::console::joined("acq->getRawUmin() ", acquisition->getRawUmin()));
    feln::console::outLine(feln::console::joined("acq->getRawUmax() ", acquisition->getRawUmax()));

    // From here on the array belongs to the acquisition, and storedBuffer no longer frees it.
    acquisition->setImageBuffer(storedBuffer.release());
    acquisition->setImageBufferLength(uint32_t(2 * count));
    // Gives up the file's elements before the reordering starts; raw must not be used after this.
    rawStorage.reset();
    felnReorientImageVolumeToLPS::reorient(acquisition.get());
    return acquisition.release();
}

// The template's body is in this source file, so other sources can link only to the types
// instantiated here. There is one for each datatype that loadImage accepts.
template felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::extract3DImage<unsigned char>(felnNiftiReader&,
                                                                                            std::string&);
template felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::extract3DImage<signed char>(felnNiftiReader&,
                                                                                          std::string&);
template felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::extract3DImage<short>(felnNiftiReader&, std::string&);
template felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::extract3DImage<unsigned short>(felnNiftiReader&,
                                                                                             std::string&);
template felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::extract3DImage<int>(felnNiftiReader&, std::string&);
template felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::extract3DImage<float>(felnNiftiReader&, std::string&);
template felnAcquisitionAbstract* NiftiFileLoader3DAcquisition::extract3DImage<double>(felnNiftiReader&,
                                                                                     std::string&);
