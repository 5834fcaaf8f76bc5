#pragma once

#include "shell/modules/acquisition/SubModuleList.h"
#include "shell/modules/visualization/VisualizationModule.h"

class felnAcquisition;
class felnAcquisitionAbstract;

/// Visualization module of one structural volume ("felnAcquisition").
/// Its tab is titled with the acquisition's modality text and has a check box.
class AcquisitionModule : public VisualizationModule
{
public:
    /// The acquisition is not owned: the acquisition set keeps it for the run.
    explicit AcquisitionModule(felnAcquisitionAbstract* acquisition);
    ~AcquisitionModule() override;

    felnAcquisition* getAcquisition() const;

    /// The sub-modules of every structural module, in the order they are added.
    static SubModuleList<AcquisitionModule>& subModules();

protected:
    void loadSubModules() override;
    std::unique_ptr<felnAbstractRender> createRenderer3D() override;
    std::unique_ptr<felnAbstractRender> createRenderer2D() override;

private:
    felnAcquisitionAbstract* m_acquisition;
};
