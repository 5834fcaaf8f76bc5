#pragma once

#include "renderer/GLObject.h"

#include <cstdint>
#include <memory>

/// A batch of tracked fibers. Every fiber is kept as two halves that start at
/// the same seed and run in opposite directions: halves 2k (forward) and
/// 2k + 1 (backward) form seed pair k. Positions are in texture units of the
/// tensor volume (0 and 1 at the outer faces of the first and last voxel).
///
/// The vertices live in an OpenGL buffer (16 bytes each, the halves back to
/// back in half order, each starting at its seed) with a direction buffer
/// aligned to it; a CPU copy is made only when the export or the statistics
/// need it. The cluster owns its arrays and both buffer objects: it must be
/// destroyed (and `deleteBuffers` called) with the context that made them
/// current. A cluster without buffers makes no OpenGL call.
class FiberCluster
{
public:
    struct my_vec4
    {
        float x, y, z, w;
    };
    static_assert(sizeof(my_vec4) == 16, "vertices are 16 bytes in the OpenGL buffers");

    /// Where a copy of the vertices (or directions) is kept.
    enum StorageLocation : int32_t
    {
        NOWHERE = 0,
        CPU = 1,
        GPU = 2,
        CPU_AND_GPU = 3
    };

    FiberCluster() = default;
    ~FiberCluster();
    FiberCluster(const FiberCluster&) = delete;
    FiberCluster& operator=(const FiberCluster&) = delete;

    /// Takes over `seeds`; n is the number of seeds.
    void setSeedPositions(std::unique_ptr<my_vec4[]> seeds, unsigned n);
    void setNumFibers(unsigned n) { m_numFibers = n; }
    void setNumFiberSegmentPoints(unsigned n) { m_numFiberSegmentPoints = n; }
    /// Takes over `counts` (one entry per half).
    void setNumVerticesPerFiber(std::unique_ptr<unsigned[]> counts);
    /// Takes over `vertices`; empty drops the CPU copy.
    void setFiberVertices(std::unique_ptr<my_vec4[]> vertices);
    /// Takes over the buffer; one held before is deleted.
    void setVBOFiberVertices(GLBuffer name);
    void setVBOFiberDirections(GLBuffer name);

    /// Replaces the vertex buffer's data with the CPU copy (only when both
    /// exist). Needs the context current.
    void updateGPUVertices();
    /// Frees the arrays and deletes both buffer objects.
    void deleteBuffers();

    unsigned getNumSeeds() const { return m_numSeeds; }
    const my_vec4* getSeedPositions() const { return m_seeds.get(); }
    unsigned getNumFibers() const { return m_numFibers; }
    const unsigned* getNumVerticesPerFiber() const { return m_verticesPerFiber.get(); }
    my_vec4* getFiberVertices() const { return m_vertices.get(); }
    unsigned getNumFiberSegmentPoints() const { return m_numFiberSegmentPoints; }
    unsigned getVBOFiberVertices() const { return m_vboVertices; }
    unsigned getVBOFiberDirections() const { return m_vboDirections; }
    StorageLocation getFiberVerticeStorageLocation() const { return m_vertexLocation; }
    StorageLocation getFiberDirectionStorageLocation() const { return m_directionLocation; }
    bool wasDeleted() const { return m_wasDelete; }

private:
    unsigned m_numSeeds = 0;
    std::unique_ptr<my_vec4[]> m_seeds;
    unsigned m_numFibers = 0;
    std::unique_ptr<unsigned[]> m_verticesPerFiber;
    std::unique_ptr<my_vec4[]> m_vertices;
    unsigned m_numFiberSegmentPoints = 0;
    GLBuffer m_vboVertices;
    GLBuffer m_vboDirections;
    StorageLocation m_vertexLocation = NOWHERE;
    StorageLocation m_directionLocation = NOWHERE;
    bool m_wasDelete = false;
};
