#include "renderer/QLoadImage.h"

QLoadImage::~QLoadImage()
{
    if (textureID != 0)
        glDeleteTextures(1, &textureID);
}
