/*
 * Switches the voxel buffer between owned, borrowed and shared storage, and derives the range of
 * the stored values from the raw range. The raw range itself comes from the base class and is not
 * touched when a buffer is swapped.
 */
#include "acquisitions/model/felnAcquisition.h"
#include "utilities/Diagnostics.h"

#include <limits>

felnAcquisition::felnAcquisition() : felnImageDescription("felnAcquisition") {}

felnAcquisition::~felnAcquisition() = default;

void felnAcquisition::setImageBuffer(unsigned char* buffer)
{
    // Giving up the old buffer first keeps the assignment below from freeing memory the caller may
    // still hold.
    m_voxels.release();
    m_voxels = felnVoxelBuffer::owned(buffer);
}

void felnAcquisition::setBorrowedImageBuffer(unsigned char* buffer)
{
    m_voxels = felnVoxelBuffer::borrowed(buffer);
}

void felnAcquisition::setSharedImageBuffer(std::shared_ptr<unsigned char> storage)
{
    m_voxels = felnVoxelBuffer::shared(std::move(storage));
}

int32_t felnAcquisition::getUmin() const
{
    // A negative raw minimum was shifted to 0 on loading, so raw -1024..3071 is stored as 0..4095.
    return getRawUmin() < 0 ? 0 : getRawUmin();
}

int32_t felnAcquisition::getUmax() const
{
    // In 64 bits: a raw range wider than int32 (never produced by a loader)
    // must not overflow on the way; it saturates.
    if (getRawUmin() < 0) {
        // Both operands are widened before subtracting: 3071 - (-1024) gives 4095.
        const int64_t span = int64_t(getRawUmax()) - int64_t(getRawUmin());
        return span > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(span);
    }
    return getRawUmax();
}

void felnAcquisition::printAttributes() const
{
    const felnVolumeGeometry& g = getGeometry();
    feln::console::outLine("************************* felnAcquisition Attributes *************************");
    felnAcquisitionAbstract::printAttributes();
    feln::console::outLine(
        feln::console::joined("Dimensions: (", g.dimensions[0], ",", g.dimensions[1], ",", g.dimensions[2], ")"));
    printDescription(true);
    feln::console::outLine(std::string(78, '*'));
}
