/*
 * Keeps a volume, its transfer-function table and a grid of empty-space distances as GL textures,
 * built when a getter first needs them after new data. The setters here swap shared pointers and
 * clear loaded flags without calling GL; the texture getters act on a cleared flag, upload, and
 * bind on the active texture unit, so they need a current context. Grayscale and RGB volumes share
 * one texture object, and m_VolumeKind tells which of them is wanted. The distances combine brick
 * maxima of the grayscale voxels with the threshold and the table, so a change of either refreshes
 * them without reading the voxels again.
 */
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"

#include "modules/visualization/submodules/volume_renderer/EmptySpaceBricks.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/OpenGLTextureLimits.h"
#include "renderer/QCheckingOpenGL.h"
#include "shell/framework/FailureReport.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <iostream>
#include <memory>
#include <utility>

OpenGLVolumeRenderingResource::~OpenGLVolumeRenderingResource() = default;

// Clears no loaded flag, so a new size has no effect on textures already built. Set it before
// asking for the textures of new data: the upload and the brick grid both take their size from
// here.
void OpenGLVolumeRenderingResource::setVolumeDimension(const std::uint16_t dims[3])
{
    for (int i = 0; i < 3; ++i)
        m_Dimensions[i] = dims[i];
}

// Drops the float image, so at most one grayscale image is held and the loader needs no rule for
// choosing between two. The bricks are marked stale along with the texture because their maxima
// come from the same voxels.
void OpenGLVolumeRenderingResource::setGrayscaleVolumeData(std::shared_ptr<GrayscaleImage3DUshort> image)
{
    m_GrayscaleLoaded = false;
    m_EmptySpaceLoaded = false;
    m_ImageFloat.reset();
    m_ImageUshort = std::move(image);
    m_VolumeKind = 0;
}

void OpenGLVolumeRenderingResource::setGrayscaleVolumeData(std::shared_ptr<GrayscaleImage3DFloat> image)
{
    m_GrayscaleLoaded = false;
    m_EmptySpaceLoaded = false;
    m_ImageUshort.reset();
    m_ImageFloat = std::move(image);
    m_VolumeKind = 0;
}

// Leaves the grayscale image and its flags alone. The RGB upload replaces the contents of the
// shared texture object, and returning to grayscale goes through a grayscale setter, which clears
// m_GrayscaleLoaded and so forces a new upload.
void OpenGLVolumeRenderingResource::setRGBVolumeData(std::shared_ptr<const float[]> rgb)
{
    m_RGBLoaded = false;
    m_RGBData = std::move(rgb);
    m_VolumeKind = 1;
}

// Of the two distances kept per brick, the opacity one alone depends on the table. The brick
// maxima and threshold distances therefore stay valid, and the next getEmptySpaceTextureID
// recomputes just the opacity half.
void OpenGLVolumeRenderingResource::setTransferFunctionData(std::shared_ptr<const felnTFBuffer> table)
{
    m_TransferFunctionLoaded = false;
    m_EmptySpaceTransparencyLoaded = false;
    m_TransferFunction = std::move(table);
}

// Needs no reload: getVolumeTextureID applies the filter on each call.
void OpenGLVolumeRenderingResource::setSampleInterpolation(const SampleInterpolation& interpolation)
{
    m_VolumeInterpolation = interpolation;
}

// Guards both the upload and the brick build, which read as many voxels as m_Dimensions says,
// whatever the image holds. Callers treat false as having no image.
bool OpenGLVolumeRenderingResource::matchesDimensions(const ImageBuffer& image) const
{
    // An image of another size would make GL read past the end of its voxels.
    if (image.getWidth() == m_Dimensions[0] && image.getHeight() == m_Dimensions[1] &&
        image.getDepth() == m_Dimensions[2])
        return true;
    std::cerr << "OpenGLVolumeRenderingResource::loadVolumeTexture -->> Image of " << image.getWidth() << " x "
              << image.getHeight() << " x " << image.getDepth() << " voxels does not match the volume dimensions "
              << m_Dimensions[0] << " x " << m_Dimensions[1] << " x " << m_Dimensions[2] << "!" << std::endl;
    return false;
}

void OpenGLVolumeRenderingResource::loadVolumeTexture(bool rgb)
{
    // Marked loaded whatever happens below: a texture that cannot be built is
    // reported once and not tried again on every frame, only after new data.
    if (rgb)
        m_RGBLoaded = true;
    else
        m_GrayscaleLoaded = true;

    // At most one of the three flags is true. A missing or wrong-sized grayscale image leaves them
    // all false, and then no voxels are uploaded.
    const bool ushortData = !rgb && m_ImageUshort && matchesDimensions(*m_ImageUshort);
    const bool floatData = !rgb && !ushortData && m_ImageFloat && matchesDimensions(*m_ImageFloat);
    // The RGB array carries no size that could be compared, so whoever sets it must supply three
    // floats per voxel of m_Dimensions: 10 x 10 x 10 voxels need 3000 floats.
    const bool rgbData = rgb;
    const OpenGLTextureLimits::VoxelKind kind = rgb          ? OpenGLTextureLimits::RGB_FLOAT
                                                : ushortData ? OpenGLTextureLimits::UNSIGNED_16
                                                             : OpenGLTextureLimits::FLOAT_32;
    check_gl_error();
    if (ushortData || floatData || rgbData)
    {
        // Refused before the upload: the driver would fail it, or run out of
        // memory half-way.
        const std::string refusal = OpenGLTextureLimits::refusalInCurrentContext(m_Dimensions, kind);
        if (!refusal.empty())
        {
            FailureReport::report("OpenGLVolumeRenderingResource::loadVolumeTexture", refusal);
            return;
        }
    }

    // Rows are tightly packed. With GL's default alignment of 4, a row of five 16-bit voxels (10
    // bytes) would be read as 12, shifting each following row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (m_VolumeTexture == 0)
        m_VolumeTexture = GLTexture::make();
    glBindTexture(GL_TEXTURE_3D, m_VolumeTexture);
    const GLsizei w = m_Dimensions[0];
    const GLsizei h = m_Dimensions[1];
    const GLsizei d = m_Dimensions[2];
    if (rgbData)
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB, w, h, d, 0, GL_RGB, GL_FLOAT, m_RGBData.get());
    else if (ushortData)
        glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, w, h, d, 0, GL_RED, GL_UNSIGNED_SHORT, m_ImageUshort->getData());
    else if (floatData)
        // A sized float format: an unsized GL_RED may be stored in 8 bits and
        // would quantise scalar maps such as FA to 256 levels.
        glTexImage3D(GL_TEXTURE_3D, 0, GL_R32F, w, h, d, 0, GL_RED, GL_FLOAT, m_ImageFloat->getData());
    if (ushortData || floatData || rgbData)
        QCheckingOpenGL::uploadSucceeded("OpenGLVolumeRenderingResource::loadVolumeTexture",
                                         "uploading the 3-D texture of " + std::to_string(w) + " x " +
                                             std::to_string(h) + " x " + std::to_string(d) + " voxels");
    // Clamping to the (transparent black) border makes samples outside the
    // volume read 0, so rays and slices see nothing past the last voxel.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    // The 16-bit image is a copy of the volume made for the upload (the volume
    // model's mapped volume): once in the texture, and its brick maxima built
    // from it, nothing reads it again, so it is let go of instead of staying
    // beside the texture for the tab's life.
    if (ushortData)
    {
        // Built here even if leaping is switched off, since the voxels are gone after the reset
        // below. This binds another 3-D texture, so the volume's own parameters must be set before
        // it.
        if (!m_EmptySpaceLoaded)
            buildEmptySpaceTexture();
        m_ImageUshort.reset();
    }
    glBindTexture(GL_TEXTURE_3D, 0);
}

// Loading comes before binding because the loader ends with texture 0 bound. On return the volume
// texture is bound for the caller.
GLuint OpenGLVolumeRenderingResource::getVolumeTextureID()
{
    if (m_VolumeKind == 1 && !m_RGBLoaded)
        loadVolumeTexture(true);
    else if (m_VolumeKind == 0 && !m_GrayscaleLoaded)
        loadVolumeTexture(false);
    glBindTexture(GL_TEXTURE_3D, m_VolumeTexture);
    // Neither choice uses mipmaps. Only level 0 is uploaded, and GL's default minification filter
    // would leave such a texture incomplete.
    const GLint filter = m_VolumeInterpolation == LINEAR ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, filter);
    return m_VolumeTexture;
}

// Reduces the voxels to brick maxima, turns these into distances and uploads them. Reached from
// loadVolumeTexture for 16-bit data, before the image is released, or from getEmptySpaceTextureID,
// which is the usual way for float data, whose image is kept.
void OpenGLVolumeRenderingResource::buildEmptySpaceTexture()
{
    // Built once per volume data, whatever happens (a failure is not tried
    // again on every frame).
    m_EmptySpaceLoaded = true;
    // Cleared first, so that each early exit leaves the bricks invalid and getEmptySpaceTextureID
    // answers 0.
    m_EmptySpaceValid = false;
    m_EmptySpaceBricks = EmptySpaceBricks();
    m_EmptySpaceDistances.clear();
    // The factor puts the maxima in the units a GL_R16 texture returns, so they compare directly
    // with the normalised threshold: a stored 13107 becomes 0.2 and 65535 becomes 1. Float voxels
    // are not rescaled by their texture, hence the factor 1 below.
    if (m_ImageUshort && matchesDimensions(*m_ImageUshort))
        m_EmptySpaceBricks = EmptySpaceBricks::build(m_ImageUshort->getData(), m_Dimensions, m_EmptySpaceBrick,
                                                     EmptySpaceBricks::DEFAULT_LEVELS, 1.0f / 65535.0f);
    else if (m_ImageFloat && matchesDimensions(*m_ImageFloat))
        m_EmptySpaceBricks = EmptySpaceBricks::build(m_ImageFloat->getData(), m_Dimensions, m_EmptySpaceBrick,
                                                     EmptySpaceBricks::DEFAULT_LEVELS, 1.0f);
    if (m_EmptySpaceBricks.empty())
        return;
    if (m_EmptySpaceTexture == 0)
        m_EmptySpaceTexture = GLTexture::make();
    glBindTexture(GL_TEXTURE_3D, m_EmptySpaceTexture);
    const std::vector<EmptySpaceBricks::Level>& levels = m_EmptySpaceBricks.getLevels();
    m_EmptySpaceLevels = static_cast<int>(levels.size());
    for (int a = 0; a < 3; ++a)
        m_EmptySpaceCounts[a] = levels[0].counts[a];
    // Two interleaved bytes per brick of the first level: the threshold distance at the even
    // index, the opacity distance at the odd one. Brick 5 owns bytes 10 and 11.
    m_EmptySpaceDistances.assign(2 * levels[0].maxima.size(), 0);
    fillThresholdDistances();
    fillOpacityDistances();
    // One level, read with texelFetch (an integer texture filters nearest).
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    uploadEmptySpaceDistances();
    m_EmptySpaceValid = QCheckingOpenGL::uploadSucceeded("OpenGLVolumeRenderingResource::getEmptySpaceTextureID",
                                                         "uploading the empty-space bricks");
}

// Writes the even bytes and leaves the opacity distances as they are. This changes memory only;
// the caller must upload afterwards.
void OpenGLVolumeRenderingResource::fillThresholdDistances()
{
    const std::vector<std::uint8_t> d = m_EmptySpaceBricks.distancesToThreshold(m_EmptySpaceThreshold);
    for (std::size_t i = 0; i < d.size() && 2 * i < m_EmptySpaceDistances.size(); ++i)
        m_EmptySpaceDistances[2 * i] = d[i];
}

// Writes the odd bytes, the counterpart of fillThresholdDistances. It is marked done even without
// a usable table, so it is not repeated until setTransferFunctionData brings another.
void OpenGLVolumeRenderingResource::fillOpacityDistances()
{
    m_EmptySpaceTransparencyLoaded = true;
    // Without a table of four bytes per entry no brick counts as transparent.
    const bool table = m_TransferFunction != nullptr &&
                       m_TransferFunction->getFormat() == felnTFBuffer::TF_FORMAT_RGBA_UBYTE &&
                       m_TransferFunction->getTFBuffer() != nullptr;
    const std::vector<std::vector<float>> transparent = m_EmptySpaceBricks.transparency(
        table ? m_TransferFunction->getTFBuffer() : nullptr, table ? m_TransferFunction->getBufferSize() : 0);
    // Only the first level's transparency is used, matching the grid that was allocated and
    // uploaded.
    const std::vector<std::uint8_t> d =
        m_EmptySpaceBricks.distancesToOpacity(transparent.empty() ? std::vector<float>() : transparent[0]);
    for (std::size_t i = 0; i < d.size() && 2 * i + 1 < m_EmptySpaceDistances.size(); ++i)
        m_EmptySpaceDistances[2 * i + 1] = d[i];
}

// Expects m_EmptySpaceTexture to be bound already. Both channels go up together because they are
// interleaved, even if one alone changed.
void OpenGLVolumeRenderingResource::uploadEmptySpaceDistances()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The integer format hands the shader the stored bytes unscaled, so a distance of 3 reads as 3
    // and not as 3/255. Such a format requires GL_RG_INTEGER as the pixel format.
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RG8UI, m_EmptySpaceCounts[0], m_EmptySpaceCounts[1], m_EmptySpaceCounts[2], 0,
                 GL_RG_INTEGER, GL_UNSIGNED_BYTE, m_EmptySpaceDistances.data());
}

// Returns 0 when there are no distances to use: RGB data, leaping switched off, no bricks or a
// failed upload. The caller must then do without them. Otherwise the texture is left bound.
GLuint OpenGLVolumeRenderingResource::getEmptySpaceTextureID(float threshold)
{
    if (m_VolumeKind != 0 || !m_EmptySpaceLeaping)
        return 0;
    if (!m_EmptySpaceLoaded)
    {
        // Stored before the build so that its distances already fit this threshold, and the
        // comparison below does not trigger a second upload.
        m_EmptySpaceThreshold = threshold;
        buildEmptySpaceTexture();
    }
    if (!m_EmptySpaceValid)
        return 0;
    glBindTexture(GL_TEXTURE_3D, m_EmptySpaceTexture);
    // Another threshold, a new transfer function: the distances they give.
    const bool newThreshold = !(threshold == m_EmptySpaceThreshold);
    // Bricks built during the 16-bit volume upload used the threshold held at that time. If that
    // was 0.1 and 0.2 is now asked for, the even bytes are refilled here, while the opacity
    // distances are kept unless the table changed too.
    if (newThreshold || !m_EmptySpaceTransparencyLoaded)
    {
        if (newThreshold)
        {
            m_EmptySpaceThreshold = threshold;
            fillThresholdDistances();
        }
        if (!m_EmptySpaceTransparencyLoaded)
            fillOpacityDistances();
        uploadEmptySpaceDistances();
        // A failure here lasts: the bricks still count as loaded, so later calls return 0 until a
        // grayscale setter supplies new data.
        m_EmptySpaceValid = QCheckingOpenGL::uploadSucceeded("OpenGLVolumeRenderingResource::getEmptySpaceTextureID",
                                                             "uploading the empty-space bricks");
        if (!m_EmptySpaceValid)
        {
            glBindTexture(GL_TEXTURE_3D, 0);
            return 0;
        }
    }
    return m_EmptySpaceTexture;
}

void OpenGLVolumeRenderingResource::loadTransferFunctionTexture()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (m_TransferFunctionTexture == 0)
        m_TransferFunctionTexture = GLTexture::make();
    glBindTexture(GL_TEXTURE_1D, m_TransferFunctionTexture);
    // Leaves the loaded flag unset, so the next request tries again and picks up a table set in
    // the meantime.
    if (m_TransferFunction == nullptr)
    {
        std::cerr << "OpenGLVolumeRenderingResource::loadTransferFunctionTexture -->> Transfer function was not set! "
                  << std::endl;
        glBindTexture(GL_TEXTURE_1D, 0);
        return;
    }
    check_gl_error();
    // Reads four bytes per entry, so a table of 256 entries must hold 1024 bytes.
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, m_TransferFunction->getBufferSize(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 m_TransferFunction->getTFBuffer());
    // Marked loaded even when it failed (reported once, not again every frame).
    QCheckingOpenGL::uploadSucceeded("OpenGLVolumeRenderingResource::loadTransferFunctionTexture",
                                     "uploading the transfer function of " +
                                         std::to_string(m_TransferFunction->getBufferSize()) + " entries");
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Keeps the ends of the table apart. Under GL's default repeat with linear filtering,
    // coordinate 1.0 in a table of 256 entries falls at 255.5 and would mix the last entry equally
    // with the first.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_1D, 0);
    m_TransferFunctionLoaded = true;
}

GLuint OpenGLVolumeRenderingResource::getTransferFunctionTextureID()
{
    if (!m_TransferFunctionLoaded)
        loadTransferFunctionTexture();
    glBindTexture(GL_TEXTURE_1D, m_TransferFunctionTexture);
    const GLint filter = m_TransferFunctionInterpolation == LINEAR ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, filter);
    return m_TransferFunctionTexture;
}

// Asks GL once and keeps the answer, so the first call needs a current context and later ones do
// not.
int OpenGLVolumeRenderingResource::getMax1D2DTextureSize()
{
    if (m_MaxTextureSize != 0)
        return m_MaxTextureSize;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A size still 0 means the query gave no answer. The fallback is cached like a real answer, so
    // the query is not repeated.
    m_MaxTextureSize = size == 0 ? FALLBACK_MAX_TEXTURE_SIZE : size;
    return m_MaxTextureSize;
}
