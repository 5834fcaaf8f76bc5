#include <QApplication>

#include "shell/Logger.h"
#include "shell/StartUp.h"
#include "shell/modules/StartupPlugins.h"

// The start-up log object, alive for the whole run (built before main).
Logger singelton_instance;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    registerStartupPlugins();
    return runApplication(application);
}
