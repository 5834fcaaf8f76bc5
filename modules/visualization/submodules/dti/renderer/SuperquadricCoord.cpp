/*
 * Builds the angle grid that a vertex shader bends into glyphs, and uploads and draws it. The
 * constructor fixes the vertex and index counts, fills both arrays on the CPU and, if asked,
 * creates the buffers. Vertices are laid out as north pole copies, then the rings from top to
 * bottom, then south pole copies. The index code relies on exactly this order, so the two must be
 * changed together.
 */
#include "modules/visualization/submodules/dti/renderer/SuperquadricCoord.h"

#include <algorithm>

GraphicObject::GraphicObject(short location, short second, short third, const float* colour)
    : m_location(location), m_second(second), m_third(third)
{
    if (colour != nullptr)
        std::copy(colour, colour + 4, m_colour);
}

GraphicObject::~GraphicObject()
{
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
}

SuperquadricCoord::SuperquadricCoord(short location, const float* colour, unsigned short n, unsigned short m,
                                     bool createBuffers)
    : GraphicObject(location, 0, 0, colour), m_n(std::max<unsigned short>(n, 3)), m_m(std::max<unsigned short>(m, 3))
{
    // With n = 4 and m = 3 there are 2 * 4 + 2 * 5 = 18 vertices and 6 * 4 * 2 = 48 indices, that
    // is 16 triangles: 4 at each pole and 8 between the two rings.
    m_vertexCount = 2u * m_n + (m_m - 1u) * (m_n + 1u);
    m_indexCount = 6u * m_n * (m_m - 1u);
    CalculateVertices();
    CalculateVertexIndices();
    if (createBuffers)
        CreateObjectBuffers();
}

void SuperquadricCoord::CalculateVertices()
{
    const float pi = 3.14159265358979323846f;
    // About 3.1e-6, still several float steps at 2 pi, so subtracting it really changes the angle.
    const float eps = pi * 1e-6f;
    const unsigned n = m_n, m = m_m;
    m_vertices.clear();
    m_vertices.reserve(3u * m_vertexCount);
    auto add = [this](float theta, float phi) {
        m_vertices.push_back(theta);
        m_vertices.push_back(phi);
        m_vertices.push_back(0.0f);
    };
    // One pole copy per column, so each triangle of the cap has a tip of its own.
    for (unsigned k = 0; k < n; ++k)
        add(eps, eps);
    // Columns on a multiple of pi / 2 (or of pi when n is not a multiple of 4).
    const unsigned step = n % 2 != 0 ? 0 : (n % 4 == 0 ? n / 4 : n / 2);
    for (unsigned j = 1; j < m; ++j)
    {
        float phi = static_cast<float>(j) * pi / static_cast<float>(m);
        // Only an even m has a ring exactly on the equator, for example j = 2 for m = 4.
        if (m % 2 == 0 && j == m / 2)
            phi = pi / 2.0f - eps;
        for (unsigned k = 0; k < n; ++k)
        {
            // For n = 8 the step is 2, so columns 2, 4 and 6 (pi / 2, pi and 3 pi / 2) are shifted
            // down by eps, while column 0 is set to eps directly.
            float theta = k == 0 ? eps : 2.0f * pi * static_cast<float>(k) / static_cast<float>(n);
            if (k != 0 && step != 0 && k % step == 0)
                theta -= eps;
            add(theta, phi);
        }
        // Repeats column 0, so that index k + 1 is valid for the last column without wrapping
        // around.
        add(eps, phi);
    }
    for (unsigned k = 0; k < n; ++k)
        add(eps, 3.1415894f);
}

void SuperquadricCoord::CalculateVertexIndices()
{
    const unsigned n = m_n, m = m_m;
    m_indices.clear();
    m_indices.reserve(m_indexCount);
    auto tri = [this](unsigned a, unsigned b, unsigned c) {
        m_indices.push_back(a);
        m_indices.push_back(b);
        m_indices.push_back(c);
    };
    // First vertex of ring r, counted from 1. For n = 4, ring 1 starts at 4 and ring 2 at 9.
    auto ring = [n](unsigned r) { return n + (r - 1) * (n + 1); };
    for (unsigned k = 0; k < n; ++k)
        tri(k, ring(1) + k, ring(1) + k + 1);
    for (unsigned r = 1; r + 1 < m; ++r)
        for (unsigned k = 0; k < n; ++k)
        {
            // Splits one grid cell into two triangles along a shared diagonal. For n = 4, r = 1, k
            // = 0 they are (9, 5, 4) and (5, 9, 10).
            tri(ring(r + 1) + k, ring(r) + k + 1, ring(r) + k);
            tri(ring(r) + k + 1, ring(r + 1) + k, ring(r + 1) + k + 1);
        }
    const unsigned south = m_vertexCount - n;
    for (unsigned k = 0; k < n; ++k)
        tri(south + k, ring(m - 1) + k + 1, ring(m - 1) + k);
}

void SuperquadricCoord::CreateObjectBuffers()
{
    if (m_vertexBuffer == 0)
        m_vertexBuffer = GLBuffer::make();
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(float)), m_vertices.data(),
                 GL_STATIC_DRAW);
    // A negative location means that no attribute is set up; the buffers are still filled.
    if (m_location >= 0)
    {
        glVertexAttribPointer(static_cast<GLuint>(m_location), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(static_cast<GLuint>(m_location));
    }
    if (m_indexBuffer == 0)
        m_indexBuffer = GLBuffer::make();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_indices.size() * sizeof(unsigned)),
                 m_indices.data(), GL_STATIC_DRAW);
}

void SuperquadricCoord::render(unsigned int instances) const
{
    if (m_indexBuffer == 0)
        return;
    // The vertex array with the mesh's attribute must be bound by the caller, since only the index
    // buffer is bound here.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    if (instances == 0)
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_indexCount), GL_UNSIGNED_INT, nullptr);
    else
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(m_indexCount), GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(instances));
}
