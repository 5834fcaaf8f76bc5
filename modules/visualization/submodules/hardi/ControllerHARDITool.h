#pragma once

#include "modules/visualization/submodules/hardi/ModelHARDI.h"
#include "modules/visualization/submodules/hardi/ModelUIStateHARDI.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

#include <string>
#include <vector>

class MainWindow;

/// The HARDI panel's logic for one diffusion module: starts the generalized
/// q-sampling of the module's acquisition, switches ODF glyphs and the scalar
/// map (GFA or colour-coded GFA), and answers what the panel shows.
class ControllerHARDITool : public ControllerTool, public ModelObserver<ModelHARDI, ModelHARDIEvent>
{
public:
    static constexpr const char* TOOL_CLASS = "ToolHARDI";

    ControllerHARDITool();
    ~ControllerHARDITool() override;

    ControllerHARDITool(const ControllerHARDITool&) = delete;
    ControllerHARDITool& operator=(const ControllerHARDITool&) = delete;

    /// Stores the model and subscribes to its events 1 and 2.
    void setModelHARDI(ModelHARDI* model);
    void setModelUIStateHARDI(ModelUIStateHARDI* state) { m_modelUIStateHARDI = state; }
    /// Where a refused computation is shown ("Alert"); none in tests.
    void setMainWindow(MainWindow* window) { m_mainWindow = window; }
    ModelHARDI* getModelHARDI() const { return m_modelHARDI; }
    ModelUIStateHARDI* getModelUIStateHARDI() const { return m_modelUIStateHARDI; }

    void update(ModelHARDI* model, ModelHARDIEvent event) override;

    bool isHARDIEnabled() const { return true; }
    bool isHARDIComputed() const;
    /// Computes the ODF set (blocking) and delivers the model's events to
    /// every observer; a refused computation is shown to the user.
    void computeODFs(unsigned short icoResolution);
    void setODFGlyphRenderingActivated(bool activated);
    bool isODFGlyphRenderingActivated() const;
    void setScalarIndexVolumeRenderingActivated(bool activated);
    bool isScalarIndexVolumeRenderingActivated() const;
    /// Index 1 (GFA) or 2 (colour-coded GFA); 0, negative or larger ones do nothing.
    void computeScalarIndex(int index);
    /// Position of the model's scalar-map kind in getScalarIndicesNames().
    int getCurrentScalarIndex() const;

    const std::vector<std::string>& getGQIResolution() const { return m_gqiResolutionNames; }
    const std::vector<std::string>& getScalarIndicesNames() const { return m_scalarIndicesNames; }

private:
    ModelWatch<ModelHARDI, ModelHARDIEvent> m_modelHARDI;
    ModelUIStateHARDI* m_modelUIStateHARDI = nullptr;
    MainWindow* m_mainWindow = nullptr;
    const std::vector<ModelHARDI::ScalarIndex> m_scalarIndices = {ModelHARDI::NONE, ModelHARDI::GFA,
                                                                  ModelHARDI::COLOR_CODED_GFA};
    const std::vector<std::string> m_gqiResolutionNames = {"----", "Low", "Medium", "High (recommended)",
                                                           "Very High"};
    const std::vector<std::string> m_scalarIndicesNames = {"----", "GFA", "Color-coded GFA"};
};
