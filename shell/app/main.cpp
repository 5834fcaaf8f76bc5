#include "shell/Logger.h"
#include "shell/StartUp.h"
#include "shell/felnApplication.h"
#include "shell/modules/StartupPlugins.h"
#include "utilities/LargeAllocationPages.h"

// The start-up log object, alive for the whole run (built before main).
Logger singelton_instance;

int main(int argc, char* argv[])
{
    // Large buffers of the software OpenGL come in huge pages (see the header).
    feln::restartWithHugePagesForLargeAllocations(argv);
    felnApplication application(argc, argv);
    felnApplication::showFailuresInMessageBoxes();
    registerStartupPlugins();
    return runApplication(application);
}
