/*
 * Supplies what is specific to a structural volume: its typed acquisition, its tab, its ordered
 * set of sub-modules and its renderers. One static list of factories serves all instances, while
 * each module gets sub-module objects of its own from it. Loading creates the tab, gives it a tool
 * tip and then runs the factories in list order. The acquisition is held as a plain pointer, so it
 * must outlive the module.
 */
#include "shell/modules/acquisition/AcquisitionModule.h"

#include "shell/framework/MainWindow.h"
#include "shell/modules/acquisition/AcquisitionToolTip.h"

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/CR/submodule/VisSubModuleCR.h"
#include "modules/visualization/submodules/MPR/submodule/VisSubModuleMPR.h"
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "renderer/felnAbstractRender.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "shell/modules/misc/VisSubModuleMisc.h"

AcquisitionModule::AcquisitionModule(felnAcquisitionAbstract* acquisition)
    : VisualizationModule("AcquisitionModule"), m_acquisition(acquisition)
{
}

AcquisitionModule::~AcquisitionModule() = default;

felnAcquisition* AcquisitionModule::getAcquisition() const
{
    // The constructor accepts any acquisition type, so the check happens here: the result is null
    // when the stored pointer is null or points to something other than a felnAcquisition.
    return dynamic_cast<felnAcquisition*>(m_acquisition);
}

SubModuleList<AcquisitionModule>& AcquisitionModule::subModules()
{
    // Dependency order: each sub-module looks up only names above it.
    static SubModuleList<AcquisitionModule> list = [] {
        // These strings are the keys for the set() calls below and must match them exactly. A
        // misspelt key is refused with a line on standard error, and its sub-module would then be
        // missing from the module.
        SubModuleList<AcquisitionModule> l({
            "VisSubModuleBaseVolumeRenderer",
            "VisSubModuleTransformation",
            "VisSubModule2D3DSlicing",
            "VisSubModuleMPR",
            "VisSubModuleCursor",
            "VisSubModuleCR",
            "VisSubModuleMisc",
            "VisSubModuleTextRenderer",
            "VisSubModuleCommonAcquisitionRegister",
        });
        // The key names a place in the list, not the class that fills it: here it is the
        // single-volume renderer, while the diffusion module puts its own renderer under the same
        // key. The factory ignores its module argument.
        l.set("VisSubModuleBaseVolumeRenderer", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleSingleVolumeRenderer<AcquisitionModule>();
        });
        l.set("VisSubModuleTransformation", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleTransformation();
        });
        l.set("VisSubModule2D3DSlicing", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModule2D3DSlicing<AcquisitionModule>();
        });
        l.set("VisSubModuleMPR", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleMPR<AcquisitionModule>();
        });
        l.set("VisSubModuleCursor", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleCursor<AcquisitionModule>();
        });
        l.set("VisSubModuleCR", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleCR<AcquisitionModule>();
        });
        // Each call makes a fresh controller, which the sub-module owns and binds to this module's
        // tab in its init; sharing one between modules would mean deleting it twice.
        l.set("VisSubModuleMisc", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleMisc<AcquisitionModule, felnAbstractRender, felnAbstractRender>(
                new ControllerMiscToolTab());
        });
        l.set("VisSubModuleTextRenderer", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleTextRenderer<AcquisitionModule>();
        });
        l.set("VisSubModuleCommonAcquisitionRegister", [](AcquisitionModule*) -> VisualizationSubModule* {
            return new VisSubModuleCommonAcquisitionRegister();
        });
        return l;
    }();
    // Returned by mutable reference: a later set() affects modules loaded afterwards, not those
    // already built.
    return list;
}

void AcquisitionModule::loadSubModules()
{
    // The tab comes before the sub-modules because VisSubModuleMisc::init reads it to bind its
    // controller. A null acquisition gives an empty title.
    createVisualizationTab(m_acquisition != nullptr ? m_acquisition->m_modality : std::string(), true);
    // Tabs of one modality share their title; the tool tip tells them apart.
    if (getMainWindow() != nullptr)
        getMainWindow()->setVisualizationTabToolTip(getVisualizationTab(), acquisitionToolTip(m_acquisition));
    subModules().addTo(this);
}

std::unique_ptr<felnAbstractRender> AcquisitionModule::createRenderer3D()
{
    // Makes a new renderer on each call and passes its ownership to the caller.
    return std::make_unique<felnRender3D>();
}

std::unique_ptr<felnAbstractRender> AcquisitionModule::createRenderer2D()
{
    return std::make_unique<felnRender2D>();
}
