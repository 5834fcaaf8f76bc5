/*
 * Casts rays through the volume by drawing one quad into a floating-point frame buffer, which the
 * result pass and depth picking read afterwards. Most settings live twice, as a member and as a
 * uniform of the linked program: setters store first and upload once a program exists, and
 * initialize() sends whatever was stored before it. A frame in execute() goes from the target's
 * clear through crop box and subclass textures to the draw call. Calling resize() before the first
 * frame gives the pass its real size.
 */
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/FullScreenQuad.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

#include <glm/common.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstdlib>
#include <iostream>

namespace
{
// Only a starting size: the first resize() replaces this buffer.
constexpr int RAY_TRACED_INITIAL_SIZE = 400;

// Linked into every caster's fragment program: where the volume is read
// inside the crop box.
constexpr const char* CROP_BOX_READS = ":/crop_box_reads_frag";

// The caller owns the raw pointer until setRayTracedFBO() takes it.
felnFrameBufferObject* newRayTracedFBO(int width, int height)
{
    return new felnFrameBufferObject(width, height, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D,
                                     GL_RGBA32F);
}
} // namespace

BaseRaycastingShader::BaseRaycastingShader() = default;

// Highlight state is not taken over, and m_Initialized stays false, so the new caster needs its
// own initialize() before it can draw.
BaseRaycastingShader::BaseRaycastingShader(BaseRaycastingShader* source)
    : m_FBOSizeFactor(source->m_FBOSizeFactor), m_MPREnabled(source->m_MPREnabled),
      m_ClippingPlane(source->m_ClippingPlane), m_ViewportWidth(source->m_ViewportWidth),
      m_ViewportHeight(source->m_ViewportHeight), m_VertexShaderPath(source->m_VertexShaderPath),
      m_FragmentShaderPath(source->m_FragmentShaderPath),
      m_FragmentLibraryPaths(source->m_FragmentLibraryPaths), m_NoiseThreshold(source->m_NoiseThreshold),
      m_NoiseThresholdState(source->m_NoiseThresholdState), m_MVP(source->m_MVP),
      m_FixedLowSteps(source->m_FixedLowSteps), m_EnableFixedLowSteps(source->m_EnableFixedLowSteps),
      m_StepFactor(source->m_StepFactor)
{
}

BaseRaycastingShader::~BaseRaycastingShader()
{
    m_RayTracedFBO.reset();
    m_Program.reset();
}

int BaseRaycastingShader::stepsMode() const
{
    // The flags count only together: factor 3 gives 300 with one of them set and 50 with both.
    return (m_FixedLowSteps && m_EnableFixedLowSteps) ? 50 : m_StepFactor * 100;
}

void BaseRaycastingShader::uploadStepsMode()
{
    // glUniform calls act on the bound program, so the caller must have bound m_Program.
    glUniform1i(m_StepsModeLocation, stepsMode());
}

void BaseRaycastingShader::initialize()
{
    m_Program = std::make_unique<felnManagementShader>();
    bool linked = false;
    {
        // These resources stay in scope until the link below is done.
        QManagementResource vertex;
        QManagementResource fragment;
        m_Program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, m_VertexShaderPath));
        m_Program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, m_FragmentShaderPath));
        // Appending to a copy keeps the member list unchanged, so another initialize() would not
        // link the crop box unit twice.
        std::vector<std::string> paths = m_FragmentLibraryPaths;
        paths.push_back(CROP_BOX_READS);
        // Sized up front, so no resource is moved after it has compiled.
        std::vector<QManagementResource> libraries(paths.size());
        for (std::size_t i = 0; i < libraries.size(); ++i)
            m_Program->setShader(libraries[i].compileResourceFileShader(QManagementResource::FRAGMENT, paths[i]));
        linked = m_Program->linkingForPass("BaseRaycastingShader");
    }
    // The frame buffer exists whatever the link gives: depth picking and the
    // result pass read it.
    setRayTracedFBO(newRayTracedFBO(RAY_TRACED_INITIAL_SIZE, RAY_TRACED_INITIAL_SIZE));
    // A program that did not link has been reported; the pass stays
    // uninitialised and draws nothing.
    if (!linked)
        return;
    const GLuint program = m_Program->getProgram();
    m_Program->binding();
    m_StepsModeLocation = glGetUniformLocation(program, "steps_mode");
    m_NoiseThresholdLocation = glGetUniformLocation(program, "noise_threshold");
    m_StateNoiseThresholdLocation = glGetUniformLocation(program, "state_noise_threshold");
    m_ClippingPlaneLocation = glGetUniformLocation(program, "clipping_plane");
    m_MVPLocation = glGetUniformLocation(program, "mvp_matrix");
    m_CropBoxLowLocation = glGetUniformLocation(program, "crop_box_low");
    m_CropBoxHighLocation = glGetUniformLocation(program, "crop_box_high");

    glUniform1f(m_NoiseThresholdLocation, m_NoiseThreshold);
    glUniform1i(m_StateNoiseThresholdLocation, m_NoiseThresholdState ? 1 : 0);
    glUniformMatrix4fv(m_MVPLocation, 1, GL_FALSE, glm::value_ptr(m_MVP));
    // A zero plane gives a dot product of 0 for every sample, which is never above 0, so nothing
    // is cut away.
    if (!m_MPREnabled)
        m_ClippingPlane = glm::vec4(0.0f);
    glUniform4fv(m_ClippingPlaneLocation, 1, glm::value_ptr(m_ClippingPlane));
    uploadStepsMode();

    // A location is -1 when the linked program has no such active uniform. The highlight setters
    // test for this and then do nothing.
    m_HighlightedPlanesLocation = glGetUniformLocation(program, "highlighted_planes");
    m_HighlightActivatedLocation = glGetUniformLocation(program, "highlight_plane_activated");
    if (m_HighlightedPlanesLocation >= 0)
        glUniform3f(m_HighlightedPlanesLocation, 0.5f, 0.5f, 0.5f);
    else
        std::cerr << "BaseRaycastingShader::initialize -> Uniform highlighted_planes not found!" << std::endl;
    if (m_HighlightActivatedLocation >= 0)
        glUniform1i(m_HighlightActivatedLocation, 0);
    else
        std::cerr << "BaseRaycastingShader::initialize -> Uniform highlight_plane_activated not found!" << std::endl;
    m_Program->releasing();

    felnVolumeQuad::uploadQuad(program, "textCoord", m_VertexArray, m_VertexBuffer, m_IndexBuffer);
    // Set last, so execute() draws only with a linked program and an uploaded quad.
    m_Initialized = true;
}

// Needs a held frame buffer: the renderer's render() rebuilds released ones, or returns, before it
// gets here. The viewport stays on this pass's target, and the renderer restores its own
// afterwards.
void BaseRaycastingShader::execute(RaycastingPreRenderShader* pre)
{
    // A caster swapped in before its initialize() has nothing to draw with.
    if (!m_Initialized)
        return;
    // A frame buffer that could not be made has been reported: the view
    // stays empty.
    if (!m_RayTracedFBO->binding())
        return;
    // OpenGL writes no depth while the depth test is off, and picking needs the depth this pass
    // writes.
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    // With the default clear depth, untouched pixels keep 1.0, which a pick reads as no hit.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Truncates the same way as resize(), so viewport and buffer agree: a width of 801 at factor
    // 0.5 gives 400 in both.
    glViewport(0, 0, static_cast<int>(m_ViewportWidth * m_FBOSizeFactor),
               static_cast<int>(m_ViewportHeight * m_FBOSizeFactor));
    m_Program->binding();
    uploadCropBox(pre);
    updateTextureUnits(pre);
    glBindVertexArray(m_VertexArray);
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    m_Program->releasing();
    m_RayTracedFBO->releasing();
    glDisable(GL_DEPTH_TEST);
}

void BaseRaycastingShader::uploadCropBox(const RaycastingPreRenderShader* pre)
{
    // Cube coordinates (-1 .. 1 spans the volume) to texture coordinates.
    float bounds[6] = {-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
    // Without a pre-render pass the whole cube stays in force, giving low 0 and high 1 on each
    // axis.
    if (pre != nullptr)
        pre->getClippingValues(bounds);
    // The y and z pairs may come larger value first, so min and max sort each axis. An x range of
    // -0.5 to 0.5 becomes 0.25 to 0.75.
    const glm::vec3 a(bounds[0], bounds[3], bounds[5]), b(bounds[1], bounds[2], bounds[4]);
    const glm::vec3 low = (glm::min(a, b) + 1.0f) * 0.5f, high = (glm::max(a, b) + 1.0f) * 0.5f;
    glUniform3fv(m_CropBoxLowLocation, 1, glm::value_ptr(low));
    glUniform3fv(m_CropBoxHighLocation, 1, glm::value_ptr(high));
}

// Also makes a changed size factor take effect on the buffer, since setFBOSizeFactor() only stores
// it. The old buffer's textures go with it, so fetch them anew after a resize.
void BaseRaycastingShader::resize(int width, int height)
{
    m_ViewportWidth = width;
    m_ViewportHeight = height;
    setRayTracedFBO(newRayTracedFBO(static_cast<int>(width * m_FBOSizeFactor),
                                    static_cast<int>(height * m_FBOSizeFactor)));
}

void BaseRaycastingShader::setNoiseThreshold(float threshold)
{
    m_NoiseThreshold = threshold;
    // No program exists before initialize(), which uploads the stored value later. Uniforms belong
    // to the program and persist between frames, so execute() need not send this again.
    if (m_Program != nullptr && m_Program->binding())
    {
        glUniform1f(m_NoiseThresholdLocation, m_NoiseThreshold);
        m_Program->releasing();
    }
}

void BaseRaycastingShader::setStateThreshold(bool on)
{
    m_NoiseThresholdState = on;
    if (m_Program != nullptr && m_Program->binding())
    {
        glUniform1i(m_StateNoiseThresholdLocation, on ? 1 : 0);
        m_Program->releasing();
    }
}

void BaseRaycastingShader::setMVP(const glm::mat4& mvp)
{
    m_MVP = mvp;
    if (m_Program != nullptr && m_Program->binding())
    {
        glUniformMatrix4fv(m_MVPLocation, 1, GL_FALSE, glm::value_ptr(m_MVP));
        m_Program->releasing();
    }
}

// The two low-step flags have no upload of their own; after initialize(), changing them reaches
// the program only through this call.
void BaseRaycastingShader::setISteps(int stepFactor)
{
    m_StepFactor = stepFactor;
    if (m_Program != nullptr && m_Program->binding())
    {
        uploadStepsMode();
        m_Program->releasing();
    }
}

void BaseRaycastingShader::setEnableMPR(bool on)
{
    // The flag changes first because setClippingPlane() reads it. Switching on again does not
    // bring the old plane back; the caller must set it anew.
    m_MPREnabled = on;
    if (!on)
        setClippingPlane(glm::vec4(0.0f));
}

void BaseRaycastingShader::setClippingPlane(const glm::vec4& plane)
{
    m_ClippingPlane = m_MPREnabled ? plane : glm::vec4(0.0f);
    if (m_Program != nullptr && m_Program->binding())
    {
        glUniform4fv(m_ClippingPlaneLocation, 1, glm::value_ptr(m_ClippingPlane));
        m_Program->releasing();
    }
}

// The values are not stored, so a call before initialize() is lost and a newly swapped-in caster
// must be sent them again.
void BaseRaycastingShader::highlightPlanes(const float planes[3])
{
    if (m_HighlightedPlanesLocation < 0 || m_Program == nullptr || !m_Program->binding())
        return;
    glUniform3f(m_HighlightedPlanesLocation, planes[0], planes[1], planes[2]);
    m_Program->releasing();
}

void BaseRaycastingShader::highlightPlanesActivated(bool on)
{
    if (m_HighlightActivatedLocation < 0 || m_Program == nullptr || !m_Program->binding())
        return;
    glUniform1i(m_HighlightActivatedLocation, on ? 1 : 0);
    m_Program->releasing();
}

// x and y are used as they come, without applying the size factor. Setting the viewport does not
// affect the read; it is left for the caller.
void BaseRaycastingShader::getZDepthFrontFromRayCasting(int x, int y, glm::vec4 viewport, float& depth)
{
    glViewport(static_cast<int>(viewport.x), static_cast<int>(viewport.y), static_cast<int>(viewport.z),
               static_cast<int>(viewport.w));
    getRayTracedFBO().binding();
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Shader paths stay as they are, so casters with different programs can share settings. Noise
// threshold and resize are virtual, so a subclass's overrides run too.
void BaseRaycastingShader::copyData(BaseRaycastingShader* source)
{
    setFBOSizeFactor(source->m_FBOSizeFactor);
    // Both flags must precede setISteps(), which computes and uploads the step value from them.
    setBFixedLowSteps(source->m_FixedLowSteps);
    setBEnableFixedLowSteps(source->m_EnableFixedLowSteps);
    setISteps(source->m_StepFactor);
    // Must precede the plane, which would be stored as zero while MPR is still off.
    setEnableMPR(source->m_MPREnabled);
    setClippingPlane(source->m_ClippingPlane);
    setStateThreshold(source->m_NoiseThresholdState);
    setNoiseThreshold(source->m_NoiseThreshold);
    setMVP(source->m_MVP);
    // Comes after the size factor, which determines the new buffer's size.
    resize(source->m_ViewportWidth, source->m_ViewportHeight);
}

felnManagementShader& BaseRaycastingShader::getShader()
{
    if (m_Program == nullptr)
    {
        std::cerr << "RaycastingShader::getShader -->> Object not initialized!" << std::endl;
        std::abort();
    }
    return *m_Program;
}

// Aborts when no buffer is held, which is also the case after the renderer hides the view and
// passes null to setRayTracedFBO().
felnFrameBufferObject& BaseRaycastingShader::getRayTracedFBO()
{
    if (m_RayTracedFBO == nullptr)
    {
        std::cerr << "BaseRaycastingShader::getRayTracedFBO -->> Object not initialized!" << std::endl;
        std::abort();
    }
    return *m_RayTracedFBO;
}

void BaseRaycastingShader::setRayTracedFBO(felnFrameBufferObject* fbo)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the buffer and keep a
    // dangling pointer. Null is accepted and just frees the buffer.
    if (fbo != m_RayTracedFBO.get())
        m_RayTracedFBO.reset(fbo);
}
