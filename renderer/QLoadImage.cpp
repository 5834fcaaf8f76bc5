/*
 * Defaulted here; the texture goes with the textureID member.
 */
#include "renderer/QLoadImage.h"

QLoadImage::~QLoadImage() = default;
