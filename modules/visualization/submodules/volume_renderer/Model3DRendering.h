#pragma once

#include "shell/core/ModelSubject.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>

class FeatureStates;
class StateManager;

enum class Model3DRenderingEvent
{
    PROXY_GEOMETRY = 1,     ///< crop box changed
    MATRICES = 2,           ///< model-view or projection changed
    HIGHLIGHTED_SLICES = 3, ///< highlighted slice indices changed
    HIGHLIGHT_SWITCHED = 4  ///< highlighting on or off (notified by the model)
};

/// What the 3D ray caster needs besides the volume: the crop box of the proxy
/// cube (cube coordinates -1 .. 1), the 3D view's matrices and the highlighted
/// slices with their feature "HIGHLIGHTED_3D_PLANE". Setters return the event
/// to notify; event 4 is notified by the model from the feature's callback.
class Model3DRendering : public ModelSubject<Model3DRendering, Model3DRenderingEvent>
{
public:
    static constexpr const char* HIGHLIGHT_FEATURE = "HIGHLIGHTED_3D_PLANE";

    Model3DRendering(const float scaleFactors[4], const std::uint16_t dimensions[3]);
    /// Detaches its callback from the feature record, which may outlive it.
    ~Model3DRendering() override;

    Model3DRendering(const Model3DRendering&) = delete;
    Model3DRendering& operator=(const Model3DRendering&) = delete;

    /// Registers "HIGHLIGHTED_3D_PLANE" (not owned manager).
    void setStateManager(StateManager* manager);
    void getScaleFactors(float out[4]) const;
    void getDimensions(std::uint16_t out[3]) const;

    /// 1-based slice indices; x and y from left/right and bottom/top, z from
    /// back/front. The box spans those voxels whole: from the outer face of
    /// the first voxel to the outer face of the last (slices 1 .. d give -1 .. 1).
    Model3DRenderingEvent setProxyGeometryDimFromClippingValue(std::uint16_t left, std::uint16_t right,
                                                               std::uint16_t bottom, std::uint16_t top,
                                                               std::uint16_t back, std::uint16_t front);
    Model3DRenderingEvent setProxyGeometryDim(float left, float right, float bottom, float top, float front,
                                              float back);
    void getProxyGeometryDim(float& left, float& right, float& bottom, float& top, float& front, float& back) const;

    Model3DRenderingEvent setModelViewMatrix(const glm::mat4& matrix);
    Model3DRenderingEvent setProjectionMatrix(const glm::mat4& matrix);
    glm::mat4 getModelViewMatrix() const { return m_ModelView; }
    glm::mat4 getProjectionMatrix() const { return m_Projection; }

    Model3DRenderingEvent setHighlightedPlaneAxial(std::uint32_t slice);
    Model3DRenderingEvent setHighlightedPlaneCoronal(std::uint32_t slice);
    Model3DRenderingEvent setHighlightedPlaneSagittal(std::uint32_t slice);
    std::uint32_t getHighlightedPlaneAxial() const { return m_HighlightedAxial; }
    std::uint32_t getHighlightedPlaneCoronal() const { return m_HighlightedCoronal; }
    std::uint32_t getHighlightedPlaneSagittal() const { return m_HighlightedSagittal; }

    /// Asks the feature to switch; nothing while this model holds no record.
    void setHighlightedPlanesActivated(bool on);
    bool isHighlightedPlanesActivated() const;

private:
    float m_Left = -1.0f;
    float m_Right = 1.0f;
    float m_Top = 1.0f;
    float m_Bottom = -1.0f;
    float m_Front = 1.0f;
    float m_Back = -1.0f;
    std::uint16_t m_Dimensions[3];
    float m_ScaleFactors[4];
    glm::mat4 m_ModelView{1.0f};
    glm::mat4 m_Projection{1.0f};
    std::uint32_t m_HighlightedAxial = 1;
    std::uint32_t m_HighlightedCoronal = 1;
    std::uint32_t m_HighlightedSagittal = 1;
    StateManager* m_StateManager = nullptr;
    std::shared_ptr<FeatureStates> m_HighlightFeature;
};
