#pragma once

// Opening a diffusion module in a window without Qt: the tests of the
// sub-modules of a diffusion tab add their series through the acquisition set.

#include "tests/dti/DTITestSupport.h"
#include "tests/modules/framework/FakeWindow.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <cstdint>
#include <memory>

namespace dtitest
{

/// Adds the acquisition (as MR, axes along the patient's) to the set quietly
/// and returns the newest diffusion module of the window, with the views its
/// last tab asked for installed; empty when no diffusion module opened.
template <class Window>
std::shared_ptr<DiffusionAcquisitionModule> openDiffusionModule(Window& window, ModelAcquisitionSet& set,
                                                                felnDiffAcquisition* acquisition)
{
    acquisition->m_modality = "MR";
    for (std::uint16_t axis = 0; axis < 3; ++axis)
        acquisition->setDirCos(axis, axis, 1.0);
    {
        Quiet quiet;
        set.notify(set.addAcquisition(acquisition), nullptr);
    }
    std::shared_ptr<DiffusionAcquisitionModule> module;
    ModuleManager* manager = window.getModuleManager();
    for (int i = manager->getSize() - 1; i >= 0 && !module; --i)
        module = std::dynamic_pointer_cast<DiffusionAcquisitionModule>(manager->getModule(static_cast<unsigned short>(i)));
    if (module)
        feln_test::installRequestedViews(window.tabs.back()->requests, module->getRenderingSurfaceSet());
    return module;
}

} // namespace dtitest
