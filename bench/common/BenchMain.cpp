// The main of every benchmark that has none of its own: the process is set
// up as the application's main sets it up, so that the figures are the
// application's.
#include "bench/common/BenchMain.h"

int main(int argc, char** argv)
{
    return feln_bench::runBenchmarks(argc, argv);
}
