#include "modules/visualization/submodules/tractography/FiberCluster.h"

#include <GL/glew.h>

#include <iostream>
#include <utility>

namespace
{
FiberCluster::StorageLocation withCpu(FiberCluster::StorageLocation l, bool present)
{
    if (present)
        return l == FiberCluster::NOWHERE ? FiberCluster::CPU : (l == FiberCluster::GPU ? FiberCluster::CPU_AND_GPU : l);
    return l == FiberCluster::CPU ? FiberCluster::NOWHERE : (l == FiberCluster::CPU_AND_GPU ? FiberCluster::GPU : l);
}

FiberCluster::StorageLocation withGpu(FiberCluster::StorageLocation l, bool present)
{
    if (present)
        return l == FiberCluster::NOWHERE ? FiberCluster::GPU : (l == FiberCluster::CPU ? FiberCluster::CPU_AND_GPU : l);
    return l == FiberCluster::GPU ? FiberCluster::NOWHERE : (l == FiberCluster::CPU_AND_GPU ? FiberCluster::CPU : l);
}
} // namespace

FiberCluster::~FiberCluster()
{
    deleteBuffers();
    std::cout << "m_wasDelete " << m_wasDelete << std::endl;
}

void FiberCluster::setSeedPositions(std::unique_ptr<my_vec4[]> seeds, unsigned n)
{
    m_seeds = std::move(seeds);
    m_numSeeds = n;
}

void FiberCluster::setNumVerticesPerFiber(std::unique_ptr<unsigned[]> counts)
{
    m_verticesPerFiber = std::move(counts);
}

void FiberCluster::setFiberVertices(std::unique_ptr<my_vec4[]> vertices)
{
    m_vertices = std::move(vertices);
    m_vertexLocation = withCpu(m_vertexLocation, m_vertices != nullptr);
}

void FiberCluster::setVBOFiberVertices(GLBuffer name)
{
    m_vboVertices = std::move(name);
    m_vertexLocation = withGpu(m_vertexLocation, m_vboVertices != 0);
}

void FiberCluster::setVBOFiberDirections(GLBuffer name)
{
    m_vboDirections = std::move(name);
    m_directionLocation = withGpu(m_directionLocation, m_vboDirections != 0);
}

void FiberCluster::updateGPUVertices()
{
    if (m_vertexLocation != CPU_AND_GPU)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, m_vboVertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_numFiberSegmentPoints) * GLsizeiptr(sizeof(my_vec4)), m_vertices.get(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void FiberCluster::deleteBuffers()
{
    m_seeds.reset();
    m_vertices.reset();
    m_verticesPerFiber.reset();
    // Only clusters that hold buffers touch OpenGL, so that a cluster built
    // on the CPU alone can live and die without a context.
    m_vboVertices.reset();
    m_vboDirections.reset();
    m_vertexLocation = NOWHERE;
    m_directionLocation = NOWHERE;
    m_wasDelete = true;
}
