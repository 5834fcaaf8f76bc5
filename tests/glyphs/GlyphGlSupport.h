#pragma once

// Helpers of the glyph pass tests: a vertex array bound for the passes'
// attribute-less draws, RGBA32F textures and texture buffers made from
// arrays, buffer read-back.

#include "renderer/GLObject.h"
#include "tests/renderer/GlTestSupport.h"

#include <cstddef>
#include <vector>

namespace glyphtest
{
/// The first `count` values of a GL buffer.
template <typename T>
std::vector<T> readBuffer(GLuint buffer, std::size_t count)
{
    std::vector<T> values(count);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(count * sizeof(T)), values.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return values;
}

/// Fixture with a vertex array bound (the passes' owners bind one).
class GlyphGlTest : public gltest::GlTest
{
protected:
    void SetUp() override
    {
        gltest::GlTest::SetUp();
        if (m_Widget == nullptr)
            return;
        m_vertexArray = GLVertexArray::make();
        glBindVertexArray(m_vertexArray);
    }
    void TearDown() override
    {
        if (m_Widget != nullptr)
        {
            m_Widget->makeCurrent();
            glBindVertexArray(0);
            m_vertexArray.reset();
            m_textures.clear();
            m_buffers.clear();
        }
        gltest::GlTest::TearDown();
    }

    /// A width x height RGBA32F 2D texture from 4 floats per pixel, rows from the bottom.
    GLuint texture2D(int width, int height, const std::vector<float>& rgba)
    {
        m_textures.push_back(GLTexture::make());
        const GLuint texture = m_textures.back();
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }

    /// A texture buffer of the given format over a new buffer holding `bytes`.
    GLuint textureBuffer(GLenum format, const void* data, std::size_t bytes, GLuint* bufferOut = nullptr)
    {
        m_buffers.push_back(GLBuffer::make());
        const GLuint buffer = m_buffers.back();
        glBindBuffer(GL_TEXTURE_BUFFER, buffer);
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
        m_textures.push_back(GLTexture::make());
        const GLuint texture = m_textures.back();
        glBindTexture(GL_TEXTURE_BUFFER, texture);
        glTexBuffer(GL_TEXTURE_BUFFER, format, buffer);
        glBindTexture(GL_TEXTURE_BUFFER, 0);
        glBindBuffer(GL_TEXTURE_BUFFER, 0);
        if (bufferOut != nullptr)
            *bufferOut = buffer;
        return texture;
    }

    GLVertexArray m_vertexArray;
    std::vector<GLTexture> m_textures;
    std::vector<GLBuffer> m_buffers;
};
} // namespace glyphtest
