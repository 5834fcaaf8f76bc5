// Frame time of the 3D view's ray caster: a 256^3 16-bit volume drawn into a
// 600 x 600 view with the default grey ramp and noise threshold. Run under
// xvfb-run; on llvmpipe the figure is CPU rasterisation time.
#include "bench/volume/RaycastingScene.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

namespace
{
void BM_RaycastingFrame600(benchmark::State& state)
{
    feln_bench::RaycastingScene scene(256, 600);
    const glm::mat4 view = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(1, 1, 0));
    scene.volume().setMVPMatrix(glm::ortho(-1.8f, 1.8f, -1.8f, 1.8f, -10.0f, 10.0f) * view);
    scene.frame(); // uploads the volume once, outside the timing
    for (auto _ : state)
        scene.frame();
}
} // namespace

// Reported in milliseconds of wall time per frame (glFinish after each frame).
BENCHMARK(BM_RaycastingFrame600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
