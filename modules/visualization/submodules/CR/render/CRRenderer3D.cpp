/*
 * Stores each setting it is given and passes matrices, layers, loops, mesh and selected layer
 * straight on to the depth-map shader. Its GL set-up waits until CR is switched on or layers are
 * computed, and initialize() then hands the stored inputs over once more. The scalp mesh is drawn
 * only between its creation and the computing of the layers.
 */
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"

#include "modules/visualization/submodules/CR/render/VolumeMeshShader.h"
#include "renderer/felnGeneralFunctions.h"

#include <GL/glew.h>

CRRenderer3D::CRRenderer3D(const float* scaleFactors)
{
    // The copy must be filled before the shader is constructed from it; a null pointer gives 1 for
    // all four factors.
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = scaleFactors != nullptr ? scaleFactors[i] : 1.0f;
    m_Shader = std::make_unique<VolumeMeshShader>(m_ScaleFactors);
}

CRRenderer3D::~CRRenderer3D() = default;

void CRRenderer3D::initialize()
{
    // The 3D renderer's call when the view is ready finds neither flag set.
    if ((!m_CropComputed && !m_CRActivated) || m_Initialized)
        return;
    m_Shader->setFFBOSizeFactor(m_SizeFactor);
    m_Shader->setMesh(m_Mesh);
    m_Shader->setMeshes(m_Layers);
    m_Shader->setMeshesBoundary(m_Loops);
    m_Shader->setSlideCrop(m_SelectedLayer);
    // Both stay 0 until the first resize(), which reaches the shader by itself.
    if (m_Width > 0 && m_Height > 0)
        m_Shader->resize(m_Width, m_Height);
    m_Shader->initialize();
    m_Initialized = true;
}

void CRRenderer3D::render()
{
    if (!m_MeshCreated || m_CropComputed)
        return;
    if (!m_Initialized)
        initialize();
    // Layers are not computed at this point, so initialize() succeeds only if CR is on.
    if (!m_Initialized)
        return;
    GLint viewport[4];
    // The square viewport is for this draw only; the caller's is put back afterwards.
    glGetIntegerv(GL_VIEWPORT, viewport);
    felnGeneralFunctions::resetViewportToSquare(m_Width, m_Height);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    m_Shader->renderTrianglesMesh(0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void CRRenderer3D::resize(int width, int height)
{
    m_Width = width;
    m_Height = height;
    m_Shader->resize(width, height);
}

void CRRenderer3D::setModelViewMatrix(const glm::mat4& m)
{
    m_ModelView = m;
    m_Shader->setModelViewMatrix(m);
}

void CRRenderer3D::setProjectionMatrix(const glm::mat4& m)
{
    m_Projection = m;
    m_Shader->setProjectionMatrix(m);
}

void CRRenderer3D::setSlideCrop(int layer)
{
    m_SelectedLayer = layer;
    m_Shader->setSlideCrop(layer);
}

void CRRenderer3D::setMeshes(std::vector<float>* layers)
{
    m_Layers = layers;
    m_Shader->setMeshes(layers);
}

void CRRenderer3D::setMeshesBoundary(std::vector<float>* loops)
{
    m_Loops = loops;
    m_Shader->setMeshesBoundary(loops);
}

void CRRenderer3D::setMesh(felnHalfMesh* mesh)
{
    m_Mesh = mesh;
    m_Shader->setMesh(mesh);
}

void CRRenderer3D::setStatusCrop(bool computed)
{
    m_CropComputed = computed;
    // The flag is stored first because initialize() tests it.
    if (computed && !m_Initialized)
        initialize();
}

void CRRenderer3D::setCRActivated(bool activated)
{
    m_CRActivated = activated;
    if (activated && !m_Initialized)
        initialize();
}
