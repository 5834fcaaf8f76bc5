#pragma once

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/ModelUIStateDTI.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class MainWindow;
class RenderingSurfaceSet;

/// The DTI panel's logic for one diffusion tab ("ToolDTI"): the estimator and
/// scalar-map lists, the tensor estimation and the glyph settings. Each panel
/// action becomes one model operation followed by the notification of the
/// model's observers. GUI thread only.
class ControllerDTIToolTab : public ControllerTool, public ModelObserver<ModelDTI, ModelDTIEvent>
{
public:
    static constexpr const char* TOOL_CLASS_NAME = "ToolDTI";

    ControllerDTIToolTab();

    /// Subscribes to events 2 and 1 (unsubscribing from a previous model).
    void setModelDTI(ModelDTI* model);
    void setModelUIStateDTI(ModelUIStateDTI* state) { m_uiState = state; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_views = views; }
    /// Where a refused or failed estimation is shown; may be null.
    void setMainWindow(MainWindow* window) { m_window = window; }

    std::vector<std::string> getTensorEstimationAlgorithmNames() const;
    std::vector<std::string> getScalarIndicesNames() const;

    /// Entry 0 does nothing. A refused or failed estimation shows its reason
    /// in a message box and leaves the field and the maps as they were; a
    /// cancelled one leaves them silently.
    void computeTensor(uint16_t entry);
    uint16_t getCurrentTensorEstimationAlgortithm() const;
    void computeScalarIndex(uint16_t entry);
    uint16_t getCurrentScalarIndexMode() const;
    void setScalarIndexVolumeRenderingActivated(bool on);
    bool isScalarIndexVolumeRenderingActivated() const;
    bool isDTIEnabled() const { return true; }
    bool isDTIComputed() const;

    void setGlyphsRenderingActivated(bool on);
    void setSuperquadricRenderingActivated(bool on);
    void setLineRenderingActivated(bool on);
    void setGlyphBledingActivated(bool on);
    void setGlyphFilterFA(float fa);
    void getGlyphData(bool& glyphs, bool& superquadrics, bool& lines, bool& blending, float& faThreshold) const;

    void update(ModelDTI* model, ModelDTIEvent event) override;

private:
    void deliver(ModelUIStateDTIEvent event);

    RenderingSurfaceSet* m_views = nullptr;
    ModelWatch<ModelDTI, ModelDTIEvent> m_model;
    ModelUIStateDTI* m_uiState = nullptr;
    MainWindow* m_window = nullptr;
    const std::vector<std::pair<std::string, TensorFitter::ALGORITHM>> m_estimators;
    const std::vector<std::pair<std::string, ModelDTI::ScalarIndex>> m_scalarIndices;
};
