#pragma once

#include <deque>

/// Plain records linked by the half-edge mesh (felnHalfMesh). They carry no
/// behaviour; the mesh creates, links and unlinks them, callers read them.
namespace felnEntities
{

struct Vertex;
struct Edge;
struct Loop;

/// One oriented side of an edge, part of a face loop or of the outer loop.
struct HalfEdge
{
    HalfEdge* next = nullptr;  ///< next half-edge of the same loop
    HalfEdge* prev = nullptr;  ///< previous half-edge of the same loop
    HalfEdge* twin = nullptr;  ///< opposite half-edge of the same edge
    Vertex* origin = nullptr;  ///< vertex this half-edge leaves
    Loop* loop = nullptr;      ///< face loop, or the mesh's outer loop
    Edge* edge = nullptr;      ///< edge record shared with the twin
};

/// Position (view units) and unit normal of a vertex, or the normal of a
/// face. A new point sits at the origin with the normal (1, 1, 1).
struct Point3D
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float unused[3] = {0.0f, 0.0f, 0.0f};
    float nx = 1.0f, ny = 1.0f, nz = 1.0f;
    /// Direction of a sphere vertex seen from the volume centre, in whole
    /// degrees: azimuth in [0, 360) about +z, polar angle from +z in [0, 180].
    float azimuth = 0.0f, polar = 0.0f;
};

struct Vertex
{
    long id = -1;
    void* GeomPtr = nullptr;     ///< the vertex's Point3D
    void* GeneralPtr = nullptr;  ///< free for the caller
    HalfEdge* half = nullptr;    ///< one half-edge leaving the vertex
    unsigned char isBoundary = 0;
    /// Free flag of the algorithms that walk the mesh (the layer search).
    unsigned char tagged = 0;
    // Results of the layer search along the vertex's inward normal.
    float valleyStep = 0.0f;
    float valleyStepFound = 0.0f;
    float peakStep = 0.0f;
    float peakThreshold = 0.0f;
    int peakIntensity = -1;
    int valleyIntensity = 0;
    unsigned char valleyFound = 0;
    float searchPosition[3] = {0.0f, 0.0f, 0.0f};
    float searchNormal[3] = {1.0f, 1.0f, 1.0f};
};

struct Edge
{
    long id = -1;
    void* GeomPtr = nullptr;  ///< optional geometry of the caller's; cleared on removal
    HalfEdge* half = nullptr;
};

/// A triangle face (type 1) or the outer loop of the mesh (type 2).
struct Loop
{
    enum Type
    {
        FACE = 1,
        OUTER = 2
    };
    long id = -1;
    int type = FACE;
    void* GeomPtr = nullptr;  ///< the face's Point3D holding its normal
    HalfEdge* half = nullptr;
    unsigned char active = 1;  ///< 0 hides the face from getAllFaces and the renderers
};

/// Homogeneous point handing triangle corners to renderers.
struct SimplePointEntity
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

/// Storage of the records of one or more meshes. Records never move and are
/// never destroyed before the pool: a record unlinked from a mesh (after a
/// collapse, a cut or a removal) stays readable, as callers rely on.
class RecordPool
{
public:
    Vertex* newVertex() { return &m_vertices.emplace_back(); }
    HalfEdge* newHalfEdge() { return &m_halfEdges.emplace_back(); }
    Edge* newEdge() { return &m_edges.emplace_back(); }
    Loop* newLoop() { return &m_loops.emplace_back(); }
    Point3D* newPoint() { return &m_points.emplace_back(); }

private:
    std::deque<Vertex> m_vertices;
    std::deque<HalfEdge> m_halfEdges;
    std::deque<Edge> m_edges;
    std::deque<Loop> m_loops;
    std::deque<Point3D> m_points;
};

} // namespace felnEntities
