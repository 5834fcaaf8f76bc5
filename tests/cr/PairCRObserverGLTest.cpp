// The CR observers of a diffusion pair's 3D view with a recording blended
// renderer (the depth-map pass is real, so the GL context of the tests is
// used): switching CR on swaps the crop caster in and turns the blend's roles
// around (register, scale factors, dimensions, resources, pre-transformation),
// switching it off gives everything back and sends the diffusion threshold
// again; the crop caster follows the structural volume's threshold.
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/render/EventHandlerDiffusionCR.h"
#include "modules/visualization/submodules/CR/render/EventHandlerVolumeToDiffCR.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "shell/core/StateManager.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
/// The crop caster as the CR observer drives it.
struct FakeCropCaster
{
    // Starts out false and turns true once initialize() has run, so the first test can tell from
    // the flag that the observer prepared the caster itself. The setters below accept their values
    // and drop them.
    bool isCropInitialized() const { return initialized; }
    void initialize() { initialized = true; }
    void setAxialSlice(int) {}
    void setCropEnabled(bool) {}
    void setSingleLayer(bool) {}
    void setFastCR(bool) {}
    void setCrystalEffectEnabled(bool) {}
    void setCrystalEffectThickness(int) {}
    void setCrystalEffectOpacity(int) {}
    bool initialized = false;
};

/// What the blended renderer of the pair was given, in order.
struct RecordingBlendRenderer
{
    // Reports ready from the start, so addInitializationListener() can discard its callback: a
    // caller that chose to wait for that callback would wait forever.
    bool isInitialized() const { return true; }
    // An untyped pointer is enough because the tests compare identity only; it lets the address of
    // an int stand for the renderer's own caster next to a real FakeCropCaster.
    const void* getRaycastingShader() const { return current; }
    void changeRaycastingShader(FakeCropCaster* caster)
    {
        log.push_back("change");
        // One level of memory: a second change without a restore in between would overwrite the
        // own caster with the crop caster, and the later restore would no longer bring the own one
        // back.
        previous = current;
        current = caster;
    }
    void restoreRaycastingShader()
    {
        log.push_back("restore");
        current = previous;
    }
    void addInitializationListener(std::function<void()>) {}
    void setRegistrationMatrixInv(const glm::mat4& m)
    {
        log.push_back("matrix");
        inverse = m;
    }
    void setReferenceScaleFactors(const float* s)
    {
        log.push_back("scale");
        // Copies four floats, so the recorded values stay comparable even if the caller's array
        // changes; the pointer must address at least four elements. The two dimension setters work
        // the same way.
        scale.assign(s, s + 4);
    }
    void setReferenceVolumeDim(const float* d)
    {
        log.push_back("referenceDim");
        referenceDim.assign(d, d + 4);
    }
    void setFloatingVolumeDim(const float* d)
    {
        log.push_back("floatingDim");
        floatingDim.assign(d, d + 4);
    }
    void setReferenceOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> r)
    {
        log.push_back("referenceResource");
        referenceResource = std::move(r);
    }
    void setFloatingOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> r)
    {
        log.push_back("floatingResource");
        floatingResource = std::move(r);
    }

    // Points into this very object, so a copied renderer would still refer to the original's
    // ownCaster. Taking the address before ownCaster is initialised is fine, since nothing is read
    // through it here.
    const void* current = &ownCaster;
    const void* previous = nullptr;
    int ownCaster = 0;
    std::vector<std::string> log;
    glm::mat4 inverse{1.0f};
    std::vector<float> scale, referenceDim, floatingDim;
    std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource, floatingResource;
};

// Counts how often one event of a model is sent. It subscribes on construction and unsubscribes on
// destruction, so the model has to outlive it; declaring it as a local after the model's owner
// ensures that.
template <class Model, class Event>
struct Heard : ModelObserver<Model, Event>
{
    Heard(Model& m, Event e) : model(m), event(e) { m.subscribe(this, e); }
    ~Heard() override { model.unsubscribe(this, event); }
    void update(Model*, Event) override { ++count; }
    Model& model;
    Event event;
    int count = 0;
};

using Observer = EventHandlerDiffusionCR<FakeCropCaster, RecordingBlendRenderer>;

class PairCRObserverGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The GL context comes first because CRRenderer3D is the real depth-map pass.
        GLTestContext::instance();
        ui.setStateManager(&manager);
        depthMaps = std::make_unique<CRRenderer3D>(floatingScale);
        observer = std::make_unique<Observer>(&renderer, &caster, depthMaps.get());
        observer->setModelCR(&model);
        observer->setModelCRUIState(&ui);
        observer->setReferenceScaleFactors(referenceScale);
        observer->setFloatingScaleFactors(floatingScale);
        observer->setReferenceVolumeDim(referenceDim);
        observer->setFloatingVolumeDim(floatingDim);
        observer->setModel3DTransformation(&transformation);
        observer->setReferenceOpenGLVolumeRenderingResource(referenceResource);
        observer->setFloatingOpenGLVolumeRenderingResource(floatingResource);
        observer->setRegistrationMatrix3D(register3D);
        observer->setRegistrationMatrixInv(inverseRegister);
        observer->setModelVolumeReference(&referenceVolume);
    }
    void TearDown() override
    {
        // The context is made current before the GL-owning objects go. The observer is released
        // ahead of depthMaps because it was given a raw pointer to it.
        GLTestContext::instance().makeCurrent();
        observer.reset();
        depthMaps.reset();
        ui.setStateManager(nullptr);
    }
    // The setter changes the state and returns the event to send; notify() then delivers it, so
    // the observers run before this call returns.
    void switchCR(bool on) { ui.notify(ui.setCRActivated(on), nullptr); }

    StateManager manager;
    ModelCR model;
    ModelCRUIState ui;
    FakeCropCaster caster;
    RecordingBlendRenderer renderer;
    // Each factor is the axis length over the longest one: 48 / 64 = 0.75 and 32 / 64 = 0.5 here,
    // 80 / 128 = 0.625 below. The two volumes differ in both scale and dimensions, so a missed
    // swap shows up.
    float referenceScale[4] = {1.0f, 0.75f, 0.5f, 1.0f};  // diffusion series 64 x 48 x 32
    float floatingScale[4] = {1.0f, 1.0f, 0.625f, 1.0f}; // structural 128 x 128 x 80
    float referenceDim[4] = {64, 48, 32, 1};
    float floatingDim[4] = {128, 128, 80, 1};
    // Both resources are empty; shared_ptr equality compares addresses, which is all the swap
    // checks need.
    std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource = std::make_shared<OpenGLVolumeRenderingResource>();
    std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource = std::make_shared<OpenGLVolumeRenderingResource>();
    // The stored inverse register, its rows one after the other (column k of
    // the mat4 holds row k): reference voxel to floating voxel, a scaling and
    // a shift.
    glm::mat4 inverseRegister = glm::mat4(2, 0, 0, 3, 0, 2, 0, -1, 0, 0, 2.5f, 4, 0, 0, 0, 1);
    // Differs from the identity, so the test can tell a pre-transformation that was set from one
    // that was reset.
    glm::mat4 register3D = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.05f, 0.02f));
    Model3DTransformation transformation;
    // Has to stay above referenceVolume together with the spacing: members are initialised in
    // declaration order, and its constructor is passed both arrays.
    const std::uint16_t volumeDims[3] = {64, 48, 32};
    const double volumeSpacing[3] = {2, 2, 2};
    ModelVolume referenceVolume{volumeDims, volumeSpacing};
    std::unique_ptr<CRRenderer3D> depthMaps;
    std::unique_ptr<Observer> observer;
};
} // namespace

TEST_F(PairCRObserverGL, CROnTurnsTheBlendAroundAndCROffGivesEverythingBack)
{
    // Both listeners subscribe before the first switch, so their counts cover the whole test and
    // grow from one phase to the next.
    Heard<Model3DTransformation, Model3DTransformationEvent> moved(transformation,
                                                                    Model3DTransformationEvent::MATRICES_CHANGED);
    Heard<ModelVolume, ModelVolumeEvent> threshold(referenceVolume, ModelVolumeEvent::THRESHOLD);

    switchCR(true);
    EXPECT_TRUE(caster.initialized) << "initialised before it goes in";
    EXPECT_EQ(renderer.current, &caster);
    ASSERT_FALSE(renderer.log.empty());
    EXPECT_EQ(renderer.log.front(), "change") << "the caster goes in first, then the roles turn";
    // The structural volume is the ray caster's reference now.
    EXPECT_EQ(renderer.scale, std::vector<float>(floatingScale, floatingScale + 4));
    EXPECT_EQ(renderer.referenceDim, std::vector<float>(floatingDim, floatingDim + 4));
    EXPECT_EQ(renderer.floatingDim, std::vector<float>(referenceDim, referenceDim + 4));
    EXPECT_EQ(renderer.referenceResource, floatingResource);
    EXPECT_EQ(renderer.floatingResource, referenceResource);
    // Structural voxel to diffusion voxel: the stored form of the register.
    const glm::vec4 structuralVoxel(35, 23, 14, 1);
    // The recorded matrix keeps its rows in glm's columns, so it is transposed before multiplying
    // a column vector. Going the other way, inverseRegister takes voxel (16, 12, 4) to (2*16+3,
    // 2*12-1, 2.5*4+4) = (35, 23, 14), the point chosen above.
    const glm::vec4 diffusionVoxel = glm::transpose(renderer.inverse) * structuralVoxel;
    EXPECT_NEAR(diffusionVoxel.x, 16.0f, 1e-4f); // (35 - 3) / 2
    EXPECT_NEAR(diffusionVoxel.y, 12.0f, 1e-4f); // (23 + 1) / 2
    EXPECT_NEAR(diffusionVoxel.z, 4.0f, 1e-4f);  // (14 - 4) / 2.5
    EXPECT_EQ(transformation.getPreTransformationMatrix(), register3D);
    EXPECT_EQ(moved.count, 1);
    EXPECT_EQ(threshold.count, 0);
    EXPECT_TRUE(depthMaps->isCRActivated());

    // Emptied so that front() below is the first call of switching off, not the "change" left from
    // switching on.
    renderer.log.clear();
    switchCR(false);
    EXPECT_EQ(renderer.current, &renderer.ownCaster);
    ASSERT_FALSE(renderer.log.empty());
    EXPECT_EQ(renderer.log.front(), "restore");
    // Exact equality: the stored inverse has to come back as it was given, since inverting the
    // turned matrix again could leave rounding differences.
    EXPECT_EQ(renderer.inverse, inverseRegister);
    EXPECT_EQ(renderer.scale, std::vector<float>(referenceScale, referenceScale + 4));
    EXPECT_EQ(renderer.referenceDim, std::vector<float>(referenceDim, referenceDim + 4));
    EXPECT_EQ(renderer.floatingDim, std::vector<float>(floatingDim, floatingDim + 4));
    EXPECT_EQ(renderer.referenceResource, referenceResource);
    EXPECT_EQ(renderer.floatingResource, floatingResource);
    EXPECT_EQ(transformation.getPreTransformationMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(moved.count, 2);
    EXPECT_EQ(threshold.count, 1) << "the diffusion threshold is sent again once";
    EXPECT_FALSE(depthMaps->isCRActivated());

    // Off again: the caster is not in, nothing is restored or turned.
    renderer.log.clear();
    // Sends the event without touching the state, which is still off, so the observer has to
    // notice that there is nothing to undo.
    ui.notify(ModelCRUIStateEvent::CR, nullptr);
    EXPECT_TRUE(renderer.log.empty());
    EXPECT_EQ(threshold.count, 1);
}

TEST_F(PairCRObserverGL, TheCropCasterFollowsTheStructuralThreshold)
{
    // A real caster object (never drawn) stores what it is sent.
    struct StoringCaster : BaseRaycastingShader
    {
        void updateTextureUnits(RaycastingPreRenderShader*) override {}
    } crop;
    const std::uint16_t dims[3] = {128, 128, 80};
    const double spacing[3] = {1, 1, 1};
    ModelVolume structural(dims, spacing);
    EventHandlerVolumeToDiffCR follower;
    follower.setModelVolume(&structural);
    follower.setModelCRUIState(&ui);
    follower.setRaycastingWithCroppingShader(&crop);

    // The event returned here is not sent; the single notification on the next line has to carry
    // both the switch and the value to the caster.
    structural.setThresholdState(true);
    structural.notify(structural.setThreshold(300), nullptr);
    EXPECT_TRUE(crop.getStateThreshold());
    // Compared with the mapped threshold, not with the raw 300 that was set.
    EXPECT_FLOAT_EQ(crop.getNoiseThreshold(), structural.getMappedThreshold());

    // CR on: the caster went in with the diffusion series' threshold and gets
    // the structural one back.
    crop.setNoiseThreshold(0.9f);
    crop.setStateThreshold(false);
    // The fixture's observer hears this switch too, but it drives its own fake caster and leaves
    // crop alone.
    switchCR(true);
    EXPECT_TRUE(crop.getStateThreshold());
    EXPECT_FLOAT_EQ(crop.getNoiseThreshold(), structural.getMappedThreshold());
    switchCR(false);
}
