#include "modules/visualization/submodules/CR/painting/CRPainting.h"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

namespace crpainting
{
namespace
{
using felnEntities::HalfEdge;
using Point3D = felnEntities::Point3D;

constexpr float SMALLEST_NORMAL = 1.1754944e-38f;

glm::vec3 positionOf(const felnEntities::Vertex* v)
{
    const auto* p = v != nullptr ? static_cast<const Point3D*>(v->GeomPtr) : nullptr;
    return p != nullptr ? glm::vec3(p->x, p->y, p->z) : glm::vec3(0.0f);
}

Point3D pointAt(const glm::vec3& v)
{
    Point3D p;
    p.x = v.x;
    p.y = v.y;
    p.z = v.z;
    return p;
}

/// The half-edges of the cycle through `start`, following next; bounded so
/// that a broken cycle cannot loop for ever.
std::vector<HalfEdge*> cycleOf(HalfEdge* start, HalfEdge* stop = nullptr, std::size_t bound = 1u << 22)
{
    std::vector<HalfEdge*> cycle;
    if (start == nullptr)
        return cycle;
    HalfEdge* h = start;
    do
    {
        cycle.push_back(h);
        if (h == stop)
            break;
        h = h->next;
    } while (h != nullptr && h != start && cycle.size() < bound);
    return cycle;
}

glm::vec3 normalizedIfLonger(const glm::vec3& v, float minimum)
{
    const float length = glm::length(v);
    return length > minimum ? v / length : v;
}
} // namespace

PaintMask::PaintMask(int width, int height)
    : m_Width(std::max(0, width)), m_Height(std::max(0, height)),
      m_Bytes(static_cast<std::size_t>(m_Width) * static_cast<std::size_t>(m_Height), 0)
{
}

bool PaintMask::at(int x, int row) const
{
    if (x < 0 || x >= m_Width || row < 0 || row >= m_Height)
        return false;
    return m_Bytes[static_cast<std::size_t>(row) * m_Width + x] != 0;
}

void PaintMask::set(int x, int row)
{
    if (x < 0 || x >= m_Width || row < 0 || row >= m_Height)
        return;
    m_Bytes[static_cast<std::size_t>(row) * m_Width + x] = 1;
}

bool PaintMask::markMove(float previousX, float previousY, int x, int y)
{
    if (empty() || !accepts(x, y))
        return false;
    set(x, m_Height - y);
    int cx = static_cast<int>(previousX);
    int cy = static_cast<int>(previousY);
    const int stepX = previousX <= static_cast<float>(x) ? 1 : -1;
    const int stepY = previousY <= static_cast<float>(y) ? 1 : -1;
    // At most one step per pixel of the longer side; a previous point off the
    // mask only marks the pixels of the walk that lie on it.
    for (;;)
    {
        if (cx != x)
        {
            cx += stepX;
            if (cy != y)
                cy += stepY;
        }
        else if (cy != y)
        {
            cy += stepY;
        }
        else
        {
            break;
        }
        set(cx, m_Height - cy);
    }
    return true;
}

void PaintMask::fillRegion()
{
    for (int row = 0; row < m_Height; ++row)
    {
        std::uint8_t* line = &m_Bytes[static_cast<std::size_t>(row) * m_Width];
        int first = 0;
        while (first < m_Width && line[first] == 0)
            ++first;
        if (first == m_Width)
            continue;
        int last = m_Width - 1;
        while (last > first && line[last] == 0)
            --last;
        std::fill(line + first, line + last + 1, std::uint8_t(1));
    }
    for (int x = 0; x < m_Width; ++x)
    {
        int first = 0;
        while (first < m_Height && !at(x, first))
            ++first;
        if (first == m_Height)
            continue;
        int last = m_Height - 1;
        while (last > first && !at(x, last))
            --last;
        for (int row = first; row <= last; ++row)
            set(x, row);
    }
}

int gridStep(float viewportHeight)
{
    if (viewportHeight < 500.0f)
        return 15;
    if (viewportHeight <= 900.0f)
        return 20;
    if (viewportHeight <= 1024.0f)
        return 25;
    return 30;
}

int buildGridMesh(felnHalfMesh& mesh, const PaintMask& mask, int step, const DepthAt& depth,
                  const Unproject& unproject)
{
    const int W = mask.width();
    const int H = mask.height();
    if (W <= 0 || H <= 0 || step <= 0)
        return 0;
    const long count = static_cast<long>(W) * H;
    std::vector<long> grid(static_cast<std::size_t>(count), 0);
    auto addVertexAt = [&](long index, const glm::vec3& position) {
        Point3D* p = mesh.newPoint();
        p->x = position.x;
        p->y = position.y;
        p->z = position.z;
        const long id = mesh.addVertex(-1, p);
        if (id != -1)
            grid[static_cast<std::size_t>(index)] = id;
    };

    // Samples on the visible surface under the region.
    for (int r = 0; r < H; r += step)
        for (int c = 0; c < W; c += step)
        {
            if (!mask.at(c, r))
                continue;
            const float d = depth(c, r);
            if (static_cast<double>(d) < 0.41)
                addVertexAt(static_cast<long>(r) * W + c, unproject(c, r, d));
        }

    // Gaps of the grid get the mean of their four nearest grid vertices.
    for (int r = 0; r < H - step; r += step)
        for (int c = 0; c < W - step; c += step)
        {
            const long i = static_cast<long>(r) * W + c;
            if (grid[static_cast<std::size_t>(i)] != 0)
                continue;
            long right = 0, left = 0, below = 0, above = 0;
            for (long k = i + step; k < count && right == 0; k += step)
                right = grid[static_cast<std::size_t>(k)];
            for (long k = i - step; k >= 0 && left == 0; k -= step)
                left = grid[static_cast<std::size_t>(k)];
            for (long k = static_cast<long>(r + step) * W + c; k < count && below == 0; k += static_cast<long>(step) * W)
                below = grid[static_cast<std::size_t>(k)];
            if (r - step >= 0)
                for (long k = static_cast<long>(r - step) * W + c; k >= 0 && above == 0;
                     k -= static_cast<long>(step) * W)
                    above = grid[static_cast<std::size_t>(k)];
            if (right == 0 || left == 0 || below == 0 || above == 0)
                continue;
            glm::vec3 sum = positionOf(mesh.getPointerVertex(right));
            sum += positionOf(mesh.getPointerVertex(left));
            sum += positionOf(mesh.getPointerVertex(below));
            sum += positionOf(mesh.getPointerVertex(above));
            addVertexAt(i, sum * 0.25f);
        }

    // Two triangles per cell, facing the viewer.
    int faces = 0;
    for (int r = 0; r < H - step; r += step)
        for (int c = 0; c < W - step; c += step)
        {
            const auto at = [&](int row, int column) {
                return grid[static_cast<std::size_t>(static_cast<long>(row) * W + column)];
            };
            const long L = at(r, c), U = at(r, c + step), O = at(r + step, c), M = at(r + step, c + step);
            if (O != 0 && L != 0 && U != 0 && mesh.addTriangle(-1, U, L, O, nullptr) != -1)
                ++faces;
            if (M != 0 && U != 0 && O != 0 && mesh.addTriangle(-1, M, U, O, nullptr) != -1)
                ++faces;
        }
    return faces;
}

void laplacianSmooth(felnHalfMesh& mesh, HalfEdge* from, HalfEdge* to, int iterations)
{
    const std::vector<HalfEdge*> stretch = cycleOf(from, to);
    if (stretch.empty())
        return;
    std::vector<glm::vec3> candidates(stretch.size());
    for (int round = 0; round < iterations; ++round)
    {
        for (std::size_t k = 0; k < stretch.size(); ++k)
        {
            const HalfEdge* e = stretch[k];
            const glm::dvec3 p(positionOf(e->origin));
            const glm::dvec3 q(positionOf(e->prev != nullptr ? e->prev->origin : e->origin));
            const glm::dvec3 t(positionOf(e->next != nullptr ? e->next->origin : e->origin));
            candidates[k] = glm::vec3(p + 0.5 * (0.5 * (t - p) + 0.5 * (q - p)));
        }
        for (std::size_t k = 0; k < stretch.size(); ++k)
        {
            HalfEdge* e = stretch[k];
            if (e->twin == nullptr || e->twin->prev == nullptr || e->origin == nullptr)
                continue;
            const glm::vec3 b = positionOf(e->twin->origin);
            const glm::vec3 a = positionOf(e->twin->prev->origin);
            if (felnHalfMesh::isDegenerate2(pointAt(candidates[k]), pointAt(b), pointAt(a)))
                continue;
            if (auto* p = static_cast<Point3D*>(e->origin->GeomPtr))
            {
                p->x = candidates[k].x;
                p->y = candidates[k].y;
                p->z = candidates[k].z;
            }
        }
    }
}

void laplacianSmooth(felnHalfMesh& mesh, int iterations)
{
    HalfEdge* start = mesh.getBoundary();
    if (start == nullptr)
        return;
    laplacianSmooth(mesh, start, start->prev, iterations);
}

glm::vec4 cyclePlane(felnHalfMesh&, HalfEdge* start, glm::vec3& point)
{
    glm::vec3 n(0.0f);
    for (const HalfEdge* h : cycleOf(start))
    {
        const glm::vec3 p = positionOf(h->origin);
        const glm::vec3 q = positionOf(h->next != nullptr ? h->next->origin : h->origin);
        n.x += (p.y - q.y) * (p.z + q.z);
        n.y += (p.z - q.z) * (p.x + q.x);
        n.z += (p.x - q.x) * (p.y + q.y);
    }
    n = normalizedIfLonger(n, 0.001f);
    point = positionOf(start->origin);
    return glm::vec4(n, -glm::dot(n, point));
}

namespace
{
glm::vec3 projectOnPlane(const glm::vec3& n, const glm::vec3& p0, const glm::vec3& q)
{
    return q - n * glm::dot(q - p0, n);
}

/// The ear of the hole: the corner of smallest interior angle whose next two
/// edges are not parallel; null when every corner is refused.
HalfEdge* chooseEar(HalfEdge* start, const glm::vec3& u, const glm::vec3& v, const glm::vec3& n, const glm::vec3& p0)
{
    auto inPlane = [&](const felnEntities::Vertex* vertex) {
        const glm::vec3 q = projectOnPlane(n, p0, positionOf(vertex));
        return glm::vec2(glm::dot(u, q), glm::dot(v, q));
    };
    std::vector<std::pair<double, HalfEdge*>> corners;
    for (HalfEdge* h : cycleOf(start))
    {
        const glm::vec2 A = inPlane(h->origin);
        glm::vec2 d1 = inPlane(h->next->origin) - A;
        glm::vec2 d2 = inPlane(h->prev->origin) - A;
        if (glm::length(d1) > SMALLEST_NORMAL)
            d1 /= glm::length(d1);
        if (glm::length(d2) > SMALLEST_NORMAL)
            d2 /= glm::length(d2);
        // Clamped: rounding can push the cosine of a straight corner past 1.
        const double cosine = std::clamp(static_cast<double>(glm::dot(d1, d2)), -1.0, 1.0);
        double angle = std::acos(cosine) * 180.0 / 3.141592653589793;
        if (d1.x * d2.y - d1.y * d2.x < 0.0f)
            angle = 360.0 - angle;
        corners.emplace_back(angle, h);
    }
    std::stable_sort(corners.begin(), corners.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& corner : corners)
    {
        HalfEdge* h = corner.second;
        const glm::vec2 A = inPlane(h->origin);
        const glm::vec2 B = inPlane(h->next->origin);
        const glm::vec2 C = inPlane(h->next->next->origin);
        const glm::vec2 d0 = B - A, d1 = C - B;
        if (std::fabs(d0.y * d1.x - d0.x * d1.y) < 1e-5f)
            continue;
        return h;
    }
    std::cout << "ERRO: diagonal nao encontrada" << std::endl;
    return nullptr;
}
} // namespace

int fillHoles(felnHalfMesh& mesh, HalfEdge* start)
{
    bool first = true;
    HalfEdge* e = start;
    // Each ear shortens the hole by one edge; the bound only guards a cycle
    // that is not what it should be.
    for (std::size_t ears = 0; e != nullptr && ears < (1u << 20); ++ears)
    {
        if (e->loop != nullptr && e->loop->type == felnEntities::Loop::FACE)
            return 0;
        if (e->next == nullptr || e->prev == nullptr || e->next->next == nullptr)
            return first ? 1 : 0;
        glm::vec3 p0;
        const glm::vec4 plane = cyclePlane(mesh, e, p0);
        const glm::vec3 n(plane);
        glm::vec3 u = projectOnPlane(n, p0, positionOf(e->next->origin)) - p0;
        u = normalizedIfLonger(u, 0.001f);
        const glm::vec3 v = normalizedIfLonger(glm::cross(n, u), SMALLEST_NORMAL);
        HalfEdge* ear = chooseEar(e, u, v, n, p0);
        if (ear == nullptr)
            return first ? 1 : 0;
        HalfEdge* following = ear->next;
        mesh.addTriangle(-1, ear->origin->id, ear->prev->origin->id, ear->next->origin->id, nullptr);
        first = false;
        e = following;
    }
    return 0;
}
} // namespace crpainting
