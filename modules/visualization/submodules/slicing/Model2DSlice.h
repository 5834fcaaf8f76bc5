#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

#include <glm/vec3.hpp>

#include <cstdint>

enum class Model2DSliceEvent
{
    NONE = 0,
    SLICE_CHANGED = 1,      ///< one or more slice indices changed
    VOXEL_ORDER_CHANGED = 2 ///< the voxel order was set (also to the one it had)
};

/// Which slice each 2D view of a tab shows, the allowed range of each index
/// and the left-right convention of the 2D views (radiological or
/// neurological). Slices are 1-based; the interval maximum of an axis is its
/// number of voxels. Setters do not notify: they return the event the caller
/// notifies. GUI thread only.
class Model2DSlice : public NotificationAwareSubject<Model2DSlice, Model2DSliceEvent>
{
public:
    /// How a slice getter numbers the slice.
    enum VoxelOrder
    {
        VOLUME_ORDER = 2, ///< 1-based voxel index along the volume's own axis (3D view)
        VIEW_ORDER = 3    ///< the index as the 2D views, panels and captions number it
    };

    Model2DSlice();

    void setAxialInterval(std::uint16_t min, std::uint16_t max);
    void setCoronalInterval(std::uint16_t min, std::uint16_t max);
    void setSagittalInterval(std::uint16_t min, std::uint16_t max);
    void getAxialInterval(std::uint16_t& min, std::uint16_t& max) const;
    void getCoronalInterval(std::uint16_t& min, std::uint16_t& max) const;
    void getSagittalInterval(std::uint16_t& min, std::uint16_t& max) const;

    /// Clamp to the interval; 1 when the stored value changed, else 0.
    Model2DSliceEvent setAxialSlice(std::uint16_t slice);
    Model2DSliceEvent setCoronalSlice(std::uint16_t slice);
    Model2DSliceEvent setSagittalSlice(std::uint16_t slice);

    std::uint16_t getAxialSlice(VoxelOrder order) const;
    /// Volume order counts against the view: n + 1 - s.
    std::uint16_t getCoronalSlice(VoxelOrder order) const;
    /// Volume order is n + 1 - s in neurological order only.
    std::uint16_t getSagittalSlice(VoxelOrder order) const;

    /// Every slice to half its interval maximum (at least the minimum); returns 1.
    Model2DSliceEvent resetSlices();

    /// Return 2 without comparing with the previous order.
    Model2DSliceEvent setRadiological();
    Model2DSliceEvent setNeurological();
    bool isRadiological() const { return m_VoxelOrder == 0; }
    bool isNeurological() const { return m_VoxelOrder == 1; }

    /// Volume-texture coordinates of the view's plane corners: 1 upper right,
    /// 2 upper left, 3 lower left, 4 lower right. Slice s of n voxels is
    /// sampled at the voxel centre (s - 0.5)/n.
    void getAxialTexCoord(glm::vec3& c1, glm::vec3& c2, glm::vec3& c3, glm::vec3& c4) const;
    void getCoronalTexCoord(glm::vec3& c1, glm::vec3& c2, glm::vec3& c3, glm::vec3& c4) const;
    void getSagittalTexCoord(glm::vec3& c1, glm::vec3& c2, glm::vec3& c3, glm::vec3& c4) const;

private:
    Model2DSliceEvent setSlice(std::uint16_t& slice, std::uint16_t min, std::uint16_t max, std::uint16_t value,
                               const char* setter);
    void warnIfNotifying(const char* operation) const;

    std::uint16_t m_AxialSlice = 0;
    std::uint16_t m_CoronalSlice = 0;
    std::uint16_t m_SagittalSlice = 0;
    std::uint16_t m_AxialInterval[2] = {0, 0};
    std::uint16_t m_CoronalInterval[2] = {0, 0};
    std::uint16_t m_SagittalInterval[2] = {0, 0};
    int m_VoxelOrder = 0; ///< 0 radiological, 1 neurological
};
