/*
 * Turns volume events into calls on the GL resource and the ray caster, followed by a repaint,
 * reading the values from the model at that moment. Voxel events are guarded by the model's
 * loaded-as-texture flag, which the model's data setters clear and update() sets after handing the
 * data over. sendThreshold() and the initialisation listener share m_ThresholdPending: the first
 * sets it while the ray caster is uninitialised, and the listener sends only if it is set.
 */
#include "modules/visualization/submodules/volume_renderer/EventHandlerVolume.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/GrayscaleImage3DUshort.h"

namespace
{
using VolumeEvent = ModelVolumeEvent;
constexpr VolumeEvent SUBSCRIBED_VOLUME[] = {VolumeEvent::TRANSFER_FUNCTION, VolumeEvent::THRESHOLD, VolumeEvent::USHORT_DATA,
                                VolumeEvent::FLOAT_DATA,        VolumeEvent::RGB_DATA,  VolumeEvent::SAMPLE_INTERPOLATION};
} // namespace

EventHandlerVolume::EventHandlerVolume() = default;

void EventHandlerVolume::setModelVolume(ModelVolume* model)
{
    watchModel(this, m_Model, model, SUBSCRIBED_VOLUME);
}

void EventHandlerVolume::setOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    // Nothing is uploaded here; voxels, table and sampling mode reach the resource with the next
    // event of their kind.
    m_Resource = std::move(resource);
}

void EventHandlerVolume::setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* renderer)
{
    m_RayCaster = renderer;
    if (m_RayCaster == nullptr || m_RayCaster->isInitialized())
        return;
    // The expiry test has to come first, because reading a member of a destroyed handler is
    // undefined behaviour.
    std::weak_ptr<char> alive = m_Alive;
    m_RayCaster->addInitializationListener([this, alive, renderer]() {
        if (alive.expired() || m_RayCaster != renderer || !m_ThresholdPending)
            return;
        sendThreshold();
        if (m_Surfaces)
            m_Surfaces->update3DRendering();
    });
}

void EventHandlerVolume::makeContextCurrent()
{
    if (m_Surfaces)
        m_Surfaces->getRenderingSurface3D()->setRenderingContext();
}

void EventHandlerVolume::sendThreshold()
{
    if (m_RayCaster == nullptr || m_Model == nullptr)
        return;
    // The 3D view is not ready yet: keep the threshold, the initialisation
    // listener sends the model's value then.
    if (!m_RayCaster->isInitialized())
    {
        m_ThresholdPending = true;
        return;
    }
    m_ThresholdPending = false;
    // State and value go together because the model returns THRESHOLD for a change of either one.
    m_RayCaster->setStateThreshold(m_Model->getThresholdState());
    // The value is on the scale of the mapped voxels. With 16 bits allocated, maximum 1000 and no
    // equalisation, threshold 500 maps to 32767, and 32767 / 65535 is about 0.5.
    m_RayCaster->setNoiseThreshold(m_Model->getMappedThreshold());
}

void EventHandlerVolume::update(ModelVolume* /*model*/, ModelVolumeEvent event)
{
    if (m_Model == nullptr)
        return;
    switch (event)
    {
    case VolumeEvent::RGB_DATA:
    case VolumeEvent::FLOAT_DATA:
    case VolumeEvent::USHORT_DATA:
        // A repeated notification for data already handed over ends here, without upload or
        // repaint.
        if (m_Model->isVolumeLoadedAsTexture())
            return;
        makeContextCurrent();
        if (m_Resource)
        {
            // The ushort branch builds a complete mapped copy of the volume on each call, so it
            // belongs behind the flag check above.
            if (event == VolumeEvent::RGB_DATA)
                m_Resource->setRGBVolumeData(m_Model->getRGBVolumeData());
            else if (event == VolumeEvent::FLOAT_DATA)
                m_Resource->setGrayscaleVolumeData(m_Model->getGrayscaleVolumeDataFloat());
            else
                m_Resource->setGrayscaleVolumeData(m_Model->getMappedGrayscaleVolume());
        }
        // The mapped threshold depends on the data and its intensity map: switching to the
        // equalised volume can change it although the raw threshold stays the same.
        sendThreshold();
        m_Model->setIsVolumeLoadedAsTexture(true);
        if (m_Surfaces)
        {
            m_Surfaces->update3DRendering();
            m_Surfaces->update2DRendering();
        }
        break;
    case VolumeEvent::TRANSFER_FUNCTION:
        if (m_Resource)
            m_Resource->setTransferFunctionData(m_Model->getTransferFunction());
        if (m_Surfaces)
        {
            m_Surfaces->update3DRendering();
            m_Surfaces->update2DRendering();
        }
        break;
    case VolumeEvent::THRESHOLD:
        makeContextCurrent();
        sendThreshold();
        // The threshold goes to the ray caster alone, so the 2D views need no repaint.
        if (m_Surfaces)
            m_Surfaces->update3DRendering();
        break;
    case VolumeEvent::SAMPLE_INTERPOLATION:
        if (m_Resource)
            m_Resource->setSampleInterpolation(m_Model->getSampleInterpolation() == ModelVolume::LINEAR
                                                   ? OpenGLVolumeRenderingResource::LINEAR
                                                   : OpenGLVolumeRenderingResource::NEAREST);
        if (m_Surfaces)
        {
            m_Surfaces->update3DRendering();
            m_Surfaces->update2DRendering();
        }
        break;
    // Model setters return this when the value was already set, so callers can pass on the result
    // unchecked.
    case VolumeEvent::NOTHING_CHANGED:
        break;
    }
}
