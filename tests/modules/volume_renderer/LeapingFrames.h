#pragma once

// What the tests of empty-space leaping compare: a ray caster's frame and the
// depths it picks along the middle row of the test view, drawn once with the
// volume's bricks and once stepping through every sample.

#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "renderer/felnRender3D.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace leaping_test
{
using Frame = std::pair<std::vector<std::uint8_t>, std::vector<float>>;

/// Draws `volume` (a ray-casting renderer of `render`) seen through `view`
/// with the noise threshold, crop box and oblique plane given, leaping over
/// the bricks of `resource` or not.
template <class Renderer>
Frame draw(felnRender3D& render, Renderer& volume, OpenGLVolumeRenderingResource& resource, const glm::mat4& view,
           float threshold, bool crop, const glm::vec4& plane, bool leaping)
{
    constexpr int S = GLTestContext::SIZE;
    resource.setEmptySpaceLeaping(leaping);
    volume.setMVPMatrix(glm::ortho(-1.6f, 1.6f, -1.6f, 1.6f, -10.0f, 10.0f) * view);
    volume.setNoiseThreshold(threshold);
    if (crop)
        volume.setClippingValues(-0.7f, 0.9f, -0.95f, 0.5f, -0.6f, 0.8f);
    else
        volume.setClippingValues(-1, 1, -1, 1, -1, 1);
    volume.setMPRActivated(plane != glm::vec4(0.0f));
    volume.setClippingPlane(plane);
    render.render();
    std::vector<std::uint8_t> pixels = GLTestContext::instance().readBackBuffer();
    std::vector<float> depths;
    for (int x = 0; x < S; x += 3)
    {
        float depth = -1.0f;
        volume.getZDepthFrontFromRayCasting(x, S / 2, glm::vec4(0, 0, S, S), depth);
        depths.push_back(depth);
    }
    return {pixels, depths};
}
} // namespace leaping_test
