#pragma once

#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class Model2DSlice;
class TextRenderer2DView;

/// Keeps the slice counters and orientation letters of a registered pair's
/// floating tab in step with what its 2D views draw. While paired, those views
/// draw the reference's planes carried into the floating volume, not the
/// floating tab's own slices; its own caption handler follows its slice model,
/// which the pair leaves alone (writing it would start the coordination of any
/// pair whose reference the tab is). This handler reads each plane the
/// floating views draw from their rendering model whenever a plane changes,
/// whoever wrote it, and writes the floating slice it shows, in the floating
/// volume's numbering, and its left-right order into that view's caption.
/// It writes captions only, never a model. Destroyed, it leaves the rendering
/// model and sets the captions from the planes drawn then. Owns nothing.
/// GUI thread only.
class FloatingCaptionsHandler : public ModelObserver<Model2DRendering, Model2DRenderingEvent>
{
public:
    /// `slices` (the floating tab's slice model) gives the voxel counts of its
    /// axes; any argument may be null.
    FloatingCaptionsHandler(Model2DRendering* rendering, const Model2DSlice* slices, TextRenderer2DView* axial,
                            TextRenderer2DView* coronal, TextRenderer2DView* sagittal);
    ~FloatingCaptionsHandler() override;
    FloatingCaptionsHandler(const FloatingCaptionsHandler&) = delete;
    FloatingCaptionsHandler& operator=(const FloatingCaptionsHandler&) = delete;

    void update(Model2DRendering* model, Model2DRenderingEvent event) override;
    /// Every view's caption from the plane it draws now.
    void showAll();

private:
    void show(int view);

    ModelWatch<Model2DRendering, Model2DRenderingEvent> m_Rendering;
    const Model2DSlice* m_Slices = nullptr;
    TextRenderer2DView* m_Captions[3] = {nullptr, nullptr, nullptr}; ///< axial, coronal, sagittal
};
