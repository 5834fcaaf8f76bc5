#pragma once

#include <cstdint>
#include <string>

/// Whether a volume fits a 3-D texture of this OpenGL implementation: at most
/// GL_MAX_3D_TEXTURE_SIZE voxels along each axis, a texture the implementation
/// agrees to hold (its proxy texture), and no more bytes than the machine has
/// free. Every answer is a reason for the user, empty when the volume fits.
class OpenGLTextureLimits
{
public:
    /// The kinds of voxels the volume passes upload, with their formats.
    enum VoxelKind
    {
        UNSIGNED_16, ///< GL_R16 from unsigned shorts
        FLOAT_32,    ///< GL_R32F from floats
        RGB_FLOAT    ///< GL_RGB from three floats
    };

    /// Asked of the current context (the views' own, GLEW loaded).
    static std::string refusalInCurrentContext(const std::uint16_t dims[3], VoxelKind kind);
    /// Asked through a context of its own, for a volume about to be opened
    /// before any view exists. GUI thread. Empty when no context can be made
    /// (no display): the upload's own check then speaks.
    static std::string refusal(const std::uint16_t dims[3], VoxelKind kind);

    /// "The volume of X x Y x Z voxels cannot be shown: " followed by `why`.
    static std::string cannotBeShown(const std::uint16_t dims[3], const std::string& why);
    /// Bytes of the texture of `dims` voxels of `kind` as uploaded.
    static std::uint64_t textureBytes(const std::uint16_t dims[3], VoxelKind kind);
    /// MemAvailable of /proc/meminfo in bytes; 0 when unknown.
    static std::uint64_t availableMemoryBytes();

    /// The checks with `texImage3D` the glTexImage3D entry point of the
    /// current context (the other calls are OpenGL 1.1).
    static std::string refusalWith(void (*texImage3D)(), const std::uint16_t dims[3], VoxelKind kind);
};
