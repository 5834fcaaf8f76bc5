#pragma once

// The models, views and feature registry of one visualization module, without
// the main window or OpenGL, and the module's transfer-function and
// noise-threshold controllers wired as the volume sub-module wires them.

#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "modules/visualization/submodules/volume_renderer/threshold/ControllerThresholdTool.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerTransferFunctionTool.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ModelTransferFunction.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/StateManager.h"
#include "shell/framework/VisualizationTab.h"
#include "tests/modules/PanelTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace feln_test
{
/// A view of a given size that records its cursor shapes and repaint requests.
class CursorSurface : public RenderingSurface
{
public:
    CursorSurface() : RenderingSurface(nullptr, {}) {}
    void enableDebug(bool, std::string) override {}
    void setRenderingContext() override {}
    void updateRendering() override { ++repaints; }
    void createFocusBorder() override {}
    void removeFocusBorder() override {}
    void saveImage(bool) override {}
    void setAutoUpdateEnabled(bool) override {}
    void setCursorEnum(int shape) override { cursors.push_back(shape); }
    void initializeGlew() override {}

    int lastCursor() const { return cursors.empty() ? -1 : cursors.back(); }
    bool lists(ControllerRenderingSurface* controller) const
    {
        const auto all = getControllers();
        return std::find(all.begin(), all.end(), controller) != all.end();
    }

    std::vector<int> cursors;
    int repaints = 0;
};

/// The module's four views, installed in its set of views.
struct Views
{
    Views()
    {
        set.setRenderingSurface3D(&view3D);
        set.setRenderingSurfaceAxial(&axial);
        set.setRenderingSurfaceCoronal(&coronal);
        set.setRenderingSurfaceSagittal(&sagittal);
        for (CursorSurface* view : {&view3D, &axial, &coronal, &sagittal})
            view->doResizeGL(512, 400);
    }

    CursorSurface view3D, axial, coronal, sagittal;
    RenderingSurfaceSet set;
};

/// Stands in for the GL volume resource: it holds every transfer-function
/// table that reaches the volume model and lets go of the one before.
class TableOwner : public ModelObserver<ModelVolume, ModelVolumeEvent>
{
public:
    void attach(ModelVolume* model)
    {
        m_Model = model;
        m_Table = model->getTransferFunction();
        model->subscribe(this, ModelVolumeEvent::TRANSFER_FUNCTION);
    }
    ~TableOwner() override
    {
        if (m_Model != nullptr)
            m_Model->unsubscribe(this, ModelVolumeEvent::TRANSFER_FUNCTION);
    }
    void update(ModelVolume* model, ModelVolumeEvent) override
    {
        if (model->getTransferFunction() != m_Table)
            m_Table = model->getTransferFunction();
        ++tables;
    }
    /// Channel c of entry i of the table the volume now shows.
    int entry(int i, int c) const { return m_Table->getTFBuffer()[4 * i + c]; }

    int tables = 0;

private:
    ModelVolume* m_Model = nullptr;
    std::shared_ptr<const felnTFBuffer> m_Table;
};

/// Every event a model delivers, in order.
template <class M, class E>
class EventLog : public ModelObserver<M, E>
{
public:
    EventLog(M* model, std::vector<E> events) : m_Model(model), m_Events(std::move(events))
    {
        for (E event : m_Events)
            m_Model->subscribe(this, event);
    }
    ~EventLog() override
    {
        for (E event : m_Events)
            m_Model->unsubscribe(this, event);
    }
    void update(M*, E event) override { seen.push_back(event); }
    int count(E event) const { return static_cast<int>(std::count(seen.begin(), seen.end(), event)); }

    std::vector<E> seen;

private:
    M* m_Model;
    std::vector<E> m_Events;
};

/// The models of a structural module over a small 16-bit volume whose values
/// run from 0 to `maximum`; a VOI window (centre, width) gives the default
/// range, else it is the whole range.
struct ModuleModels
{
    explicit ModuleModels(int maximum, std::vector<std::int32_t> centres = {}, std::vector<std::int32_t> widths = {})
        : voxels(DIMENSION * DIMENSION * DIMENSION), volume(DIMENSIONS, SPACING)
    {
        for (std::size_t i = 0; i < voxels.size(); ++i)
            voxels[i] = static_cast<std::uint16_t>(maximum == 0 ? 0 : (i * 37) % (maximum + 1));
        voxels[0] = static_cast<std::uint16_t>(maximum);
        volume.setGrayscaleVolumeData(voxels.data(), 16, maximum);
        volume.setThresholdInterval(0, maximum);
        volume.estimateDefaultRanges(0, maximum, centres, widths);
        volume.createDefaultTransferFunctionBuffer(4096, maximum);
        transferFunction.setAcquisitionMinMax(0, maximum);
        tables.attach(&volume);
    }

    static constexpr std::uint16_t DIMENSION = 8;
    static constexpr std::uint16_t DIMENSIONS[3] = {DIMENSION, DIMENSION, DIMENSION};
    static constexpr double SPACING[3] = {1.0, 1.0, 1.0};

    std::vector<std::uint16_t> voxels;
    ModelVolume volume;
    ModelTransferFunction transferFunction;
    StateManager states;
    Views views;
    TableOwner tables;
};

/// The models with the module's two tool controllers, wired in the volume
/// sub-module's order; the controllers go before the models they observe.
struct Module : ModuleModels
{
    explicit Module(int maximum, std::vector<std::int32_t> centres = {}, std::vector<std::int32_t> widths = {})
        : ModuleModels(maximum, std::move(centres), std::move(widths))
    {
        transferFunctionTool.setModelVolume(&volume);
        transferFunctionTool.setModelTransferFunction(&transferFunction);
        transferFunctionTool.setRenderingSurfaceSet(&views.set);
        transferFunctionTool.setStateManager(&states);
        thresholdTool.setModelVolume(&volume);
    }

    ControllerTransferFunctionTool transferFunctionTool;
    ControllerThresholdTool thresholdTool;
};
} // namespace feln_test
