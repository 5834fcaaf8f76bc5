// Peeling the head layer by layer in the 3D view: a 256 x 256 x 180 head-like
// phantom of 1 mm voxels (tests/cr/CRPhantoms.h: scalp, dark skull, brain,
// noise), its covered layer stack computed by the CR engine, in a 600 x 600
// view on llvmpipe (run under xvfb-run):
//   RayCastFrame   one frame of the normal ray caster of the same view;
//   LayerChange    a new layer selected and the cropped view drawn: the
//                  three depth maps of the removed slab and the cropping
//                  ray caster, as the depth slider does it;
//   CropCasterUncropped  the cropping ray caster before any layer exists;
//   DepthMaps      the three depth maps of a new layer alone.
// Beside the wall time each reports cpu_all_threads_ms, the CPU time of the
// whole process (llvmpipe's threads included) per iteration: the work of a
// frame, which the load of other processes changes far less than the wall
// time (LP_NUM_THREADS=1 makes it steadier still).
#include "modules/visualization/submodules/CR/core/CoreCR.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/render/RaycastingWithCroppingShader.h"
#include "modules/visualization/submodules/CR/render/VolumeMeshShader.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "renderer/QCheckingOpenGL.h"
#include "renderer/felnRender3D.h"
#include "tests/cr/CRPhantoms.h"
#include "tests/cr/CRRampResource.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGLWidget>

#include <algorithm>
#include <ctime>
#include <memory>

namespace
{
constexpr int VIEW = 600;
constexpr int SLICE = 40;
constexpr int THRESHOLD = 300;
// The phantom's values reach about 1000; the texture spreads them over the 16-bit range.
constexpr int GAIN = 64;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "feln_cr_crop_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

class BlankWidget : public QGLWidget
{
public:
    explicit BlankWidget(const QGLFormat& format) : QGLWidget(format) { setAutoBufferSwap(false); }

protected:
    void paintGL() override {}
};

QGLFormat viewFormat()
{
    application();
    QGLFormat format;
    QCheckingOpenGL::settingGLFormat(format);
    return format;
}

/// The phantom, its layers and the 3D view with both casters.
class CropScene
{
public:
    CropScene() : m_Widget(viewFormat())
    {
        m_Acquisition = crtest::makeVolume(256, 256, 180, 1.0, 1.0, 1.0,
                                           crtest::HeadPhantom::forExtent(256.0f, 256.0f, 180.0f));
        CoreCR core;
        auto mesh = core.scalp_mesh(m_Acquisition.get(), SLICE, THRESHOLD);
        float step = 0.0f;
        m_LayerCount = core.cropSemiAutomaticCovered(m_Acquisition.get(), *mesh, true, 0, m_Layers, m_Loops, step);

        m_Widget.resize(VIEW, VIEW);
        m_Widget.show();
        QApplication::processEvents();
        m_Widget.makeCurrent();
        QCheckingOpenGL::initializeGlew(m_Widget.format());

        const std::uint16_t dims[3] = {256, 256, 180};
        const float scale[4] = {1.0f, 1.0f, 180.0f / 256.0f, 1.0f};
        auto resource = crtest::rampResource(*m_Acquisition, dims, GAIN);

        m_Volume = std::make_unique<RaycastingVolumeRenderer3D>(dims, scale, resource);
        m_DepthMaps = std::make_unique<CRRenderer3D>(scale);
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.addSubRenderer(m_DepthMaps.get());
        m_Render.initialize();
        m_Render.resize(VIEW, VIEW);
        m_Volume->setStateThreshold(true);
        m_Volume->setNoiseThreshold(float(THRESHOLD * GAIN) / 65535.0f);
        // The 3D view as it opens, seen from the side so that rays cross the layers.
        Model3DTransformation transformation;
        transformation.setRotationMatrix(glm::rotate(glm::mat4(1.0f), 1.2f, glm::vec3(1.0f, 0.0f, 0.0f)));
        const glm::mat4 modelView = transformation.getModelViewMatrix(true);
        const glm::mat4 projection = transformation.getProjectionMatrix(true);
        m_Volume->setMVPMatrix(projection * modelView);
        m_DepthMaps->setModelViewMatrix(modelView);
        m_DepthMaps->setProjectionMatrix(projection);

        m_Caster = std::make_unique<RaycastingWithCroppingShader<RaycastingShader>>();
        m_Caster->setVertexShaderPath(":/raytrace_vert");
        m_Caster->setFragmentShaderPath(":/raytrace_crop_with_planar_clipping_frag_v2");
        m_Caster->setVolumeDim(dims);
        m_Caster->setAxialDepth(dims[2]);
        m_Caster->setScaleFactors(scale);
        m_Caster->setVolumeMeshShader(m_DepthMaps->getVolumeMeshShader());
        m_Caster->initialize();
        m_DepthMaps->setMeshes(m_Layers.data());
        m_DepthMaps->setMeshesBoundary(m_Loops.data());
        m_DepthMaps->setCRActivated(true);
        m_DepthMaps->setStatusCrop(true);
        m_Caster->setCropEnabled(true);
    }

    ~CropScene()
    {
        m_Widget.makeCurrent();
        if (m_Volume->getRaycastingShader() == m_Caster.get())
            m_Volume->restoreRaycastingShader();
    }

    void useCropCaster(bool on)
    {
        if (on)
            m_Volume->changeRaycastingShader(m_Caster.get());
        else if (m_Volume->getRaycastingShader() == m_Caster.get())
            m_Volume->restoreRaycastingShader();
    }
    void setCrop(bool on) { m_Caster->setCropEnabled(on); }
    void selectLayer(int layer) { m_DepthMaps->setSlideCrop(layer); }
    int layerCount() const { return m_LayerCount; }
    std::size_t trianglesOfLayer(int layer) const { return m_Layers[layer].size() / 9; }

    void frame()
    {
        m_Render.render();
        glFinish();
    }
    /// The depth maps of the selected layer alone, as the crop caster draws them.
    void depthMaps()
    {
        VolumeMeshShader* maps = m_DepthMaps->getVolumeMeshShader();
        maps->frontVolumeMesh(true);
        maps->backVolumeMesh(true);
        maps->createInnerMeshBackDepthmap();
        glFinish();
    }

private:
    BlankWidget m_Widget;
    std::unique_ptr<felnAcquisition> m_Acquisition;
    CRLayerSlots m_Layers;
    CRLayerSlots m_Loops;
    int m_LayerCount = 0;
    std::unique_ptr<RaycastingVolumeRenderer3D> m_Volume;
    std::unique_ptr<CRRenderer3D> m_DepthMaps;
    felnRender3D m_Render;
    std::unique_ptr<RaycastingWithCroppingShader<RaycastingShader>> m_Caster;
};

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * double(t.tv_sec) + 1e-6 * double(t.tv_nsec);
}

/// Runs the timed loop of `state` and reports the process's CPU time per iteration.
template <typename Body>
void timedLoop(benchmark::State& state, Body body)
{
    const double start = processCpuMs();
    for (auto _ : state)
        body();
    state.counters["cpu_all_threads_ms"] =
        benchmark::Counter(processCpuMs() - start, benchmark::Counter::kAvgIterations);
}

CropScene& scene()
{
    static CropScene s;
    return s;
}

void BM_RayCastFrame(benchmark::State& state)
{
    CropScene& s = scene();
    s.useCropCaster(false);
    s.frame(); // uploads the volume once, outside the timing
    timedLoop(state, [&] { s.frame(); });
}

void BM_LayerChange(benchmark::State& state)
{
    CropScene& s = scene();
    s.useCropCaster(true);
    s.selectLayer(1);
    s.frame();
    const int deepest = std::min(s.layerCount() - 1, 40);
    int layer = 1;
    timedLoop(state, [&] {
        layer = layer % deepest + 1; // the slider walks through layers 1 .. 40
        s.selectLayer(layer);
        s.frame();
    });
    state.counters["layers"] = s.layerCount();
    state.counters["triangles_per_layer"] = double(s.trianglesOfLayer(1));
    s.useCropCaster(false);
}
void BM_CropCasterUncropped(benchmark::State& state)
{
    CropScene& s = scene();
    s.useCropCaster(true);
    s.setCrop(false);
    s.frame();
    timedLoop(state, [&] { s.frame(); });
    s.setCrop(true);
    s.useCropCaster(false);
}
void BM_DepthMaps(benchmark::State& state)
{
    CropScene& s = scene();
    const int deepest = std::min(s.layerCount() - 1, 40);
    int layer = 1;
    timedLoop(state, [&] {
        layer = layer % deepest + 1;
        s.selectLayer(layer);
        s.depthMaps();
    });
}
} // namespace

BENCHMARK(BM_CropCasterUncropped)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(3);
BENCHMARK(BM_RayCastFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(3);
BENCHMARK(BM_LayerChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(3);
BENCHMARK(BM_DepthMaps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(3);
