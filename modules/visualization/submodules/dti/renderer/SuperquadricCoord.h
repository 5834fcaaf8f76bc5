#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <vector>

/// A drawable mesh: vertex and index arrays with their buffers and the
/// vertex attribute location they feed. Buffers are made (and deleted) with
/// the owner's context current; a mesh that never made buffers makes no
/// OpenGL call.
class GraphicObject
{
public:
    GraphicObject(short location, short second, short third, const float* colour);
    ~GraphicObject();
    GraphicObject(const GraphicObject&) = delete;
    GraphicObject& operator=(const GraphicObject&) = delete;

    const std::vector<float>& getVertexData() const { return m_vertices; }
    const std::vector<unsigned>& getIndexData() const { return m_indices; }
    GLuint getVertexBuffer() const { return m_vertexBuffer; }
    GLuint getIndexBuffer() const { return m_indexBuffer; }
    const float* getColour() const { return m_colour; }

protected:
    GLBuffer m_vertexBuffer;
    GLBuffer m_indexBuffer;
    std::vector<float> m_vertices;
    std::vector<unsigned> m_indices;
    short m_location;
    short m_second;
    short m_third;
    float m_colour[4] = {0, 0, 0, 0};
};

/// The base mesh of the superquadric glyphs: a grid over the longitude
/// theta in [0, 2 pi] (n columns) and the colatitude phi in [0, pi] (m rows),
/// three floats (theta, phi, 0) per vertex, which the glyph vertex shader
/// bends into a superquadric. Poles are n copies each; every ring has a
/// closing vertex. Angles are kept a little away from multiples of pi / 2,
/// where the shader's signed powers of zero would blow up. Triangles wind
/// counter-clockwise seen from outside once mapped onto a sphere.
class SuperquadricCoord : public GraphicObject
{
public:
    /// Counts below 3 become 3.
    SuperquadricCoord(short location, const float* colour, unsigned short n, unsigned short m, bool createBuffers);

    void CalculateVertices();
    void CalculateVertexIndices();
    /// Vertex and index buffers bound into the vertex array bound now, the
    /// vertex attribute (3 floats) enabled at the object's location.
    void CreateObjectBuffers();
    /// All indices as triangles, `instances` times (a plain draw for 0).
    void render(unsigned int instances) const;

    unsigned short getThetaCount() const { return m_n; }
    unsigned short getPhiCount() const { return m_m; }
    unsigned getVertexCount() const { return m_vertexCount; }
    unsigned getIndexCount() const { return m_indexCount; }

private:
    unsigned short m_n;
    unsigned short m_m;
    unsigned m_vertexCount;
    unsigned m_indexCount;
};
