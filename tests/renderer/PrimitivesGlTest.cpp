// The drawing primitives on a real context (Mesa llvmpipe under xvfb-run):
// their meshes and instance matrices, the cursors' shapes drawn and read
// back, and the depth rules of their programs against synthetic depth
// textures of a volume (front depth 0.4, back depth 0.6).
#include "GlTestSupport.h"

#include "renderer/GLObject.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"
#include "renderer/primitives/Circle.h"
#include "renderer/primitives/Cylinder.h"
#include "renderer/primitives/FreeLineClosed.h"
#include "renderer/primitives/LineP2P.h"
#include "renderer/primitives/PrimitiveSupport.h"
#include "renderer/primitives/Rectangle_Square.h"
#include "renderer/primitives/Sphere.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using felnPrimitives::normalOf;
using felnPrimitives::positionOf;
using felnPrimitives::texCoordOf;
using gltest::GlTest;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
const glm::vec4 red(1, 0, 0, 1);
const glm::mat4 identity(1.0f);

/// An N x N float target cleared to alpha -1, so that a fragment written
/// with alpha 0 is told apart from no fragment.
struct Target
{
    // Leaves the target bound and cleared, so a test can draw at once. With depth test and
    // blending off, a later fragment replaces an earlier one and its alpha is stored as the shader
    // wrote it.
    explicit Target(int n) : size(n), fbo(n, n, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F)
    {
        clear();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
    }
    /// Binds the target (reading it back unbinds it) and clears it.
    void clear()
    {
        fbo.binding();
        glViewport(0, 0, size, size);
        glClearColor(0, 0, 0, -1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The clear colour belongs to the context, not to this object, so the alpha of -1 must not
    // stay behind for later clears.
    ~Target() { glClearColor(0, 0, 0, 1); }
    void read() { pixels = fbo.getDataFromTextureAttach(0); }
    // Needs an earlier read(), as pixels is null until then. Texels lie row by row with four
    // floats each, row 0 at the bottom: in a target of size 64, (1, 2) starts at float 4 * (2 * 64
    // + 1) = 516.
    glm::vec4 at(int x, int y) const
    {
        const float* p = pixels.get() + 4 * (std::size_t(y) * size + x);
        return glm::vec4(p[0], p[1], p[2], p[3]);
    }
    // The threshold lies between the cleared alpha of -1 and the lowest alpha the tests expect
    // from a fragment, 0.
    bool drawn(int x, int y) const { return at(x, y).a > -0.5f; }
    /// The pixel holding normalized device coordinates (x, y).
    glm::ivec2 pixelOf(float x, float y) const
    {
        // Size 401 and x = 0 give 200.5, so pixel 200; size 64 gives pixel 32. A coordinate of
        // exactly 1 would give `size`, one past the last pixel, so callers stay below it.
        return glm::ivec2(static_cast<int>(std::floor((x + 1) / 2 * size)),
                          static_cast<int>(std::floor((y + 1) / 2 * size)));
    }
    int size;
    felnFrameBufferObject fbo;
    std::unique_ptr<float[]> pixels;
};

/// A size x size GL_R32F texture holding `value` everywhere.
struct DepthTexture
{
    DepthTexture(int size, float value)
    {
        std::vector<float> texels(std::size_t(size) * size, value);
        id = GLTexture::make();
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, size, size, 0, GL_RED, GL_FLOAT, texels.data());
        // The texture has one level. The default minifying filter expects mipmaps and would leave
        // it incomplete; nearest filtering also hands the stored depth to the shader unblended.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    GLTexture id;
};

/// Runs `body` with standard output and error captured; returns the error text.
std::string quietly(const std::function<void()>& body)
{
    // GoogleTest allows one capture of each stream at a time, so `body` must not call quietly() or
    // start a capture itself. Both captures are ended below, though the standard output is thrown
    // away.
    CaptureStdout();
    CaptureStderr();
    body();
    const std::string errors = GetCapturedStderr();
    GetCapturedStdout();
    return errors;
}

// The w of 1 lets translations act. The resulting w is dropped without a division, which suits
// affine matrices but not a perspective projection.
glm::vec3 transformed(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

/// The box the mesh vertices of instance `i` cover in eye space.
template <class Primitive>
void boundsOf(const Primitive& primitive, std::size_t i, glm::vec3& low, glm::vec3& high)
{
    // Starting from an inverted box lets the first vertex set both corners. A mesh without
    // vertices leaves it inverted, and expectBox then fails instead of passing by chance.
    low = glm::vec3(1e9f);
    high = glm::vec3(-1e9f);
    for (const auto& vertex : primitive.getVertices())
    {
        const glm::vec3 p = transformed(primitive.getInstanceMatrix(i), positionOf(vertex));
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
}

/// Within `tolerance`: single-precision turns by 90 degrees leave about 1e-6
/// of the turned length.
void expectBox(glm::vec3 low, glm::vec3 high, glm::vec3 expectedLow, glm::vec3 expectedHigh, const std::string& what,
               float tolerance = 1e-5f)
{
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(low[c], expectedLow[c], tolerance) << what << " axis " << c;
        EXPECT_NEAR(high[c], expectedHigh[c], tolerance) << what << " axis " << c;
    }
}

/// Flattens every vertex onto the plane of window depth `depth` (identity projection).
glm::mat4 flatAtDepth(float depth)
{
    // The scale acts first and removes the shape's own z, then the translation sets it. Depth 0.3
    // becomes z = -0.4, which the default depth range maps back to (-0.4 + 1) / 2 = 0.3.
    return glm::translate(identity, glm::vec3(0, 0, 2 * depth - 1)) * glm::scale(identity, glm::vec3(1, 1, 0));
}

void expectPixel(glm::vec4 actual, glm::vec4 expected, const std::string& what)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], 2e-3f) << what << " channel " << c;
}
} // namespace

TEST_F(GlTest, MeshesHaveTheirCountsAndVertices)
{
    // Circle meshes follow the fill mode given at initialisation.
    struct CircleCase
    {
        Circle::TypeFilled mode;
        unsigned short sides;
        std::size_t vertices;
    };
    // The three modes other than OUTLINE store three vertices per side, so 36 sides give 108 and 5
    // give 15. OUTLINE stores one per side. Vertices are not shared between triangles, hence the
    // indices that simply count up.
    for (const CircleCase& c : {CircleCase{Circle::POINTS, 36, 108}, CircleCase{Circle::FILLED, 4, 12},
                                CircleCase{Circle::OUTLINE, 4, 4}, CircleCase{Circle::WIREFRAME, 5, 15}})
    {
        Circle circle;
        const std::string errors = quietly([&] {
            circle.initializePrimitive(c.mode);
            circle.addFirstCircleSettingResolution(0.04f, c.sides, red);
        });
        // The whole error text is compared, so a second load of the default program or an extra
        // diagnostic fails here too.
        EXPECT_EQ(errors, "Load default shader file.\n");
        // The sizes are asserted rather than expected, because the loop below indexes up to
        // c.vertices and would run past a shorter list.
        ASSERT_EQ(circle.getVertices().size(), c.vertices) << c.mode;
        ASSERT_EQ(circle.getIndices().size(), c.vertices) << c.mode;
        for (std::size_t k = 0; k < c.vertices; ++k)
            EXPECT_EQ(circle.getIndices()[k], k);
    }
    Circle filled;
    quietly([&] {
        filled.initializePrimitive(Circle::FILLED);
        filled.addFirstCircleSettingResolution(1.0f, 4, red);
    });
    const auto& disc = filled.getVertices();
    // Each triangle is stored as centre, rim point, next rim point. With four sides, disc[1] is at
    // 0 degrees and disc[2] at 90, which is (1, 0, 0) with texture coordinates (1, 0.5); disc[11]
    // ends the fourth triangle.
    EXPECT_EQ(positionOf(disc[0]), glm::vec3(0));
    EXPECT_EQ(texCoordOf(disc[0]), glm::vec2(0.5f));
    EXPECT_EQ(positionOf(disc[1]), glm::vec3(0, 1, 0)) << "angle 0 is straight up";
    EXPECT_NEAR(positionOf(disc[2]).x, 1.0f, 1e-6f) << "angles grow clockwise";
    EXPECT_EQ(positionOf(disc[11]), glm::vec3(0, 1, 0)) << "the last triangle closes exactly on the first point";
    EXPECT_NEAR(texCoordOf(disc[2]).x, 1.0f, 1e-6f);
    EXPECT_NEAR(texCoordOf(disc[2]).y, 0.5f, 1e-6f);
    EXPECT_EQ(normalOf(disc[5]), glm::vec3(0, 0, 1));
    Circle ring;
    quietly([&] {
        ring.initializePrimitive(Circle::OUTLINE);
        ring.addFirstCircleSettingResolution(1.0f, 4, red);
    });
    // The same clockwise order from the top as the disc, but without a centre and without
    // repeating the first point, as a line loop closes by itself.
    const glm::vec3 ringPoints[4] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(positionOf(ring.getVertices()[k])[c], ringPoints[k][c], 1e-6f) << "ring point " << k;

    // Spheres: n x a vertices, 6 (a - 1)(n - 1) indices; poles at both ends.
    Sphere sphere;
    ASSERT_TRUE(sphere.makeSphere(24, 24));
    // 24 x 24 gives 576 vertices, and 6 * 23 * 23 gives 3174 indices. The pole checks below use
    // the first and last vertex, so they depend on this size.
    ASSERT_EQ(sphere.getVertices().size(), 576u);
    EXPECT_EQ(sphere.getIndices().size(), 3174u);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(positionOf(sphere.getVertices()[0])[c], glm::vec3(0, -1, 0)[c], 1e-6f);
        EXPECT_NEAR(positionOf(sphere.getVertices()[575])[c], glm::vec3(0, 1, 0)[c], 1e-6f);
    }
    for (const auto& vertex : sphere.getVertices())
        EXPECT_NEAR(glm::length(positionOf(vertex)), 1.0f, 1e-5f);
    Sphere flat;
    ASSERT_TRUE(flat.makeSphere(2, 3));
    // Unequal counts: 2 * 3 = 6 vertices and 6 * 1 * 2 = 12 indices.
    EXPECT_EQ(flat.getVertices().size(), 6u);
    EXPECT_EQ(flat.getIndices().size(), 12u);

    // Cylinders: 4a + 2 vertices in side, bottom and top parts.
    Cylinder cylinder;
    ASSERT_TRUE(cylinder.makeCylinder(24));
    const auto& tube = cylinder.getVertices();
    // With a = 24 the side takes 2 * 24 = 48 vertices and each cap 24 + 1 = 25, together 98. The
    // bottom cap therefore starts at index 48 and the top cap at 48 + 25 = 73, each with its
    // centre first.
    ASSERT_EQ(tube.size(), 98u);
    EXPECT_EQ(cylinder.getIndices().size(), 98u);
    EXPECT_EQ(cylinder.getSideIndexCount(), 48u);
    EXPECT_EQ(cylinder.getCapIndexCount(), 25u);
    EXPECT_EQ(positionOf(tube[0]), glm::vec3(0, 0.5f, 1));
    EXPECT_EQ(texCoordOf(tube[0]), glm::vec2(0, 0));
    EXPECT_EQ(positionOf(tube[1]), glm::vec3(0, -0.5f, 1));
    EXPECT_EQ(texCoordOf(tube[1]), glm::vec2(0, 1));
    // Side points are stored in top and bottom pairs, so the 24th pair starts at index 46. It has
    // the position of the first pair but texture x = 1 instead of 0, so the seam needs its own
    // vertices; 24 points make 23 segments.
    EXPECT_EQ(positionOf(tube[46]), glm::vec3(0, 0.5f, 1)) << "the last side point repeats the first";
    EXPECT_FLOAT_EQ(texCoordOf(tube[46]).x, 1.0f);
    EXPECT_EQ(positionOf(tube[48]), glm::vec3(0, -0.5f, 0)) << "bottom centre";
    EXPECT_EQ(positionOf(tube[73]), glm::vec3(0, 0.5f, 0)) << "top centre";

    // The rectangle: four corners counter-clockwise from the top right.
    Rectangle_Square rectangle;
    rectangle.makeRectangle();
    ASSERT_EQ(rectangle.getVertices().size(), 4u);
    EXPECT_EQ(positionOf(rectangle.getVertices()[2]), glm::vec3(-1, -1, 0));
    EXPECT_EQ(texCoordOf(rectangle.getVertices()[2]), glm::vec2(0, 0));
    EXPECT_NEAR(normalOf(rectangle.getVertices()[0]).z, -1.0f, 0.002f);

    // Meshes that 16-bit indices cannot address are refused, and no instance is added.
    Sphere huge;
    Circle wide;
    Cylinder fine;
    // The counts asked for fit in 16 bits but the resulting meshes do not: 300 * 300 = 90000
    // sphere vertices with 6 * 299 * 299 = 536406 indices, 3 * 30000 = 90000 for the disc, and 4 *
    // 20000 + 2 = 80002 for the cylinder. The totals must be worked out in a wider type before
    // they are compared with the limit.
    std::string errors = quietly([&] {
        huge.initializePrimitive();
        huge.addFirstSphereCustomized(1.0f, 300, 300, red);
        wide.initializePrimitive(Circle::FILLED);
        wide.addFirstCircleSettingResolution(1.0f, 30000, red);
        fine.addCylindersDefaultForAll(2, 1.0f, 1.0f, 20000, red);
    });
    EXPECT_NE(errors.find("The sphere would need 90000 vertices and 536406 indices"), std::string::npos) << errors;
    EXPECT_NE(errors.find("The circle disc would need 90000 vertices"), std::string::npos) << errors;
    EXPECT_NE(errors.find("The cylinder would need 80002 vertices"), std::string::npos) << errors;
    // A refused mesh must leave no instance behind, or a later draw would have an instance with no
    // geometry for it.
    EXPECT_EQ(huge.getInstanceCount(), 0u);
    EXPECT_EQ(wide.getInstanceCount(), 0u);
    EXPECT_EQ(fine.getInstanceCount(), 0u);
}

TEST_F(GlTest, InstanceMatricesPlaceScaleAndTurnEachInstance)
{
    // The 2D cursor's cross: four bars of half-width 0.05 and half-height 0.01.
    Rectangle_Square cross;
    EXPECT_EQ(quietly([&] { cross.addRectanglesDefaultForAll(4, 0.05f, 0.01f, red); }),
              "Load default shader file (Rectangle_Square).\n");
    ASSERT_EQ(cross.getInstanceCount(), 4u);
    // The distance of 0.09 with a half-width of 0.05 makes each bar run from 0.04 to 0.14 from the
    // centre, which leaves the middle of the cross open.
    cross.setInitialPositionForEach(0, glm::vec3(-0.09f, 0, 0));
    cross.setInitialPositionForEach(1, glm::vec3(0.09f, 0, 0));
    cross.setInitialPositionForEach(2, glm::vec3(0, 0.09f, 0));
    cross.setInitialPositionForEach(3, glm::vec3(0, -0.09f, 0));
    // The turn must act before the move. The other way round, a 90 degree turn would carry the
    // upper bar from (0, 0.09) to (-0.09, 0), on top of the left one.
    cross.setInitialRotateForEach(2, glm::vec3(0, 0, 90));
    cross.setInitialRotateForEach(3, glm::vec3(0, 0, 90));
    glm::vec3 low, high;
    boundsOf(cross, 1, low, high);
    expectBox(low, high, {0.04f, -0.01f, 0}, {0.14f, 0.01f, 0}, "right bar");
    boundsOf(cross, 2, low, high);
    expectBox(low, high, {-0.01f, 0.04f, 0}, {0.01f, 0.14f, 0}, "upper bar, turned");
    // Index 4 is one past the last bar. Besides the message, the call must change nothing, which
    // the box of the last bar shows next.
    EXPECT_EQ(quietly([&] { cross.setInitialPositionForEach(4, glm::vec3(9)); }), "Index out of range.\n");
    boundsOf(cross, 3, low, high);
    expectBox(low, high, {-0.01f, -0.14f, 0}, {0.01f, -0.04f, 0}, "lower bar unchanged");
    // A second call resets positions and rotations.
    quietly([&] { cross.addRectanglesDefaultForAll(4, 0.05f, 0.01f, red); });
    boundsOf(cross, 2, low, high);
    expectBox(low, high, {-0.05f, -0.01f, 0}, {0.05f, 0.01f, 0}, "reset bar");
    // A count of zero is valid and empties the set rather than keeping the earlier four bars.
    quietly([&] { cross.addRectanglesDefaultForAll(0, 0.05f, 0.01f, red); });
    EXPECT_EQ(cross.getInstanceCount(), 0u);

    // Circle: the initial position, then the common translation, then the view.
    Circle circle;
    quietly([&] {
        circle.initializePrimitive(Circle::OUTLINE);
        circle.addFirstCircleSettingResolution(0.04f, 36, red);
        circle.addFirstCircleSettingResolution(0.5f, 8, red); // a second instance keeps the first mesh
    });
    // The second call asked for 8 sides, but instances share one mesh, so the 36 points of the
    // first call stay.
    EXPECT_EQ(circle.getVertices().size(), 36u);
    circle.setInitialPositionForAll(glm::vec3(0.5f, 0, 0));
    circle.setTranslateForAll(glm::vec3(0, 0.25f, 0));
    // The mesh origin shows the translations alone: 0.5 along x from the initial position and 0.25
    // along y from the common one. Measuring the rim from that point then isolates the radius,
    // which must still be 0.04 although the second instance has 0.5.
    const glm::vec3 origin = transformed(circle.getInstanceMatrix(0), glm::vec3(0));
    EXPECT_NEAR(glm::length(origin - glm::vec3(0.5f, 0.25f, 0)), 0.0f, 1e-6f);
    for (const auto& vertex : circle.getVertices())
        EXPECT_NEAR(glm::length(transformed(circle.getInstanceMatrix(0), positionOf(vertex)) - origin), 0.04f, 1e-6f);
    const glm::mat4 view = glm::translate(identity, glm::vec3(0, 0, -3));
    circle.setGlobalTransformations(identity, view);
    // Instance 1 is read here to show that the view reaches instances after the first; its own z
    // is 0, so the view's -3 is what remains.
    EXPECT_NEAR(transformed(circle.getInstanceMatrix(1), glm::vec3(0)).z, -3.0f, 1e-6f);

    // The 3D cursor's cross arm along x: from 0.02 to 0.08, radius 0.01.
    Cylinder arms;
    quietly([&] { arms.addCylindersDefaultForAll(6, 0.01f, 0.06f, 24, red); });
    // The unit cylinder stands along y from -0.5 to 0.5. A height of 0.06 makes that 0.03 either
    // way, the turn lays it along x, and the move to 0.05 gives 0.02 to 0.08.
    arms.setInitialPositionForEach(1, glm::vec3(0.05f, 0, 0));
    arms.setInitialRotateForEach(1, glm::vec3(0, 0, 90));
    boundsOf(arms, 1, low, high);
    // 23 segments around: the far side of the tube reaches 0.01 cos(pi / 23).
    expectBox(low, high, {0.02f, -0.01f, -0.01f}, {0.08f, 0.01f, 0.01f}, "arm along x", 1e-4f);
    // The box above needs its wider tolerance for the round section: 0.01 cos(pi / 23) falls about
    // 0.00009 short of 0.01. The ends along the axis do not depend on the segments, so x is held
    // to the tighter limit.
    EXPECT_NEAR(low.x, 0.02f, 1e-5f);
    EXPECT_NEAR(high.x, 0.08f, 1e-5f);
    // One index just past the six arms and one below zero: -1 must be refused whether it is
    // compared as a signed number or as the huge unsigned one it converts to.
    for (int bad : {6, -1})
    {
        EXPECT_EQ(quietly([&] { arms.setInitialRotateForEach(bad, glm::vec3(90, 0, 0)); }), "Index out of range.\n");
        EXPECT_EQ(quietly([&] { arms.setInitialPositionForEach(bad, glm::vec3(1)); }), "Index out of range.\n");
    }
    // A larger count later: the new instances get their own streams.
    quietly([&] { arms.addCylindersDefaultForAll(9, 0.01f, 0.06f, 24, red); });
    EXPECT_EQ(arms.getInstanceCount(), 9u);

    // Sphere of radius 0.01 moved to t.
    Sphere ball;
    quietly([&] {
        ball.initializePrimitive();
        ball.addFirstSphereCustomized(0.01f, 24, 24, red);
        ball.addFirstSphereCustomized(0.02f, 8, 8, red);
    });
    EXPECT_EQ(ball.getVertices().size(), 576u) << "the first mesh serves the second sphere";
    const glm::vec3 t(0.3f, -0.2f, 0.1f);
    ball.setTranslateForAll(t);
    for (const auto& vertex : ball.getVertices())
    {
        // The mesh has unit radius, so the distance from the moved centre is the instance's scale.
        // Both instances are measured on the same vertices and must keep their own radii, 0.01 and
        // 0.02.
        EXPECT_NEAR(glm::length(transformed(ball.getInstanceMatrix(0), positionOf(vertex)) - t), 0.01f, 1e-6f);
        EXPECT_NEAR(glm::length(transformed(ball.getInstanceMatrix(1), positionOf(vertex)) - t), 0.02f, 1e-6f);
    }
}

TEST_F(GlTest, TheTwoDCursorCrossIsDrawnWithAnEmptyCentre)
{
    // An odd size puts a pixel centre exactly on coordinate 0, so the cross lies evenly about
    // pixel 200.
    Target target(401);
    Rectangle_Square cross;
    quietly([&] { cross.addRectanglesDefaultForAll(4, 0.05f, 0.01f, red); });
    const glm::vec3 places[4] = {{-0.09f, 0, 0}, {0.09f, 0, 0}, {0, 0.09f, 0}, {0, -0.09f, 0}};
    for (unsigned int i = 0; i < 4; ++i)
        cross.setInitialPositionForEach(i, places[i]);
    cross.setInitialRotateForEach(2, glm::vec3(0, 0, 90));
    cross.setInitialRotateForEach(3, glm::vec3(0, 0, 90));
    for (glm::vec3 position : {glm::vec3(0), glm::vec3(0.5f, -0.25f, 0)})
    {
        // Also binds the target again, which the second round needs because read() unbound it at
        // the end of the first.
        target.clear();
        ASSERT_TRUE(cross.bindingRender());
        cross.setIDTextureActivated(0);
        cross.setTranslateForAll(position);
        cross.setGlobalTransformations(identity, identity);
        cross.geometryRender(Rectangle_Square::FILLED);
        cross.releasingRender();
        target.read();
        // A pixel is inside a bar when its centre lies half a pixel inside
        // the bar's edges, outside when half a pixel beyond them.
        const float pixel = 2.0f / target.size;
        // A positive margin shrinks the bars and a negative one grows them. Pixels that are in the
        // grown bars but not in the shrunken ones lie on an edge, where rasterisation may go
        // either way, and the loop below leaves them unchecked.
        auto barAt = [&](float x, float y, float margin) {
            const float dx = std::fabs(x - position.x), dy = std::fabs(y - position.y);
            const bool horizontal = dx >= 0.04f + margin && dx <= 0.14f - margin && dy <= 0.01f - margin;
            const bool vertical = dy >= 0.04f + margin && dy <= 0.14f - margin && dx <= 0.01f - margin;
            return horizontal || vertical;
        };
        int inside = 0;
        for (int py = 0; py < target.size; ++py)
            for (int px = 0; px < target.size; ++px)
            {
                const float x = (px + 0.5f) * pixel - 1, y = (py + 0.5f) * pixel - 1;
                const glm::vec4 p = target.at(px, py);
                if (barAt(x, y, pixel / 2))
                {
                    ++inside;
                    ASSERT_EQ(p, red) << "bar pixel " << px << ", " << py;
                }
                else if (!barAt(x, y, -pixel / 2))
                {
                    ASSERT_FALSE(target.drawn(px, py)) << "pixel " << px << ", " << py << " off the cross";
                }
            }
        // Keeps the loop from passing with hardly a pixel tested. The half-pixel margin leaves
        // about 19 x 3 pixels in each bar, well above the 35 asked for.
        EXPECT_GT(inside, 4 * 35) << "four bars of about 20 x 4 pixels";
        const glm::ivec2 centre = target.pixelOf(position.x, position.y);
        EXPECT_FALSE(target.drawn(centre.x, centre.y)) << "the centre stays empty";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, PrimitivesShareTheirDefaultProgramWhileOneOfThemLives)
{
    // The program a primitive draws with, as GL has it bound while it draws.
    auto programOf = [](Circle& circle) {
        GLint program = 0;
        // The query must stand between binding and release. If binding fails, the result stays 0,
        // which the assertion on the first program catches.
        if (circle.bindingRender())
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        circle.releasingRender();
        return static_cast<GLuint>(program);
    };
    // Held by pointer so that each circle can be destroyed in the middle of the test, which is
    // what the life of the shared program depends on.
    auto first = std::make_unique<Circle>();
    auto second = std::make_unique<Circle>();
    quietly([&] {
        first->initializePrimitive(Circle::POINTS);
        first->addFirstCircleSettingResolution(0.04f, 36, red);
        second->initializePrimitive(Circle::POINTS);
        second->addFirstCircleSettingResolution(0.04f, 36, red);
    });
    const GLuint program = programOf(*first);
    ASSERT_NE(program, 0u);
    EXPECT_EQ(programOf(*second), program) << "one linked program for both";

    // The first one gone, the second still draws with it.
    first.reset();
    // Checked before drawing, as the first circle's destructor must not have deleted a program
    // that the second still uses.
    ASSERT_TRUE(glIsProgram(program));
    Target target(401);
    second->setInitialPositionForAll(glm::vec3(0));
    ASSERT_TRUE(second->bindingRender());
    second->setIDTextureActivated(0);
    second->setTranslateForAll(glm::vec3(0));
    second->setGlobalTransformations(identity, identity);
    second->primitiveRender();
    second->releasingRender();
    target.read();
    // In POINTS mode the centre vertex of each triangle is drawn as a dot as well, so the middle
    // pixel must be covered.
    const glm::ivec2 centre = target.pixelOf(0, 0);
    EXPECT_TRUE(target.drawn(centre.x, centre.y));
    EXPECT_EQ(target.at(centre.x, centre.y), red);

    // The last one gone, so is the program; a new primitive links a new one.
    second.reset();
    // GL keeps a deleted program alive while it is current, and glIsProgram would then still be
    // true. This check therefore also needs releasingRender() to have left the program unbound.
    EXPECT_FALSE(glIsProgram(program));
    Circle third;
    quietly([&] {
        third.initializePrimitive(Circle::POINTS);
        third.addFirstCircleSettingResolution(0.04f, 36, red);
    });
    // The new program is not compared with the old number, since GL may hand out a freed name
    // again; being a live program is what counts.
    const GLuint another = programOf(third);
    EXPECT_NE(another, 0u);
    EXPECT_TRUE(glIsProgram(another));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, TheTwoDCursorRadiusIsARingOfDots)
{
    Target target(401);
    Circle dots;
    quietly([&] {
        dots.initializePrimitive(Circle::POINTS);
        dots.addFirstCircleSettingResolution(0.04f, 36, red);
    });
    dots.setInitialPositionForAll(glm::vec3(0));
    ASSERT_TRUE(dots.bindingRender());
    dots.setIDTextureActivated(0);
    dots.setTranslateForAll(glm::vec3(0));
    dots.setGlobalTransformations(identity, identity);
    dots.primitiveRender();
    dots.releasingRender();
    target.read();
    const glm::ivec2 centre = target.pixelOf(0, 0);
    // The radius of 0.04 is 0.04 * 401 / 2 = 8.02 pixels, so this is pixel row 208 above the
    // centre row 200.
    const glm::ivec2 top = target.pixelOf(0, 0.04f);
    EXPECT_TRUE(target.drawn(centre.x, centre.y)) << "a dot at the centre";
    EXPECT_TRUE(target.drawn(top.x, top.y)) << "the first dot straight above";
    const float radius = 0.04f * target.size / 2;
    int rim = 0;
    for (int py = 0; py < target.size; ++py)
        for (int px = 0; px < target.size; ++px)
            if (target.drawn(px, py))
            {
                EXPECT_EQ(target.at(px, py), red);
                const float d = std::hypot(px - centre.x, py - centre.y);
                // Leaves out the centre dot, which is at distance 0. The rim dots are about 8
                // pixels away, give or take the rounding to whole pixels that the tolerance of 1.5
                // allows for.
                if (d > 0.5f)
                {
                    ++rim;
                    EXPECT_NEAR(d, radius, 1.5f) << "dot at " << px << ", " << py;
                }
            }
    EXPECT_GE(rim, 30) << "36 dots, a few sharing a pixel";
    // A rim point belongs to two triangles and is drawn twice, but both times on the same pixel.
    // More than 36 pixels would mean dots larger than one pixel or points in the wrong place.
    EXPECT_LE(rim, 36);
}

namespace
{
// One row of a depth table: where the fragment lies, which depth textures the program gets, and
// the exact colour it must write. The row is handed to the draw callback, which turns `depth` into
// geometry.
struct DepthCase
{
    const char* what;
    float depth; ///< window depth of the drawn fragment
    bool back;   ///< back depth texture given too
    glm::vec4 expected;
};

/// Front depth 0.4, back depth 0.6; instance colour red with alpha 0.5.
const glm::vec4 halfRed(1, 0, 0, 0.5f);

// `draw` gets a bound, cleared target and must draw over its centre and leave the target bound.
// Assertions inside the callback end just the callback; the empty centre pixel then fails here.
void expectDepthCases(const char* program, const std::vector<DepthCase>& cases,
                      const std::function<void(const DepthCase&, GLuint front, GLuint back)>& draw)
{
    for (const DepthCase& c : cases)
    {
        Target target(64);
        // With these two depths, 0.3 lies in front of the volume, 0.5 inside it and 0.7 behind it.
        // A back texture of 0 stands for none and leaves the back rule off.
        DepthTexture front(64, 0.4f), back(64, 0.6f);
        draw(c, front.id, c.back ? back.id : 0);
        target.read();
        const glm::ivec2 centre = target.pixelOf(0, 0);
        // Some cases expect alpha 0, so a written but invisible fragment must be told from a
        // missing one before colours are compared. A failure here returns from the helper and
        // skips the cases left in the table.
        ASSERT_TRUE(target.drawn(centre.x, centre.y)) << program << ": " << c.what;
        expectPixel(target.at(centre.x, centre.y), c.expected, std::string(program) + ": " + c.what);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << program << ": " << c.what;
    }
}

// Hidden behind the visible surface with the front depth alone; with both,
// opaque in front, green and fading inside, faint blue behind.
const std::vector<DepthCase> kHidingRules = {
    {"front only, in front", 0.3f, false, halfRed},
    {"front only, behind the surface", 0.5f, false, {1, 0, 0, 0}},
    {"both, in front", 0.3f, true, {1, 0, 0, 1}},
    {"both, inside", 0.5f, true, {0, 1, 0, 0.2f / (20 * 0.1f)}},
    {"both, behind", 0.7f, true, {0, 0, 1, 0.1f}},
};
} // namespace

TEST_F(GlTest, LineSegmentsFadeAgainstTheVolumeDepth)
{
    // For the inside case the alpha works out as 0.2 / (20 * 0.1) = 0.1, where 0.2 is the distance
    // between the two depths and 0.1 is how far the fragment at 0.5 lies past the front one at
    // 0.4.
    expectDepthCases("LineP2P", kHidingRules, [](const DepthCase& c, GLuint front, GLuint back) {
        LineP2P lines;
        quietly([&] { lines.initializePrimitive(); });
        // The inverse of the window mapping: depth 0.7 needs z = 0.4. Both matrices are identity,
        // so the z given to the end points is the one that is drawn.
        const float z = 2 * c.depth - 1;
        lines.addLineP2P(glm::vec3(-0.5f, 0.0f, z), glm::vec3(0.5f, 0.0f, z), halfRed, true);
        // Rasterise the segment through the centre pixel row.
        lines.setTranslateForEach(0, glm::vec3(0, 1.0f / 64, 0));
        ASSERT_TRUE(lines.bindingRender());
        lines.setIDTextureActivated(0);
        lines.setGlobalTransformations(identity, identity);
        lines.setDepthTexture(front);
        lines.setDepthBackTexture(back);
        lines.primitiveRender();
        lines.releasingRender();
    });
}

TEST_F(GlTest, LineSegmentsKeepTheirIndicesColoursAndVisibility)
{
    Target target(64);
    LineP2P lines;
    // Called before there is a program or a line, to show that the empty set is reported with its
    // own message and not as a bad index.
    EXPECT_EQ(quietly([&] { lines.setTranslateForEach(0, glm::vec3(0)); }), "There are no lines created.\n");
    EXPECT_EQ(quietly([&] { lines.initializePrimitive(); }), "Load default shader file (LineP2P).\n");
    // Half a pixel in a target of 64, where a pixel is 2 / 64 high. Lines at this height run
    // through the centres of row 32; at y = 0 they would lie on the border between two rows.
    const float row = 1.0f / 64;
    lines.addLineP2P(glm::vec3(-0.9f, row, 0), glm::vec3(-0.1f, row, 0), red, true);
    lines.addLineP2P(glm::vec3(0.1f, row, 0), glm::vec3(0.9f, row, 0), glm::vec4(0, 0, 1, 1), false);
    // Starts half the target lower than the others, so that moving it later can be seen in two
    // places: its new row gains pixels and its old row stays empty.
    lines.addLineP2P(glm::vec3(0.1f, -0.5f + row, 0), glm::vec3(0.9f, -0.5f + row, 0), glm::vec4(0, 1, 0, 1), true);
    ASSERT_EQ(lines.getIndices().size(), 6u);
    for (unsigned int k = 0; k < 6; ++k)
        EXPECT_EQ(lines.getIndices()[k], k) << "segment i uses indices 2i and 2i + 1";
    // Index 3 is one past the three segments. The move of (1, 1, 1) must reach none of them, as
    // the pixel checks below would show.
    EXPECT_EQ(quietly([&] { lines.setTranslateForEach(3, glm::vec3(1)); }), "Index out of range.\n");
    lines.setTranslateForEach(2, glm::vec3(0, 0.5f, 0)); // the third segment onto the first row, to the right
    ASSERT_TRUE(lines.bindingRender());
    lines.setIDTextureActivated(0);
    lines.setGlobalTransformations(identity, identity);
    lines.primitiveRender();
    lines.releasingRender();
    target.read();
    // These are pixels (16, 32) and (48, 32), each well inside its segment and away from the ends,
    // where the last pixel of a line may be left out.
    const glm::ivec2 left = target.pixelOf(-0.5f, row), right = target.pixelOf(0.5f, row);
    expectPixel(target.at(left.x, left.y), red, "first segment");
    // The disabled blue segment is drawn with alpha 0, then the third one over it.
    expectPixel(target.at(right.x, right.y), glm::vec4(0, 1, 0, 1), "third segment, moved");
    const glm::ivec2 old = target.pixelOf(0.5f, -0.5f + row);
    EXPECT_FALSE(target.drawn(old.x, old.y)) << "the moved segment left its old row";

    // Creating it binds and clears a new target, so the next draw does not go to the first one. It
    // has the same size, which lets the pixel `left` be used again.
    Target second(64);
    LineP2P hidden;
    quietly([&] { hidden.initializePrimitive(); });
    hidden.addLineP2P(glm::vec3(-0.9f, row, 0), glm::vec3(0.9f, row, 0), red, false);
    // No transformation is set for this line, so the pixel check also holds the default matrices
    // to leaving the coordinates as they are.
    ASSERT_TRUE(hidden.bindingRender());
    hidden.primitiveRender();
    hidden.releasingRender();
    second.read();
    expectPixel(second.at(left.x, left.y), glm::vec4(1, 0, 0, 0), "disabled segment: alpha 0");
}

TEST_F(GlTest, InstancedProgramsApplyTheirDepthRules)
{
    // Builds the draw callback for one program, where null means the sphere's default. The pointer
    // is captured without ownership, so the program must live until the depth cases have run.
    auto flatSphere = [](felnManagementShader* program) {
        return [program](const DepthCase& c, GLuint front, GLuint back) {
            Sphere sphere;
            if (program != nullptr)
            {
                // Comes before initializePrimitive(), which loads the default program when none
                // has been given.
                ASSERT_TRUE(sphere.setShaderProgram(program));
            }
            quietly([&] {
                sphere.initializePrimitive();
                sphere.addFirstSphereCustomized(0.5f, 12, 12, glm::vec4(1, 0, 0, 1));
            });
            ASSERT_TRUE(sphere.bindingRender());
            sphere.setIDTextureActivated(2);
            sphere.setTranslateForAll(glm::vec3(0));
            // Flattening puts front and back of the sphere at the same depth. It does not matter
            // which of them is drawn last, and the depth in the expected alpha is exact.
            sphere.setGlobalTransformations(identity, flatAtDepth(c.depth));
            sphere.setDepthTexture(front);
            sphere.setDepthTextureBack(back);
            sphere.primitiveRender(Sphere::FILLED);
            sphere.releasingRender();
        };
    };
    const glm::vec4 opaqueRed(1, 0, 0, 1);

    // The default sphere program: hidden behind the surface, pink inside.
    expectDepthCases("primitive_object_v2", {{"front only, in front", 0.3f, false, opaqueRed},
                                             {"front only, behind the surface", 0.5f, false, {1, 0, 0, 0}},
                                             {"both, inside", 0.5f, true, {1, 0, 0.5f, 0.1f}},
                                             {"both, behind", 0.7f, true, {0, 0, 1, 0.1f}}},
                     flatSphere(nullptr));

    // The cursors' program: behind the surface a fragment turns green and
    // fades with the depth behind it, (1 - F) / (20 (z - F)).
    std::unique_ptr<felnManagementShader> cursorProgram;
    quietly([&] { cursorProgram = felnPrimitives::linkProgram(":/primitive_object_vert", ":/primitive_object_frag"); });
    // A null program would make the callback fall back to the sphere's default, and the table
    // below would test the wrong rules.
    ASSERT_NE(cursorProgram, nullptr);
    // With the front depth alone, F = 0.4 and z = 0.5 give 0.6 / (20 * 0.1) = 0.3. With both
    // textures the same fragment is expected at 0.1, which is what 0.2 / 2 gives when the back
    // depth 0.6 takes the place of 1.
    expectDepthCases("primitive_object", {{"front only, in front", 0.3f, false, opaqueRed},
                                          {"front only, behind the surface", 0.5f, false, {0, 1, 0, 0.6f / 2.0f}},
                                          {"both, inside", 0.5f, true, {0, 1, 0, 0.1f}},
                                          {"both, behind", 0.7f, true, {0, 0, 1, 0.1f}}},
                     flatSphere(cursorProgram.get()));

    // The cylinder's default program, with a colour of alpha 0.5.
    expectDepthCases("geometry", kHidingRules, [](const DepthCase& c, GLuint front, GLuint back) {
        Cylinder cylinder;
        // The flattened tube covers a square of half-width 0.5 about the centre. The colour's
        // alpha of 0.5 tells two rules apart: in front it is kept with the front texture alone,
        // but becomes 1 with both.
        quietly([&] { cylinder.addCylindersDefaultForAll(1, 0.5f, 1.0f, 24, halfRed); });
        ASSERT_TRUE(cylinder.bindingRender());
        cylinder.setIDTextureActivated(1);
        cylinder.setTranslateForAll(glm::vec3(0));
        cylinder.setGlobalTransformations(identity, flatAtDepth(c.depth));
        cylinder.setDepthTexture(front);
        cylinder.setDepthTextureBack(back);
        cylinder.geometryRender(ModeTypeFilled::FILLED);
        cylinder.releasingRender();
    });
}

TEST_F(GlTest, SphereEnableValuesComeFromTheAlpha)
{
    Target target(64);
    Sphere spheres;
    quietly([&] {
        spheres.initializePrimitive();
        // The three alphas lie below, at and above 1 and are expected as enable values 0, 1 and 2.
        // The fraction of 0.5 is lost, and the colour's own alpha then becomes 0 as well.
        spheres.addFirstSphereCustomized(0.2f, 12, 12, glm::vec4(1, 0, 0, 0.5f));
        spheres.addFirstSphereCustomized(0.2f, 12, 12, glm::vec4(0, 1, 0, 1.0f));
        spheres.addFirstSphereCustomized(0.2f, 12, 12, glm::vec4(0, 0, 1, 2.0f));
    });
    // Depth 0 never turns the depth rules on.
    spheres.setDepthTexture(0);
    spheres.setDepthTextureBack(0);
    EXPECT_FALSE(spheres.isFrontDepthOn());
    EXPECT_FALSE(spheres.isBackDepthOn());
    ASSERT_TRUE(spheres.bindingRender());
    spheres.setGlobalTransformations(identity, glm::scale(identity, glm::vec3(1, 1, 0.1f)));
    spheres.primitiveRender(Sphere::FILLED);
    spheres.releasingRender();
    ASSERT_EQ(spheres.getFrameEnables(), (std::vector<GLint>{0, 1, 2}));
    EXPECT_EQ(spheres.getFrameColours()[0].a, 0.0f);
    EXPECT_EQ(spheres.getFrameColours()[1].a, 1.0f);
    EXPECT_EQ(spheres.getFrameColours()[2].a, 2.0f);
    target.read();
    // All three lie on each other; the last one drawn shows, with its alpha.
    const glm::ivec2 centre = target.pixelOf(0, 0);
    // The float target does not clamp, so an alpha of 2 can be read back as it was written.
    expectPixel(target.at(centre.x, centre.y), glm::vec4(0, 0, 1, 2.0f), "sphere of alpha 2");

    // Alone, the sphere of alpha 0.5 is drawn invisible.
    Target alone(64);
    Sphere faint;
    quietly([&] {
        faint.initializePrimitive();
        faint.addFirstSphereCustomized(0.2f, 12, 12, glm::vec4(1, 0, 0, 0.5f));
    });
    ASSERT_TRUE(faint.bindingRender());
    faint.setGlobalTransformations(identity, glm::scale(identity, glm::vec3(1, 1, 0.1f)));
    faint.primitiveRender(Sphere::FILLED);
    faint.releasingRender();
    alone.read();
    // Exactly 0 and not the cleared -1: the sphere was rasterised and wrote an invisible colour,
    // rather than being skipped.
    EXPECT_EQ(alone.at(centre.x, centre.y).a, 0.0f);
}

TEST_F(GlTest, ClosedOutlinesAreLineLoopsOfAnyLength)
{
    FreeLineClosed outlines;
    // Removing from an empty set must report it and leave the count at 0, not wrap below it.
    EXPECT_EQ(quietly([&] { outlines.removeLastFreeLineClosed(); }), "Não existem linhas para remover.\n");
    EXPECT_EQ(outlines.getOutlineCount(), 0u);
    EXPECT_FALSE(outlines.setShaderProgram(nullptr));
    EXPECT_EQ(quietly([&] { outlines.initializePrimitive(); }), "Load default shader file.\n");
    ASSERT_TRUE(outlines.isReady());

    std::vector<glm::vec3> ten, twenty;
    for (int i = 0; i < 10; ++i)
        ten.emplace_back(0.1f * i, 0, 0);
    for (int i = 0; i < 20; ++i)
        twenty.emplace_back(0, 0.05f * i, 0);
    outlines.addFreeLineClosed(ten, red);
    outlines.addFreeLineClosed(twenty, red);
    EXPECT_EQ(outlines.getVertexCount(), 30u);
    // Takes away the twenty points of the newest outline and keeps the older ten. The index list
    // must shrink with the vertices, or it would point past their end.
    outlines.removeLastFreeLineClosed();
    ASSERT_EQ(outlines.getVertexCount(), 10u);
    ASSERT_EQ(outlines.getIndices().size(), 10u);
    for (unsigned int k = 0; k < 10; ++k)
        EXPECT_EQ(outlines.getIndices()[k], k);
    outlines.removeLastFreeLineClosed();
    EXPECT_TRUE(outlines.getVertices().empty());
    EXPECT_TRUE(outlines.getIndices().empty());

    // A hand-drawn outline longer than 16-bit indices address: 70000 points on
    // a circle of radius 0.5, drawn closed; the square outline beside it is
    // drawn in its own colour.
    std::vector<glm::vec3> circle;
    for (int i = 0; i < 70000; ++i)
    {
        // i stops at 69999, so the first point is not repeated and the last edge, from the final
        // point back to the first, is left to the line loop.
        const double a = 2 * M_PI * i / 70000.0;
        circle.emplace_back(static_cast<float>(0.5 * std::cos(a)), static_cast<float>(0.5 * std::sin(a)), 0.0f);
    }
    outlines.addFreeLineClosed(circle, red);
    outlines.addFreeLineClosed({{-0.9f, -0.9f, 0}, {-0.7f, -0.9f, 0}, {-0.7f, -0.7f, 0}, {-0.9f, -0.7f, 0}},
                               glm::vec4(0, 1, 0, 1));
    outlines.addFreeLineClosed({{0.9f, 0.9f, 0}}, glm::vec4(0, 0, 1, 1)); // one point: a loop that shows nothing
    // 70000 + 4 + 1 points. The last index, 70004, does not fit in 16 bits, so a narrower index
    // type would show up in the next check.
    ASSERT_EQ(outlines.getVertexCount(), 70005u);
    EXPECT_EQ(outlines.getIndices().back(), 70004u);

    Target target(201);
    ASSERT_TRUE(outlines.bindingRender());
    outlines.setIDTextureActivated(0);
    outlines.setGlobalTransformations(identity, identity);
    outlines.geometryRender();
    outlines.releasingRender();
    target.read();
    int onCircle = 0, inside = 0;
    for (int py = 0; py < 201; ++py)
        for (int px = 0; px < 201; ++px)
        {
            if (!target.drawn(px, py))
                continue;
            // Maps a pixel centre back to coordinates; 201 / 2 = 100.5 pixels make one unit, so
            // the band of 0.02 is about two pixels wide. The square's nearest corner is 0.99 from
            // the origin and counts neither as circle nor as inside.
            const float x = (px + 0.5f) / 100.5f - 1, y = (py + 0.5f) / 100.5f - 1;
            const float d = std::hypot(x, y);
            if (std::fabs(d - 0.5f) < 0.02f)
            {
                ++onCircle;
                EXPECT_EQ(target.at(px, py), red);
            }
            else if (d < 0.45f)
                ++inside;
        }
    // A line one pixel wide takes one pixel per step along its steeper axis, which gives about 284
    // for this radius, a little less than the length of the curve.
    EXPECT_GT(onCircle, 250) << "the whole circle, about 2 pi 50 pixels";
    EXPECT_EQ(inside, 0) << "a loop, not a filled shape";
    // The square's closing edge, from its last point back to its first.
    const glm::ivec2 closing = target.pixelOf(-0.9f, -0.8f);
    bool closingDrawn = false;
    // The edge at x = -0.9 falls at 0.05 * 201 = 10.05, close to the border between two columns,
    // so the neighbours are accepted too.
    for (int dx = -1; dx <= 1; ++dx)
        closingDrawn = closingDrawn || target.at(closing.x + dx, closing.y) == glm::vec4(0, 1, 0, 1);
    EXPECT_TRUE(closingDrawn);
    const glm::ivec2 single = target.pixelOf(0.9f, 0.9f);
    EXPECT_FALSE(target.drawn(single.x, single.y));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, ProgramsThatDoNotLinkDrawNothing)
{
    std::unique_ptr<felnManagementShader> failed;
    const std::string errors = quietly([&] { failed = felnPrimitives::linkProgram(":/test_fill_vert", ":/test_unresolved_frag"); });
    EXPECT_EQ(failed, nullptr);
    EXPECT_NE(errors.find("Failed to link shader program."), std::string::npos) << errors;
    // The second search starts where the first one matched, so the two parts must come in this
    // order. What stands between them is left open.
    const std::size_t line = errors.find("The program ");
    ASSERT_NE(line, std::string::npos) << errors;
    EXPECT_NE(errors.find(" not compiled.\n", line), std::string::npos) << errors;

    // A program object that was never linked: taken (it has an id), but
    // nothing binds or draws with it.
    felnManagementShader unlinked;
    Target target(32);
    Cylinder cylinder;
    Sphere sphere;
    FreeLineClosed outline;
    EXPECT_FALSE(sphere.setShaderProgram(nullptr));
    EXPECT_EQ(sphere.getShaderProgram(), nullptr);
    // The primitives use the caller's program object without copying it. It is declared before
    // them and so is destroyed after them.
    ASSERT_TRUE(cylinder.setShaderProgram(&unlinked));
    ASSERT_TRUE(sphere.setShaderProgram(&unlinked));
    ASSERT_TRUE(outline.setShaderProgram(&unlinked));
    const std::string quiet = quietly([&] {
        cylinder.addCylindersDefaultForAll(2, 0.5f, 1.0f, 12, red);
        sphere.initializePrimitive();
        sphere.addFirstSphereCustomized(0.5f, 8, 8, red);
        outline.initializePrimitive();
        outline.addFreeLineClosed({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}, red);
    });
    EXPECT_EQ(quiet, "") << "a given program means no default one";
    EXPECT_FALSE(cylinder.bindingRender());
    EXPECT_FALSE(sphere.bindingRender());
    EXPECT_FALSE(outline.bindingRender());
    // Drawing goes ahead although binding was refused. These calls must do nothing by themselves:
    // no pixel may change and no GL error may be raised.
    cylinder.geometryRender(ModeTypeFilled::FILLED);
    sphere.primitiveRender(Sphere::POINTS);
    outline.geometryRender();
    cylinder.releasingRender();
    target.read();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_FALSE(target.drawn(x, y));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, InstanceCountsAndSegmentListsDoNotWrapAtSixteenBits)
{
    // 70000 discs on one spot, the last one green: drawn last, it must show,
    // which it cannot if the count or its colour texel wrapped at 65536.
    Circle discs;
    // The discs are added before the primitive is initialised, so both orders of the two calls
    // have to work. A count wrapped at 65536 would leave 70000 - 65536 = 4464 discs, and those are
    // red.
    for (int i = 0; i < 70000; ++i)
        discs.addFirstCircleSettingResolution(0.5f, 4, i == 69999 ? glm::vec4(0, 1, 0, 1) : red);
    ASSERT_EQ(discs.getInstanceCount(), 70000u);
    quietly([&] { discs.initializePrimitive(Circle::FILLED); });
    Target target(16);
    ASSERT_TRUE(discs.bindingRender());
    discs.setGlobalTransformations(identity, identity);
    discs.primitiveRender();
    discs.releasingRender();
    target.read();
    // Pixel (8, 8), whose centre is at 0.0625 on both axes. A disc of four sides is a diamond with
    // |x| + |y| up to 0.5, so the pixel is well covered.
    const glm::ivec2 centre = target.pixelOf(0.1f, 0.1f);
    expectPixel(target.at(centre.x, centre.y), glm::vec4(0, 1, 0, 1), "the 70000th disc");

    // Segments are few; one that would take the vertices past 16-bit indices is refused.
    LineP2P lines;
    for (int i = 0; i < 32767; ++i)
        lines.addLineP2P(glm::vec3(0), glm::vec3(1), red, true);
    // 32767 segments use 65534 vertices, with 65533 as the highest index. One more would bring the
    // set to 65536 vertices, and that is the count the refusal names.
    EXPECT_EQ(lines.getSegmentCount(), 32767u);
    const std::string errors = quietly([&] { lines.addLineP2P(glm::vec3(0), glm::vec3(1), red, true); });
    EXPECT_NE(errors.find("The set of line segments would need 65536 vertices"), std::string::npos) << errors;
    // The refusal must leave the set as it was: the same count, and no index added for the segment
    // turned away.
    EXPECT_EQ(lines.getSegmentCount(), 32767u);
    EXPECT_EQ(lines.getIndices().back(), 65533u);
}
