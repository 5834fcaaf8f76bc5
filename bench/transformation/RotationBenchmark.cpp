// Turning the 3D view: a 256^3 16-bit head phantom in a 600 x 600 view, each
// frame turned by one 3-degree step of a horizontal drag, through the 3D
// transformation model as the mouse handler turns it, side by side with
// VTK's ray-cast volume mappers (Debian's python3-vtk9) on the same scene in
// the same run: vtk_rotation.py, with the OpenGL ray caster ("gpu") and the
// CPU fixed-point ray caster ("fixed"), each at a sampling distance of one
// voxel and at FELN's own half voxel (two samples per voxel). Run under
// xvfb-run; on llvmpipe both OpenGL figures are CPU rasterisation time.
//
// Both sides draw on the same thread count: llvmpipe's rasterizer threads
// (LP_NUM_THREADS; main sets it to the largest of FELN_BENCH_THREADS, 8 by
// default, when it is not set), which VTK's fixed-point caster is given for
// its own threads too. Every program runs idle and beside one busy process
// (bench/common/ParallelLoad.h) on the same cores (the benchmark's affinity,
// as taskset gives it, which VTK's process and the busy process inherit),
// the busy process started after the set-up (VTK's once its volume is
// uploaded). Each side reports its process's CPU time per frame
// (process_cpu_ms: every thread, llvmpipe's rasterizer threads and VTK's
// caster threads; not the busy process's) beside the wall time, and the
// cores the busy process took meanwhile (busy_cores: its CPU time over the
// same wall time; for VTK from the end of its set-up to its process's end).
// On two cores the process's CPU time over the wall time plus busy_cores
// tells how the cores were shared: llvmpipe's rasterizer threads, woken by
// the drawing thread at each pass of a frame, were measured to stay on one
// core together while the busy process kept the other to itself (FELN one
// core, the busy process one), where VTK's caster threads, started anew for
// each frame, took about 1.2 cores beside it.
#include "bench/common/BenchMain.h"
#include "bench/common/ParallelLoad.h"
#include "bench/volume/RaycastingScene.h"
#include "modules/visualization/submodules/transformation/DragTransformations.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifndef FELN_VTK_ROTATION_SCRIPT
#error "FELN_VTK_ROTATION_SCRIPT names bench/transformation/vtk_rotation.py"
#endif

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int N = 256;
constexpr int VIEW = 600;
constexpr int FRAMES = 60; // 180 degrees

/// llvmpipe's rasterizer threads (LP_NUM_THREADS, which main has set), the
/// count VTK's caster is given: at least one (with 0 llvmpipe rasterizes on
/// the thread that draws).
int renderThreads()
{
    const char* value = std::getenv("LP_NUM_THREADS");
    return std::max(1, value != nullptr ? std::atoi(value) : 1);
}

void BM_FelnRotation(benchmark::State& state)
{
    feln_bench::RaycastingScene scene(N, VIEW);
    Model3DTransformation model;
    const auto push = [&] { scene.volume().setMVPMatrix(model.getProjectionMatrix(true) * model.getModelViewMatrix(true)); };
    push();
    scene.frame(); // uploads the volume once, outside the timing
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::CompetingLoad load(int(state.range(1)));
    // llvmpipe rasterizes in threads of its own, which the benchmark's CPU
    // time (of this thread) leaves out: the process's CPU time is counted.
    const double cpuBefore = feln_bench::processorSeconds();
    const double busyBefore = load.processorSeconds();
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
    {
        // A move to the right: 3 degrees about the view's vertical axis.
        model.setRotationMatrix(DragTransformations::rotationStep(glm::vec3(0.0f, 1.0f, 0.0f)) *
                                model.getRotationMatrix());
        model.notify(nullptr);
        push();
        scene.frame();
    }
    const double wall = secondsSince(start);
    state.counters["degrees"] = 3.0 * static_cast<double>(state.iterations());
    state.counters["process_cpu_ms"] =
        1000.0 * (feln_bench::processorSeconds() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["busy_cores"] = (load.processorSeconds() - busyBefore) / wall;
}

/// Runs the VTK script once and reports each of its frames as one iteration;
/// the busy processes run from the end of its set-up to its end.
void BM_VtkRotation(benchmark::State& state, const char* mapper, const char* sampleDistance)
{
    feln_bench::labelThreadsAndLoad(state);
    QProcess vtk;
    vtk.start("/usr/bin/python3", QStringList{FELN_VTK_ROTATION_SCRIPT, mapper, QString::number(FRAMES), sampleDistance,
                                              QString::number(state.range(0)), "--wait"});
    const auto failed = [&](const std::string& what) {
        vtk.kill();
        vtk.waitForFinished();
        state.SkipWithError(("vtk_rotation.py " + what + ": " + vtk.readAllStandardError().toStdString()).c_str());
    };
    while (!vtk.canReadLine())
        if (!vtk.waitForReadyRead(600000))
        {
            failed("did not get ready");
            return;
        }
    if (vtk.readLine().trimmed() != "ready")
    {
        failed("did not print ready");
        return;
    }
    double busyCores = 0.0;
    {
        const feln_bench::CompetingLoad load(int(state.range(1)));
        const Clock::time_point start = Clock::now();
        vtk.write("go\n");
        vtk.closeWriteChannel();
        const bool finished = vtk.waitForFinished(600000);
        busyCores = load.processorSeconds() / secondsSince(start);
        if (!finished || vtk.exitStatus() != QProcess::NormalExit || vtk.exitCode() != 0)
        {
            failed("failed");
            return;
        }
    }
    std::vector<double> frames;
    double cpuPerFrame = -1.0;
    int casterThreads = 0;
    bool reading = false;
    for (const QByteArray& line : vtk.readAllStandardOutput().split('\n'))
    {
        if (line.trimmed() == "frames:")
            reading = true;
        else if (!reading && line.startsWith("cpu_ms_per_frame:"))
            cpuPerFrame = line.mid(static_cast<int>(std::strlen("cpu_ms_per_frame:"))).trimmed().toDouble();
        else if (!reading && line.startsWith("threads:"))
            casterThreads = line.mid(static_cast<int>(std::strlen("threads:"))).trimmed().toInt();
        else if (reading && !line.trimmed().isEmpty())
            frames.push_back(line.trimmed().toDouble());
    }
    if (frames.size() != static_cast<std::size_t>(FRAMES))
    {
        state.SkipWithError("vtk_rotation.py printed no frame times");
        return;
    }
    if (std::strcmp(mapper, "fixed") == 0 && casterThreads != state.range(0))
    {
        state.SkipWithError("VTK's fixed-point caster did not take the thread count it was given");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(frames[i++ % frames.size()] / 1000.0);
    state.counters["process_cpu_ms"] = cpuPerFrame;
    state.counters["busy_cores"] = busyCores;
}

/// Idle, then beside one busy process; in each, FELN and then VTK's mappers,
/// so that each of them sees the machine alike.
void registerRuns()
{
    const int64_t threads = renderThreads();
    struct Vtk
    {
        const char* name;
        const char* mapper;
        const char* sampleDistance;
    };
    const Vtk peers[] = {{"BM_VtkRotation/fixed", "fixed", "1"},
                         {"BM_VtkRotation/fixed_half_voxel", "fixed", "0.5"},
                         {"BM_VtkRotation/gpu", "gpu", "1"},
                         {"BM_VtkRotation/gpu_half_voxel", "gpu", "0.5"}};
    for (const int64_t busy : {0, 1})
    {
        benchmark::RegisterBenchmark("BM_FelnRotation", BM_FelnRotation)
            ->ArgNames({"threads", "busy"})
            ->Args({threads, busy})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(FRAMES)
            ->Repetitions(3);
        for (const Vtk& peer : peers)
            benchmark::RegisterBenchmark(peer.name, BM_VtkRotation, peer.mapper, peer.sampleDistance)
                ->ArgNames({"threads", "busy"})
                ->Args({threads, busy})
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(FRAMES);
    }
}
} // namespace

int main(int argc, char** argv)
{
    // llvmpipe draws on as many threads as VTK's caster is given.
    feln_bench::drawOnThePeersThreads();
    return feln_bench::runBenchmarks(argc, argv, registerRuns);
}
