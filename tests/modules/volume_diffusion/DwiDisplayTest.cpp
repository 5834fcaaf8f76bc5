// The DWI display without a display: which volume of a series the model
// holds, what the controller hands to the panel, and what the handler loads
// into the volume model.
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ControllerDiffusionTool.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/EventHandlerDiffusion.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ToolDiffusion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr std::uint16_t SIDE = 4;

/// A series of `volumes` 4^3 volumes; voxel values of volume v are 100 * (v + 1).
std::unique_ptr<felnDiffAcquisition> makeSeries(std::uint16_t volumes)
{
    auto series = std::make_unique<felnDiffAcquisition>();
    for (std::uint16_t axis = 0; axis < 3; ++axis)
        series->setDimensions(axis, SIDE);
    series->setDimensions(3, volumes);
    for (std::uint16_t v = 0; v < volumes; ++v)
    {
        auto* buffer = new unsigned char[SIDE * SIDE * SIDE * 2];
        const std::vector<std::uint16_t> values(SIDE * SIDE * SIDE, static_cast<std::uint16_t>(100 * (v + 1)));
        std::memcpy(buffer, values.data(), SIDE * SIDE * SIDE * 2);
        series->setImageBuffer(v, buffer);
    }
    series->setImageBufferLength(SIDE * SIDE * SIDE * 2);
    series->setUmin(0);
    series->setUmax(100 * volumes);
    return series;
}

class CountingObserver : public ModelObserver<ModelDiffusionUI, ModelDiffusionUIEvent>
{
public:
    void update(ModelDiffusionUI*, ModelDiffusionUIEvent event) override { events.push_back(event); }
    std::vector<ModelDiffusionUIEvent> events;
};

class CountingTool : public ToolDiffusion
{
public:
    void updateDiffusion() override { ++refreshes; }
    void updateDiffusionEnabled() override { ++enables; }
    int refreshes = 0;
    int enables = 0;
};

class VolumeEvents : public ModelObserver<ModelVolume, ModelVolumeEvent>
{
public:
    void update(ModelVolume*, ModelVolumeEvent event) override { events.push_back(event); }
    std::vector<ModelVolumeEvent> events;
};
} // namespace

TEST(ModelDiffusionUI, StartsOnAtTheFirstVolumeAndQueuesOnlyRealChanges)
{
    auto series = makeSeries(3);
    ModelDiffusionUI model(series.get());
    EXPECT_TRUE(model.isDWIRenderingActivated());
    EXPECT_EQ(model.getCurrentDWIIndex(), 0);
    EXPECT_EQ(model.getNumberOfDwiVolumes(), 3);
    EXPECT_EQ(model.getAcquisition(), series.get());
    CountingObserver observer;
    model.subscribe(&observer, ModelDiffusionUIEvent::DWI_INDEX_CHANGED);
    model.subscribe(&observer, ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED);

    struct Case
    {
        std::uint16_t index;
        std::uint16_t expected;
        bool raises;
    };
    // The current index, the count and beyond are refused without an event.
    const Case cases[] = {{0, 0, false}, {2, 2, true}, {3, 2, false}, {65535, 2, false}, {1, 1, true}, {1, 1, false}};
    for (const Case& c : cases)
    {
        observer.events.clear();
        model.setCurrentDWIIndex(c.index);
        model.notify(nullptr);
        EXPECT_EQ(model.getCurrentDWIIndex(), c.expected) << c.index;
        EXPECT_EQ(observer.events.size(), c.raises ? 1u : 0u) << c.index;
    }

    observer.events.clear();
    model.setDWIRenderingActivated(true);
    model.notify(nullptr);
    EXPECT_TRUE(observer.events.empty()) << "no change, no event";
    model.setDWIRenderingActivated(false);
    model.notify(nullptr);
    ASSERT_EQ(observer.events.size(), 1u);
    EXPECT_EQ(observer.events[0], ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED);
    model.unsubscribe(&observer, ModelDiffusionUIEvent::DWI_INDEX_CHANGED);
    model.unsubscribe(&observer, ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED);
}

TEST(ModelDiffusionUI, SetterCalledDuringANotificationSaysSoAndStillApplies)
{
    auto series = makeSeries(3);
    ModelDiffusionUI model(series.get());
    struct Reentrant : ModelObserver<ModelDiffusionUI, ModelDiffusionUIEvent>
    {
        void update(ModelDiffusionUI* m, ModelDiffusionUIEvent) override { m->setCurrentDWIIndex(2); }
    } reentrant;
    model.subscribe(&reentrant, ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED);
    model.setDWIRenderingActivated(false);
    ::testing::internal::CaptureStderr();
    model.notify(nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ModelDiffusionUI::setCurrentDWIIndex -->> A notification is in progress!"),
              std::string::npos)
        << errors;
    EXPECT_EQ(model.getCurrentDWIIndex(), 2);
    model.unsubscribe(&reentrant, ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED);
}

TEST(ControllerDiffusionTool, NumbersAreOneBasedAndThePanelRefreshesOnTheControllersOwnChanges)
{
    auto series = makeSeries(30);
    ModelDiffusionUI model(series.get());
    ControllerDiffusionTool controller;
    EXPECT_EQ(controller.getToolClassName(), "ToolDiffusion");
    controller.setModelDiffusionUI(&model);
    CountingTool tool;
    tool.updateController(&controller);
    controller.setTool(&tool);
    EXPECT_EQ(controller.getDWIVolumeNumber(), 1);
    EXPECT_EQ(controller.getDWIVolumeNumberMax(), 30);
    EXPECT_TRUE(controller.isDiffusionEnabled());

    tool.updateComponents();
    EXPECT_EQ(tool.enables, 1);
    EXPECT_EQ(tool.refreshes, 1);

    // Event 0 reaches the controller itself, which refreshes its panel.
    controller.setDWIVolumeNumber(30);
    EXPECT_EQ(model.getCurrentDWIIndex(), 29);
    EXPECT_EQ(controller.getDWIVolumeNumber(), 30);
    EXPECT_EQ(tool.refreshes, 2);
    // Number 0 would be index 65535: refused, nothing delivered.
    controller.setDWIVolumeNumber(0);
    EXPECT_EQ(controller.getDWIVolumeNumber(), 30);
    EXPECT_EQ(tool.refreshes, 2);
    // Switching skips the controller: the panel already shows the new state.
    controller.setDWIRenderingActivated(false);
    EXPECT_FALSE(controller.isDWIRenderingActivated());
    EXPECT_EQ(tool.refreshes, 2);

    // A controller no tool shows refreshes nothing.
    controller.setTool(nullptr);
    controller.setDWIVolumeNumber(5);
    EXPECT_EQ(tool.refreshes, 2);
}

TEST(EventHandlerDiffusion, LoadsTheChosenVolumeOnlyWhileTheDisplayIsOn)
{
    auto series = makeSeries(3);
    const std::uint16_t dims[3] = {SIDE, SIDE, SIDE};
    const double spacing[3] = {1, 1, 1};
    ModelVolume volume(dims, spacing);
    volume.setGrayscaleVolumeData(reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(0)), 16, 300);
    volume.setSampleInterpolation(ModelVolume::NEAREST);
    VolumeEvents seen;
    volume.subscribe(&seen, ModelVolumeEvent::USHORT_DATA);
    volume.subscribe(&seen, ModelVolumeEvent::SAMPLE_INTERPOLATION);
    ModelDiffusionUI model(series.get());
    auto handler = std::make_unique<EventHandlerDiffusion>();
    handler->setModelVolume(&volume);
    handler->setModelDiffusion(&model);
    ControllerDiffusionTool controller;
    controller.setModelDiffusionUI(&model);

    controller.setDWIVolumeNumber(3);
    EXPECT_EQ(volume.getGrayscaleVolumeDataUshort(), reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(2)));
    EXPECT_EQ(volume.getMaxValue(), 300) << "the series' maximum, not the volume's";
    EXPECT_EQ(volume.getSampleInterpolation(), ModelVolume::LINEAR);
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_EQ(seen.events[0], ModelVolumeEvent::USHORT_DATA);
    EXPECT_EQ(seen.events[1], ModelVolumeEvent::SAMPLE_INTERPOLATION);

    seen.events.clear();
    controller.setDWIRenderingActivated(false);
    controller.setDWIVolumeNumber(2);
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(volume.getGrayscaleVolumeDataUshort(), reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(2)));
    controller.setDWIRenderingActivated(true);
    EXPECT_EQ(volume.getGrayscaleVolumeDataUshort(), reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(1)));

    // A destroyed handler no longer hears the model.
    handler.reset();
    controller.setDWIVolumeNumber(1);
    EXPECT_EQ(volume.getGrayscaleVolumeDataUshort(), reinterpret_cast<const std::uint16_t*>(series->getImageBuffer(1)));
    volume.unsubscribe(&seen, ModelVolumeEvent::USHORT_DATA);
    volume.unsubscribe(&seen, ModelVolumeEvent::SAMPLE_INTERPOLATION);
}
