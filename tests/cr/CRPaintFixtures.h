#pragma once

// Painting over a phantom without OpenGL: an orthographic 3D view turned
// about the volume as the application's is, the ray caster's front depth
// found on the CPU (the first sample at or above the noise threshold, from
// where the ray enters the volume's box, trilinear, every half voxel), and
// the depth maps of meshes drawn on the CPU for the zipping.

#include "tests/cr/CRPhantoms.h"

#include "modules/visualization/submodules/CR/painting/CRPainting.h"
#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace crtest
{

/// The 3D view of a volume: `size` x `size` pixels, the model-view matrix a
/// rotation, the projection the application's (orthographic over
/// [-1.3, 1.3]^2, depth 0 at the volume cube's nearest corner and 1 at its
/// farthest).
struct PaintView
{
    crpainting::ZipView zip;
    CRVolumeGeometry geometry;

    PaintView(const CRVolumeGeometry& g, const glm::mat4& rotation, int size = 400) : geometry(g)
    {
        zip.width = zip.height = size;
        zip.viewport = crpainting::centredSquare(size, size);
        zip.modelView = rotation;
        float nearest = -1e30f, farthest = 1e30f;
        for (int corner = 0; corner < 8; ++corner)
        {
            const glm::vec4 p((corner & 1 ? 1.0f : -1.0f) * g.scale[0], (corner & 2 ? 1.0f : -1.0f) * g.scale[1],
                              (corner & 4 ? 1.0f : -1.0f) * g.scale[2], 1.0f);
            const float z = (rotation * p).z;
            nearest = std::max(nearest, z);
            farthest = std::min(farthest, z);
        }
        zip.projection = glm::ortho(-1.3f, 1.3f, -1.3f, 1.3f, 0.0f, nearest - farthest) *
                         glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -nearest));
    }

    /// The view-space point of window point (x, y, depth).
    glm::vec3 unproject(int x, int y, float depth) const
    {
        return glm::unProject(glm::vec3(float(x), float(y), depth), zip.modelView, zip.projection, zip.viewport);
    }

    /// The window depth of a view-space point.
    float depthOf(const glm::vec3& view) const
    {
        return crpainting::glProject(view, zip.mvp(), zip.viewport).z;
    }

    /// The view's square of the window, as the line renderer records it.
    glm::vec4 viewport() const { return zip.viewport; }
};

/// The ray caster's front depth on the CPU: along the ray of window pixel
/// (x, y), from where it enters the volume's box, the first sample (every
/// half voxel, trilinear between voxel centres) at or above the threshold;
/// 1 when none is.
struct CpuCaster
{
    const PaintView& view;
    const std::uint16_t* voxels;
    float threshold;

    float value(const float physical[3]) const
    {
        const CRVolumeGeometry& g = view.geometry;
        float c[3];
        int i0[3];
        float f[3];
        for (int a = 0; a < 3; ++a)
        {
            c[a] = std::clamp(physical[a] / g.spacing[a] - 0.5f, 0.0f, g.dims[a] - 1.0f);
            i0[a] = std::min(int(c[a]), int(g.dimensions[a]) - 2);
            i0[a] = std::max(i0[a], 0);
            f[a] = c[a] - float(i0[a]);
        }
        const std::size_t dx = g.dimensions[0], dy = g.dimensions[1];
        float sum = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            const int o[3] = {k & 1, (k >> 1) & 1, (k >> 2) & 1};
            float w = 1.0f;
            for (int a = 0; a < 3; ++a)
                w *= o[a] ? f[a] : 1.0f - f[a];
            sum += w * voxels[(std::size_t(i0[2] + o[2]) * dy + std::size_t(i0[1] + o[1])) * dx + std::size_t(i0[0] + o[0])];
        }
        return sum;
    }

    float operator()(int x, int y) const
    {
        const glm::vec3 nearPoint = view.unproject(x, y, 0.0f), farPoint = view.unproject(x, y, 1.0f);
        const CRVolumeGeometry& g = view.geometry;
        float a[3], b[3];
        const float na[3] = {nearPoint.x, nearPoint.y, nearPoint.z}, nb[3] = {farPoint.x, farPoint.y, farPoint.z};
        g.toPhysical(na, a);
        g.toPhysical(nb, b);
        // Where the ray enters and leaves the box [0, extent].
        float t0 = 0.0f, t1 = 1.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float d = b[axis] - a[axis];
            if (std::fabs(d) < 1e-9f)
            {
                if (a[axis] < 0.0f || a[axis] > g.extent[axis])
                    return 1.0f;
                continue;
            }
            float lo = (0.0f - a[axis]) / d, hi = (g.extent[axis] - a[axis]) / d;
            if (lo > hi)
                std::swap(lo, hi);
            t0 = std::max(t0, lo);
            t1 = std::min(t1, hi);
        }
        if (t0 >= t1)
            return 1.0f;
        const float length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                       (b[2] - a[2]) * (b[2] - a[2]));
        const float meanSpacing = (g.spacing[0] + g.spacing[1] + g.spacing[2]) / 3.0f;
        const float dt = 0.5f * meanSpacing / length;
        for (float t = t0; t <= t1; t += dt)
        {
            const float p[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
            if (value(p) >= threshold)
                return t; // the window depth runs linearly from 0 to 1 along the ray
        }
        return 1.0f;
    }
};

/// Depth maps of meshes' front faces, drawn on the CPU as the view would:
/// pixel centres inside a triangle take its interpolated window depth, the
/// nearest wins.
inline crpainting::DepthMapOf cpuDepthMaps(const crpainting::ZipView& view)
{
    return [view](felnHalfMesh& mesh) {
        crpainting::DepthMap depth(static_cast<std::size_t>(view.width) * view.height, 1.0f);
        const glm::mat4 mvp = view.mvp();
        std::vector<long> faces, corners;
        mesh.getAllFaces(&faces);
        for (long face : faces)
        {
            corners.clear();
            mesh.getFVertices(face, &corners);
            glm::vec3 w[3];
            for (int k = 0; k < 3; ++k)
            {
                const auto* p = mesh.getVGeomPtr(corners[static_cast<std::size_t>(k)]);
                w[k] = crpainting::glProject(glm::vec3(p->x, p->y, p->z), mvp, view.viewport);
            }
            const float area = (w[1].x - w[0].x) * (w[2].y - w[0].y) - (w[2].x - w[0].x) * (w[1].y - w[0].y);
            if (area <= 0.0f)
                continue; // back face, culled
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({w[0].x, w[1].x, w[2].x}))));
            const int x1 = std::min(view.width - 1, static_cast<int>(std::ceil(std::max({w[0].x, w[1].x, w[2].x}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({w[0].y, w[1].y, w[2].y}))));
            const int y1 = std::min(view.height - 1, static_cast<int>(std::ceil(std::max({w[0].y, w[1].y, w[2].y}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                {
                    const float px = x + 0.5f, py = y + 0.5f;
                    auto edge = [&](const glm::vec3& a, const glm::vec3& b) {
                        return (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
                    };
                    const float l0 = edge(w[1], w[2]) / area, l1 = edge(w[2], w[0]) / area,
                                l2 = edge(w[0], w[1]) / area;
                    if (l0 < 0.0f || l1 < 0.0f || l2 < 0.0f)
                        continue;
                    const float z = l0 * w[0].z + l1 * w[1].z + l2 * w[2].z;
                    float& d = depth[static_cast<std::size_t>(y) * view.width + x];
                    d = std::min(d, z);
                }
        }
        return depth;
    };
}

/// A band-shaped stroke's filled region: the pixels within `halfWidth` of the
/// segment from (x0, y0) to (x1, y1) (window pixels, y from the bottom).
inline crpainting::PaintMask bandMask(int size, float x0, float y0, float x1, float y1, float halfWidth)
{
    crpainting::PaintMask mask(size, size);
    const float dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    for (int row = 0; row < size; ++row)
        for (int x = 0; x < size; ++x)
        {
            const float t = std::clamp(((x - x0) * dx + (row - y0) * dy) / length2, 0.0f, 1.0f);
            const float ex = x0 + t * dx - x, ey = y0 + t * dy - row;
            if (ex * ex + ey * ey <= halfWidth * halfWidth)
                mask.set(x, row);
        }
    return mask;
}

/// Twice the area of the mesh's smallest face (view units squared): 0 for a
/// face whose corners stand on one line.
inline double smallestFace(felnHalfMesh& mesh)
{
    double smallest = 1e30;
    std::vector<long> faces, corners;
    mesh.getAllFaces(&faces);
    for (long f : faces)
    {
        corners.clear();
        mesh.getFVertices(f, &corners);
        glm::vec3 p[3];
        for (int k = 0; k < 3; ++k)
        {
            const auto* q = mesh.getVGeomPtr(corners[static_cast<std::size_t>(k)]);
            p[k] = glm::vec3(q->x, q->y, q->z);
        }
        smallest = std::min(smallest, double(glm::length(glm::cross(p[1] - p[0], p[2] - p[0]))));
    }
    return smallest;
}

} // namespace crtest
