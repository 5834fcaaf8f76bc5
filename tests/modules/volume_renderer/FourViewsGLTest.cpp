// From a NIfTI file to the four views: the structural loader, the volume
// model filled in the sub-module's creation order, the GL resource, three
// slice passes and the ray caster. A head phantom is written by the test;
// FELN_STRUCTURAL_NIFTI names another file instead, and FELN_SCREENSHOT a PNG
// that receives the four views (3D top left, axial, coronal, sagittal).
#include "tests/modules/volume_renderer/GLTestContext.h"
#include "tests/acquisitions/NiftiFixture.h"

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoader3DAcquisition.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/EventHandlerVolume.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/SliceRenderer.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "utilities/GrayscaleImage3DUshort.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int FOUR_VIEWS_SIZE = GLTestContext::SIZE;

// 40 x 48 x 36 voxels of 1 x 1 x 1.5 mm, int16: air -1000 around an ellipsoid
// "skull" (900) holding "brain" (300), with VOI-free header.
std::string writeHeadPhantom()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = 40;
    fields.dim[2] = 48;
    fields.dim[3] = 36;
    fields.pixdim[3] = 1.5f;
    fields.srow[2][2] = 1.5f;
    std::vector<std::int16_t> voxels(40 * 48 * 36);
    for (int z = 0; z < 36; ++z)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const double dx = (x - 19.5) / 17.0, dy = (y - 23.5) / 21.0, dz = (z - 17.5) / 15.0;
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                voxels[(z * 48 + y) * 40 + x] = r < 0.8 ? 300 : (r < 1.0 ? 900 : -1000);
            }
    const std::string path = feln_test::removedAtExit(QDir::tempPath().toStdString() + "/feln_volume_four_views_" +
                                                      std::to_string(QCoreApplication::applicationPid()) + ".nii");
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

struct Counts
{
    int dark = 0;   ///< red below 40
    int bright = 0; ///< red above 150
    int grey = 0;   ///< the 3D background, 126 .. 129
};

Counts count(const std::vector<std::uint8_t>& pixels)
{
    Counts c;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
    {
        const int r = pixels[i];
        c.dark += r < 40;
        c.bright += r > 150;
        c.grey += r >= 126 && r <= 129;
    }
    return c;
}
} // namespace

TEST(FourViewsGL, StructuralNiftiShowsInTheThreeSlicesAndTheThreeDView)
{
    GLTestContext& context = GLTestContext::instance();
    const char* chosen = std::getenv("FELN_STRUCTURAL_NIFTI");
    const std::string path = chosen != nullptr ? chosen : writeHeadPhantom();
    // Brightness is known for the phantom only; another file must at least
    // show more than the background in every view.
    const bool phantom = chosen == nullptr;
    std::unique_ptr<felnAcquisition> acquisition(
        dynamic_cast<felnAcquisition*>(NiftiFileLoader3DAcquisition().loadImage(path)));
    ASSERT_TRUE(acquisition) << path;

    const std::uint16_t dims[3] = {acquisition->getDimensions(0), acquisition->getDimensions(1),
                                   acquisition->getDimensions(2)};
    const double spacing[3] = {acquisition->getPixelSpacing(0), acquisition->getPixelSpacing(1),
                               acquisition->getPixelSpacing(2)};
    const int maxValue = acquisition->getUmax();
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();

    // The sub-module's order of creation: data, threshold interval, default
    // window, default ramp sized by the texture limit; nothing notified.
    ModelVolume model(dims, spacing);
    model.setGrayscaleVolumeData(reinterpret_cast<const std::uint16_t*>(acquisition->getImageBuffer()),
                                 acquisition->getBitsAllocated(), maxValue);
    model.setThresholdInterval(0, maxValue);
    model.estimateDefaultRanges(acquisition->getRawUmin(), maxValue, acquisition->getVOILUTWindowCenter(),
                                acquisition->getVOILUTWindowWidth());
    model.createDefaultTransferFunctionBuffer(
        static_cast<std::uint16_t>(resource->getMax1D2DTextureSize() / 4), maxValue);
    resource->setVolumeDimension(dims);
    resource->setGrayscaleVolumeData(model.getMappedGrayscaleVolume());
    resource->setTransferFunctionData(model.getTransferFunction());
    model.setIsVolumeLoadedAsTexture(true);

    float scale[4];
    model.getScaleFactors(scale);
    RaycastingVolumeRenderer3D volume(dims, scale, resource);
    EventHandlerVolume handler;
    handler.setModelVolume(&model);
    handler.setOpenGLVolumeRenderingResource(resource);
    handler.setRaycastingVolumeRenderer3D(&volume);
    // The default threshold (low + 1, on) reaches the caster once it exists.
    model.notify(ModelVolumeEvent::THRESHOLD, nullptr);

    felnRender3D render3D;
    render3D.addSubRenderer(&volume);
    render3D.initialize();
    render3D.resize(FOUR_VIEWS_SIZE, FOUR_VIEWS_SIZE);
    const glm::mat4 view = glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(1, 0.3f, 0));
    volume.setMVPMatrix(glm::ortho(-1.2f, 1.2f, -1.2f, 1.2f, -10.0f, 10.0f) * view);
    EXPECT_TRUE(volume.getRaycastingShader()->getStateThreshold());

    // Middle slices; texture coordinates of the corners (top right first).
    const glm::vec3 textures[3][4] = {
        {{1, 0, 0.5f}, {0, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}}, // axial: x across, y down
        {{1, 0.5f, 1}, {0, 0.5f, 1}, {0, 0.5f, 0}, {1, 0.5f, 0}}, // coronal: x across, z up
        {{0.5f, 1, 1}, {0.5f, 0, 1}, {0.5f, 0, 0}, {0.5f, 1, 0}}, // sagittal: y across, z up
    };
    QImage montage(2 * FOUR_VIEWS_SIZE, 2 * FOUR_VIEWS_SIZE, QImage::Format_RGBA8888);
    auto paste = [&montage](const std::vector<std::uint8_t>& pixels, int column, int row) {
        for (int y = 0; y < FOUR_VIEWS_SIZE; ++y)
            for (int x = 0; x < FOUR_VIEWS_SIZE; ++x)
            {
                const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * FOUR_VIEWS_SIZE + x) * 4];
                montage.setPixelColor(column * FOUR_VIEWS_SIZE + x, row * FOUR_VIEWS_SIZE + (FOUR_VIEWS_SIZE - 1 - y), QColor(p[0], p[1], p[2]));
            }
    };

    render3D.render();
    const auto frame3D = context.readBackBuffer();
    paste(frame3D, 0, 0);
    const Counts c3 = count(frame3D);
    EXPECT_GT(c3.grey, 0) << "background around the head";
    EXPECT_LT(c3.grey, FOUR_VIEWS_SIZE * FOUR_VIEWS_SIZE) << "something in front of the background";
    if (phantom)
    {
        EXPECT_GT(c3.bright, FOUR_VIEWS_SIZE * FOUR_VIEWS_SIZE / 10) << "the head surface";
    }

    for (int v = 0; v < 3; ++v)
    {
        SliceRenderer slice(resource);
        slice.initialize();
        glm::vec3 t[4] = {textures[v][0], textures[v][1], textures[v][2], textures[v][3]};
        slice.setPlaneTex(t[0], t[1], t[2], t[3]);
        felnRender2D render2D;
        render2D.addSubRenderer(&slice);
        render2D.initialize();
        render2D.resize(FOUR_VIEWS_SIZE, FOUR_VIEWS_SIZE);
        render2D.render();
        const auto frame = context.readBackBuffer();
        paste(frame, (v + 1) % 2, (v + 1) / 2);
        const Counts c = count(frame);
        EXPECT_GT(c.dark, FOUR_VIEWS_SIZE * FOUR_VIEWS_SIZE / 10) << "air, view " << v;
        EXPECT_LT(c.dark, FOUR_VIEWS_SIZE * FOUR_VIEWS_SIZE) << "tissue, view " << v;
        if (phantom)
        {
            EXPECT_GT(c.bright, FOUR_VIEWS_SIZE * FOUR_VIEWS_SIZE / 20) << "skull or brain, view " << v;
        }
    }
    if (const char* shot = std::getenv("FELN_SCREENSHOT"))
    {
        EXPECT_TRUE(montage.scaled(8 * FOUR_VIEWS_SIZE, 8 * FOUR_VIEWS_SIZE).save(shot)) << shot;
    }
    // The resource owns the default table; the model only pointed to it.
    handler.setModelVolume(nullptr);
}
