// The application under an address-space limit, as `ulimit -v` sets it: the
// real application object, message boxes and main window; the limit is set
// once the window is idle, `extra` bytes above the address space it uses then.
// A large file is opened with "Open File..." as a user does; then the limit is
// lifted and a small volume is opened, which must give a working tab.
//
//   feln_out_of_memory_child <large file> <extra MiB> <small file> [after-a-tab]
//
// With "after-a-tab" the small volume is opened first, before the limit.
//
// Prints what happened and ends with 0 when the large load ended in a message
// about memory, left no tab and gave its memory back, and the small load then
// worked; 1 otherwise. A crash is a crash (the parent test sees the signal).

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "shell/QMainWindowFELN.h"
#include "shell/felnApplication.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <sys/resource.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace
{
// A field of /proc/self/status in bytes: "VmSize" (address space), "RssAnon"
// (memory the process itself allocated).
long long statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string start = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(start, 0) == 0)
            return std::atoll(line.c_str() + start.size()) * 1024;
    return -1;
}

long long addressSpaceBytes()
{
    return statusBytes("VmSize");
}

bool setSoftLimit(rlim_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = bytes == RLIM_INFINITY ? limit.rlim_max : bytes;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

void waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void waitMs(int milliseconds)
{
    waitFor([] { return false; }, milliseconds);
}

// Answers message boxes (recording "title|text") and the next file chooser.
struct Answerer
{
    QStringList boxes;
    QString nextFile;
    bool chooserAnswered = false;
    QTimer timer;

    Answerer()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->windowTitle() + "|" + box->text();
            box->reject();
        } else if (auto* chooser = qobject_cast<QFileDialog*>(modal); chooser && !nextFile.isEmpty()) {
            if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(nextFile);
            nextFile.clear();
            chooserAnswered = true;
            QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
        }
    }
};

void open(QMainWindowFELN& window, Answerer& answerer, const QString& path)
{
    answerer.nextFile = path;
    answerer.chooserAnswered = false;
    window.findChild<QAction*>("actionOpen_File")->trigger();
}

int visualizationTabs(QMainWindowFELN& window);

// The visualization module opened last, or null.
std::shared_ptr<VisualizationModule> lastVisualizationModule(QMainWindowFELN& window)
{
    ModuleManager* manager = window.getModuleManager();
    for (int i = manager->getSize() - 1; i >= 0; --i)
        if (auto module = std::dynamic_pointer_cast<VisualizationModule>(manager->getModule(static_cast<unsigned short>(i))))
            return module;
    return nullptr;
}

bool lastTabIsReady(QMainWindowFELN& window, int tabs)
{
    auto module = lastVisualizationModule(window);
    return module && module->getNumInitializedRenderingSurfaces() == 4 && visualizationTabs(window) == tabs;
}

int visualizationTabs(QMainWindowFELN& window)
{
    auto* tabs = window.findChild<QTabWidget*>("m_tabWidget_reg");
    return tabs != nullptr ? tabs->count() : -1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "after-a-tab") == 0)) {
        std::cerr << "usage: " << argv[0] << " <large file> <extra MiB> <small file> [after-a-tab]" << std::endl;
        return 2;
    }
    const bool afterATab = argc == 5;
    const QString large = QString::fromLocal8Bit(argv[1]);
    const long long extra = std::atoll(argv[2]) * 1024 * 1024;
    const QString small = QString::fromLocal8Bit(argv[3]);

    felnApplication application(argc, argv);
    felnApplication::showFailuresInMessageBoxes();
    registerStartupPlugins();
    QMainWindowFELN window(nullptr);
    window.resize(1200, 900);
    window.show();
    Answerer answerer;
    waitMs(1000);
    if (afterATab) {
        // The views' and fitters' threads already run: the window as it is
        // once a file was open.
        open(window, answerer, small);
        waitFor([&] { return lastTabIsReady(window, 1); }, 20000);
        waitMs(500);
    }
    const int tabsBefore = visualizationTabs(window);

    const long long idle = addressSpaceBytes();
    const long long idleMemory = statusBytes("RssAnon");
    if (idle <= 0 || !setSoftLimit(rlim_t(idle + extra))) {
        std::cout << "RESULT cannot set the limit" << std::endl;
        return 1;
    }
    std::cout << "idle address space " << idle / (1024 * 1024) << " MiB, limit "
              << (idle + extra) / (1024 * 1024) << " MiB" << std::endl;

    open(window, answerer, large);
    // A message, or a tab whose views initialise from the event loop.
    waitFor([&] { return !answerer.boxes.isEmpty() || lastTabIsReady(window, tabsBefore + 1); }, 15000);
    waitMs(1000);
    const long long after = addressSpaceBytes();
    const long long afterMemory = statusBytes("RssAnon");
    const int tabsAfterLarge = visualizationTabs(window);
    setSoftLimit(RLIM_INFINITY);
    const QStringList largeBoxes = answerer.boxes;
    answerer.boxes.clear();
    for (const QString& box : largeBoxes)
        std::cout << "BOX " << box.toStdString() << std::endl;
    std::cout << "after the large load: " << tabsAfterLarge << " tabs, address space "
              << after / (1024 * 1024) << " MiB, memory " << (afterMemory - idleMemory) / (1024 * 1024)
              << " MiB above the idle window's" << std::endl;

    open(window, answerer, small);
    waitFor([&] { return lastTabIsReady(window, tabsAfterLarge + 1); }, 20000);
    waitMs(500);
    const bool smallWorks = lastTabIsReady(window, tabsAfterLarge + 1) && answerer.boxes.isEmpty();
    std::cout << "after the small load: address space " << addressSpaceBytes() / (1024 * 1024) << " MiB"
              << std::endl;
    for (const QString& box : answerer.boxes)
        std::cout << "BOX (small) " << box.toStdString() << std::endl;

    bool memoryMessage = false;
    for (const QString& box : largeBoxes)
        memoryMessage = memoryMessage || box.contains("memory", Qt::CaseInsensitive);
    // What the failed load took is given back, up to some MiB of the
    // allocator's and the window's own (the load's threads keep their
    // address space reserved, not their memory).
    const bool givenBack = afterMemory - idleMemory < 64ll * 1024 * 1024;
    std::cout << "RESULT memoryMessage=" << memoryMessage << " noTab=" << (tabsAfterLarge == tabsBefore)
              << " givenBack=" << givenBack << " smallWorks=" << smallWorks << std::endl;
    return memoryMessage && tabsAfterLarge == tabsBefore && givenBack && smallWorks ? 0 : 1;
}
