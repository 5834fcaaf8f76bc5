#pragma once

#include "renderer/HeldDrawBatches.h"
#include "renderer/SubRendererBase.h"

#include <QMap>
#include <QString>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BaseRaycastingShader;
class RaycastingPreRenderShader;
class RaycastingResultShader;

/// The pass of the 3D view that shows the volume: proxy-cube faces, enabled
/// off-screen casters, the main caster, the optional back caster and the
/// result quad, in one frame. Forwards the rendering settings to the casters,
/// answers depth picks and lets other features swap their own caster in.
///
/// Ownership: the renderer deletes the casters it created (its own main caster
/// and the back caster), never a caster handed to it; restoring always brings
/// back its own caster. Operations marked (guarded) throw std::runtime_error
/// before initialize().
class BaseRaycastingVolumeRenderer3D : public SubRendererBase
{
public:
    BaseRaycastingVolumeRenderer3D(const std::uint16_t dims[3], const float scaleFactors[4]);
    /// Needs the tab's GL context current.
    ~BaseRaycastingVolumeRenderer3D() override;

    BaseRaycastingVolumeRenderer3D(const BaseRaycastingVolumeRenderer3D&) = delete;
    BaseRaycastingVolumeRenderer3D& operator=(const BaseRaycastingVolumeRenderer3D&) = delete;

    /// Creates and initialises the passes; a second call does nothing. Runs the
    /// initialisation listeners afterwards.
    void initialize() override;
    /// (guarded) One frame; leaves the viewport as it found it, the depth test
    /// off and back faces culled.
    void render() override;
    /// (guarded) Whole view size in device pixels. A hidden view only keeps
    /// the size.
    void resize(int width, int height) override;
    /// A hidden view frees its face and ray-traced frame buffers (about 60
    /// bytes per pixel of the view, per tab); the next render() builds them
    /// again at the view's last size.
    void visibilityChanged(bool visible) override;
    bool hasReleasedFrameBuffers() const { return m_FrameBuffersReleased; }

    /// (guarded) Projection x model-view of the 3D view.
    void setMVPMatrix(const glm::mat4& mvp);
    /// (guarded) Crop box in cube coordinates, the z pair near (larger) first.
    void setClippingValues(float xMin, float xMax, float yMin, float yMax, float zNear, float zFar);
    /// (guarded) Reaches the proxy cube only.
    void setScaleFactors(const float factors[4]);
    /// (guarded)
    void setMPRActivated(bool on);
    /// (guarded) Texture-space plane; dot(plane, (p, 1)) > 0 is cut away.
    void setClippingPlane(const glm::vec4& plane);
    /// (guarded)
    void setStateThreshold(bool on);
    /// (guarded) Normalised texture units, 0 .. 1.
    void setNoiseThreshold(float threshold);
    /// (guarded) 1-based slice numbers, turned into texture coordinates s / N - 1 / (2N).
    void highlightAxialSlice(std::uint32_t slice);
    void highlightCoronalSlice(std::uint32_t slice);
    void highlightSagittalSlice(std::uint32_t slice);
    /// (guarded)
    void setHighlightPlanesActivated(bool on);

    void setEnableRayCastingBack(bool on);
    BaseRaycastingShader* getRaycastingBackShader() const { return m_BackCaster.get(); }

    /// (guarded) Window depth at (x, y) from the bottom left of the view, 1.0
    /// off the volume. Leaves `viewport` set.
    void getZDepthFrontFromRayCasting(int x, int y, glm::vec4 viewport, float& depth);
    bool getZDepthFrontFromRayCastingOffScreen(QString name, int x, int y, glm::vec4 viewport, float& depth);

    /// `caster` (initialised, owned by the caller) takes the current settings
    /// and becomes the main caster; returns the caster it replaces.
    virtual BaseRaycastingShader* changeRaycastingShader(BaseRaycastingShader* caster);
    /// The renderer's own caster takes the current settings and becomes the
    /// main caster again; returns it, or null when nothing was swapped in.
    virtual BaseRaycastingShader* restoreRaycastingShader();
    virtual void addRayCastingShaderToOffScreen(QString name, BaseRaycastingShader* caster, bool enabled);
    void setEnableOffScreen(QString name, bool enabled);

    BaseRaycastingShader* getRaycastingShader() const { return m_MainCaster; }
    BaseRaycastingShader* getPreviousRaycastingShader() const { return m_PreviousCaster; }
    RaycastingPreRenderShader* getPreRenderShader() const { return m_PreRender.get(); }
    bool isInitialized() const { return m_Initialized; }
    int getWidth() const { return m_Width; }
    int getHeight() const { return m_Height; }
    /// Texture coordinates of the sagittal (x), coronal (y) and axial (z) planes.
    const float* getHighlightedPlanes() const { return m_HighlightedPlanes; }

    /// Called once, right after the first initialize() (with the 3D context
    /// current); lets observers apply settings that arrived earlier.
    void addInitializationListener(std::function<void()> listener);

protected:
    virtual BaseRaycastingShader* createRaycastingShader() = 0;
    virtual BaseRaycastingShader* createBackRaycastingShader() = 0;

    void checkInitialized(const char* operation) const;
    std::vector<BaseRaycastingShader*> enabledOffScreenCasters() const;

    std::uint16_t m_Dimensions[3];
    float m_ScaleFactors[4];

private:
    void sendHighlightedPlanes();
    /// The face buffers and every drawing caster's target at that size.
    void buildFrameBuffers(int width, int height);

    bool m_BackCasterEnabled = false;
    BaseRaycastingShader* m_PreviousCaster = nullptr;
    std::unique_ptr<RaycastingPreRenderShader> m_PreRender;
    BaseRaycastingShader* m_MainCaster = nullptr;
    // The caster createRaycastingShader() gave; the only main caster this
    // renderer deletes.
    std::unique_ptr<BaseRaycastingShader> m_OwnCaster;
    std::unique_ptr<BaseRaycastingShader> m_BackCaster;
    QMap<QString, BaseRaycastingShader*> m_OffScreenCasters;
    QMap<QString, bool> m_OffScreenEnabled;
    std::unique_ptr<RaycastingResultShader> m_Result;
    float m_HighlightedPlanes[3] = {0.5f, 0.5f, 0.5f};
    int m_Width = -1;
    int m_Height = -1;
    bool m_Initialized = false;
    bool m_FrameBuffersReleased = false;
    /// Lets the context's finished batches of draws go of the view's buffers.
    HeldDrawBatches m_HeldBatches;
    std::vector<std::function<void()>> m_InitializationListeners;
};
