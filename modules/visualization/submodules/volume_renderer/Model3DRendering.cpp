/*
 * Keeps the crop box, matrices and highlighted slices for the 3D view; setters store a value and
 * return the event for the caller to notify. Highlighting on or off takes another path: its state
 * lives in a feature record obtained through the state manager, and the record's callback notifies
 * the observers from here. Until setStateManager() has obtained that record, highlighting reads as
 * off.
 */
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"

#include "shell/core/FeatureStates.h"
#include "shell/core/StateManager.h"

namespace
{
// Outer faces of 1-based voxel v of an axis with d voxels, in cube
// coordinates (-1 .. 1 spans the d voxels): the face towards voxel v - 1 and
// the face towards voxel v + 1.
float lowerFace(std::uint16_t v, std::uint16_t d)
{
    // With d = 4, voxel 1 gives 0 / 4 * 2 - 1 = -1 and voxel 3 gives 2 / 4 * 2 - 1 = 0.
    return (static_cast<float>(v) - 1.0f) / static_cast<float>(d) * 2.0f - 1.0f;
}

float upperFace(std::uint16_t v, std::uint16_t d)
{
    // With d = 4, voxel 2 gives 0, the lower face of voxel 3, so neighbours meet without a gap;
    // voxel 4 gives 1. The casts matter: integer division would turn 2 / 4 into 0.
    return static_cast<float>(v) / static_cast<float>(d) * 2.0f - 1.0f;
}
} // namespace

// The dimensions later serve as divisors for the clipping values, so none may be 0.
Model3DRendering::Model3DRendering(const float scaleFactors[4], const std::uint16_t dimensions[3])
{
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = scaleFactors[i];
    for (int i = 0; i < 3; ++i)
        m_Dimensions[i] = dimensions[i];
}

Model3DRendering::~Model3DRendering()
{
    // The callback captured this, so a record that lives on would otherwise call notify() on a
    // destroyed model.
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
    // Without a successful registration no record is fetched and no callback is installed.
    if (!added)
        return;
    m_HighlightFeature = m_StateManager->getStatesOf(HIGHLIGHT_FEATURE);
    // The notification hangs on the record, so a switch made there by other code reaches the
    // observers too. The lambda keeps this model's address, which a copy or move would not carry
    // over.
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

// Takes back before front, the reverse of setProxyGeometryDim(). With 100 voxels in x, left 26 and
// right 75 give -0.5 and 0.5; equal indices still leave a box one voxel thick. Range and order are
// not checked.
Model3DRenderingEvent Model3DRendering::setProxyGeometryDimFromClippingValue(std::uint16_t left, std::uint16_t right,
                                                                             std::uint16_t bottom, std::uint16_t top,
                                                                             std::uint16_t back, std::uint16_t front)
{
    // The box holds the clipped voxels whole, from the outer face of the
    // first to the outer face of the last, as the 2D views show them.
    m_Left = lowerFace(left, m_Dimensions[0]);
    m_Right = upperFace(right, m_Dimensions[0]);
    m_Bottom = lowerFace(bottom, m_Dimensions[1]);
    m_Top = upperFace(top, m_Dimensions[1]);
    m_Back = lowerFace(back, m_Dimensions[2]);
    m_Front = upperFace(front, m_Dimensions[2]);
    return Model3DRenderingEvent::PROXY_GEOMETRY;
}

Model3DRenderingEvent Model3DRendering::setProxyGeometryDim(float left, float right, float bottom, float top,
                                                            float front, float back)
{
    // Stored as given, already in cube coordinates, without clamping or sorting.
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
    // The 3D event handler multiplies both matrices into one, so a single event covers either
    // change.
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
    // The index is not checked against the dimensions. The three slice setters share an event
    // because the handler sends all three indices together.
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
    // Nothing is stored in the model; read the resulting state back with
    // isHighlightedPlanesActivated().
    if (m_HighlightFeature)
        m_HighlightFeature->setActivated(on);
}

bool Model3DRendering::isHighlightedPlanesActivated() const
{
    return m_HighlightFeature ? m_HighlightFeature->isActivated() : false;
}
