// The crop casters of registered pairs on llvmpipe, swapped into the blended
// renderers by the CR observers: the swap carries the blend (resources,
// inverse register, factor) both ways; the cropped blended frame differs from
// the uncropped one only where the layers are and switching CR off gives the
// uncropped frame back; in a diffusion pair CR walks the structural volume.
// Volumes of two flat material bands under air, seen head-on from +z.
#include "tests/cr/CRLayerFixtures.h"
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/render/EventHandlerCR.h"
#include "modules/visualization/submodules/CR/render/EventHandlerDiffusionCR.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisteredDiffusionRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/cr/RegisteredCropShaders.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "renderer/felnRender3D.h"
#include "shell/core/StateManager.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using namespace feln_test::cr_layers;
using Pixel = std::array<std::uint8_t, 4>;

std::shared_ptr<OpenGLVolumeRenderingResource> layeredResource(std::array<unsigned char, 3> band)
{
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    const std::uint16_t dims[3] = {N, N, N};
    resource->setVolumeDimension(dims);
    resource->setGrayscaleVolumeData(layeredVolume());
    resource->setTransferFunctionData(steppedTransferFunction(band));
    return resource;
}

/// A uniform cube of n^3 voxels, opaque blue everywhere through its table.
std::shared_ptr<OpenGLVolumeRenderingResource> blueResource(int n)
{
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    const std::uint16_t dims[3] = {static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n),
                                   static_cast<std::uint16_t>(n)};
    resource->setVolumeDimension(dims);
    auto image = std::make_shared<GrayscaleImage3DUshort>(n, n, n);
    std::vector<std::uint16_t> voxels(static_cast<std::size_t>(n) * n * n, 40000);
    std::memcpy(image->getData(), voxels.data(), voxels.size() * sizeof(std::uint16_t));
    resource->setGrayscaleVolumeData(image);
    std::unique_ptr<unsigned char[]> table(new unsigned char[4096 * 4]);
    for (int i = 0; i < 4096; ++i)
    {
        table[4 * i] = table[4 * i + 1] = 0;
        table[4 * i + 2] = table[4 * i + 3] = 255;
    }
    resource->setTransferFunctionData(
        std::make_shared<felnTFBuffer>(std::move(table), 4096, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));
    return resource;
}

const glm::mat4 kProjection = glm::ortho(-1.6f, 1.6f, -1.6f, 1.6f, -10.0f, 10.0f);

/// Pixels that changed between two frames inside and outside the layers'
/// square (pixels 22 to 42; the border rows are left out).
struct Changes
{
    int inside = 0;
    int outside = 0;
};
Changes changes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    Changes c;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x)
        {
            const bool differs = pixel(a, x, y) != pixel(b, x, y);
            if (x >= 23 && x <= 40 && y >= 23 && y <= 40)
                c.inside += differs;
            else if (x < 21 || x > 42 || y < 21 || y > 42)
                c.outside += differs;
        }
    return c;
}

bool near(const Pixel& p, const Pixel& q, int tolerance = 2)
{
    for (int k = 0; k < 4; ++k)
        if (std::abs(int(p[k]) - int(q[k])) > tolerance)
            return false;
    return true;
}

/// A blended renderer, its depth-map pass, the crop caster and the CR
/// observer, with models of their own.
template <class Renderer, class Caster, class Observer>
class PairCropGL : public ::testing::Test
{
protected:
    void setUpPasses(const std::uint16_t referenceDims[4], const std::uint16_t floatingDims[4],
                     std::shared_ptr<OpenGLVolumeRenderingResource> reference,
                     std::shared_ptr<OpenGLVolumeRenderingResource> floating)
    {
        GLTestContext::instance();
        m_State.setStateManager(&m_Manager);
        const float scale[4] = {1, 1, 1, 1};
        m_Volume = std::make_unique<Renderer>(referenceDims, floatingDims, scale, reference, floating);
        m_DepthMaps = std::make_unique<CRRenderer3D>(scale);
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.addSubRenderer(m_DepthMaps.get());
        m_Render.initialize();
        m_Render.resize(S, S);
        m_Volume->setMVPMatrix(kProjection);
        m_DepthMaps->setProjectionMatrix(kProjection);
        m_DepthMaps->setModelViewMatrix(glm::mat4(1.0f));
        m_Caster = std::make_unique<Caster>();
        m_Caster->setVolumeMeshShader(m_DepthMaps->getVolumeMeshShader());
        m_Caster->setAxialDepth(N);
        m_Observer = std::make_unique<Observer>(m_Volume.get(), m_Caster.get(), m_DepthMaps.get());
        m_Observer->setModelCR(&m_Model);
        m_Observer->setModelCRUIState(&m_State);
    }
    void TearDown() override
    {
        GLTestContext::instance().makeCurrent();
        if (m_State.isCRActivated())
            switchCR(false);
        m_Observer.reset();
        m_Caster.reset();
        m_DepthMaps.reset();
        m_Volume.reset();
        m_State.setStateManager(nullptr);
    }

    void switchCR(bool on) { m_State.notify(m_State.setCRActivated(on), nullptr); }
    void computeLayers(int count) { m_Model.notify(m_Model.commitCrop(squareStack(count), false), nullptr); }
    void selectLayer(int layer) { m_Model.notify(m_Model.setSlideDepth(layer), nullptr); }
    std::vector<std::uint8_t> draw()
    {
        m_Render.render();
        return GLTestContext::instance().readBackBuffer();
    }

    StateManager m_Manager;
    ModelCR m_Model;
    ModelCRUIState m_State;
    felnRender3D m_Render;
    std::unique_ptr<Renderer> m_Volume;
    std::unique_ptr<CRRenderer3D> m_DepthMaps;
    std::unique_ptr<Caster> m_Caster;
    std::unique_ptr<Observer> m_Observer;
};

// ---- structural pair: reference bands red / green, floating bands blue / green ----

using StructuralBase = PairCropGL<RegisterRaycastingVolumeRenderer3D, RegisterRaycastingWithCropShader,
                                  EventHandlerCR<RegisterRaycastingWithCropShader, RegisterRaycastingVolumeRenderer3D>>;

class StructuralPairCropGL : public StructuralBase
{
protected:
    void SetUp() override
    {
        const std::uint16_t dims[4] = {N, N, N, 1};
        m_Reference = layeredResource({255, 0, 0});
        m_Floating = layeredResource({0, 0, 255});
        setUpPasses(dims, dims, m_Reference, m_Floating);
        const float voxels[4] = {N, N, N, 1};
        const float scale[4] = {1, 1, 1, 1};
        m_Caster->setReferenceVolumeDim(voxels);
        m_Caster->setReferenceScaleFactors(scale);
        m_Caster->setFloatingVolumeDim(voxels);
    }
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Reference, m_Floating;
};
} // namespace

TEST_F(StructuralPairCropGL, TheSwapCarriesTheBlendInAndOut)
{
    BaseRaycastingShader* blended = m_Volume->getRaycastingShader();
    const glm::mat4 shift = glm::transpose(glm::translate(glm::mat4(1.0f), glm::vec3(2, -1, 0)));
    m_Volume->setBlendingFactor(30.0f);
    m_Volume->setRegistrationMatrixInv(shift);

    switchCR(true);
    ASSERT_EQ(m_Volume->getRaycastingShader(), m_Caster.get());
    EXPECT_TRUE(m_Caster->isCropInitialized());
    EXPECT_FLOAT_EQ(m_Caster->getBlendingFactor(), 30.0f);
    EXPECT_EQ(m_Caster->getRegistrationMatrixInv(), shift);
    EXPECT_EQ(m_Caster->getReferenceOpenGLVolumeRenderingResource(), m_Reference);
    EXPECT_EQ(m_Caster->getFloatingOpenGLVolumeRenderingResource(), m_Floating);
    EXPECT_EQ(m_Caster->getMVP(), kProjection);

    // The blending slider moved while CR is on reaches the blended caster back.
    m_Volume->setBlendingFactor(80.0f);
    EXPECT_FLOAT_EQ(m_Caster->getBlendingFactor(), 80.0f);
    switchCR(false);
    ASSERT_EQ(m_Volume->getRaycastingShader(), blended);
    auto* own = dynamic_cast<RegisterRaycastingShader*>(blended);
    ASSERT_NE(own, nullptr);
    EXPECT_FLOAT_EQ(own->getBlendingFactor(), 80.0f);
    EXPECT_EQ(own->getRegistrationMatrixInv(), shift);
    EXPECT_EQ(own->getReferenceOpenGLVolumeRenderingResource(), m_Reference);
}

TEST_F(StructuralPairCropGL, TheCroppedBlendedFrameDiffersOnlyWhereTheLayersAre)
{
    const std::vector<std::uint8_t> uncropped = draw();
    // Reference red mixed half and half with floating blue.
    EXPECT_TRUE(near(pixel(uncropped, S / 2, S / 2), Pixel{128, 0, 128, 255}))
        << int(pixel(uncropped, S / 2, S / 2)[0]) << " " << int(pixel(uncropped, S / 2, S / 2)[2]);

    switchCR(true);
    EXPECT_EQ(draw(), uncropped) << "CR on without layers: the blended picture";

    // Layer 7 lies in the green band of both volumes: green beneath it.
    computeLayers(10);
    selectLayer(7);
    const std::vector<std::uint8_t> cropped = draw();
    EXPECT_EQ(pixel(cropped, S / 2, S / 2), (Pixel{0, 255, 0, 255}));
    const Changes c = changes(cropped, uncropped);
    EXPECT_EQ(c.outside, 0);
    EXPECT_EQ(c.inside, 18 * 18);

    // Layer 3 lies in the mixed band again.
    selectLayer(3);
    EXPECT_TRUE(near(pixel(draw(), S / 2, S / 2), Pixel{128, 0, 128, 255}));

    // Reference alone at 100 %: the cropped frame shows the reference's red.
    m_Volume->setBlendingFactor(100.0f);
    EXPECT_EQ(pixel(draw(), S / 2, S / 2), (Pixel{255, 0, 0, 255}));
    m_Volume->setBlendingFactor(50.0f);

    switchCR(false);
    EXPECT_EQ(draw(), uncropped) << "the uncropped frame is back";
}

// ---- diffusion pair: a blue diffusion cube of 16^3 voxels, a structural
// volume of 32^3 voxels with red / green bands, the register halving the
// voxel coordinates (structural voxel to diffusion voxel) ----

namespace
{
using DiffusionBase =
    PairCropGL<RegisteredDiffusionRaycastingVolumeRenderer3D, RegisteredDiffusionRaycastingWithCropShader,
               EventHandlerDiffusionCR<RegisteredDiffusionRaycastingWithCropShader,
                                       RegisteredDiffusionRaycastingVolumeRenderer3D>>;

class DiffusionPairCropGL : public DiffusionBase
{
protected:
    static constexpr int D = 16;
    void SetUp() override
    {
        const std::uint16_t diffusionDims[4] = {D, D, D, 1};
        const std::uint16_t structuralDims[4] = {N, N, N, 1};
        m_Diffusion = blueResource(D);
        m_Structural = layeredResource({255, 0, 0});
        setUpPasses(diffusionDims, structuralDims, m_Diffusion, m_Structural);
        const float diffusionVoxels[4] = {D, D, D, 1};
        const float structuralVoxels[4] = {N, N, N, 1};
        const float scale[4] = {1, 1, 1, 1};
        // The crop caster walks the structural volume.
        m_Caster->setReferenceVolumeDim(structuralVoxels);
        m_Caster->setReferenceScaleFactors(scale);
        m_Caster->setFloatingVolumeDim(diffusionVoxels);
        m_Observer->setReferenceScaleFactors(scale);
        m_Observer->setFloatingScaleFactors(scale);
        m_Observer->setReferenceVolumeDim(diffusionVoxels);
        m_Observer->setFloatingVolumeDim(structuralVoxels);
        m_Observer->setReferenceOpenGLVolumeRenderingResource(m_Diffusion);
        m_Observer->setFloatingOpenGLVolumeRenderingResource(m_Structural);
        m_Observer->setModel3DTransformation(&m_Transformation);
        m_Observer->setRegistrationMatrix3D(glm::mat4(1.0f));
        // Diffusion voxel to structural voxel: doubled (the stored form of a diagonal is itself).
        m_Inverse = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
        m_Observer->setRegistrationMatrixInv(m_Inverse);
        m_Volume->setRegistrationMatrixInv(m_Inverse);
        m_Volume->setBlendingFactor(100.0f);
    }
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Diffusion, m_Structural;
    Model3DTransformation m_Transformation;
    glm::mat4 m_Inverse{1.0f};
};
} // namespace

TEST_F(DiffusionPairCropGL, CRWalksTheStructuralVolumeAndGivesTheDiffusionViewBack)
{
    // Reference alone: the diffusion cube's blue.
    const std::vector<std::uint8_t> diffusion = draw();
    EXPECT_EQ(pixel(diffusion, S / 2, S / 2), (Pixel{0, 0, 255, 255}));

    switchCR(true);
    ASSERT_EQ(m_Volume->getRaycastingShader(), m_Caster.get());
    // Turned around: the structural volume is the reference now, and alone at 100 %.
    EXPECT_EQ(m_Caster->getReferenceOpenGLVolumeRenderingResource(), m_Structural);
    EXPECT_EQ(m_Caster->getFloatingOpenGLVolumeRenderingResource(), m_Diffusion);
    EXPECT_EQ(m_Caster->getRegistrationMatrixInv(), glm::inverse(m_Inverse));
    const std::vector<std::uint8_t> structural = draw();
    EXPECT_EQ(pixel(structural, S / 2, S / 2), (Pixel{255, 0, 0, 255}));

    // Cropped to layer 7: green beneath it, nothing changed outside the layers.
    computeLayers(10);
    selectLayer(7);
    const std::vector<std::uint8_t> cropped = draw();
    EXPECT_EQ(pixel(cropped, S / 2, S / 2), (Pixel{0, 255, 0, 255}));
    const Changes c = changes(cropped, structural);
    EXPECT_EQ(c.outside, 0);
    EXPECT_EQ(c.inside, 18 * 18);

    // Half and half: the diffusion cube, opaque everywhere, is read through
    // the register from the first sample on; mixed with the clear air in
    // front of the structural bands it composites to half its blue.
    m_Volume->setBlendingFactor(50.0f);
    const Pixel half = pixel(draw(), S / 2, S / 2);
    EXPECT_TRUE(near(half, Pixel{0, 0, 128, 255})) << int(half[0]) << " " << int(half[1]) << " " << int(half[2]);
    m_Volume->setBlendingFactor(100.0f);

    switchCR(false);
    EXPECT_EQ(m_Volume->getRegisterRaycastingShader()->getReferenceOpenGLVolumeRenderingResource(), m_Diffusion);
    EXPECT_EQ(m_Volume->getRegisterRaycastingShader()->getRegistrationMatrixInv(), m_Inverse);
    EXPECT_EQ(draw(), diffusion) << "the diffusion view is back";
}
