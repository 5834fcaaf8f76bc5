#include "modules/visualization/submodules/registered_pairs/blending/PairTextureUnits.h"

#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"

void bindPairTextures(const std::shared_ptr<OpenGLVolumeRenderingResource>& reference,
                      const std::shared_ptr<OpenGLVolumeRenderingResource>& floating)
{
    // The getters may upload first and leave their texture bound on the
    // active unit: every name is asked for before any unit is bound.
    GLuint ids[4] = {0, 0, 0, 0};
    if (reference)
    {
        ids[0] = reference->getTransferFunctionTextureID();
        ids[1] = reference->getVolumeTextureID();
    }
    if (floating)
    {
        ids[2] = floating->getTransferFunctionTextureID();
        ids[3] = floating->getVolumeTextureID();
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, ids[0]);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_3D, ids[1]);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_1D, ids[2]);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_3D, ids[3]);
    glActiveTexture(GL_TEXTURE0);
}
