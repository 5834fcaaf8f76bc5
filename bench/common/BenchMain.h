// The benchmarks' start: the process set up as the application's main sets
// it up, then every registered benchmark run (BenchRun.cpp). BenchMain.cpp's
// main() is this for the programs that need nothing else; a program with a
// main of its own calls runBenchmarks itself.
#pragma once

#include <functional>

namespace feln_bench
{
/// Gives llvmpipe as many rasterizer threads as the peer program is given
/// (peerThreadCount()), unless LP_NUM_THREADS is set. Call it before
/// runBenchmarks: the restart there keeps the environment.
void drawOnThePeersThreads();

/// Restarts the process with the application's process settings (passive
/// OpenMP waiting unless OMP_WAIT_POLICY or GOMP_SPINCOUNT is set, huge pages
/// for large blocks), prints LP_NUM_THREADS when it is set, calls
/// afterRestart (where a program registers runs or prints its own settings),
/// then runs the benchmarks the command line names. Returns main's status.
int runBenchmarks(int argc, char** argv, const std::function<void()>& afterRestart = {});
} // namespace feln_bench
