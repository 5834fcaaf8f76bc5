#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"

#include "shell/core/FeatureStates.h"
#include "shell/core/StateManager.h"

namespace
{
// Centre of 1-based voxel v of an axis with d voxels, in cube coordinates.
float voxelCentre(std::uint16_t v, std::uint16_t d)
{
    const float n = static_cast<float>(d);
    return (static_cast<float>(v) / n - 1.0f / (2.0f * n)) * 2.0f - 1.0f;
}

// A single slice would give the box no thickness along that axis.
constexpr float COLLAPSED_AXIS_WIDTH = 0.01f;
} // namespace

Model3DRendering::Model3DRendering(const float scaleFactors[4], const std::uint16_t dimensions[3])
{
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = scaleFactors[i];
    for (int i = 0; i < 3; ++i)
        m_Dimensions[i] = dimensions[i];
}

Model3DRendering::~Model3DRendering()
{
    if (m_HighlightFeature)
        m_HighlightFeature->setStateChangedCallback([] {});
}

void Model3DRendering::setStateManager(StateManager* manager)
{
    m_StateManager = manager;
    if (m_StateManager == nullptr)
        return;
    const bool added = m_StateManager->addStateWithRestrictions(
        HIGHLIGHT_FEATURE, {"CR", "3D_CLIPPING", "MULTIPLANAR", "2DSLICE_TO_3DCLIPPING_SYNC"});
    if (!added)
        return;
    m_HighlightFeature = m_StateManager->getStatesOf(HIGHLIGHT_FEATURE);
    if (m_HighlightFeature)
        m_HighlightFeature->setStateChangedCallback(
            [this] { notify(Model3DRenderingEvent::HIGHLIGHT_SWITCHED, nullptr); });
}

void Model3DRendering::getScaleFactors(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = m_ScaleFactors[i];
}

void Model3DRendering::getDimensions(std::uint16_t out[3]) const
{
    for (int i = 0; i < 3; ++i)
        out[i] = m_Dimensions[i];
}

Model3DRenderingEvent Model3DRendering::setProxyGeometryDimFromClippingValue(std::uint16_t left, std::uint16_t right,
                                                                             std::uint16_t bottom, std::uint16_t top,
                                                                             std::uint16_t back, std::uint16_t front)
{
    m_Left = voxelCentre(left, m_Dimensions[0]);
    m_Right = voxelCentre(right, m_Dimensions[0]);
    if (m_Left == m_Right)
        m_Left -= COLLAPSED_AXIS_WIDTH;
    m_Bottom = voxelCentre(bottom, m_Dimensions[1]);
    m_Top = voxelCentre(top, m_Dimensions[1]);
    if (m_Bottom == m_Top)
        m_Bottom -= COLLAPSED_AXIS_WIDTH;
    m_Back = voxelCentre(back, m_Dimensions[2]);
    m_Front = voxelCentre(front, m_Dimensions[2]);
    if (m_Back == m_Front)
        m_Back -= COLLAPSED_AXIS_WIDTH;
    return Model3DRenderingEvent::PROXY_GEOMETRY;
}

Model3DRenderingEvent Model3DRendering::setProxyGeometryDim(float left, float right, float bottom, float top,
                                                            float front, float back)
{
    m_Left = left;
    m_Right = right;
    m_Bottom = bottom;
    m_Top = top;
    m_Front = front;
    m_Back = back;
    return Model3DRenderingEvent::PROXY_GEOMETRY;
}

void Model3DRendering::getProxyGeometryDim(float& left, float& right, float& bottom, float& top, float& front,
                                           float& back) const
{
    left = m_Left;
    right = m_Right;
    bottom = m_Bottom;
    top = m_Top;
    front = m_Front;
    back = m_Back;
}

Model3DRenderingEvent Model3DRendering::setModelViewMatrix(const glm::mat4& matrix)
{
    m_ModelView = matrix;
    return Model3DRenderingEvent::MATRICES;
}

Model3DRenderingEvent Model3DRendering::setProjectionMatrix(const glm::mat4& matrix)
{
    m_Projection = matrix;
    return Model3DRenderingEvent::MATRICES;
}

Model3DRenderingEvent Model3DRendering::setHighlightedPlaneAxial(std::uint32_t slice)
{
    m_HighlightedAxial = slice;
    return Model3DRenderingEvent::HIGHLIGHTED_SLICES;
}

Model3DRenderingEvent Model3DRendering::setHighlightedPlaneCoronal(std::uint32_t slice)
{
    m_HighlightedCoronal = slice;
    return Model3DRenderingEvent::HIGHLIGHTED_SLICES;
}

Model3DRenderingEvent Model3DRendering::setHighlightedPlaneSagittal(std::uint32_t slice)
{
    m_HighlightedSagittal = slice;
    return Model3DRenderingEvent::HIGHLIGHTED_SLICES;
}

void Model3DRendering::setHighlightedPlanesActivated(bool on)
{
    if (m_HighlightFeature)
        m_HighlightFeature->setActivated(on);
}

bool Model3DRendering::isHighlightedPlanesActivated() const
{
    return m_HighlightFeature ? m_HighlightFeature->isActivated() : false;
}
