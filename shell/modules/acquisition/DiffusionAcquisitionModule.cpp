/*
 * Supplies what is specific to a diffusion series: its typed acquisition, its tab, its ordered set
 * of sub-modules and its renderers. It follows the same path as AcquisitionModule, with a tab
 * first, then the tool tip, then the sub-modules from a static list shared by all instances. The
 * list differs by adding EPI correction, DTI, HARDI and ROI, and by having no CR entry. The
 * acquisition is held as a plain pointer and must outlive the module.
 */
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include "shell/framework/MainWindow.h"
#include "shell/modules/acquisition/AcquisitionToolTip.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/MPR/submodule/VisSubModuleMPR.h"
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/epi_correction/submodule/VisSubModuleEpiCorrection.h"
#include "modules/visualization/submodules/hardi/VisSubModuleHARDI.h"
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"
#include "modules/visualization/submodules/roi/submodule/VisSubModuleROI.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/VisSubModuleDiffusionVolumeRenderer.h"
#include "renderer/felnAbstractRender.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "shell/modules/misc/VisSubModuleMisc.h"

// Stores the pointer without checking it, so null or another acquisition type is accepted here and
// shows up only as a null result from getAcquisition().
DiffusionAcquisitionModule::DiffusionAcquisitionModule(felnAcquisitionAbstract* acquisition)
    : VisualizationModule("DiffusionAcquisitionModule"), m_acquisition(acquisition)
{
}

DiffusionAcquisitionModule::~DiffusionAcquisitionModule() = default;

felnDiffAcquisition* DiffusionAcquisitionModule::getAcquisition() const
{
    // The cast checks the real type at run time, so callers must be ready for null.
    return dynamic_cast<felnDiffAcquisition*>(m_acquisition);
}

SubModuleList<DiffusionAcquisitionModule>& DiffusionAcquisitionModule::subModules()
{
    // Dependency order: each sub-module looks up only names above it. The
    // register-creation sub-module comes before the captions here.
    static SubModuleList<DiffusionAcquisitionModule> list = [] {
        // Position decides what a sub-module can find: ROI stands after DTI and HARDI and may look
        // up both, while DTI cannot find ROI. A new name has to go below everything it depends on,
        // and its set() key must be spelt the same or it is refused.
        SubModuleList<DiffusionAcquisitionModule> l({
            "VisSubModuleBaseVolumeRenderer",
            "VisSubModuleTransformation",
            "VisSubModule2D3DSlicing",
            "VisSubModuleMPR",
            "VisSubModuleCursor",
            "VisSubModuleMisc",
            "VisSubModuleEpiCorrection",
            "VisSubModuleDTI",
            "VisSubModuleHARDI",
            "VisSubModuleROI",
            "VisSubModuleDiffusionAcquisitionRegister",
            "VisSubModuleTextRenderer",
        });
        // Fills the shared base-renderer place with the diffusion version, so siblings that look
        // up this name need not know which kind of module they are in.
        l.set("VisSubModuleBaseVolumeRenderer", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleDiffusionVolumeRenderer<DiffusionAcquisitionModule>();
        });
        l.set("VisSubModuleTransformation", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleTransformation();
        });
        l.set("VisSubModule2D3DSlicing", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModule2D3DSlicing<DiffusionAcquisitionModule>();
        });
        l.set("VisSubModuleMPR", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleMPR<DiffusionAcquisitionModule>();
        });
        l.set("VisSubModuleCursor", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleCursor<DiffusionAcquisitionModule>();
        });
        // The sub-module takes ownership of this new controller and removes it from the "Misc."
        // page in its destructor, so every module needs its own.
        l.set("VisSubModuleMisc", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleMisc<DiffusionAcquisitionModule, felnAbstractRender, felnAbstractRender>(
                new ControllerMiscToolTab());
        });
        l.set("VisSubModuleEpiCorrection", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleEpiCorrection<DiffusionAcquisitionModule>();
        });
        l.set("VisSubModuleDTI", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleDTI<DiffusionAcquisitionModule>();
        });
        l.set("VisSubModuleHARDI", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleHARDI<DiffusionAcquisitionModule>();
        });
        l.set("VisSubModuleROI", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleROI<DiffusionAcquisitionModule>();
        });
        l.set("VisSubModuleTextRenderer", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleTextRenderer<DiffusionAcquisitionModule>();
        });
        // Registered after the captions but still added before them: addTo() walks the name list,
        // so the order of the set() calls has no effect.
        l.set("VisSubModuleDiffusionAcquisitionRegister", [](DiffusionAcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleDiffusionAcquisitionRegister();
        });
        // The lambda runs once, on the first call to subModules(), and C++ makes that
        // initialisation thread-safe. Later calls return the same list with whatever changes were
        // made to it through set().
        return l;
    }();
    return list;
}

void DiffusionAcquisitionModule::loadSubModules()
{
    // The tab has to exist before the sub-modules are added, since VisSubModuleMisc::init hands it
    // to the tool page as the key for its controller. Without an acquisition the title is empty.
    createVisualizationTab(m_acquisition != nullptr ? m_acquisition->m_modality : std::string(), true);
    // Tabs of one modality share their title; the tool tip tells them apart.
    if (getMainWindow() != nullptr)
        getMainWindow()->setVisualizationTabToolTip(getVisualizationTab(), acquisitionToolTip(m_acquisition));
    // Calls each registered factory in list order and passes the new object to addVisSubModule; a
    // name without a factory is skipped silently.
    subModules().addTo(this);
}

std::unique_ptr<felnAbstractRender> DiffusionAcquisitionModule::createRenderer3D()
{
    // Each call returns a separate renderer owned by the caller, so views do not share renderer
    // state through this module.
    return std::make_unique<felnRender3D>();
}

std::unique_ptr<felnAbstractRender> DiffusionAcquisitionModule::createRenderer2D()
{
    return std::make_unique<felnRender2D>();
}
