// The DTI glyph and fiber renderers drawing on a real context (llvmpipe under
// xvfb-run), read back from an off-screen target: superquadric glyphs of a
// field with known directions point along them, the mesh follows the level of
// detail, fibers are coloured by |direction| and by the step window, and the
// 3D host draws the fibers in the square viewport.

#include "tests/dti/DTITestSupport.h"
#include "tests/renderer/GlTestSupport.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/renderer/DiffSuperquadricRender.h"
#include "modules/visualization/submodules/dti/renderer/FiberRenderer.h"
#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/dti/renderer/SuperquadricCoord.h"
#include "modules/visualization/submodules/dti/renderer/line/DiffLines2DRender.h"
#include "modules/visualization/submodules/tractography/FiberCluster.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "modules/visualization/submodules/volume_renderer/BaseSliceRenderer.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

#include <glm/glm.hpp>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using gltest::GlTest;
using dtitest::fieldOf;
using tensortest::makeTensor;

/// An off-screen RGBA32F target with a depth texture, cleared to black.
struct Target
{
    Target(int w, int h) : width(w), height(h), fbo(w, h, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F)
    {
        fbo.binding();
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    std::vector<float> read()
    {
        std::unique_ptr<float[]> data(fbo.getDataFromTextureAttach(0));
        return std::vector<float>(data.get(), data.get() + size_t(width) * height * 4);
    }
    int width, height;
    felnFrameBufferObject fbo;
};

/// Orientation of the lit pixels of one cell: angle of the main axis from
/// the image x axis (degrees, 0 to 180) and the ratio of the two spreads.
struct Blob
{
    int pixels = 0;
    double angle = 0, elongation = 0;
    glm::vec3 mean{0.0f};
};

Blob blobIn(const std::vector<float>& image, int width, int x0, int y0, int side)
{
    Blob b;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x)
        {
            const float* p = image.data() + 4 * (size_t(y) * width + x);
            if (p[0] + p[1] + p[2] < 0.02f)
                continue;
            ++b.pixels;
            sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
            b.mean += glm::vec3(p[0], p[1], p[2]);
        }
    if (b.pixels < 3)
        return b;
    const double n = b.pixels, mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    const double mean = (cxx + cyy) / 2, spread = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    b.elongation = std::sqrt((mean + spread) / std::max(mean - spread, 1e-9));
    b.angle = std::fmod(std::atan2(2 * cxy, cxx - cyy) / 2 * 180.0 / M_PI + 180.0, 180.0);
    b.mean /= float(n);
    return b;
}

double angleGap(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 180.0 - d);
}
} // namespace

// A 4 x 4 x 1 field: fibers along x in the left half, along y in the right
// half, read back in a 128 x 128 image of 32 x 32 pixels per voxel. Each glyph
// lies on its voxel, stretched along the principal direction as the axial view
// shows it, coloured by it; the next frame's mesh follows the 1024 pixels each
// voxel covered.
TEST_F(GlTest, AxialGlyphsPointAlongThePrincipalDirections)
{
    const Eigen::Matrix3d turned = tensortest::rotation(M_PI / 2, 0, 0);
    auto dti = fieldOf(4, 4, 1, [&](int x, int, int) {
        return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, x < 2 ? Eigen::Matrix3d::Identity() : turned);
    });
    const int side = 128, cellSide = 32;
    std::vector<float> coordinates(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            float* p = coordinates.data() + 4 * (size_t(y) * side + x);
            p[0] = (x + 0.5f) / side, p[1] = (y + 0.5f) / side, p[2] = 0.5f, p[3] = 1.0f;
        }
    const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (bool neurological : {false, true})
    {
        Target target(side, side);
        DiffSuperquadricRender glyphs(dti.get(), DiffSuperquadricRender::AXIAL, scale);
        testing::internal::CaptureStderr();
        glyphs.initialize();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(glyphs.isInitialized());
        ASSERT_NE(glyphs.getMesh(), nullptr);
        EXPECT_EQ(glyphs.getMesh()->getThetaCount(), 5) << "the first mesh is 5 x 5";
        if (neurological)
            glyphs.toRAS();
        glyphs.setModelViewMatrix(glm::mat4(1.0f));
        glyphs.setProjectionMatrix(glm::mat4(1.0f));
        glyphs.setPointsArrayFromTexCoord(coordinates.data(), side, side);
        ASSERT_EQ(glyphs.getGlyphCount(), 16u);
        EXPECT_EQ(glyphs.getLargestHitCount(), 1024u);
        target.fbo.binding();
        glViewport(0, 0, side, side);
        glyphs.renderTexCoord();
        const std::vector<float> image = target.read();
        target.fbo.releasing();

        // Voxel (ix, iy) sits in cell column ix (mirrored in the neurological
        // order) and, the view's y running against the volume's, row 3 - iy
        // counted from the bottom of the image.
        for (int iy = 0; iy < 4; ++iy)
            for (int ix = 0; ix < 4; ++ix)
            {
                const int column = neurological ? 3 - ix : ix, row = 3 - iy;
                const Blob b = blobIn(image, side, column * cellSide, row * cellSide, cellSide);
                SCOPED_TRACE(::testing::Message() << (neurological ? "RAS" : "LAS") << " voxel " << ix << "," << iy);
                ASSERT_GT(b.pixels, 100) << "a glyph on its voxel";
                EXPECT_GT(b.elongation, 2.0);
                const double expected = ix < 2 ? 0.0 : 90.0;
                EXPECT_LT(angleGap(b.angle, expected), 8.0) << "main axis at " << b.angle << " degrees";
                const int channel = ix < 2 ? 0 : 1; // red along x, green along y
                EXPECT_GT(b.mean[channel], 3.0f * b.mean[1 - channel]);
                EXPECT_LT(b.mean[2], 0.05f);
            }
        // g = trunc(3 + sqrt(4 sqrt(1024))) = 14 for the next frame.
        EXPECT_EQ(glyphs.getLevelOfDetail(), 14);
        EXPECT_EQ(glyphs.getMesh()->getThetaCount(), 14);
    }
}

namespace
{
/// One cluster of two-point fibers, one per entry, each a horizontal line
/// across the image at its own height, with its step index and direction.
struct Fiber
{
    float step;
    glm::vec3 direction;
};

std::shared_ptr<FiberCluster> clusterOf(const std::vector<Fiber>& fibers, bool onGpu)
{
    auto cluster = std::make_shared<FiberCluster>();
    const unsigned n = unsigned(fibers.size());
    std::unique_ptr<FiberCluster::my_vec4[]> vertices(new FiberCluster::my_vec4[2 * n]);
    std::vector<FiberCluster::my_vec4> directions(2 * n);
    std::unique_ptr<unsigned[]> counts(new unsigned[n]);
    for (unsigned i = 0; i < n; ++i)
    {
        const float y = (i + 0.5f) / float(n);
        vertices[2 * i] = {0.1f, y, 0.5f, fibers[i].step};
        vertices[2 * i + 1] = {0.9f, y, 0.5f, fibers[i].step};
        const glm::vec3 d = fibers[i].direction;
        directions[2 * i] = directions[2 * i + 1] = {d.x, d.y, d.z, 0.0f};
        counts[i] = 2;
    }
    cluster->setNumFibers(n);
    cluster->setNumFiberSegmentPoints(2 * n);
    cluster->setNumVerticesPerFiber(std::move(counts));
    if (onGpu)
    {
        GLBuffer buffers[2] = {GLBuffer::make(), GLBuffer::make()};
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(2 * n * 16), vertices.get(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(2 * n * 16), directions.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        cluster->setVBOFiberVertices(std::move(buffers[0]));
        cluster->setVBOFiberDirections(std::move(buffers[1]));
    }
    else
    {
        cluster->setFiberVertices(std::move(vertices));
    }
    return cluster;
}

/// The colour in the middle of fiber i's line (n fibers, image side x side):
/// the brightest of the rows next to its height (a line on a pixel border
/// lands on either side).
glm::vec3 colourOfFiber(const std::vector<float>& image, int side, unsigned i, unsigned n)
{
    const int y = int((i + 0.5f) / float(n) * side);
    glm::vec3 best(0.0f);
    for (int row = y - 1; row <= y + 1; ++row)
    {
        const float* p = image.data() + 4 * (size_t(row) * side + side / 2);
        if (p[0] + p[1] + p[2] > best.x + best.y + best.z)
            best = {p[0], p[1], p[2]};
    }
    return best;
}

void expectColour(const glm::vec3& seen, const glm::vec3& expected, const std::string& what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(seen[c], expected[c], 0.02f) << what << " channel " << c;
}
} // namespace

TEST_F(GlTest, FibersAreColouredByDirectionAndByTheStepWindow)
{
    auto dti = fieldOf(2, 2, 1, [](int, int, int) { return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity()); });
    const glm::vec3 oblique(0.6f, -0.8f, 0.0f), alongZ(0.0f, 0.0f, -1.0f);
    const std::vector<Fiber> fibers = {{-11, oblique}, {12, oblique}, {-10, alongZ}, {11, oblique}, {0, alongZ}};
    auto bundle = std::make_shared<FiberClusterSet>();
    bundle->add(clusterOf(fibers, true));
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    const int side = 100;

    FiberRenderer renderer(dti.get(), scale);
    testing::internal::CaptureStdout();
    renderer.initialize();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(renderer.isInitialized());
    renderer.setFiberClusters({bundle});
    ASSERT_EQ(renderer.getBundles().size(), 1u);
    ASSERT_EQ(renderer.getBundles()[0].draws.size(), 1u);
    EXPECT_EQ(renderer.getBundles()[0].draws[0].first, (std::vector<GLint>{0, 2, 4, 6, 8}));

    auto frame = [&]() {
        Target target(side, side);
        renderer.render();
        std::vector<float> image = target.read();
        target.fbo.releasing();
        return image;
    };
    const glm::vec3 white(1, 1, 1), blue(0, 0, 1), absOblique(0.6f, 0.8f, 0.0f), absZ(0, 0, 1);

    // Without painting every point shows |direction|.
    std::vector<float> plain = frame();
    for (unsigned i = 0; i < fibers.size(); ++i)
        expectColour(colourOfFiber(plain, side, i, 5), glm::abs(fibers[i].direction), "fiber " + std::to_string(i));

    // Painting with the window (-10, 12).
    renderer.setFiberPaintingActivated(true);
    renderer.setFiberStepRange(-10, 12);
    std::vector<float> painted = frame();
    const glm::vec3 expected[5] = {white, blue, white, absOblique, absZ};
    for (unsigned i = 0; i < fibers.size(); ++i)
        expectColour(colourOfFiber(painted, side, i, 5), expected[i], "painted fiber step " + std::to_string(fibers[i].step));

    // A new list starts the window again at (0, 0): every forward point is
    // then blue (step 11 was direction-coloured in the window (-10, 12)).
    renderer.setFiberClusters({bundle});
    EXPECT_EQ(renderer.getStepRangeLow(), 0);
    EXPECT_EQ(renderer.getStepRangeHigh(), 0);
    std::vector<float> reset = frame();
    expectColour(colourOfFiber(reset, side, 3, 5), blue, "step 11 with the window (0, 0)");
    expectColour(colourOfFiber(reset, side, 2, 5), white, "step -10 with the window (0, 0)");
    renderer.setFiberPaintingActivated(false);

    // An empty list draws nothing.
    renderer.setFiberClusters({});
    std::vector<float> empty = frame();
    float lit = 0;
    for (float v : empty)
        lit += v;
    EXPECT_EQ(lit, 0.0f);
}

TEST_F(GlTest, ClustersKeptOnTheCpuAreUploadedWithTheirPolylineDirections)
{
    auto dti = fieldOf(2, 2, 1, [](int, int, int) { return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity()); });
    auto bundle = std::make_shared<FiberClusterSet>();
    bundle->add(clusterOf({{0, {0, 0, 0}}, {3, {0, 0, 0}}}, false));
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    FiberRenderer renderer(dti.get(), scale);
    testing::internal::CaptureStdout();
    renderer.initialize();
    testing::internal::GetCapturedStdout();
    // A null bundle is kept as an empty one.
    renderer.setFiberClusters({nullptr, bundle});
    ASSERT_EQ(renderer.getBundles().size(), 2u);
    EXPECT_EQ(renderer.getBundles()[0].numClusters, 0);
    ASSERT_EQ(renderer.getBundles()[1].vertexBuffers.size(), 1u);
    EXPECT_NE(renderer.getBundles()[1].vertexBuffers[0], 0u);
    EXPECT_EQ((*bundle)[0]->getVBOFiberVertices(), 0u) << "the cluster itself is not changed";
    Target target(64, 64);
    renderer.render();
    const std::vector<float> image = target.read();
    target.fbo.releasing();
    expectColour(colourOfFiber(image, 64, 0, 2), {1, 0, 0}, "a line along x is red");
    expectColour(colourOfFiber(image, 64, 1, 2), {1, 0, 0}, "a line along x is red");
}

// Without a field no fiber renderer is made; with one, the host draws the
// fibers in the square viewport of its view, whichever side is longer.
TEST_F(GlTest, TheHostDrawsFibersInTheSquareViewport)
{
    auto dti = fieldOf(2, 2, 1, [](int, int, int) { return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity()); });
    auto bundle = std::make_shared<FiberClusterSet>();
    bundle->add(clusterOf({{0, {0, 1, 0}}}, true));
    const struct
    {
        int width, height;
        GLint viewport[4];
    } views[] = {{80, 60, {10, 0, 60, 60}}, {60, 80, {0, 10, 60, 60}}};
    for (const auto& view : views)
    {
        RendererDTIData host;
        const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        host.setScaleFactors(scale);
        host.initialize();
        host.resize(view.width, view.height);
        host.enableTractographyRendering(true);
        host.setFiberClusters({bundle});
        host.setFiberStepRange(-1, 1); // ignored: no fiber renderer yet
        Target target(view.width, view.height);
        host.render();
        EXPECT_EQ(host.getFiberRenderer(), nullptr) << "no field: no fiber renderer";

        host.setDTI(dti.get());
        host.enableLineRendering(true); // no peaks list: nothing made, nothing said
        testing::internal::CaptureStdout();
        host.render();
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("line rendering"), std::string::npos);
        EXPECT_EQ(host.getLineRenderer(), nullptr);
        ASSERT_NE(host.getFiberRenderer(), nullptr);
        EXPECT_EQ(host.getDepthRenderer(), nullptr) << "no ray caster: no depth pre-pass";
        EXPECT_EQ(host.getFiberRenderer()->getBundles().size(), 1u) << "the bundle list handed at creation";
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(viewport[i], view.viewport[i]) << view.width << "x" << view.height << " entry " << i;
        const std::vector<float> image = target.read();
        target.fbo.releasing();
        // The line at mid height across the square, green (direction y).
        const int cx = view.viewport[0] + view.viewport[2] / 2, cy = view.viewport[1] + view.viewport[3] / 2;
        float green = 0, red = 0;
        for (int row = cy - 1; row <= cy + 1; ++row)
        {
            const float* p = image.data() + 4 * (size_t(row) * view.width + cx);
            green = std::max(green, p[1]);
            red = std::max(red, p[0]);
        }
        EXPECT_NEAR(green, 1.0f, 0.02f);
        EXPECT_NEAR(red, 0.0f, 0.02f);
        // Outside the square (left or bottom margin) nothing is drawn.
        const float* margin = image.data() + 4 * (size_t(view.viewport[1] > 0 ? 2 : cy) * view.width +
                                                  (view.viewport[0] > 0 ? 2 : cx));
        EXPECT_EQ(margin[0] + margin[1] + margin[2], 0.0f);
        (*bundle)[0]; // the bundle outlives the hosts of this loop
    }
    (*bundle)[0]->deleteBuffers();
}

namespace
{
/// The diffusion slice program over a quad of half the view's square, with no
/// texture bound: in coordinate mode it samples none (its two samplers only
/// need units of their own).
class BareSlice : public BaseSliceRenderer
{
public:
    BareSlice()
    {
        setVertexShaderPath(":/simple_vert");
        setFragmentShaderPath(":/slicing_frag_diff");
    }

protected:
    void configureTextureUnits() override
    {
        const GLuint program = getSliceShaderProgram()->getProgram();
        glUniform1i(glGetUniformLocation(program, "transferfunction"), 0);
        glUniform1i(glGetUniformLocation(program, "volumetexture"), 1);
    }
};
} // namespace

// The 2D host end to end with a slice pass: the read-back has the view's
// size with -1 wherever the slice shows nothing; with every switch off a frame
// draws and makes nothing; glyphs on make one renderer, in the view's current
// order, whose list follows a resize; another field makes the renderer anew.
TEST_F(GlTest, TheSliceHostReadsBackTheSliceAndDrawsItsGlyphs)
{
    auto dti = fieldOf(4, 4, 1, [](int, int, int) { return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity()); });
    BareSlice slice;
    slice.initialize();
    glm::vec3 p[4] = {{0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}};
    slice.setPlanePos(p[0], p[1], p[2], p[3]);
    const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Renderer2DDTIData host(Renderer2DDTIData::AXIAL, nullptr, scale);
    host.initialize();
    host.setSliceRenderer(&slice);
    host.setDTI(dti.get());
    host.resize(80, 60);

    std::unique_ptr<float[]> coordinates(host.getTexCoorFromFragShader());
    ASSERT_NE(coordinates, nullptr);
    auto at = [&](int x, int y) { return coordinates.get() + 4 * (size_t(y) * 80 + x); };
    EXPECT_EQ(at(2, 30)[0], -1.0f) << "left margin of the square viewport";
    EXPECT_EQ(at(15, 30)[0], -1.0f) << "inside the square, outside the slice";
    EXPECT_NEAR(at(40, 30)[0], 0.5f, 0.03f) << "middle of the slice";
    EXPECT_NEAR(at(40, 30)[1], 0.5f, 0.03f);
    EXPECT_NEAR(at(40, 30)[2], 0.5f, 1e-6f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[2], 60);

    // Every switch off: the frame leaves the target as it was and makes nothing.
    {
        Target target(80, 60);
        host.render();
        const std::vector<float> image = target.read();
        target.fbo.releasing();
        float lit = 0;
        for (float v : image)
            lit += v;
        EXPECT_EQ(lit, 0.0f);
        EXPECT_EQ(host.getSuperquadricRenderer(), nullptr);
        EXPECT_EQ(host.getLineRenderer(), nullptr);
    }

    host.setNeurological();
    host.setFaThreshold(0.1f);
    host.enableSuperquadricRendering(true);
    host.enableLineRendering(true); // no peaks list: no line renderer
    testing::internal::CaptureStdout();
    {
        Target target(80, 60);
        host.render();
        target.fbo.releasing();
    }
    testing::internal::GetCapturedStdout();
    DiffSuperquadricRender* made = host.getSuperquadricRenderer();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(host.getLineRenderer(), nullptr);
    EXPECT_TRUE(made->isNeurological()) << "made in the view's current order";
    EXPECT_FLOAT_EQ(made->getFaThreshold(), 0.1f);
    EXPECT_EQ(made->getGlyphCount(), 16u);
    const uint32_t wide = made->getLargestHitCount();

    // A smaller view: the next read-back and glyph list follow its size.
    host.resize(40, 40);
    {
        Target target(40, 40);
        host.render();
        target.fbo.releasing();
    }
    EXPECT_EQ(made->getGlyphCount(), 16u);
    EXPECT_LT(made->getLargestHitCount(), wide) << "fewer pixels per voxel";
    std::unique_ptr<float[]> small(host.getTexCoorFromFragShader());
    EXPECT_NEAR(small[4 * (20 * 40 + 20)], 0.5f, 0.05f);

    // Another field: the renderer is made anew from it.
    auto other = fieldOf(2, 2, 1, [](int, int, int) { return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity()); });
    host.setDTI(other.get());
    {
        Target target(40, 40);
        host.render();
        target.fbo.releasing();
    }
    ASSERT_NE(host.getSuperquadricRenderer(), nullptr);
    EXPECT_EQ(host.getSuperquadricRenderer()->getDTI(), other.get());
    EXPECT_EQ(host.getSuperquadricRenderer()->getGlyphCount(), 4u);
}

// No acquisition carries a peaks list: the line glyphs never initialize, and
// each draw only says so and tries again.
TEST_F(GlTest, LineGlyphsWithoutAPeaksListStayIdle)
{
    static const tensortest::Scheme scheme = tensortest::makeScheme(2, 12, 1000.0f);
    const auto series = tensortest::makeSeries(scheme, 2, 2, 1, [](int, int, int, double&) {
        return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity());
    });
    std::unique_ptr<felnDiffAcquisition> acquisition = series.acquisition();
    ASSERT_EQ(acquisition->getPeaksList(), nullptr);
    auto dti = fieldOf(2, 2, 1, [](int, int, int) { return makeTensor(1.7e-3, 0.3e-3, 0.3e-3, Eigen::Matrix3d::Identity()); });
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    DiffLines2DRender lines(dti.get(), acquisition.get(), DiffLines2DRender::AXIAL, scale);
    lines.initialize();
    EXPECT_FALSE(lines.isInitialized());
    for (int frame = 0; frame < 2; ++frame)
    {
        testing::internal::CaptureStderr();
        lines.renderTexCoord();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DiffLinesBaseRender::renderTexCoord ->> It was not initialized!\n");
    }
    EXPECT_TRUE(lines.lineVertices().empty());
}
