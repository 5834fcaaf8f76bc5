// The handler that keeps the 2D captions in step with the slice model.
#include "modules/visualization/submodules/captions/EventHandlerSlice2DToText.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "renderer/text/TextRenderer2DView.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
/// A slice model that counts subscriptions per event.
class CountingSlice : public Model2DSlice
{
public:
    // Counts the call first and then passes it on, so the handler is really subscribed and the
    // notifications of the tests still reach it.
    void subscribe(Observer* observer, Model2DSliceEvent event) override
    {
        ++subscribed[event];
        Model2DSlice::subscribe(observer, event);
    }
    void unsubscribe(Observer* observer, Model2DSliceEvent event) override
    {
        ++unsubscribed[event];
        Model2DSlice::unsubscribe(observer, event);
    }
    // Reading an event that was never counted through operator[] yields 0, so an expectation on it
    // fails with a plain number.
    std::map<Model2DSliceEvent, int> subscribed, unsubscribed;
};

void sizeModel(Model2DSlice& model)
{
    model.setAxialInterval(1, 180);
    model.setCoronalInterval(1, 256);
    model.setSagittalInterval(1, 200);
    model.resetSlices();
}

// Lies outside the intervals of sizeModel(), whose largest bound is 256, so a caption that still
// reads 999 has not been written to since it was last set.
constexpr unsigned int UNTOUCHED = 999;

struct Captions
{
    // The three captions are declared below but are already constructed when this body runs, so
    // taking their addresses here is valid.
    Captions()
    {
        for (TextRenderer2DView* c : {&axial, &coronal, &sagittal})
            c->setCurrentSlice(UNTOUCHED);
    }
    TextRenderer2DView axial, coronal, sagittal;
};
} // namespace

TEST(CaptionHandlerTest, OnlyTheViewWhoseSliceMovedGetsANewCounter)
{
    // The model and the captions are declared before the handler, so they are destroyed after it.
    // The handler unsubscribes from its model when it goes, which needs the model alive.
    CountingSlice model;
    sizeModel(model);
    Captions captions;
    EventHandlerSlice2DToText handler;
    handler.setRendererAxial(&captions.axial);
    handler.setRendererCoronal(&captions.coronal);
    handler.setRendererSagittal(&captions.sagittal);
    handler.setModel2DSlice(&model);
    EXPECT_EQ(model.subscribed[Model2DSliceEvent::SLICE_CHANGED], 1);
    EXPECT_EQ(model.subscribed[Model2DSliceEvent::VOXEL_ORDER_CHANGED], 1);

    // The coronal slice as the views number it (volume order would be 254).
    model.notify(model.setCoronalSlice(3), nullptr);
    // In the interval 1 to 256 the two numberings mirror each other: 256 + 1 - 3 = 254. A caption
    // showing 254 would mean the handler had read the volume order.
    EXPECT_EQ(captions.coronal.getCurrentSlice(), 3u);
    EXPECT_EQ(captions.axial.getCurrentSlice(), UNTOUCHED);
    EXPECT_EQ(captions.sagittal.getCurrentSlice(), UNTOUCHED);

    // The same slice again is no change; a new axial slice changes the axial one only.
    captions.coronal.setCurrentSlice(UNTOUCHED);
    // The event is sent by hand, so the handler has to find out itself which slice moved. The
    // coronal slice is still 3, so its caption must keep the 999 just put back.
    model.setAxialSlice(17);
    model.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    EXPECT_EQ(captions.axial.getCurrentSlice(), 17u);
    EXPECT_EQ(captions.coronal.getCurrentSlice(), UNTOUCHED);

    // Neurological order: the letters of all three views follow.
    model.notify(model.setNeurological(), nullptr);
    for (TextRenderer2DView* c : {&captions.axial, &captions.coronal, &captions.sagittal})
        EXPECT_EQ(c->getVoxelOrder(), TextRenderer2DView::NEUROLOGICAL);
    model.notify(model.setRadiological(), nullptr);
    for (TextRenderer2DView* c : {&captions.axial, &captions.coronal, &captions.sagittal})
        EXPECT_EQ(c->getVoxelOrder(), TextRenderer2DView::RADIOLOGICAL);
}

TEST(CaptionHandlerTest, MissingCaptionsAreSkippedAndTheModelCanBeExchanged)
{
    CountingSlice first, second;
    sizeModel(first);
    sizeModel(second);
    Captions captions;
    {
        EventHandlerSlice2DToText handler;
        handler.setRendererSagittal(&captions.sagittal);
        handler.setModel2DSlice(&first);
        handler.setModel2DSlice(&first); // the same model: no second subscription
        EXPECT_EQ(first.subscribed[Model2DSliceEvent::SLICE_CHANGED], 1);

        // This move is not notified on its own: the next notification covers both slices, and the
        // handler has no axial caption to write the 2 to.
        first.setAxialSlice(2);
        first.notify(first.setSagittalSlice(5), nullptr);
        EXPECT_EQ(captions.sagittal.getCurrentSlice(), 5u);

        handler.setModel2DSlice(&second);
        EXPECT_EQ(first.unsubscribed[Model2DSliceEvent::SLICE_CHANGED], 1);
        EXPECT_EQ(first.unsubscribed[Model2DSliceEvent::VOXEL_ORDER_CHANGED], 1);
        captions.sagittal.setCurrentSlice(UNTOUCHED);
        first.notify(first.setSagittalSlice(9), nullptr);
        EXPECT_EQ(captions.sagittal.getCurrentSlice(), UNTOUCHED) << "the old model is no longer observed";
        // The new model's slices were remembered when it was set.
        second.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
        EXPECT_EQ(captions.sagittal.getCurrentSlice(), UNTOUCHED);
        second.notify(second.setSagittalSlice(11), nullptr);
        EXPECT_EQ(captions.sagittal.getCurrentSlice(), 11u);
        EXPECT_EQ(handler.getModel2DSlice(), &second);
    }
    // The handler's scope has ended while the model lives on, so the effect of its destructor can
    // be read from the counters.
    EXPECT_EQ(second.unsubscribed[Model2DSliceEvent::SLICE_CHANGED], 1) << "unsubscribed when destroyed";
    EXPECT_EQ(second.unsubscribed[Model2DSliceEvent::VOXEL_ORDER_CHANGED], 1);
    captions.sagittal.setCurrentSlice(UNTOUCHED);
    second.notify(second.setSagittalSlice(12), nullptr);
    EXPECT_EQ(captions.sagittal.getCurrentSlice(), UNTOUCHED);
}
