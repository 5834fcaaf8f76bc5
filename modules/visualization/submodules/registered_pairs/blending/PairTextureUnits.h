#pragma once

#include <GL/glew.h>

#include <memory>

class OpenGLVolumeRenderingResource;

/// Binds what every blended pass of a registered pair samples: unit 0 the
/// reference transfer function, 1 the reference volume, 3 the floating
/// transfer function, 4 the floating volume (0 for a missing resource).
/// Leaves unit 0 active.
void bindPairTextures(const std::shared_ptr<OpenGLVolumeRenderingResource>& reference,
                      const std::shared_ptr<OpenGLVolumeRenderingResource>& floating);
