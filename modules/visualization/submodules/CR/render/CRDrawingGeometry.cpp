/*
 * Pure arithmetic on flat float lists, with no GL calls and no stored state, so each result
 * depends on the arguments alone. A slice line is built in three stages: sliceCrossings3D moves
 * triangle corners into voxel coordinates, cuts the edges with intersectSegmentPlane and moves the
 * hits back to view coordinates. sliceCrossings then drops the axis that the slice holds fixed,
 * and orderAsPolyline turns the loose points into a drawing order. The remaining functions stand
 * alone and prepare points or a plane for drawing.
 */
#include "modules/visualization/submodules/CR/render/CRDrawingGeometry.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace crdrawing
{
std::vector<glm::vec4> layerPoints(const std::vector<float>& layer)
{
    std::vector<glm::vec4> points;
    // Dividing before multiplying rounds down to whole triangles: 20 floats give 20 / 9 * 3 = 6
    // corners, and the last two floats are never read.
    const std::size_t corners = layer.size() / 9 * 3;
    points.reserve(corners);
    for (std::size_t i = 0; i < corners; ++i)
        points.emplace_back(layer[3 * i], layer[3 * i + 1], layer[3 * i + 2], 1.0f);
    return points;
}

std::vector<glm::vec4> bandPoints(const std::vector<float>& outer, const std::vector<float>& inner)
{
    const std::size_t countA = outer.size() / 3;
    const std::size_t countB = inner.size() / 3;
    std::vector<glm::vec4> band;
    if (countA == 0 || countB == 0)
        return band;
    auto A = [&](std::size_t i) { return glm::vec4(outer[3 * i], outer[3 * i + 1], outer[3 * i + 2], 1.0f); };
    auto B = [&](std::size_t i) { return glm::vec4(inner[3 * i], inner[3 * i + 1], inner[3 * i + 2], 1.0f); };
    // The empty check above keeps these unsigned subtractions from wrapping around.
    const std::size_t a = countA - 1;
    const std::size_t b = countB - 1;
    const std::size_t m = std::min(a, b);
    // Six points per quad plus six for the closing one: loops of 4 points each give m = 3 and 24
    // points.
    band.reserve(6 * m + 6);
    for (std::size_t i = 0; i < m; ++i)
    {
        band.push_back(A(i));
        band.push_back(B(i));
        band.push_back(B(i + 1));
        band.push_back(B(i + 1));
        band.push_back(A(i + 1));
        band.push_back(A(i));
    }
    // The closing quad uses a and b rather than m, so each loop is closed from its own last point
    // even when the lengths differ.
    band.push_back(A(a));
    band.push_back(B(b));
    band.push_back(B(0));
    band.push_back(B(0));
    band.push_back(A(0));
    band.push_back(A(a));
    return band;
}

glm::vec4 axialSlicePlane(int slice, int depth)
{
    // The casts come before the division because integer division would cut the fraction off:
    // slice 64 of 128 must give 0.5, not 0.
    const float w = depth != 0 ? static_cast<float>(slice) / static_cast<float>(depth) : 0.0f;
    return glm::vec4(0.0f, 0.0f, -1.0f, w);
}

bool intersectSegmentPlane(const glm::vec3& normal, const glm::vec3& point, const glm::vec3& a, const glm::vec3& b,
                           glm::vec3& result)
{
    const glm::vec3 direction = b - a;
    const float along = glm::dot(normal, direction);
    // This also keeps the division below from dividing by zero.
    if (along == 0.0f)
        return false;
    // With normal (0, 0, 1), a plane at z = 5 and a segment from z = 4 to z = 8, along is 4 and t
    // is -(4 - 5) / 4 = 0.25, which lands on z = 5.
    const float t = -glm::dot(normal, a - point) / along;
    // Both ends count as hits, so a corner lying exactly on the plane is found by both edges that
    // meet there. On a false return, result is left unwritten.
    if (t < 0.0f || t > 1.0f)
        return false;
    result = a + t * direction;
    return true;
}

std::vector<glm::vec3> sliceCrossings3D(const std::vector<float>& layer, SliceView view, unsigned slice,
                                        const LineGeometry& g)
{
    // A view that matches no case keeps the zero normal, so each edge counts as parallel and no
    // points come out.
    glm::vec3 normal(0.0f);
    glm::vec3 point(0.0f);
    const float s = static_cast<float>(slice);
    switch (view)
    {
    case SliceView::AXIAL:
        normal = glm::vec3(0, 0, 1);
        point = glm::vec3(0, 0, s);
        break;
    case SliceView::CORONAL:
        normal = glm::vec3(0, 1, 0);
        point = glm::vec3(0, g.dimensions[1] - s, 0);
        break;
    case SliceView::SAGITTAL:
        normal = glm::vec3(1, 0, 0);
        point = glm::vec3(s, 0, 0);
        break;
    }
    // Maps -scale..scale on each axis to 0..dimensions: with scale 0.5 and 100 voxels, 0.25
    // becomes (0.5 + 1) * 0.5 * 100 = 75. toView is the exact inverse and takes 75 back to 0.25.
    auto toVoxels = [&](const float* v) {
        glm::vec3 w;
        for (int i = 0; i < 3; ++i)
            w[i] = (v[i] / g.scale[i] + 1.0f) * 0.5f * g.dimensions[i];
        return w;
    };
    auto toView = [&](const glm::vec3& x) {
        glm::vec3 u;
        for (int i = 0; i < 3; ++i)
            u[i] = (2.0f * x[i] / g.dimensions[i] - 1.0f) * g.scale[i];
        return u;
    };
    std::vector<glm::vec3> points;
    const std::size_t triangles = layer.size() / 9;
    for (std::size_t t = 0; t < triangles; ++t)
    {
        const float* corner = &layer[9 * t];
        const glm::vec3 c[3] = {toVoxels(corner), toVoxels(corner + 3), toVoxels(corner + 6)};
        for (int e = 0; e < 3; ++e)
        {
            glm::vec3 x;
            // Triangles are handled independently, so an edge shared by two of them yields its
            // point twice. The duplicates are kept.
            if (!intersectSegmentPlane(normal, point, c[e], c[(e + 1) % 3], x))
                continue;
            points.push_back(toView(x));
        }
    }
    return points;
}

std::vector<glm::vec2> sliceCrossings(const std::vector<float>& layer, SliceView view, unsigned slice,
                                      const LineGeometry& g)
{
    std::vector<glm::vec2> points;
    for (const glm::vec3& u : sliceCrossings3D(layer, view, slice, g))
    {
        switch (view)
        {
        case SliceView::AXIAL:
            points.emplace_back(u.x, -u.y);
            break;
        case SliceView::CORONAL:
            points.emplace_back(u.x, u.z);
            break;
        case SliceView::SAGITTAL:
            points.emplace_back(u.y, u.z);
            break;
        }
    }
    return points;
}

// A greedy walk that scans all points for each one emitted, so the cost grows with the square of
// the count. Duplicates are at distance 0 and therefore follow each other directly.
std::vector<glm::vec2> orderAsPolyline(const std::vector<glm::vec2>& points)
{
    const std::size_t n = points.size();
    std::vector<glm::vec2> ordered;
    if (n == 0)
        return ordered;
    ordered.reserve(n);
    std::vector<char> taken(n, 0);
    std::size_t current = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (points[i].y < points[current].y)
            current = i;
    for (std::size_t emitted = 0; emitted < n; ++emitted)
    {
        ordered.push_back(points[current]);
        taken[current] = 1;
        float best = std::numeric_limits<float>::infinity();
        std::size_t next = current;
        for (std::size_t j = 0; j < n; ++j)
        {
            if (taken[j])
                continue;
            const glm::vec2 d = points[j] - points[current];
            // The squared distance ranks the points just as the true one would, without a square
            // root.
            const float distance = d.x * d.x + d.y * d.y;
            if (distance < best)
            {
                best = distance;
                next = j;
            }
        }
        current = next;
    }
    return ordered;
}

glm::vec3 strokeToDevice(float x, float y, const glm::ivec4& viewport)
{
    const float px = std::trunc(x);
    const float py = std::trunc(y);
    // An empty viewport side is replaced by 1 to avoid a division by zero. For an 800 pixel wide
    // viewport at x = 0, a stroke x of 200.7 becomes 200 / 800 * 2 - 1 = -0.5.
    const float w = viewport.z != 0 ? static_cast<float>(viewport.z) : 1.0f;
    const float h = viewport.w != 0 ? static_cast<float>(viewport.w) : 1.0f;
    return glm::vec3((px - static_cast<float>(viewport.x)) / w * 2.0f - 1.0f,
                     (py - static_cast<float>(viewport.y)) / h * 2.0f - 1.0f, 0.0f);
}
} // namespace crdrawing
