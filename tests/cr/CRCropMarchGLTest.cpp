// The cropping ray caster's march on llvmpipe against a march that applies
// the same rules to every sample of the ray (tests/cr/reference_crop_march.frag:
// each sample's depth compared with the depth maps, no leap over empty space,
// no jump over the removed slab). A head phantom cropped by its own layer
// stack, seen obliquely so that rays cross the layers, the band along the cut
// and the far side of the selected layer; the caster's target (colour and
// depth) is read back and must be the same for both programs. The depth
// written is also checked against the phantom itself: taken back into
// millimetres it lies on the head's outer surface.
#include "tests/cr/CRPhantoms.h"
#include "tests/cr/CRRampResource.h"
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/CR/core/CoreCR.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/render/RaycastingWithCroppingShader.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnRender3D.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using CropCaster = RaycastingWithCroppingShader<RaycastingShader>;

constexpr int DX = 96, DY = 96, DZ = 80;
constexpr int SLICE = 20;
constexpr int THRESHOLD = 300;
constexpr int GAIN = 64; // the phantom's values reach about 1000
// The caster's target is read back, so it can be larger than the window.
constexpr int TARGET = 160;

struct Frame
{
    std::vector<float> rgba;
    std::vector<float> depth;
};

/// The phantom, its layers, the 3D pass with the depth maps and two crop
/// casters: the application's program and the per-sample reference.
class CropMarchScene
{
public:
    CropMarchScene()
    {
        GLTestContext::instance();
        m_Acquisition = crtest::makeVolume(DX, DY, DZ, 1.0, 1.0, 1.0,
                                           crtest::HeadPhantom::forExtent(float(DX), float(DY), float(DZ)));
        CoreCR core;
        auto mesh = core.scalp_mesh(m_Acquisition.get(), SLICE, THRESHOLD);
        float step = 0.0f;
        m_LayerCount = core.cropSemiAutomaticCovered(m_Acquisition.get(), *mesh, true, 0, m_Layers, m_Loops, step);

        const std::uint16_t dims[3] = {DX, DY, DZ};
        const float scale[4] = {1.0f, 1.0f, float(DZ) / float(DX), 1.0f};
        auto resource = crtest::rampResource(*m_Acquisition, dims, GAIN);

        m_Volume = std::make_unique<RaycastingVolumeRenderer3D>(dims, scale, resource);
        m_DepthMaps = std::make_unique<CRRenderer3D>(scale);
        m_Render.addSubRenderer(m_Volume.get());
        m_Render.addSubRenderer(m_DepthMaps.get());
        m_Render.initialize();
        m_Render.resize(TARGET, TARGET);
        m_DepthMaps->setMeshes(m_Layers.data());
        m_DepthMaps->setMeshesBoundary(m_Loops.data());
        m_DepthMaps->setCRActivated(true);
        m_DepthMaps->setStatusCrop(true);

        auto makeCaster = [&](const std::string& program) {
            auto caster = std::make_unique<CropCaster>();
            caster->setVertexShaderPath(":/raytrace_vert");
            caster->setFragmentShaderPath(program);
            caster->setVolumeDim(dims);
            caster->setAxialDepth(dims[2]);
            caster->setScaleFactors(scale);
            caster->setVolumeMeshShader(m_DepthMaps->getVolumeMeshShader());
            caster->initialize();
            return caster;
        };
        m_Caster = makeCaster(":/raytrace_crop_with_planar_clipping_frag_v2");
        m_Reference = makeCaster(CR_TEST_SOURCE_DIR "/reference_crop_march.frag");
    }

    ~CropMarchScene() { GLTestContext::instance(); }

    int layerCount() const { return m_LayerCount; }
    const glm::mat4& mvp() const { return m_MVP; }
    bool castersReady() const { return m_Caster->isCropInitialized() && m_Reference->isCropInitialized(); }

    /// The view turned by `angle` about `axis`, as the 3D view's transformation gives it.
    void view(float angle, glm::vec3 axis)
    {
        Model3DTransformation transformation;
        transformation.setRotationMatrix(glm::rotate(glm::mat4(1.0f), angle, axis));
        const glm::mat4 modelView = transformation.getModelViewMatrix(true);
        const glm::mat4 projection = transformation.getProjectionMatrix(true);
        m_MVP = projection * modelView;
        m_DepthMaps->setModelViewMatrix(modelView);
        m_DepthMaps->setProjectionMatrix(projection);
    }

    struct Settings
    {
        bool crop = true;
        int layer = 1;
        bool singleLayer = false;
        bool crystal = false;
        bool fastCR = false;
        int axialSlice = 0;
        bool threshold = true;
        glm::vec4 plane{0.0f};
    };

    Frame draw(bool reference, const Settings& s)
    {
        GLTestContext::instance();
        CropCaster* caster = reference ? m_Reference.get() : m_Caster.get();
        caster->setCropEnabled(s.crop);
        caster->setSingleLayer(s.singleLayer);
        caster->setCrystalEffectEnabled(s.crystal);
        caster->setFastCR(s.fastCR);
        caster->setAxialSlice(s.axialSlice);
        m_DepthMaps->setSlideCrop(s.layer);
        m_Volume->changeRaycastingShader(caster);
        m_Volume->setMVPMatrix(m_MVP);
        m_Volume->setStateThreshold(s.threshold);
        m_Volume->setNoiseThreshold(float(THRESHOLD * GAIN) / 65535.0f);
        const bool planeOn = s.plane != glm::vec4(0.0f);
        m_Volume->setMPRActivated(planeOn);
        m_Volume->setClippingPlane(s.plane);
        m_Render.render();
        glFinish();

        Frame frame;
        felnFrameBufferObject& target = caster->getRayTracedFBO();
        frame.rgba.assign(std::size_t(TARGET) * TARGET * 4, -1.0f);
        frame.depth.assign(std::size_t(TARGET) * TARGET, -1.0f);
        glBindTexture(GL_TEXTURE_2D, target.getTexture(0));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, frame.rgba.data());
        glBindTexture(GL_TEXTURE_2D, target.getDepthTexture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, frame.depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        m_Volume->restoreRaycastingShader();
        return frame;
    }

private:
    std::unique_ptr<felnAcquisition> m_Acquisition;
    CRLayerSlots m_Layers;
    CRLayerSlots m_Loops;
    int m_LayerCount = 0;
    std::unique_ptr<RaycastingVolumeRenderer3D> m_Volume;
    std::unique_ptr<CRRenderer3D> m_DepthMaps;
    felnRender3D m_Render;
    std::unique_ptr<CropCaster> m_Caster;
    std::unique_ptr<CropCaster> m_Reference;
    glm::mat4 m_MVP{1.0f};
};

CropMarchScene& scene()
{
    static CropMarchScene s;
    return s;
}

bool isBackground(const Frame& f, std::size_t pixel)
{
    const float* c = &f.rgba[pixel * 4];
    return c[0] == 0.5f && c[1] == 0.5f && c[2] == 0.5f;
}

struct MarchCase
{
    const char* name;
    float angle;
    glm::vec3 axis;
    CropMarchScene::Settings settings;
};

TEST(CRCropMarch, FramesMatchThePerSampleMarchOfTheSameRules)
{
    CropMarchScene& s = scene();
    ASSERT_TRUE(s.castersReady());
    ASSERT_GE(s.layerCount(), 30);
    const int middle = s.layerCount() / 2;
    const int deepest = s.layerCount() - 1;
    const glm::vec3 x(1.0f, 0.0f, 0.0f), tilted = glm::normalize(glm::vec3(0.4f, 1.0f, 0.2f));
    using Settings = CropMarchScene::Settings;
    const MarchCase cases[] = {
        {"uncropped", 1.2f, x, Settings{false}},
        {"first layer", 1.2f, x, Settings{true, 1}},
        {"layer in the skull", 1.2f, x, Settings{true, 10}},
        {"middle layer", 1.2f, x, Settings{true, middle}},
        {"deepest layer", 1.2f, x, Settings{true, deepest}},
        {"middle layer, tilted view", 0.9f, tilted, Settings{true, middle}},
        {"deepest layer, view from below", 2.6f, x, Settings{true, deepest}},
        {"single layer", 1.2f, x, Settings{true, 10, true}},
        {"single layer, tilted view", 0.9f, tilted, Settings{true, middle, true}},
        {"crystal shell", 1.2f, x, Settings{true, middle, false, true}},
        {"dividing slice marked", 1.2f, x, Settings{true, 10, false, false, true, 40}},
        {"no threshold", 1.2f, x, Settings{true, 10, false, false, false, 0, false}},
        {"clipping plane", 1.2f, x, Settings{true, 10, false, false, false, 0, true, glm::vec4(0, 1, 0, -0.5f)}},
    };
    s.view(1.2f, x);
    const Frame uncropped = s.draw(true, Settings{false});
    int discardedSomewhere = 0;
    for (const MarchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        s.view(c.angle, c.axis);
        const Frame ours = s.draw(false, c.settings);
        const Frame reference = s.draw(true, c.settings);
        int colourDifferences = 0, depthDifferences = 0, shown = 0;
        for (std::size_t i = 0; i < reference.depth.size(); ++i)
        {
            bool same = true;
            for (int k = 0; k < 4; ++k)
                same = same && ours.rgba[i * 4 + k] == reference.rgba[i * 4 + k];
            colourDifferences += !same;
            depthDifferences += ours.depth[i] != reference.depth[i];
            shown += !isBackground(reference, i);
        }
        EXPECT_EQ(colourDifferences, 0);
        EXPECT_EQ(depthDifferences, 0);
        EXPECT_GT(shown, 0);
        if (c.angle == 1.2f && c.settings.crop && !c.settings.singleLayer && c.settings.plane == glm::vec4(0.0f))
        {
            // The crop changes the picture, and some rays end beyond the
            // selected layer's far side.
            int changed = 0;
            for (std::size_t i = 0; i < reference.depth.size(); ++i)
            {
                changed += reference.rgba[i * 4] != uncropped.rgba[i * 4];
                discardedSomewhere += isBackground(reference, i) && !isBackground(uncropped, i);
            }
            EXPECT_GT(changed, 100);
        }
    }
    EXPECT_GT(discardedSomewhere, 0);
}
/// Where a pixel of the caster's target shows the head: the window point
/// (pixel centre, depth read back) taken back through the view into
/// millimetres, and its distance below the phantom's outer surface.
double depthBelowScalp(const glm::mat4& mvp, int column, int row, float depth)
{
    const glm::vec4 ndc((column + 0.5f) / TARGET * 2.0f - 1.0f, (row + 0.5f) / TARGET * 2.0f - 1.0f,
                        2.0f * depth - 1.0f, 1.0f);
    const glm::vec4 view = glm::inverse(mvp) * ndc; // orthographic: w stays 1
    const CRVolumeGeometry g = CRVolumeGeometry::make(DX, DY, DZ, 1.0, 1.0, 1.0);
    const float v[3] = {view.x / view.w, view.y / view.w, view.z / view.w};
    float physical[3];
    g.toPhysical(v, physical);
    return crtest::HeadPhantom::forExtent(float(DX), float(DY), float(DZ))
        .distanceBelowScalp(physical[0], physical[1], physical[2]);
}

TEST(CRCropMarch, TheDepthWrittenIsThatOfTheHeadsSurface)
{
    // With the threshold on, the first sample a ray composites is the first
    // one past the scalp's outer surface: the depth read back there lies on
    // the phantom's surface (within a sample step of half a voxel and the
    // interpolation at the border), not where the ray became opaque.
    CropMarchScene& s = scene();
    ASSERT_TRUE(s.castersReady());
    using Settings = CropMarchScene::Settings;
    const glm::vec3 x(1.0f, 0.0f, 0.0f), tilted = glm::normalize(glm::vec3(0.4f, 1.0f, 0.2f));
    const MarchCase cases[] = {
        {"seen from the side", 1.2f, x, Settings{false}},
        {"tilted view", 0.9f, tilted, Settings{false}},
        {"dividing slice marked", 1.2f, x, Settings{false, 1, false, false, true, 40}},
    };
    for (const MarchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        s.view(c.angle, c.axis);
        for (bool reference : {false, true})
        {
            SCOPED_TRACE(reference ? "reference march" : "the application's program");
            const Frame f = s.draw(reference, c.settings);
            double sum = 0.0, largest = 0.0;
            int count = 0;
            for (int row = 0; row < TARGET; ++row)
                for (int column = 0; column < TARGET; ++column)
                {
                    const std::size_t i = std::size_t(row) * TARGET + column;
                    if (f.depth[i] >= 1.0f || f.rgba[i * 4] == 0.7f)
                        continue;
                    const double d = depthBelowScalp(s.mvp(), column, row, f.depth[i]);
                    sum += d;
                    largest = std::max(largest, std::fabs(d));
                    ++count;
                }
            ASSERT_GT(count, TARGET * TARGET / 10);
            const double mean = sum / count;
            EXPECT_GT(mean, -0.3) << "mm below the scalp";
            EXPECT_LT(mean, 0.3) << "mm below the scalp";
            EXPECT_LT(largest, 1.0) << "mm from the scalp";
        }
    }
}
} // namespace
