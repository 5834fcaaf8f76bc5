#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>

class felnManagementShader;

/// The base mesh of the superquadric glyphs, tessellated on the GPU every
/// frame at the level of word 0 of the glyph draw's command record: a g x g
/// quad grid over (theta, phi) in [0, 2 pi] x [0, pi], 2 g^2 triangles of
/// three (theta, phi) vertices, captured into a vertex buffer with room for
/// the largest level, 30. GUI thread, context current, a vertex array bound.
class BaseSuperquadricTess
{
public:
    BaseSuperquadricTess();
    ~BaseSuperquadricTess();

    BaseSuperquadricTess(const BaseSuperquadricTess&) = delete;
    BaseSuperquadricTess& operator=(const BaseSuperquadricTess&) = delete;

    static constexpr int kMaxLevel = 30;
    static constexpr GLsizeiptr kBufferBytes = kMaxLevel * kMaxLevel * 2 * 3 * 2 * sizeof(float);

    void initialize();
    /// The buffer whose first word is the tessellation level.
    void setBaseSuperquadricInfoUniformBlockBufferId(unsigned int buffer) { m_uniformBlockBuffer = buffer; }
    void compute();
    GLuint getBaseSuperquadricBufferId() const { return m_vertexBuffer; }
    bool isInitialized() const { return m_program != nullptr; }

private:
    std::unique_ptr<felnManagementShader> m_program;
    GLTransformFeedback m_feedback;
    GLBuffer m_vertexBuffer;
    GLuint m_uniformBlockBuffer = 0;
};
