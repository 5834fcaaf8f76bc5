#pragma once

#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

class Model2DTransformation;
class Model3DClipping;

/// The "Multiplanar Reformation" panel's controller of one visualization tab
/// ("ToolMPR"): switches reformatting (resetting the 2D views'
/// transformations and the clipping box on the way in), the mouse mode
/// (panel codes -6 rotate, -5 move) and the 3D-view lock, and refreshes the
/// panel on the model's events 2 and 1 while the panel shows it. Leaves the
/// model when destroyed.
class Controller2DMPRToolTab : public ModelObserver<ModelMPR, ModelMPREvent>, public ControllerTool
{
public:
    static constexpr short ROTATE_CODE = -6;
    static constexpr short MOVE_CODE = -5;

    Controller2DMPRToolTab();

    Controller2DMPRToolTab(const Controller2DMPRToolTab&) = delete;
    Controller2DMPRToolTab& operator=(const Controller2DMPRToolTab&) = delete;

    /// Subscribes to the events 2 and 1 (a model given before is left).
    void setModelMPR(ModelMPR* model);
    void setModel2DTransformation(Model2DTransformation* model) { m_Model2DTransformation = model; }
    void setModel3DClipping(Model3DClipping* model) { m_Model3DClipping = model; }

    bool isMultiplanarActivated() const;
    bool isMPREnabled() const;
    bool isMultiplanar3DViewLocked() const;
    /// -6, -5, or 0 for any other mode.
    short getMouseModeMultiplanar() const;
    /// -6 rotate, -5 move; any other code does nothing.
    void setMouseModeMultiplanar(short code);
    void setMultiplanarReformatingActivated(bool on);
    void setUseMultiplanar3DTransormation(bool lock);
    /// Resets the zoom, rotation and translation of the three 2D views.
    void reset2DTransformations();

    void update(ModelMPR* model, ModelMPREvent event) override;

private:
    ModelWatch<ModelMPR, ModelMPREvent> m_Model;
    Model3DClipping* m_Model3DClipping = nullptr;
    Model2DTransformation* m_Model2DTransformation = nullptr;
};
