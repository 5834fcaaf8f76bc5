// Painting strokes over a generated head as a user paints them, without
// OpenGL: the caster's front depth found on the CPU, bands at different
// angles overlapping the surface painted before, with the start-up noise
// threshold (which lets the background through) and raised ones, and
// specks of noise above the head. Every stroke gives one valid mesh on the
// head (measured against the phantom's ellipsoid in millimetres), or a
// refusal with its reason; never an invalid mesh.
#include "tests/cr/CRPaintFixtures.h"
#include "tests/cr/CRPhantoms.h"

#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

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

    /// The voxels the caster shows, when not the head's own.
    const std::uint16_t* voxels = nullptr;

    StrokeOutcome stroke(const PaintMask& mask)
    {
        const crtest::CpuCaster caster{view, voxels != nullptr ? voxels : h.voxels(), threshold};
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

/// Strokes one user paints one after the other over the head, the later
/// ones over the painted region's edge.
struct Strokes
{
    std::string name;
    std::vector<PaintMask> masks;
    /// Whether the third stroke may be refused (with its reason) rather
    /// than joined: its round end meets the joined mesh's border end-on.
    bool thirdMayBeRefused = false;
};

/// The bands of the table: a first horizontal band, then a second below it
/// at `second` degrees and, when `third` is given, a third above it at
/// `third` degrees, each over the first band's edge by `overlap` pixels.
Strokes bands(float centre, float halfWidth, float second, float overlap, float third = -1.0f)
{
    Strokes s;
    s.name = "bands at 0, " + std::to_string(int(second)) +
             (third >= 0.0f ? ", " + std::to_string(int(third)) : std::string()) + " degrees, overlap " +
             std::to_string(int(overlap)) + " px";
    s.masks.push_back(Painter::band(200, centre, 0, 220, halfWidth));
    s.masks.push_back(overlappingBand(centre, halfWidth, second, overlap, -1));
    if (third >= 0.0f)
        s.masks.push_back(overlappingBand(centre, halfWidth, third, overlap, 1));
    // A band at 60 degrees overlapping by its round end's tip, by less than
    // half its width, meets the border over too short a stretch to be
    // bridged at both ends (in this view at least): it is refused and told
    // what overlap it needs.
    s.thirdMayBeRefused = third >= 60.0f && overlap < halfWidth;
    return s;
}

/// Two and three bands at 0, 30 and 60 degrees to each other (a second and
/// a third at the same angle, and the three angles together), overlapping
/// by a few millimetres up to half their width.
std::vector<Strokes> bandTable(float centre, float halfWidth, const std::vector<float>& overlaps)
{
    std::vector<Strokes> table;
    for (float overlap : overlaps)
    {
        for (float angle : {0.0f, 30.0f, 60.0f})
        {
            table.push_back(bands(centre, halfWidth, angle, overlap));
            table.push_back(bands(centre, halfWidth, angle, overlap, angle));
        }
        table.push_back(bands(centre, halfWidth, 30.0f, overlap, 60.0f));
    }
    return table;
}

/// Mean and largest distance from the scalp of a painted mesh, checked
/// against the bounds a painted surface keeps.
void expectOnTheScalp(felnHalfMesh& mesh)
{
    const auto [mean, largest] = head().distanceFromScalp(mesh);
    EXPECT_LT(mean, 1.0) << "mm from the scalp on average";
    EXPECT_LT(largest, 3.0) << "mm from the scalp";
}

TEST(PaintedHead, OverlappingBandsAtZeroThirtyAndSixtyDegreesJoin)
{
    // Bands 72 pixels (about 45 mm) wide over the head as the view shows it;
    // the grid step is 15 pixels. Thresholds: the start-up one (the faint
    // background passes it), one just above the background, and one in the
    // scalp's range.
    int refusals = 0, endOn = 0;
    for (float threshold : {1.0f, 20.0f, 300.0f})
        for (float centre : {205.0f, 210.0f, 215.0f}) // the bands' edges at three places between grid rows
        for (const Strokes& strokes : bandTable(centre, 36.0f, {5.0f, 18.0f, 36.0f}))
        {
            SCOPED_TRACE("threshold " + std::to_string(int(threshold)) + ", first band at " +
                         std::to_string(int(centre)) + ", " + strokes.name);
            Painter painter(head(), threshold);
            const StrokeOutcome first = painter.stroke(strokes.masks.front());
            if (threshold < 2.0f)
            {
                // The start-up threshold: every stroke is refused, with its reason.
                EXPECT_EQ(painter.mesh, nullptr);
                EXPECT_NE(first.refusal.find("Raise the noise threshold"), std::string::npos) << first.refusal;
                for (std::size_t k = 1; k < strokes.masks.size(); ++k)
                {
                    const StrokeOutcome later = painter.stroke(strokes.masks[k]);
                    EXPECT_EQ(painter.mesh, nullptr);
                    EXPECT_NE(later.refusal.find("Raise the noise threshold"), std::string::npos) << later.refusal;
                }
                continue;
            }
            ASSERT_NE(painter.mesh, nullptr) << first.refusal;
            EXPECT_EQ(first.grid.outliers, 0) << "no sample of the head is taken for a speck";
            expectValid(*painter.mesh);
            expectOnTheScalp(*painter.mesh);
            for (std::size_t k = 1; k < strokes.masks.size(); ++k)
            {
                SCOPED_TRACE(k == 1 ? "second band" : "third band");
                const std::size_t before = faceCount(*painter.mesh);
                const std::shared_ptr<felnHalfMesh> previous = painter.mesh;
                const StrokeOutcome joined = painter.stroke(strokes.masks[k]);
                ASSERT_NE(painter.mesh, nullptr);
                endOn += k == 2 && strokes.thirdMayBeRefused ? 1 : 0;
                if (k == 2 && strokes.thirdMayBeRefused && !joined.refusal.empty())
                {
                    ++refusals;
                    EXPECT_EQ(painter.mesh, previous) << "a refused stroke leaves the mesh painted before";
                    EXPECT_NE(joined.refusal.find("overlapping it by"), std::string::npos) << joined.refusal;
                    expectValid(*painter.mesh);
                    continue;
                }
                EXPECT_TRUE(joined.refusal.empty()) << joined.refusal;
                EXPECT_EQ(joined.zip, int(ZIPPED));
                EXPECT_EQ(joined.grid.outliers, 0) << "no sample of the head is taken for a speck";
                EXPECT_GT(faceCount(*painter.mesh), before);
                // One piece with one border: the seam and the gaps the
                // merges leave are closed.
                expectValid(*painter.mesh);
                EXPECT_EQ(checkHalfMesh(*painter.mesh).boundaryLoops, 1);
                // The seam, the merged borders and the filled gaps stay on
                // the head as the strokes themselves do.
                expectOnTheScalp(*painter.mesh);
            }
        }
    std::cout << refusals << " of " << endOn << " end-on third bands at 60 degrees were refused with their reason"
              << std::endl;
}

TEST(PaintedHead, BandsReachingOverTheHeadsOutlineGiveAValidMeshOrARefusal)
{
    // Wider bands whose later strokes run over the top of the head's outline
    // in the view, where the rays meet the head far back or not at all: each
    // stroke gives one valid mesh on the head, or is refused with its reason.
    for (float threshold : {20.0f, 300.0f})
        for (const Strokes& strokes : bandTable(230.0f, 36.0f, {5.0f, 18.0f, 36.0f}))
        {
            SCOPED_TRACE("threshold " + std::to_string(int(threshold)) + ", " + strokes.name);
            Painter painter(head(), threshold);
            int refused = 0;
            for (const PaintMask& mask : strokes.masks)
            {
                const std::shared_ptr<felnHalfMesh> before = painter.mesh;
                const StrokeOutcome outcome = painter.stroke(mask);
                if (outcome.refusal.empty())
                    EXPECT_TRUE(painter.mesh && painter.mesh != before) << "a stroke taken gives a new mesh";
                else
                    EXPECT_EQ(painter.mesh, before) << "a refused stroke leaves the mesh painted before";
                refused += outcome.refusal.empty() ? 0 : 1;
                if (!painter.mesh)
                    continue;
                expectValid(*painter.mesh);
                expectOnTheScalp(*painter.mesh);
            }
            ASSERT_NE(painter.mesh, nullptr);
            EXPECT_LT(refused, int(strokes.masks.size()));
        }
}

TEST(PaintedHead, BrightSpecksAboveTheHeadAreNoVerticesAndLeaveNoHole)
{
    // Specks of noise as bright as the scalp, 2 x 2 x 2 voxels (2.5 mm),
    // in front of the scalp on the rays of three grid points of the stroke
    // (two inside the band, one on its lower edge), 8, 15 and 30 mm out.
    const Head& h = head();
    const PaintMask band = Painter::band(200, 230, 0, 200, 40);
    Painter clean(h, 300.0f);
    clean.stroke(band);
    ASSERT_NE(clean.mesh, nullptr);

    std::vector<std::uint16_t> speckled(h.voxels(), h.voxels() + std::size_t(h.g.dimensions[0]) * h.g.dimensions[1] *
                                                                       h.g.dimensions[2]);
    const crtest::CpuCaster onTheHead{clean.view, h.voxels(), 300.0f};
    struct Speck
    {
        int x, y;
        float height; // mm in front of the scalp along the ray
    };
    const Speck specks[] = {{210, 240, 8.0f}, {180, 225, 15.0f}, {240, 195, 30.0f}};
    for (const Speck& speck : specks)
    {
        const float depth = onTheHead(speck.x, speck.y);
        ASSERT_LT(depth, 0.41f);
        float scalp[3], nearPoint[3];
        const glm::vec3 a = clean.view.unproject(speck.x, speck.y, depth), b = clean.view.unproject(speck.x, speck.y, 0.0f);
        const float va[3] = {a.x, a.y, a.z}, vb[3] = {b.x, b.y, b.z};
        h.g.toPhysical(va, scalp);
        h.g.toPhysical(vb, nearPoint);
        float ray[3], length = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            ray[k] = nearPoint[k] - scalp[k];
            length += ray[k] * ray[k];
        }
        length = std::sqrt(length);
        // The eight voxels whose centres surround the speck's point.
        int low[3];
        for (int k = 0; k < 3; ++k)
            low[k] = int(std::floor((scalp[k] + ray[k] / length * speck.height) / h.g.spacing[k] - 0.5f));
        for (int corner = 0; corner < 8; ++corner)
        {
            const std::size_t i = std::size_t(low[0] + (corner & 1)), j = std::size_t(low[1] + ((corner >> 1) & 1)),
                              k = std::size_t(low[2] + ((corner >> 2) & 1));
            speckled[(k * h.g.dimensions[1] + j) * h.g.dimensions[0] + i] = 900;
        }
    }
    Painter painter(h, 300.0f);
    painter.voxels = speckled.data();
    {
        // The specks are what those rays meet first.
        const crtest::CpuCaster seen{painter.view, speckled.data(), 300.0f};
        for (const Speck& speck : specks)
            EXPECT_LT(seen(speck.x, speck.y), onTheHead(speck.x, speck.y) - 0.02f) << speck.x << ", " << speck.y;
    }
    const StrokeOutcome outcome = painter.stroke(band);
    ASSERT_NE(painter.mesh, nullptr) << outcome.refusal;
    EXPECT_EQ(outcome.grid.outliers, 3);
    expectValid(*painter.mesh);
    expectOnTheScalp(*painter.mesh);
    // Their grid points are filled from their neighbours: the surface keeps
    // every face, with one border and no hole.
    EXPECT_EQ(faceCount(*painter.mesh), faceCount(*clean.mesh));
    EXPECT_EQ(checkHalfMesh(*painter.mesh).boundaryLoops, 1);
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
