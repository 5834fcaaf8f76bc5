// Opens the folder given as argument in the DICOM pre-processing dialog, as
// the file panel's folder button does, then kills itself with SIGKILL: the
// close question never runs and the work folder with its copies stays, as
// after a crash or a "kill -9". Prints the work folder first.

#include "acquisitions/preprocessing/QWidgetGDCMPreProcessFiles.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    auto* dialog = new QWidgetGDCMPreProcessFiles();
    dialog->checkAndProcessDirectory(QString::fromLocal8Bit(argv[1]));
    std::printf("work folder: %s\n", dialog->getTempFolderPath().toLocal8Bit().constData());
    std::fflush(stdout);
    std::raise(SIGKILL);
    return 1;
}
