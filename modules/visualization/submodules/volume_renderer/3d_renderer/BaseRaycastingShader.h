#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <memory>
#include <string>
#include <vector>

class RaycastingPreRenderShader;
class felnFrameBufferObject;
class felnManagementShader;

/// The ray-casting pass: one full-screen quad into its own frame buffer,
/// whose colour texture receives the volume image and whose depth texture the
/// window depth of the first contributing sample. Subclasses bind the
/// textures. Setters work in every state: before initialize() they store,
/// after it they also upload.
class BaseRaycastingShader
{
public:
    BaseRaycastingShader();
    /// Takes the source's shader paths and settings; no GL objects.
    explicit BaseRaycastingShader(BaseRaycastingShader* source);
    virtual ~BaseRaycastingShader();

    BaseRaycastingShader(const BaseRaycastingShader&) = delete;
    BaseRaycastingShader& operator=(const BaseRaycastingShader&) = delete;

    void setVertexShaderPath(const std::string& path) { m_VertexShaderPath = path; }
    /// A new fragment shader drops the libraries added for the one before.
    void setFragmentShaderPath(const std::string& path)
    {
        m_FragmentShaderPath = path;
        m_FragmentLibraryPaths.clear();
    }
    const std::string& getVertexShaderPath() const { return m_VertexShaderPath; }
    const std::string& getFragmentShaderPath() const { return m_FragmentShaderPath; }
    /// A fragment-stage unit of functions that the fragment shader declares
    /// and calls, linked into the same program.
    void addFragmentLibraryPath(const std::string& path) { m_FragmentLibraryPaths.push_back(path); }

    virtual void initialize();
    virtual void execute(RaycastingPreRenderShader* pre);
    /// New ray-traced frame buffer of (width x factor, height x factor).
    virtual void resize(int width, int height);
    /// Normalised texture units of the volume, 0 .. 1.
    virtual void setNoiseThreshold(float threshold);

    void setStateThreshold(bool on);
    void setMVP(const glm::mat4& mvp);
    void setISteps(int stepFactor);
    void setBFixedLowSteps(bool on) { m_FixedLowSteps = on; }
    void setBEnableFixedLowSteps(bool on) { m_EnableFixedLowSteps = on; }
    /// Off also zeroes the clipping plane.
    void setEnableMPR(bool on);
    /// Texture-space plane; samples with dot(plane, (p, 1)) > 0 are cut away.
    /// Stored as zero while MPR is off.
    void setClippingPlane(const glm::vec4& plane);
    /// x sagittal, y coronal, z axial plane, in texture coordinates.
    void highlightPlanes(const float planes[3]);
    void highlightPlanesActivated(bool on);

    /// Window depth (0 .. 1) at FBO pixel (x, y) from the bottom left, 1.0 where
    /// no sample contributed. Leaves `viewport` set and the default framebuffer bound.
    void getZDepthFrontFromRayCasting(int x, int y, glm::vec4 viewport, float& depth);
    /// Copies every setting of `source` through the setters, ending with a
    /// resize to the source's size. Highlight state is not copied.
    void copyData(BaseRaycastingShader* source);

    felnManagementShader& getShader();
    felnFrameBufferObject& getRayTracedFBO();
    /// Deletes the held frame buffer and takes `fbo`.
    void setRayTracedFBO(felnFrameBufferObject* fbo);
    float getFBOSizeFactor() const { return m_FBOSizeFactor; }
    void setFBOSizeFactor(float factor) { m_FBOSizeFactor = factor; }
    bool isInitialized() const { return m_Initialized; }

    float getNoiseThreshold() const { return m_NoiseThreshold; }
    bool getStateThreshold() const { return m_NoiseThresholdState; }
    bool isMPREnabled() const { return m_MPREnabled; }
    glm::vec4 getClippingPlane() const { return m_ClippingPlane; }
    glm::mat4 getMVP() const { return m_MVP; }
    int getViewportWidth() const { return m_ViewportWidth; }
    int getViewportHeight() const { return m_ViewportHeight; }
    /// Value of "steps_mode": 50 with both low-step flags, else factor x 100.
    int stepsMode() const;

protected:
    virtual void updateTextureUnits(RaycastingPreRenderShader* pre) = 0;

private:
    void uploadStepsMode();
    /// The crop box of the pre-render pass, in texture coordinates, to the
    /// bound program (where the fragment programs read the volume).
    void uploadCropBox(const RaycastingPreRenderShader* pre);

    float m_FBOSizeFactor = 1.0f;
    std::unique_ptr<felnFrameBufferObject> m_RayTracedFBO;
    bool m_Initialized = false;
    bool m_MPREnabled = false;
    glm::vec4 m_ClippingPlane{0.0f};
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    GLBuffer m_IndexBuffer;
    int m_ViewportWidth = 0;
    int m_ViewportHeight = 0;
    std::string m_VertexShaderPath;
    std::string m_FragmentShaderPath;
    std::vector<std::string> m_FragmentLibraryPaths;
    float m_NoiseThreshold = 0.0f;
    bool m_NoiseThresholdState = false;
    glm::mat4 m_MVP{1.0f};
    bool m_FixedLowSteps = false;
    bool m_EnableFixedLowSteps = false;
    int m_StepFactor = 0;
    std::unique_ptr<felnManagementShader> m_Program;
    GLint m_StepsModeLocation = -1;
    GLint m_NoiseThresholdLocation = -1;
    GLint m_StateNoiseThresholdLocation = -1;
    GLint m_ClippingPlaneLocation = -1;
    GLint m_MVPLocation = -1;
    GLint m_HighlightedPlanesLocation = -1;
    GLint m_HighlightActivatedLocation = -1;
    GLint m_CropBoxLowLocation = -1;
    GLint m_CropBoxHighLocation = -1;
};
