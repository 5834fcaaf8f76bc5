// Turning the 3D view: a 256^3 16-bit head phantom in a 600 x 600 view, each
// frame turned by one 3-degree step of a horizontal drag, through the 3D
// transformation model as the mouse handler turns it, side by side with
// VTK's ray-cast volume mappers (Debian's python3-vtk9) on the same scene in
// the same run: vtk_rotation.py, with the OpenGL ray caster ("gpu") and the
// CPU fixed-point ray caster ("fixed"), each at a sampling distance of one
// voxel and at FELN's own half voxel (two samples per voxel). Run under
// xvfb-run; on llvmpipe both OpenGL figures are CPU rasterisation time.
// Each side also reports its process's CPU time per frame (process_cpu_ms:
// every thread, llvmpipe's rasterizer threads and VTK's caster threads).
#include "bench/volume/RaycastingScene.h"
#include "modules/visualization/submodules/transformation/DragTransformations.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStringList>

#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#ifndef FELN_VTK_ROTATION_SCRIPT
#error "FELN_VTK_ROTATION_SCRIPT names bench/transformation/vtk_rotation.py"
#endif

namespace
{
/// User and system time of every thread of the process.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr int N = 256;
constexpr int VIEW = 600;
constexpr int FRAMES = 60; // 180 degrees

void BM_FelnRotation(benchmark::State& state)
{
    feln_bench::RaycastingScene scene(N, VIEW);
    Model3DTransformation model;
    const auto push = [&] { scene.volume().setMVPMatrix(model.getProjectionMatrix(true) * model.getModelViewMatrix(true)); };
    push();
    scene.frame(); // uploads the volume once, outside the timing
    // llvmpipe rasterizes in threads of its own, which the benchmark's CPU
    // time (of this thread) leaves out: the process's CPU time is counted.
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state)
    {
        // A move to the right: 3 degrees about the view's vertical axis.
        model.setRotationMatrix(DragTransformations::rotationStep(glm::vec3(0.0f, 1.0f, 0.0f)) *
                                model.getRotationMatrix());
        model.notify(nullptr);
        push();
        scene.frame();
    }
    state.counters["degrees"] = 3.0 * static_cast<double>(state.iterations());
    state.counters["process_cpu_ms"] =
        1000.0 * (processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
}

/// Runs the VTK script once and reports each of its frames as one iteration.
void BM_VtkRotation(benchmark::State& state, const char* mapper, const char* sampleDistance)
{
    QProcess vtk;
    vtk.start("/usr/bin/python3",
              QStringList{FELN_VTK_ROTATION_SCRIPT, mapper, QString::number(FRAMES), sampleDistance});
    if (!vtk.waitForFinished(600000) || vtk.exitStatus() != QProcess::NormalExit || vtk.exitCode() != 0)
    {
        state.SkipWithError(("vtk_rotation.py failed: " + vtk.readAllStandardError().toStdString()).c_str());
        return;
    }
    std::vector<double> frames;
    double cpuPerFrame = -1.0;
    bool reading = false;
    for (const QByteArray& line : vtk.readAllStandardOutput().split('\n'))
    {
        if (line.trimmed() == "frames:")
            reading = true;
        else if (!reading && line.startsWith("cpu_ms_per_frame:"))
            cpuPerFrame = line.mid(static_cast<int>(std::strlen("cpu_ms_per_frame:"))).trimmed().toDouble();
        else if (reading && !line.trimmed().isEmpty())
            frames.push_back(line.trimmed().toDouble());
    }
    if (frames.size() != static_cast<std::size_t>(FRAMES))
    {
        state.SkipWithError("vtk_rotation.py printed no frame times");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(frames[i++ % frames.size()] / 1000.0);
    state.counters["process_cpu_ms"] = cpuPerFrame;
}
} // namespace

BENCHMARK(BM_FelnRotation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(FRAMES)->Repetitions(3);
BENCHMARK_CAPTURE(BM_VtkRotation, gpu, "gpu", "1")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(FRAMES);
BENCHMARK_CAPTURE(BM_VtkRotation, fixed, "fixed", "1")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(FRAMES);
BENCHMARK_CAPTURE(BM_VtkRotation, gpu_half_voxel, "gpu", "0.5")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(FRAMES);
BENCHMARK_CAPTURE(BM_VtkRotation, fixed_half_voxel, "fixed", "0.5")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(FRAMES);
