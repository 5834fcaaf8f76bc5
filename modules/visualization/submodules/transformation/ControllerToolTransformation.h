#pragma once

#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformationUIState.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

/// The transformation panel's controller of one tab: the mouse mode of the
/// 3D and 2D views, the reset and the "3D" and "2D" switches. Mode codes are
/// the panel's button ids: -2 rotate, -3 zoom, -4 move. Nothing is owned.
class ControllerToolTransformation : public ModelObserver<Model3DTransformation, Model3DTransformationEvent>,
                                     public ModelObserver<Model2DTransformationUIState, Model2DTransformationUIStateEvent>,
                                     public ControllerTool
{
public:
    static constexpr short MODE_ROTATE = -2;
    static constexpr short MODE_ZOOM = -3;
    static constexpr short MODE_MOVE = -4;

    ControllerToolTransformation();

    ControllerToolTransformation(const ControllerToolTransformation&) = delete;
    ControllerToolTransformation& operator=(const ControllerToolTransformation&) = delete;

    /// Subscribes to events 2 and 1.
    void setModel3DTransformation(Model3DTransformation* model);
    void setModel2DTransformation(Model2DTransformation* model) { m_Model2D = model; }
    /// Subscribes to event 1.
    void setModel2DTransformationUIState(Model2DTransformationUIState* state);

    /// Sets the mode of each model whose feature is active; another id sets nothing.
    void setMouseMode(short id);
    /// The 3D model's mode as a button id, 0 for none.
    short getMouseMode() const;
    bool is3DTransformationActivated() const;
    bool is2DTransformationActivated() const;
    bool is3DTransformationEnabled() const;
    bool is2DTransformationEnabled() const;
    void set3DTransformationActivated(bool activated);
    void set2DTransformationActivated(bool activated);
    /// Resets the views of each active feature.
    void resetTransformations();

    void update(Model3DTransformation* model, Model3DTransformationEvent event) override;
    void update(Model2DTransformationUIState* state, Model2DTransformationUIStateEvent event) override;

private:
    ModelWatch<Model3DTransformation, Model3DTransformationEvent> m_Model3D;
    Model2DTransformation* m_Model2D = nullptr;
    ModelWatch<Model2DTransformationUIState, Model2DTransformationUIStateEvent> m_UIState;
};
