#pragma once

#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/painting/CRPainting.h"
#include "modules/visualization/submodules/CR/painting/CRZipping.h"
#include "modules/visualization/submodules/CR/painting/Decimate.h"
#include "modules/visualization/submodules/CR/render/CRLineRenderer.h"
#include "renderer/ControllerRenderingSurface.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class BaseRaycastingVolumeRenderer3D;
class MainWindow;
class Model3DTransformation;
class ModelCR;
class RenderingSurfaceSet;
class felnAcquisition;
class felnHalfMesh;

/// Manual CR by painting over the 3D view. Detached until the feature
/// "CR_PAINTING" is switched on; then it attaches itself to the 3D view,
/// locks the main window's tool tabs and visualization tab bar and shows the
/// stroke. One right-button stroke is one paint: every move marks the
/// pointer (and the walk from the previous point) in a mask of the view's
/// size at the press and extends the line; the release fills the outline,
/// builds the mesh of the head surface under it from the ray caster's depth,
/// switches painting off and hands the mesh to the CR model.
///
/// With a CR mesh painted before, the new mesh is zipped into a copy of it
/// (the overlap seen in depth maps of both drawn off screen, cut out of one,
/// the borders bridged, merged and closed); when the zipping fails the CR
/// model keeps its previous mesh untouched and the user is told (standard
/// error and a message box titled "Curvilinear Reformation - Warning").
/// A view resized during a stroke cancels the paint the same way (the mask
/// keeps the size of the press and nothing is written outside it).
/// GUI thread only.
class ControllerMouseHandlerPainting : public ControllerRenderingSurface,
                                       public ModelObserver<ModelCRUIState, ModelCRUIStateEvent>
{
public:
    ControllerMouseHandlerPainting() = default;
    ~ControllerMouseHandlerPainting() override;

    ControllerMouseHandlerPainting(const ControllerMouseHandlerPainting&) = delete;
    ControllerMouseHandlerPainting& operator=(const ControllerMouseHandlerPainting&) = delete;

    void setMainWindow(MainWindow* window) { m_Window = window; }
    void setLineRendererCR(CRLineRenderer* line) { m_Line = line; }
    void setModelCR(ModelCR* model) { m_ModelCR = model; }
    /// Subscribes to event 7 (painting on or off), leaving a state given before.
    void setModelCRUIState(ModelCRUIState* state);
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    void setAcq(felnAcquisition* acquisition) { m_Acquisition = acquisition; }
    void setModel3DTransformation(Model3DTransformation* model) { m_Transformation = model; }
    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* renderer) { m_Volume = renderer; }

    void update(ModelCRUIState* state, ModelCRUIStateEvent event) override;
    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface) override;

    bool isAttached() const { return m_Attached; }
    unsigned short getStrokePointCount() const { return m_StrokeCount; }
    const crpainting::PaintMask& getMask() const { return m_Mask; }
    /// Faces of the last mesh built from a stroke (0 when it was dropped).
    int getLastFaceCount() const { return m_LastFaces; }

    /// Fills the stroke's outline in the mask.
    void fillSeletedRegion() { m_Mask.fillRegion(); }
    /// The mesh of the head surface under the filled region (grid samples
    /// whose ray met only background, on the volume's box, are no vertices),
    /// zipped into the CR model's mesh when there is one: the mesh to hand to
    /// the CR model, or the model's previous mesh when the stroke is refused
    /// (told to the user with its reason).
    std::shared_ptr<felnHalfMesh> buildMesh();
    /// Result code of the last zipping (crpainting::ZipCode), -1 when the
    /// last paint zipped nothing.
    int getLastZipCode() const { return m_LastZip; }
    /// Holds the last mesh whose border this controller smoothed.
    const Decimate& getDecimate() const { return m_Decimate; }

    /// The 3D view as the zipping sees it: its size, the line renderer's
    /// viewport and the matrices the view renders with.
    crpainting::ZipView zipView() const;
    /// Depth map of the mesh drawn off screen with the 3D view's matrices
    /// (the view's context must be current): width x height depths, 1 where
    /// the mesh does not cover the pixel.
    crpainting::DepthMap getDepthMap(felnHalfMesh& mesh);

private:
    void attach(bool on);
    /// Standard error and, with a main window, a message box.
    void warn(const std::string& text);

    float m_PreviousX = 0.0f;
    float m_PreviousY = 0.0f;
    crpainting::PaintMask m_Mask;
    std::array<CRLineRenderer::PointData, CRLineRenderer::MAX_POINTS> m_Stroke{};
    unsigned short m_StrokeCount = 0;
    CRLineRenderer* m_Line = nullptr;
    ModelCR* m_ModelCR = nullptr;
    ModelWatch<ModelCRUIState, ModelCRUIStateEvent> m_UIState;
    Model3DTransformation* m_Transformation = nullptr;
    RenderingSurfaceSet* m_Surfaces = nullptr;
    felnAcquisition* m_Acquisition = nullptr;
    MainWindow* m_Window = nullptr;
    BaseRaycastingVolumeRenderer3D* m_Volume = nullptr;
    Decimate m_Decimate;
    bool m_Attached = false;
    int m_LastFaces = 0;
    int m_LastZip = -1;
};
