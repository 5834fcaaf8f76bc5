// Painting strokes over a generated head as a user paints them, without
// OpenGL: the caster's front depth found on the CPU, bands at different
// angles overlapping the surface painted before, with the start-up noise
// threshold (which lets the background through) and a raised one. Every
// stroke gives one valid mesh on the head, or a refusal with its reason;
// never an invalid mesh.
#include "tests/cr/CRPaintFixtures.h"
#include "tests/cr/CRPhantoms.h"

#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <memory>
#include <string>

namespace
{
using namespace crpainting;

constexpr int SIZE = 400;

struct Head
{
    crtest::HeadPhantom head = crtest::HeadPhantom::forExtent(160.0f, 192.0f, 160.0f);
    std::unique_ptr<felnAcquisition> volume = crtest::makeVolume(128, 154, 128, 1.25, 1.25, 1.25, head);
    CRVolumeGeometry g = CRVolume(volume.get()).geometry();
    const std::uint16_t* voxels() const { return reinterpret_cast<const std::uint16_t*>(volume->getImageBuffer()); }

    /// Mean and largest distance of the mesh's vertices from the scalp, in mm.
    std::pair<double, double> distanceFromScalp(felnHalfMesh& mesh) const
    {
        std::vector<long> ids;
        mesh.getAllVertices(&ids);
        double sum = 0.0, largest = 0.0;
        for (long id : ids)
        {
            const auto* p = mesh.getVGeomPtr(id);
            const float view[3] = {p->x, p->y, p->z};
            float physical[3];
            g.toPhysical(view, physical);
            const double d = std::fabs(head.distanceBelowScalp(physical[0], physical[1], physical[2]));
            sum += d;
            largest = std::max(largest, d);
        }
        return {ids.empty() ? 0.0 : sum / double(ids.size()), largest};
    }
};

const Head& head()
{
    static const Head h;
    return h;
}

/// One user: the 3D view turned to show the top of the head, strokes
/// painted one after the other as the painting controller takes them.
struct Painter
{
    const Head& h;
    crtest::PaintView view;
    float threshold;
    std::shared_ptr<felnHalfMesh> mesh;

    Painter(const Head& head, float noiseThreshold, float tilt = 0.5f)
        : h(head), view(head.g, glm::rotate(glm::mat4(1.0f), tilt, glm::vec3(1.0f, 0.0f, 0.0f)), SIZE),
          threshold(noiseThreshold)
    {
    }

    StrokeOutcome stroke(const PaintMask& mask)
    {
        const crtest::CpuCaster caster{view, h.voxels(), threshold};
        const float scale[3] = {h.g.scale[0], h.g.scale[1], h.g.scale[2]};
        StrokeOutcome outcome = paintStroke(
            mesh, mask, gridStep(view.viewport().w), caster,
            [&](int x, int y, float d) { return view.unproject(x, y, d); },
            [&](int x, int y, float, const glm::vec3& p) {
                return !isOnVolumeBox(x, y, p, view.zip, scale, h.g.largestExtent);
            },
            view.zip, crtest::cpuDepthMaps(view.zip));
        mesh = outcome.mesh;
        return outcome;
    }

    /// A band of the given half-width (pixels) along the segment at `angle`
    /// degrees through (cx, cy), `length` pixels long.
    static PaintMask band(float cx, float cy, float angle, float length, float halfWidth)
    {
        const float a = angle * float(M_PI) / 180.0f, dx = std::cos(a) * length / 2, dy = std::sin(a) * length / 2;
        return crtest::bandMask(SIZE, cx - dx, cy - dy, cx + dx, cy + dy, halfWidth);
    }
};

void expectValid(felnHalfMesh& mesh)
{
    const felnHalfMeshReport report = checkHalfMesh(mesh);
    for (const std::string& problem : report.problems)
        ADD_FAILURE() << problem;
    EXPECT_GE(report.boundaryLoops, 1);
}

std::size_t faceCount(felnHalfMesh& mesh)
{
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    return faces.size();
}

TEST(PaintedHead, WithTheStartUpThresholdAStrokeIsRefusedAndSaysToRaiseIt)
{
    // Threshold 1: the faint noisy background passes it, every ray's first
    // sample is the volume's box face.
    Painter painter(head(), 1.0f);
    const StrokeOutcome outcome = painter.stroke(Painter::band(200, 230, 0, 200, 40));
    EXPECT_EQ(painter.mesh, nullptr);
    EXPECT_EQ(outcome.faces, 0);
    EXPECT_GT(outcome.grid.background, 0);
    EXPECT_NE(outcome.refusal.find("Raise the noise threshold"), std::string::npos) << outcome.refusal;
}

TEST(PaintedHead, ARaisedThresholdPutsTheVerticesOnTheScalp)
{
    Painter painter(head(), 300.0f);
    const StrokeOutcome outcome = painter.stroke(Painter::band(200, 230, 0, 200, 40));
    ASSERT_NE(painter.mesh, nullptr) << outcome.refusal;
    EXPECT_TRUE(outcome.refusal.empty());
    expectValid(*painter.mesh);
    const auto [mean, largest] = head().distanceFromScalp(*painter.mesh);
    EXPECT_LT(mean, 1.0) << "mm from the scalp on average";
    EXPECT_LT(largest, 3.0) << "mm from the scalp";
}

/// A band at `angle` degrees to the first (horizontal) band, on the side
/// `side` (-1 below, +1 above) of the first band's centre line at height
/// `centre`, reaching `overlap` pixels over the first band's edge there: a
/// parallel band overlapping along its side, a slanted one with its end.
PaintMask overlappingBand(float centre, float halfWidth, float angle, float overlap, float side)
{
    const float edge = centre + side * (halfWidth - overlap); // how far the new band reaches
    if (angle == 0.0f)
        return Painter::band(200, edge + side * halfWidth, 0, 220, halfWidth);
    const float a = angle * float(M_PI) / 180.0f, length = 160.0f;
    const float endY = edge + side * halfWidth; // the round end's tip reaches `edge`
    return crtest::bandMask(SIZE, 200.0f - length * std::cos(a), endY + side * length * std::sin(a), 200.0f, endY,
                            halfWidth);
}

TEST(PaintedHead, OverlappingBandsAtZeroThirtyAndSixtyDegreesJoin)
{
    struct Case
    {
        float angle;   // of the later bands to the first, degrees
        float overlap; // of each later band over the first, pixels across it
    };
    // Bands 72 pixels (about 45 mm) wide; the grid step is 15 pixels.
    const float halfWidth = 36.0f, centre = 230.0f;
    const Case cases[] = {{0, 5}, {0, 18}, {0, 36}, {30, 5}, {30, 18}, {30, 36}, {60, 5}, {60, 18}, {60, 36}};
    for (float threshold : {1.0f, 300.0f})
        for (const Case& c : cases)
        {
            SCOPED_TRACE("threshold " + std::to_string(threshold) + ", angle " + std::to_string(c.angle) +
                         ", overlap " + std::to_string(c.overlap));
            Painter painter(head(), threshold);
            const StrokeOutcome first = painter.stroke(Painter::band(200, centre, 0, 220, halfWidth));
            if (threshold < 300.0f)
            {
                // The start-up threshold: every stroke is refused, with its reason.
                EXPECT_EQ(painter.mesh, nullptr);
                EXPECT_NE(first.refusal.find("Raise the noise threshold"), std::string::npos) << first.refusal;
                const StrokeOutcome second = painter.stroke(overlappingBand(centre, halfWidth, c.angle, c.overlap, -1));
                EXPECT_EQ(painter.mesh, nullptr);
                EXPECT_FALSE(second.refusal.empty());
                continue;
            }
            ASSERT_NE(painter.mesh, nullptr) << first.refusal;
            // A second band below the first and a third above it.
            for (float side : {-1.0f, 1.0f})
            {
                SCOPED_TRACE(side < 0 ? "second band" : "third band");
                const std::size_t before = faceCount(*painter.mesh);
                const StrokeOutcome joined = painter.stroke(overlappingBand(centre, halfWidth, c.angle, c.overlap, side));
                ASSERT_NE(painter.mesh, nullptr);
                expectValid(*painter.mesh);
                EXPECT_TRUE(joined.refusal.empty()) << joined.refusal;
                EXPECT_EQ(joined.zip, int(ZIPPED));
                EXPECT_GT(faceCount(*painter.mesh), before);
            }
            // The joined mesh stays on the head: its seams, merged borders
            // and filled gaps add little to the strokes' own 1 mm.
            EXPECT_LT(head().distanceFromScalp(*painter.mesh).first, 1.5) << "mm from the scalp on average";
        }
}

TEST(PaintedHead, AStrokeThatCannotBeJoinedIsRefusedWithTheOverlapItNeeds)
{
    Painter painter(head(), 300.0f);
    painter.stroke(Painter::band(200, 280, 0, 160, 30));
    ASSERT_NE(painter.mesh, nullptr);
    const std::shared_ptr<felnHalfMesh> first = painter.mesh;
    std::vector<long> faces;
    first->getAllFaces(&faces);
    // Well away from the first: nothing overlaps.
    const StrokeOutcome apart = painter.stroke(Painter::band(200, 150, 0, 160, 30));
    EXPECT_EQ(painter.mesh, first);
    EXPECT_EQ(apart.zip, int(NO_SINGLE_OVERLAP));
    EXPECT_NE(apart.refusal.find("overlapping it by at least a few millimetres"), std::string::npos) << apart.refusal;
    // A refused stroke leaves the first mesh as it was, and the next stroke
    // (across the whole first band) is joined to it or refused with a reason.
    const StrokeOutcome across = painter.stroke(Painter::band(200, 280, 90, 200, 30));
    ASSERT_NE(painter.mesh, nullptr);
    expectValid(*painter.mesh);
    EXPECT_EQ(across.refusal.empty(), across.zip == int(ZIPPED)) << across.refusal;
    EXPECT_EQ(painter.mesh == first, across.zip != int(ZIPPED));
    std::vector<long> after;
    first->getAllFaces(&after);
    EXPECT_EQ(after, faces) << "the first mesh is left as it was";
    expectValid(*first);
}

TEST(PaintedHead, ASecondBandPaintedAfterTurningTheHeadJoins)
{
    // The user turns the head a little between the strokes: the second band
    // is painted in another view over the lower edge of the first.
    for (float turn : {0.2f, -0.3f})
    {
        SCOPED_TRACE(turn);
        Painter painter(head(), 300.0f);
        painter.stroke(Painter::band(200, 230, 0, 220, 36));
        ASSERT_NE(painter.mesh, nullptr);
        const std::size_t before = faceCount(*painter.mesh);
        painter.view = crtest::PaintView(head().g,
                                         glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0.0f, 1.0f, 0.0f)) *
                                             glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(1.0f, 0.0f, 0.0f)),
                                         SIZE);
        const StrokeOutcome joined = painter.stroke(overlappingBand(230, 36, 30, 12, -1));
        ASSERT_NE(painter.mesh, nullptr);
        expectValid(*painter.mesh);
        EXPECT_TRUE(joined.refusal.empty()) << joined.refusal;
        EXPECT_EQ(joined.zip, int(ZIPPED));
        EXPECT_GT(faceCount(*painter.mesh), before);
    }
}

} // namespace
