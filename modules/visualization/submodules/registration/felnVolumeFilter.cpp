/*
 * Blanks the background of a 16-bit volume by ray casting a scaled box on the GPU and clearing
 * voxels on the CPU. A call checks the volume, saves GL state, builds the box and copies the
 * voxels; filtering then runs one pass along z and two along y, each drawing a depth map, reading
 * it back and zeroing the copy. Matrices, depth map, frame buffer and target pointer are members
 * that one step fills for the next, so the private methods depend on that call order. The rays
 * sample the volume texture and the clearing touches just the copy, so no pass sees another's
 * result.
 */
#include "modules/visualization/submodules/registration/felnVolumeFilter.h"

#include "acquisitions/model/felnAcquisition.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnGeneralFunctions.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>

namespace
{
// Reaches the shader program as the first component of fparam, beside the threshold; no CPU code
// here depends on it.
constexpr float kRayStep = 0.005f;

/// The GL state the filter changes, restored when the object goes.
class SavedState
{
public:
    // Texture bindings belong to a texture unit, so the active unit is recorded first and unit 0
    // selected before its two bindings are read. Unit 0 stays active afterwards, which is the unit
    // the filter binds its own textures on.
    SavedState()
    {
        m_Cull = glIsEnabled(GL_CULL_FACE);
        m_Depth = glIsEnabled(GL_DEPTH_TEST);
        glGetIntegerv(GL_CULL_FACE_MODE, &m_CullMode);
        glGetIntegerv(GL_POLYGON_MODE, m_PolygonMode);
        glGetIntegerv(GL_VIEWPORT, m_Viewport);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_DrawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_ReadFramebuffer);
        glGetIntegerv(GL_CURRENT_PROGRAM, &m_Program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_VertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_ArrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &m_ActiveTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_3D, &m_Texture3D);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &m_TextureRectangle);
        glGetIntegerv(GL_PACK_ALIGNMENT, &m_PackAlignment);
    }
    ~SavedState()
    {
        m_Cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        m_Depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glCullFace(static_cast<GLenum>(m_CullMode));
        // Core profiles accept only GL_FRONT_AND_BACK here, so the first of the two saved modes
        // serves for both faces.
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(m_PolygonMode[0]));
        glViewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_DrawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_ReadFramebuffer));
        glUseProgram(static_cast<GLuint>(m_Program));
        glBindVertexArray(static_cast<GLuint>(m_VertexArray));
        // The array buffer binding is not part of a vertex array object and needs its own restore;
        // the element buffer binding comes back with the vertex array.
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(m_ArrayBuffer));
        // Unit 0 has to be selected again before its bindings are put back, and the caller's
        // active unit is set last.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(m_Texture3D));
        glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(m_TextureRectangle));
        glActiveTexture(static_cast<GLenum>(m_ActiveTexture));
        glPixelStorei(GL_PACK_ALIGNMENT, m_PackAlignment);
    }

private:
    GLboolean m_Cull, m_Depth;
    GLint m_CullMode = GL_BACK, m_PolygonMode[2] = {GL_FILL, GL_FILL}, m_Viewport[4] = {0, 0, 1, 1};
    GLint m_DrawFramebuffer = 0, m_ReadFramebuffer = 0, m_Program = 0, m_VertexArray = 0, m_ArrayBuffer = 0;
    GLint m_ActiveTexture = GL_TEXTURE0, m_Texture3D = 0, m_TextureRectangle = 0, m_PackAlignment = 4;
};
} // namespace

felnVolumeFilter::felnVolumeFilter()
{
    // View angles in degrees per (axis, side), turned into rotations by rotationFromVectorDegrees.
    const float angles[3][2][3] = {{{0, 90, 0}, {180, 90, 0}}, {{270, 180, 0}, {90, 0, 0}}, {{0, 0, 0}, {0, 180, 0}}};
    std::memcpy(viewAngles, angles, sizeof viewAngles);
    // Identity indices: face f draws entries 4f to 4f + 3, so the corner table's order is also the
    // drawing order.
    for (unsigned char i = 0; i < 24; ++i)
        indices[i] = i;

    QManagementResource vertex, fragment;
    program = std::make_unique<felnManagementShader>();
    program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/register_depth_vert"));
    program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/register_depth_frag"));
    program->linking();
}

felnVolumeFilter::~felnVolumeFilter()
{
    releaseGeometry();
    program.reset();
}

// Scales the box so that its longest side is 1 and the proportions stay physical. With 512 x 512 x
// 100 voxels of 0.5 x 0.5 x 2.0 the extents are 256, 256 and 200, giving factors 1, 1 and 0.78125.
// One extent at least must be positive or the division is by zero; filtering_volumes checks all
// dimensions and spacings beforehand.
void felnVolumeFilter::init_proxy_geometry(ImgFormat& volume, float* scaleFactors, float* halfExtents)
{
    float extents[3];
    float largest = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        extents[a] = static_cast<float>(volume.dims[a] * volume.spacing[a]);
        largest = std::max(largest, extents[a]);
    }
    for (int a = 0; a < 3; ++a)
    {
        scaleFactors[a] = extents[a] / largest;
        halfExtents[a] = scaleFactors[a] / 2.0f;
    }
    scaleFactors[3] = halfExtents[3] = 1.0f;
    crieVertexArray(scaleFactors);
}

// Rebuilds the box as a vertex array with separate position, texture coordinate and index buffers.
// The program must be linked already, since the attribute locations are asked from it, and no
// component of s may be 0.
void felnVolumeFilter::crieVertexArray(float* s)
{
    const float x = s[0], y = s[1], z = s[2];
    // Six faces, four corners each, counter-clockwise seen from outside:
    // z = 0, z = s.z, y = s.y, y = 0, x = 0, x = s.x.
    const float corners[24][3] = {
        {0, 0, 0}, {0, y, 0}, {x, y, 0}, {x, 0, 0}, // z = 0
        {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}, // z = s.z
        {0, y, 0}, {0, y, z}, {x, y, z}, {x, y, 0}, // y = s.y
        {0, 0, 0}, {x, 0, 0}, {x, 0, z}, {0, 0, z}, // y = 0
        {0, 0, 0}, {0, 0, z}, {0, y, z}, {0, y, 0}, // x = 0
        {x, 0, 0}, {x, y, 0}, {x, y, z}, {x, 0, z}, // x = s.x
    };
    for (int i = 0; i < 24; ++i)
        for (int a = 0; a < 3; ++a)
        {
            positions[i][a] = corners[i][a];
            // Dividing a corner by the box size leaves 0 or 1, so the texture coordinates span the
            // whole volume whatever its proportions.
            texCoords[i][a] = corners[i][a] / s[a];
        }
    releaseGeometry();
    vao = GLVertexArray::make();
    glBindVertexArray(vao);
    for (GLBuffer& buffer : buffers)
        buffer = GLBuffer::make();
    const GLuint glProgram = program->getProgram();
    const GLint positionLocation = glGetAttribLocation(glProgram, "position");
    const GLint texCoordLocation = glGetAttribLocation(glProgram, "texCoord0");
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
    // The location is -1 when the linked program has no such active attribute; casting that to
    // unsigned would address an invalid slot, so the attribute is skipped.
    if (positionLocation >= 0)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(positionLocation));
        glVertexAttribPointer(static_cast<GLuint>(positionLocation), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof texCoords, texCoords, GL_STATIC_DRAW);
    if (texCoordLocation >= 0)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(texCoordLocation));
        glVertexAttribPointer(static_cast<GLuint>(texCoordLocation), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    // The vertex array records this binding, so it is made while vao is bound and not undone
    // before vao is unbound. Otherwise the draw calls would have no index buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void felnVolumeFilter::releaseGeometry()
{
    for (GLBuffer& buffer : buffers)
        buffer.reset();
    vao.reset();
}

// The record's imageBuffer points into the acquisition's own memory, so it must not be used after
// the acquisition frees or replaces that buffer. bufferLength counts bytes while imageBuffer is
// addressed in 16-bit words.
ImgFormat imgFormatOf(felnAcquisition& acquisition)
{
    ImgFormat volume;
    for (unsigned short a = 0; a < 3; ++a)
    {
        volume.dims[a] = acquisition.getDimensions(a);
        volume.spacing[a] = acquisition.getPixelSpacing(a);
        volume.origin[a] = acquisition.getOrigin(a);
        for (unsigned short k = 0; k < 3; ++k)
            volume.dirCos[a][k] = acquisition.getDirCos(a, k);
    }
    volume.samplesPerPixel = acquisition.getSamplesPerPixel();
    volume.bitsAllocated = acquisition.getBitsAllocated();
    volume.bitsStored = acquisition.getBitsStored();
    volume.highBit = acquisition.getHighBit();
    volume.rescaleSlope = acquisition.getRescaleSlope();
    volume.rescaleIntercept = acquisition.getRescaleIntercept();
    volume.bufferLength = static_cast<int>(acquisition.getImageBufferLength());
    volume.imageBuffer = reinterpret_cast<unsigned short*>(acquisition.getImageBuffer());
    volume.umin = acquisition.getUmin();
    volume.umax = acquisition.getUmax();
    return volume;
}

// Rejects unusable input before any GL state changes, then works on a zero-initialised copy. Each
// failure returns null with m_LastError set, either here or by the step that failed; the message
// is cleared on entry so a success leaves it empty.
std::unique_ptr<unsigned short[]> felnVolumeFilter::filtering_volumes(felnAcquisition* acquisition, int texture,
                                                                      float threshold)
{
    m_LastError.clear();
    if (acquisition == nullptr)
    {
        m_LastError = "felnVolumeFilter::filtering_volumes -> No acquisition to filter!";
        std::cerr << m_LastError << std::endl;
        return nullptr;
    }
    ImgFormat volume = imgFormatOf(*acquisition);

    // Widening the first factor makes the whole product std::size_t: 2048 x 2048 x 600 is
    // 2,516,582,400, more than a 32-bit int holds.
    const std::size_t voxels = static_cast<std::size_t>(volume.dims[0]) * volume.dims[1] * volume.dims[2];
    // Two bytes per voxel: 512 x 512 x 100 voxels need at least 52,428,800 bytes. The sign is
    // tested before the cast, which would turn a negative length into a huge one.
    bool usable = voxels > 0 && volume.imageBuffer != nullptr && volume.bufferLength >= 0 &&
                  static_cast<std::size_t>(volume.bufferLength) >= 2 * voxels;
    // A NaN spacing fails the first comparison and an infinite one the second, so the scale
    // factors stay finite.
    for (int a = 0; a < 3; ++a)
        usable = usable && volume.spacing[a] > 0.0 && std::isfinite(volume.spacing[a]);
    if (!usable)
    {
        m_LastError = "felnVolumeFilter::filtering_volumes -> The volume has no voxels, no positive voxel size or "
                      "a buffer shorter than its dimensions!";
        std::cerr << m_LastError << std::endl;
        return nullptr;
    }
    // Depth maps are rectangle textures of W x H and W x D texels, so each of the three dimensions
    // becomes a side of one and must fit the limit.
    GLint largestRectangle = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &largestRectangle);
    if (volume.dims[0] > largestRectangle || volume.dims[1] > largestRectangle || volume.dims[2] > largestRectangle)
    {
        m_LastError = "felnVolumeFilter::filtering_volumes -> The volume is larger than the depth maps this "
                      "OpenGL allows!";
        std::cerr << m_LastError << std::endl;
        return nullptr;
    }
    volumeTexture = static_cast<GLuint>(texture);

    // Must be constructed before init_proxy_geometry, which already changes the vertex array and
    // buffer bindings. Its destructor restores them on both returns below.
    SavedState saved;
    float scaleFactors[4], halfExtents[4];
    init_proxy_geometry(volume, scaleFactors, halfExtents);

    // The buffer may be longer than the voxels; the copy keeps its length in whole words, and
    // words past the last voxel stay 0 from the value initialisation.
    const std::size_t words = static_cast<std::size_t>(volume.bufferLength) / 2;
    volume.filteredBuffer.reset(new unsigned short[words]());
    std::memcpy(volume.filteredBuffer.get(), volume.imageBuffer, voxels * sizeof(unsigned short));

    const bool filtered = filtering(volume, scaleFactors, halfExtents, threshold);
    releaseGeometry();
    if (!filtered)
        return nullptr;
    // filteredBuffer is a member of a local, not a local itself, so it is not moved implicitly and
    // the unique_ptr needs std::move.
    return std::move(volume.filteredBuffer);
}

// Draws the three views in two passes, one per map size, and stops at the first failure. The frame
// buffer object lives for this call, and m_Target borrows the copy that volume owns, so it is
// reset to null before returning.
bool felnVolumeFilter::filtering(ImgFormat& volume, float* scaleFactors, float* halfExtents, float threshold)
{
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The box is convex, so with back faces culled at most one face covers a pixel, the one where
    // the ray enters. No depth test is needed, and the frame buffer has no depth attachment.
    glDisable(GL_DEPTH_TEST);
    fbo = GLFramebuffer::make();
    m_Target = volume.filteredBuffer.get();

    const unsigned W = volume.dims[0], H = volume.dims[1], D = volume.dims[2];
    bool ok = true;
    // One map and one colour texture serve all views of a pass. When associeFBO fails the loop
    // does not start, and both are released either way.
    auto pass = [&](unsigned width, unsigned height, int uAxis, int vAxis, int viewAxis, int sides[2], int count) {
        depthMap = std::make_unique<float[]>(static_cast<std::size_t>(width) * height);
        ok = associeFBO(width, height);
        for (int i = 0; i < count && ok; ++i)
            ok = desenheMapaProfundidade(scaleFactors, halfExtents, volume.dims, uAxis, vAxis, viewAxis, sides[i],
                                         threshold);
        depthMap.reset();
        colorTexture.reset();
    };
    // Along z from the first slice; then along y from the last row and from the first.
    int alongZ[2] = {1, 1};
    pass(W, H, 0, 1, 2, alongZ, 1);
    if (ok)
    {
        // Both views along y look at the same x-z grid, so they share one W x D map; for 512 x 512
        // x 100 voxels that is 512 x 100 values.
        int alongY[2] = {0, 1};
        pass(W, D, 0, 2, 1, alongY, 2);
    }
    fbo.reset();
    m_Target = nullptr;
    return ok;
}

// Gives the pass a fresh colour texture of one texel per voxel column and attaches it to fbo. It
// leaves frame buffer 0 bound, so the drawing step binds fbo again.
bool felnVolumeFilter::associeFBO(unsigned width, unsigned height)
{
    colorTexture = GLTexture::make();
    glBindTexture(GL_TEXTURE_RECTANGLE, colorTexture);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // RGBA32F is a colour-renderable float format in every OpenGL 4.3
    // implementation (RGB32F is not required to be).
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA32F, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                 GL_RGBA, GL_FLOAT, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, colorTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        std::ostringstream message;
        message << "felnVolumeFilter::associeFBO -> The depth-map frame buffer is incomplete (status 0x" << std::hex
                << status << ")!";
        m_LastError = message.str();
        std::cerr << m_LastError << std::endl;
        return false;
    }
    return true;
}

// Renders one view, reads the depths back and clears the voxels in front of them. It needs fbo
// with its attachment, a depthMap of Nu x Nv values, the box geometry and m_Target, all prepared
// by filtering and its caller.
bool felnVolumeFilter::desenheMapaProfundidade(float* s, float*, unsigned short* dims, int uAxis, int vAxis,
                                               int viewAxis, int side, float threshold)
{
    const int Nu = dims[uAxis], Nv = dims[vAxis], Nb = dims[viewAxis];
    glViewport(0, 0, Nu, Nv);

    // Orthographic: x' in [0, s.u] and y' in [0, s.v] onto -1 .. 1; along z'
    // s_b (1 + 0.0001) goes to depth 0 and -0.0001 s_b to depth 1.
    const float su = s[uAxis], sv = s[vAxis], sb = s[viewAxis];
    // The small margin keeps both end faces of the box inside the clip range. With sb = 1, a is
    // about -1.9996 and b about 0.9998, so the entry face z' = 1 lands at -0.9998 instead of
    // exactly on the near plane, where rounding could clip it.
    const float a = -2.0f / (sb * 1.0002f);
    const float b = -1.0f - a * sb * 1.0001f;
    glm::mat4 projection(1.0f);
    // glm indexes columns first, so projection[3] holds the translation: x' = 0 goes to -1 and x'
    // = su to 2 - 1 = 1.
    projection[0][0] = 2.0f / su;
    projection[3][0] = -1.0f;
    projection[1][1] = 2.0f / sv;
    projection[3][1] = -1.0f;
    projection[2][2] = a;
    projection[3][2] = b;

    // The box placed in front of the camera, its entry face at z' = s_b:
    // along z: (s.x - x, y, s.z - z); along y from the last row: (s.x - x, z, y);
    // along y from the first: (x, z, s.y - y).
    const float* angles = viewAngles[viewAxis][side];
    const glm::mat4 rotation = felnGeneralFunctions::rotationFromVectorDegrees(glm::vec3(angles[0], angles[1], angles[2]));
    // The rotation flips some axes to negative coordinates; the offset shifts the box back so that
    // it starts at 0 on each axis, as the projection expects. The voxel index formulas below
    // mirror the same flips, so a change here needs one there.
    glm::vec3 offset(0.0f);
    if (viewAxis == 2)
        offset = glm::vec3(s[0], 0.0f, s[2]);
    else if (side == 0)
        offset = glm::vec3(s[0], 0.0f, 0.0f);
    else
        offset = glm::vec3(0.0f, 0.0f, s[1]);
    const glm::mat4 view = glm::translate(glm::mat4(1.0f), offset) * rotation;
    const glm::mat4 inverse = glm::inverse(view);
    std::memcpy(viewMatrix, glm::value_ptr(view), sizeof viewMatrix);
    std::memcpy(projMatrix, glm::value_ptr(projection), sizeof projMatrix);
    std::memcpy(viewMatrixInv, glm::value_ptr(inverse), sizeof viewMatrixInv);

    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const GLenum target = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &target);
    // A pixel that no face covers keeps depth 1, which below clears its whole column.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!program->binding())
    {
        m_LastError = "felnVolumeFilter::desenheMapaProfundidade -> The depth-map program is not linked!";
        std::cerr << m_LastError << std::endl;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    // Uniforms are set on the program in use, so this has to follow binding and precede the draws.
    atribuaValores(s, threshold);
    glBindVertexArray(vao);
    // With an element buffer in the vertex array, the last argument is a byte offset. Indices are
    // one byte each, so face 2 starts at byte 8 and draws corners 8 to 11.
    for (int face = 0; face < 6; ++face)
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_BYTE,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(face * 4)));
    glBindVertexArray(0);
    program->releasing();

    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows of Nu floats are multiples of 4 bytes, so they arrive without padding. An alignment of
    // 8 would pad rows with an odd Nu and write past the end of depthMap.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, Nu, Nv, GL_RED, GL_FLOAT, depthMap.get());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Clear the voxels in front of each depth; a column that met nothing goes entirely.
    const int W = dims[0], H = dims[1];
    const int passIndex = viewAxis == 2 ? 0 : (side == 0 ? 1 : 2);
    for (int v = 0; v < Nv; ++v)
        for (int u = 0; u < Nu; ++u)
        {
            // The depth is a fraction of the column, cut down to whole voxels: 0.257 of 100 gives
            // n = 25, so voxels 0 to 24 are cleared and 25 is the first kept.
            int n = static_cast<int>(depthMap[static_cast<std::size_t>(v) * Nu + u] * static_cast<float>(Nb));
            // Without this cap the index would run beyond the column into other voxels or past the
            // buffer.
            if (n > Nb)
            {
                std::cout << passIndex << "depthBuffer3D[" << u << "," << v << "]:" << n << std::endl;
                n = Nb;
            }
            for (int k = 0; k < n; ++k)
            {
                // Voxels lie at x + W (y + H z), and k counts from the face where the ray enters.
                // The first two views see x mirrored, so u = 0 is x = W - 1. In the z view v is
                // the row and k the slice; in both y views v is the slice, and k runs back from
                // row H - 1 or up from row 0.
                std::size_t index;
                if (passIndex == 0)
                    index = static_cast<std::size_t>(W - 1 - u) + static_cast<std::size_t>(W) * (v + static_cast<std::size_t>(H) * k);
                else if (passIndex == 1)
                    index = static_cast<std::size_t>(W - 1 - u) +
                            static_cast<std::size_t>(W) * ((H - 1 - k) + static_cast<std::size_t>(H) * v);
                else
                    index = static_cast<std::size_t>(u) + static_cast<std::size_t>(W) * (k + static_cast<std::size_t>(H) * v);
                m_Target[index] = 0;
            }
        }
    return true;
}

// Uploads what the current view put in the matrix members, so it runs once per view. A name the
// program does not use yields location -1, which glUniform calls ignore.
void felnVolumeFilter::atribuaValores(float* s, float threshold)
{
    const GLuint p = program->getProgram();
    glUniformMatrix4fv(glGetUniformLocation(p, "viewMatrix"), 1, GL_FALSE, viewMatrix);
    glUniformMatrix4fv(glGetUniformLocation(p, "projMatrix"), 1, GL_FALSE, projMatrix);
    glUniformMatrix4fv(glGetUniformLocation(p, "viewMatrixInv"), 1, GL_FALSE, viewMatrixInv);
    glUniform2f(glGetUniformLocation(p, "fparam"), kRayStep, threshold);
    glUniform4f(glGetUniformLocation(p, "scaleFactors"), s[0], s[1], s[2], 1.0f);
    // The sampler value 0 names texture unit 0, so the volume must be bound there; SavedState puts
    // the earlier binding back.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, volumeTexture);
    glUniform1i(glGetUniformLocation(p, "VOLUME"), 0);
}
