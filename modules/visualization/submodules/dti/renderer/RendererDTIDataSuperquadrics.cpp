// The 3D host's side of the GPU superquadric glyph pass: creation at the
// first glyph frame, forwarding of the settings, the frame itself and the
// deletion. The only file of the host that knows the pass's classes.

#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"

#include "renderer/QCheckingOpenGL.h"

void RendererDTIData::renderSuperquadricTriangleGeometryShader()
{
    // The GPU glyph pass is not part of this build yet: nothing is drawn.
    QCheckingOpenGL::_check_gl_error(__FILE__, __LINE__);
}

void RendererDTIData::forwardFaThresholdToSuperquadricGPU() {}

void RendererDTIData::forwardBlendingToSuperquadricGPU() {}

void RendererDTIData::resizeSuperquadricGPU() {}

void RendererDTIData::deleteSuperquadricGPU()
{
    m_superquadricGPU = nullptr;
}
