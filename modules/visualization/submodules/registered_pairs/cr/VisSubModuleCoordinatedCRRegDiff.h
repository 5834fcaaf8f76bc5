#pragma once

#include "modules/visualization/submodules/CR/submodule/VisSubModuleCR.h"
#include "modules/visualization/submodules/registered_pairs/cr/CoordinatedCRRegDiffHandler.h"
#include "modules/visualization/submodules/registered_pairs/pairs/VisSubModuleCoordinated.h"
#include "shell/framework/MainWindow.h"

#include <iostream>
#include <memory>

/// The CR state of a diffusion pair and of its structural floating tab, which
/// both show CR on the floating acquisition: when the views are ready the pair
/// takes the floating tab's state, and from then on the tab the user enters
/// (the pair's or the floating one) takes the state of the other. Other tabs
/// copy nothing. Without both CR models nothing is coordinated. The
/// tab-change handler is withdrawn when the coordination ends (the pair's
/// end, or its floating or reference tab closing). GUI thread only.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedCRRegDiff : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinatedCRRegDiff() : CoordinatedVisSubModule("VisSubModuleCoordinatedCRRegDiff") {}
    ~VisSubModuleCoordinatedCRRegDiff() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        m_Pair = dynamic_cast<Pair*>(module);
        if (m_Pair == nullptr)
            return;
        m_Floating = m_Pair->getFloatingModule();
        m_Window = m_Pair->getMainWindow();
        auto* reg = find<CRModelsHolder>(m_Pair, "VisSubModuleRegisteredDiffCR");
        auto* flt = find<CRModelsHolder>(m_Floating.get(), "VisSubModuleCR");
        m_RegisterCR = reg != nullptr ? reg->getModelCR() : nullptr;
        m_RegisterUI = reg != nullptr ? reg->getModelCRUIState() : nullptr;
        m_FloatingCR = flt != nullptr ? flt->getModelCR() : nullptr;
        m_FloatingUI = flt != nullptr ? flt->getModelCRUIState() : nullptr;
        if (m_RegisterCR == nullptr || m_FloatingCR == nullptr)
            return;
        m_Handler = std::make_unique<CoordinatedCRRegDiffHandler>();
        m_Handler->setRegisterCoordinationData(m_Pair->getRegisterCoordinationData());
        m_Handler->setModelCRRegister(m_RegisterCR);
        m_Handler->setModelCRUIRegister(m_RegisterUI);
        m_Handler->setModelCRFloating(m_FloatingCR);
        m_Handler->setModelCRUIFloating(m_FloatingUI);
        if (m_Window != nullptr)
            m_TabHandler = m_Window->addCurrentVisualizationTabChangedHandler(
                [this](unsigned short tabIndex) { visualizationTabChanged(tabIndex); });
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (!m_Handler)
            return;
        m_Handler->coordinateCRData(m_FloatingCR, m_RegisterCR, false);
        m_Handler->coordinateCRData(m_FloatingUI, m_RegisterUI, false);
    }

    void visualizationTabChanged(unsigned short tabIndex)
    {
        if (!m_Handler || m_Window == nullptr || m_Pair == nullptr)
            return;
        const short pairTab = m_Window->getVisualizationTabIndexOf(m_Pair->getVisualizationTab());
        const short floatingTab =
            m_Floating ? m_Window->getVisualizationTabIndexOf(m_Floating->getVisualizationTab()) : short(-1);
        if (pairTab >= 0 && tabIndex == static_cast<unsigned short>(pairTab))
        {
            std::cout << "coordinating register" << std::endl;
            m_Handler->coordinateCRData(m_FloatingCR, m_RegisterCR, false);
            m_Handler->coordinateCRData(m_FloatingUI, m_RegisterUI, false);
        }
        else if (floatingTab >= 0 && tabIndex == static_cast<unsigned short>(floatingTab))
        {
            std::cout << "coordinate floating" << std::endl;
            m_Handler->coordinateCRData(m_RegisterCR, m_FloatingCR, true);
            m_Handler->coordinateCRData(m_RegisterUI, m_FloatingUI, true);
        }
    }

    void endCoordination() override
    {
        if (m_TabHandler > 0 && m_Window != nullptr)
            m_Window->removeCurrentVisualizationTabChangedHandler(m_TabHandler);
        m_TabHandler = -1;
        m_Handler.reset();
        m_Floating.reset();
        m_FloatingCR = nullptr;
        m_FloatingUI = nullptr;
    }

    CoordinatedCRRegDiffHandler* getHandler() const { return m_Handler.get(); }

private:
    std::unique_ptr<CoordinatedCRRegDiffHandler> m_Handler;
    Pair* m_Pair = nullptr;
    std::shared_ptr<Floating> m_Floating;
    MainWindow* m_Window = nullptr;
    ModelCR* m_RegisterCR = nullptr;
    ModelCR* m_FloatingCR = nullptr;
    ModelCRUIState* m_RegisterUI = nullptr;
    ModelCRUIState* m_FloatingUI = nullptr;
    int m_TabHandler = -1;
};
