// Frame time of the 3D view's ray caster: a 256^3 16-bit volume drawn into a
// 600 x 600 view with the default grey ramp and noise threshold. Run under
// xvfb-run; on llvmpipe the figure is CPU rasterisation time.
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/QCheckingOpenGL.h"
#include "renderer/felnRender3D.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include <QApplication>
#include <QGLWidget>

#include <cmath>
#include <memory>

namespace
{
constexpr int VIEW = 600;
constexpr int N = 256;

class BlankWidget : public QGLWidget
{
public:
    explicit BlankWidget(const QGLFormat& format) : QGLWidget(format) { setAutoBufferSwap(false); }

protected:
    void paintGL() override {}
};

// A head-sized ball: a bright shell around a darker core in a zero
// background, so rays both miss, stop early at the shell and cross the core.
std::shared_ptr<GrayscaleImage3DUshort> headPhantom()
{
    auto image = std::make_shared<GrayscaleImage3DUshort>(N, N, N);
    unsigned short* voxels = image->getData();
    const double centre = (N - 1) / 2.0;
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const double r = std::sqrt((x - centre) * (x - centre) + (y - centre) * (y - centre) +
                                           (z - centre) * (z - centre)) / centre;
                unsigned short value = 0;
                if (r < 0.8)
                    value = 20000;
                else if (r < 0.9)
                    value = 60000;
                voxels[(static_cast<std::size_t>(z) * N + y) * N + x] = value;
            }
    return image;
}

void BM_RaycastingFrame600(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "feln_volume_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    QGLFormat format;
    QCheckingOpenGL::settingGLFormat(format);
    BlankWidget widget(format);
    widget.resize(VIEW, VIEW);
    widget.show();
    QApplication::processEvents();
    widget.makeCurrent();
    QCheckingOpenGL::initializeGlew(widget.format());

    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    const std::uint16_t dims[3] = {N, N, N};
    resource->setVolumeDimension(dims);
    resource->setGrayscaleVolumeData(headPhantom());
    const std::uint16_t map[2] = {0, 65535};
    unsigned char* table = nullptr;
    felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, map, 16, 4096, &table);
    resource->setTransferFunctionData(new felnTFBuffer(table, 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));

    const float scale[4] = {1, 1, 1, 1};
    {
        RaycastingVolumeRenderer3D volume(dims, scale, resource);
        felnRender3D render;
        render.addSubRenderer(&volume);
        render.initialize();
        render.resize(VIEW, VIEW);
        const glm::mat4 view = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(1, 1, 0));
        volume.setMVPMatrix(glm::ortho(-1.8f, 1.8f, -1.8f, 1.8f, -10.0f, 10.0f) * view);
        volume.setStateThreshold(true);
        volume.setNoiseThreshold(1.0f / 65535.0f);
        render.render(); // uploads the volume once, outside the timing
        glFinish();
        for (auto _ : state)
        {
            render.render();
            glFinish();
        }
    }
    resource.reset();
}
} // namespace

// Reported in milliseconds of wall time per frame (glFinish after each frame).
BENCHMARK(BM_RaycastingFrame600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
