// What a visualization tab costs: resident memory per tab for ten tabs of a
// 256 x 256 x 180 int16 volume, 25 tabs of a tiny 33 x 41 x 25 int16 volume
// (67 KB of voxels: the tab's own baseline) and of a small 64 x 64 x 40 one,
// and ten tabs of a 128 x 128 x 60 x 65 diffusion series, opened through the
// file manager of a real main window (1600 x 1000, llvmpipe), and the time to
// close a window that holds many tabs. Run under xvfb-run.
//
// Memory counters, in MB of resident memory (after malloc_trim): "first" is
// the growth of the first tab (one-time costs included), "per_tab" the mean
// growth of each further tab (each opens as the current tab and hides the one
// before), "tab10" and "tab25" the growth of the 10th and 25th tab (in runs of
// that many tabs) and "worst_tab" that of the largest further tab; "voxels"
// the bytes of the file's 16-bit voxels; "over_goal" is per_tab minus (2.5 x
// voxels + 40 MB), the goal for a tab, and "worst_over_goal" the same for the
// worst tab; "per_tab_heap" the part of per_tab that malloc handed out. A
// later tab that costs more than the others (a hidden tab that kept its
// views' buffers) shows in tab10, tab25 and worst_tab, not in the mean.
#include "tests/acquisitions/NiftiFixture.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "shell/QMainWindowFELN.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
QApplication& application()
{
    static int argc = 1;
    static char name[] = "feln_tab_memory_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

double residentMegabytes()
{
    // Freed heap the allocator still holds is not the tab's.
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
        {
            std::istringstream fields(line.substr(6));
            double kilobytes = 0;
            fields >> kilobytes;
            return kilobytes / 1024.0;
        }
    return 0;
}

/// What malloc hands out (small blocks and its own mappings of big ones): the
/// rest of the resident memory is mapped outside the heap (the GL driver's
/// compiled shaders, shared-memory images of the X server, code).
double heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

/// The resident kilobytes of each mapping of the process (/proc/self/smaps),
/// by start address: what a tab that costs more than the others grew shows in
/// the difference of two of these (FELN_TAB_BENCH_MAPS).
struct Mapping
{
    std::string name;
    long sizeKb = 0;
    long rssKb = 0;
    long hugeKb = 0;
};
std::map<std::string, Mapping> mappings()
{
    std::map<std::string, Mapping> result;
    std::ifstream smaps("/proc/self/smaps");
    std::string line, current;
    while (std::getline(smaps, line))
    {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (!first.empty() && first.back() != ':' && first.find('-') != std::string::npos)
        {
            current = first.substr(0, first.find('-')); // the start: a heap grows at its end
            std::string permissions, offset, device, inode, name;
            fields >> permissions >> offset >> device >> inode;
            std::getline(fields, name);
            const std::size_t start = name.find_first_not_of(' ');
            result[current].name = permissions + " " + (start == std::string::npos ? "[anon]" : name.substr(start));
            continue;
        }
        long kilobytes = 0;
        fields >> kilobytes;
        if (first == "Size:")
            result[current].sizeKb = kilobytes;
        else if (first == "Rss:")
            result[current].rssKb = kilobytes;
        else if (first == "AnonHugePages:")
            result[current].hugeKb = kilobytes;
    }
    return result;
}

/// Prints the mappings whose resident memory changed by 256 KB or more.
void printGrowth(int tab, double growth, const std::map<std::string, Mapping>& before,
                 const std::map<std::string, Mapping>& after)
{
    std::ostringstream out;
    out << "tab " << tab << ": " << growth << " MB\n";
    long unlisted = 0;
    for (const auto& [address, mapping] : after)
    {
        const auto old = before.find(address);
        const long rss = mapping.rssKb - (old != before.end() ? old->second.rssKb : 0);
        const long huge = mapping.hugeKb - (old != before.end() ? old->second.hugeKb : 0);
        if (std::abs(rss) < 256)
        {
            unlisted += rss;
            continue;
        }
        out << "  " << (old == before.end() ? "new " : "    ") << address << " " << mapping.name << " size "
            << mapping.sizeKb << " kB rss " << (rss > 0 ? "+" : "") << rss << " kB (huge " << huge << ")\n";
    }
    for (const auto& [address, mapping] : before)
        if (after.find(address) == after.end() && mapping.rssKb >= 256)
            out << "  gone " << address << " " << mapping.name << " rss -" << mapping.rssKb << " kB\n";
    out << "  elsewhere " << unlisted << " kB\n";
    std::cerr << out.str();
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

/// The fixtures, written once into a folder removed at exit (a static object,
/// so its folder goes when the program ends).
struct Files
{
    QTemporaryDir dir;
    std::string volume;
    std::string tiny;
    std::string series;
    Files()
    {
        feln_test::NiftiHeaderFields fields;
        fields.dim[1] = 256;
        fields.dim[2] = 256;
        fields.dim[3] = 180;
        std::vector<int16_t> voxels(std::size_t(256) * 256 * 180);
        for (std::size_t i = 0; i < voxels.size(); ++i)
            voxels[i] = int16_t((i * 7919) % 4000);
        volume = dir.filePath("t1.nii").toStdString();
        feln_test::writeNifti(volume, fields, voxels);

        feln_test::NiftiHeaderFields small;
        small.dim[1] = 33;
        small.dim[2] = 41;
        small.dim[3] = 25;
        std::vector<int16_t> few(std::size_t(33) * 41 * 25);
        for (std::size_t i = 0; i < few.size(); ++i)
            few[i] = int16_t((i * 7919) % 4000);
        tiny = dir.filePath("tiny.nii").toStdString();
        feln_test::writeNifti(tiny, small, few);

        feln_test::NiftiHeaderFields diffusion;
        const int16_t dims[8] = {4, 128, 128, 60, 65, 1, 1, 1};
        std::copy(dims, dims + 8, diffusion.dim);
        std::vector<int16_t> signal(std::size_t(128) * 128 * 60 * 65);
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] = int16_t(100 + (i * 31) % 1000);
        series = dir.filePath("dwi.nii").toStdString();
        feln_test::writeNifti(series, diffusion, signal);
        std::ostringstream bvals, bvecs[3];
        for (int v = 0; v < 65; ++v)
        {
            bvals << (v == 0 ? 0 : 1000) << ' ';
            const double a = 0.1 * v, b = 0.37 * v;
            bvecs[0] << (v == 0 ? 0 : std::cos(a) * std::sin(b)) << ' ';
            bvecs[1] << (v == 0 ? 0 : std::sin(a) * std::sin(b)) << ' ';
            bvecs[2] << (v == 0 ? 0 : std::cos(b)) << ' ';
        }
        feln_test::writeText(dir.filePath("dwi.bval").toStdString(), bvals.str());
        feln_test::writeText(dir.filePath("dwi.bvec").toStdString(),
                             bvecs[0].str() + "\n" + bvecs[1].str() + "\n" + bvecs[2].str() + "\n");
    }
};

Files& files()
{
    static Files instance;
    return instance;
}

struct Window
{
    std::unique_ptr<QMainWindowFELN> window;
    std::shared_ptr<FileManagerModule> fileManager;
    Window()
    {
        application();
        registerStartupPlugins();
        window = std::make_unique<QMainWindowFELN>();
        window->resize(1600, 1000);
        window->show();
        settle(300);
        fileManager = std::dynamic_pointer_cast<FileManagerModule>(
            window->getModuleManager()->getModule(std::string("FileManagerModule")));
    }
    /// Opens `path` once more and waits until the new tab's views have drawn.
    bool open(const std::string& path)
    {
        const int before = window->getModuleManager()->getSize();
        std::streambuf* out = std::cout.rdbuf(nullptr);
        fileManager->getController()->loadNiftiFile(path);
        std::cout.rdbuf(out);
        if (window->getModuleManager()->getSize() != before + 1)
            return false;
        auto module = std::dynamic_pointer_cast<VisualizationModule>(
            window->getModuleManager()->getModule(static_cast<unsigned short>(before)));
        QElapsedTimer timer;
        timer.start();
        while (module && module->getNumInitializedRenderingSurfaces() < 4 && timer.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        settle(500);
        // Every shown view draws once more at its final size: until a view
        // draws, the GL implementation keeps the buffers of its earlier sizes
        // (an event loop busy elsewhere would count them to the tab).
        for (QGLWidget* view : window->findChildren<QGLWidget*>())
            if (view->isVisible())
                view->repaint();
        QApplication::processEvents();
        return module && module->getNumInitializedRenderingSurfaces() == 4;
    }
    void close()
    {
        std::streambuf* out = std::cout.rdbuf(nullptr);
        window->close();
        fileManager.reset();
        window.reset();
        QApplication::processEvents();
        std::cout.rdbuf(out);
    }
};

void tabMemory(benchmark::State& state, const std::string& path, double voxelMegabytes)
{
    const int tabs = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        Window w;
        const double start = residentMegabytes();
        // FELN_TAB_BENCH_MAPS=N: the mappings that grew with each later tab
        // of more than N MB, on the standard error.
        const char* mapsThreshold = std::getenv("FELN_TAB_BENCH_MAPS");
        std::map<std::string, Mapping> lastMaps;
        if (mapsThreshold != nullptr)
            lastMaps = mappings();
        std::vector<double> after, heapAfter;
        for (int t = 0; t < tabs; ++t)
        {
            if (!w.open(path))
            {
                state.SkipWithError("a tab did not open");
                break;
            }
            after.push_back(residentMegabytes());
            heapAfter.push_back(heapMegabytes());
            if (mapsThreshold != nullptr)
            {
                std::map<std::string, Mapping> now = mappings();
                const double growth = after.back() - (t > 0 ? after[std::size_t(t - 1)] : start);
                if (t > 0 && growth > std::atof(mapsThreshold))
                    printGrowth(t + 1, growth, lastMaps, now);
                lastMaps = std::move(now);
            }
        }
        w.close();
        if (after.size() != std::size_t(tabs))
            return;
        const double first = after[0] - start;
        const double perTab = tabs > 1 ? (after.back() - after[0]) / (tabs - 1) : first;
        const double goal = 2.5 * voxelMegabytes + 40.0;
        // The growth of tab t (1-based).
        auto growthOf = [&](int t) { return after[std::size_t(t - 1)] - after[std::size_t(t - 2)]; };
        double worst = tabs > 1 ? growthOf(2) : first;
        for (int t = 3; t <= tabs; ++t)
            worst = std::max(worst, growthOf(t));
        state.counters["first_MB"] = first;
        state.counters["per_tab_MB"] = perTab;
        state.counters["per_tab_heap_MB"] =
            tabs > 1 ? (heapAfter.back() - heapAfter[0]) / (tabs - 1) : heapAfter[0];
        for (int t : {10, 25})
            if (tabs >= t)
                state.counters["tab" + std::to_string(t) + "_MB"] = growthOf(t);
        state.counters["worst_tab_MB"] = worst;
        state.counters["voxels_MB"] = voxelMegabytes;
        state.counters["per_tab_x_voxels"] = perTab / voxelMegabytes;
        state.counters["over_goal_MB"] = perTab - goal;
        state.counters["worst_over_goal_MB"] = worst - goal;
    }
}

void BM_TabMemoryVolume256x256x180(benchmark::State& state)
{
    tabMemory(state, files().volume, 256.0 * 256 * 180 * 2 / (1 << 20));
}
BENCHMARK(BM_TabMemoryVolume256x256x180)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TabMemoryVolume33x41x25(benchmark::State& state)
{
    tabMemory(state, files().tiny, 33.0 * 41 * 25 * 2 / (1 << 20));
}
BENCHMARK(BM_TabMemoryVolume33x41x25)->Arg(25)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TabMemoryVolume64x64x40(benchmark::State& state)
{
    static const std::string small = [] {
        feln_test::NiftiHeaderFields fields;
        fields.dim[1] = fields.dim[2] = 64;
        fields.dim[3] = 40;
        std::vector<int16_t> voxels(std::size_t(64) * 64 * 40);
        for (std::size_t i = 0; i < voxels.size(); ++i)
            voxels[i] = int16_t((i * 7919) % 4000);
        const std::string path = files().dir.filePath("small64.nii").toStdString();
        feln_test::writeNifti(path, fields, voxels);
        return path;
    }();
    tabMemory(state, small, 64.0 * 64 * 40 * 2 / (1 << 20));
}
BENCHMARK(BM_TabMemoryVolume64x64x40)->Arg(25)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TabMemorySeries128x128x60x65(benchmark::State& state)
{
    // The voxel bytes of the file: all 65 volumes, which the series keeps.
    tabMemory(state, files().series, 128.0 * 128 * 60 * 65 * 2 / (1 << 20));
}
BENCHMARK(BM_TabMemorySeries128x128x60x65)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CloseWindowWithTabs(benchmark::State& state)
{
    // Small volumes: the cost measured is the tabs', not the voxels'.
    static const std::string small = [] {
        feln_test::NiftiHeaderFields fields;
        fields.dim[1] = fields.dim[2] = fields.dim[3] = 32;
        const std::string path = files().dir.filePath("small.nii").toStdString();
        feln_test::writeNifti(path, fields, std::vector<int16_t>(32 * 32 * 32, 500));
        return path;
    }();
    const int tabs = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        Window w;
        for (int t = 0; t < tabs; ++t)
            if (!w.open(small))
            {
                state.SkipWithError("a tab did not open");
                break;
            }
        state.ResumeTiming();
        w.close();
    }
}
BENCHMARK(BM_CloseWindowWithTabs)->Arg(27)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
