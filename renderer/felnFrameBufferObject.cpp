/*
 * Builds an off-screen drawing target in the constructor and then lets callers bind it, unbind it
 * and read its colours back. Construction allocates and attaches the colour textures, then the
 * depth storage, and a single error check at the end decides whether the object keeps its GL
 * objects or gives them all up. A framebuffer name of 0 marks the failed case, which the bind,
 * unbind and read-back calls test first. The constructor, a successful releasing() and a completed
 * read-back leave framebuffer 0 bound, so a caller drawing elsewhere must bind its own target
 * again.
 */
#include "renderer/felnFrameBufferObject.h"

#include "renderer/QCheckingOpenGL.h"

#include <algorithm>
#include <iostream>
#include <string>

namespace
{
// Clamping comes before the narrowing cast, which would otherwise wrap: 70000 becomes 65535 here
// instead of 4464, and 0 or a negative size becomes 1.
unsigned short clampedSize(int size) { return static_cast<unsigned short>(std::clamp(size, 1, 65535)); }
} // namespace

felnFrameBufferObject::felnFrameBufferObject(int width, int height, unsigned short colourCount,
                                             Attachment attachment, GLenum target, GLenum internalFormat)
    : m_Target(target), m_ColorCount(std::min(colourCount, MAX_COLOR_TEXTURES)), m_Width(clampedSize(width)),
      m_Height(clampedSize(height))
{
    m_Framebuffer = GLFramebuffer::make();
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);

    check_gl_error();
    for (unsigned short i = 0; i < m_ColorCount; ++i)
        m_ColorTextures[i] = GLTexture::make();
    m_DepthTexture = GLTexture::make();

    GLenum drawBuffers[MAX_COLOR_TEXTURES] = {};
    for (unsigned short i = 0; i < m_ColorCount; ++i)
    {
        glBindTexture(m_Target, m_ColorTextures[i]);
        // The null pointer reserves storage without uploading pixels. internalFormat decides how
        // texels are stored; the GL_RGBA and GL_UNSIGNED_BYTE arguments only describe client data,
        // of which there is none.
        glTexImage2D(m_Target, 0, static_cast<GLint>(internalFormat), m_Width, m_Height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        // Only level 0 exists, while the GL default minifying filter for 2D textures expects
        // mipmaps; without this setting such a texture would be incomplete when sampled.
        glTexParameteri(m_Target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(m_Target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(m_Target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(m_Target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, m_Target, m_ColorTextures[i], 0);
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;

        // One depth texture serves all colour attachments, so it is set up in the first round
        // only. This changes the texture binding, which the next round sets again for its own
        // colour texture.
        if (i == 0)
        {
            glBindTexture(m_Target, m_DepthTexture);
            glTexParameteri(m_Target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(m_Target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(m_Target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(m_Target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // Only a depth texture that is the depth attachment is ever drawn
            // into or sampled: with a renderbuffer as depth, the texture
            // exists without storage (a whole view's depth less per buffer).
            if (attachment == DEPTH_TEXTURE)
            {
                glTexImage2D(m_Target, 0, GL_DEPTH_COMPONENT, m_Width, m_Height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                             nullptr);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, m_Target, m_DepthTexture, 0);
            }
        }
    }

    // Fragment output i goes to colour attachment i; with three textures, outputs 0 to 2 are
    // written. The list is stored in the framebuffer object, so later binds need not repeat it.
    glDrawBuffers(m_ColorCount, drawBuffers);
    glBindTexture(m_Target, 0);

    if (attachment == DEPTH_BUFFER)
    {
        m_DepthRenderbuffer = GLRenderbuffer::make();
        glBindRenderbuffer(GL_RENDERBUFFER, m_DepthRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, m_Width, m_Height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_DepthRenderbuffer);
    }
    else if (attachment == DEPTH_STENCIL_BUFFER)
    {
        m_DepthRenderbuffer = GLRenderbuffer::make();
        glBindRenderbuffer(GL_RENDERBUFFER, m_DepthRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, m_Width, m_Height);
        // The packed format holds depth and stencil in one image, so the same renderbuffer is
        // attached at both points.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_DepthRenderbuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_DepthRenderbuffer);
        // A status of 0 means the query itself failed: fall back to separate
        // depth and stencil renderbuffers.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == 0)
        {
            m_DepthRenderbuffer = GLRenderbuffer::make();
            glBindRenderbuffer(GL_RENDERBUFFER, m_DepthRenderbuffer);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, m_Width, m_Height);
            // Attaching replaces the packed image at the depth point; the stencil point is
            // replaced the same way below.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_DepthRenderbuffer);
            m_StencilRenderbuffer = GLRenderbuffer::make();
            glBindRenderbuffer(GL_RENDERBUFFER, m_StencilRenderbuffer);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX, m_Width, m_Height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      m_StencilRenderbuffer);
        }
    }
    if (m_DepthRenderbuffer != 0)
        glBindRenderbuffer(GL_RENDERBUFFER, 0);

    // One check for every allocation above: a size or format the
    // implementation refuses (or memory it cannot get) is reported, and the
    // object gives up what it made: nothing is drawn into or read from
    // textures without storage.
    if (!QCheckingOpenGL::uploadSucceeded("felnFrameBufferObject::init", "creating a frame buffer of " +
                                                                            std::to_string(m_Width) + " x " +
                                                                            std::to_string(m_Height) + " pixels"))
    {
        // The failure path also leaves framebuffer 0 bound, as the normal path does.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        releaseObjects();
        return;
    }
    // The status is that of the bound framebuffer, so this must come before the unbind. An
    // incomplete result is only reported: isValid() tells whether allocation succeeded, not
    // whether the framebuffer is complete.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::cout << "felnFrameBufferObject::init --> Framebuffer is not ok!" << std::endl;

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

felnFrameBufferObject::~felnFrameBufferObject() { releaseObjects(); }

// After a failed construction this runs a second time from the destructor, on handles that are
// already empty.
void felnFrameBufferObject::releaseObjects()
{
    m_Framebuffer.reset();
    for (GLTexture& texture : m_ColorTextures)
        texture.reset();
    m_DepthTexture.reset();
    m_DepthRenderbuffer.reset();
    m_StencilRenderbuffer.reset();
}

bool felnFrameBufferObject::binding()
{
    if (m_Framebuffer == 0)
        return false;
    // The viewport is context state and does not follow the framebuffer, so a caller drawing at
    // this object's size sets it separately.
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    return true;
}

bool felnFrameBufferObject::releasing()
{
    // For a failed object the current binding is left as it is.
    if (m_Framebuffer == 0)
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

GLuint felnFrameBufferObject::getTexture(unsigned short i) const
{
    return i < m_ColorCount ? m_ColorTextures[i] : 0;
}

std::unique_ptr<float[]> felnFrameBufferObject::getDataFromTextureAttach(unsigned short i)
{
    if (i >= m_ColorCount || m_Framebuffer == 0)
        return nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + i);
    // The cast makes the whole product std::size_t; at 65535 x 65535 the count is 17179344900, too
    // large for a 32-bit int. Pixel (x, y) starts at index (y * width + x) * 4, with no row
    // padding because each pixel takes 16 bytes.
    std::unique_ptr<float[]> pixels(new float[std::size_t(m_Width) * m_Height * 4]);
    glReadPixels(0, 0, m_Width, m_Height, GL_RGBA, GL_FLOAT, pixels.get());
    // The read buffer is also stored in the framebuffer object, so it is put back to attachment 0
    // for later reads.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
}
