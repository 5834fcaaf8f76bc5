/*
 * Decides whether a volume can become a 3-D texture by three checks, cheapest first: the axis
 * limit, the free memory, then the proxy texture. The first that fails supplies the sentence for
 * the user, and an empty string means that none objected. A limit that cannot be read skips its
 * check instead of refusing the volume. The voxel kind selects both the byte count and the upload
 * format, so a new kind needs a case in both switches.
 */
#include "renderer/OpenGLTextureLimits.h"

#include <GL/glew.h>

#include <fstream>
#include <sstream>

namespace
{
struct UploadFormat
{
    GLint internalFormat;
    GLenum format;
    GLenum type;
};

UploadFormat uploadFormat(OpenGLTextureLimits::VoxelKind kind)
{
    switch (kind)
    {
    case OpenGLTextureLimits::FLOAT_32:
        return {GL_R32F, GL_RED, GL_FLOAT};
    case OpenGLTextureLimits::RGB_FLOAT:
        return {GL_RGB, GL_RGB, GL_FLOAT};
    case OpenGLTextureLimits::UNSIGNED_16:
    default:
        return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    }
}

std::string megabytes(std::uint64_t bytes)
{
    // Rounds up to whole units of 2^20 bytes: 1 byte gives 1 MB, 1048577 bytes give 2 MB.
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}
} // namespace

std::string OpenGLTextureLimits::cannotBeShown(const std::uint16_t dims[3], const std::string& why)
{
    return "The volume of " + std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
           std::to_string(dims[2]) + " voxels cannot be shown: " + why;
}

std::uint64_t OpenGLTextureLimits::textureBytes(const std::uint16_t dims[3], VoxelKind kind)
{
    // The cast makes the whole product 64 bits wide: 2048 x 2048 x 2048 is already 8589934592, too
    // much for an int.
    const std::uint64_t voxels = std::uint64_t(dims[0]) * dims[1] * dims[2];
    switch (kind)
    {
    case FLOAT_32:
        return voxels * 4;
    case RGB_FLOAT:
        return voxels * 12;
    case UNSIGNED_16:
    default:
        return voxels * 2;
    }
}

std::uint64_t OpenGLTextureLimits::availableMemoryBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line))
    {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kilobytes = 0;
        // A line whose second field is not a number fails the extraction and is passed over.
        if (fields >> key >> kilobytes && key == "MemAvailable:")
            return kilobytes * 1024;
    }
    // Zero makes refusalWith() leave out the memory check.
    return 0;
}

std::string OpenGLTextureLimits::refusalWith(void (*texImage3D)(), const std::uint16_t dims[3], VoxelKind kind)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0 && (dims[0] > maxSize || dims[1] > maxSize || dims[2] > maxSize))
        return cannotBeShown(dims, "this OpenGL takes at most " + std::to_string(maxSize) +
                                       " voxels along each axis of a 3-D texture.");

    const std::uint64_t bytes = textureBytes(dims, kind);
    const std::uint64_t available = availableMemoryBytes();
    if (available != 0 && bytes > available)
        return cannotBeShown(dims, "its 3-D texture needs " + megabytes(bytes) + " and only " + megabytes(available) +
                                       " of memory are free.");

    // An axis of 0 would give a proxy width of 0 and read as a refusal, so such volumes skip this
    // check.
    if (texImage3D != nullptr && dims[0] > 0 && dims[1] > 0 && dims[2] > 0)
    {
        // The proxy target asks the implementation whether it would hold the
        // texture, without allocating it: width 0 means no.
        const auto proxy = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(texImage3D);
        const UploadFormat f = uploadFormat(kind);
        // Drops errors left by earlier calls; a caller that wants them must read them first.
        while (glGetError() != GL_NO_ERROR)
        {
        }
        proxy(GL_PROXY_TEXTURE_3D, 0, f.internalFormat, dims[0], dims[1], dims[2], 0, f.format, f.type, nullptr);
        // Starts at 0, so a query that fails also counts as a refusal.
        GLint width = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
        while (glGetError() != GL_NO_ERROR)
        {
        }
        if (width == 0)
            return cannotBeShown(dims, "this OpenGL cannot hold its 3-D texture of " + megabytes(bytes) + ".");
    }
    return std::string();
}

std::string OpenGLTextureLimits::refusalInCurrentContext(const std::uint16_t dims[3], VoxelKind kind)
{
    // GLEW holds this entry point in a pointer that glewInit() fills; refusalWith() casts it back
    // to its real type before the call.
    return refusalWith(reinterpret_cast<void (*)()>(glTexImage3D), dims, kind);
}
