#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>

class EventHandlerSlice2DToText;
class Model2DSlice;
class TextRenderer2DView;
class TextRenderer3DView;
class VisualizationModule;
class felnAcquisitionAbstract;

/// What the caption sub-module does for any module type: in init, before the
/// views exist, it puts a caption pass on the 3D view and one on each 2D view
/// (filled from the acquisition's texts and spacing and the slice model's
/// intervals, slices and order) and makes the handler that keeps the 2D
/// captions in step with the slice model of "VisSubModule2D3DSlicing", which
/// must come before it.
///
/// Owns the passes and the handler; each pass is deleted with its own view's
/// context current. GUI thread only.
class VisSubModuleTextRendererBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleTextRenderer";

    ~VisSubModuleTextRendererBase() override;

    TextRenderer3DView* getCaption3D() const { return m_Caption3D.get(); }
    TextRenderer2DView* getCaptionAxial() const { return m_CaptionAxial.get(); }
    TextRenderer2DView* getCaptionCoronal() const { return m_CaptionCoronal.get(); }
    TextRenderer2DView* getCaptionSagittal() const { return m_CaptionSagittal.get(); }
    EventHandlerSlice2DToText* getEventHandler() const { return m_EventHandler.get(); }
    Model2DSlice* getModel2DSlice() const { return m_Model2DSlice; }

protected:
    VisSubModuleTextRendererBase();

    /// The steps of init with the module's acquisition (may be null) and its
    /// voxel spacing along x, y and z in millimetres.
    void initWithAcquisition(VisualizationModule* module, const felnAcquisitionAbstract* acquisition,
                             const double spacing[3]);

private:
    VisualizationModule* m_Module = nullptr; // owner of this sub-module
    Model2DSlice* m_Model2DSlice = nullptr;
    std::unique_ptr<EventHandlerSlice2DToText> m_EventHandler;
    std::unique_ptr<TextRenderer3DView> m_Caption3D;
    std::unique_ptr<TextRenderer2DView> m_CaptionAxial;
    std::unique_ptr<TextRenderer2DView> m_CaptionCoronal;
    std::unique_ptr<TextRenderer2DView> m_CaptionSagittal;
};

/// Where the captions of a module type take their acquisition from: the
/// module's getAcquisition(). A module type that keeps its acquisition
/// elsewhere (a registered pair) specialises this.
template <class Module>
struct CaptionAcquisition
{
    static auto of(Module& module) { return module.getAcquisition(); }
};

/// The sub-module "VisSubModuleTextRenderer" of a module type.
template <class Module>
class VisSubModuleTextRenderer : public VisSubModuleTextRendererBase
{
public:
    VisSubModuleTextRenderer() = default;

    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        const auto* acquisition = typed != nullptr ? CaptionAcquisition<Module>::of(*typed) : nullptr;
        double spacing[3] = {0.0, 0.0, 0.0};
        if (acquisition != nullptr)
            for (unsigned short axis = 0; axis < 3; ++axis)
                spacing[axis] = acquisition->getPixelSpacing(axis);
        initWithAcquisition(module, acquisition, spacing);
    }
};
