/*
 * Stores the switches, matrices and sizes of the 3D diffusion view and turns them into draw calls
 * on its sub-renderers. Setters only store a value or also pass it to a sub-renderer that already
 * exists; render() reads the stored state and creates what is still missing. Glyphs and lines both
 * depend on the ray caster, whose second texture tells which voxels are visible, so the ray
 * casting must have run before render(). Fibers use only its depth and are drawn without it too.
 */
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/renderer/FiberRenderer.h"
#include "modules/visualization/submodules/dti/renderer/line/DiffLines3DRender.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/DepthRenderer.h"
#include "renderer/QCheckingOpenGL.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnGeneralFunctions.h"

#include <GL/glew.h>

#include <iostream>

RendererDTIData::RendererDTIData() = default;

// Defined here, where the sub-renderers are complete types, because a unique_ptr to a class that
// is only forward-declared can't delete it. The glyph pass goes first, the other renderers follow
// as members.
RendererDTIData::~RendererDTIData()
{
    deleteSuperquadricGPU();
}

void RendererDTIData::setScaleFactors(const float* factors)
{
    // Reads four floats. Null keeps the current factors, which start at 1.
    if (factors != nullptr)
        for (int i = 0; i < 4; ++i)
            m_scaleFactors[i] = factors[i];
}

void RendererDTIData::resize(int width, int height)
{
    // The size is stored before the call because the glyph pass is resized from these members.
    m_width = width;
    m_height = height;
    resizeSuperquadricGPU();
}

void RendererDTIData::setFaThreshold(float fa)
{
    m_faThreshold = fa;
    forwardFaThresholdToSuperquadricGPU();
}

void RendererDTIData::setBlendingEnabled(bool on)
{
    m_blending = on;
    forwardBlendingToSuperquadricGPU();
}

void RendererDTIData::setFiberClusters(std::vector<std::shared_ptr<FiberClusterSet>> bundles)
{
    // After the move the parameter is empty, so the renderer must be given the member. Without a
    // renderer the bundles wait here until renderFibers() creates one.
    m_bundles = std::move(bundles);
    if (m_fiberRenderer)
        m_fiberRenderer->setFiberClusters(m_bundles);
}

void RendererDTIData::setFiberStepRange(int low, int high)
{
    if (m_fiberRenderer)
        m_fiberRenderer->setFiberStepRange(low, high);
}

void RendererDTIData::setFiberPaintingActivated(bool on)
{
    if (m_fiberRenderer)
        m_fiberRenderer->setFiberPaintingActivated(on);
}

void RendererDTIData::squareViewport() const
{
    felnGeneralFunctions::resetViewportToSquare(m_width, m_height);
}

void RendererDTIData::render()
{
    // Both sizes start at -1, so nothing is drawn before the first resize().
    if (m_width <= 0 || m_height <= 0)
        return;
    if (m_superquadrics)
    {
        squareViewport();
        renderSuperquadricTriangleGeometryShader();
    }
    if (m_lines && m_acquisition != nullptr && m_acquisition->getPeaksList() != nullptr)
    {
        std::cout << "RendererDTIData::render activated line rendering" << std::endl;
        squareViewport();
        renderLines();
    }
    if (m_tractography)
        renderFibers();
}

void RendererDTIData::renderFibers()
{
    // The depth of the volume surface first, colour left as it is, so that
    // fibers behind the visible tissue are hidden.
    BaseRaycastingShader* caster = m_raycaster != nullptr && m_raycaster->isInitialized()
                                       ? m_raycaster->getRaycastingShader()
                                       : nullptr;
    if (caster != nullptr && caster->isInitialized())
    {
        glViewport(0, 0, m_width, m_height);
        glEnable(GL_BLEND);
        // Blending with these factors keeps the colour already there: a source of 0.8 over 0.3
        // gives 0 * 0.8 + 1 * 0.3 = 0.3. Only the depth buffer changes.
        glBlendFunc(GL_ZERO, GL_ONE);
        // OpenGL writes no depth while the depth test is disabled, so the pre-pass needs it even
        // though it only fills the buffer.
        glEnable(GL_DEPTH_TEST);
        if (!m_depthRenderer)
        {
            m_depthRenderer = std::make_unique<DepthRenderer>();
            m_depthRenderer->initialize();
        }
        m_depthRenderer->execute(caster->getRayTracedFBO().getDepthTexture());
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
    }
    squareViewport();
    if (!m_fiberRenderer)
    {
        // Without a tensor field there is nothing the fibers belong to yet.
        if (m_dti == nullptr)
            return;
        m_fiberRenderer = std::make_unique<FiberRenderer>(m_dti, m_scaleFactors);
        m_fiberRenderer->initialize();
        m_fiberRenderer->setFiberClusters(m_bundles);
    }
    // The matrix setters only store, so the current matrices are handed over in each frame.
    m_fiberRenderer->setModelViewMatrix(m_modelView);
    m_fiberRenderer->setProjectionMatrix(m_projection);
    m_fiberRenderer->render();
}

void RendererDTIData::renderLines()
{
    if (m_raycaster == nullptr || !m_raycaster->isInitialized() || m_raycaster->getRaycastingShader() == nullptr ||
        !m_raycaster->getRaycastingShader()->isInitialized())
        return;
    felnFrameBufferObject& traced = m_raycaster->getRaycastingShader()->getRayTracedFBO();
    // The array read back from the texture is owned here and freed on every way out of the method.
    std::unique_ptr<float[]> coordinates(traced.getDataFromTextureAttach(1));
    if (!coordinates)
        return;
    if (!m_lineRenderer)
    {
        m_lineRenderer = std::make_unique<DiffLines3DRender>(m_dti, m_acquisition, m_scaleFactors);
        m_lineRenderer->initialize();
        m_lineRenderer->setFaThreshold(m_faThreshold);
        m_lineRenderer->enableBlending(m_blending);
    }
    // Must come before renderTexCoord(), which draws nothing while there are no glyph positions.
    m_lineRenderer->setPointsArrayFromTexCoord(coordinates.get(), traced.getWidth(), traced.getHeight());
    m_lineRenderer->setModelViewMatrix(m_modelView);
    m_lineRenderer->setProjectionMatrix(m_projection);
    m_lineRenderer->renderTexCoord();
    QCheckingOpenGL::_check_gl_error(__FILE__, __LINE__);
}
