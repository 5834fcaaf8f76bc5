/*
 * Keeps one view-order index per axis and derives volume indices and texture corners from it on
 * request. Setters clamp and store, then return the event for the caller to notify, so observers
 * such as EventHandler2DSlice read finished state. The voxel order is a flag that leaves the
 * stored indices alone; it takes effect when a getter computes a sagittal volume index or the
 * corners. Intervals have to be set before the slices, since they bound the setters and supply the
 * voxel counts.
 */
#include "modules/visualization/submodules/slicing/Model2DSlice.h"

#include <iostream>

namespace
{
/// Centre of voxel `slice` of `n` in texture space, s/n - 1/(2n) in single precision.
float voxelCentre(std::uint16_t slice, std::uint16_t n)
{
    // For n = 4, slice 1 gives 0.25 - 0.125 = 0.125 and slice 4 gives 0.875. n must not be 0,
    // which is the interval maximum until one is set.
    const float sn = static_cast<float>(slice) / static_cast<float>(n);
    const float half = 1.0f / static_cast<float>(2 * static_cast<int>(n));
    return sn - half;
}

/// 1 - t, computed in double precision and rounded once.
float mirrored(float t)
{
    return static_cast<float>(1.0 - static_cast<double>(t));
}

std::uint16_t countedBack(std::uint16_t slice, std::uint16_t n)
{
    // Counts from the other end: with n = 100, 1 becomes 100 and 30 becomes 71; applying it twice
    // returns the original.
    return static_cast<std::uint16_t>(n + 1 - slice);
}
} // namespace

Model2DSlice::Model2DSlice()
{
    resetSlices();
}

void Model2DSlice::warnIfNotifying(const char* operation) const
{
    // Warns only; the calling setter still carries out its change.
    if (isNotifying())
        std::cerr << "Model2DSlice::" << operation << " -->> A notification is in progress!" << std::endl;
}

void Model2DSlice::setAxialInterval(std::uint16_t min, std::uint16_t max)
{
    // Stores the range without touching the current slice, which meets the new limits at the next
    // setAxialSlice or resetSlices.
    m_AxialInterval[0] = min;
    m_AxialInterval[1] = max;
}

void Model2DSlice::setCoronalInterval(std::uint16_t min, std::uint16_t max)
{
    m_CoronalInterval[0] = min;
    m_CoronalInterval[1] = max;
}

void Model2DSlice::setSagittalInterval(std::uint16_t min, std::uint16_t max)
{
    m_SagittalInterval[0] = min;
    m_SagittalInterval[1] = max;
}

void Model2DSlice::getAxialInterval(std::uint16_t& min, std::uint16_t& max) const
{
    min = m_AxialInterval[0];
    max = m_AxialInterval[1];
}

void Model2DSlice::getCoronalInterval(std::uint16_t& min, std::uint16_t& max) const
{
    min = m_CoronalInterval[0];
    max = m_CoronalInterval[1];
}

void Model2DSlice::getSagittalInterval(std::uint16_t& min, std::uint16_t& max) const
{
    min = m_SagittalInterval[0];
    max = m_SagittalInterval[1];
}

Model2DSliceEvent Model2DSlice::setSlice(std::uint16_t& slice, std::uint16_t min, std::uint16_t max,
                                         std::uint16_t value, const char* setter)
{
    warnIfNotifying(setter);
    const std::uint16_t clamped = value < min ? min : (value > max ? max : value);
    // The clamped value is compared, so with 1 to 100 a request for 150 while at 100 returns NONE.
    if (clamped == slice)
        return Model2DSliceEvent::NONE;
    slice = clamped;
    return Model2DSliceEvent::SLICE_CHANGED;
}

Model2DSliceEvent Model2DSlice::setAxialSlice(std::uint16_t slice)
{
    return setSlice(m_AxialSlice, m_AxialInterval[0], m_AxialInterval[1], slice, "setAxialSlice");
}

Model2DSliceEvent Model2DSlice::setCoronalSlice(std::uint16_t slice)
{
    return setSlice(m_CoronalSlice, m_CoronalInterval[0], m_CoronalInterval[1], slice, "setCoronalSlice");
}

Model2DSliceEvent Model2DSlice::setSagittalSlice(std::uint16_t slice)
{
    return setSlice(m_SagittalSlice, m_SagittalInterval[0], m_SagittalInterval[1], slice, "setSagittalSlice");
}

std::uint16_t Model2DSlice::getAxialSlice(VoxelOrder) const
{
    return m_AxialSlice;
}

std::uint16_t Model2DSlice::getCoronalSlice(VoxelOrder order) const
{
    return order == VOLUME_ORDER ? countedBack(m_CoronalSlice, m_CoronalInterval[1]) : m_CoronalSlice;
}

std::uint16_t Model2DSlice::getSagittalSlice(VoxelOrder order) const
{
    return order == VOLUME_ORDER && isNeurological() ? countedBack(m_SagittalSlice, m_SagittalInterval[1])
                                                     : m_SagittalSlice;
}

Model2DSliceEvent Model2DSlice::resetSlices()
{
    warnIfNotifying("resetSlices");
    auto middle = [](const std::uint16_t interval[2]) {
        // A maximum of 181 gives 90; a maximum of 1 gives 0, which a minimum of 1 then lifts to 1.
        const std::uint16_t half = static_cast<std::uint16_t>(interval[1] / 2);
        return half < interval[0] ? interval[0] : half;
    };
    m_AxialSlice = middle(m_AxialInterval);
    m_CoronalSlice = middle(m_CoronalInterval);
    m_SagittalSlice = middle(m_SagittalInterval);
    // Returned even if no index moved; EventHandler2DSlice filters that out by its cached indices.
    return Model2DSliceEvent::SLICE_CHANGED;
}

Model2DSliceEvent Model2DSlice::setRadiological()
{
    warnIfNotifying("setRadiologicalVoxelOrder");
    m_VoxelOrder = 0;
    return Model2DSliceEvent::VOXEL_ORDER_CHANGED;
}

Model2DSliceEvent Model2DSlice::setNeurological()
{
    warnIfNotifying("setNeurologicalVoxelOrder");
    m_VoxelOrder = 1;
    return Model2DSliceEvent::VOXEL_ORDER_CHANGED;
}

void Model2DSlice::getAxialTexCoord(glm::vec3& c1, glm::vec3& c2, glm::vec3& c3, glm::vec3& c4) const
{
    const float t = voxelCentre(m_AxialSlice, m_AxialInterval[1]);
    // Texture y grows downwards in the axial view.
    const float right = isRadiological() ? 1.0f : 0.0f;
    const float left = 1.0f - right;
    c1 = glm::vec3(right, 0.0f, t);
    c2 = glm::vec3(left, 0.0f, t);
    c3 = glm::vec3(left, 1.0f, t);
    c4 = glm::vec3(right, 1.0f, t);
}

void Model2DSlice::getCoronalTexCoord(glm::vec3& c1, glm::vec3& c2, glm::vec3& c3, glm::vec3& c4) const
{
    // The coronal views count their slices against the volume's y axis.
    const float u = mirrored(voxelCentre(m_CoronalSlice, m_CoronalInterval[1]));
    // After mirroring, slice 1 of 4 samples y = 0.875, the centre of voxel 4, as getCoronalSlice
    // reports in volume order.
    const float right = isRadiological() ? 1.0f : 0.0f;
    const float left = 1.0f - right;
    c1 = glm::vec3(right, u, 1.0f);
    c2 = glm::vec3(left, u, 1.0f);
    c3 = glm::vec3(left, u, 0.0f);
    c4 = glm::vec3(right, u, 0.0f);
}

void Model2DSlice::getSagittalTexCoord(glm::vec3& c1, glm::vec3& c2, glm::vec3& c3, glm::vec3& c4) const
{
    const float t = voxelCentre(m_SagittalSlice, m_SagittalInterval[1]);
    // Neurological order mirrors the view and samples the mirrored column.
    const float x = isRadiological() ? t : mirrored(t);
    const float right = isRadiological() ? 1.0f : 0.0f;
    const float left = 1.0f - right;
    // In neurological order slice 1 of 4 samples x = 0.875, the column getSagittalSlice names in
    // volume order; swapping right and left flips the y direction along with it.
    c1 = glm::vec3(x, right, 1.0f);
    c2 = glm::vec3(x, left, 1.0f);
    c3 = glm::vec3(x, left, 0.0f);
    c4 = glm::vec3(x, right, 0.0f);
}
