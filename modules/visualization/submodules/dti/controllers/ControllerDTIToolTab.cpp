/*
 * Turns the actions of the DTI panel into calls on two models: ModelDTI for tensor estimation and
 * scalar maps, ModelUIStateDTI for glyph settings. Panel entries are positions in two fixed lists,
 * translated to model codes on the way in and back to positions on the way out. A change is made
 * on the model first and its observers are notified afterwards; scalar map events come back
 * through update, which refreshes the panel.
 */
#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"

#include "modules/visualization/submodules/dti/controllers/ToolDTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "shell/framework/MainWindow.h"
#include "shell/core/ModelWatch.h"

// The order is what the panel's name lists show and what entry numbers mean: estimator 2 is WLLS
// and scalar map 2 is Color-coded FA. Entry 0 stands for no choice, and the getters fall back to
// it.
ControllerDTIToolTab::ControllerDTIToolTab()
    : ControllerTool(TOOL_CLASS_NAME),
      m_estimators{{"----", TensorFitter::NONE}, {"LLS", TensorFitter::LLS},     {"WLLS", TensorFitter::WLLS},
                   {"IWLLS", TensorFitter::IWLLS}, {"NLS", TensorFitter::NLS},   {"CLLS", TensorFitter::CLLS},
                   {"CWLLS", TensorFitter::CWLLS}, {"CNLS", TensorFitter::CNLS}, {"CRESTORE", TensorFitter::CRESTORE}},
      m_scalarIndices{{"----", ModelDTI::NONE},
                      {"FA", ModelDTI::FA},
                      {"Color-coded FA", ModelDTI::COLOR_CODED_FA},
                      {"MD", ModelDTI::MD}}
{
}

void ControllerDTIToolTab::setModelDTI(ModelDTI* model)
{
    watchModel(this, m_model, model, {ModelDTIEvent::SCALAR_INDEX_RENDERING, ModelDTIEvent::SCALAR_INDEX_MODE});
}

std::vector<std::string> ControllerDTIToolTab::getTensorEstimationAlgorithmNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_estimators)
        names.push_back(entry.first);
    return names;
}

std::vector<std::string> ControllerDTIToolTab::getScalarIndicesNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_scalarIndices)
        names.push_back(entry.first);
    return names;
}

void ControllerDTIToolTab::computeTensor(uint16_t entry)
{
    // Nine estimators are listed, so entries 1 to 8 go on.
    if (entry == 0 || entry >= m_estimators.size() || m_model == nullptr)
        return;
    const bool fitted = m_model->computeDTI(m_estimators[entry].second);
    // Observers are notified whether or not the fit worked, and before a message box is shown.
    m_model->notify(nullptr);
    if (!fitted && !m_model->wasLastComputationCancelled() && m_window != nullptr)
        m_window->showMessageBox("Alert", "The " + m_estimators[entry].first +
                                              " tensor estimation failed: " + m_model->getLastComputationError());
}

uint16_t ControllerDTIToolTab::getCurrentTensorEstimationAlgortithm() const
{
    if (m_model == nullptr || !m_model->isDTIComputed() || m_model->getDTI() == nullptr)
        return 0;
    const TensorFitter::ALGORITHM code = m_model->getDTI()->getCurrentTensorEstimationAlgorithm();
    // Finds the position of the field's code, so NLS gives 4; a code that is not in the list gives
    // 0.
    for (size_t i = 0; i < m_estimators.size(); ++i)
        if (m_estimators[i].second == code)
            return static_cast<uint16_t>(i);
    return 0;
}

void ControllerDTIToolTab::computeScalarIndex(uint16_t entry)
{
    // Entries 1 to 3 pass. Entry 0 is ignored, so NONE cannot be set from here.
    if (entry == 0 || entry >= m_scalarIndices.size() || m_model == nullptr)
        return;
    m_model->setCurrentScalarIndexMode(m_scalarIndices[entry].second);
    m_model->notify(this);
}

uint16_t ControllerDTIToolTab::getCurrentScalarIndexMode() const
{
    if (m_model == nullptr)
        return 0;
    for (size_t i = 0; i < m_scalarIndices.size(); ++i)
        if (m_scalarIndices[i].second == m_model->getCurrentScalarIndexMode())
            return static_cast<uint16_t>(i);
    return 0;
}

void ControllerDTIToolTab::setScalarIndexVolumeRenderingActivated(bool on)
{
    if (m_model == nullptr)
        return;
    m_model->setScalarIndexRenderingActivated(on);
    m_model->notify(this);
}

bool ControllerDTIToolTab::isScalarIndexVolumeRenderingActivated() const
{
    return m_model != nullptr && m_model->isScalarIndexRenderingActivated();
}

bool ControllerDTIToolTab::isDTIComputed() const
{
    return m_model != nullptr && m_model->isDTIComputed();
}

// The setter that yields the event has already changed the state when this runs, so observers read
// the new value. The pointer is not tested here; the callers do that.
void ControllerDTIToolTab::deliver(ModelUIStateDTIEvent event)
{
    m_uiState->notify(event, nullptr);
}

void ControllerDTIToolTab::setGlyphsRenderingActivated(bool on)
{
    if (m_uiState != nullptr)
        deliver(m_uiState->setGlyphRenderingActivated(on));
}

void ControllerDTIToolTab::setSuperquadricRenderingActivated(bool on)
{
    if (m_uiState != nullptr)
        deliver(m_uiState->setSuperquadricRenderingActivated(on));
}

void ControllerDTIToolTab::setLineRenderingActivated(bool on)
{
    if (m_uiState != nullptr)
        deliver(m_uiState->setLineRenderingActivated(on));
}

void ControllerDTIToolTab::setGlyphBledingActivated(bool on)
{
    if (m_uiState != nullptr)
        deliver(m_uiState->setGlyphBlendingActivated(on));
}

void ControllerDTIToolTab::setGlyphFilterFA(float fa)
{
    if (m_uiState != nullptr)
        deliver(m_uiState->setGlyphFilterFA(fa));
}

void ControllerDTIToolTab::getGlyphData(bool& glyphs, bool& superquadrics, bool& lines, bool& blending,
                                        float& faThreshold) const
{
    // Without a state the arguments keep the caller's values, so they need a starting value
    // beforehand.
    if (m_uiState == nullptr)
        return;
    glyphs = m_uiState->isGlyphRenderingActivated();
    superquadrics = m_uiState->isSuperquadricRenderingActivated();
    lines = m_uiState->isLineRenderingActivated();
    blending = m_uiState->isGlyphBlendingActivated();
    faThreshold = m_uiState->getGlyphFilterFA();
}

void ControllerDTIToolTab::update(ModelDTI*, ModelDTIEvent event)
{
    if (event != ModelDTIEvent::SCALAR_INDEX_MODE && event != ModelDTIEvent::SCALAR_INDEX_RENDERING)
        return;
    // Another type of tool, or none, is skipped.
    if (auto* tool = dynamic_cast<ToolDTI*>(getTool()))
        tool->updateDTI();
}
