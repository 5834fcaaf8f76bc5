#include "modules/visualization/submodules/CR/painting/CRPainting.h"

#include "modules/visualization/submodules/CR/painting/CRZippingMesh.h"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <iostream>
#include <utility>

namespace crpainting
{
namespace
{
using felnEntities::HalfEdge;
using Point3D = felnEntities::Point3D;

constexpr float SMALLEST_NORMAL_OF_PAINTING = 1.1754944e-38f;

using detail::positionOf;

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

namespace
{
/// The triangles of a grid mesh as triples of grid indices.
using Triangle = std::array<long, 3>;

/// Drops triangles until every vertex has one fan (its triangles joined
/// through shared edges around it) and all triangles form one piece joined
/// through edges, the largest: such a set makes a valid half-edge mesh with
/// one border. A vertex of two fans keeps the larger one.
std::vector<Triangle> manifoldPiece(std::vector<Triangle> triangles)
{
    for (int round = 0; round < 64; ++round)
    {
        bool changed = false;
        // Fans at each vertex.
        std::map<long, std::vector<std::size_t>> around;
        for (std::size_t t = 0; t < triangles.size(); ++t)
            for (long v : triangles[t])
                around[v].push_back(t);
        std::vector<bool> drop(triangles.size(), false);
        for (const auto& [v, list] : around)
        {
            std::vector<std::size_t> fan(list.size());
            for (std::size_t i = 0; i < fan.size(); ++i)
                fan[i] = i;
            std::function<std::size_t(std::size_t)> root = [&](std::size_t i) {
                return fan[i] == i ? i : (fan[i] = root(fan[i]));
            };
            for (std::size_t i = 0; i < list.size(); ++i)
                for (std::size_t j = i + 1; j < list.size(); ++j)
                {
                    int shared = 0;
                    for (long a : triangles[list[i]])
                        for (long b : triangles[list[j]])
                            shared += a == b && a != v;
                    if (shared > 0)
                        fan[root(i)] = root(j);
                }
            std::map<std::size_t, std::size_t> sizes;
            for (std::size_t i = 0; i < list.size(); ++i)
                ++sizes[root(i)];
            if (sizes.size() < 2)
                continue;
            std::size_t largest = sizes.begin()->first;
            for (const auto& [r, n] : sizes)
                if (n > sizes[largest])
                    largest = r;
            for (std::size_t i = 0; i < list.size(); ++i)
                if (root(i) != largest && !drop[list[i]])
                {
                    drop[list[i]] = true;
                    changed = true;
                }
        }
        // The largest piece joined through edges.
        std::map<std::pair<long, long>, std::vector<std::size_t>> byEdge;
        for (std::size_t t = 0; t < triangles.size(); ++t)
        {
            if (drop[t])
                continue;
            for (int k = 0; k < 3; ++k)
            {
                long a = triangles[t][k], b = triangles[t][(k + 1) % 3];
                byEdge[{std::min(a, b), std::max(a, b)}].push_back(t);
            }
        }
        std::vector<long> piece(triangles.size(), -1);
        long pieces = 0;
        std::vector<std::size_t> sizes;
        for (std::size_t t = 0; t < triangles.size(); ++t)
        {
            if (drop[t] || piece[t] >= 0)
                continue;
            std::vector<std::size_t> stack = {t};
            piece[t] = pieces;
            std::size_t size = 0;
            while (!stack.empty())
            {
                const std::size_t u = stack.back();
                stack.pop_back();
                ++size;
                for (int k = 0; k < 3; ++k)
                {
                    long a = triangles[u][k], b = triangles[u][(k + 1) % 3];
                    for (std::size_t w : byEdge[{std::min(a, b), std::max(a, b)}])
                        if (piece[w] < 0)
                        {
                            piece[w] = pieces;
                            stack.push_back(w);
                        }
                }
            }
            sizes.push_back(size);
            ++pieces;
        }
        long keep = 0;
        for (long k = 1; k < pieces; ++k)
            if (sizes[static_cast<std::size_t>(k)] > sizes[static_cast<std::size_t>(keep)])
                keep = k;
        std::vector<Triangle> kept;
        for (std::size_t t = 0; t < triangles.size(); ++t)
            if (!drop[t] && piece[t] == keep)
                kept.push_back(triangles[t]);
        changed = changed || kept.size() != triangles.size();
        triangles.swap(kept);
        if (!changed)
            break;
    }
    return triangles;
}
} // namespace

namespace
{
/// The four lines of the grid through a grid point, as steps (columns, rows).
constexpr int LINES[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

/// The sample at grid offset (columns, rows) from the one judged, or null.
using NeighbourAt = std::function<const glm::vec3*(int columns, int rows)>;

/// Whether the sample at `p` stands off the surface its neighbours' samples
/// show, towards the viewer (`toViewer`, unit). Along each line of the grid
/// through it, the neighbours on both sides (or the next two on one side)
/// give a line on the surface; the sample stands off when, on every line
/// that has them, it lies in front of that line by more than half the
/// line's step between samples. A lone bright speck above the head is the
/// first thing its ray meets, far in front of the scalp its neighbours'
/// rays meet; the head's own surface, even seen at a grazing angle, strays
/// from those lines only by its curvature, which grows with the step.
bool standsOffItsNeighbours(const glm::vec3& p, const NeighbourAt& at, const glm::vec3& toViewer)
{
    int lines = 0;
    for (const auto& line : LINES)
    {
        const glm::vec3* a = at(line[0], line[1]);
        const glm::vec3* b = at(-line[0], -line[1]);
        glm::vec3 from, to;
        float step;
        if (a != nullptr && b != nullptr)
        {
            from = *b;
            to = *a;
            step = 0.5f * glm::length(to - from);
        }
        else if (const glm::vec3* near = a != nullptr ? a : b)
        {
            const int sign = a != nullptr ? 1 : -1;
            const glm::vec3* far = at(2 * sign * line[0], 2 * sign * line[1]);
            if (far == nullptr)
                continue;
            from = *far;
            to = *near;
            step = glm::length(to - from);
        }
        else
        {
            continue;
        }
        if (!(step > 0.0f))
            continue;
        ++lines;
        const glm::vec3 direction = (to - from) / glm::length(to - from);
        const glm::vec3 offset = (p - from) - direction * glm::dot(p - from, direction);
        if (!(glm::length(offset) > 0.5f * step && glm::dot(offset, toViewer) > 0.0f))
            return false;
    }
    return lines > 0;
}
} // namespace

int buildGridMesh(felnHalfMesh& mesh, const PaintMask& mask, int step, const DepthAt& depth,
                  const Unproject& unproject, const SurfaceTest& onSurface, GridCount* counted)
{
    const int W = mask.width();
    const int H = mask.height();
    if (W <= 0 || H <= 0 || step <= 0)
        return 0;
    const long count = static_cast<long>(W) * H;
    // Grid positions first; vertices are made only for the corners of kept triangles.
    std::vector<char> present(static_cast<std::size_t>(count), 0);
    // Painted grid points whose sample gave no vertex though its ray met the
    // head (too deep, or a speck standing off its neighbours): gaps to fill.
    constexpr char DEEP = 1, SPECK = 2;
    std::vector<char> gap(static_cast<std::size_t>(count), 0);
    std::vector<glm::vec3> positions(static_cast<std::size_t>(count));
    auto place = [&](long index, const glm::vec3& position) {
        present[static_cast<std::size_t>(index)] = 1;
        gap[static_cast<std::size_t>(index)] = 0;
        positions[static_cast<std::size_t>(index)] = position;
    };
    GridCount local;
    GridCount& tally = counted != nullptr ? *counted : local;
    tally = GridCount();

    // Samples on the visible surface under the region.
    for (int r = 0; r < H; r += step)
        for (int c = 0; c < W; c += step)
        {
            if (!mask.at(c, r))
                continue;
            ++tally.painted;
            const long i = static_cast<long>(r) * W + c;
            const float d = depth(c, r);
            if (!(static_cast<double>(d) < 0.41))
            {
                gap[static_cast<std::size_t>(i)] = d < 1.0f ? DEEP : 0;
                continue;
            }
            const glm::vec3 position = unproject(c, r, d);
            if (onSurface && !onSurface(c, r, d, position))
            {
                // The ray met nothing but background (shown where the noise
                // threshold lets it through): no vertex there.
                ++tally.background;
                continue;
            }
            ++tally.onSurface;
            place(i, position);
        }

    // Samples standing off the surface of their neighbours (a bright speck
    // of noise above the head that passes the threshold) are no vertices;
    // their grid points are filled like the other gaps. All are judged on
    // the samples as taken.
    {
        const glm::vec3 ray = unproject(0, 0, 0.0f) - unproject(0, 0, 1.0f);
        const glm::vec3 toViewer = glm::length(ray) > 0.0f ? ray / glm::length(ray) : glm::vec3(0.0f);
        std::vector<long> off;
        for (int r = 0; r < H; r += step)
            for (int c = 0; c < W; c += step)
            {
                const long i = static_cast<long>(r) * W + c;
                if (present[static_cast<std::size_t>(i)] == 0 || !(glm::length(toViewer) > 0.5f))
                    continue;
                const NeighbourAt at = [&](int columns, int rows) -> const glm::vec3* {
                    const int cc = c + columns * step, rr = r + rows * step;
                    if (cc < 0 || cc >= W || rr < 0 || rr >= H)
                        return nullptr;
                    const std::size_t k = static_cast<std::size_t>(rr) * W + cc;
                    return present[k] != 0 ? &positions[k] : nullptr;
                };
                if (standsOffItsNeighbours(positions[static_cast<std::size_t>(i)], at, toViewer))
                    off.push_back(i);
            }
        for (long i : off)
        {
            present[static_cast<std::size_t>(i)] = 0;
            gap[static_cast<std::size_t>(i)] = SPECK;
            --tally.onSurface;
            ++tally.outliers;
        }
    }

    // Gaps of the painted region get the mean of the nearest grid vertices
    // right, left, above and below them in their own row and column, each at
    // most two grid steps away; gaps without all four stay empty, except
    // that a speck's grid point on the region's edge takes the mean of the
    // two on either side along its row or its column. Filled vertices serve
    // the gaps after them in scan order.
    constexpr int REACH = 2;
    for (int r = 0; r < H - step; r += step)
        for (int c = 0; c < W - step; c += step)
        {
            const long i = static_cast<long>(r) * W + c;
            if (gap[static_cast<std::size_t>(i)] == 0)
                continue;
            auto nearest = [&](int dc, int dr) {
                for (int k = 1; k <= REACH; ++k)
                {
                    const int cc = c + dc * k * step, rr = r + dr * k * step;
                    if (cc < 0 || cc >= W || rr < 0 || rr >= H)
                        return -1L;
                    const long index = static_cast<long>(rr) * W + cc;
                    if (present[static_cast<std::size_t>(index)] != 0)
                        return index;
                }
                return -1L;
            };
            const long right = nearest(1, 0), left = nearest(-1, 0), below = nearest(0, 1), above = nearest(0, -1);
            if (right >= 0 && left >= 0 && below >= 0 && above >= 0)
            {
                glm::vec3 sum = positions[static_cast<std::size_t>(right)];
                sum += positions[static_cast<std::size_t>(left)];
                sum += positions[static_cast<std::size_t>(below)];
                sum += positions[static_cast<std::size_t>(above)];
                place(i, sum * 0.25f);
            }
            else if (gap[static_cast<std::size_t>(i)] == SPECK && right >= 0 && left >= 0)
            {
                place(i, 0.5f * (positions[static_cast<std::size_t>(right)] + positions[static_cast<std::size_t>(left)]));
            }
            else if (gap[static_cast<std::size_t>(i)] == SPECK && below >= 0 && above >= 0)
            {
                place(i, 0.5f * (positions[static_cast<std::size_t>(below)] + positions[static_cast<std::size_t>(above)]));
            }
        }

    // Two triangles per cell, facing the viewer.
    std::vector<Triangle> triangles;
    for (int r = 0; r < H - step; r += step)
        for (int c = 0; c < W - step; c += step)
        {
            const auto at = [&](int row, int column) {
                const long k = static_cast<long>(row) * W + column;
                return present[static_cast<std::size_t>(k)] != 0 ? k : -1L;
            };
            const long L = at(r, c), U = at(r, c + step), O = at(r + step, c), M = at(r + step, c + step);
            if (O >= 0 && L >= 0 && U >= 0)
                triangles.push_back({U, L, O});
            if (M >= 0 && U >= 0 && O >= 0)
                triangles.push_back({M, U, O});
        }
    triangles = manifoldPiece(std::move(triangles));

    std::map<long, long> ids;
    for (const Triangle& t : triangles)
        for (long k : t)
            ids[k] = 0;
    for (auto& [k, id] : ids)
    {
        Point3D* p = mesh.newPoint();
        const glm::vec3& position = positions[static_cast<std::size_t>(k)];
        p->x = position.x;
        p->y = position.y;
        p->z = position.z;
        id = mesh.addVertex(-1, p);
    }
    int faces = 0;
    for (const Triangle& t : triangles)
        if (mesh.addTriangle(-1, ids[t[0]], ids[t[1]], ids[t[2]], nullptr) != -1)
            ++faces;
    // A vertex that no face took (a refused triangle) would be left loose.
    for (const auto& [k, id] : ids)
    {
        felnEntities::Vertex* v = mesh.getPointerVertex(id);
        if (v != nullptr && v->half == nullptr)
            mesh.removeVertex(v);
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

/// The ears of the hole, best first: the corners whose next two edges are
/// not parallel, by ascending interior angle, those whose triangle holds
/// another corner of the hole after the others and those at a straight
/// corner last; empty, with the line "ERRO: diagonal nao encontrada", when
/// every corner is refused.
std::vector<HalfEdge*> earsInOrder(HalfEdge* start, const glm::vec3& u, const glm::vec3& v, const glm::vec3& n,
                                   const glm::vec3& p0)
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
        if (glm::length(d1) > SMALLEST_NORMAL_OF_PAINTING)
            d1 /= glm::length(d1);
        if (glm::length(d2) > SMALLEST_NORMAL_OF_PAINTING)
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
    // An ear whose triangle holds another corner of the hole, inside it or on
    // its diagonal, would cut the hole into pieces that overlap or leave a
    // piece without area: it is taken only when no other ear is left.
    const std::vector<HalfEdge*> cycle = cycleOf(start);
    auto holdsAnotherCorner = [&](HalfEdge* h) {
        const glm::vec2 P = inPlane(h->prev->origin), A = inPlane(h->origin), N = inPlane(h->next->origin);
        const float area = (A.x - P.x) * (N.y - P.y) - (N.x - P.x) * (A.y - P.y);
        if (!(std::fabs(area) > 0.0f))
            return false;
        const float tiny = 1e-6f * std::fabs(area);
        for (HalfEdge* g : cycle)
        {
            const felnEntities::Vertex* v = g->origin;
            if (v == h->origin || v == h->prev->origin || v == h->next->origin)
                continue;
            const glm::vec2 Q = inPlane(v);
            if (glm::distance(Q, P) <= 1e-6f || glm::distance(Q, N) <= 1e-6f || glm::distance(Q, A) <= 1e-6f)
                continue;
            // Barycentric signs, each as large as the triangle's own area when
            // Q stands on the far corner; all at least 0 inside or on an edge.
            const float a = ((A.x - Q.x) * (N.y - Q.y) - (N.x - Q.x) * (A.y - Q.y)) * (area > 0.0f ? 1.0f : -1.0f);
            const float b = ((N.x - Q.x) * (P.y - Q.y) - (P.x - Q.x) * (N.y - Q.y)) * (area > 0.0f ? 1.0f : -1.0f);
            const float c = ((P.x - Q.x) * (A.y - Q.y) - (A.x - Q.x) * (P.y - Q.y)) * (area > 0.0f ? 1.0f : -1.0f);
            if (a >= -tiny && b >= -tiny && c >= -tiny)
                return true;
        }
        return false;
    };
    // An ear at a straight corner would be a face without area: last of all.
    auto straight = [&](HalfEdge* h) {
        const glm::vec2 P = inPlane(h->prev->origin), A = inPlane(h->origin), N = inPlane(h->next->origin);
        const glm::vec2 d0 = A - P, d1 = N - A;
        return std::fabs(d0.y * d1.x - d0.x * d1.y) < 1e-5f * glm::length(d0) * glm::length(d1);
    };
    std::vector<HalfEdge*> ears, holding, flat;
    for (const auto& corner : corners)
    {
        HalfEdge* h = corner.second;
        const glm::vec2 A = inPlane(h->origin);
        const glm::vec2 B = inPlane(h->next->origin);
        const glm::vec2 C = inPlane(h->next->next->origin);
        const glm::vec2 d0 = B - A, d1 = C - B;
        if (std::fabs(d0.y * d1.x - d0.x * d1.y) < 1e-5f)
            continue;
        (straight(h) ? flat : holdsAnotherCorner(h) ? holding : ears).push_back(h);
    }
    ears.insert(ears.end(), holding.begin(), holding.end());
    ears.insert(ears.end(), flat.begin(), flat.end());
    if (ears.empty())
        std::cout << "ERRO: diagonal nao encontrada" << std::endl;
    return ears;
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
        const glm::vec3 v = normalizedIfLonger(glm::cross(n, u), SMALLEST_NORMAL_OF_PAINTING);
        // The best ear whose diagonal the mesh does not hold already (where
        // the hole's cycle comes back to a vertex it touched, the diagonal
        // can be an edge of the mesh: that ear would join a face to it).
        // A hole of three edges is closed by its own triangle.
        HalfEdge* ear = nullptr;
        for (HalfEdge* candidate : earsInOrder(e, u, v, n, p0))
            if (candidate->next->next == candidate->prev ||
                (mesh.findHalfEdge(candidate->next->origin->id, candidate->prev->origin->id) == nullptr &&
                 mesh.findHalfEdge(candidate->prev->origin->id, candidate->next->origin->id) == nullptr))
            {
                ear = candidate;
                break;
            }
        if (ear == nullptr)
            return first ? 1 : 0;
        HalfEdge* following = ear->next;
        // A hole whose ear the mesh cannot take (its cycle touches itself)
        // stays open rather than being tried again for ever.
        if (mesh.addTriangle(-1, ear->origin->id, ear->prev->origin->id, ear->next->origin->id, nullptr) == -1)
            return first ? 1 : 0;
        first = false;
        e = following;
    }
    return 0;
}
} // namespace crpainting
