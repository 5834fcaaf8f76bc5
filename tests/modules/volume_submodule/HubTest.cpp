// The volume-renderer hub: what its getters print before their references are set.
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Gives init an empty body, so a hub can be built without a VisualizationModule and its references
// are still unset when the getters run.
class Hub : public VisSubModuleBaseVolumeRenderer
{
public:
    Hub() : VisSubModuleBaseVolumeRenderer(SUB_MODULE_NAME) {}
    void init(VisualizationModule*) override {}
};

} // namespace

TEST(VisSubModuleBaseVolumeRenderer, EmptyReferencesPrintTheirLineAndAnswerNull)
{
    Hub hub;
    EXPECT_EQ(hub.getVisSubModuleName(), "VisSubModuleBaseVolumeRenderer");
    struct Case
    {
        // The text after the class name prefix and before the newline; the loop adds both.
        std::string line;
        // Lambdas without captures convert to this plain function pointer, so getters with
        // different return types fit in one table.
        bool (*isNull)(Hub&);
    };
    const Case cases[] = {
        {"getModelVolume() -->> model not set!", [](Hub& h) { return h.getModelVolume() == nullptr; }},
        {"getModel2DRendering() -->> model not set!", [](Hub& h) { return h.getModel2DRendering() == nullptr; }},
        {"getModel3DRendering() -->> model not set!", [](Hub& h) { return h.getModel3DRendering() == nullptr; }},
        {"getModelTransferFunction() -->> model not set!",
         [](Hub& h) { return h.getModelTransferFunction() == nullptr; }},
        {"getRaycastingVolumeRenderer3D() -->> renderer not set!",
         [](Hub& h) { return h.getRaycastingVolumeRenderer3D() == nullptr; }},
        {"getSliceRendererAxial() -->> renderer not set!",
         [](Hub& h) { return h.getSliceRendererAxial() == nullptr; }},
        {"getSliceRendererCoronal() -->> renderer not set!",
         [](Hub& h) { return h.getSliceRendererCoronal() == nullptr; }},
        {"getSliceRendererSagittal() -->> renderer not set!",
         [](Hub& h) { return h.getSliceRendererSagittal() == nullptr; }},
    };
    for (const Case& c : cases)
    {
        ::testing::internal::CaptureStdout();
        // The getter has to run while stdout is captured, and its answer is kept so that it can be
        // checked once the capture has ended.
        const bool null = c.isNull(hub);
        // The whole output is compared, so a second line would fail too. The first case expects
        // "VisSubModuleBaseVolumeRenderer::getModelVolume() -->> model not set!" and a newline.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "VisSubModuleBaseVolumeRenderer::" + c.line + "\n");
        EXPECT_TRUE(null) << c.line;
    }
}
