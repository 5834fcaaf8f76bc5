#pragma once

#include <memory>

#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class MainWindow;

/// Opens an AcquisitionModule for every new "felnAcquisition" of the set.
/// Subscribes to event 2 on construction and unsubscribes when destroyed.
class AcquisitionObserver : public ModelObserver<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
public:
    AcquisitionObserver(MainWindow* mainWindow, std::shared_ptr<ModelAcquisitionSet> set);
    ~AcquisitionObserver() override;

    void update(ModelAcquisitionSet* set, ModelAcquisitionSetEvent event) override;

private:
    MainWindow* m_mainWindow; // not owned
    std::shared_ptr<ModelAcquisitionSet> m_set;
    ModelWatch<ModelAcquisitionSet, ModelAcquisitionSetEvent> m_watch;
};

/// Opens a DiffusionAcquisitionModule for every new "felnDiffAcquisition".
class DiffusionAcquisitionObserver : public ModelObserver<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
public:
    DiffusionAcquisitionObserver(MainWindow* mainWindow, std::shared_ptr<ModelAcquisitionSet> set);
    ~DiffusionAcquisitionObserver() override;

    void update(ModelAcquisitionSet* set, ModelAcquisitionSetEvent event) override;

private:
    MainWindow* m_mainWindow; // not owned
    std::shared_ptr<ModelAcquisitionSet> m_set;
    ModelWatch<ModelAcquisitionSet, ModelAcquisitionSetEvent> m_watch;
};
