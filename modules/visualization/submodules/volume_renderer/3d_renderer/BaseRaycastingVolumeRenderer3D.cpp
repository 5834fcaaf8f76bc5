#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingResultShader.h"
#include "renderer/felnFrameBufferObject.h"

#include <GL/glew.h>

#include <iostream>
#include <stdexcept>
#include <string>

namespace
{
// Centre of 1-based slice s of an axis with n slices, in texture coordinates.
float sliceToTexture(std::uint32_t slice, std::uint16_t n)
{
    const float count = static_cast<float>(n);
    return static_cast<float>(slice) / count - 1.0f / (2.0f * count);
}
} // namespace

BaseRaycastingVolumeRenderer3D::BaseRaycastingVolumeRenderer3D(const std::uint16_t dims[3],
                                                               const float scaleFactors[4])
{
    for (int i = 0; i < 3; ++i)
        m_Dimensions[i] = dims[i];
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = scaleFactors[i];
}

BaseRaycastingVolumeRenderer3D::~BaseRaycastingVolumeRenderer3D()
{
    m_HeldBatches.release();
    m_PreRender.reset();
    m_Result.reset();
    m_OwnCaster.reset();
    m_BackCaster.reset();
}

void BaseRaycastingVolumeRenderer3D::checkInitialized(const char* operation) const
{
    if (!m_Initialized)
        throw std::runtime_error(std::string("BaseRaycastingVolumeRenderer3D::") + operation +
                                 " -->> Object not initialized!");
}

std::vector<BaseRaycastingShader*> BaseRaycastingVolumeRenderer3D::enabledOffScreenCasters() const
{
    std::vector<BaseRaycastingShader*> casters;
    for (auto it = m_OffScreenCasters.cbegin(); it != m_OffScreenCasters.cend(); ++it)
    {
        if (it.value() != nullptr && m_OffScreenEnabled.value(it.key(), false))
            casters.push_back(it.value());
    }
    return casters;
}

void BaseRaycastingVolumeRenderer3D::initialize()
{
    if (m_Initialized)
        return;
    m_PreRender = std::make_unique<RaycastingPreRenderShader>(m_ScaleFactors);
    m_PreRender->initialize();
    m_Result = std::make_unique<RaycastingResultShader>();
    m_Result->initialize();
    m_OwnCaster.reset(createRaycastingShader());
    if (m_OwnCaster == nullptr)
        throw std::runtime_error("BaseRaycastingVolumeRenderer3D::initialize --> RaycastingShader not created!");
    m_MainCaster = m_OwnCaster.get();
    m_MainCaster->initialize();
    m_Initialized = true;

    auto listeners = std::move(m_InitializationListeners);
    m_InitializationListeners.clear();
    for (auto& listener : listeners)
        listener();
}

void BaseRaycastingVolumeRenderer3D::addInitializationListener(std::function<void()> listener)
{
    if (m_Initialized)
        listener();
    else
        m_InitializationListeners.push_back(std::move(listener));
}

void BaseRaycastingVolumeRenderer3D::render()
{
    checkInitialized("render");
    // A pass whose program did not link has been reported and draws nothing.
    if (!m_PreRender->isInitialized() || !m_MainCaster->isInitialized())
        return;
    // Shown again after being hidden: the frame buffers come back first.
    if (m_FrameBuffersReleased && m_Width > 0 && m_Height > 0)
        buildFrameBuffers(m_Width, m_Height);
    if (m_FrameBuffersReleased)
        return;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    m_PreRender->execute();
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->execute(m_PreRender.get());
    m_MainCaster->execute(m_PreRender.get());
    if (m_BackCasterEnabled && m_BackCaster != nullptr)
        m_BackCaster->execute(m_PreRender.get());
    // The casters left the viewport on their whole frame buffer, which is the
    // whole view: the result quad covers it.
    m_Result->execute(m_MainCaster->getRayTracedFBO().getTexture(0));
    // Later passes of the view expect the square viewport of the 3D renderer.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void BaseRaycastingVolumeRenderer3D::resize(int width, int height)
{
    checkInitialized("resize");
    m_Width = width;
    m_Height = height;
    // A hidden view is still laid out (a tab that is not current follows the
    // window's size): it only keeps the size for its next frame.
    if (!m_FrameBuffersReleased)
        buildFrameBuffers(width, height);
}

void BaseRaycastingVolumeRenderer3D::buildFrameBuffers(int width, int height)
{
    m_FrameBuffersReleased = false;
    m_PreRender->resize(width, height);
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->resize(width, height);
    m_MainCaster->resize(width, height);
    if (m_BackCasterEnabled && m_BackCaster != nullptr)
        m_BackCaster->resize(width, height);
}

void BaseRaycastingVolumeRenderer3D::visibilityChanged(bool visible)
{
    if (visible || !m_Initialized || m_FrameBuffersReleased)
        return;
    // The context keeps every buffer its last frame drew into or sampled
    // until the casters draw again, deleted or not (measured on llvmpipe: a
    // whole set of the view's size per hidden tab). Frames into buffers of
    // one pixel take their place first; the view's size is kept for the
    // frame after the view is shown again. llvmpipe's rasterizer threads
    // keep the buffers of earlier batches of draws until they reuse those
    // batches: one such frame left a set of the view's size per hidden tab
    // (about 37 MB of a 1600 x 1000 window's 3D view); a few frames, each
    // waited for, cycle through them (measured: 94 MB per tab of a tiny
    // volume fell to 69 MB with 4 frames, 12 frames gave the same).
    if (m_PreRender->isInitialized() && m_MainCaster->isInitialized())
    {
        buildFrameBuffers(1, 1);
        for (int frame = 0; frame < 4; ++frame)
        {
            render();
            glFinish();
        }
    }
    // What only drawing needs: each caster's target and the face buffers.
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->setRayTracedFBO(nullptr);
    m_MainCaster->setRayTracedFBO(nullptr);
    if (m_BackCaster != nullptr)
        m_BackCaster->setRayTracedFBO(nullptr);
    m_PreRender->releaseFrameBuffers();
    // Frames waited for one by one reuse the first batch of draws only, and
    // the batches that the view's last frames filled keep those frames'
    // buffers as the rasterizer's threads happened to lag: now and then a
    // hidden tab kept its whole 3D view, about 50 MB of a 1600 x 1000 window
    // (feln_tab_bench, the 10th and 25th tab). Every batch is reused here
    // (up to 24, what the view's frames leave), and few are added.
    m_HeldBatches.reuseAll(24);
    m_FrameBuffersReleased = true;
}

void BaseRaycastingVolumeRenderer3D::setMVPMatrix(const glm::mat4& mvp)
{
    checkInitialized("setModelViewMatrix");
    m_PreRender->setMVP(mvp);
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->setMVP(mvp);
    m_MainCaster->setMVP(mvp);
    if (m_BackCasterEnabled && m_BackCaster != nullptr)
        m_BackCaster->setMVP(mvp);
}

void BaseRaycastingVolumeRenderer3D::setClippingValues(float xMin, float xMax, float yMin, float yMax, float zNear,
                                                       float zFar)
{
    checkInitialized("setClippingValues");
    m_PreRender->setClippingValues(xMin, xMax, yMin, yMax, zNear, zFar);
}

void BaseRaycastingVolumeRenderer3D::setScaleFactors(const float factors[4])
{
    checkInitialized("setScaleFactors");
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = factors[i];
    m_PreRender->setScaleFactors(m_ScaleFactors);
}

void BaseRaycastingVolumeRenderer3D::setMPRActivated(bool on)
{
    checkInitialized("setMPRActivated");
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->setEnableMPR(on);
    m_MainCaster->setEnableMPR(on);
    if (m_BackCasterEnabled && m_BackCaster != nullptr)
        m_BackCaster->setEnableMPR(on);
}

void BaseRaycastingVolumeRenderer3D::setClippingPlane(const glm::vec4& plane)
{
    checkInitialized("setClippingPlane");
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->setClippingPlane(plane);
    m_MainCaster->setClippingPlane(plane);
}

void BaseRaycastingVolumeRenderer3D::setStateThreshold(bool on)
{
    checkInitialized("setStateThreshold");
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->setStateThreshold(on);
    m_MainCaster->setStateThreshold(on);
    if (m_BackCasterEnabled && m_BackCaster != nullptr)
        m_BackCaster->setStateThreshold(on);
}

void BaseRaycastingVolumeRenderer3D::setNoiseThreshold(float threshold)
{
    checkInitialized("setNoiseThreshold");
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->setNoiseThreshold(threshold);
    m_MainCaster->setNoiseThreshold(threshold);
    if (m_BackCasterEnabled && m_BackCaster != nullptr)
        m_BackCaster->setNoiseThreshold(threshold);
}

void BaseRaycastingVolumeRenderer3D::sendHighlightedPlanes()
{
    m_MainCaster->highlightPlanes(m_HighlightedPlanes);
    for (BaseRaycastingShader* caster : enabledOffScreenCasters())
        caster->highlightPlanes(m_HighlightedPlanes);
}

void BaseRaycastingVolumeRenderer3D::highlightAxialSlice(std::uint32_t slice)
{
    checkInitialized("highlightAxialSlice");
    m_HighlightedPlanes[2] = sliceToTexture(slice, m_Dimensions[2]);
    sendHighlightedPlanes();
}

void BaseRaycastingVolumeRenderer3D::highlightCoronalSlice(std::uint32_t slice)
{
    checkInitialized("highlightCoronalSlice");
    m_HighlightedPlanes[1] = sliceToTexture(slice, m_Dimensions[1]);
    sendHighlightedPlanes();
}

void BaseRaycastingVolumeRenderer3D::highlightSagittalSlice(std::uint32_t slice)
{
    checkInitialized("highlightSagittalSlice");
    m_HighlightedPlanes[0] = sliceToTexture(slice, m_Dimensions[0]);
    sendHighlightedPlanes();
}

void BaseRaycastingVolumeRenderer3D::setHighlightPlanesActivated(bool on)
{
    checkInitialized("setHighlightPlanesActivated");
    m_MainCaster->highlightPlanesActivated(on);
}

void BaseRaycastingVolumeRenderer3D::setEnableRayCastingBack(bool on)
{
    m_BackCasterEnabled = on;
    if (!on)
    {
        m_BackCaster.reset();
        return;
    }
    if (m_BackCaster != nullptr)
        return;
    m_BackCaster.reset(createBackRaycastingShader());
    if (m_BackCaster == nullptr)
        return;
    m_BackCaster->initialize();
    if (m_Width > 0 && m_Height > 0)
        m_BackCaster->resize(m_Width, m_Height);
}

void BaseRaycastingVolumeRenderer3D::getZDepthFrontFromRayCasting(int x, int y, glm::vec4 viewport, float& depth)
{
    checkInitialized("getZDepthFrontFromRayCasting");
    if (m_FrameBuffersReleased)
    {
        // A hidden view shows nothing, so nothing is hit.
        depth = 1.0f;
        return;
    }
    m_MainCaster->getZDepthFrontFromRayCasting(x, y, viewport, depth);
}

bool BaseRaycastingVolumeRenderer3D::getZDepthFrontFromRayCastingOffScreen(QString name, int x, int y,
                                                                           glm::vec4 viewport, float& depth)
{
    if (!m_OffScreenEnabled.value(name, false))
        return false;
    BaseRaycastingShader* caster = m_OffScreenCasters.value(name, nullptr);
    if (caster == nullptr || m_FrameBuffersReleased)
        return false;
    caster->getZDepthFrontFromRayCasting(x, y, viewport, depth);
    return true;
}

BaseRaycastingShader* BaseRaycastingVolumeRenderer3D::changeRaycastingShader(BaseRaycastingShader* caster)
{
    if (caster == nullptr || caster == m_MainCaster)
        return m_MainCaster;
    caster->copyData(m_MainCaster);
    BaseRaycastingShader* replaced = m_MainCaster;
    // A second swap before a restore keeps the renderer's own caster saved, so
    // restoring never loses it.
    if (m_PreviousCaster == nullptr)
        m_PreviousCaster = m_MainCaster;
    m_MainCaster = caster;
    if (m_MainCaster == m_PreviousCaster)
        m_PreviousCaster = nullptr;
    return replaced;
}

BaseRaycastingShader* BaseRaycastingVolumeRenderer3D::restoreRaycastingShader()
{
    if (m_PreviousCaster == nullptr)
        return nullptr;
    m_PreviousCaster->copyData(m_MainCaster);
    m_MainCaster = m_PreviousCaster;
    m_PreviousCaster = nullptr;
    return m_MainCaster;
}

void BaseRaycastingVolumeRenderer3D::addRayCastingShaderToOffScreen(QString name, BaseRaycastingShader* caster,
                                                                    bool enabled)
{
    if (caster != nullptr && m_MainCaster != nullptr)
        caster->copyData(m_MainCaster);
    m_OffScreenCasters.insert(name, caster);
    m_OffScreenEnabled.insert(name, enabled);
}

void BaseRaycastingVolumeRenderer3D::setEnableOffScreen(QString name, bool enabled)
{
    m_OffScreenEnabled.insert(name, enabled);
}
