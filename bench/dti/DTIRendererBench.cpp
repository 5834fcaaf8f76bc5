// Frame times of the DTI renderers on llvmpipe (run under xvfb-run):
// - the superquadric glyphs of a 2D view over a 128 x 128 slice (every voxel
//   anisotropic, so 16384 glyphs) in a 600 x 600 view: the read-back of the
//   view's coordinate image, the glyph list built from it and the instanced
//   draw, as every glyph frame of a 2D view does them;
// - the fiber renderer drawing 10,000 streamlines of 100 points (two halves
//   of 50) in a 600 x 600 view.

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/renderer/DiffSuperquadricRender.h"
#include "modules/visualization/submodules/dti/renderer/FiberRenderer.h"
#include "modules/visualization/submodules/tractography/FiberCluster.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "renderer/QCheckingOpenGL.h"
#include "renderer/felnFrameBufferObject.h"
#include "tests/tensor/TensorSeries.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGLWidget>

#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
// Side in pixels of the framebuffer objects, the viewports and the read-back. The CPU buffers are
// sized from it too, at kView * kView * 4 floats, so a frame with another size must change all of
// them together.
constexpr int kView = 600;

// The application and the widget are function statics built on the first call, and later calls
// only make the context current again. It has to run before any GL object is created, so both
// benchmarks call it first.
QGLWidget& context()
{
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so these
    // must be static rather than locals of the first call.
    static int argc = 1;
    static char name[] = "feln_dti_renderer_bench";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process, like the widget and its context.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static QGLWidget* widget = [] {
        QGLFormat format;
        QCheckingOpenGL::settingGLFormat(format);
        auto* w = new QGLWidget(format);
        w->resize(64, 64);
        // The window is shown and its events processed before makeCurrent, and GLEW can only load
        // its entry points once a context is current.
        w->show();
        QApplication::processEvents();
        w->makeCurrent();
        std::ostringstream quiet;
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        QCheckingOpenGL::initializeGlew(w->format());
        // The old buffer must go back before quiet is destroyed, or std::cout would keep a pointer
        // to a dead stream buffer.
        std::cout.rdbuf(old);
        return w;
    }();
    widget->makeCurrent();
    return *widget;
}

/// 128 x 128 x 1 voxels, the principal direction turning with x and y.
std::unique_ptr<DTI> sliceField()
{
    const tensortest::Scheme scheme = tensortest::makeScheme(2, 12, 1000.0f);
    const auto series = tensortest::makeSeries(scheme, 128, 128, 1, [](int x, int y, int, double&) {
        const Eigen::Matrix3d r = tensortest::rotation(M_PI * x / 128.0, M_PI * y / 256.0, 0.0);
        // The middle value cycles through 0.5e-3, 0.8e-3 and 1.1e-3 with x, always strictly
        // between 0.3e-3 and 1.7e-3, so the three values differ in every voxel. The angles stay
        // below pi in x and pi/2 in y.
        return tensortest::makeTensor(1.7e-3, 0.5e-3 + 0.3e-3 * (x % 3), 0.3e-3, r);
    });
    auto dti = std::make_unique<DTI>();
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    dti->init(series.view(), TensorFitter::LLS);
    std::cout.rdbuf(old);
    return dti;
}

void BM_SliceGlyphFrame128(benchmark::State& state)
{
    context();
    const std::unique_ptr<DTI> dti = sliceField();
    const float scale[4] = {1, 1, 1, 1};
    // The coordinate image the slice pass writes for the whole slice in a
    // 600 x 600 view (about 22 pixels per voxel).
    felnFrameBufferObject coordinates(kView, kView, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    std::vector<float> image(size_t(kView) * kView * 4);
    for (int y = 0; y < kView; ++y)
        for (int x = 0; x < kView; ++x)
        {
            float* p = image.data() + 4 * (size_t(y) * kView + x);
            // Coordinates are taken at pixel centres: x = 0 gives 0.5 / 600 = 0.00083 and x = 599
            // gives 0.99917, so none falls on the border. 128 voxels over 600 pixels is about 4.7
            // pixels a side, so each voxel is hit. The constant 0.5 is the middle of the single
            // slice.
            p[0] = (x + 0.5f) / kView, p[1] = (y + 0.5f) / kView, p[2] = 0.5f, p[3] = 1.0f;
        }
    glBindTexture(GL_TEXTURE_2D, coordinates.getTexture(0));
    // glTexSubImage2D only replaces texels of existing storage, so the framebuffer object has to
    // be constructed before this upload.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kView, kView, GL_RGBA, GL_FLOAT, image.data());
    felnFrameBufferObject target(kView, kView, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);

    DiffSuperquadricRender glyphs(dti.get(), DiffSuperquadricRender::AXIAL, scale);
    glyphs.initialize();
    glyphs.setModelViewMatrix(glm::mat4(1.0f));
    glyphs.setProjectionMatrix(glm::mat4(1.0f));
    // Allocated once outside the loop, so the timing holds the read-back but not the allocation.
    std::unique_ptr<float[]> readBack(new float[size_t(kView) * kView * 4]);
    for (auto _ : state)
    {
        // glReadPixels reads from the bound framebuffer, so the coordinate image is bound first
        // and the target only afterwards. Drawing without that switch would overwrite the
        // coordinates the next iteration reads.
        coordinates.binding();
        glReadPixels(0, 0, kView, kView, GL_RGBA, GL_FLOAT, readBack.get());
        glyphs.setPointsArrayFromTexCoord(readBack.get(), kView, kView);
        target.binding();
        glViewport(0, 0, kView, kView);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glyphs.renderTexCoord();
        // Waits for the draw to complete; otherwise an iteration could end with work still queued.
        glFinish();
    }
    target.releasing();
    state.counters["glyphs"] = glyphs.getGlyphCount();
    state.counters["mesh_n"] = glyphs.getLevelOfDetail();
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is used because llvmpipe rasterises on worker threads, which the main thread's CPU
// time would leave out.
BENCHMARK(BM_SliceGlyphFrame128)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

/// 10,000 streamlines of two 50-point halves: gently curved paths through the
/// unit box, in clusters of 1000 streamlines as the tracker groups them.
std::shared_ptr<FiberClusterSet> streamlines(int count, int pointsPerHalf)
{
    auto bundle = std::make_shared<FiberClusterSet>();
    // The fixed seed gives the same streamlines in each run, so timings stay comparable.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.1f, 0.9f), turn(-1.0f, 1.0f);
    const int perCluster = 1000;
    for (int first = 0; first < count; first += perCluster)
    {
        // The last cluster takes the remainder: a count of 2500 would give 1000, 1000 and 500.
        const int fibers = std::min(perCluster, count - first);
        const unsigned halves = unsigned(2 * fibers), points = unsigned(halves * pointsPerHalf);
        std::vector<FiberCluster::my_vec4> vertices(points), directions(points);
        std::unique_ptr<unsigned[]> counts(new unsigned[halves]);
        size_t k = 0;
        for (int f = 0; f < fibers; ++f)
        {
            const float sx = unit(random), sy = unit(random), sz = unit(random);
            const float a = turn(random) * 3.14159f, b = turn(random) * 0.5f;
            for (int half = 0; half < 2; ++half)
            {
                counts[2 * f + half] = unsigned(pointsPerHalf);
                const float sign = half == 0 ? 1.0f : -1.0f;
                for (int s = 0; s < pointsPerHalf; ++s)
                {
                    // Both halves start at the seed point (s = 0) and run opposite ways, to t =
                    // 0.196 and -0.196 at s = 49. The angle thereby turns by up to 0.784 radians
                    // on each side.
                    const float t = sign * s * 0.004f, angle = a + 4.0f * t;
                    const float dx = std::cos(angle) * std::cos(b), dy = std::sin(angle) * std::cos(b), dz = std::sin(b);
                    // The fourth component is the signed step from the seed, 0 to 49 in one half
                    // and 0 to -49 in the other.
                    vertices[k] = {sx + t * dx, sy + t * dy, sz + t * dz, sign * float(s)};
                    // The direction has unit length and is not negated in the second half, so it
                    // points towards growing t in both.
                    directions[k] = {dx, dy, dz, 0.0f};
                    ++k;
                }
            }
        }
        auto cluster = std::make_shared<FiberCluster>();
        GLBuffer buffers[2] = {GLBuffer::make(), GLBuffer::make()};
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // 16 bytes are the four floats of a vertex; a full cluster has 2000 halves of 50 points,
        // 1.6 MB per buffer.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points) * 16, vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points) * 16, directions.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        cluster->setVBOFiberVertices(std::move(buffers[0]));
        cluster->setVBOFiberDirections(std::move(buffers[1]));
        // Each half counts as a fiber of its own, matching the entries of counts, while the next
        // call takes the points of all halves together.
        cluster->setNumFibers(halves);
        cluster->setNumFiberSegmentPoints(points);
        cluster->setNumVerticesPerFiber(std::move(counts));
        bundle->add(cluster);
    }
    return bundle;
}

void BM_FiberFrame10000(benchmark::State& state)
{
    context();
    const std::unique_ptr<DTI> dti = sliceField();
    auto bundle = streamlines(10000, 50);
    const float scale[3] = {1, 1, 1};
    felnFrameBufferObject target(kView, kView, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    FiberRenderer renderer(dti.get(), scale);
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    renderer.initialize();
    std::cout.rdbuf(old);
    renderer.setFiberClusters({bundle});
    renderer.setModelViewMatrix(glm::mat4(1.0f));
    renderer.setProjectionMatrix(glm::mat4(1.0f));
    for (auto _ : state)
    {
        target.binding();
        glViewport(0, 0, kView, kView);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer.render();
        glFinish();
    }
    target.releasing();
    renderer.reset();
    // The clusters own their GL buffers since the moves in streamlines, and they are deleted here
    // while the context is current and no frame is left to draw.
    for (size_t i = 0; i < bundle->size(); ++i)
        (*bundle)[unsigned(i)]->deleteBuffers();
    state.counters["streamlines"] = 10000;
    // Two halves of 50 points make 100 per streamline; these counters are literals and must follow
    // the arguments given to streamlines.
    state.counters["points"] = 10000 * 100;
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FiberFrame10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
} // namespace
