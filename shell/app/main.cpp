#include "shell/Logger.h"
#include "shell/StartUp.h"
#include "shell/felnApplication.h"
#include "shell/modules/StartupPlugins.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"
#include "utilities/Leftovers.h"
#include "utilities/ProcessSettings.h"

#include <QDir>

#include <iostream>

// The start-up log object, alive for the whole run (built before main).
Logger singelton_instance;

int main(int argc, char* argv[])
{
    // Large buffers of the software OpenGL come in huge pages, and the OpenMP
    // threads of the parallel passes sleep instead of spinning when they wait
    // (a value the user set wins); both are read when the process starts, so
    // the program starts itself again once with them (see the header).
    feln::restartWithProcessSettings(argv);
    felnApplication application(argc, argv);
    // What runs that were killed left behind: the hidden part files of their
    // saves and their EPI correction folders (never a running process's).
    for (const std::string& path :
         Leftovers::removeOfEndedProcesses(QDir::tempPath().toStdString(), {ModelEpiCorrection::kWorkFolderPrefix}))
        std::cout << "Removed what an ended run left behind: " << path << std::endl;
    felnApplication::showFailuresInMessageBoxes();
    registerStartupPlugins();
    return runApplication(application);
}
