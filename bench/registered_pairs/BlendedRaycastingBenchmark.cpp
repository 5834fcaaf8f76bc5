// Frame time of a registered pair's blended ray caster beside the
// single-volume caster on the same view: the 256^3 head phantom of the
// volume benchmark as reference, the same phantom moved by (6, -4, 3) voxels
// as floating (register a translation), both through the grey ramp, drawn
// into one 600 x 600 view from the same angle with the same noise threshold.
// Run under xvfb-run; on llvmpipe the figures are CPU rasterisation time.
#include "bench/volume/RaycastingScene.h"

#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <memory>
#include <utility>

namespace
{
constexpr int N = 256;
constexpr int VIEW = 600;

glm::mat4 viewMatrix()
{
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(1, 1, 0));
    return glm::ortho(-1.8f, 1.8f, -1.8f, 1.8f, -10.0f, 10.0f) * turn;
}

// One scene for both benchmarks, so that both draw in the same widget.
feln_bench::RaycastingScene& scene()
{
    static feln_bench::RaycastingScene instance(N, VIEW);
    return instance;
}

// The phantom moved by (6, -4, 3) voxels, through the same grey ramp.
std::shared_ptr<OpenGLVolumeRenderingResource> movedPhantom()
{
    auto source = feln_bench::headPhantom(N);
    auto moved = std::make_shared<GrayscaleImage3DUshort>(N, N, N);
    std::memset(moved->getData(), 0, static_cast<std::size_t>(N) * N * N * sizeof(std::uint16_t));
    const int t[3] = {6, -4, 3};
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const int sx = x - t[0], sy = y - t[1], sz = z - t[2];
                if (sx < 0 || sy < 0 || sz < 0 || sx >= N || sy >= N || sz >= N)
                    continue;
                moved->getData()[(static_cast<std::size_t>(z) * N + y) * N + x] =
                    source->getData()[(static_cast<std::size_t>(sz) * N + sy) * N + sx];
            }
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    const std::uint16_t dims[3] = {N, N, N};
    resource->setVolumeDimension(dims);
    resource->setGrayscaleVolumeData(moved);
    const std::uint16_t map[2] = {0, 65535};
    std::unique_ptr<unsigned char[]> table;
    felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, map, 16, 4096, &table);
    resource->setTransferFunctionData(std::make_shared<felnTFBuffer>(std::move(table), 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));
    return resource;
}

void BM_SingleVolumeFrame600(benchmark::State& state)
{
    feln_bench::RaycastingScene& s = scene();
    s.makeCurrent();
    s.volume().setMVPMatrix(viewMatrix());
    s.frame(); // uploads the volume once, outside the timing
    for (auto _ : state)
        s.frame();
}

// The single caster without its empty-space leaping, which the blended caster
// does not do: the cost of the second volume, its table and the register alone.
void BM_SingleVolumeFrame600WithoutLeaping(benchmark::State& state)
{
    feln_bench::RaycastingScene& s = scene();
    s.makeCurrent();
    s.resource()->setEmptySpaceLeaping(false);
    s.volume().setMVPMatrix(viewMatrix());
    s.frame();
    for (auto _ : state)
        s.frame();
    s.resource()->setEmptySpaceLeaping(true);
}

void BM_BlendedFrame600(benchmark::State& state)
{
    feln_bench::RaycastingScene& s = scene();
    s.makeCurrent();
    const std::uint16_t dims[4] = {N, N, N, 1};
    const float scale[4] = {1, 1, 1, 1};
    RegisterRaycastingVolumeRenderer3D blended(dims, dims, scale, s.resource(), movedPhantom());
    felnRender3D render;
    render.addSubRenderer(&blended);
    render.initialize();
    render.resize(VIEW, VIEW);
    blended.setMVPMatrix(viewMatrix());
    blended.setStateThreshold(true);
    blended.setNoiseThreshold(1.0f / 65535.0f);
    // The inverse register as stored (column k holds row k): reference voxel
    // + t = floating voxel.
    blended.setRegistrationMatrixInv(glm::transpose(glm::translate(glm::mat4(1.0f), glm::vec3(6, -4, 3))));
    blended.setBlendingFactor(static_cast<float>(state.range(0)));
    render.render(); // uploads the floating volume once, outside the timing
    glFinish();
    for (auto _ : state)
    {
        render.render();
        glFinish();
    }
    s.makeCurrent();
}
} // namespace

// Milliseconds of wall time per frame (glFinish after each frame); the single
// caster first (with and without empty-space leaping), then the blended one
// at 50 % and at 100 % (reference alone).
BENCHMARK(BM_SingleVolumeFrame600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SingleVolumeFrame600WithoutLeaping)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BlendedFrame600)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
