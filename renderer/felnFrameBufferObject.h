#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>

/// Off-screen drawing target: one framebuffer object with up to five colour
/// textures and a depth texture (attached or not, by attachment kind).
/// Create and destroy it with a context current; a new size means a new object.
class felnFrameBufferObject
{
public:
    enum Attachment
    {
        DEPTH_TEXTURE = 0,        ///< the depth texture is the depth attachment
        DEPTH_STENCIL_BUFFER = 1, ///< a GL_DEPTH24_STENCIL8 renderbuffer; depth texture not attached
        DEPTH_BUFFER = 2          ///< a GL_DEPTH_COMPONENT renderbuffer; depth texture not attached
    };

    static constexpr unsigned short MAX_COLOR_TEXTURES = 5;

    /// Sizes below 1 become 1; more than five colour textures become five.
    /// Leaves the default framebuffer bound.
    felnFrameBufferObject(int width, int height, unsigned short colourCount, Attachment attachment, GLenum target,
                          GLenum internalFormat);
    ~felnFrameBufferObject();

    felnFrameBufferObject(const felnFrameBufferObject&) = delete;
    felnFrameBufferObject& operator=(const felnFrameBufferObject&) = delete;

    /// False when creating the object failed (reported as a failure of the
    /// view): it then holds no GL object, binding() binds nothing and returns
    /// false, and every texture is 0.
    bool isValid() const { return m_Framebuffer != 0; }

    bool binding();
    /// Binds the default framebuffer.
    bool releasing();

    /// Colour texture i (0-based), or 0 when i is not below the colour count.
    GLuint getTexture(unsigned short i) const;
    GLuint getDepthTexture() const { return m_DepthTexture; }
    /// Colour attachment i as width x height RGBA floats, rows from the bottom;
    /// a new array, or empty when i is out of range.
    std::unique_ptr<float[]> getDataFromTextureAttach(unsigned short i);

    unsigned short getColorTextureCount() const { return m_ColorCount; }
    unsigned short getWidth() const { return m_Width; }
    unsigned short getHeight() const { return m_Height; }

private:
    void releaseObjects();

    GLenum m_Target;
    GLFramebuffer m_Framebuffer;
    GLTexture m_ColorTextures[MAX_COLOR_TEXTURES];
    GLTexture m_DepthTexture;
    unsigned short m_ColorCount = 0;
    unsigned short m_Width = 1;
    unsigned short m_Height = 1;
    GLRenderbuffer m_DepthRenderbuffer;
    /// Empty when the depth renderbuffer holds the stencil too.
    GLRenderbuffer m_StencilRenderbuffer;
};
