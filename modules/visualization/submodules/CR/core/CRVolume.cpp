/*
 * Checks a volume's size and spacing, converts points between the physical, view and continuous
 * voxel systems, and gives access to the voxels as 16-bit values. CRVolumeGeometry::make derives
 * the extents and scales that the conversions divide by, so a geometry has to come from it before
 * a point is converted. CRVolume builds its geometry first, because the voxel count decides
 * whether the acquisition's buffer is long enough. Unusable input ends in a CRError.
 */
#include "modules/visualization/submodules/CR/core/CRVolume.h"

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnVoxelStorage.h"

#include <algorithm>
#include <cmath>
#include <sstream>

CRVolumeGeometry CRVolumeGeometry::make(std::uint16_t dx, std::uint16_t dy, std::uint16_t dz, double sx, double sy,
                                        double sz)
{
    const std::uint16_t d[3] = {dx, dy, dz};
    const double s[3] = {sx, sy, sz};
    CRVolumeGeometry g;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (d[axis] == 0)
            throw CRError("The volume is empty: it has no voxels along one of its axes.");
        // The negated comparison also rejects NaN, which a plain test for s <= 0 would let
        // through; infinity needs the second test.
        if (!(s[axis] > 0.0) || !std::isfinite(s[axis]))
        {
            std::ostringstream message;
            message << "The voxel spacing " << s[axis] << " mm along axis " << axis << " is not a positive number.";
            throw CRError(message.str());
        }
        g.dimensions[axis] = d[axis];
        g.dims[axis] = static_cast<float>(d[axis]);
        g.spacing[axis] = static_cast<float>(s[axis]);
        g.extent[axis] = static_cast<float>(double(d[axis]) * double(g.spacing[axis]));
    }
    // Extents of 256, 256 and 128 mm give scales 1, 1 and 0.5, so the volume spans -1 to 1 in x
    // and y but -0.5 to 0.5 in z.
    g.largestExtent = std::max({g.extent[0], g.extent[1], g.extent[2]});
    for (int axis = 0; axis < 3; ++axis)
        g.scale[axis] = g.extent[axis] / g.largestExtent;
    g.scale[3] = 1.0f;
    return g;
}

void CRVolumeGeometry::toPhysical(const float view[3], float physical[3]) const
{
    for (int axis = 0; axis < 3; ++axis)
    {
        // With scale 0.5, 128 voxels and 1 mm spacing, a view value of 0.25 gives u = 0.75 and so
        // 96 mm.
        const float u = (view[axis] / scale[axis] + 1.0f) / 2.0f;
        physical[axis] = u * dims[axis] * spacing[axis];
    }
}

void CRVolumeGeometry::toView(const float physical[3], float view[3]) const
{
    for (int axis = 0; axis < 3; ++axis)
        view[axis] = (physical[axis] / spacing[axis] / dims[axis] * 2.0f - 1.0f) * scale[axis];
}

void CRVolumeGeometry::toContinuousVoxel(const float view[3], float voxel[3]) const
{
    for (int axis = 0; axis < 3; ++axis)
        voxel[axis] = (view[axis] / scale[axis] + 1.0f) * 0.5f * dims[axis];
}

bool CRVolumeGeometry::voxelIndex(const float physical[3], std::size_t& index) const
{
    std::size_t ijk[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float f = dims[axis] * (physical[axis] / (spacing[axis] * dims[axis]));
        // NaN fails both tests; -1 < f < 0 truncates to voxel 0.
        if (!(f > -1.0f) || !(f < dims[axis]))
            return false;
        const long k = static_cast<long>(f);
        if (k < 0 || k >= static_cast<long>(dimensions[axis]))
            return false;
        ijk[axis] = static_cast<std::size_t>(k);
    }
    // In a 4 x 3 x 2 volume, voxel (1, 2, 1) has index 1 * 12 + 2 * 4 + 1 = 21.
    index = ijk[2] * dimensions[0] * dimensions[1] + ijk[1] * dimensions[0] + ijk[0];
    return true;
}

CRVolume::CRVolume(const felnAcquisitionAbstract* acquisition)
{
    const auto* structural = dynamic_cast<const felnAcquisition*>(acquisition);
    if (structural == nullptr)
        throw CRError("Curvilinear reformatting needs a structural volume.");
    m_geometry = CRVolumeGeometry::make(structural->getDimensions(0), structural->getDimensions(1),
                                        structural->getDimensions(2), structural->getPixelSpacing(0),
                                        structural->getPixelSpacing(1), structural->getPixelSpacing(2));
    const std::size_t count = m_geometry.voxelCount();
    const unsigned char* buffer = structural->getImageBuffer();
    const std::uint16_t bits = structural->getBitsAllocated();
    const std::size_t bytesPerVoxel = bits == 8 ? 1 : 2;
    if (buffer == nullptr || (bits != 8 && bits != 16) || structural->getSamplesPerPixel() != 1 ||
        std::size_t(structural->getImageBufferLength()) < count * bytesPerVoxel)
        throw CRError("The volume has no voxel buffer holding one 8- or 16-bit value per voxel.");
    if (bits == 16)
    {
        // No copy is made, so the acquisition must outlive this object.
        m_voxels = reinterpret_cast<const std::uint16_t*>(buffer);
    }
    else
    {
        m_widened.assign(buffer, buffer + count);
        // The pointer refers to m_widened's storage, so that vector must not be resized
        // afterwards.
        m_voxels = m_widened.data();
    }
}

CRVoxelBuffer::CRVoxelBuffer(std::size_t count)
    : m_count(count)
{
    if (count == 0)
        return;
    m_storage = felnVoxelStorage::allocate(count * sizeof(std::uint16_t));
    if (!m_storage)
        throw CRError("There is not enough memory for a smoothed copy of the volume.");
    m_voxels = reinterpret_cast<std::uint16_t*>(m_storage.get());
}
