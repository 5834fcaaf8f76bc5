// The handlers that feed the ODF glyph pass: the 3D view's matrices on each
// change of the 3D transformation (model-view without the pre- and
// post-transformations, projection fitted to the full one), and the computed
// ODF set and the glyph switch from the HARDI models. No OpenGL: the pass
// only stores what it is given until it draws.

#include "modules/visualization/submodules/hardi/EventHandler3DTransformationToHARDI.h"
#include "modules/visualization/submodules/hardi/EventHandlerHARDI.h"
#include "modules/visualization/submodules/hardi/ModelHARDI.h"
#include "modules/visualization/submodules/hardi/ModelUIStateHARDI.h"
#include "modules/visualization/submodules/hardi/renderer/Renderer3DHARDIData.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "tests/hardi/GQITestSeries.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

TEST(HARDIGlyphHandlers, TransformationChangesReachTheGlyphPassWithTheViewsMatrices)
{
    Model3DTransformation transformation;
    Renderer3DHARDIData pass;
    EventHandler3DTransformationToHARDI handler;
    handler.setModel3DTransformation(&transformation);
    handler.setRenderer3DHARDIData(&pass);
    transformation.notify(nullptr); // the constructor's pending event

    transformation.setPreTransformationMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 0.0f, 0.0f)));
    transformation.setRotationMatrix(glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)));
    transformation.setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(1.5f)));
    EXPECT_EQ(pass.getModelViewMatrix(), glm::mat4(1.0f)); // nothing before the notification
    transformation.notify(nullptr);
    EXPECT_EQ(pass.getModelViewMatrix(), transformation.getModelViewMatrix(false));
    EXPECT_NE(pass.getModelViewMatrix(), transformation.getModelViewMatrix(true));
    EXPECT_EQ(pass.getProjectionMatrix(), transformation.getProjectionMatrix(true));

    // Unsubscribed: later changes are not passed on.
    handler.setModel3DTransformation(nullptr);
    const glm::mat4 kept = pass.getModelViewMatrix();
    transformation.setScalingMatrix(glm::mat4(1.0f));
    transformation.notify(nullptr);
    EXPECT_EQ(pass.getModelViewMatrix(), kept);
}

TEST(HARDIGlyphHandlers, TheComputedSetAndTheGlyphSwitchReachTheGlyphPass)
{
    const auto s = tensortest::makeScheme(1, 30, 1000.0f);
    std::vector<std::vector<uint16_t>> voxels(4, gqitest::mixtureSignal(s, {gqitest::fibre({0, 1, 0})}, {1.0}, 900.0));
    auto acquisition = gqitest::makeAcquisition(s, voxels, 2, 2, 1);
    ModelHARDI model;
    model.setAcquisition(acquisition.get());
    ModelUIStateHARDI state;
    Renderer3DHARDIData pass;
    EventHandlerHARDI handler;
    handler.setModelHARDI(&model);
    handler.setModelUIStateHARDI(&state);
    handler.setRenderer3DHARDIData(&pass);

    // Ticked on a tab without an ODF set.
    state.setODFGlyphRenderingActivated(true);
    state.notify(ODF_GLYPH_RENDERING_ACTIVATION, nullptr);
    EXPECT_EQ(pass.isODFGlyphRenderingEnabled(), state.isODFGlyphRenderingActivated());
    EXPECT_EQ(pass.getODFSet(), nullptr);
    pass.render(); // nothing computed: draws nothing, needs no OpenGL
    EXPECT_EQ(pass.getGlyphPass(), nullptr);

    testing::internal::CaptureStdout();
    model.computeODF(1);
    testing::internal::GetCapturedStdout();
    model.notify(nullptr);
    ASSERT_TRUE(model.isODFSetComputed());
    EXPECT_EQ(pass.getODFSet(), model.getODFSet());

    state.setODFGlyphRenderingActivated(true);
    state.notify(ODF_GLYPH_RENDERING_ACTIVATION, nullptr);
    EXPECT_TRUE(pass.isODFGlyphRenderingEnabled());
    state.setODFGlyphRenderingActivated(false);
    state.notify(ODF_GLYPH_RENDERING_ACTIVATION, nullptr);
    EXPECT_FALSE(pass.isODFGlyphRenderingEnabled());
}
