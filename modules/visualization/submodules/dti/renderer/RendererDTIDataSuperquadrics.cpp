// The 3D host's side of the GPU superquadric glyph pass: creation at the
// first glyph frame, forwarding of the settings, the frame itself and the
// deletion. The only file of the host that knows the pass's classes.

#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/renderer/DTIOpenGLResource.h"
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/Superquadric3DRendererGeometryShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/QCheckingOpenGL.h"
#include "renderer/felnFrameBufferObject.h"

void RendererDTIData::renderSuperquadricTriangleGeometryShader()
{
    if (m_dti == nullptr || m_resource == nullptr || m_raycaster == nullptr)
        return;
    BaseRaycastingShader* caster = m_raycaster->getRaycastingShader();
    if (caster == nullptr || !caster->isInitialized())
        return;
    // Cheap while the tables hold the model's field; a new field fills them
    // again under the same names, so the pass sees it.
    m_resource->createTensorColorTextureBuffer();
    m_resource->createSuperquadricAttribTextureBuffer();
    m_resource->createSuperquadricTransformationTextureBuffer(m_scaleFactors);
    if (!m_resource->isTensorColorTextureBufferCreated() || !m_resource->isSuperquadricAttribTextureBufferCreated() ||
        !m_resource->isSuperquadricTransformationTextureBufferCreated())
        return;
    if (m_superquadricGPU == nullptr)
    {
        const unsigned short dims[3] = {m_dti->getDimensions(0), m_dti->getDimensions(1), m_dti->getDimensions(2)};
        std::unique_ptr<BaseSuperquadricRendererGPU, SuperquadricGPUDeleter> pass(
            new Superquadric3DRendererGeometryShader(dims, m_scaleFactors));
        pass->setColorCodedFaTBO(m_resource->getTensorColorTextureBuffer());
        pass->setTensorAttributesTBO(m_resource->getSuperquadricAttribTextureBuffer());
        pass->setSuperquadricTransformationTBO(m_resource->getSuperquadricTransformationTextureBuffer());
        pass->initialize();
        pass->setFaThreshold(m_faThreshold);
        pass->enableBlending(m_blending); // a pass made after blending was switched on starts blended
        pass->resize(m_width, m_height);
        m_superquadricGPU = std::move(pass);
    }
    m_superquadricGPU->setVisibleVoxelTextureID(caster->getRayTracedFBO().getTexture(1));
    m_superquadricGPU->setModelViewMatrix(m_modelView);
    m_superquadricGPU->setProjectionMatrix(m_projection);
    m_superquadricGPU->render();
    QCheckingOpenGL::_check_gl_error(__FILE__, __LINE__);
}

void RendererDTIData::forwardFaThresholdToSuperquadricGPU()
{
    if (m_superquadricGPU != nullptr)
        m_superquadricGPU->setFaThreshold(m_faThreshold);
}

void RendererDTIData::forwardBlendingToSuperquadricGPU()
{
    if (m_superquadricGPU != nullptr)
        m_superquadricGPU->enableBlending(m_blending);
}

void RendererDTIData::resizeSuperquadricGPU()
{
    if (m_superquadricGPU != nullptr)
        m_superquadricGPU->resize(m_width, m_height);
}

void RendererDTIData::deleteSuperquadricGPU()
{
    m_superquadricGPU.reset();
}

void RendererDTIData::SuperquadricGPUDeleter::operator()(BaseSuperquadricRendererGPU* pass) const
{
    std::default_delete<BaseSuperquadricRendererGPU>()(pass);
}
