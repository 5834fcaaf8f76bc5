/*
 * Connects the ray caster's output to the ODF glyph pass. The setters only collect inputs;
 * render() checks them, makes the pass on the first draw that has everything, then hands it the
 * current entry texture and matrices on each draw. A change of ODF set drops the pass, so the next
 * draw builds a new one.
 */
#include "modules/visualization/submodules/hardi/renderer/Renderer3DHARDIData.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/hardi/ODFOpenGLResource.h"
#include "modules/visualization/submodules/hardi/renderer/BaseODFGlyphRenderer.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/felnFrameBufferObject.h"

#include <GL/glew.h>

Renderer3DHARDIData::Renderer3DHARDIData() = default;

// Defined here because the header only forward-declares the glyph pass, and unique_ptr needs the
// complete type to delete it.
Renderer3DHARDIData::~Renderer3DHARDIData() = default;

void Renderer3DHARDIData::squareViewport(int width, int height, int viewport[4])
{
    if (width >= height)
    {
        // The shorter side sets the size and the rest is split evenly: 800 x 600 gives x = 100, y
        // = 0 and a side of 600.
        viewport[0] = (width - height) / 2, viewport[1] = 0, viewport[2] = height, viewport[3] = height;
    }
    else
    {
        viewport[0] = 0, viewport[1] = (height - width) / 2, viewport[2] = width, viewport[3] = width;
    }
}

void Renderer3DHARDIData::setODFSet(const GQI* odfSet)
{
    if (odfSet != m_odfSet)
        m_pass.reset(); // its glyph program reads the old set
    m_odfSet = odfSet;
}

void Renderer3DHARDIData::setScaleFactors(const float* factors)
{
    // Reads four floats; null keeps the earlier factors.
    if (factors != nullptr)
        for (int i = 0; i < 4; ++i)
            m_scaleFactors[i] = factors[i];
}

void Renderer3DHARDIData::resize(int width, int height)
{
    // Kept even without a pass, since render() sizes a new pass from these values.
    m_width = width;
    m_height = height;
    if (m_pass)
        m_pass->resize(width, height);
}

void Renderer3DHARDIData::render()
{
    if (!m_glyphRendering)
        return;
    if (m_odfSet == nullptr || m_resource == nullptr || m_acquisition == nullptr || m_raycaster == nullptr)
        return; // nothing computed for this tab: nothing to draw
    BaseRaycastingShader* caster = m_raycaster->getRaycastingShader();
    if (caster == nullptr || !caster->isInitialized())
        return;
    int viewport[4];
    squareViewport(m_width, m_height, viewport);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (!m_pass)
    {
        m_resource->createColorCodedGFATextureBuffer();
        // The pass stays unmade, so the next draw tries again.
        if (!m_resource->isCreated())
            return;
        const unsigned short dims[3] = {m_acquisition->getDimensions(0), m_acquisition->getDimensions(1),
                                        m_acquisition->getDimensions(2)};
        m_pass = std::make_unique<ODFGlyph3DRendererGeometryShader>(dims, m_scaleFactors, m_odfSet);
        m_pass->setColorCodedFaTBO(m_resource->getColorCodedGFATextureId());
        m_pass->initialize();
        m_pass->resize(m_width, m_height);
    }
    // Fetched on each draw, so the pass uses the texture the ray caster holds now.
    m_pass->setVisibleVoxelTextureID(caster->getRayTracedFBO().getTexture(1));
    m_pass->setModelViewMatrix(m_modelView);
    m_pass->setProjectionMatrix(m_projection);
    m_pass->render();
}
