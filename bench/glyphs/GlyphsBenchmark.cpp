// Frames per second of the GPU superquadric tensor glyphs of the 3D view on a
// 96 x 96 x 60 tensor field (2 x 2 x 2 mm voxels) in a 600 x 600 view with the
// 3D view's default orthographic bounds (-1.3 .. 1.3), looking down the z
// axis onto the volume's top face: 9216 visible voxels of about 23 pixels
// each, so the level of detail the pass chooses by itself is 7 (294 vertices
// a glyph). The entry texture is the one the ray caster gives for that view
// of an opaque volume. Also: the visible-voxel and command stages alone, and
// building the three tensor tables. Run under xvfb-run; on llvmpipe every
// figure is CPU rasterisation time.

#include "bench/volume/RaycastingScene.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/renderer/DTIOpenGLResource.h"
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/Superquadric3DRendererGeometryShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelFinalProcessingGeometryShader.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelPreProcessingGeometryShader.h"
#include "renderer/GLObject.h"
#include "renderer/QCheckingOpenGL.h"
#include "renderer/felnFrameBufferObject.h"
#include "tests/tensor/TensorSeries.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include <QGLWidget>

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr int kX = 96, kY = 96, kZ = 60, kView = 600;
constexpr float kBound = 1.3f;

/// A crossing-free phantom: fibres turning with x (in the xy plane) and
/// a planar band in the middle slices.
Eigen::Matrix3d phantomTensor(int x, int, int z)
{
    const double angle = M_PI * x / kX;
    if (z >= 27 && z < 33)
        return tensortest::makeTensor(1.2e-3, 1.0e-3, 0.3e-3, tensortest::rotation(angle, 0, 0));
    return tensortest::makeTensor(1.7e-3, 0.3e-3, 0.3e-3, tensortest::rotation(angle, 0, 0));
}

class GlyphScene
{
public:
    GlyphScene() : m_widget(format())
    {
        m_widget.resize(kView, kView);
        m_widget.show();
        QApplication::processEvents();
        m_widget.makeCurrent();
        QCheckingOpenGL::initializeGlew(m_widget.format());

        m_series = tensortest::makeSeries(tensortest::makeScheme(1, 30, 1000.0f), kX, kY, kZ,
                                          [](int x, int y, int z, double&) { return phantomTensor(x, y, z); });
        m_acquisition = m_series.acquisition();
        m_series.volumes.clear();
        m_model.setAcquisition(m_acquisition.get());
        m_model.computeDTI(TensorFitter::LLS);

        // Physical extents 192, 192, 120 mm: half extents 1, 1, 0.625 view units.
        m_scale[0] = 1.0f, m_scale[1] = 1.0f, m_scale[2] = 0.625f, m_scale[3] = 1.0f;
        m_resource = std::make_unique<DTIOpenGLResource>(&m_model);
        buildTables(*m_resource);

        m_projection = glm::ortho(-kBound, kBound, -kBound, kBound, -10.0f, 10.0f);
        m_entry = entryTexture();
        m_target = std::make_unique<felnFrameBufferObject>(kView, kView, 1, felnFrameBufferObject::DEPTH_TEXTURE,
                                                           GL_TEXTURE_2D, GL_RGBA8);
    }

    ~GlyphScene()
    {
        m_widget.makeCurrent();
        m_entry.reset();
    }

    void buildTables(DTIOpenGLResource& resource)
    {
        resource.createTensorColorTextureBuffer();
        resource.createSuperquadricAttribTextureBuffer();
        resource.createSuperquadricTransformationTextureBuffer(m_scale);
    }

    std::unique_ptr<Superquadric3DRendererGeometryShader> makePass()
    {
        const unsigned short dims[3] = {kX, kY, kZ};
        auto pass = std::make_unique<Superquadric3DRendererGeometryShader>(dims, m_scale);
        pass->setColorCodedFaTBO(m_resource->getTensorColorTextureBuffer());
        pass->setTensorAttributesTBO(m_resource->getSuperquadricAttribTextureBuffer());
        pass->setSuperquadricTransformationTBO(m_resource->getSuperquadricTransformationTextureBuffer());
        pass->initialize();
        pass->setFaThreshold(0.1f);
        pass->resize(kView, kView);
        pass->setVisibleVoxelTextureID(m_entry);
        pass->setModelViewMatrix(glm::mat4(1.0f));
        pass->setProjectionMatrix(m_projection);
        return pass;
    }

    /// One frame into the view-sized target, finished before returning.
    void frame(Superquadric3DRendererGeometryShader& pass)
    {
        m_target->binding();
        glViewport(0, 0, kView, kView);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pass.render();
        m_target->releasing();
        glFinish();
    }

    GLuint entry() const { return m_entry; }
    const float* scale() const { return m_scale; }
    const glm::mat4& projection() const { return m_projection; }
    ModelDTI& model() { return m_model; }

private:
    class BlankWidget : public QGLWidget
    {
    public:
        explicit BlankWidget(const QGLFormat& f) : QGLWidget(f) { setAutoBufferSwap(false); }

    protected:
        void paintGL() override {}
    };

    static QGLFormat format()
    {
        feln_bench::benchApplication();
        QGLFormat f;
        QCheckingOpenGL::settingGLFormat(f);
        return f;
    }

    /// The volume's top face (z = 1 in normalized coordinates) under each
    /// pixel of the orthographic view, -1 where the ray misses the volume.
    GLTexture entryTexture() const
    {
        std::vector<float> rgba(std::size_t(kView) * kView * 4, -1.0f);
        for (int py = 0; py < kView; ++py)
            for (int px = 0; px < kView; ++px)
            {
                const float vx = ((px + 0.5f) / kView * 2.0f - 1.0f) * kBound;
                const float vy = ((py + 0.5f) / kView * 2.0f - 1.0f) * kBound;
                const float tx = (vx / m_scale[0] + 1.0f) / 2.0f, ty = (vy / m_scale[1] + 1.0f) / 2.0f;
                if (tx < 0.0f || tx > 1.0f || ty < 0.0f || ty > 1.0f)
                    continue;
                float* t = &rgba[4 * (std::size_t(py) * kView + px)];
                t[0] = tx, t[1] = ty, t[2] = 1.0f, t[3] = 0.0f;
            }
        GLTexture texture = GLTexture::make();
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kView, kView, 0, GL_RGBA, GL_FLOAT, rgba.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }

    BlankWidget m_widget;
    tensortest::SyntheticSeries m_series;
    std::unique_ptr<felnDiffAcquisition> m_acquisition;
    ModelDTI m_model;
    float m_scale[4];
    std::unique_ptr<DTIOpenGLResource> m_resource;
    glm::mat4 m_projection;
    GLTexture m_entry;
    std::unique_ptr<felnFrameBufferObject> m_target;
};

GlyphScene& scene()
{
    static GlyphScene s; // goes before the application it made
    return s;
}

void BM_GlyphFrame(benchmark::State& state)
{
    GlyphScene& s = scene();
    auto pass = s.makePass();
    s.frame(*pass); // first frame outside the timing
    for (auto _ : state)
        s.frame(*pass);
    GLuint record[5] = {};
    glBindBuffer(GL_ARRAY_BUFFER, pass->getCommandProcessing()->getRenderingCommandBuffer());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(record), record);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["glyphs"] = record[2];
    state.counters["level"] = record[0];
    state.counters["vertices_per_glyph"] = record[1];
}

void BM_VisibleVoxelsAndCommand(benchmark::State& state)
{
    GlyphScene& s = scene();
    auto pass = s.makePass();
    const GLVertexArray vertexArray = GLVertexArray::make();
    glBindVertexArray(vertexArray);
    auto* pre = pass->getPreProcessing();
    auto* fin = pass->getFinalProcessing();
    auto* command = pass->getCommandProcessing();
    glViewport(0, 0, kView, kView);
    for (auto _ : state)
    {
        pre->process(s.entry());
        fin->process(pre->getVisibleVoxelFBO()->getTexture(0));
        command->process(fin->getFinalVisibleVoxelAsTexture());
        glFinish();
    }
    glBindVertexArray(0);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TensorTables(benchmark::State& state)
{
    GlyphScene& s = scene();
    for (auto _ : state)
    {
        auto resource = std::make_unique<DTIOpenGLResource>(&s.model());
        s.buildTables(*resource);
        glFinish();
        state.PauseTiming();
        resource.reset(); // its tables go with it
        state.ResumeTiming();
    }
    state.counters["voxels_per_s"] = benchmark::Counter(double(state.iterations()) * kX * kY * kZ,
                                                        benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_GlyphFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_VisibleVoxelsAndCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TensorTables)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
