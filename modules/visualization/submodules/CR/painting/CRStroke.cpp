#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "modules/visualization/submodules/CR/painting/CRPainting.h"
#include "modules/visualization/submodules/CR/painting/CRZippingMesh.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

// One stroke of manual CR: its vertices settled on the surface the ray
// caster shows, its mesh made, checked and zipped into the one painted
// before.
namespace crpainting
{
using namespace detail;
using felnEntities::Point3D;

const char* const RAISE_THRESHOLD_MESSAGE =
    "The painted region shows no surface of the head: its rays met only background, which the noise "
    "threshold lets through.\nRaise the noise threshold until the background around the head is no "
    "longer shown, then paint again.";

bool isOnVolumeBox(int x, int y, const glm::vec3& position, const ZipView& view, const float scale[3],
                   float largestExtent, float toleranceMm)
{
    const glm::vec3 nearPoint = glm::unProject(glm::vec3(float(x), float(y), 0.0f), view.modelView, view.projection,
                                               view.viewport);
    const glm::vec3 farPoint = glm::unProject(glm::vec3(float(x), float(y), 1.0f), view.modelView, view.projection,
                                              view.viewport);
    const glm::vec3 d = farPoint - nearPoint;
    float t0 = 0.0f, t1 = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(d[axis]) < 1e-9f)
        {
            if (std::fabs(nearPoint[axis]) > scale[axis])
                return false;
            continue;
        }
        float lo = (-scale[axis] - nearPoint[axis]) / d[axis], hi = (scale[axis] - nearPoint[axis]) / d[axis];
        if (lo > hi)
            std::swap(lo, hi);
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
    }
    if (t0 > t1)
        return false;
    // View units to millimetres: the largest extent spans 2 units.
    const float mmPerUnit = 0.5f * largestExtent;
    return glm::length(position - (nearPoint + t0 * d)) * mmPerUnit < toleranceMm;
}

int settleOnSurface(felnHalfMesh& mesh, const std::vector<long>& vertices, const ZipView& view, const DepthAt& depth,
                    const Unproject& unproject, const SurfaceTest& onSurface, float limit)
{
    if (!depth || !unproject)
        return 0;
    const glm::mat4 mvp = view.mvp();
    int moved = 0;
    for (long id : vertices)
    {
        const auto it = mesh.vertexMap().find(id);
        Point3D* p = it != mesh.vertexMap().end() ? geometryOf(it->second) : nullptr;
        if (p == nullptr)
            continue;
        const glm::vec3 position(p->x, p->y, p->z);
        const glm::vec3 w = glProject(position, mvp, view.viewport);
        const int x = static_cast<int>(std::lround(w.x)), y = static_cast<int>(std::lround(w.y));
        if (!(w.x > -1.0f && w.y > -1.0f) || x < 0 || y < 0 || x >= view.width || y >= view.height)
            continue;
        const float d = depth(x, y);
        if (!(static_cast<double>(d) < 0.41))
            continue;
        const glm::vec3 surface = unproject(x, y, d);
        if (onSurface && !onSurface(x, y, d, surface))
            continue;
        glm::vec3 ray = unproject(x, y, 1.0f) - unproject(x, y, 0.0f);
        const float length = glm::length(ray);
        if (!(length > 0.0f))
            continue;
        ray /= length;
        const float along = glm::dot(surface - position, ray);
        if (!(std::fabs(along) <= limit))
            continue;
        place(it->second, position + along * ray);
        ++moved;
    }
    return moved;
}

namespace
{
/// Positions of the mesh's vertices by id.
std::map<long, glm::vec3> positionsOf(const felnHalfMesh& mesh)
{
    std::map<long, glm::vec3> positions;
    for (const auto& [id, v] : mesh.vertexMap())
        positions[id] = positionOf(v);
    return positions;
}

/// The vertices of the mesh that are not where `before` had them.
std::vector<long> movedSince(const felnHalfMesh& mesh, const std::map<long, glm::vec3>& before)
{
    std::vector<long> moved;
    for (const auto& [id, v] : mesh.vertexMap())
    {
        const auto it = before.find(id);
        if (it == before.end() || it->second != positionOf(v))
            moved.push_back(id);
    }
    return moved;
}

/// City-block distance in pixels from each covered pixel (`covered` below
/// 1) to the nearest pixel that is not covered (0 for those); with
/// `outside`, from each pixel not covered to the nearest covered one (0 for
/// the covered ones; W + H when none is).
std::vector<int> distanceInside(const DepthMap& covered, int W, int H, bool outside = false)
{
    const int far = W + H;
    // Beyond the map nothing is covered.
    const int edge = outside ? far : 1;
    std::vector<int> d(static_cast<std::size_t>(W) * H, 0);
    auto at = [&](int x, int r) -> int& { return d[static_cast<std::size_t>(r) * W + x]; };
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x)
        {
            if ((covered[static_cast<std::size_t>(r) * W + x] < 1.0f) == outside)
                continue;
            int best = far;
            best = std::min(best, x > 0 ? at(x - 1, r) + 1 : edge);
            best = std::min(best, r > 0 ? at(x, r - 1) + 1 : edge);
            at(x, r) = best;
        }
    for (int r = H - 1; r >= 0; --r)
        for (int x = W - 1; x >= 0; --x)
        {
            int& v = at(x, r);
            if (v == 0)
                continue;
            v = std::min(v, x + 1 < W ? at(x + 1, r) + 1 : edge);
            v = std::min(v, r + 1 < H ? at(x, r + 1) + 1 : edge);
        }
    return d;
}

/// A stroke painted over the edge of the painted region by less than the
/// grid's coarseness, or only up to it, would not overlap as meshes: each
/// mesh's border lies up to a grid step inside its region. Where the region
/// reaches the previous mesh (`covered` below 1) less than `deep` pixels
/// deep, it is grown there by up to `reach` pixels (a square around each of
/// its pixels) onto the previous mesh, but no deeper into it than `reach`;
/// a gap between them is bridged too (the pixels that have, along a row, a
/// column or a diagonal, the region on one side and the previous mesh on
/// the other, each within `reach`), so that the grown part is joined to the
/// region without wrapping round the previous mesh's corners.
PaintMask reachInto(const PaintMask& mask, const DepthMap& covered, int deep, int reach)
{
    const int W = mask.width(), H = mask.height();
    if (W <= 0 || H <= 0 || reach <= 0 || covered.size() < static_cast<std::size_t>(W) * H)
        return mask;
    const std::vector<int> inside = distanceInside(covered, W, H);
    const std::vector<int> outside = distanceInside(covered, W, H, true);
    int overlap = 0;
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x)
            if (mask.at(x, r))
                overlap = std::max(overlap, inside[static_cast<std::size_t>(r) * W + x]);
    if (overlap >= deep)
        return mask;
    // Whether a pixel outside the previous mesh lies between it and the
    // region: along a row, a column or a diagonal through it, the region on
    // one side and the previous mesh on the other, each within `reach`.
    auto between = [&](int x, int r) {
        static constexpr int LINES[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
        auto covers = [&](int cx, int cr) {
            return cx >= 0 && cx < W && cr >= 0 && cr < H && covered[static_cast<std::size_t>(cr) * W + cx] < 1.0f;
        };
        for (const auto& line : LINES)
            for (int sign : {1, -1})
            {
                bool region = false, previous = false;
                for (int k = 1; k <= reach && !region; ++k)
                    region = mask.at(x + sign * k * line[0], r + sign * k * line[1]);
                for (int k = 1; k <= reach && region && !previous; ++k)
                    previous = covers(x - sign * k * line[0], r - sign * k * line[1]);
                if (region && previous)
                    return true;
            }
        return false;
    };
    // Square dilation by prefix sums, rows then columns.
    std::vector<int> rows(static_cast<std::size_t>(W) * H, 0), sums(static_cast<std::size_t>(W + 1));
    for (int r = 0; r < H; ++r)
    {
        sums[0] = 0;
        for (int x = 0; x < W; ++x)
            sums[static_cast<std::size_t>(x + 1)] = sums[static_cast<std::size_t>(x)] + (mask.at(x, r) ? 1 : 0);
        for (int x = 0; x < W; ++x)
        {
            const int lo = std::max(0, x - reach), hi = std::min(W, x + reach + 1);
            rows[static_cast<std::size_t>(r) * W + x] =
                sums[static_cast<std::size_t>(hi)] - sums[static_cast<std::size_t>(lo)] > 0 ? 1 : 0;
        }
    }
    PaintMask grown = mask;
    std::vector<int> column(static_cast<std::size_t>(H + 1));
    for (int x = 0; x < W; ++x)
    {
        column[0] = 0;
        for (int r = 0; r < H; ++r)
            column[static_cast<std::size_t>(r + 1)] =
                column[static_cast<std::size_t>(r)] + rows[static_cast<std::size_t>(r) * W + x];
        for (int r = 0; r < H; ++r)
        {
            const int lo = std::max(0, r - reach), hi = std::min(H, r + reach + 1);
            const int depthInside = inside[static_cast<std::size_t>(r) * W + x];
            const int away = outside[static_cast<std::size_t>(r) * W + x];
            const bool onto = depthInside > 0 && depthInside <= reach;
            if (column[static_cast<std::size_t>(hi)] - column[static_cast<std::size_t>(lo)] > 0 &&
                (onto || (away > 0 && away <= reach && !mask.at(x, r) && between(x, r))))
                grown.set(x, r);
        }
    }
    return grown;
}

std::string zipRefusal(const ZipOutcome& zipped)
{
    if (zipped.code == NO_SINGLE_OVERLAP)
    {
        if (zipped.overlapPrevious == 0 || zipped.overlapNew == 0)
            return "The new stroke does not overlap the surface painted before, so the two cannot be joined.\n"
                   "Paint it again over the edge of the painted region, overlapping it by at least a few "
                   "millimetres (about one grid step of the stroke).";
        return "The new stroke overlaps the surface painted before in more than one place, or crosses it, so "
               "the two cannot be joined.\nPaint it again over one edge of the painted region only, overlapping "
               "it by a few millimetres up to half the stroke's width.";
    }
    return "The new stroke could not be joined to the surface painted before.\nPaint it again over one edge of "
           "the painted region, overlapping it by a few millimetres up to half the stroke's width.";
}

bool isValidPaintedMesh(const felnHalfMesh& mesh)
{
    const felnHalfMeshReport report = checkHalfMesh(mesh, 1);
    return report.valid && report.boundaryLoops >= 1 && report.activeFaces > 0;
}
} // namespace

StrokeOutcome paintStroke(const std::shared_ptr<felnHalfMesh>& previous, const PaintMask& mask, int step,
                          const DepthAt& depth, const Unproject& unproject, const SurfaceTest& onSurface,
                          const ZipView& view, const DepthMapOf& depthOf, const BeforeSmoothing& smoothing)
{
    constexpr int KEPT_FACES = 10;
    StrokeOutcome outcome;
    outcome.mesh = previous;
    auto mesh = std::make_shared<felnHalfMesh>();
    // Over the previous mesh the region reaches two grid steps further, so
    // that strokes overlapping by less than the grid's coarseness still
    // overlap as meshes (each mesh's border lies up to a step inside its
    // region).
    const PaintMask region =
        previous && depthOf ? reachInto(mask, depthOf(*previous), 3 * step / 2, 2 * step) : mask;
    const int faces = buildGridMesh(*mesh, region, step, depth, unproject, onSurface, &outcome.grid);
    if (faces < KEPT_FACES)
    {
        if (outcome.grid.background > 0 && outcome.grid.background >= outcome.grid.onSurface)
            outcome.refusal = RAISE_THRESHOLD_MESSAGE;
        else
            outcome.refusal = "The painted region holds too little of the head to make a surface.\nPaint a larger "
                              "region over the head.";
        return outcome;
    }
    mesh->setBoundary();
    if (smoothing)
        smoothing(*mesh);
    // Smoothing the border pulls its vertices along chords under the curved
    // head, and the zipping's merges move vertices too: each moved vertex is
    // put back on the surface under its place in the view, when that is
    // near (half a grid step along its ray).
    const float limit = 0.5f * glm::length(unproject(step, 0, 0.0f) - unproject(0, 0, 0.0f));
    const std::map<long, glm::vec3> sampled = positionsOf(*mesh);
    laplacianSmooth(*mesh, 2);
    settleOnSurface(*mesh, movedSince(*mesh, sampled), view, depth, unproject, onSurface, limit);
    mesh->computeNormals();
    if (!isValidPaintedMesh(*mesh))
    {
        outcome.refusal = "The painted region did not give a usable surface.\nPaint it again over the head.";
        return outcome;
    }
    outcome.faces = faces;
    if (!previous)
    {
        outcome.mesh = mesh;
        return outcome;
    }
    std::map<long, glm::vec3> beforeZipping = positionsOf(*previous);
    for (const auto& entry : positionsOf(*mesh))
        beforeZipping.insert(entry);
    const ZipOutcome zipped = zipMesh(*previous, mesh, view, depthOf, smoothing);
    if (zipped.code == ZIPPED && zipped.mesh)
        settleOnSurface(*zipped.mesh, movedSince(*zipped.mesh, beforeZipping), view, depth, unproject, onSurface,
                        limit);
    outcome.zip = zipped.code;
    outcome.zipped = zipped;
    outcome.zipped.mesh.reset();
    if (zipped.code != ZIPPED || !zipped.mesh || !isValidPaintedMesh(*zipped.mesh))
    {
        outcome.faces = 0;
        outcome.refusal = zipped.code == ZIPPED ? std::string("The new stroke could not be joined to the surface "
                                                              "painted before without breaking it.\nPaint it "
                                                              "again over one edge of the painted region, "
                                                              "overlapping it by a few millimetres up to half the "
                                                              "stroke's width.")
                                                : zipRefusal(zipped);
        if (zipped.code == ZIPPED)
            outcome.zip = LINK_FAILED;
        return outcome;
    }
    zipped.mesh->computeNormals();
    outcome.mesh = zipped.mesh;
    return outcome;
}
} // namespace crpainting
