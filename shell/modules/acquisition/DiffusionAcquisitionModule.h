#pragma once

#include "shell/modules/acquisition/SubModuleList.h"
#include "shell/modules/visualization/VisualizationModule.h"

class felnAcquisitionAbstract;
class felnDiffAcquisition;

/// Visualization module of one diffusion series ("felnDiffAcquisition").
/// Its tab is titled with the acquisition's modality text and has a check box.
class DiffusionAcquisitionModule : public VisualizationModule
{
public:
    /// The acquisition is not owned: the acquisition set keeps it for the run.
    explicit DiffusionAcquisitionModule(felnAcquisitionAbstract* acquisition);
    ~DiffusionAcquisitionModule() override;

    felnDiffAcquisition* getAcquisition() const;

    /// The sub-modules of every diffusion module, in the order they are added.
    static SubModuleList<DiffusionAcquisitionModule>& subModules();

protected:
    void loadSubModules() override;
    std::unique_ptr<felnAbstractRender> createRenderer3D() override;
    std::unique_ptr<felnAbstractRender> createRenderer2D() override;

private:
    felnAcquisitionAbstract* m_acquisition;
};
