#pragma once

#include "modules/visualization/submodules/registration/ImgFormat.h"
#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>
#include <string>

class felnAcquisition;
class felnManagementShader;

/// The record of an acquisition for the filter and the registration driver:
/// its geometry, pixel format and voxels (not copied); no filtered copy.
ImgFormat imgFormatOf(felnAcquisition& acquisition);

/// Sets the background in front of the object to 0 in a copy of a volume's
/// 16-bit voxels, before registration. Along every voxel column looking along
/// z from the first slice and along y from both ends, the voxels before the
/// first sample brighter than the noise threshold become 0, and a column
/// without such a sample becomes 0 entirely; nothing looks along x. The
/// search ray-casts the volume's own 3D texture on the GPU into depth maps
/// (":/register_depth_vert" + ":/register_depth_frag"); the CPU then clears
/// the voxels in front of each depth.
///
/// GUI thread only, with an OpenGL context current for construction, every
/// call and destruction. The GL state the filter changes is restored.
class felnVolumeFilter
{
public:
    using ImgFormat = ::ImgFormat;

    /// Compiles and links the depth-map program.
    felnVolumeFilter();
    ~felnVolumeFilter();

    felnVolumeFilter(const felnVolumeFilter&) = delete;
    felnVolumeFilter& operator=(const felnVolumeFilter&) = delete;

    /// A new unsigned 16-bit array (getImageBufferLength() bytes, x fastest)
    /// of the acquisition's voxels with the background set to 0. `volumeTexture` is
    /// the acquisition's 3D texture; `threshold` is compared with the values
    /// sampled from it (a sample counts when it is strictly greater). The
    /// acquisition's own buffer is not changed. Empty, with lastError() set,
    /// when the volume has no voxels or no positive spacing, its buffer is
    /// shorter than its dimensions say, or the frame buffer is incomplete.
    std::unique_ptr<unsigned short[]> filtering_volumes(felnAcquisition* acquisition, int volumeTexture,
                                                        float threshold);

    /// Why the last filtering_volumes returned nothing; empty after a success.
    const std::string& lastError() const { return m_LastError; }

private:
    void init_proxy_geometry(ImgFormat& volume, float* scaleFactors, float* halfExtents);
    void crieVertexArray(float* scaleFactors);
    bool filtering(ImgFormat& volume, float* scaleFactors, float* halfExtents, float threshold);
    bool associeFBO(unsigned width, unsigned height);
    bool desenheMapaProfundidade(float* scaleFactors, float* halfExtents, unsigned short* dims, int uAxis, int vAxis,
                                 int viewAxis, int side, float threshold);
    void atribuaValores(float* scaleFactors, float threshold);
    void releaseGeometry();

    std::unique_ptr<felnManagementShader> program;
    GLFramebuffer fbo;
    /// The depth map of the pass being drawn, Nu x Nv values.
    std::unique_ptr<float[]> depthMap;
    float viewAngles[3][2][3];
    float viewMatrix[16];
    float projMatrix[16];
    float viewMatrixInv[16];
    GLuint volumeTexture = 0;
    GLTexture colorTexture;
    GLVertexArray vao;
    GLBuffer buffers[3];
    float positions[24][3];
    float texCoords[24][3];
    unsigned char indices[24];
    /// The copy being cleared during filtering.
    unsigned short* m_Target = nullptr;
    std::string m_LastError;
};
