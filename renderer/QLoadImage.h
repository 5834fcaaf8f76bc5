#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

/// An image record with its OpenGL texture, used by the textured primitives.
/// Destroy it with the context current: the texture is deleted then.
struct QLoadImage
{
    QLoadImage() = default;
    ~QLoadImage();

    QLoadImage(const QLoadImage&) = delete;
    QLoadImage& operator=(const QLoadImage&) = delete;

    int width = 0;
    int height = 0;
    GLTexture textureID;
};
