/*
 * Places glyphs by first drawing the slice into a float target and reading the coordinates back
 * from it. render does this once for each kind of glyph it draws, hands the array to the matching
 * renderer and draws with the stored matrices. Setters for threshold, blending and order store the
 * value and pass it to the renderers that exist, while a renderer made later gets the stored
 * values at its creation, so both ways lead to the same state. Renderers belong to the field they
 * were built with and are dropped when m_dti changes.
 */
#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/renderer/DiffSuperquadricRender.h"
#include "modules/visualization/submodules/dti/renderer/line/DiffLines2DRender.h"
#include "modules/visualization/submodules/volume_renderer/BaseSliceRenderer.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnGeneralFunctions.h"
#include "renderer/felnManagementShader.h"

#include <GL/glew.h>

Renderer2DDTIData::Renderer2DDTIData(VIEW view, felnDiffAcquisition* acquisition, const float* scaleFactors)
    : m_view(view), m_acquisition(acquisition)
{
    // Four floats are read, so a non-null array must hold at least four; null keeps 1 for each.
    if (scaleFactors != nullptr)
        for (int i = 0; i < 4; ++i)
            m_scaleFactors[i] = scaleFactors[i];
}

// Defined here because the unique_ptr members need the complete types, which the header merely
// declares.
Renderer2DDTIData::~Renderer2DDTIData() = default;

// Stores the pointer without owning the field. The old renderers are left for render to destroy,
// since that needs the context current.
void Renderer2DDTIData::setDTI(const DTI* dti)
{
    m_dti = dti;
}

void Renderer2DDTIData::setBlendingEnabled(bool on)
{
    m_blending = on;
    if (m_superquadricRenderer)
        m_superquadricRenderer->enableBlending(on);
    if (m_lineRenderer)
        m_lineRenderer->enableBlending(on);
}

void Renderer2DDTIData::setFaThreshold(float fa)
{
    m_faThreshold = fa;
    if (m_superquadricRenderer)
        m_superquadricRenderer->setFaThreshold(fa);
    if (m_lineRenderer)
        m_lineRenderer->setFaThreshold(fa);
}

void Renderer2DDTIData::setRadiological()
{
    m_radiological = true;
    if (m_superquadricRenderer)
        m_superquadricRenderer->toLAS();
    if (m_lineRenderer)
        m_lineRenderer->toLAS();
}

void Renderer2DDTIData::setNeurological()
{
    m_radiological = false;
    if (m_superquadricRenderer)
        m_superquadricRenderer->toRAS();
    if (m_lineRenderer)
        m_lineRenderer->toRAS();
}

void Renderer2DDTIData::resize(int width, int height)
{
    m_width = width;
    m_height = height;
    // Released first, so that the old and the new target do not take up memory together.
    m_coordinates.reset();
    // A float format is needed because the background value -1 would be clamped to 0 in an
    // ordinary normalized one.
    m_coordinates = std::make_unique<felnFrameBufferObject>(width, height, 1, felnFrameBufferObject::DEPTH_TEXTURE,
                                                            GL_TEXTURE_2D, GL_RGBA32F);
}

void Renderer2DDTIData::squareViewport() const
{
    felnGeneralFunctions::resetViewportToSquare(m_width, m_height);
}

std::unique_ptr<float[]> Renderer2DDTIData::getTexCoorFromFragShader()
{
    if (!m_coordinates || m_sliceRenderer == nullptr || !m_sliceRenderer->isInitialized())
        return nullptr;
    felnManagementShader* program = m_sliceRenderer->getSliceShaderProgram();
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    GLfloat previousClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
    glDisable(GL_CULL_FACE);
    program->binding();
    m_coordinates->binding();
    // Where the slice shows nothing the coordinate stays negative: background.
    glClearColor(-1.0f, -1.0f, -1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The clear colour is context state, so it is put back at once for later clears of the view.
    glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
    squareViewport();
    const GLint saveTexCoord = glGetUniformLocation(program->getProgram(), "save_tex_coord");
    // A uniform keeps its value in the program, so the flag is raised for this pass and lowered
    // below; otherwise the next ordinary draw of the slice would still see it.
    glUniform1i(saveTexCoord, 1);
    m_sliceRenderer->renderInCurrentViewport();
    // glUniform1i writes to the bound program, and the slice draw may have changed the binding.
    program->binding();
    glUniform1i(saveTexCoord, 0);
    // Four floats per pixel, so 512 x 512 takes 1048576 of them; pixel (x, y) starts at 4 * (y *
    // width + x).
    std::unique_ptr<float[]> data(new float[static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4]);
    // Reads from the bound framebuffer, so it has to come before the target is released.
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_FLOAT, data.get());
    m_coordinates->releasing();
    // Back to the target the view draws into (not always the default one).
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    program->releasing();
    squareViewport();
    return data;
}

void Renderer2DDTIData::dropStaleRenderers()
{
    if (m_rendererField == m_dti)
        return;
    m_superquadricRenderer.reset();
    m_lineRenderer.reset();
    m_rendererField = m_dti;
}

void Renderer2DDTIData::render()
{
    if (!m_superquadrics && !m_lines)
        return;
    // Comes before the null test, so that a field set to null also frees the renderers made for
    // the former one.
    dropStaleRenderers();
    if (m_dti == nullptr || m_width <= 0 || m_height <= 0)
        return;
    const unsigned short width = static_cast<unsigned short>(m_width);
    const unsigned short height = static_cast<unsigned short>(m_height);
    if (m_superquadrics)
    {
        std::unique_ptr<float[]> coordinates(getTexCoorFromFragShader());
        if (coordinates)
        {
            if (!m_superquadricRenderer)
            {
                // The cast relies on both enums numbering the views alike: 0 sagittal, 1 coronal,
                // 2 axial.
                m_superquadricRenderer = std::make_unique<DiffSuperquadricRender>(
                    m_dti, static_cast<DiffSuperquadricRender::VIEW>(m_view), m_scaleFactors);
                m_superquadricRenderer->initialize();
                m_superquadricRenderer->setFaThreshold(m_faThreshold);
                m_superquadricRenderer->enableBlending(m_blending);
                // Neurological order alone needs a call here; otherwise the new renderer keeps the
                // order it starts with.
                if (!m_radiological)
                    m_superquadricRenderer->toRAS();
            }
            m_superquadricRenderer->setPointsArrayFromTexCoord(coordinates.get(), width, height);
            m_superquadricRenderer->setModelViewMatrix(m_modelView);
            m_superquadricRenderer->setProjectionMatrix(m_projection);
            m_superquadricRenderer->renderTexCoord();
        }
    }
    if (m_lines && m_acquisition != nullptr && m_acquisition->getPeaksList() != nullptr)
    {
        // The array of the superquadric pass ended with its block, so the lines read the
        // coordinates back anew.
        std::unique_ptr<float[]> coordinates(getTexCoorFromFragShader());
        if (coordinates)
        {
            if (!m_lineRenderer)
            {
                m_lineRenderer = std::make_unique<DiffLines2DRender>(
                    m_dti, m_acquisition, static_cast<DiffLines2DRender::VIEW>(m_view), m_scaleFactors);
                m_lineRenderer->initialize();
                m_lineRenderer->setFaThreshold(m_faThreshold);
                m_lineRenderer->enableBlending(m_blending);
                if (!m_radiological)
                    m_lineRenderer->toRAS();
            }
            m_lineRenderer->setPointsArrayFromTexCoord(coordinates.get(), width, height);
            m_lineRenderer->setModelViewMatrix(m_modelView);
            m_lineRenderer->setProjectionMatrix(m_projection);
            m_lineRenderer->renderTexCoord();
        }
    }
}
