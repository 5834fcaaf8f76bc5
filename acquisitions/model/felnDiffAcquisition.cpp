/*
 * Keeps a table of per-volume records behind a single count, and nearly every accessor tests its
 * index against that count before touching a record. Setting dimension 3 creates the table, so it
 * has to come before any per-volume setter; the grid itself lives in the base class. Value ranges
 * exist twice, per record and overall in the base class: findMinMaxValues widens both, while
 * removeVolume rebuilds the overall one. The b0 and gradient counts are separate numbers that size
 * the exported arrays, and they have to agree with the per-volume flags.
 */
#include "acquisitions/model/felnDiffAcquisition.h"

#include "acquisitions/model/felnAcquisition.h"
#include "utilities/Diagnostics.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Starting values for a running minimum and maximum: the first real value replaces both. Left
// untouched they give minimum > maximum, the same "nothing recorded" state a new felnDiffVolume
// starts in.
constexpr int32_t kEmptyMinimum = std::numeric_limits<int32_t>::max();
constexpr int32_t kEmptyMaximum = std::numeric_limits<int32_t>::min();

} // namespace

felnDiffAcquisition::felnDiffAcquisition() : felnImageDescription("felnDiffAcquisition") {}

felnDiffAcquisition::~felnDiffAcquisition()
{
    releaseVolumes();
}

// Leaves m_volumeCount and m_voxelStorage as they are, so a caller that goes on using the series
// must set the count itself, as setDimensions does.
void felnDiffAcquisition::releaseVolumes()
{
    m_volumes.reset();
    m_volumeCapacity = 0;
}

bool felnDiffAcquisition::checkVolume(uint16_t i, const char* operation) const
{
    // Tested before the index, so a series without records is reported as unallocated, not as an
    // index error.
    if (!m_volumes) {
        // The one message of the set written without a blank before the arrow.
        const std::string_view arrow = std::strcmp(operation, "setUmax") == 0 ? "-> " : feln::arrow::kShort;
        feln::console::err(std::string("felnDiffAcquisition::") + operation, arrow,
                           "Diffusion volumes buffer not allocated!");
        return false;
    }
    if (i >= m_volumeCount) {
        indexMessage(operation, i);
        return false;
    }
    return true;
}

uint16_t felnDiffAcquisition::getDimensions(uint16_t i) const
{
    if (i == 3)
        return m_volumeCount;
    return felnImageDescription::getDimensions(i);
}

void felnDiffAcquisition::setDimensions(uint16_t i, uint16_t n)
{
    if (i != 3) {
        felnImageDescription::setDimensions(i, n);
        return;
    }
    // Zero skips this block: the records stay allocated, but the count of 0 makes every index
    // invalid. A non-zero n discards all existing records, even when n equals the current count,
    // and the new ones start with empty buffers and empty ranges.
    if (n > 0) {
        releaseVolumes();
        m_volumes.reset(new felnDiffVolume[n]);
        m_volumeCapacity = n;
    }
    m_volumeCount = n;
}

unsigned char* felnDiffAcquisition::getImageBuffer(uint16_t i)
{
    return checkVolume(i, "getImageBuffer") ? m_volumes[i].buffer.data() : nullptr;
}

const unsigned char* felnDiffAcquisition::getImageBuffer(uint16_t i) const
{
    return checkVolume(i, "getImageBuffer") ? m_volumes[i].buffer.data() : nullptr;
}

void felnDiffAcquisition::setImageBuffer(uint16_t i, unsigned char* buffer)
{
    if (checkVolume(i, "setImageBuffer")) {
        // The replaced buffer is given up, not released (see the header).
        m_volumes[i].buffer.release();
        m_volumes[i].buffer = felnVoxelBuffer::owned(buffer);
    }
}

// Needs setVoxelStorage to have been called first, since the volume takes its share from
// m_voxelStorage as it stands at this moment.
void felnDiffAcquisition::setStorageImageBuffer(uint16_t i, unsigned char* buffer)
{
    if (checkVolume(i, "setImageBuffer")) {
        // The replaced buffer is given up, not released, as by setImageBuffer.
        m_volumes[i].buffer.release();
        m_volumes[i].buffer = felnVoxelBuffer::shared(m_voxelStorage, buffer);
    }
}

felnVoxelBuffer::Ownership felnDiffAcquisition::getImageBufferOwnership(uint16_t i) const
{
    // Tests the index itself instead of calling checkVolume, so asking about a bad index writes no
    // diagnostic.
    return m_volumes && i < m_volumeCount ? m_volumes[i].buffer.ownership() : felnVoxelBuffer::Ownership::Empty;
}

int32_t felnDiffAcquisition::getUmin(uint16_t i) const
{
    // A bad index gives 0, whereas a valid volume with no recorded range gives 2147483647.
    return checkVolume(i, "getUmin") ? m_volumes[i].umin : 0;
}

void felnDiffAcquisition::setUmin(uint16_t i, int32_t value)
{
    if (checkVolume(i, "setUmin"))
        m_volumes[i].umin = value;
}

int32_t felnDiffAcquisition::getUmax(uint16_t i) const
{
    return checkVolume(i, "getUmax") ? m_volumes[i].umax : 0;
}

void felnDiffAcquisition::setUmax(uint16_t i, int32_t value)
{
    if (checkVolume(i, "setUmax"))
        m_volumes[i].umax = value;
}

bool felnDiffAcquisition::isDWI(uint16_t i) const
{
    return checkVolume(i, "isDWI") ? m_volumes[i].isDWI : false;
}

void felnDiffAcquisition::setIsDWI(uint16_t i, bool flag)
{
    if (checkVolume(i, "setIsDWI"))
        m_volumes[i].isDWI = flag;
}

bool felnDiffAcquisition::isB0(uint16_t i) const
{
    return checkVolume(i, "isB0") ? m_volumes[i].isB0 : false;
}

// Changes the flag alone. The count behind getNumB0Vol is set separately, and removeVolume lowers
// it according to this flag, so the two must be kept in step.
void felnDiffAcquisition::setIsB0(uint16_t i, bool flag)
{
    if (checkVolume(i, "setIsB0"))
        m_volumes[i].isB0 = flag;
}

void felnDiffAcquisition::setGradientOrientation(uint16_t i, float x, float y, float z)
{
    // The index is tested first here, the reverse of checkVolume: a series that never had volumes
    // reports an index error.
    if (i >= m_volumeCount) {
        indexMessage("setGradientOrientation", i);
        return;
    }
    if (!m_volumes) {
        feln::console::err("felnDiffAcquisition::setGradientOrientation", feln::arrow::kShort,
                           "Diffusion volumes buffer not allocated!");
        return;
    }
    m_volumes[i].gradientX = x;
    m_volumes[i].gradientY = y;
    m_volumes[i].gradientZ = z;
}

void felnDiffAcquisition::getGradientOrientation(uint32_t i, float& x, float& y, float& z) const
{
    // The index arrives as 32 bits and is compared unnarrowed, so 65536 is rejected instead of
    // wrapping to volume 0.
    if (i >= m_volumeCount || !m_volumes) {
        indexMessage("getGradientOrientation", i);
        x = y = z = 0.0f;
        return;
    }
    x = m_volumes[i].gradientX;
    y = m_volumes[i].gradientY;
    z = m_volumes[i].gradientZ;
}

float felnDiffAcquisition::getBValue(uint16_t i) const
{
    if (i >= m_volumeCount || !m_volumes) {
        indexMessage("getBValue", i);
        return 0.0f;
    }
    return float(m_volumes[i].bValue);
}

void felnDiffAcquisition::setBValue(uint16_t i, float value)
{
    if (i >= m_volumeCount || !m_volumes) {
        indexMessage("setBValue", i);
        return;
    }
    // Truncation toward zero; saturate instead of the undefined conversion of
    // out-of-range or NaN floats.
    int32_t b = 0;
    // As a float this literal is 2147483648, so the largest value that still reaches the cast is
    // 2147483520, which fits. NaN fails all three tests, including value == value, and leaves b at
    // 0; 999.9 is stored as 999.
    if (value >= 2147483647.0f)
        b = std::numeric_limits<int32_t>::max();
    else if (value <= -2147483648.0f)
        b = std::numeric_limits<int32_t>::min();
    else if (value == value)
        b = int32_t(value);
    m_volumes[i].bValue = b;
}

void felnDiffAcquisition::removeVolume(uint16_t i)
{
    if (!m_volumes) {
        feln::console::err("felnDiffAcquisition::removeVolume", feln::arrow::kShort,
                           "Diffusion volumes not allocated!");
        return;
    }
    const uint16_t n = m_volumeCount;
    if (i >= n) {
        feln::console::err("felnDiffAcquisition::removeVolume", feln::arrow::kShort,
                           feln::console::joined("Volume index ", i, "is out of range!"));
        return;
    }
    // Both flags are read now because the move below overwrites record i.
    const bool removedB0 = m_volumes[i].isB0, removedDWI = m_volumes[i].isDWI;
    m_volumes[i].buffer.reset();
    // Filling the gap with the last record avoids shifting the others but changes the order:
    // removing volume 1 of 4 turns volume 3 into volume 1. When i is already the last index, the
    // move is skipped so that the record is not moved onto itself.
    if (i < n - 1)
        m_volumes[i] = std::move(m_volumes[n - 1]); // the last record's buffer is left empty
    m_volumeCount = uint16_t(n - 1);

    // The test against zero keeps the unsigned count from wrapping to 65535 when it was never set.
    if (removedB0 && m_numB0Volumes > 0)
        --m_numB0Volumes;
    if (removedDWI && m_numGradientVolumes > 0)
        --m_numGradientVolumes;

    // The overall range becomes that of the volumes left. A volume whose own
    // range was never recorded is measured from its voxels.
    int32_t overallMin = kEmptyMinimum;
    int32_t overallMax = kEmptyMaximum;
    // Bytes to 16-bit voxels. The length describes one volume, so it applies to each buffer in the
    // loop.
    const uint32_t voxels = getImageBufferLength() / 2;
    for (uint16_t v = 0; v < m_volumeCount; ++v) {
        felnDiffVolume& volume = m_volumes[v];
        // minimum > maximum marks a range that was never recorded. The voxel test also matters
        // because minmax_element on an empty run returns an end pointer that must not be read.
        if (volume.umin > volume.umax && !volume.buffer.empty() && voxels > 0) {
            const uint16_t* data = reinterpret_cast<const uint16_t*>(volume.buffer.data());
            const auto range = std::minmax_element(data, data + voxels);
            volume.umin = *range.first;
            volume.umax = *range.second;
        }
        if (volume.umin <= volume.umax) {
            overallMin = std::min(overallMin, volume.umin);
            overallMax = std::max(overallMax, volume.umax);
        }
    }
    // Rebuilt from the empty markers, so the range can shrink after a removal. If no remaining
    // volume has a range, the markers themselves are stored.
    setRawUmin(overallMin);
    setRawUmax(overallMax);
}

void felnDiffAcquisition::findMinMaxValues()
{
    if (!m_volumes)
        return;
    // Taken from the grid dimensions, not from the buffer length, so each non-empty buffer must
    // hold at least this many 16-bit voxels.
    const size_t voxels = getGeometry().voxelCount();
    int32_t overallMin = getRawUmin(), overallMax = getRawUmax();
    for (uint16_t v = 0; v < m_volumeCount; ++v) {
        felnDiffVolume& volume = m_volumes[v];
        if (volume.buffer.empty() || voxels == 0)
            continue;
        const uint16_t* data = reinterpret_cast<const uint16_t*>(volume.buffer.data());
        const auto range = std::minmax_element(data, data + voxels);
        const int32_t lowest = *range.first;
        const int32_t highest = *range.second;
        // Existing limits are only ever widened: a recorded 10 to 500 with voxels from 0 to 300
        // becomes 0 to 500.
        volume.umin = std::min(volume.umin, lowest);
        volume.umax = std::max(volume.umax, highest);
        overallMin = std::min(overallMin, lowest);
        overallMax = std::max(overallMax, highest);
    }
    setRawUmin(overallMin);
    setRawUmax(overallMax);
}

float* felnDiffAcquisition::getBValues() const
{
    // The length comes from the b0 and gradient counts, not from dimension 3. An entry with no
    // matching volume is filled with 0 by getBValue, which also writes a diagnostic.
    const int n = getNumDiffusionMeasures();
    float* values = new float[size_t(n)];
    for (int k = 0; k < n; ++k)
        values[k] = getBValue(uint16_t(k));
    return values;
}

float* felnDiffAcquisition::getGradientOrientations() const
{
    const int n = getNumDiffusionMeasures();
    // Packed by volume: volume k fills elements 3k to 3k+2, so volume 2 occupies 6, 7 and 8.
    float* directions = new float[size_t(n) * 3];
    for (int k = 0; k < n; ++k)
        getGradientOrientation(uint32_t(k), directions[3 * k], directions[3 * k + 1], directions[3 * k + 2]);
    return directions;
}

felnAcquisition* felnDiffAcquisition::getSingleAcquisition(uint16_t i) const
{
    felnAcquisition* single = new felnAcquisition();
    single->m_path = m_path;
    single->m_modality = m_modality;
    single->setInstitutionName(getInstitutionName());
    single->setManufacturesModel(getManufacturesModel());
    single->setSeriesDescription(getSeriesDescription());
    single->setPatientID(getPatientID());
    single->setPatientBirthDate(getPatientBirthDate());
    single->setStudyDescription(getStudyDescription());
    single->m_type = MRI_T1_T2_ACQUISITION;
    single->m_id = m_id;
    single->setGeometry(getGeometry());
    single->setBitsAllocated(getBitsAllocated());
    single->setBitsStored(getBitsStored());
    single->setHighBit(getHighBit());
    single->setImageBufferLength(getImageBufferLength());
    // The cast drops const because the borrowed buffer is taken as writable; writing through the
    // new acquisition changes this series' voxels. A bad index still returns an object, with a
    // null buffer and a range of 0 to 0.
    single->setBorrowedImageBuffer(const_cast<unsigned char*>(getImageBuffer(i)));
    single->setRawUmin(getUmin(i));
    single->setRawUmax(getUmax(i));
    return single;
}

void felnDiffAcquisition::printAttributes() const
{
    const felnVolumeGeometry& g = getGeometry();
    feln::console::outLine("*********************** felnDiffAcquisition Attributes ***********************");
    felnAcquisitionAbstract::printAttributes();
    feln::console::outLine(feln::console::joined("Dimensions: (", g.dimensions[0], ",", g.dimensions[1], ",",
                                                 g.dimensions[2], ",", m_volumeCount, ")"));
    // The dimensions are printed above because printDescription leaves them out; false omits the
    // pixel representation line.
    printDescription(false);
    feln::console::outLine(std::string(78, '*'));
}
