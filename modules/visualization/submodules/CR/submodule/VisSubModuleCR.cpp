#include "modules/visualization/submodules/CR/submodule/VisSubModuleCR.h"

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"
#include "modules/visualization/submodules/CR/panel/ToolCR.h"
#include "modules/visualization/submodules/CR/panel/UIFactoryCRQt.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/framework/MainWindow.h"
#include "acquisitions/model/felnAcquisition.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <algorithm>

namespace
{
const char* const TOOL_TAB = "Exploration";
} // namespace

struct VisSubModuleCRBase::Models
{
    ModelCR model;
    ModelCRUIState uiState;
};

VisSubModuleCRBase::VisSubModuleCRBase(std::string name) : VisualizationSubModule(std::move(name)) {}

VisSubModuleCRBase::~VisSubModuleCRBase()
{
    if (m_tool != nullptr && m_controller && m_module != nullptr)
        m_tool->removeController(m_module->getVisualizationTab(), m_controller.get());
    m_controller.reset();
    if (m_models)
    {
        // The state manager goes with the module, before the models.
        m_models->uiState.setStateManager(nullptr);
        releaseWhenModuleIsGone(std::move(m_models));
    }
}

ModelCR* VisSubModuleCRBase::getModelCR() const
{
    return m_models ? &m_models->model : nullptr;
}

ModelCRUIState* VisSubModuleCRBase::getModelCRUIState() const
{
    return m_models ? &m_models->uiState : nullptr;
}

void VisSubModuleCRBase::build(VisualizationModule* module, felnAcquisition* acquisition)
{
    if (module == nullptr || module->getRenderer3D() == nullptr)
        return;
    auto* volumeRenderer = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
        module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
    ModelVolume* volume = volumeRenderer != nullptr ? volumeRenderer->getModelVolume() : nullptr;
    if (volume == nullptr || acquisition == nullptr)
        return;
    m_module = module;

    // The models, with the volume's geometry.
    m_models = std::make_shared<Models>();
    ModelCR& model = m_models->model;
    float scale[4];
    float halfVoxel[3];
    volume->getScaleFactors(scale);
    volume->getPhyScale(halfVoxel);
    unsigned short dimensions[3];
    float largest = 0.0f;
    for (unsigned short axis = 0; axis < 3; ++axis)
    {
        dimensions[axis] = acquisition->getDimensions(axis);
        largest = std::max(largest, static_cast<float>(double(dimensions[axis]) * acquisition->getPixelSpacing(axis)));
    }
    model.setMaxPhySlice(largest);
    model.setACQ(acquisition);
    model.setVolumeData(reinterpret_cast<unsigned short*>(acquisition->getImageBuffer()));
    model.setPhyScale(halfVoxel);
    model.setDIM(dimensions);
    model.setScaleFactor(scale);
    m_models->uiState.setStateManager(module->getStateManager());

    // The panel's controller of this tab.
    m_controller = std::make_unique<ControllerCRTab>();
    m_controller->setModelCR(&model);
    m_controller->setModelVolume(volume);
    m_controller->setModelCRUIState(&m_models->uiState);
    // Temporal points are picked where the tab's cursor is.
    if (auto* cursor = dynamic_cast<VisSubModuleCursorBase*>(
            module->getVisSubModule(VisSubModuleCursorBase::SUB_MODULE_NAME)))
        if (ModelCursor* cursorModel = cursor->getModelCursor())
            m_controller->setCursorReader([cursorModel](unsigned short indices[3], float position[3]) {
                cursorModel->getCursorPosition3DAsSliceCoordinates(indices);
                const glm::vec3 p = cursorModel->getCursorPosition3D();
                position[0] = p.x;
                position[1] = p.y;
                position[2] = p.z;
                return true;
            });
    MainWindow* window = module->getMainWindow();
    m_controller->setMainWindow(window);
    if (window == nullptr)
        return;
    window->addUIFactory(std::make_unique<UIFactoryCRQt>());
    const std::string toolClass = m_controller->getToolClassName();
    window->createTool(toolClass, TOOL_TAB, 0, 5, 2, 1);
    m_tool = dynamic_cast<ToolCR*>(window->getTool(toolClass, TOOL_TAB));
    if (m_tool != nullptr)
        m_tool->setController(module->getVisualizationTab(), m_controller.get());
}
