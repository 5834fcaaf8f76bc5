#pragma once

#include "modules/visualization/submodules/volume_renderer/EmptySpaceBricks.h"
#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <vector>

class GrayscaleImage3DFloat;
class GrayscaleImage3DUshort;
class ImageBuffer;
class felnTFBuffer;

/// The GL objects of one displayed volume: a 3D texture of the voxels and a
/// 1D texture of the transfer function, shared (by shared_ptr) between the
/// slice passes of the 2D views and the ray casters of the 3D view. Data is
/// handed over without GL calls; each texture is (re)built the first time a
/// pass asks for its id after the data changed. GUI thread, with a context of
/// the tab current for the getters and for destruction.
class OpenGLVolumeRenderingResource
{
public:
    enum SampleInterpolation
    {
        NEAREST = 0,
        LINEAR = 1
    };

    OpenGLVolumeRenderingResource() = default;
    /// Deletes the textures; lets go of its share of the table and RGB array.
    ~OpenGLVolumeRenderingResource();

    OpenGLVolumeRenderingResource(const OpenGLVolumeRenderingResource&) = delete;
    OpenGLVolumeRenderingResource& operator=(const OpenGLVolumeRenderingResource&) = delete;

    /// Voxel counts x, y, z; must match the data that is uploaded.
    void setVolumeDimension(const std::uint16_t dims[3]);
    /// 16-bit voxels, uploaded as GL_R16 (65535 reads as 1); drops the float
    /// image. The image is released once uploaded (getGrayscaleImageUshort()
    /// is then empty): the texture holds the voxels.
    void setGrayscaleVolumeData(std::shared_ptr<GrayscaleImage3DUshort> image);
    /// Float voxels, uploaded as one float channel; drops the 16-bit image.
    void setGrayscaleVolumeData(std::shared_ptr<GrayscaleImage3DFloat> image);
    /// Three floats per voxel, held (shared) until the next array replaces it.
    void setRGBVolumeData(std::shared_ptr<const float[]> rgb);
    /// Held (shared) until the next table replaces it.
    void setTransferFunctionData(std::shared_ptr<const felnTFBuffer> table);
    /// Filtering of the volume texture, applied at the next getVolumeTextureID.
    void setSampleInterpolation(const SampleInterpolation& interpolation);

    /// Uploads the volume if its data changed, leaves it bound to GL_TEXTURE_3D
    /// of the active unit with the filters of the sampling mode, returns its name.
    GLuint getVolumeTextureID();
    /// Uploads the table if it changed, leaves it bound to GL_TEXTURE_1D of the
    /// active unit, returns its name.
    GLuint getTransferFunctionTextureID();
    /// The leaps over the bricks of the grayscale volume (EmptySpaceBricks):
    /// a two-channel 8-bit unsigned integer 3D texture of the level-0 bricks
    /// read with texelFetch, red the Chebyshev distance in bricks to the
    /// nearest brick a lookup can read at or above `threshold`, green that
    /// to the nearest brick the current transfer function does not make
    /// fully transparent (EmptySpaceBricks::chebyshevDistances). Built when
    /// the volume data changed, its red channel again for another threshold
    /// and its green channel for a new transfer function; left bound to
    /// GL_TEXTURE_3D of the active unit; 0 (nothing bound) for RGB data or
    /// without a volume.
    GLuint getEmptySpaceTextureID(float threshold);
    /// The same for the threshold of the last call (0 before any).
    GLuint getEmptySpaceTextureID() { return getEmptySpaceTextureID(m_EmptySpaceThreshold); }
    /// The threshold the red channel holds the distances for.
    float getEmptySpaceThreshold() const { return m_EmptySpaceThreshold; }
    /// Voxels per brick edge of the level-0 bricks, and the number of levels
    /// of the bricks' ranges (level k bricks are 2^k times as large).
    int getEmptySpaceBrick() const { return m_EmptySpaceBrick; }
    int getEmptySpaceLevels() const { return m_EmptySpaceLevels; }
    /// Level-0 bricks per axis: the texture's size.
    const int* getEmptySpaceCounts() const { return m_EmptySpaceCounts; }
    /// On by default; off, getEmptySpaceTextureID gives 0 and rays step
    /// through empty space sample by sample (the pictures are the same).
    void setEmptySpaceLeaping(bool on) { m_EmptySpaceLeaping = on; }
    /// GL_MAX_TEXTURE_SIZE, asked once (16384 when the query gives 0).
    int getMax1D2DTextureSize();

    SampleInterpolation getSampleInterpolation() const { return m_VolumeInterpolation; }
    /// 0 grayscale, 1 RGB.
    int getVolumeKind() const { return m_VolumeKind; }
    const std::shared_ptr<const felnTFBuffer>& getTransferFunctionData() const { return m_TransferFunction; }
    const std::shared_ptr<const float[]>& getRGBVolumeData() const { return m_RGBData; }
    const std::shared_ptr<GrayscaleImage3DUshort>& getGrayscaleImageUshort() const { return m_ImageUshort; }
    const std::shared_ptr<GrayscaleImage3DFloat>& getGrayscaleImageFloat() const { return m_ImageFloat; }
    bool isGrayscaleLoaded() const { return m_GrayscaleLoaded; }
    bool isRGBLoaded() const { return m_RGBLoaded; }
    bool isTransferFunctionLoaded() const { return m_TransferFunctionLoaded; }

private:
    void loadVolumeTexture(bool rgb);
    void loadTransferFunctionTexture();
    bool matchesDimensions(const ImageBuffer& image) const;

    static constexpr std::uint16_t FALLBACK_MAX_TEXTURE_SIZE = 16384;

    GLTexture m_VolumeTexture;
    bool m_GrayscaleLoaded = false;
    bool m_RGBLoaded = false;
    GLTexture m_TransferFunctionTexture;
    bool m_TransferFunctionLoaded = false;
    GLTexture m_EmptySpaceTexture;
    /// The bricks' ranges, kept for the transparency of the next table.
    EmptySpaceBricks m_EmptySpaceBricks;
    /// The green channel was filled from the current table.
    bool m_EmptySpaceTransparencyLoaded = false;
    /// The red channel's threshold, and both channels as uploaded.
    float m_EmptySpaceThreshold = 0.0f;
    std::vector<std::uint8_t> m_EmptySpaceDistances;
    bool m_EmptySpaceLoaded = false;
    bool m_EmptySpaceValid = false;
    int m_EmptySpaceBrick = EmptySpaceBricks::DEFAULT_BRICK;
    int m_EmptySpaceLevels = 0;
    int m_EmptySpaceCounts[3] = {0, 0, 0};
    bool m_EmptySpaceLeaping = true;
    int m_VolumeKind = 0;
    SampleInterpolation m_VolumeInterpolation = LINEAR;
    SampleInterpolation m_TransferFunctionInterpolation = LINEAR;
    std::shared_ptr<GrayscaleImage3DUshort> m_ImageUshort;
    /// The bricks of the current data and m_EmptySpaceTexture, once per data
    /// (from the 16-bit image before it is let go of, or the float one).
    void buildEmptySpaceTexture();
    /// The red channel's distances for m_EmptySpaceThreshold, into
    /// m_EmptySpaceDistances.
    void fillThresholdDistances();
    /// The green channel's distances for the current table, into
    /// m_EmptySpaceDistances.
    void fillOpacityDistances();
    /// m_EmptySpaceDistances into m_EmptySpaceTexture (bound).
    void uploadEmptySpaceDistances();
    std::shared_ptr<GrayscaleImage3DFloat> m_ImageFloat;
    std::shared_ptr<const float[]> m_RGBData;
    std::uint16_t m_Dimensions[3] = {0, 0, 0};
    int m_MaxTextureSize = 0;
    std::shared_ptr<const felnTFBuffer> m_TransferFunction;
};
